// The end of a program while worker threads a forced end let go are still about: the wait for
// them runs the event loop and ends with the last of them; a run whose thread was abandoned ends
// its program cleanly (under the asan preset: nothing used after it was freed); a thread still
// running at the wait's limit ends the process at once instead of having everything freed under it.
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/package/workerthreads.h"
#include "processapplication.h"

namespace quenda {
namespace {

[[maybe_unused]] ::testing::Environment* const application =
    ::testing::AddGlobalTestEnvironment(new testing::ProcessApplication);

TEST(WorkerThreads, TheWaitRunsTheEventLoopUntilTheLastThreadHasEnded) {
    WorkerThreads::threadStarted();
    WorkerThreads::adopt(std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        WorkerThreads::threadEnded();
    }));
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);

    EXPECT_FALSE(WorkerThreads::waitForAll(50));
    EXPECT_EQ(WorkerThreads::alive(), 1);
    EXPECT_GT(ticks, 0) << "the event loop runs while it waits";

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(WorkerThreads::waitForAll(10000));
    EXPECT_LT(clock.elapsed(), 5000) << "woken by the thread's end, not by the limit";
    EXPECT_EQ(WorkerThreads::alive(), 0);
    EXPECT_TRUE(WorkerThreads::waitForAll(0)) << "nothing left to wait for";
}

struct ProbeRun {
    int exitCode = -1;
    QString out, err;
    qint64 ms = 0;
};

ProbeRun probe(const QString& mode) {
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(QUENDA_EXIT_PROBE), {mode});
    EXPECT_TRUE(process.waitForFinished(60000)) << mode.toStdString();
    ProbeRun run;
    run.ms = clock.elapsed();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// What a sanitizer or the C++ runtime says when something goes wrong at exit.
void expectNoRuntimeReport(const ProbeRun& run) {
    for (const char* sign : {"AddressSanitizer", "runtime error", "terminate called", "Segmentation"})
        EXPECT_EQ(run.err.indexOf(QLatin1String(sign)), -1) << run.err.toStdString();
}

TEST(ProgramExit, AnAbandonedThreadIsWaitedForBeforeTheServerAndTheApplicationGo) {
    const ProbeRun run = probe(QStringLiteral("abandon"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_NE(run.out.indexOf(QStringLiteral("fin forzado: 1")), -1) << run.out.toStdString();
    EXPECT_NE(run.out.indexOf(QStringLiteral("vivos al salir: 0")), -1) << run.out.toStdString();
    expectNoRuntimeReport(run);
}

TEST(ProgramExit, AThreadStillRunningAtTheLimitEndsTheProcessAtOnce) {
    const ProbeRun run = probe(QStringLiteral("linger"));
    EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
    EXPECT_NE(run.out.indexOf(QStringLiteral("esperando")), -1) << "the streams are flushed first";
    EXPECT_EQ(run.out.indexOf(QStringLiteral("no debió volver")), -1);
    EXPECT_EQ(run.err.indexOf(QStringLiteral("should never have outlived")), -1);
    EXPECT_LT(run.ms, 2500) << "no wait for the thread past the limit";
    expectNoRuntimeReport(run);
}

}  // namespace
}  // namespace quenda
