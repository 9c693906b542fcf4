/*
 * Tests the quenda-appserver program from outside, as a separate process, judging it by exit
 * codes, printed text and what a client can do over loopback. Short commands go through one helper
 * that runs them to their end, while a serving process stays alive next to them and is reached on
 * the port that it printed. The commands of a scenario share one SQLite file in a temporary
 * directory, so their order matters: the database is prepared first, then users and rights, then
 * the server starts.
 */
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "rawclient.h"

#include <grpcpp/create_channel.h>

namespace {

// The path of the program is fixed when the tests are built.
QString exe() { return QStringLiteral(QUENDA_APPSERVER_EXE); }

struct RunResult {
    int code;
    QString out, err;
};

// Blocks until the program ends or two minutes have passed, and only then collects the exit code
// and both output streams.
RunResult run(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(exe(), args);
    p.waitForStarted();
    if (!input.isEmpty()) p.write(input);
    // Closing standard input gives the program an end of file, so a command that reads from it
    // does not wait for more.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// `quenda-appserver serve` on a free loopback port; the port it printed.
int startServe(QProcess& serve, const QStringList& base) {
    // Port 0 lets the system pick a free port, so parallel test runs do not collide. The real
    // number is known only from the program's output.
    serve.start(exe(), QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + base);
    // 0 serves as the failure value, both for a silent program and for a banner without a port;
    // callers must check for a port above 0.
    if (!serve.waitForReadyRead(30000)) return 0;
    const QString banner = QString::fromUtf8(serve.readAllStandardOutput());
    const auto m = QRegularExpression(QStringLiteral("puerto (\\d+)")).match(banner);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Each client has a channel and a session state of its own, so a new one always starts without a
// login.
quenda::testing::RawClient clientOf(int port) {
    return quenda::testing::RawClient(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
}

TEST(AppServerCommandLine, HelpNamesTheSubCommands) {
    const RunResult help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    for (const char* word : {"serve", "init", "user add", "user password", "user grant", "user disable", "--demo", "--tls-cert"})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(word))) << word;
    // Exit code 2 means that the command line was not understood; 1, as for init without a
    // database, means that a known command could not do its work.
    EXPECT_EQ(run({QStringLiteral("desconocida")}).code, 2);
    const RunResult noDb = run({QStringLiteral("init")});
    EXPECT_EQ(noDb.code, 1);
}

TEST(AppServerCommandLine, InitUserAndServeOverLoopback) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("cli.db"));
    const QStringList base{QStringLiteral("--sqlite"), db};
    ASSERT_EQ(run(QStringList{QStringLiteral("init"), QStringLiteral("--demo")} + base).code, 0);
    ASSERT_EQ(run(QStringList{QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("marta"), QStringLiteral("--name"),
                              QStringLiteral("Marta")} + base).code, 0);
    // The password goes in through standard input, ended by a newline, and not as an argument,
    // where process lists could show it.
    const RunResult password = run(QStringList{QStringLiteral("user"), QStringLiteral("password"), QStringLiteral("marta")} + base,
                             "secreto-de-marta\n");
    ASSERT_EQ(password.code, 0) << password.err.toStdString();
    EXPECT_FALSE((password.out + password.err).contains(QStringLiteral("secreto-de-marta")));
    ASSERT_EQ(run(QStringList{QStringLiteral("user"), QStringLiteral("grant"), QStringLiteral("marta"), QStringLiteral("--company"),
                              QStringLiteral("1"), QStringLiteral("--program"), QStringLiteral("QPyvorin")} + base).code, 0);
    // A grant for company 77 must fail instead of leaving a right that points nowhere.
    EXPECT_EQ(run(QStringList{QStringLiteral("user"), QStringLiteral("grant"), QStringLiteral("marta"), QStringLiteral("--company"),
                              QStringLiteral("77")} + base).code, 1);

    QProcess serve;
    const int port = startServe(serve, base);
    ASSERT_GT(port, 0) << serve.readAllStandardError().toStdString();
    quenda::testing::RawClient client = clientOf(port);
    // The user was added as "marta" and logs in as "MARTA", so the case of the code must not
    // matter.
    EXPECT_EQ(client.login("MARTA", "secreto-de-marta", 1).result(), 0);
    const auto ping = client.generic(QStringLiteral("&Ping"));
    ASSERT_TRUE(ping.status.ok()) << ping.status.error_message();
    EXPECT_EQ(ping.result.toInt(), 0);

    // Disabling the user ends its open session at once and refuses new ones.
    const RunResult disable = run(QStringList{QStringLiteral("user"), QStringLiteral("disable"), QStringLiteral("marta")} + base);
    ASSERT_EQ(disable.code, 0) << disable.err.toStdString();
    EXPECT_TRUE(disable.out.contains(QStringLiteral("1 sesiones cerradas"))) << disable.out.toStdString();
    // Same client and token as the successful ping above. The disable command ran in another
    // process, so the server has to learn of it through the shared database, without a restart.
    EXPECT_EQ(client.generic(QStringLiteral("&Ping")).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_NE(clientOf(port).login("MARTA", "secreto-de-marta", 1).result(), 0);
    ASSERT_EQ(run(QStringList{QStringLiteral("user"), QStringLiteral("enable"), QStringLiteral("marta")} + base).code, 0);
    // Enabling is enough to log in again: the old password is still valid.
    EXPECT_EQ(clientOf(port).login("MARTA", "secreto-de-marta", 1).result(), 0);
    EXPECT_EQ(run(QStringList{QStringLiteral("user"), QStringLiteral("disable"), QStringLiteral("nadie")} + base).code, 1);
    serve.terminate();
    // terminate() only asks the process to stop, by SIGTERM on Unix. Exit code 0 then shows that
    // it shut down in an orderly way.
    ASSERT_TRUE(serve.waitForFinished(30000));
    EXPECT_EQ(serve.exitCode(), 0);
}

}  // namespace

namespace {

TEST(AppServerCommandLine, ANewcomersServerStartsOnlyOnAPreparedFreeDatabaseAndSaysWhenItStops) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("nueva.db"));
    const QStringList base{QStringLiteral("--sqlite"), db};
    const RunResult missing = run(QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + base);
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("no existe"))) << missing.err.toStdString();
    // SQLite by default creates a missing file on opening it, so a mistyped path could leave an
    // empty database behind; the refusal must come before that.
    EXPECT_FALSE(QFile::exists(db));

    const QString text = dir.filePath(QStringLiteral("notas.txt"));
    {
        // The inner block closes the file, and so writes it out, before the server opens it.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("esto no es una base de datos, solo unas notas de texto\n");
    }
    const RunResult notDb = run({QStringLiteral("serve"), QStringLiteral("--sqlite"), text});
    EXPECT_EQ(notDb.code, 1);
    EXPECT_TRUE(notDb.err.contains(QStringLiteral("no es una base de datos SQLite"))) << notDb.err.toStdString();
    // The advice to run init belongs to an unprepared database and must not appear for a file that
    // holds something else.
    EXPECT_FALSE(notDb.err.contains(QStringLiteral("init"))) << notDb.err.toStdString();

    const RunResult init = run(QStringList{QStringLiteral("init"), QStringLiteral("--demo")} + base);
    ASSERT_EQ(init.code, 0) << init.err.toStdString();
    EXPECT_TRUE(init.out.contains(QStringLiteral("--demo-user"))) << init.out.toStdString();
    EXPECT_TRUE(init.out.contains(QStringLiteral("user grant"))) << init.out.toStdString();

    QProcess first;
    first.start(exe(), QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + base);
    ASSERT_TRUE(first.waitForReadyRead(30000)) << first.readAllStandardError().toStdString();
    // Reading here also uses up the banner, so the read after the exit sees only what was printed
    // later.
    const auto m = QRegularExpression(QStringLiteral("puerto (\\d+)")).match(QString::fromUtf8(first.readAllStandardOutput()));
    ASSERT_TRUE(m.hasMatch());
    // The second server gets the same database and the port that the first one holds, and must
    // give up with a message while the first keeps running.
    const RunResult second =
        run(QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:") + m.captured(1)} + base);
    EXPECT_EQ(second.code, 1);
    EXPECT_TRUE(second.err.contains(QStringLiteral("en uso"))) << second.err.toStdString();
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(first.readAllStandardOutput()).contains(QStringLiteral("detenido")));

    // Works without any database option.
    const RunResult version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("quenda-appserver "))) << version.out.toStdString();
}

}  // namespace
