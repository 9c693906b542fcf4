// Per-table counters on a real database: never back, never a number the table holds, and
// distinct numbers for concurrent callers on connections of their own.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QSqlQuery>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "library/rmtcounter.h"
#include "librarydatabase.h"

namespace quenda {
namespace {

using namespace quenda::testing;

// Draws numbers through GenerarRMT and reads back the two places that decide them: the counter row
// in GN_CORMT and the largest RMT_FLAG in GN_DLOGF. A test prepares either side, calls next() and
// then checks counter() as well, so a number that was handed out but not recorded would show up.
class RmtCounterTest : public BackendTest {
protected:
    qint32 next(const QString& table = "GN_DLOGF", int company = 1) {
        return GenerarRMT(
            db().connection(), db().driverName(),
            Variant::fromList({Variant(company), Variant(table), Variant("RMT_FLAG")}));
    }
    void flag(int company, int number) {
        db().exec(QStringLiteral(
                      "INSERT INTO GN_DLOGF (COD_EMPR, RMT_FLAG, TXT_FLAG) VALUES (%1, %2, 'b')")
                      .arg(company)
                      .arg(number));
    }
    // Joins name and value so that one comparison covers the stored case of the name and the
    // number. COALESCE is needed because joining a null RMT_MAXI would make the whole result null.
    QString counter(int company = 1) {
        return db().scalar(QStringLiteral("SELECT NOM_TABL || '=' || COALESCE(CAST(RMT_MAXI AS "
                                          "VARCHAR(12)), 'null') FROM GN_CORMT "
                                          "WHERE COD_EMPR = %1")
                               .arg(company));
    }
};

TEST_P(RmtCounterTest, TheFirstNumberIsOneAndItsCounterIsStoredInUpperCase) {
    EXPECT_EQ(next("gn_dlogf"), 1);
    EXPECT_EQ(counter(), "GN_DLOGF=1");
    EXPECT_EQ(next("gn_dlogf"), 2);  // the lower-case name finds the upper-case counter
    EXPECT_EQ(counter(), "GN_DLOGF=2");
}

// The result is one above the larger of counter and table: 10 with 15 gives 16, 20 with 15 gives
// 21. A null or missing counter leaves the table to decide, and with no rows either the first
// number is 1.
TEST_P(RmtCounterTest, TheNumberPassesBothTheCounterAndTheTable) {
    const struct {
        const char* stored;  // counter row value; nullptr: no row
        int tableMax;        // 0: no rows
        int expected;
    } cases[] = {{"10", 15, 16},    {"20", 15, 21},   {"15", 15, 16},
                 {nullptr, 15, 16}, {"NULL", 15, 16}, {nullptr, 0, 1}};
    for (const auto& c : cases) {
        db().exec("DELETE FROM GN_CORMT");
        db().exec("DELETE FROM GN_DLOGF");
        // The value goes into the SQL unquoted, so "NULL" stores a real null, while nullptr leaves
        // the row out altogether.
        if (c.stored)
            db().exec(
                QStringLiteral("INSERT INTO GN_CORMT VALUES (1, 'GN_DLOGF', %1)").arg(c.stored));
        if (c.tableMax)
            flag(1, c.tableMax);
        flag(2, 500);  // another company's numbers do not count
        EXPECT_EQ(next(), c.expected) << (c.stored ? c.stored : "no row") << " / " << c.tableMax;
        EXPECT_EQ(counter(), QStringLiteral("GN_DLOGF=%1").arg(c.expected));
    }
}

TEST_P(RmtCounterTest, NamesMustBePlainIdentifiers) {
    EXPECT_THROW(next("GN_DLOGF WHERE 1=1; DELETE FROM GN_CORMT --"), Exception);
    EXPECT_THROW(GenerarRMT(db().connection(), db().driverName(),
                            Variant::fromList({Variant(1), Variant("GN_DLOGF"),
                                               Variant("RMT_FLAG) FROM GN_USUAR --")})),
                 Exception);
    // The refused calls must not have created a counter row, so the lookup comes back empty.
    EXPECT_EQ(counter(), "");
}

TEST_P(RmtCounterTest, ConcurrentCallersNeverShareANumber) {
    constexpr int kThreads = 8, kEach = 20;
    std::mutex mutex;
    std::vector<qint32> numbers;
    std::vector<QString> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // An exception that left the thread function would end the whole test program, so
                // the message is kept and checked after the join.
                try {
                    const qint32 n = GenerarRMT(
                        db().database().connection(), db().driverName(),
                        Variant::fromList({Variant(1), Variant("GN_DLOGF"), Variant("RMT_FLAG")}));
                    // The lock is taken after the number is drawn: it guards the vectors without
                    // putting the GenerarRMT calls in sequence.
                    std::lock_guard lock(mutex);
                    numbers.push_back(n);
                } catch (const Exception& e) {
                    std::lock_guard lock(mutex);
                    failures.push_back(e.message());
                }
            }
            // Has to run on the worker itself, because the connections it gives up are those of
            // the calling thread.
            db().database().releaseThreadConnections();
        });
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(failures.empty()) << failures.front().toStdString();
    // Threads finish in any order. Once sorted, the list must be exactly 1 to 160 (8 threads of
    // 20), which rules out duplicates and gaps alike.
    std::sort(numbers.begin(), numbers.end());
    std::vector<qint32> expected(kThreads * kEach);
    for (int i = 0; i < int(expected.size()); ++i) expected[std::size_t(i)] = i + 1;
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(counter(), QStringLiteral("GN_DLOGF=%1").arg(kThreads * kEach));
}

QUENDA_BACKEND_SUITE(RmtCounterTest);

}  // namespace
}  // namespace quenda
