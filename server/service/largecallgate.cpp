/*
 * Counts the free turns under a mutex: acquire() takes one or gives up, and the destructor of Turn
 * puts it back through release().
 */
#include "server/service/largecallgate.h"

#include <algorithm>

namespace quenda::server {

LargeCallGate::Turn LargeCallGate::acquire(std::chrono::system_clock::time_point deadline,
                                           const std::function<bool()>& gone) {
    std::unique_lock lock(mutex_);
    while (free_ <= 0) {
        const auto now = std::chrono::system_clock::now();
        if (now >= deadline || (gone && gone())) return Turn(nullptr);
        // Sleeps in short steps because a cancelled call notifies nobody; with 30 ms left before
        // the deadline it waits only those 30.
        freed_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
    }
    --free_;
    return Turn(this);
}

void LargeCallGate::release() {
    {
        std::lock_guard lock(mutex_);
        ++free_;
    }
    freed_.notify_one();
}

}  // namespace quenda::server
