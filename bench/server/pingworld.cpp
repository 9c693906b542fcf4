/*
 * Sets up an application server and a gRPC service that replays a stored reply, then sends the
 * same request to each over in-process or TCP channels. The constructor works in dependency order:
 * schema, demo user, running server, session token, one real call whose reply the echo service
 * keeps, and at the end a Side per transport. After that each ping picks a Side and makes one
 * blocking call. The raw and bare pings share the constructor's request and token, while the
 * client ping runs on a login of its own.
 */
#include "pingworld.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/server_builder.h>

#include "host/connection/embeddedchannel.h"
#include "host/connection/sdcomconnection.h"
#include "proto/variantcodec.h"
#include "remote/tsvdcomclient.h"
#include "server/database/schemamigrator.h"
#include "server/demo/demodata.h"
#include "server/processes/processregistry.h"
#include "server/service/appserver.h"
#include "server/service/appservercore.h"
#include "testserver.h"

namespace quenda::bench {

namespace {

const char* kSessionKey = "quenda-session";

std::shared_ptr<grpc::Channel> tcpChannel(int port) {
    grpc::ChannelArguments args;
    // gRPC otherwise lets channels with the same target and arguments share a connection from a
    // global pool; with a local pool this channel connects on its own.
    args.SetInt("grpc.use_local_subchannel_pool", 1);
    return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), args);
}

}  // namespace

class PingWorld::EchoService final : public quenda::bench::Echo::Service {
public:
    explicit EchoService(wire::CallReply reply) : reply_(std::move(reply)) {}
    // Request and metadata are ignored. The stored reply is copied per call and never changed
    // after construction, so server threads can read it without a lock.
    grpc::Status Call(grpc::ServerContext*, const wire::CallRequest*, wire::CallReply* reply) override {
        *reply = reply_;
        return grpc::Status::OK;
    }

private:
    wire::CallReply reply_;
};

// The three callers of one transport; the constructor fills all of them before any ping can use
// the Side.
struct PingWorld::Side {
    std::unique_ptr<Client> client;
    std::unique_ptr<wire::AppServer::Stub> raw;
    std::unique_ptr<quenda::bench::Echo::Stub> bare;
};

// client_ holds a plain pointer to the connection. It is declared after connection_, so it is
// destroyed first and never outlives what it points to.
PingWorld::Client::Client(std::unique_ptr<SDCOMConnection> connection)
    : connection_(std::move(connection)), client_(std::make_unique<TsvDCOMClient>(nullptr, connection_.get())) {
    client_->Init();
}

// Defined here because the header only forward-declares both types, and unique_ptr needs them
// complete to delete them.
PingWorld::Client::~Client() = default;

bool PingWorld::Client::ping() { return client_->ExecRemoteFunction(QStringLiteral("&Ping")) == 0; }

// Opens a new connection with its own session, and aborts the program if the login is refused. In
// process no computer name is set; the constructor installs the embedded channel factory before it
// first comes here.
std::unique_ptr<SDCOMConnection> PingWorld::loggedIn(PingTransport transport) {
    auto c = std::make_unique<SDCOMConnection>();
    if (transport == PingTransport::Tcp) c->SetComputerName(QStringLiteral("127.0.0.1:%1").arg(appServer_->port()));
    c->SetStandardServerName(QStringLiteral("Quenda.AppServer"));
    c->Open();
    QString refusal;
    if (c->Login(QStringLiteral("BENCH"), QStringLiteral("clave-bench"), 1, QStringLiteral("QPyvorin"), &refusal) != 0)
        qFatal("login refused: %s", qPrintable(refusal));
    return c;
}

std::unique_ptr<PingWorld::Client> PingWorld::newClient(PingTransport transport) {
    return std::make_unique<Client>(loggedIn(transport));
}

PingWorld::PingWorld(bool sessionCache, bool postgres) {
    server::ProcessRegistry registry;
    server::registerBuiltinProcesses(registry);
    server::ServerOptions options{server::DatabaseSettings::sqlite(dir_.filePath(QStringLiteral("bench.db"))), 24};
    if (postgres) {
        pgDatabase_ = std::make_unique<testing::ScratchPostgresDatabase>();
        options.database = server::DatabaseSettings::fromConnectionString(qEnvironmentVariable("QUENDA_TEST_PG"));
        // The connection string says which server to use; its database name is replaced, so the
        // run writes to the scratch database instead of the one named there.
        options.database.databaseName = pgDatabase_->name();
    }
    options.sessionCache = sessionCache;
    core_ = std::make_shared<server::AppServerCore>(options, std::move(registry));
    server::SchemaMigrator(core_->database()).migrate();
    server::DemoOptions demo;
    demo.employees = 10;
    demo.userCode = QStringLiteral("BENCH");
    demo.userPassword = QStringLiteral("clave-bench");
    demo.passwordIterations = 1000;
    server::DemoData::seed(core_->database(), demo);
    appServer_ = std::make_unique<server::AppServer>(core_);
    // Port 0 lets the system pick a free port, so the TCP address is known only from port() after
    // the start.
    appServer_->start(server::ListenOptions{QStringLiteral("127.0.0.1:0"), {}, {}});
    // This session serves the raw and bare pings. It is made directly on the core, without a gRPC
    // call.
    const auto login = core_->sessions().login(QStringLiteral("BENCH"), QStringLiteral("clave-bench"), 1,
                                               QStringLiteral("QPyvorin"), {});
    token_ = login.token.toStdString();

    // The request that the generic remote function client sends for "&Ping".
    ping_.set_method("Generic");
    auto* data = ping_.add_args();
    data->set_by_ref(true);
    wire::toWire(Variant::fromList({Variant("&Ping")}), data->mutable_value());
    // The second argument goes out as an empty array, by reference like the first.
    auto* out = ping_.add_args();
    out->set_by_ref(true);
    wire::toWire(Variant::array(0), out->mutable_value());

    // The bare service answers with a real "&Ping" reply, so both carry the same bytes.
    wire::CallReply reply;
    {
        auto stub = wire::AppServer::NewStub(appServer_->inProcessChannel());
        grpc::ClientContext ctx;
        ctx.AddMetadata(kSessionKey, token_);
        if (!stub->Call(&ctx, ping_, &reply).ok()) qFatal("ping failed");
    }
    echo_ = std::make_unique<EchoService>(reply);
    // BuildAndStart writes the chosen port here, so echoPort may be read only after it; makeSide
    // does so.
    int echoPort = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &echoPort);
    builder.RegisterService(echo_.get());
    echoServer_ = builder.BuildAndStart();

    // The factory keeps a plain pointer to the server, which is why the destructor clears it
    // before the server is deleted.
    setEmbeddedChannelFactory([server = appServer_.get()] { return server->inProcessChannel(); });
    auto makeSide = [&](PingTransport transport) {
        auto s = std::make_unique<Side>();
        const bool local = transport == PingTransport::InProcess;
        s->client = newClient(transport);
        // Raw and bare get the same kind of channel, so their difference is what the application
        // server adds to the call.
        s->raw = wire::AppServer::NewStub(local ? appServer_->inProcessChannel() : tcpChannel(appServer_->port()));
        s->bare = quenda::bench::Echo::NewStub(local ? echoServer_->InProcessChannel(grpc::ChannelArguments())
                                                     : tcpChannel(echoPort));
        return s;
    };
    inProcess_ = makeSide(PingTransport::InProcess);
    tcp_ = makeSide(PingTransport::Tcp);
}

// Clients go first, while their servers still run, and the factory is cleared before the server it
// points to. echo_ is declared before echoServer_, so the service outlives the gRPC server that
// has it registered.
PingWorld::~PingWorld() {
    inProcess_.reset();
    tcp_.reset();
    setEmbeddedChannelFactory({});
    echoServer_->Shutdown();
    appServer_->shutdown();
    appServer_.reset();
    core_.reset();  // its connections go before the scratch database does
}

PingWorld::Side& PingWorld::side(PingTransport transport) {
    return transport == PingTransport::InProcess ? *inProcess_ : *tcp_;
}

bool PingWorld::clientPing(PingTransport transport) {
    return side(transport).client->ping();
}

bool PingWorld::rawPing(PingTransport transport) {
    // A ClientContext is good for one call only, so each ping makes a new one; the request is only
    // read and can be reused.
    grpc::ClientContext ctx;
    ctx.AddMetadata(kSessionKey, token_);
    wire::CallReply reply;
    return side(transport).raw->Call(&ctx, ping_, &reply).ok();
}

bool PingWorld::barePing(PingTransport transport) {
    grpc::ClientContext ctx;
    // The echo service does not look at the token; it is sent so that both calls carry the same
    // metadata.
    ctx.AddMetadata(kSessionKey, token_);
    wire::CallReply reply;
    return side(transport).bare->Call(&ctx, ping_, &reply).ok();
}

}  // namespace quenda::bench
