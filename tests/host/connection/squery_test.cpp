/*
 * Runs queries straight against a database, with no application server between, on SQLite and
 * PostgreSQL. SetUp points the shared SDatabase at a fresh temporary file or scratch database, and
 * each SQuery is tied to it before its SQL is set. The test follows one log row: it is inserted
 * with bound values, extended by an update and read back to compare the text.
 */
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "host/connection/sdatabase.h"
#include "host/connection/squery.h"
#include "testserver.h"

using namespace quenda;
using quenda::testing::Backend;

namespace {

class SQueryTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        QString reason;
        if (!quenda::testing::backendAvailable(GetParam(), &reason)) GTEST_SKIP() << reason.toStdString();
        if (GetParam() == Backend::Sqlite) {
            db_.SetDriverName(QStringLiteral("sqlite"));
            db_.SetDatabaseName(dir_.filePath(QStringLiteral("q.db")));
        } else {
            pg_ = std::make_unique<quenda::testing::ScratchPostgresDatabase>();
            const auto s = quenda::testing::TestServer::postgresSettings(pg_->name());
            db_.SetDriverName(QStringLiteral("PG"));
            db_.SetServer(s.host);
            db_.SetPort(s.port);
            db_.SetDatabaseName(s.databaseName);
            db_.SetUserName(s.user);
        }
    }
    // Closes the connection while the temporary directory or scratch database still exists. It
    // also runs after a skip, when nothing was opened.
    void TearDown() override { db_.Close(); }
    // For statements without parameters; the query object lasts only for the one call.
    void exec(const QString& sql) {
        SQuery q;
        q.SetDatabase(&db_);
        q.SetSQL(sql);
        q.ExecSQL();
    }

    QTemporaryDir dir_;
    std::unique_ptr<quenda::testing::ScratchPostgresDatabase> pg_;
    // Declared last, so it is destroyed before the file or scratch database it is connected to.
    SDatabase db_;
};

TEST_P(SQueryTest, BindsParametersAndAppendsWithChr) {
    int connects = 0;
    QObject::connect(&db_, &SDatabase::afterConnect, [&] { ++connects; });
    // The driver name is kept in upper case: set as sqlite, it reads back as SQLITE.
    EXPECT_EQ(db_.DriverName(), GetParam() == Backend::Sqlite ? QStringLiteral("SQLITE") : QStringLiteral("PG"));
    exec(QStringLiteral("CREATE TABLE GN_DLOGE (COD_EMPR SMALLINT, RMT_LOGP INTEGER, COD_USUA VARCHAR(8), TXT_ERRO TEXT)"));
    // Nothing opened the database explicitly: the first ExecSQL connected it, and did so once.
    EXPECT_EQ(connects, 1);

    SQuery insert;
    insert.SetDatabase(&db_);
    insert.SetSQL(QStringList{QStringLiteral(" INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, TXT_ERRO) "),
                              QStringLiteral(" VALUES (:PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, :PST_TXT_ERRO) ")});
    // Setting the SQL creates the parameters from its placeholders, so they can be looked up by
    // name without being declared.
    ASSERT_EQ(insert.Params().Count(), 4);
    insert.ParamByName(u"PSM_COD_EMPR").SetAsSmallInt(1);
    insert.ParamByName(u"PIN_RMT_LOGP").SetAsInteger(7);
    insert.ParamByName(u"PST_COD_USUA").SetAsString(QStringLiteral("ANA"));
    // The quote and the SQL after it must be stored as plain text. If the value were pasted into
    // the statement, it would end the literal early; the final comparison expects it back
    // unchanged.
    insert.ParamByName(u"PST_TXT_ERRO").SetAsString(QStringLiteral("primero'); DROP TABLE GN_DLOGE; --"));
    insert.ExecSQL();
    EXPECT_EQ(insert.RowsAffected(), 1);

    // The non-"MSSQL" branch of the library's append statement.
    SQuery update;
    update.SetDatabase(&db_);
    update.SetSQL(QStringList{QStringLiteral(" UPDATE GN_DLOGE SET "),
                              QStringLiteral(" TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "),
                              QStringLiteral(" WHERE COD_EMPR = :PSM_COD_EMPR "),
                              QStringLiteral("   AND RMT_LOGP = :PIN_RMT_LOGP "),
                              QStringLiteral("   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) ")});
    // Values are bound by name, so the order of these calls need not follow the statement.
    update.ParamByName(u"PST_TXT_ERRO").SetAsString(QStringLiteral("segundo"));
    update.ParamByName(u"PSM_COD_EMPR").SetAsSmallInt(1);
    update.ParamByName(u"PIN_RMT_LOGP").SetAsInteger(7);
    // Lower case on purpose: the row holds ANA and matches because the statement applies UPPER to
    // both sides.
    update.ParamByName(u"PST_COD_USUA").SetAsString(QStringLiteral("ana"));
    update.ExecSQL();
    EXPECT_EQ(update.RowsAffected(), 1);

    SQuery count;
    count.SetDatabase(&db_);
    // These lines have no spaces at their ends, so the query is valid only if the list is joined
    // with a separator; otherwise TEXTO and FROM would run together.
    count.SetSQL(QStringList{QStringLiteral("SELECT COUNT(COD_EMPR) AS CONTEO, MAX(TXT_ERRO) AS TEXTO"), QStringLiteral("FROM GN_DLOGE"),
                             QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR")});
    count.ParamByName(u"PSM_COD_EMPR").SetAsSmallInt(1);
    count.Open();
    ASSERT_EQ(count.RecordCount(), 1);
    EXPECT_EQ(count.FieldByName(u"CONTEO").AsInteger(), 1);
    // The update adds CHR(13) and CHR(10), hence the \r\n between the first text and the second.
    EXPECT_EQ(count.FieldByName(u"TEXTO").AsString(), QStringLiteral("primero'); DROP TABLE GN_DLOGE; --\r\nsegundo"));

    SQuery broken;
    broken.SetDatabase(&db_);
    broken.SetSQL(QStringLiteral("SELECT NADA FROM NINGUNA"));
    EXPECT_THROW(broken.Open(), Exception);
    // An unsupported driver is rejected by the setter itself, before any attempt to connect.
    EXPECT_THROW(db_.SetDriverName(QStringLiteral("MSSQL")), Exception);
}

INSTANTIATE_TEST_SUITE_P(Backends, SQueryTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& p) { return quenda::testing::backendName(p.param).toStdString(); });

}  // namespace
