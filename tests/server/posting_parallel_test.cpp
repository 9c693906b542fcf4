// The worker threads of one run post side by side: on PostgreSQL a thread that holds its
// transaction open (and the locks of what it read) does not hold up the threads that post the
// rest of the run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "postingservertest.h"

using namespace quenda;
using namespace quenda::testing;

namespace {

class PostingParallelTest : public PostingServerTest {};

TEST_P(PostingParallelTest, AThreadInsideItsTransactionDoesNotHoldUpTheOthers) {
    if (std::get<0>(GetParam()) == Backend::Sqlite) GTEST_SKIP() << "SQLite has one writer at a time";
    std::mutex mutex;
    std::condition_variable changed;
    bool firstHolds = false, secondDone = false, secondDoneWhileFirstHeld = false;
    afterChunk_ = [&](server::ProcessContext& c, int) {
        if (c.markers().threadId != 1) return;
        std::unique_lock lock(mutex);
        if (firstHolds) return;
        firstHolds = true;
        changed.notify_all();
        secondDoneWhileFirstHeld = changed.wait_for(lock, std::chrono::seconds(10), [&] { return secondDone; });
    };

    RawClient owner = loggedIn(kAna);
    const int half = kRunRecords / 2;
    Answer first, second;
    std::thread firstThread([&] { first = process(owner.sessionId, range(1, 1, half)); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return firstHolds; }));
    }
    second = process(owner.sessionId, range(2, half + 1, kRunRecords));
    {
        std::lock_guard lock(mutex);
        secondDone = true;
    }
    changed.notify_all();
    firstThread.join();

    EXPECT_TRUE(secondDoneWhileFirstHeld);
    ASSERT_TRUE(first.status.ok() && second.status.ok());
    EXPECT_EQ(first.regproc.toInt() + second.regproc.toInt(), kPostable);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), kPostable);
}

QUENDA_POSTING_SUITE(PostingParallelTest);

}  // namespace
