#pragma once
// What the "&Ping" benchmarks share: an application server on a scratch SQLite database with a
// demo user, reached in process and over loopback TCP, and next to it a bare unary gRPC service
// that answers the same request with the same reply bytes (the yardstick). Three ways to call:
// through the client (SDCOMConnection and TsvDCOMClient, as the process client pings), with the
// server's raw stub (the server's own cost), and the bare service. Main thread only.

#include <QTemporaryDir>

#include <grpcpp/channel.h>
#include <grpcpp/server.h>

#include <memory>
#include <optional>
#include <string>

#include "bench/server/bench_echo.grpc.pb.h"
#include "proto/quenda.grpc.pb.h"

namespace quenda {
namespace testing {
class ScratchPostgresDatabase;
}
class SDCOMConnection;
class TsvDCOMClient;
namespace server {
class AppServer;
class AppServerCore;
}  // namespace server
}  // namespace quenda

namespace quenda::bench {

enum class PingTransport { InProcess, Tcp };

class PingWorld {
public:
    // `sessionCache`: the server keeps authenticated sessions in memory (its default).
    // `postgres`: on a scratch database of QUENDA_TEST_PG instead of a SQLite file.
    explicit PingWorld(bool sessionCache = true, bool postgres = false);
    ~PingWorld();

    // A client of its own (connection, session and generic remote function client), for one
    // thread of a concurrent load; any thread may ask for one and then use it alone.
    class Client {
    public:
        explicit Client(std::unique_ptr<SDCOMConnection> connection);
        ~Client();
        bool ping();

    private:
        std::unique_ptr<SDCOMConnection> connection_;
        std::unique_ptr<TsvDCOMClient> client_;
    };
    std::unique_ptr<Client> newClient(PingTransport transport);

    // One round trip each; false when the call failed.
    bool clientPing(PingTransport transport);
    bool rawPing(PingTransport transport);
    bool barePing(PingTransport transport);

private:
    struct Side;
    Side& side(PingTransport transport);
    std::unique_ptr<SDCOMConnection> loggedIn(PingTransport transport);

    QTemporaryDir dir_;
    std::unique_ptr<testing::ScratchPostgresDatabase> pgDatabase_;
    std::shared_ptr<server::AppServerCore> core_;
    std::unique_ptr<server::AppServer> appServer_;
    class EchoService;
    std::unique_ptr<EchoService> echo_;
    std::unique_ptr<grpc::Server> echoServer_;
    std::string token_;
    wire::CallRequest ping_;
    std::unique_ptr<Side> inProcess_, tcp_;
};

}  // namespace quenda::bench
