#pragma once
// WorkerThreads: the process-wide count of the threads that run plug-in code on their own (the
// worker threads of a run), the threads a forced end let go, and the wait that a program makes
// before it frees what those threads use: the modules, the plug-in's library, the embedded
// server, the application object and the process's globals.
//
// A thread counts from threadStarted() to threadEnded(), the last thing it does. A thread that
// its owner stops waiting for (a forced end) is handed over with adopt(): it ends on its own, and
// whoever waits here joins it, so that nothing of it is still running when the wait returns.
//
// The count and the adopted threads are one per process: the host program and its plug-ins share
// this library. Threading: threadStarted, threadEnded and alive from any thread; adopt and the
// waits on the user-interface thread, whose event loop they run.

#include <thread>

namespace quenda {

class WorkerThreads {
public:
    WorkerThreads() = delete;

    // How long a program waits at its end: an abandoned thread's call was cancelled, so it only
    // has its log-out left (at most two seconds) and whatever its server takes to see the cancel.
    static constexpr int kExitLimitMs = 10000;

    static void threadStarted();
    // Called by the ending thread itself once it has released everything it held: it wakes the
    // waits, then leaves the count.
    static void threadEnded();
    static int alive();

    // Keeps a running thread that nobody waits for any more; it is joined once it has ended.
    static void adopt(std::thread thread);

    // Waits in the event loop until no thread is alive, at most limitMs; the adopted threads are
    // joined then. Returns whether none is alive.
    static bool waitForAll(int limitMs);
    // The end of a program, before it frees its modules' libraries, servers and application
    // object: waitForAll(limitMs); when threads are still running then, the process ends here with
    // `status` (the standard streams flushed, no destructor run), because freeing what they use
    // would pull it from under them.
    static void settleBeforeExit(int limitMs, int status);
};

}  // namespace quenda
