#pragma once
// A running application server: the gRPC server around an AppServerCore, listening on TCP (with
// TLS when given a certificate and key) and always reachable through the in-process channel, which
// is how a client process reaches its embedded server. Start once, then any thread may ask for
// channels; shutdown() ends the calls in flight and waits for them. The largest request and the
// memory of all calls at once are bounded by the core's CallLimits.

#include <QString>

#include <memory>
#include <optional>

#include <grpcpp/channel.h>
#include <grpcpp/server.h>

namespace quenda::server {

class AppServerCore;
class AppService;

struct ListenOptions {
    QString address;        // "host:port"; port 0 picks a free one
    QString tlsCertificateFile;  // PEM; TLS when both files are given
    QString tlsKeyFile;
};

class AppServer {
public:
    explicit AppServer(std::shared_ptr<AppServerCore> core);
    ~AppServer();

    // Throws quenda::Exception when the address cannot be bound or the TLS files cannot be read.
    void start(const std::optional<ListenOptions>& listen);
    int port() const { return port_; }  // the bound TCP port, 0 without TCP
    std::shared_ptr<grpc::Channel> inProcessChannel();
    AppServerCore& core() { return *core_; }

    void shutdown();
    void wait();

private:
    std::shared_ptr<AppServerCore> core_;
    std::unique_ptr<AppService> service_;
    std::unique_ptr<grpc::Server> server_;
    int port_ = 0;
};

// Client channel arguments: no message size limit, so that large data packets pass. The server
// has its own limits (CallLimits).
void applyQuendaChannelLimits(grpc::ChannelArguments& args);

}  // namespace quenda::server
