#include "host/package/workerthreads.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace quenda {
namespace {

std::atomic<int> gAlive{0};

// Guards the wait in progress and orders a thread's last wake-up before its leaving the count:
// once a wait has seen no thread alive, none touches Qt again.
std::mutex gMutex;
QEventLoop* gWait = nullptr;  // the wait in progress, on the user-interface thread

// Adopted threads live until the process ends; never destroyed, so that a thread still running
// at exit is no reason for std::terminate.
std::vector<std::thread>& adopted() {
    static auto* threads = new std::vector<std::thread>;
    return *threads;
}

// With no thread alive every adopted one is past its last step: joining only waits for it to
// leave.
void joinAdoptedWhenNoneAlive() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(gMutex);
        if (gAlive.load() != 0)
            return;
        ended.swap(adopted());
    }
    for (std::thread& thread : ended) thread.join();
}

}  // namespace

void WorkerThreads::threadStarted() {
    ++gAlive;
}

void WorkerThreads::threadEnded() {
    std::lock_guard lock(gMutex);
    if (QEventLoop* wait = gWait)
        QMetaObject::invokeMethod(wait, [wait] { wait->quit(); }, Qt::QueuedConnection);
    --gAlive;
}

int WorkerThreads::alive() {
    return gAlive.load();
}

void WorkerThreads::adopt(std::thread thread) {
    if (!thread.joinable())
        return;
    {
        std::lock_guard lock(gMutex);
        adopted().push_back(std::move(thread));
    }
    joinAdoptedWhenNoneAlive();
}

bool WorkerThreads::waitForAll(int limitMs) {
    const QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired()) {
        QEventLoop wait;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
        QEventLoop* outer = nullptr;
        {
            std::lock_guard lock(gMutex);
            if (gAlive.load() == 0)
                break;
            outer = gWait;
            gWait = &wait;
        }
        // Every thread that ends from here on wakes this loop; the limit ends it otherwise.
        limit.start(int(std::max<qint64>(deadline.remainingTime(), 0)));
        wait.exec();
        std::lock_guard lock(gMutex);
        gWait = outer;
    }
    joinAdoptedWhenNoneAlive();
    return gAlive.load() == 0;
}

void WorkerThreads::settleBeforeExit(int limitMs, int status) {
    if (waitForAll(limitMs))
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace quenda
