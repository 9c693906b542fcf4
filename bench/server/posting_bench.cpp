// The accounting interface's posting ("Procesar" of QPyvorin) over a month of a large company:
// 150,000 movement records of company 1 (the demo data with 5,000 employees, plus 9,990 records
// of company 2 in the same run), posted by 1 and by 4 worker threads with one transaction each,
// through the in-process channel, on SQLite and (with QUENDA_TEST_PG) on PostgreSQL. Reports
// records posted per second. The marks and the lot are reset between runs.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <map>

#include "postingworld.h"

using namespace quenda;

namespace {

constexpr int kEmployees = 5000;

std::map<bool, std::unique_ptr<bench::PostingWorld>> worlds;

bench::PostingWorld& world(bool postgres) {
    auto& w = worlds[postgres];
    if (!w) w = std::make_unique<bench::PostingWorld>(postgres, kEmployees);
    return *w;
}

void Posting(benchmark::State& state, bool postgres) {
    if (postgres && bench::pgConnectionString().isEmpty()) {
        state.SkipWithError("QUENDA_TEST_PG is not set");
        return;
    }
    bench::PostingWorld& w = world(postgres);
    const int threads = int(state.range(0));
    int posted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.reset();
        const int runId = w.login();
        state.ResumeTiming();
        posted = w.postRun(runId, threads);
        if (posted < 0) state.SkipWithError("a thread failed");
    }
    state.counters["posted"] = posted;
    state.counters["records_per_second"] = benchmark::Counter(double(posted) * double(state.iterations()),
                                                              benchmark::Counter::kIsRate);
}

void PostingSqlite(benchmark::State& state) { Posting(state, false); }
void PostingPostgres(benchmark::State& state) { Posting(state, true); }

BENCHMARK(PostingSqlite)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(PostingPostgres)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    worlds.clear();
    return 0;
}
