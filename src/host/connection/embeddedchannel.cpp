/*
 * Holds one process-wide factory behind a mutex.
 */
#include "host/connection/embeddedchannel.h"

#include <mutex>

namespace quenda {
namespace {
std::mutex factoryMutex;
EmbeddedChannelFactory& factory() {
    static EmbeddedChannelFactory f;
    return f;
}
}  // namespace

void setEmbeddedChannelFactory(EmbeddedChannelFactory f) {
    std::lock_guard lock(factoryMutex);
    factory() = std::move(f);
}

std::shared_ptr<grpc::Channel> embeddedChannel() {
    EmbeddedChannelFactory f;
    {
        // Only the copy is made under the lock; the factory runs outside it, so it may call
        // setEmbeddedChannelFactory without deadlocking.
        std::lock_guard lock(factoryMutex);
        f = factory();
    }
    return f ? f() : nullptr;
}

}  // namespace quenda
