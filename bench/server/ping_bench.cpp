// Round trip of the generic remote function "&Ping" (session check, dispatch, answer) through
// the in-process channel and over loopback TCP, next to a bare unary call of the same request
// and reply on the same transport. Prints the ratios at the end.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/server_builder.h>

#include <map>

#include "bench/server/bench_echo.grpc.pb.h"
#include "proto/quenda.grpc.pb.h"
#include "proto/variantcodec.h"
#include "server/database/schemamigrator.h"
#include "server/demo/demodata.h"
#include "server/processes/processregistry.h"
#include "server/security/useradmin.h"
#include "server/service/appserver.h"
#include "server/service/appservercore.h"

using namespace quenda;

namespace {

class EchoService final : public bench::Echo::Service {
public:
    explicit EchoService(wire::CallReply reply) : reply_(std::move(reply)) {}
    grpc::Status Call(grpc::ServerContext*, const wire::CallRequest*, wire::CallReply* reply) override {
        *reply = reply_;
        return grpc::Status::OK;
    }

private:
    wire::CallReply reply_;
};

struct World {
    QTemporaryDir dir;
    std::shared_ptr<server::AppServerCore> core;
    std::unique_ptr<server::AppServer> appServer;
    std::unique_ptr<EchoService> echo;
    std::unique_ptr<grpc::Server> echoServer;
    int echoPort = 0;
    std::string token;
    wire::CallRequest ping;

    World() {
        server::ProcessRegistry registry;
        server::registerBuiltinProcesses(registry);
        core = std::make_shared<server::AppServerCore>(
            server::ServerOptions{server::DatabaseSettings::sqlite(dir.filePath(QStringLiteral("bench.db"))), 24}, std::move(registry));
        server::SchemaMigrator(core->database()).migrate();
        server::DemoOptions demo;
        demo.employees = 10;
        demo.userCode = QStringLiteral("BENCH");
        demo.userPassword = QStringLiteral("clave-bench");
        demo.passwordIterations = 1000;
        server::DemoData::seed(core->database(), demo);
        appServer = std::make_unique<server::AppServer>(core);
        appServer->start(server::ListenOptions{QStringLiteral("127.0.0.1:0"), {}, {}});
        const auto login = core->sessions().login(QStringLiteral("BENCH"), QStringLiteral("clave-bench"), 1,
                                                  QStringLiteral("QPyvorin"), {});
        token = login.token.toStdString();

        ping.set_method("Generic");
        auto* data = ping.add_args();
        data->set_by_ref(true);
        wire::toWire(Variant::fromList({Variant("&Ping")}), data->mutable_value());
        auto* out = ping.add_args();
        out->set_by_ref(true);
        wire::toWire(Variant::array(0), out->mutable_value());

        // The bare service answers with a real "&Ping" reply, so both carry the same bytes.
        wire::CallReply reply;
        auto stub = wire::AppServer::NewStub(appServer->inProcessChannel());
        grpc::ClientContext ctx;
        ctx.AddMetadata("quenda-session", token);
        if (!stub->Call(&ctx, ping, &reply).ok()) qFatal("ping failed");
        echo = std::make_unique<EchoService>(reply);
        grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &echoPort);
        builder.RegisterService(echo.get());
        echoServer = builder.BuildAndStart();
    }
    ~World() {
        echoServer->Shutdown();
        appServer->shutdown();
    }
    std::shared_ptr<grpc::Channel> tcp(int port) {
        grpc::ChannelArguments args;
        args.SetInt("grpc.use_local_subchannel_pool", 1);
        return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), args);
    }
};

World* world = nullptr;

template <typename Stub>
void roundTrips(benchmark::State& state, Stub& stub, bool withSession) {
    for (auto _ : state) {
        grpc::ClientContext ctx;
        if (withSession) ctx.AddMetadata("quenda-session", world->token);
        wire::CallReply reply;
        const grpc::Status s = stub->Call(&ctx, world->ping, &reply);
        if (!s.ok()) state.SkipWithError(s.error_message().c_str());
        benchmark::DoNotOptimize(reply);
    }
}

void PingInProcess(benchmark::State& state) {
    auto stub = wire::AppServer::NewStub(world->appServer->inProcessChannel());
    roundTrips(state, stub, true);
}
void BareInProcess(benchmark::State& state) {
    auto stub = bench::Echo::NewStub(world->echoServer->InProcessChannel(grpc::ChannelArguments()));
    roundTrips(state, stub, true);
}
void PingTcp(benchmark::State& state) {
    auto stub = wire::AppServer::NewStub(world->tcp(world->appServer->port()));
    roundTrips(state, stub, true);
}
void BareTcp(benchmark::State& state) {
    auto stub = bench::Echo::NewStub(world->tcp(world->echoPort));
    roundTrips(state, stub, true);
}

BENCHMARK(BareInProcess)->UseRealTime();
BENCHMARK(PingInProcess)->UseRealTime();
BENCHMARK(BareTcp)->UseRealTime();
BENCHMARK(PingTcp)->UseRealTime();

// Keeps each benchmark's time per iteration to print the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    World w;
    world = &w;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ping, const char* bare) {
        const auto p = reporter.perIteration.find(std::string(ping) + "/real_time");
        const auto b = reporter.perIteration.find(std::string(bare) + "/real_time");
        if (p == reporter.perIteration.end() || b == reporter.perIteration.end() || b->second == 0) return;
        std::printf("%-14s %10.1f us   bare %10.1f us   ratio %.2f\n", ping, p->second / 1000.0, b->second / 1000.0,
                    p->second / b->second);
    };
    std::printf("\n&Ping against a bare unary call with the same payload (time per round trip):\n");
    ratio("PingInProcess", "BareInProcess");
    ratio("PingTcp", "BareTcp");
    world = nullptr;
    return 0;
}
