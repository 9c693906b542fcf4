/*
 * Checks the migrated schema, the demo data, prepared statement reuse, decimal storage and row
 * reading against real databases, once on SQLite and once on PostgreSQL. The fixture gives each
 * test its own database, a file in a temporary folder or a scratch PostgreSQL database, and opens
 * a Database on it. Tests that need the application's tables run the migrator first, and the demo
 * data is seeded only after that. Expected results are the same on both backends, so a difference
 * between the drivers shows as a failure on one of them.
 */
#include <QSqlQuery>

#include <limits>

#include <gtest/gtest.h>

#include <thread>

#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/database/schemacatalog.h"
#include "server/database/schemamigrator.h"
#include "server/database/sqldialect.h"
#include "server/providers/rowsetreader.h"
#include "server/demo/demodata.h"
#include "testserver.h"

using namespace quenda;
using namespace quenda::server;
using quenda::testing::Backend;

namespace {

class Schema : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        QString reason;
        // GTEST_SKIP returns from SetUp, so the test body does not run and db_ stays null;
        // TearDown still runs, and resetting a null pointer does nothing.
        if (!quenda::testing::backendAvailable(GetParam(), &reason)) GTEST_SKIP() << reason.toStdString();
        if (GetParam() == Backend::Sqlite) {
            settings_ = DatabaseSettings::sqlite(dir_.filePath(QStringLiteral("s.db")));
        } else {
            pg_ = std::make_unique<quenda::testing::ScratchPostgresDatabase>();
            settings_ = quenda::testing::TestServer::postgresSettings(pg_->name());
        }
        db_ = std::make_unique<Database>(settings_);
    }
    // Closes the Database while its file or scratch database still exists. db_ is declared last
    // for the same reason: members are destroyed in reverse order.
    void TearDown() override { db_.reset(); }

    QTemporaryDir dir_;
    std::unique_ptr<quenda::testing::ScratchPostgresDatabase> pg_;
    DatabaseSettings settings_;
    std::unique_ptr<Database> db_;
};

TEST_P(Schema, MigratesOnceAndMatchesTheCatalog) {
    SchemaMigrator migrator(*db_);
    EXPECT_EQ(migrator.currentVersion(), 0);
    EXPECT_GE(migrator.migrate(), 1);
    EXPECT_EQ(migrator.currentVersion(), migrator.latestVersion());
    EXPECT_EQ(migrator.migrate(), 0);  // nothing left to do

    // Every column the packets declare exists in its table.
    for (const TableDef& t : SchemaCatalog::instance().tables()) {
        QStringList names;
        for (const FieldDef& f : t.columns) names << f.name;
        QSqlQuery q(db_->connection());
        // WHERE 1 = 0 returns no rows, yet the database must still resolve each column name, so a
        // missing column makes exec fail.
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(names.join(u','), t.name)))
            << t.name.toStdString();
        QSqlQuery k(db_->connection());
        // arg() puts the same key list in both places of %1. A table with an empty key would give
        // invalid SQL and fail here too.
        EXPECT_TRUE(k.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(t.key.join(u','), t.name)))
            << t.name.toStdString();
    }
}

TEST_P(Schema, DemoDataIsBalancedPerDocumentExceptTheInvalidOnes) {
    SchemaMigrator(*db_).migrate();
    DemoOptions options;
    options.processDate = QDate(2025, 4, 30);
    options.employees = 300;
    const DemoSummary s = DemoData::seed(*db_, options);
    ASSERT_TRUE(s.seeded);
    // 300 * 30 = 9,000 plus 20 * 30 = 600 makes 9,600 movements.
    EXPECT_EQ(s.movements, 300 * 30 + 20 * 30);
    EXPECT_EQ(s.invalidMovements, 5);
    QSqlQuery q(db_->connection());
    // Within a company's document, debits add, credits subtract and other natures count as 0, so D
    // 100 with C 100 gives 0. The 0.001 margin absorbs floating point rounding in the sum.
    ASSERT_TRUE(q.exec(QStringLiteral(
        "SELECT COUNT(*) FROM (SELECT NRO_DOCU, COD_EMPR FROM NM_NCMOV GROUP BY COD_EMPR, NRO_DOCU "
        "HAVING ABS(SUM(CASE WHEN NAT_TRAN = 'D' THEN VAL_TRAN WHEN NAT_TRAN = 'C' THEN -VAL_TRAN ELSE 0 END)) > 0.001) x")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);  // the zero, negative and unknown-nature records unbalance theirs
    q.finish();
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE WHERE bmp_repo IS NOT NULL")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    // Ends the read before seed() uses the database again; an unfinished SELECT can hold a read
    // lock on SQLite.
    q.finish();
    EXPECT_FALSE(DemoData::seed(*db_, options).seeded);  // never twice
}

TEST_P(Schema, PreparedStatementsAreKeptPerThreadConnectionAndPreparedAgainForANewOne) {
    SchemaMigrator(*db_).migrate();
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA <> :U");
    // finish() frees the result but keeps the statement prepared, so the same query can be bound
    // and run again. -1 marks a missing row, which the check for at least 0 catches.
    const auto count = [&](QSqlQuery& q) {
        q.bindValue(QStringLiteral(":U"), QStringLiteral("-"));
        execOrThrow(q, QStringLiteral("prueba"));
        const int n = q.next() ? q.value(0).toInt() : -1;
        q.finish();
        return n;
    };
    QSqlQuery* first = &db_->preparedStatement(sql, QStringLiteral("prueba"));
    const int users = count(*first);
    EXPECT_GE(users, 0);
    EXPECT_EQ(&db_->preparedStatement(sql, QStringLiteral("prueba")), first);
    EXPECT_EQ(count(*first), users);  // executed again, same answer

    QSqlQuery* otherThread = nullptr;
    int otherCount = -1;
    // A Qt connection belongs to the thread that opened it, so this thread needs its own query and
    // must release its connections itself. join() makes both variables readable afterwards.
    std::thread([&] {
        otherThread = &db_->preparedStatement(sql, QStringLiteral("prueba"));
        otherCount = count(*otherThread);
        db_->releaseThreadConnections();
    }).join();
    EXPECT_NE(otherThread, first);
    EXPECT_EQ(otherCount, users);

    db_->releaseThreadConnections();  // the connection goes, and its statements with it
    // From the release on, first must not be used. The new address is not compared with the old
    // one, because the allocator may hand out the same address again.
    EXPECT_EQ(count(db_->preparedStatement(sql, QStringLiteral("prueba"))), users);
    EXPECT_THROW(db_->preparedStatement(QStringLiteral("SELECT FROM nowhere at all"), QStringLiteral("prueba")),
                 ServerError);
}

// Values that must come back from either database exactly as they went in.
TEST_P(Schema, AmountsStoredInADecimalColumnReadBackDigitForDigit) {
    QSqlDatabase c = db_->connection();
    QSqlQuery q(c);
    // SQLite turns a numeric text into a REAL (15 digits); a column of no declared type keeps it.
    const QString amountType = GetParam() == Backend::Sqlite ? QString() : QStringLiteral("NUMERIC(19,4)");
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE T_IMPO (NUM_LINE INTEGER, VAL_IMPO %1)").arg(amountType)));
    // The limits of 64 bits need all 19 digits of NUMERIC(19,4). 12345678901234567 is odd and
    // above 2^53, so a double on the way would change it.
    const std::int64_t amounts[] = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                    12345678901234567, -1, 15000};
    for (std::size_t i = 0; i < std::size(amounts); ++i) {
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO T_IMPO (NUM_LINE, VAL_IMPO) VALUES (?, ?)")));
        q.bindValue(0, db_->dialect().bindValue(Variant(int(i))));
        q.bindValue(1, db_->dialect().bindValue(Variant(Currency{amounts[i]})));
        ASSERT_TRUE(q.exec()) << i;
    }
    // The stored text of the decimal, read as an amount.
    QSqlQuery r(c);
    // Asks the driver for numbers as text instead of doubles. It has to be set before exec, as it
    // does not affect a query already running.
    r.setNumericalPrecisionPolicy(QSql::HighPrecision);
    ASSERT_TRUE(r.exec(QStringLiteral("SELECT NUM_LINE, VAL_IMPO FROM T_IMPO ORDER BY NUM_LINE")));
    for (const std::int64_t expected : amounts) {
        ASSERT_TRUE(r.next());
        EXPECT_EQ(db_->dialect().readValue(r.value(1), FieldType::BCD).toCurrency().scaled, expected)
            << r.value(1).toString().toStdString();
    }
}

TEST_P(Schema, ARenamedColumnTakesTheTypeItsValuesNeedNeverWrapping) {
    // COD_IPRO is a 16-bit code in the catalog; here it names other values.
    QSqlQuery q(db_->connection());
    // 900100200300 fits neither 16 nor 32 bits, and 2.5 would lose its fraction in an integer
    // column. ORDER BY 1 fixes the row order that the indexes below rely on.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT 7 AS COD_IPRO, 2.5 AS COD_CONT UNION ALL "
                                      "SELECT 900100200300 AS COD_IPRO, 3 AS COD_CONT ORDER BY 1")));
    const DataPacket packet = readRowSet(q, db_->dialect(), QStringLiteral("NM_NCIPR"), q.lastQuery());
    ASSERT_EQ(packet.rows.size(), 2u);
    EXPECT_EQ(packet.fields[0].type, FieldType::LargeInt);
    EXPECT_EQ(packet.rows[0][0].toInt64(), 7);
    EXPECT_EQ(packet.rows[1][0].toInt64(), 900100200300);
    EXPECT_EQ(packet.fields[1].type, FieldType::Float);
    EXPECT_DOUBLE_EQ(packet.rows[0][1].toDouble(), 2.5);
}

INSTANTIATE_TEST_SUITE_P(Backends, Schema, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& p) { return quenda::testing::backendName(p.param).toStdString(); });

}  // namespace
