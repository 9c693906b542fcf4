// The session cache trusts an entry only under its generation, before the session's expiry and
// for a bounded time; the SQLite generation is one counter for every process on the file.
#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/format/datetime.h"
#include "server/security/sessioncache.h"
#include "server/security/sharedsessiongeneration.h"

using namespace quenda;
using namespace quenda::server;

namespace {

TEST(SessionCache, AnEntryCountsOnlyUnderItsGenerationBeforeExpiryAndForABoundedTime) {
    const qint64 readAt = QDateTime::currentMSecsSinceEpoch();
    const qint64 expiresAt = readAt + 60000;
    Session s;
    s.id = 7;
    s.user = QStringLiteral("ANA");
    s.expires = fromQDateTime(QDateTime::fromMSecsSinceEpoch(expiresAt));
    SessionCache cache;
    cache.store(QStringLiteral("h"), s, 5, readAt);

    struct Case {
        const char* what;
        std::uint64_t generation;
        qint64 at;
        bool found;
    };
    const Case cases[] = {
        {"same generation, soon after", 5, readAt + 1000, true},
        {"sessions ended since", 6, readAt + 1000, false},
        {"past the revalidation age", 5, readAt + SessionCache::kRevalidateAfterMs, false},
        {"the clock went back", 5, readAt - 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(cache.find(QStringLiteral("h"), c.generation, c.at).has_value(), c.found) << c.what;
    EXPECT_EQ(cache.find(QStringLiteral("h"), 5, readAt + 1000)->id, 7);
    EXPECT_FALSE(cache.find(QStringLiteral("other"), 5, readAt + 1000));

    // A session that expires before the revalidation age: refused from its expiry on.
    s.expires = fromQDateTime(QDateTime::fromMSecsSinceEpoch(readAt + 2000));
    cache.store(QStringLiteral("h"), s, 5, readAt);
    EXPECT_TRUE(cache.find(QStringLiteral("h"), 5, readAt + 1900));
    EXPECT_FALSE(cache.find(QStringLiteral("h"), 5, readAt + 2001));
}

TEST(SharedSessionGeneration, EveryHandleOnADatabaseFileSeesEveryAdvance) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("q.db"));
    auto server = SharedSessionGeneration::open(db);
    auto outside = SharedSessionGeneration::open(db);
    ASSERT_TRUE(server && outside);
    const std::uint64_t before = server->current();
    outside->advance();
    EXPECT_EQ(server->current(), before + 1);
    server->advance();
    EXPECT_EQ(outside->current(), before + 2);
    // Opened again later (a restarted server), the count goes on.
    outside.reset();
    EXPECT_EQ(SharedSessionGeneration::open(db)->current(), before + 2);

    EXPECT_FALSE(SharedSessionGeneration::open(dir.filePath(QStringLiteral("no-such-folder/q.db"))));
    EXPECT_FALSE(SharedSessionGeneration::open(QStringLiteral(":memory:")));
}

}  // namespace
