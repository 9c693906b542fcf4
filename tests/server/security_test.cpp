// Each security rule of the server, with an attempt to break it.
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include "rawclient.h"
#include "server/database/database.h"
#include "server/database/sqlitehooks.h"
#include "server/processes/variantarrays.h"
#include "testserver.h"

using namespace quenda;
using namespace quenda::testing;

namespace {

// Each test gets a fresh server. The clients go through its calls, while count() and exec() use
// the server's own database connection, so a test can prepare rows and see what really changed,
// whatever a call answered.
class Security : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        QString reason;
        if (!backendAvailable(GetParam(), &reason)) GTEST_SKIP() << reason.toStdString();
        server_ = std::make_unique<TestServer>(GetParam());
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A refused
    // login marks the test failed but still returns the client.
    RawClient loggedIn(const TestUser& user, int company) {
        RawClient c(server_->channel(Transport::InProcess));
        const auto reply = c.login(user.code, user.password, company);
        EXPECT_EQ(reply.result(), 0) << reply.error_text();
        return c;
    }
    // Returns the first column of the first row as an int, so it also serves to read a single
    // stored value. A query without a row fails the test and yields 0.
    int count(const QString& sql) {
        QSqlQuery q(server_->core().database().connection());
        EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
        return q.value(0).toInt();
    }
    // ASSERT leaves only this helper: the test is marked failed, but its next lines still run.
    void exec(const QString& sql) {
        QSqlQuery q(server_->core().database().connection());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << q.lastError().text().toStdString();
    }
    bool postgres() const { return GetParam() == Backend::Postgres; }
    std::unique_ptr<TestServer> server_;
};

TEST_P(Security, ClientTextsRunOnlyAsOneReadOnlySelect) {
    RawClient ana = loggedIn(kAna, 1);
    const int before = count(QStringLiteral("SELECT COUNT(*) FROM NM_NCIPR"));
    // Several of these begin with SELECT and still write or reach credentials. The lower case
    // table name, the quoted one and the statement after a line break are there because a check
    // that compares plain text would miss them.
    QStringList attempts{
        QStringLiteral("DELETE FROM NM_NCIPR"),
        QStringLiteral("SELECT * FROM NM_NCIPR; DELETE FROM NM_NCIPR"),
        QStringLiteral("SELECT * FROM NM_NCIPR;\nDROP TABLE NM_NCIPR"),
        QStringLiteral("UPDATE NM_NCIPR SET NOM_IPRO = 'x'"),
        QStringLiteral("SELECT * INTO NM_COPIA FROM NM_NCIPR"),
        QStringLiteral("SELECT HAS_PASS FROM gn_usuar"),
        QStringLiteral("SELECT * FROM NM_NCIPR WHERE COD_EMPR IN (SELECT COUNT(*) FROM \"GN_SESIO\")"),
        // These pass the text check; the database's own read-only guard stops them.
        postgres() ? QStringLiteral("SELECT query_to_xml('select HAS_PASS from gn_usuar', true, false, '')")
                   : QStringLiteral("SELECT load_extension('libc.so.6')"),
        postgres() ? QStringLiteral("SELECT * FROM NM_NCIPR FOR UPDATE")
                   : QStringLiteral("SELECT * FROM NM_NCIPR WHERE COD_EMPR = (SELECT 1 FROM pragma_table_info('GN_USUAR'))"),
        postgres() ? QStringLiteral("SELECT pg_read_file('/etc/hostname')")
                   : QStringLiteral("SELECT * FROM sqlite_master WHERE 0 = (SELECT COUNT(*) FROM pragma_writable_schema(1))")};
    // nextval is called from a SELECT but advances the sequence, which counts as a write:
    // PostgreSQL refuses it in a read-only transaction.
    if (postgres()) attempts << QStringLiteral("SELECT nextval('gn_sesio_rmt_sesi_seq')");
    for (const QString& text : attempts) {
        for (const char* provider : {"DtsPTemporal", "DtsPQBE"}) {
            const auto r = ana.getRecords(provider, text);
            EXPECT_FALSE(r.status.ok()) << provider << ": " << text.toStdString();
            // Looks for a password hash in the first cell even if the call reported an error. The
            // sizes are tested first, so an empty packet is not indexed.
            EXPECT_FALSE(r.packet.rows.size() > 0 && r.packet.rows[0].size() > 0 &&
                         r.packet.rows[0][0].toString().contains(QStringLiteral("pbkdf2")));
        }
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM NM_NCIPR")), before);
    // A value that looks like SQL is only a value.
    const auto bound = ana.getRecords("DtsPTemporal", QStringLiteral("SELECT * FROM NM_NCIPR WHERE NOM_IPRO = :N"),
                                      {{QStringLiteral("N"), Variant(QStringLiteral("x' OR '1'='1"))}});
    // Pasted into the text, the value would close the quote and OR '1'='1' would match all rows.
    // Bound, it is compared as a name that no row has, so the call succeeds with 0 rows.
    ASSERT_TRUE(bound.status.ok()) << bound.status.error_message();
    EXPECT_EQ(bound.packet.rows.size(), 0u);
}

TEST_P(Security, SqliteReadOnlyConnectionRefusesWritesAndCredentials) {
    if (postgres()) GTEST_SKIP() << "the SQLite authorizer";
    // Goes straight to the connection, so no check of the client's text comes before it: the
    // refusals below come from the database layer alone.
    QSqlDatabase ro = server_->core().database().readOnlyConnection();
    // The last two do not touch a table: one would open a second file, the other would switch off
    // the connection's own query_only setting.
    for (const char* sql : {"DELETE FROM NM_NCIPR", "INSERT INTO GN_PROGR (COD_PROG) VALUES ('X')",
                            "SELECT HAS_PASS FROM GN_USUAR", "ATTACH DATABASE '/tmp/x.db' AS x", "PRAGMA query_only=0"}) {
        QSqlQuery q(ro);
        EXPECT_FALSE(q.exec(QString::fromLatin1(sql))) << sql;
    }
    QSqlQuery q(ro);
    // The scope is set before exec, because SQLite authorizes a statement while compiling it, and
    // stays until the row is fetched. It is cleared at once so that it does not carry over to
    // later reads.
    server::setSqliteReadScope(1, QStringLiteral("ANA"));
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT CON_PASS, CON_USUA FROM NM_DBCON")) && q.next());
    server::clearSqliteReadScope();
    // Here the password column reads as NULL and the statement still works, whereas HAS_PASS above
    // made the whole statement fail. The user name beside it must come through unchanged.
    EXPECT_TRUE(q.value(0).isNull());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("interfaz"));
}

TEST_P(Security, StoredConnectionPasswordsNeverLeave) {
    RawClient ana = loggedIn(kAna, 1);
    const auto dbcon = ana.getRecords("DtsPNmDbcon", {}, {{QStringLiteral("COD_EMPR"), Variant::fromInt16(1)}});
    ASSERT_TRUE(dbcon.status.ok()) << dbcon.status.error_message();
    ASSERT_EQ(dbcon.packet.rows.size(), 1u);
    const int pass = dbcon.packet.fieldIndex(u"CON_PASS");
    // Has to stop the test: a negative index for a missing column would turn into a huge one in
    // the size_t cast below. The column must be there, only without its value.
    ASSERT_GE(pass, 0);
    EXPECT_TRUE(dbcon.packet.rows[0][std::size_t(pass)].isNull());
    EXPECT_EQ(dbcon.packet.rows[0][std::size_t(dbcon.packet.fieldIndex(u"CON_USUA"))].toString().trimmed(), QStringLiteral("interfaz"));
    for (const QString& text : {QStringLiteral("SELECT * FROM NM_DBCON"), QStringLiteral("SELECT CON_PASS FROM NM_DBCON")}) {
        const auto r = ana.getRecords("DtsPTemporal", text);
        if (!r.status.ok()) continue;  // PostgreSQL refuses the column outright
        // Searches the whole encoded packet, as it would travel to the client, so the password is
        // found in whatever field or row it might appear.
        const QByteArray xml = encodeDataPacket(r.packet);
        EXPECT_FALSE(xml.contains("clave-de-demostracion")) << text.toStdString();
    }
}

TEST_P(Security, NobodyTouchesAnotherUsersRun) {
    RawClient ana = loggedIn(kAna, 1);
    RawClient anaAgain = loggedIn(kAna, 1);
    RawClient anaOtherCompany = loggedIn(kAna, 2);
    RawClient luis = loggedIn(kLuis, 1);
    // A run is known by the number of the session that started it, so this one number is what the
    // other clients below try to use.
    const int run = ana.sessionId;
    // One log row and one progress row give the run something to read and to delete. The later
    // counts on GN_DLOGE start from this 1.
    exec(QStringLiteral("INSERT INTO GN_DLOGE (ACT_USUA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, TXT_ERRO) "
                        "VALUES ('ANA', 'A', 1, %1, 'ANA', 'QPyvorin', 1, 'error de ANA')").arg(run));
    exec(QStringLiteral("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, NRO_REGI, COD_USUA, COD_PROG, RES_RGPR) "
                        "VALUES (%1, 1, 3, 'ANA', 'QPyvorin', '')").arg(run));

    server::NamedValues cancel;
    cancel.set(QStringLiteral("gInSesionID"), Variant::fromInt32(run));
    // Deletes the log rows of one company, run, user and program. All four arrive as bound values,
    // so the server can compare them with the caller's session before running it.
    const QString cleanUp = QStringLiteral(
        " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
        "(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ");
    // Makes the same six calls for whoever is given and returns their statuses: two reads, a
    // cancellation, a close, a generic call and a delete. The caller decides which outcome is
    // right, so refusals and permitted use are tested with identical requests.
    auto attempts = [&](RawClient& who, const QString& user) {
        std::vector<grpc::Status> s;
        s.push_back(who.getRecords("DtsPGnRgpro", {},
                                   {{QStringLiteral("PSM_COD_EMPR"), Variant::fromInt16(1)},
                                    {QStringLiteral("PIN_RMT_IPRO"), Variant::fromInt32(run)}}).status);
        s.push_back(who.getRecords("DtsPGnDloge", {},
                                   {{QStringLiteral("PSM_COD_EMPR"), Variant::fromInt16(1)},
                                    {QStringLiteral("PIN_RMT_LOGP"), Variant::fromInt32(run)}}).status);
        s.push_back(who.generic(QStringLiteral("&SolicitarCancelacion"), server::makeParameterArray(cancel).elements()).status);
        s.push_back(who.generic(QStringLiteral("&CerrarProceso"), {Variant::fromInt32(run)}).status);
        // Here the run is named inside marked texts instead of a plain number, so the ownership
        // check has to find it there as well.
        s.push_back(who.generic(QStringLiteral("Eco"), {Variant(QStringLiteral("<%__THREADID%>1")),
                                                        Variant(QStringLiteral("<%__SESSIONID%>%1").arg(run))}).status);
        s.push_back(who.call("EjecutarSQL", {Variant::fromList({Variant(cleanUp), Variant::fromInt16(1), Variant::fromInt32(run),
                                                                Variant(user), Variant("QPYVORIN")}),
                                             Variant(), Variant(QString())}).status);
        return s;
    };
    // LUIS differs by user and shares the company; the third session is the same user in another
    // company. Both have to match for access.
    for (RawClient* intruder : {&luis, &anaOtherCompany}) {
        // LUIS passes his own name, so the refusal of his delete must come from the run number.
        // PERMISSION_DENIED is required exactly, because another error could mean the call broke
        // before it reached the check.
        for (const grpc::Status& s : attempts(*intruder, intruder == &luis ? QStringLiteral("LUIS") : QStringLiteral("ANA")))
            EXPECT_EQ(s.error_code(), grpc::StatusCode::PERMISSION_DENIED) << s.error_message();
    }
    // A refusal must also leave no trace: no cancellation is pending and the log row is still
    // there.
    EXPECT_FALSE(server_->core().sessions().cancelRequested(run));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(run)), 1);

    // EjecutarSQL also refuses naming another user or company in its values, even on one's own run.
    const auto otherUser = ana.call("EjecutarSQL", {Variant::fromList({Variant(cleanUp), Variant::fromInt16(1), Variant::fromInt32(run),
                                                                       Variant("LUIS"), Variant("QPYVORIN")}),
                                                    Variant(), Variant(QString())});
    // The run is the caller's own here, so only the user value LUIS can cause the refusal.
    EXPECT_EQ(otherUser.status.error_code(), grpc::StatusCode::PERMISSION_DENIED);
    const auto otherCompany = ana.call("EjecutarSQL", {Variant::fromList({Variant(cleanUp), Variant::fromInt16(2), Variant::fromInt32(run),
                                                                          Variant("ANA"), Variant("QPYVORIN")}),
                                                       Variant(), Variant(QString())});
    // Same run and user, but company 2 in the values while the session is in company 1.
    EXPECT_EQ(otherCompany.status.error_code(), grpc::StatusCode::PERMISSION_DENIED);

    // Another session of the same user and company may (the worker threads of a run do).
    for (const grpc::Status& s : attempts(anaAgain, QStringLiteral("ana"))) EXPECT_TRUE(s.ok()) << s.error_message();
    // The calls passed 'ana' and 'QPYVORIN' while the row holds 'ANA' and 'QPyvorin'. The
    // statement upper-cases both sides, so the row matches and the count goes from 1 to 0.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(run)), 0);
}

TEST_P(Security, EjecutarSqlRunsOnlyAllowListedStatementsWithBoundValues) {
    RawClient ana = loggedIn(kAna, 1);
    const int programs = count(QStringLiteral("SELECT COUNT(*) FROM GN_PROGR"));
    // The last two begin like permitted deletes and then widen the condition or add a second
    // statement, so a match on the beginning of the text would not be enough.
    for (const char* sql : {"DROP TABLE GN_PROGR", "DELETE FROM GN_PROGR",
                            " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR) OR 1=1",
                            " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR); DELETE FROM GN_PROGR"}) {
        // The first argument is a list with the statement followed by its values in order; the
        // other two are filled in by the server.
        const auto r = ana.call("EjecutarSQL", {Variant::fromList({Variant(sql), Variant::fromInt16(1)}), Variant(), Variant(QString())});
        // A statement outside the list is an ordinary answer, not a failed call: the status is OK,
        // the result is 1 and the message comes back in the third argument. Naming someone else's
        // run gives PERMISSION_DENIED instead.
        ASSERT_TRUE(r.status.ok()) << sql;
        EXPECT_EQ(r.result.toInt(), 1) << sql;
        EXPECT_EQ(r.args[2].toString(), QStringLiteral("La sentencia no está permitida por el servidor de aplicaciones"));
    }
    // An allowed statement with a hostile program value deletes only what the value matches.
    exec(QStringLiteral("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, NRO_REGI, COD_USUA, COD_PROG, RES_RGPR) VALUES (%1, 1, 1, 'ANA', 'OTRO', '')")
             .arg(ana.sessionId));
    const QString rgpro = QStringLiteral(
        " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) AND        "
        "(UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) ");
    // The values follow the order of the parameters in the text: company, run, user, program. The
    // last would make the condition true for all rows if it were pasted into the statement.
    const auto r = ana.call("EjecutarSQL", {Variant::fromList({Variant(rgpro), Variant::fromInt16(1), Variant::fromInt32(ana.sessionId),
                                                               Variant("ANA"), Variant("X') OR ('1'='1")}),
                                            Variant(), Variant(QString())});
    ASSERT_TRUE(r.status.ok());
    EXPECT_EQ(r.result.toInt(), 0);
    EXPECT_EQ(r.args[1].at(0).toInt(), 0);
    // The row stored above has program 'OTRO', which does not equal the bound text, so it survives
    // although company, run and user all match.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_PROGR")), programs);
}

// Builds the update packet a client would send, from tuples of row state, company, user and
// COD_CONT; the remaining columns are fixed. A change takes two rows, Original with the old values
// and then Modified with the new ones, so the order of the tuples matters.
DataPacket parametrosDelta(const std::vector<std::tuple<int, int, const char*, int>>& rows) {
    DataPacket p;
    p.fields = {{QStringLiteral("COD_EMPR"), FieldType::SmallInt},  {QStringLiteral("COD_USUA"), FieldType::String, 20},
                {QStringLiteral("FEC_PROC"), FieldType::DateTime},  {QStringLiteral("COD_CONT"), FieldType::Integer},
                {QStringLiteral("COD_IPRO"), FieldType::Integer},   {QStringLiteral("COD_DEBU"), FieldType::Boolean},
                {QStringLiteral("BAN_DLOG"), FieldType::Boolean}};
    for (const auto& [state, company, user, cont] : rows) {
        p.rows.push_back({Variant::fromInt16(std::int16_t(company)), Variant(QString::fromLatin1(user)),
                          Variant::fromDate(fromQDate(QDate(2025, 4, 30))), Variant::fromInt32(cont), Variant::fromInt32(1),
                          Variant(false), Variant(false)});
        // rowStates runs parallel to rows: entry i tells what to do with row i, so both must grow
        // together.
        p.rowStates.push_back(state);
    }
    return p;
}

TEST_P(Security, ParameterRecordsAreTheCallersOwn) {
    RawClient ana = loggedIn(kAna, 1);
    RawClient luis = loggedIn(kLuis, 1);
    // Each stores its own record.
    for (auto* who : {&ana, &luis}) {
        // ANA's record carries her name in lower case and is still accepted as hers, so ownership
        // is compared without regard to case.
        const char* user = who == &ana ? "ana" : "LUIS";
        const auto reply = who->applyUpdates("DtsPCdsParametros", encodeDataPacket(parametrosDelta({{RowState::Inserted, 1, user, 3}})));
        ASSERT_TRUE(who->lastStatus.ok()) << who->lastStatus.error_message();
        EXPECT_EQ(reply.error_count(), 0);
        EXPECT_TRUE(reply.committed());
    }
    const auto mine = ana.getRecords("DtsPCdsParametros", QStringLiteral("SELECT * FROM GN_PARPR"));
    ASSERT_TRUE(mine.status.ok()) << mine.status.error_message();
    // The table holds two records by now and the query has no condition, yet one row comes back:
    // the server narrows the read to the caller.
    ASSERT_EQ(mine.packet.rows.size(), 1u);
    EXPECT_EQ(mine.packet.rows[0][1].toString(), QStringLiteral("ana"));  // as the client stamped it
    // SQLite has no boolean type of its own, so the type must come from the server's reading of
    // the column, not from the stored value.
    EXPECT_EQ(mine.packet.rows[0][5].type(), VarType::Boolean);

    // ANA tries to insert, change and delete LUIS's record, and to write in a company she lacks.
    const auto hostile = ana.applyUpdates(
        "DtsPCdsParametros",
        encodeDataPacket(parametrosDelta({{RowState::Inserted, 1, "LUIS", 9},
                                          {RowState::Original, 1, "LUIS", 3},
                                          {RowState::Modified, 1, "LUIS", 9},
                                          {RowState::Deleted, 1, "LUIS", 3},
                                          {RowState::Inserted, 3, "ANA", 9}})));
    ASSERT_TRUE(ana.lastStatus.ok());
    // Five rows make four changes, since Original and Modified belong together: insert, change and
    // delete for LUIS, and the insert in company 3. Each is refused.
    EXPECT_EQ(hostile.error_count(), 4);
    // 3 is the value LUIS stored. 9 would mean the change got through, and a deleted record would
    // leave count() without a row and fail it.
    EXPECT_EQ(count(QStringLiteral("SELECT COD_CONT FROM GN_PARPR WHERE COD_USUA = 'LUIS'")), 3);
    // With a limit of 0 errors, one bad row undoes the good ones.
    const auto limited = ana.applyUpdates(
        "DtsPCdsParametros",
        encodeDataPacket(parametrosDelta({{RowState::Original, 1, "ana", 3}, {RowState::Modified, 1, "ana", 5},
                                          {RowState::Inserted, 1, "LUIS", 1}})),
        0);
    EXPECT_FALSE(limited.committed());
    // The change of ANA's own record to 5 came first and was valid, so 3 shows that it was rolled
    // back. UPPER is needed because the name is stored as 'ana'.
    EXPECT_EQ(count(QStringLiteral("SELECT COD_CONT FROM GN_PARPR WHERE UPPER(COD_USUA) = 'ANA'")), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, Security, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& p) { return backendName(p.param).toStdString(); });

}  // namespace
