#pragma once
// Where a connection with an empty computer name goes: the application server embedded in this
// process, reached through gRPC's in-process channel. The embedded-server entry (or a test)
// installs the factory; connections ask it for a channel. Thread-safe.

#include <functional>
#include <memory>

namespace grpc {
class Channel;
}

namespace quenda {

using EmbeddedChannelFactory = std::function<std::shared_ptr<grpc::Channel>()>;

// Replaces the factory; an empty one means "no embedded server in this process".
void setEmbeddedChannelFactory(EmbeddedChannelFactory factory);
// A new channel to the embedded server, or null when there is none.
std::shared_ptr<grpc::Channel> embeddedChannel();

}  // namespace quenda
