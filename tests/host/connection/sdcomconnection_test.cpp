/*
 * Exercises the whole life of a connection to the application server: opening it, logging in,
 * late-bound calls, cancelling, closing and TLS. The parameterized tests run against the fixture's
 * server on each backend and transport, while the address check and the TLS test stand apart and
 * set up what they need themselves. Failures of the channel or of a call arrive as ConnectionError
 * carrying a gRPC status code, whereas a request the server handles but refuses comes back as a
 * nonzero result with a text. The environment variables changed here belong to the process, so
 * each is unset again after use.
 */
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

#include "fixture.h"
#include "host/connection/connectionerror.h"

using namespace quenda;
using namespace quenda::testing;

namespace {

class SDCOMConnectionTest : public ConnectionFixture {};

TEST_P(SDCOMConnectionTest, OpensOnlyWhenTheServerServesTheModule) {
    auto wrong = connection();
    wrong->SetStandardServerName(QStringLiteral("Otro.ModuloRemoto"));
    try {
        wrong->Open();
        FAIL() << "opened a module the server does not serve";
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.code(), int(grpc::StatusCode::NOT_FOUND));
        EXPECT_EQ(e.message(), QStringLiteral("El servidor de aplicaciones no sirve el módulo remoto 'Otro.ModuloRemoto'"));
    }
    // A failed Open leaves the object closed but reusable: the same connection opens below once
    // its identity is corrected.
    EXPECT_FALSE(wrong->Connected());
    // The component's own identity takes precedence over the standard one.
    wrong->SetServerName(QString::fromLatin1(kModuleName));
    wrong->SetServerGUID(QString::fromLatin1(kModuleGuid));
    wrong->Open();
    EXPECT_TRUE(wrong->Connected());
    EXPECT_EQ(wrong->ServedModule(), QString::fromLatin1(kModuleName));
    wrong->SetConnected(false);
    EXPECT_FALSE(wrong->Connected());
    // AppServer needs an open connection and throws on a closed one instead of opening it by
    // itself.
    EXPECT_THROW(wrong->AppServer(), ConnectionError);
}

TEST_P(SDCOMConnectionTest, LateBoundCallsWriteTheirByReferenceArguments) {
    auto c = connection();
    c->Open();
    // Set_Appserver is answered before any login and returns an empty Variant; BuscarFechaServidor
    // below already needs a session.
    EXPECT_EQ(c->AppServer().call(QStringLiteral("Set_Appserver"),
                                  {LateBoundArg::byValue(Variant("GRPC")), LateBoundArg::byValue(Variant(""))})
                  .type(),
              VarType::Empty);
    // No session yet.
    try {
        c->AppServer().call(QStringLiteral("BuscarFechaServidor"));
        FAIL();
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.code(), int(grpc::StatusCode::UNAUTHENTICATED));
    }
    // The login data travels as one list whose values are told apart by position.
    Variant loginData = Variant::fromList({Variant("alias"), Variant("ana"), Variant(kAna.password), Variant("U"),
                                           Variant(1), Variant("QPyvorin"), Variant("127.0.0.1"), Variant("GRPC"), Variant("N")});
    Variant output, error{QString()};
    const Variant result = c->AppServer().call(
        QStringLiteral("ProgramLogin"), {LateBoundArg::byRef(loginData), LateBoundArg::byRef(output), LateBoundArg::byRef(error)});
    ASSERT_EQ(result.toInt(), 0) << error.toString().toStdString();
    // Login() was not called: the connection picks up the session from the late-bound ProgramLogin
    // itself. The first output value is the same session number that SessionID reports.
    EXPECT_GT(c->SessionID(), 0);
    EXPECT_EQ(output.at(0).toInt(), c->SessionID());
    EXPECT_TRUE(c->HasSession());

    EXPECT_EQ(c->AppServer().call(QStringLiteral("BuscarFechaServidor")).type(), VarType::Date);

    // dataOut goes in as an empty array and must come back with at least one element, so the call
    // replaces the caller's variable.
    Variant dataIn = Variant::fromList({Variant("&Ping")}), dataOut = Variant::array(0);
    EXPECT_EQ(c->AppServer().call(QStringLiteral("Generic"), {LateBoundArg::byRef(dataIn), LateBoundArg::byRef(dataOut)}).toInt(), 0);
    EXPECT_TRUE(dataOut.at(0).toString().startsWith(QStringLiteral("Servidor de aplicaciones Quenda activo.")));

    // A refused statement does not throw: the result is 1 and the reason is written into the third
    // argument. An unknown method name, as tried below, does throw.
    Variant sql = Variant::fromList({Variant("DELETE FROM GN_PROGR")}), out, text{QString()};
    EXPECT_EQ(c->AppServer().call(QStringLiteral("EjecutarSQL"),
                                  {LateBoundArg::byRef(sql), LateBoundArg::byRef(out), LateBoundArg::byRef(text)}).toInt(),
              1);
    EXPECT_FALSE(text.toString().isEmpty());

    try {
        c->AppServer().call(QStringLiteral("Inexistente"));
        FAIL();
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.code(), int(grpc::StatusCode::UNIMPLEMENTED));
    }
}

TEST_P(SDCOMConnectionTest, AbortCallEndsTheCallInFlight) {
    auto c = loggedIn(kAna, 1);
    // The worker writes error and the main thread reads it only after join, so it needs no lock;
    // done is polled while the worker runs and therefore is atomic.
    std::optional<ConnectionError> error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        Variant dataIn = Variant::fromList({Variant("Lento")}), dataOut;
        try {
            c->AppServer().call(QStringLiteral("Generic"), {LateBoundArg::byRef(dataIn), LateBoundArg::byRef(dataOut)});
        } catch (const ConnectionError& e) {
            error = e;
        }
        // Set on both paths, so the loop below also ends if the call returns normally; the missing
        // error then fails the test.
        done = true;
    });
    // Until the call is in flight there is nothing to abort; keep asking.
    while (!done) {
        QThread::msleep(50);
        c->abortCall();
    }
    worker.join();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), int(grpc::StatusCode::CANCELLED));
    EXPECT_EQ(error->message(), QStringLiteral("La llamada al servidor de aplicaciones fue cancelada"));
    // The connection stays usable.
    EXPECT_EQ(c->AppServer().call(QStringLiteral("BuscarFechaServidor")).type(), VarType::Date);
}

TEST_P(SDCOMConnectionTest, UnreachableServerIsAConnectionError) {
    if (!tcp()) {
        // With the factory removed there is no in-process channel to open, which is this
        // transport's form of an unreachable server.
        setEmbeddedChannelFactory({});
        auto c = connection();
        EXPECT_THROW(c->Open(), ConnectionError);
        return;
    }
    auto c = connection();
    // Replaces the fixture's address with a port where no server is expected. Depending on how the
    // attempt ends, the code is UNAVAILABLE or DEADLINE_EXCEEDED, and the message must name the
    // address tried.
    c->SetComputerName(QStringLiteral("127.0.0.1:1"));
    try {
        c->Open();
        FAIL();
    } catch (const ConnectionError& e) {
        EXPECT_TRUE(e.code() == int(grpc::StatusCode::UNAVAILABLE) || e.code() == int(grpc::StatusCode::DEADLINE_EXCEEDED));
        EXPECT_TRUE(e.message().contains(QStringLiteral("127.0.0.1:1"))) << e.message().toStdString();
    }
}

TEST_P(SDCOMConnectionTest, ClosingOrLoggingInAgainEndsTheSession) {
    // Counts the sessions without a closing date directly in the server's database, so the result
    // does not rest on what the client believes. next() has to succeed before value(0) can be
    // read.
    auto openSessions = [this] {
        QSqlQuery q(server_->core().database().connection());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM GN_SESIO WHERE FEC_CIER IS NULL")) && q.next());
        return q.value(0).toInt();
    };
    auto c = loggedIn(kAna, 1);
    EXPECT_EQ(openSessions(), 1);
    // Another company on the same connection: the new session replaces the old one.
    QString error;
    // If the first session were left open, the count after this login would be 2.
    ASSERT_EQ(c->Login(QString::fromLatin1(kAna.code), QString::fromLatin1(kAna.password), 2, QStringLiteral("QPyvorin"), &error), 0);
    EXPECT_EQ(openSessions(), 1);
    c->Close();
    EXPECT_EQ(openSessions(), 0);
    {
        // No Close here: leaving the block destroys the connection, and that alone must end the
        // session on the server.
        auto dropped = loggedIn(kLuis, 1);
        EXPECT_EQ(openSessions(), 1);
    }
    EXPECT_EQ(openSessions(), 0);
}

QUENDA_CONNECTION_SUITE(SDCOMConnectionTest);

TEST(SDCOMConnectionSecurity, PlaintextOnlyToLoopbackUnlessExplicitlyAllowed) {
    struct Case {
        const char* address;
        bool loopback;
    };
    for (const Case& c : {Case{"127.0.0.1:50051", true}, Case{"127.8.9.10:1", true}, Case{"localhost:50051", true},
                          Case{"[::1]:50051", true}, Case{"::1", true}, Case{"10.0.0.7:50051", false},
                          Case{"servidor.example:50051", false}, Case{"[2001:db8::1]:50051", false},
                          Case{"127.example:50051", false}})
        EXPECT_EQ(isLoopbackAddress(QString::fromLatin1(c.address)), c.loopback) << c.address;

    // Cleared first, because a value inherited from the shell would permit the connection that
    // must be refused.
    qunsetenv("QUENDA_INSECURE");
    SDCOMConnection refused;
    refused.SetComputerName(QStringLiteral("10.255.255.1:50051"));
    try {
        refused.Open();
        FAIL() << "opened a plaintext connection over the network";
    } catch (const ConnectionError& e) {
        // FAILED_PRECONDITION tells a refusal by the client from a failed attempt to reach the
        // address, which would give another code.
        EXPECT_EQ(e.code(), int(grpc::StatusCode::FAILED_PRECONDITION));
        EXPECT_TRUE(e.message().contains(QStringLiteral("--insecure"))) << e.message().toStdString();
    }
    qputenv("QUENDA_INSECURE", "1");
    // A new object is needed, since the variable is read when a connection is constructed.
    EXPECT_TRUE(SDCOMConnection().Tls().allowPlaintextRemote);
    qunsetenv("QUENDA_INSECURE");
}

// TLS over loopback: the server's certificate is checked against the configured root.
bool makeCertificate(const QString& dir, const QString& name) {
    // The certificate is self-signed, so the same file serves as the server's certificate and as
    // the client's root. The key is written without a passphrase so that the server can load it
    // unattended. When openssl cannot be started the wait fails, the function returns false and
    // the test is skipped.
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=quenda.test"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:quenda.test"),
             QStringLiteral("-keyout"), dir + u'/' + name + QStringLiteral(".key"), QStringLiteral("-out"),
             dir + u'/' + name + QStringLiteral(".pem")});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

TEST(SDCOMConnectionTls, ChecksTheServersCertificate) {
    QTemporaryDir dir;
    if (!makeCertificate(dir.path(), QStringLiteral("server")) || !makeCertificate(dir.path(), QStringLiteral("other")))
        GTEST_SKIP() << "openssl is not available";
    TestServer s(Backend::Sqlite);
    // The TLS server works on the core owned by s, which gives it the same users and data. The
    // empty deleter keeps the shared pointer from freeing that core, and s is declared first so
    // that it outlives tlsServer.
    server::AppServer tlsServer(s.server().core().database().settings().kind == server::DatabaseSettings::Kind::Sqlite
                                    ? std::shared_ptr<server::AppServerCore>(&s.core(), [](auto*) {})
                                    : nullptr);
    // Port 0 lets the system choose a free port; port() then tells the clients which one it was.
    tlsServer.start(server::ListenOptions{QStringLiteral("127.0.0.1:0"), dir.filePath(QStringLiteral("server.pem")),
                                          dir.filePath(QStringLiteral("server.key"))});
    auto c = std::make_unique<SDCOMConnection>();
    c->SetComputerName(QStringLiteral("127.0.0.1:%1").arg(tlsServer.port()));
    c->SetStandardServerName(QString::fromLatin1(kModuleName));
    c->SetTls({true, dir.filePath(QStringLiteral("server.pem")), QStringLiteral("quenda.test")});
    c->Open();
    QString error;
    EXPECT_EQ(c->Login(QString::fromLatin1(kAna.code), QString::fromLatin1(kAna.password), 1, QStringLiteral("QPyvorin"), &error), 0);
    c->Close();
    // Another root does not vouch for this server; plain text does not reach it either.
    c->SetTls({true, dir.filePath(QStringLiteral("other.pem")), QStringLiteral("quenda.test")});
    EXPECT_THROW(c->Open(), ConnectionError);
    c->SetTls({});
    EXPECT_THROW(c->Open(), ConnectionError);

    // The settings of the environment reach every new connection of the process.
    qputenv("QUENDA_TLS_ROOTS", dir.filePath(QStringLiteral("server.pem")).toUtf8());
    qputenv("QUENDA_TLS_NAME", "quenda.test");
    // The variables are read in the constructor: they are unset right after it, and Open and Login
    // below still work with the values taken.
    auto fromEnvironment = std::make_unique<SDCOMConnection>();
    qunsetenv("QUENDA_TLS_ROOTS");
    qunsetenv("QUENDA_TLS_NAME");
    fromEnvironment->SetComputerName(QStringLiteral("127.0.0.1:%1").arg(tlsServer.port()));
    fromEnvironment->SetStandardServerName(QString::fromLatin1(kModuleName));
    fromEnvironment->Open();
    EXPECT_EQ(fromEnvironment->Login(QString::fromLatin1(kAna.code), QString::fromLatin1(kAna.password), 1,
                                     QStringLiteral("QPyvorin"), &error),
              0);
    // Destroyed while the server still runs, so that its session can be closed there.
    fromEnvironment.reset();
    tlsServer.shutdown();
}

}  // namespace
