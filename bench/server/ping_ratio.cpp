// "&Ping" through the client against a bare unary gRPC call of the same request and reply, in
// process and over loopback TCP, for bench/run. Each round alternates short blocks of the two
// sides (and of the server's raw stub), in an order drawn anew for every block, so that a load
// that comes and goes on the machine falls on both sides alike; a round's figure is the mean
// time per round trip of each side over its blocks. The CPU time of the whole process (client
// and server threads) per round trip goes along: unlike the wall time, a loaded machine hardly
// changes it.
//
//   quenda_ping_ratio [--rounds N] [--blocks N] [--calls N] [--no-session-cache] [--postgres] [--out FILE]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <random>

#include <time.h>

#include "pingworld.h"
#include "ratiorun.h"

using namespace quenda;
using quenda::bench::PingTransport;
using quenda::bench::PingWorld;

namespace {

qint64 processCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Round {
    std::array<double, 3> wall{}, cpu{};  // µs per round trip: client, bare, raw stub
};

// Each side's time per round trip over `blocks` blocks of `calls` calls each.
Round round(PingWorld& world, PingTransport transport, int blocks, int calls, std::mt19937& random) {
    const std::array<std::function<bool()>, 3> sides{[&] { return world.clientPing(transport); },
                                                     [&] { return world.barePing(transport); },
                                                     [&] { return world.rawPing(transport); }};
    std::array<qint64, 3> wall{}, cpu{};
    std::array<int, 3> order{0, 1, 2};
    for (int b = 0; b < blocks; ++b) {
        std::shuffle(order.begin(), order.end(), random);
        for (const int side : order) {
            const qint64 cpuBefore = processCpuNanoseconds();
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < calls; ++i)
                if (!sides[std::size_t(side)]()) qFatal("a ping failed");
            wall[std::size_t(side)] += timer.nsecsElapsed();
            cpu[std::size_t(side)] += processCpuNanoseconds() - cpuBefore;
        }
    }
    Round r;
    const double perCall = 1000.0 * double(blocks) * calls;
    for (std::size_t i = 0; i < 3; ++i) {
        r.wall[i] = double(wall[i]) / perCall;
        r.cpu[i] = double(cpu[i]) / perCall;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    quenda::bench::addRatioOptions(parser);
    parser.addOption({QStringLiteral("blocks"), QStringLiteral("Blocks per side and round."), QStringLiteral("n"),
                      QStringLiteral("40")});
    parser.addOption({QStringLiteral("calls"), QStringLiteral("Calls per block."), QStringLiteral("n"),
                      QStringLiteral("25")});
    parser.addOption({QStringLiteral("no-session-cache"), QStringLiteral("Read the session on every call.")});
    parser.addOption({QStringLiteral("postgres"), QStringLiteral("The server on PostgreSQL (QUENDA_TEST_PG) instead of SQLite.")});
    parser.process(app);
    const int rounds = quenda::bench::rounds(parser);
    const int blocks = parser.value(QStringLiteral("blocks")).toInt();
    const int calls = parser.value(QStringLiteral("calls")).toInt();

    PingWorld world(!parser.isSet(QStringLiteral("no-session-cache")), parser.isSet(QStringLiteral("postgres")));
    std::mt19937 random(20261225);
    QJsonArray figures;
    for (const auto& [key, transport] : {std::pair{QStringLiteral("ping_inprocess"), PingTransport::InProcess},
                                         std::pair{QStringLiteral("ping_tcp"), PingTransport::Tcp}}) {
        round(world, transport, 2, calls, random);  // warm: channels connected, server threads and statements ready
        std::array<QJsonArray, 3> wall, cpu;
        for (int r = 0; r < rounds; ++r) {
            const Round measured = round(world, transport, blocks, calls, random);
            for (std::size_t i = 0; i < 3; ++i) {
                wall[i].append(measured.wall[i]);
                cpu[i].append(measured.cpu[i]);
            }
            std::fprintf(stderr,
                         "%s round %d, per round trip: client %.1f us (cpu %.1f), raw stub %.1f us (cpu %.1f), "
                         "bare %.1f us (cpu %.1f)\n",
                         qPrintable(key), r + 1, measured.wall[0], measured.cpu[0], measured.wall[2], measured.cpu[2],
                         measured.wall[1], measured.cpu[1]);
        }
        auto extra = [&](std::size_t side) {
            return QJsonObject{{QStringLiteral("calls"), blocks * calls},
                               {QStringLiteral("cpu_measured"), cpu[side]},
                               {QStringLiteral("cpu_baseline"), cpu[1]}};
        };
        figures.append(quenda::bench::ratioFigure(key, QStringLiteral("µs"), wall[0], wall[1], extra(0)));
        figures.append(
            quenda::bench::ratioFigure(key + QStringLiteral("_server"), QStringLiteral("µs"), wall[2], wall[1], extra(2)));
    }
    quenda::bench::writeFigures(parser, figures);
    return 0;
}
