// Round trip of the generic remote function "&Ping" (session check, dispatch, answer) through
// the in-process channel and over loopback TCP: through the client (the generic remote function
// client on its server connection), with the server's raw stub, and as a bare unary call of the
// same request and reply on the same transport; and eight clients pinging at once. Prints the
// ratios at the end. For profiling and
// quick looks; bench/run takes its figure from quenda_ping_ratio, which alternates the sides.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "pingworld.h"

using namespace quenda;
using quenda::bench::PingTransport;
using quenda::bench::PingWorld;

namespace {

PingWorld* world = nullptr;

template <typename Call>
void roundTrips(benchmark::State& state, Call&& call) {
    for (auto _ : state)
        if (!call()) state.SkipWithError("the call failed");
}

void BareInProcess(benchmark::State& s) { roundTrips(s, [] { return world->barePing(PingTransport::InProcess); }); }
void PingInProcess(benchmark::State& s) { roundTrips(s, [] { return world->rawPing(PingTransport::InProcess); }); }
void ClientPingInProcess(benchmark::State& s) {
    roundTrips(s, [] { return world->clientPing(PingTransport::InProcess); });
}
void BareTcp(benchmark::State& s) { roundTrips(s, [] { return world->barePing(PingTransport::Tcp); }); }
void PingTcp(benchmark::State& s) { roundTrips(s, [] { return world->rawPing(PingTransport::Tcp); }); }
void ClientPingTcp(benchmark::State& s) { roundTrips(s, [] { return world->clientPing(PingTransport::Tcp); }); }

// Eight clients at once, each on its own connection and session, as a run's worker threads: the
// server's threads and their database connections must stay, not come and go with the calls.
void ClientPingTcpConcurrent(benchmark::State& s) {
    const auto client = world->newClient(PingTransport::Tcp);
    for (auto _ : s)
        if (!client->ping()) s.SkipWithError("the call failed");
}

BENCHMARK(BareInProcess)->UseRealTime();
BENCHMARK(PingInProcess)->UseRealTime();
BENCHMARK(ClientPingInProcess)->UseRealTime();
BENCHMARK(BareTcp)->UseRealTime();
BENCHMARK(PingTcp)->UseRealTime();
BENCHMARK(ClientPingTcp)->UseRealTime();
BENCHMARK(ClientPingTcpConcurrent)->Threads(8)->UseRealTime();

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
    PingWorld w;
    world = &w;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ping, const char* bare) {
        const auto p = reporter.perIteration.find(std::string(ping) + "/real_time");
        const auto b = reporter.perIteration.find(std::string(bare) + "/real_time");
        if (p == reporter.perIteration.end() || b == reporter.perIteration.end() || b->second == 0) return;
        std::printf("%-20s %10.1f us   bare %10.1f us   ratio %.2f\n", ping, p->second / 1000.0, b->second / 1000.0,
                    p->second / b->second);
    };
    std::printf("\n&Ping against a bare unary call with the same payload (time per round trip):\n");
    ratio("ClientPingInProcess", "BareInProcess");
    ratio("PingInProcess", "BareInProcess");
    ratio("ClientPingTcp", "BareTcp");
    ratio("PingTcp", "BareTcp");
    world = nullptr;
    return 0;
}
