/*
 * Runs a quenda application server inside the test process and drives it with raw clients,
 * repeating the tests for each pair of database backend and transport. The fixture builds the
 * server, and its helpers hand out clients with or without a login; a logged-in client carries the
 * token and session number that the later calls rely on. Refused calls show up as gRPC status
 * codes, while calls that ran and failed come back with an OK status, a non-zero result and a
 * text. Some tests also reach past the clients, into the server's database, its session store or
 * its log output.
 */
#include <QLoggingCategory>
#include <QMutex>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

#include "rawclient.h"
#include "server/database/database.h"
#include "server/processes/variantarrays.h"
#include "testserver.h"

using namespace quenda;
using namespace quenda::testing;
using quenda::server::makeParameterArray;
using quenda::server::NamedValues;

namespace {

using Param = std::tuple<Backend, Transport>;

// gtest builds a new fixture object for each test and parameter pair, so a test never sees the
// TestServer object of another one.
class AppServerTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        QString reason;
        // GTEST_SKIP returns from SetUp, so server_ stays null, and gtest then leaves out the test
        // body that would use it. A machine without the backend reports a skip with its reason
        // instead of a row of failures.
        if (!backendAvailable(std::get<0>(GetParam()), &reason)) GTEST_SKIP() << reason.toStdString();
        server_ = std::make_unique<TestServer>(std::get<0>(GetParam()));
    }
    // Each call gives a client with no session yet, over the transport of the current parameter
    // pair. Two clients from here can therefore act as two separate users or sessions.
    RawClient client() { return RawClient(server_->channel(std::get<1>(GetParam()))); }
    // EXPECT is used because the ASSERT macros expand to a bare return, which does not compile in
    // a function that returns a value. After a failed login the test runs on, so read this failure
    // first: later ones may just follow from it.
    RawClient loggedIn(const TestUser& user, int company) {
        RawClient c = client();
        const auto reply = c.login(user.code, user.password, company);
        EXPECT_EQ(reply.result(), 0) << reply.error_text();
        return c;
    }
    // Goes straight to the server's database, past the remote calls, to plant rows that a test
    // then reads back through a client. A failing ASSERT here leaves only this helper; the calling
    // test continues.
    void exec(const QString& sql) {
        QSqlQuery q(server_->core().database().connection());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    // Outlives the clients, which are locals of the test bodies and are gone before the fixture is
    // destroyed.
    std::unique_ptr<TestServer> server_;
};

TEST_P(AppServerTest, ServesOnlyTheModulesItKnows) {
    RawClient c = client();
    EXPECT_TRUE(c.identify(kModuleName).ok());
    EXPECT_TRUE(c.identify(kModuleName, kModuleGuid).ok());
    EXPECT_TRUE(c.identify("Quenda.AppServer").ok());
    // The second pair shows that a GUID, when given, is checked as well: a known module name alone
    // does not carry the request.
    for (const auto& [name, guid] : std::vector<std::pair<std::string, std::string>>{
             {"Otro.Modulo", ""}, {kModuleName, "{00000000-0000-0000-0000-000000000000}"}, {"", ""}}) {
        const grpc::Status s = c.identify(name, guid);
        EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND) << name;
    }
}

TEST_P(AppServerTest, LoginChecksPasswordCompanyAndProgram) {
    // expectedError also decides the expected outcome: an empty text means that the login must
    // succeed, any other text that it must fail with exactly these words.
    struct Case {
        TestUser user;
        const char* password;
        int company;
        const char* expectedError;
    };
    const std::vector<Case> cases{
        {kAna, kAna.password, 2, ""},
        {kAna, "mala", 1, "Usuario o contraseña no válidos."},
        {{"NADIE", ""}, "x", 1, "Usuario o contraseña no válidos."},
        // A missing right gets the same answer as a wrong password: a refusal confirms nothing.
        {kLuis, kLuis.password, 2, "Usuario o contraseña no válidos."},
        {kNoProg, kNoProg.password, 1, "Usuario o contraseña no válidos."}};
    for (const Case& c : cases) {
        RawClient raw = client();
        const auto reply = raw.login(c.user.code, c.password, c.company);
        // Ties three parts of the reply together: result 0, no error text and a session token must
        // appear together, and a refusal must have none of them. For Luis in company 2 the
        // password is right, yet the result must be non-zero and the token empty.
        EXPECT_EQ(reply.result() == 0, QString::fromUtf8(c.expectedError).isEmpty()) << c.user.code;
        EXPECT_EQ(QString::fromStdString(reply.error_text()), QString::fromUtf8(c.expectedError));
        EXPECT_EQ(reply.session_token().empty(), reply.result() != 0);
    }
    // The late-bound form: output and error text come back by reference, the token in the reply.
    RawClient raw = client();
    // The same login as a positional array of nine values. The order is the contract here, since
    // nothing in the array names its elements.
    const Variant loginData = Variant::fromList({Variant("alias"), Variant("luis"), Variant(kLuis.password),
                                                 Variant("U"), Variant(1), Variant("QPyvorin"),
                                                 Variant("127.0.0.1"), Variant("GRPC"), Variant("N")});
    // The three arguments are the login data, an array for the output and a string for the error
    // text. All three come back in args at the same positions, so args[1] holds the output and
    // args[2] the error.
    const auto r = raw.call("ProgramLogin", {loginData, Variant::array(0), Variant(QString())});
    ASSERT_TRUE(r.status.ok()) << r.status.error_message();
    EXPECT_EQ(r.result.type(), VarType::Int32);
    EXPECT_EQ(r.result.toInt(), 0);
    // Must be an ASSERT, because the next lines index into args and would read past its end if
    // fewer came back.
    ASSERT_EQ(r.args.size(), 3u);
    EXPECT_GT(r.args[1].at(0).toInt(), 0);
    EXPECT_EQ(r.args[2].toString(), QString());
}

TEST_P(AppServerTest, EveryCallButLoginNeedsASession) {
    RawClient anonymous = client();
    // One call for each way into the server: a named method, a generic function, a provider read
    // and a provider update. Each has to refuse on its own, so a new entry point deserves a line
    // here too.
    EXPECT_EQ(anonymous.call("BuscarFechaServidor", {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(anonymous.generic(QStringLiteral("&Ping")).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(anonymous.getRecords("DtsPNmNcipr", {}, {{QStringLiteral("CODEMPR"), Variant::fromInt16(1)}}).status.error_code(),
              grpc::StatusCode::UNAUTHENTICATED);
    // The outcome of applyUpdates is read from lastStatus, so it has to be checked before the
    // client makes another call.
    anonymous.applyUpdates("DtsPCdsParametros", QByteArray("<DATAPACKET/>"));
    EXPECT_EQ(anonymous.lastStatus.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    // Set_Appserver comes before the login and needs none.
    EXPECT_TRUE(anonymous.call("Set_Appserver", {Variant("GRPC"), Variant("")}, {0, 1}).status.ok());

    RawClient forged = client();
    // An invented token must fare the same as no token at all, with the same status code.
    forged.token = "token-inventado";
    EXPECT_EQ(forged.call("BuscarFechaServidor", {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);

    // The counter-check: the call refused twice above works once there is a session, so the
    // refusals were about the session and not about the method.
    RawClient ana = loggedIn(kAna, 1);
    const auto date = ana.call("BuscarFechaServidor", {});
    ASSERT_TRUE(date.status.ok());
    EXPECT_EQ(date.result.type(), VarType::Date);
}

TEST_P(AppServerTest, BadCallsGetClearCodesAndTexts) {
    RawClient ana = loggedIn(kAna, 1);
    // text is a fragment that the status message has to contain, not the whole message, so the
    // wording around it may change freely.
    struct Case {
        grpc::Status status;
        grpc::StatusCode code;
        const char* text;
    };
    // The calls run while this list is being built, in the order written, and the checks follow
    // afterwards. The codes separate the causes: UNIMPLEMENTED for an unknown method or function,
    // NOT_FOUND for an unknown provider, FAILED_PRECONDITION for SQL that the database rejects,
    // and INVALID_ARGUMENT for arguments or parameters that are missing or of the wrong kind.
    const std::vector<Case> cases{
        {ana.call("NoExiste", {}).status, grpc::StatusCode::UNIMPLEMENTED, "no tiene el método 'NoExiste'"},
        {ana.call("EjecutarSQL", {Variant()}).status, grpc::StatusCode::INVALID_ARGUMENT, "espera 3 argumentos y recibió 1"},
        {ana.call("Generic", {Variant(5), Variant()}).status, grpc::StatusCode::INVALID_ARGUMENT, "nombre de la función"},
        {ana.generic(QStringLiteral("NoHay")).status, grpc::StatusCode::UNIMPLEMENTED, "La función remota 'NoHay' no existe"},
        {ana.getRecords("DtsPNoHay", {}).status, grpc::StatusCode::NOT_FOUND, "no tiene el proveedor 'DtsPNoHay'"},
        {ana.getRecords("DtsPTemporal", QStringLiteral("SELECT NO_EXISTE FROM NM_NCIPR")).status,
         grpc::StatusCode::FAILED_PRECONDITION, "Error en la consulta del proveedor DtsPTemporal"},
        {ana.getRecords("DtsPTemporal", QStringLiteral("SELECT * FROM NM_NCIPR WHERE COD_EMPR = :FALTA")).status,
         grpc::StatusCode::INVALID_ARGUMENT, "No se ha asignado el parámetro FALTA"},
        {ana.getRecords("DtsPNmNcipr", {}).status, grpc::StatusCode::INVALID_ARGUMENT, "El parámetro CODEMPR del proveedor"},
        {ana.getRecords("DtsPGnEmpre", {}, {{QStringLiteral("COD_EMPR"), Variant::fromList({Variant(1)})}}).status,
         grpc::StatusCode::INVALID_ARGUMENT, "no admite un arreglo"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.error_code(), c.code) << c.text;
        EXPECT_TRUE(QString::fromStdString(c.status.error_message()).contains(QString::fromUtf8(c.text)))
            << c.status.error_message();
    }
    // The packet breaks off inside METADATA, so it is not well-formed XML and has to be refused as
    // a malformed change packet.
    ana.applyUpdates("DtsPCdsParametros", QByteArray("<DATAPACKET Version=\"2.0\"><METADATA>"));
    EXPECT_EQ(ana.lastStatus.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_TRUE(QString::fromStdString(ana.lastStatus.error_message()).startsWith(QStringLiteral("Paquete de cambios mal formado")));
    // An empty packet gets the same code, but its message is left open.
    ana.applyUpdates("DtsPNmNcipr", QByteArray());
    EXPECT_EQ(ana.lastStatus.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
}

TEST_P(AppServerTest, GenericDispatchesBuiltInsAndRegisteredFunctions) {
    RawClient ana = loggedIn(kAna, 1);
    // The built-in functions called in these tests start with an ampersand; Eco, Falla and Lento
    // do not. For both kinds the answer is an array in args[1] whose element 0 is a text.
    const auto ping = ana.generic(QStringLiteral("&Ping"));
    ASSERT_TRUE(ping.status.ok());
    EXPECT_EQ(ping.result.toInt(), 0);
    EXPECT_TRUE(ping.args[1].at(0).toString().startsWith(QStringLiteral("Servidor de aplicaciones Quenda activo.")));

    // A worker thread's call: parameter array plus the ten markers.
    NamedValues params;
    params.set(QStringLiteral("gSmCodCont"), Variant::fromInt16(1));
    Variant data = makeParameterArray(params);
    // Each marker is a single string, a tag with its value right behind it, so "<%__IDXMAXIMO%>20"
    // carries 20. In the session marker arg() fills only the final %1, because the other percent
    // signs are not followed by a digit.
    const QStringList markers{QStringLiteral("<%__THREADID%>2"), QStringLiteral("<%__SESSIONID%>%1").arg(ana.sessionId),
                              QStringLiteral("<%__IDXMINIMO%>11"), QStringLiteral("<%__IDXMAXIMO%>20"),
                              QStringLiteral("<%__DEBUGMODE%>0"), QStringLiteral("<%__SQL%>SELECT 1"),
                              QStringLiteral("<%__TRX%>1"), QStringLiteral("<%__PROGRESSBUFFER%>1"),
                              QStringLiteral("<%__LOGCACHE%>0"), QStringLiteral("<%__XMLDADA%>")};
    // The markers go behind the parameter array in the same flat list, which is why they need tags
    // to be told apart from the parameters.
    for (const QString& m : markers) data.append(Variant(m));
    const auto eco = ana.generic(QStringLiteral("Eco"), data.elements());
    ASSERT_TRUE(eco.status.ok()) << eco.status.error_message();
    // A changeable copy, since the first element is removed from it further down.
    Variant answer = eco.args[1];
    EXPECT_EQ(answer.at(0).toString(), QString());
    // The lookup goes by tag and returns the bare value, so the position of the element in the
    // answer does not matter.
    EXPECT_EQ(server::extractSpecialElement(answer, QStringLiteral("<%TEXTOLOG%>")), QStringLiteral("traza del servidor"));
    EXPECT_EQ(server::extractSpecialElement(answer, QStringLiteral("<%REGPROC%>")), QStringLiteral("10"));
    // Element 0 is the error text, empty on success, and not part of the parameter array. It has
    // to go before readParameterArray sees the rest.
    answer.removeAt(0);
    const NamedValues back = server::readParameterArray(answer);
    // The Int16 must survive the trip there and back with its type, not just its value. The three
    // checks below show markers returning as named values: thread marker 2 as ThreadId, index
    // marker 20 as IdxMaximo, and the session marker as RunId.
    EXPECT_EQ(back.value(u"gSmCodCont").type(), VarType::Int16);
    EXPECT_EQ(back.value(u"RunId").toInt(), ana.sessionId);
    EXPECT_EQ(back.value(u"ThreadId").toInt(), 2);
    EXPECT_EQ(back.value(u"IdxMaximo").toInt(), 20);

    // A function that exists but fails is no transport error: the status stays OK, the result is 1
    // and element 0 holds the reason. Compare the unknown name 'NoHay', which ends in
    // UNIMPLEMENTED.
    const auto failed = ana.generic(QStringLiteral("Falla"));
    ASSERT_TRUE(failed.status.ok());
    EXPECT_EQ(failed.result.toInt(), 1);
    EXPECT_EQ(failed.args[1].at(0).toString(), QStringLiteral("Falla de prueba"));

    // The late-bound Procesar: data out by reference with the process markers, error text apart.
    const auto direct = ana.call("Procesar", {Variant::array(0), Variant::array(0), Variant(QString())});
    ASSERT_TRUE(direct.status.ok()) << direct.status.error_message();
    EXPECT_EQ(direct.result.toInt(), 0);
    // Here element 0 is already data, because the error text has an argument of its own. Through
    // Generic the same position would hold the error text. The marker is also still raw, with tag
    // and value in one string.
    EXPECT_EQ(direct.args[1].at(0).toString(), QStringLiteral("procesado"));
    EXPECT_EQ(direct.args[1].at(2).toString(), QStringLiteral("<%REGPROC%>7"));
}

TEST_P(AppServerTest, CancellationReachesTheRunningCallFromAnotherSession) {
    RawClient worker = loggedIn(kAna, 1);
    RawClient owner = loggedIn(kAna, 1);
    const QString run = QString::number(owner.sessionId);
    // Written by the thread and read only after join(), which is what makes sharing it without a
    // lock correct.
    RawClient::CallResult slow;
    // No ASSERT may stand between here and join(): it would return from the test with the thread
    // still joinable, and destroying such a std::thread ends the whole process.
    std::thread t([&] {
        // The worker is logged in with its own session but marks the run with the owner's session
        // number. The cancellation below names that number, so it must find a call running under a
        // different session.
        slow = worker.generic(QStringLiteral("Lento"), {Variant(QStringLiteral("<%__THREADID%>1")),
                                                        Variant(QStringLiteral("<%__SESSIONID%>") + run)});
    });
    NamedValues p;
    p.set(QStringLiteral("gInSesionID"), Variant::fromInt32(owner.sessionId));
    // Gives the slow call time to start, so that the request meets it while it is running.
    QThread::msleep(100);
    const auto cancel = owner.generic(QStringLiteral("&SolicitarCancelacion"), makeParameterArray(p).elements());
    t.join();
    ASSERT_TRUE(cancel.status.ok()) << cancel.status.error_message();
    EXPECT_EQ(cancel.result.toInt(), 0);
    ASSERT_TRUE(slow.status.ok()) << slow.status.error_message();
    Variant answer = slow.args[1];
    // The tag in the answer shows that the function itself noticed the request and ended with a
    // normal reply; the call was not cut off from outside.
    EXPECT_EQ(server::extractSpecialElement(answer, QStringLiteral("<%CANCELADO%>")), QStringLiteral("NULL"));

    // Closing the run clears the request, so the next run on the same session is not cancelled.
    const auto close = owner.generic(QStringLiteral("&CerrarProceso"), {Variant::fromInt32(owner.sessionId)});
    ASSERT_TRUE(close.status.ok());
    // Asks the session store directly, since a leftover request would otherwise show only when a
    // later run got cancelled.
    EXPECT_FALSE(server_->core().sessions().cancelRequested(owner.sessionId));
}

TEST_P(AppServerTest, FixedProvidersGiveTheirRowsInKeyOrderWithDeclaredTypes) {
    RawClient ana = loggedIn(kAna, 1);
    // The text argument is deliberately not SQL: a fixed provider must answer with its own query
    // and take just the parameter from the client.
    const auto ipro = ana.getRecords("DtsPNmNcipr", QStringLiteral("ignored"), {{QStringLiteral("CODEMPR"), Variant::fromInt16(1)}});
    ASSERT_TRUE(ipro.status.ok()) << ipro.status.error_message();
    ASSERT_EQ(ipro.packet.rows.size(), 4u);
    EXPECT_EQ(ipro.packet.fields[1].name, QStringLiteral("COD_IPRO"));
    EXPECT_EQ(ipro.packet.fields[1].type, FieldType::SmallInt);
    EXPECT_EQ(ipro.packet.fields[2].type, FieldType::FixedChar);
    EXPECT_EQ(ipro.packet.fields[2].size, 40);
    // The key column must run 1, 2, 3, 4, which checks the order and the completeness of the four
    // rows at once.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ipro.packet.rows[std::size_t(i)][1].toInt(), i + 1);

    const auto empresa = ana.getRecords("DtsPGnEmpre", {}, {{QStringLiteral("COD_EMPR"), Variant::fromInt16(1)}});
    ASSERT_TRUE(empresa.status.ok());
    ASSERT_EQ(empresa.packet.rows.size(), 1u);
    const int logo = empresa.packet.fieldIndex(u"bmp_repo");
    // Guards the index used below, as a missing column would give a negative one.
    ASSERT_GE(logo, 0);
    EXPECT_EQ(empresa.packet.fields[logo].name, QStringLiteral("bmp_repo"));
    // The first four bytes of the PNG signature show that the image arrives as raw binary. The hex
    // escape ends after 89 because P is not a hex digit.
    EXPECT_TRUE(empresa.packet.rows[0][std::size_t(logo)].toBinary().startsWith("\x89PNG"));

    // The movement preview: the client's text, bound parameters, rows in the table's key order.
    const QString qbe = QStringLiteral("SELECT\r\n  *\r\nFROM NM_NCMOV\r\nWHERE COD_EMPR > 0\r\n  AND FEC_PROC = :P_FEC_PROC\r\n"
                                       "  AND COD_IPRO = :P_COD_IPRO\r\n  AND COD_CONT = :P_COD_CONT\r\n--QBEWHERE--");
    // Parameter names are given without the colon that they have in the SQL text. The last line of
    // that text starts with two dashes, so to SQL it is a comment.
    const auto movements = ana.getRecords("DtsPQBE", qbe,
                                          {{QStringLiteral("P_FEC_PROC"), Variant::fromDate(fromQDate(QDate(2025, 4, 30)))},
                                           {QStringLiteral("P_COD_IPRO"), Variant::fromInt16(1)},
                                           {QStringLiteral("P_COD_CONT"), Variant::fromInt16(1)}});
    ASSERT_TRUE(movements.status.ok()) << movements.status.error_message();
    // The text itself asks for COD_EMPR > 0, which is no limit to one company; the expected 300
    // rows depend on the server narrowing the result to the company of the login.
    EXPECT_EQ(movements.packet.rows.size(), 10u * 30);  // the session's company only
    EXPECT_EQ(movements.packet.fields.size(), 42);
    EXPECT_EQ(movements.packet.fields[0].name, QStringLiteral("ACT_USUA"));
    const int fec = movements.packet.fieldIndex(u"FEC_PROC");
    EXPECT_EQ(movements.packet.rows[0][std::size_t(fec)].type(), VarType::Date);
    EXPECT_EQ(movements.packet.rows[0][std::size_t(fec)].toDate(), fromQDate(QDate(2025, 4, 30)));
    const int doc = movements.packet.fieldIndex(u"NRO_DOCU"), conceptColumn = movements.packet.fieldIndex(u"COD_CONC");
    // Compares each row with the one before it, hence the start at 1. The strict less-than also
    // rules out two rows with the same key.
    for (std::size_t i = 1; i < movements.packet.rows.size(); ++i) {
        const auto& a = movements.packet.rows[i - 1];
        const auto& b = movements.packet.rows[i];
        // The numeric parts are compared as integers, so 9 comes before 10, but the document
        // number is compared as text, where "10" comes before "9".
        const auto keyA = std::make_tuple(a[3].toInt(), a[std::size_t(doc)].toString(), a[std::size_t(conceptColumn)].toInt());
        const auto keyB = std::make_tuple(b[3].toInt(), b[std::size_t(doc)].toString(), b[std::size_t(conceptColumn)].toInt());
        ASSERT_LT(keyA, keyB) << i;
    }

    // The free-text provider with an aggregate: COUNT without GROUP BY gives one row even when
    // nothing matches, so rows[0] exists and holds 0. The alias has to come back as the field
    // name.
    const auto count = ana.getRecords(
        "DtsPTemporal",
        QStringLiteral("SELECT COUNT(RMT_LOGP) AS RMT_LOGP\r\nFROM GN_DLOGE\r\nWHERE (COD_EMPR = :PSM_COD_EMPR)\r\n"
                       "  AND (RMT_LOGP = :PIN_RMT_LOGP)\r\n  AND (UPPER (COD_PROG) = UPPER (:PST_COD_PROG))"),
        {{QStringLiteral("PSM_COD_EMPR"), Variant::fromInt16(1)}, {QStringLiteral("PIN_RMT_LOGP"), Variant::fromInt32(ana.sessionId)},
         {QStringLiteral("PST_COD_PROG"), Variant("QPyvorin")}});
    ASSERT_TRUE(count.status.ok()) << count.status.error_message();
    EXPECT_EQ(count.packet.fields[0].name, QStringLiteral("RMT_LOGP"));
    EXPECT_EQ(count.packet.rows[0][0].toInt(), 0);
}

TEST_P(AppServerTest, RunRowsAndLogCleanUpForTheCallersRun) {
    RawClient ana = loggedIn(kAna, 1);
    const QString run = QString::number(ana.sessionId);
    // The planted rows carry the caller's session number as run number; the reads and deletes
    // below find them by it.
    exec(QStringLiteral("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG, RES_RGPR, NUM_RGPR) "
                        "VALUES (%1, 1, 11000007, 'ANA GOMEZ', 15, 'ANA', 'QPyvorin', '', 250)").arg(run));
    exec(QStringLiteral("INSERT INTO GN_DLOGE (ACT_USUA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, TXT_ERRO) "
                        "VALUES ('ANA', 'A', 1, %1, 'ANA', 'QPyvorin', 1, 'error uno')").arg(run));
    // Program and user are passed as empty values, and the row must still be found: an empty
    // filter does not narrow the result.
    const auto progress = ana.getRecords("DtsPGnRgpro", {},
                                         {{QStringLiteral("PSM_COD_EMPR"), Variant::fromInt16(1)},
                                          {QStringLiteral("PIN_RMT_IPRO"), Variant::fromInt32(ana.sessionId)},
                                          {QStringLiteral("PST_COD_PROG"), Variant()},
                                          {QStringLiteral("PST_COD_USUA"), Variant()}});
    ASSERT_TRUE(progress.status.ok()) << progress.status.error_message();
    ASSERT_EQ(progress.packet.rows.size(), 1u);
    EXPECT_EQ(progress.packet.rows[0][std::size_t(progress.packet.fieldIndex(u"NRO_REGI"))].toInt(), 15);
    EXPECT_EQ(progress.packet.rows[0][std::size_t(progress.packet.fieldIndex(u"NUM_RGPR"))].toDouble(), 250.0);
    const auto log = ana.getRecords("DtsPGnDloge", {},
                                    {{QStringLiteral("PSM_COD_EMPR"), Variant::fromInt16(1)},
                                     {QStringLiteral("PIN_RMT_LOGP"), Variant::fromInt32(ana.sessionId)}});
    ASSERT_TRUE(log.status.ok()) << log.status.error_message();
    // Checked first because the log text is read by position 6, the last of the seven columns.
    ASSERT_EQ(log.packet.fields.size(), 7);
    ASSERT_EQ(log.packet.rows.size(), 1u);
    EXPECT_EQ(log.packet.rows[0][6].toString(), QStringLiteral("error uno"));

    // The library's clean-up statements through EjecutarSQL, exactly as it sends them.
    const std::vector<QString> statements{
        QStringLiteral(" DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) "),
        QStringLiteral(" DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) "),
        QStringLiteral(" DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) ")};
    std::vector<int> deleted;
    for (const QString& sql : statements) {
        // Element 0 is the statement and the rest are its values, in the order in which the
        // placeholders appear in the text. The program is sent in capitals although the rows hold
        // 'QPyvorin'; the UPPER on both sides makes them match.
        const Variant dataIn = Variant::fromList({Variant(sql), Variant::fromInt16(1), Variant::fromInt32(ana.sessionId),
                                                  Variant("ANA"), Variant("QPYVORIN")});
        const auto r = ana.call("EjecutarSQL", {dataIn, Variant(), Variant(QString())});
        ASSERT_TRUE(r.status.ok()) << r.status.error_message();
        EXPECT_EQ(r.result.toInt(), 0) << r.args[2].toString().toStdString();
        deleted.push_back(r.args[1].at(0).toInt());
    }
    // One log row and one progress row were planted and nothing was put into GN_LOGPR, so the
    // deleted counts are 1, 0 and 1 in statement order.
    EXPECT_EQ(deleted, (std::vector<int>{1, 0, 1}));
}

TEST_P(AppServerTest, PlaceNamesAndProgramPaths) {
    RawClient ana = loggedIn(kAna, 1);
    struct Case {
        std::vector<Variant> codes;
        QStringList names;
    };
    // The levels resolve from left to right, and an unknown one does not spoil those before it:
    // with 99 in third place the first two names still come back. In the last place 0 or null
    // gives an empty name, while the unknown code 9 gives "NO EXISTE".
    const std::vector<Case> cases{
        {{Variant(169), Variant(5), Variant(1), Variant(2)}, {"COLOMBIA", "ANTIOQUIA", "MEDELLIN", "SANTA CRUZ"}},
        {{Variant(169), Variant(11), Variant(1), Variant(0)}, {"COLOMBIA", "BOGOTA D.C.", "BOGOTA", ""}},
        {{Variant(169), Variant(5), Variant(99), Variant::null()}, {"COLOMBIA", "ANTIOQUIA", "NO EXISTE", ""}},
        {{Variant(1), Variant(1), Variant(1), Variant(9)}, {"NO EXISTE", "NO EXISTE", "NO EXISTE", "NO EXISTE"}}};
    for (const Case& c : cases) {
        const auto r = ana.call("DiviPol", {Variant::fromList(VariantList(c.codes)), Variant::array(0), Variant(QString())});
        ASSERT_TRUE(r.status.ok()) << r.status.error_message();
        ASSERT_EQ(r.result.toInt(), 0);
        QStringList names;
        for (const Variant& v : r.args[1].elements()) names << v.toString();
        EXPECT_EQ(names, c.names);
    }
    // Both program names travel in one string, each in its own quotes. The final list names the
    // arguments sent by value, here index 1; the others come back, with argument 2 filled in and
    // argument 3 turned to capitals.
    const auto paths = ana.call("BuscarPathProgramaArreglo",
                                {Variant::fromList({Variant(QStringLiteral("\"QTelvaro\",\"QTelmiso\""))}),
                                 Variant(QStringLiteral("ana clave-ana-1 1U")), Variant(""), Variant("ana"), Variant()},
                                {1});
    ASSERT_TRUE(paths.status.ok()) << paths.status.error_message();
    EXPECT_EQ(paths.args[1].type(), VarType::Empty);  // by value: nothing comes back
    EXPECT_EQ(paths.args[2].toString(), QStringLiteral("U"));
    EXPECT_EQ(paths.args[3].toString(), QStringLiteral("ANA"));
    EXPECT_EQ(paths.args[4].at(0).toString(), QStringLiteral("\"QTelvaro=/opt/quenda/programas/libQTelvaro.so\""));
}

// Collects every message the server logs while it lives.
class LogCapture {
public:
    LogCapture() {
        // Set before the handler is installed, so that the first message already finds its target.
        instance = this;
        QLoggingCategory::setFilterRules(QStringLiteral("quenda.*=true"));
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() {
        // The reverse of the constructor: the former handler goes back first, and only then is the
        // pointer cleared.
        qInstallMessageHandler(previous);
        instance = nullptr;
    }
    QString text() {
        // The lock is needed because server threads may append while the test reads; the caller
        // gets a copy.
        QMutexLocker lock(&mutex);
        return collected;
    }

private:
    // Static because Qt takes a plain function pointer, so the object is reached through instance.
    // Messages are not passed on to the previous handler and stay off the console during a
    // capture.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!instance) return;
        QMutexLocker lock(&instance->mutex);
        instance->collected += message + u'\n';
    }
    // One pointer for the whole process, so only one capture can be active at a time.
    static inline LogCapture* instance = nullptr;
    QtMessageHandler previous = nullptr;
    QMutex mutex;
    QString collected;
};

TEST_P(AppServerTest, NeverLogsPasswordsHashesOrTokens) {
    // Declared before the clients so that it is already listening when the first login is made.
    LogCapture capture;
    RawClient ana = loggedIn(kAna, 1);
    RawClient bad = client();
    // A wrong password is as sensitive as a right one, being often a near miss, so it is among the
    // texts searched for below.
    bad.login(kLuis.code, "clave-equivocada-9", 1);
    const Variant loginData = Variant::fromList({Variant("a"), Variant("ana"), Variant(kAna.password), Variant("U"),
                                                 Variant(1), Variant("QPyvorin"), Variant(""), Variant("GRPC"), Variant("N")});
    RawClient late = client();
    const auto lateLogin = late.call("ProgramLogin", {loginData, Variant::array(0), Variant(QString())});
    ASSERT_TRUE(lateLogin.status.ok());
    // This call and the next are made for the log lines they may cause, so their results are not
    // looked at.
    ana.call("EjecutarSQL", {Variant::fromList({Variant("DROP TABLE GN_USUAR")}), Variant(), Variant(QString())});
    ana.generic(QStringLiteral("NoHay"));
    const QString logged = capture.text();
    // Without this the test would pass on an empty log, which contains no secret either.
    EXPECT_TRUE(logged.contains(QStringLiteral("session")));  // logging was on
    // Password hashes are searched for by the name of their algorithm, so the test needs no stored
    // value to compare with.
    for (const QString& secret : {QString::fromLatin1(kAna.password), QStringLiteral("clave-equivocada-9"),
                                  QString::fromStdString(ana.token), QStringLiteral("pbkdf2")})
        EXPECT_FALSE(logged.contains(secret)) << secret.toStdString();
}

// Two backends times two transports make four runs of each test.
INSTANTIATE_TEST_SUITE_P(Servers, AppServerTest,
                         ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres),
                                            ::testing::Values(Transport::InProcess, Transport::Tcp)),
                         [](const auto& p) {
                             // gtest needs a distinct name for each parameter pair, and joining
                             // both parts keeps the four apart.
                             return (backendName(std::get<0>(p.param)) + transportName(std::get<1>(p.param))).toStdString();
                         });

}  // namespace
