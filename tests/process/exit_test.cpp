// The end of a program while worker threads a forced end let go are still about: the wait for
// them runs the event loop and ends with the last of them; a run whose thread was abandoned ends
// its program cleanly (under the asan preset: nothing used after it was freed), also when the
// thread is still logging out from a server that stopped answering; a thread still running at
// the wait's limit ends the process at once instead of having everything freed under it.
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
};

ProbeRun probe(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(QUENDA_EXIT_PROBE), arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(u' ').toStdString();
    ProbeRun run;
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
    const ProbeRun run = probe({QStringLiteral("abandon")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_NE(run.out.indexOf(QStringLiteral("fin forzado: 1")), -1) << run.out.toStdString();
    EXPECT_NE(run.out.indexOf(QStringLiteral("vivos al salir: 0")), -1) << run.out.toStdString();
    expectNoRuntimeReport(run);
}

// The server stops answering before the forced end: the abandoned thread's log-out outlives the
// run by its whole time limit.
TEST(ProgramExit, AThreadLoggingOutFromAServerThatStoppedAnsweringIsWaitedForWithinTheLimit) {
    struct Caso {
        const char* limite;
        int estado;
        const char* alSalir;  // what the program says after the wait; nothing when it ended there
    };
    const Caso casos[] = {{"10000", 0, "vivos al salir: 0"}, {"200", 3, nullptr}};
    for (const Caso& c : casos) {
        const ProbeRun run = probe({QStringLiteral("logout"), QString::fromLatin1(c.limite)});
        EXPECT_EQ(run.exitCode, c.estado) << c.limite << ": " << run.err.toStdString();
        EXPECT_NE(run.out.indexOf(QStringLiteral("vivos tras la corrida: 1")), -1)
            << c.limite << ": the thread outlives the run\n" << run.out.toStdString();
        if (c.alSalir)
            EXPECT_NE(run.out.indexOf(QString::fromLatin1(c.alSalir)), -1) << run.out.toStdString();
        else
            EXPECT_EQ(run.out.indexOf(QStringLiteral("vivos al salir")), -1) << "ended at the limit";
        expectNoRuntimeReport(run);
    }
}

}  // namespace
}  // namespace quenda
