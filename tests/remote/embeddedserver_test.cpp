// The remote function client against the real application server, embedded in this process and
// reached through the in-process channel, as the host runs it without a server address.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "../util/temporaryuserfolders.h"
#include "diag/tsvdevlog.h"
#include "diag/tsvlogerrores.h"
#include "host/connection/embeddedchannel.h"
#include "host/connection/sdcomconnection.h"
#include "platform/data/memtable.h"
#include "remote/lateboundcaller.h"
#include "remote/tsvdcomclient.h"
#include "remote/tsvparametros.h"
#include "server/database/schemamigrator.h"
#include "server/demo/demodata.h"
#include "server/processes/processregistry.h"
#include "server/processes/variantarrays.h"
#include "server/security/useradmin.h"
#include "server/service/appserver.h"
#include "server/service/appservercore.h"

namespace quenda {
namespace {

const QString kUser = QStringLiteral("ANA");
// SetUp gives this to the account, logIn sends it, and the trace test searches the log and its
// file for the same text, so it must not be something that could turn up there for another reason.
const QString kPassword = QStringLiteral("clave-de-prueba-9");

// Process functions of this test: "EcoParametros" sends back the named parameters it received
// with their count; "ConTrazas" answers with a server trace and an error list; "Rechaza" fails
// with its own code and text.
void registerTestProcesses(server::ProcessRegistry& registry) {
    using namespace server;
    registry.add(QStringLiteral("QPyvorin"), QStringLiteral("EcoParametros"),
                 [](ProcessContext& c) {
                     ProcessResult r;
                     NamedValues out = c.params();
                     // The count comes from the parameters received, not from the copy being
                     // filled, so it leaves itself out: five sent give the value 5, and six
                     // entries go back.
                     out.set(QStringLiteral("Recibidos"), Variant::fromInt32(c.params().size()));
                     r.dataOut = makeParameterArray(out);
                     return r;
                 });
    registry.add(QStringLiteral("QPyvorin"), QStringLiteral("ConTrazas"), [](ProcessContext&) {
        TsvDevLog trace;
        // This setting is what the client test later recognises: the lines that come over carry
        // "SRV" in their prefix, and the error row has "SRV" in its Entorno field.
        trace.SetEntorno(teServidor).SetDebugMode(true);
        trace.Add(QStringLiteral("Procesando registro 7"));
        trace.AddError(QStringLiteral("Registro 7 sin cuenta"), QStringLiteral("EMP 7"), QString(),
                       QStringLiteral("Validar"));
        ProcessResult r;
        // One element of real data. The record count set below travels as a marker behind it, so
        // the client ends with two elements.
        r.dataOut = Variant::fromList({Variant("hecho")});
        r.textLog = trace.GetLog();
        r.xmlErrors = trace.GetXMLErrors();
        r.processedRecords = 1;
        return r;
    });
    registry.add(QStringLiteral("QPyvorin"), QStringLiteral("Rechaza"), [](ProcessContext&) {
        ProcessResult r;
        // A code other than 1, because the client gives 1 for a call that failed; 2 lets the test
        // tell the process's own refusal from such a failure.
        r.code = 2;
        r.errorText = QStringLiteral("Rechazado por el servidor");
        return r;
    });
}

// Fixture that gives each test a fresh database in a temporary folder, a running server and a
// client that is already logged in. The client holds a pointer to the connection and is declared
// after it, so it would go first even without the explicit reset in TearDown.
class EmbeddedServerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(database.isValid() && folders.isValid());
        server::ProcessRegistry registry;
        server::registerBuiltinProcesses(registry);
        // Both sets of functions must be registered before the core is made, because the registry
        // is moved into it.
        registerTestProcesses(registry);
        core = std::make_shared<server::AppServerCore>(
            server::ServerOptions{
                server::DatabaseSettings::sqlite(database.filePath(QStringLiteral("q.db"))), 24},
            std::move(registry));
        // The database file starts out empty, so the tables have to exist before the demo data and
        // the user are written.
        server::SchemaMigrator(core->database()).migrate();
        server::DemoOptions demo;
        demo.employees = 3;
        server::DemoData::seed(core->database(), demo);
        server::UserAdmin admin(core->database());
        admin.addUser(kUser, QStringLiteral("Usuario de prueba"), QStringLiteral("U"));
        admin.setPassword(kUser, kPassword, 1000);
        // Company 1 and the program granted below are the same values that logIn puts in its login
        // data; change them in both places together.
        admin.grantCompany(kUser, 1);
        admin.grantProgram(kUser, QStringLiteral("QPyvorin"));
        appServer = std::make_unique<server::AppServer>(core);
        // No listen options are given, in contrast to the TCP server of the unreachable test, so
        // the client gets to this one through the channel factory set next.
        appServer->start(std::nullopt);
        // The factory keeps a plain pointer to the server and does not own it. It has to be in
        // place before the connection opens and has to be removed before the server is destroyed,
        // which TearDown does.
        setEmbeddedChannelFactory(
            [running = appServer.get()] { return running->inProcessChannel(); });

        connection.SetStandardServerName(QStringLiteral("Quenda.AppServer"));
        connection.Open();
        client = std::make_unique<TsvDCOMClient>(nullptr, &connection);
        // Done before logIn, since the password test later looks for the login entry in this log.
        client->svLog().SetDebugMode(true);
        // A fatal assertion inside logIn returns only from logIn. As this is the last step of
        // SetUp, nothing more runs on a failed login, and gtest then skips the test body.
        logIn();
    }

    void TearDown() override {
        // The order runs from user to used: the client lets go of the connection, the connection
        // closes while the server still answers, the factory drops its pointer to the server, and
        // only then does the server stop.
        client.reset();
        connection.Close();
        setEmbeddedChannelFactory({});
        // gtest calls TearDown even after a fatal failure in SetUp, which may have happened before
        // the server was made.
        if (appServer)
            appServer->shutdown();
    }

    // As a worker thread does: the login data traced, then "ProgramLogin" by late binding.
    void logIn() {
        const Variant loginData = Variant::fromList(
            {Variant("local"), Variant(kUser), Variant(kPassword), Variant("U"), Variant(1),
             Variant("QPyvorin"), Variant("127.0.0.1"), Variant("gRPC"), Variant("N")});
        // The whole array goes to the log, password included, so that the password test has a real
        // login entry to examine.
        client->svLog().AttachOleArrayToLog(QStringLiteral("ProgramLogin"), loginData);
        // All three arguments go by reference so the server can write to them; the third one
        // brings back the error text, which the assertion below prints when the login is refused.
        std::vector<CallArgument> arguments{
            {loginData, true}, {Variant::array(0), true}, {Variant(QString()), true}};
        const Variant result = client->DCOM()->Invoke(QStringLiteral("ProgramLogin"), arguments);
        ASSERT_EQ(result.toInt(), 0) << arguments[2].value.toString().toStdString();
        // A result of 0 is not enough: the connection must also hold the session that the login
        // opened.
        ASSERT_TRUE(connection.HasSession());
    }

    QTemporaryDir database;
    test::TemporaryUserFolders folders;
    std::shared_ptr<server::AppServerCore> core;
    std::unique_ptr<server::AppServer> appServer;
    SDCOMConnection connection;
    std::unique_ptr<TsvDCOMClient> client;
};

TEST_F(EmbeddedServerTest, NamedParametersMakeTheRoundTrip) {
    // The five parameters cover a date, a string, a 16-bit integer, a boolean and a null, so that
    // a type lost on the way shows up below.
    const TDateTime processDate = encodeDate(2025, 4, 30);
    client->svParams().Clear();
    client->svParams().SetParam(QStringLiteral("gDtFecha"), Variant::fromDate(processDate));
    client->svParams().SetParam(QStringLiteral("gStCodiCont"), Variant("5105"));
    client->svParams().SetParam(QStringLiteral("gSmIdenProc"), Variant::fromInt16(3));
    client->svParams().SetParam(QStringLiteral("gBoRepMarc"), Variant(false));
    client->svParams().SetParam(QStringLiteral("gStObservacion"), Variant::null());
    ASSERT_EQ(client->ExecRemoteFunction(QStringLiteral("EcoParametros")), 0)
        << client->StError().toStdString();
    EXPECT_EQ(client->StError(), QString());
    ASSERT_TRUE(TsvDCOM::ContieneParams(client->vDataOut));

    TsvParametros back;
    back.AssignFromVarArray(client->vDataOut);
    // Five parameters sent plus the "Recibidos" that the server adds.
    ASSERT_EQ(back.Count(), 6);
    for (int i = 0; i < 5; ++i) {
        const TsvParametro& sent = *client->svParams().ByIndex(i);
        const TsvParametro& received = *back.ByIndex(i);
        EXPECT_EQ(received.Nombre(), sent.Nombre());
        // The type is compared apart from the value: a 16-bit 3 that came back as a 32-bit 3 has
        // to fail here even if the two values compare equal.
        EXPECT_EQ(received.Valor().type(), sent.Valor().type()) << sent.Nombre().toStdString();
        EXPECT_TRUE(received.Valor() == sent.Valor()) << sent.Nombre().toStdString();
    }
    // Looked up in capitals although the server wrote "Recibidos", so this also relies on names
    // matching without regard to case.
    EXPECT_EQ(back.GetParametro(QStringLiteral("RECIBIDOS")).AsInteger(), 5);
}

TEST_F(EmbeddedServerTest, ServerTraceAndErrorsReachTheClientLogs) {
    ASSERT_EQ(client->Init().ExecRemoteFunction(QStringLiteral("ConTrazas")), 0)
        << client->StError().toStdString();

    // The output keeps its data and the process markers, not the trace and the error list.
    ASSERT_EQ(client->vDataOut.arrayLength(), 2);
    EXPECT_EQ(client->vDataOut.at(0).toString(), QStringLiteral("hecho"));
    EXPECT_EQ(TsvDCOM::GetIndexParametro(QStringLiteral("<%TEXTOLOG%>"), client->vDataOut), -1);
    EXPECT_EQ(TsvDCOM::GetIndexParametro(QStringLiteral("<%XMLERRORS%>"), client->vDataOut), -1);
    EXPECT_EQ(TsvDCOM::ExtraerParametro(QStringLiteral("<%REGPROC%>"), client->vDataOut),
              QStringLiteral("1"));

    // The position of the call's own line is found first and the rest is checked relative to it,
    // because the login has already left entries in this log.
    const QStringList lines = client->svLog().Lineas();
    const qsizetype call = lines.indexOf(QRegularExpression(
        QStringLiteral("^\\[CLI \\d\\d:\\d\\d:\\d\\d\\] Ejecutando función Remota: ConTrazas$")));
    ASSERT_GE(call, 0) << client->svLog().GetLog().toStdString();
    // Guards the indexing below. After the call's line come a blank line, a first server line, the
    // traced record and the error, at offsets 1 to 4.
    ASSERT_GE(lines.size(), call + 6);
    EXPECT_EQ(lines[call + 1], QString());
    EXPECT_TRUE(lines[call + 2].startsWith(QStringLiteral("[SRV] ")));
    EXPECT_TRUE(lines[call + 3].endsWith(QStringLiteral("] Procesando registro 7")));
    EXPECT_TRUE(lines[call + 4].endsWith(
        QStringLiteral("] ERROR: [Validar] (EMP 7) Registro 7 sin cuenta")));

    ASSERT_TRUE(client->svLog().HayErrores());
    const MemTable& errors = client->svLog().LogErrores().Tabla();
    EXPECT_EQ(errors.RecordCount(), 1);
    // The row keeps the server's mark although it now sits in the client's error table, so the
    // origin of an error is not lost in the transfer.
    EXPECT_EQ(errors.FieldByName(u"Entorno").AsString(), QStringLiteral("SRV"));
    EXPECT_EQ(errors.FieldByName(u"Mensaje").AsString(), QStringLiteral("Registro 7 sin cuenta"));
}

TEST_F(EmbeddedServerTest, ServerAnswersAndRefusalsPassThrough) {
    // With result 0 the text still arrives in StError, so a filled StError alone does not mean
    // that a call failed.
    EXPECT_EQ(client->Init().ExecRemoteFunction(QStringLiteral("&Ping")), 0);
    EXPECT_TRUE(
        client->StError().startsWith(QStringLiteral("Servidor de aplicaciones Quenda activo.")));

    EXPECT_EQ(client->Init().ExecRemoteFunction(QStringLiteral("Rechaza")), 2);
    EXPECT_EQ(client->StError(), QStringLiteral("Rechazado por el servidor"));

    // No process has this name, so the call itself fails on the server: the result is 1 and the
    // text carries the dispatch prefix, where "Rechaza" above kept its own code and bare text.
    EXPECT_EQ(client->Init().ExecRemoteFunction(QStringLiteral("NoExiste")), 1);
    EXPECT_TRUE(client->StError().startsWith(QStringLiteral(
        "Error al llamar la función remota 'NoExiste'\r\nError: [AppServer.Generic].")))
        << client->StError().toStdString();
    EXPECT_TRUE(client->StError().contains(QStringLiteral("NoExiste")));
}

// The dispatch prefix belongs to failures inside the call: a connection that is not open, or a
// server that has gone, gives the connection's own text.
TEST_F(EmbeddedServerTest, AnUnreachableServerGivesOneAndThePlainText) {
    SDCOMConnection unreachable;
    unreachable.SetComputerName(QStringLiteral("127.0.0.1:1"));
    // Limits the wait to two seconds, so that a connection attempt without an answer cannot hold
    // up the test run.
    unreachable.SetCallTimeout(2000);
    EXPECT_THROW(unreachable.Open(), Exception);
    TsvDCOMClient lost(nullptr, &unreachable);
    EXPECT_EQ(lost.Init().ExecRemoteFunction(QStringLiteral("&Ping")), 1);
    EXPECT_EQ(lost.StError(), QStringLiteral("Error al llamar la función remota '&Ping'\r\nError: "
                                             "La conexión con el servidor de aplicaciones no "
                                             "está abierta"));

    // Open on a server that stops afterwards.
    server::AppServer tcp(core);
    // Port 0 lets the system pick a free port, which is read back through port() below. This
    // second server shares the fixture's core, while the embedded one goes on running.
    tcp.start(server::ListenOptions{QStringLiteral("127.0.0.1:0"), {}, {}});
    SDCOMConnection opened;
    opened.SetComputerName(QStringLiteral("127.0.0.1:%1").arg(tcp.port()));
    opened.SetStandardServerName(QStringLiteral("Quenda.AppServer"));
    opened.SetCallTimeout(2000);
    opened.Open();
    // Stopped only after Open has succeeded, so the next call fails on a connection that believes
    // itself open, a different case from the one above.
    tcp.shutdown();
    TsvDCOMClient gone(nullptr, &opened);
    EXPECT_EQ(gone.Init().ExecRemoteFunction(QStringLiteral("&Ping")), 1);
    EXPECT_TRUE(gone.StError().startsWith(
        QStringLiteral("Error al llamar la función remota '&Ping'\r\nError: ")));
    // The exact text depends on how the transport reports the loss, so only the start and the
    // absence of the dispatch prefix are checked.
    EXPECT_FALSE(gone.StError().contains(QStringLiteral("[AppServer.Generic]")))
        << gone.StError().toStdString();
}

TEST_F(EmbeddedServerTest, ThePasswordOfTheLoginNeverReachesTheTrace) {
    client->Init().ExecRemoteFunction(QStringLiteral("ConTrazas"));
    // Saves the log first, so that Archivo() names a file that can be opened and searched below.
    client->svLog().GuardarLog(QStringLiteral("QPyvorin"), false);
    // Shows that the login entry really is in the log; without this, a log that had dropped the
    // entry altogether would pass the password check.
    EXPECT_TRUE(client->svLog().GetLog().contains(QStringLiteral("ProgramLogin")));
    EXPECT_FALSE(client->svLog().GetLog().contains(kPassword));
    QFile file(client->svLog().Archivo());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is read as bytes, so the password is encoded as UTF-8 for the search.
    EXPECT_FALSE(file.readAll().contains(kPassword.toUtf8()));
}

}  // namespace
}  // namespace quenda

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the SQL drivers need one
    ::testing::InitGoogleTest(&argc, argv);
    // The application object lives on main's stack and so outlasts all the tests.
    return RUN_ALL_TESTS();
}
