// Several application servers on one PostgreSQL database, as a company that outgrows one server
// runs them: quenda-run names all three instances, its worker threads' calls spread over them,
// and when one instance is killed in the middle of a run its ranges end cleanly, the run reports
// the failure in bounded time, and a re-run on the instances left completes the lot, nothing
// posted twice. Real programs: three quenda-appserver processes and quenda-run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

const QString kUser = QStringLiteral("DEMO");
const QString kPassword = QStringLiteral("clave-de-escala-5");
constexpr int kInstances = 3;

// QUENDA_TEST_PG ("host=… port=… user=… dbname=…") with another database name.
QString withDatabase(const QString& connection, const QString& database) {
    QStringList parts;
    for (const QString& part : connection.split(u' ', Qt::SkipEmptyParts))
        if (!part.startsWith(QStringLiteral("dbname="))) parts << part;
    parts << QStringLiteral("dbname=") + database;
    return parts.join(u' ');
}

QSqlDatabase openPostgres(const QString& name, const QString& connection) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    QStringList options;
    for (const QString& part : connection.split(u' ', Qt::SkipEmptyParts)) {
        const QString key = part.section(u'=', 0, 0), value = part.section(u'=', 1);
        if (key == u"host") db.setHostName(value);
        else if (key == u"port") db.setPort(value.toInt());
        else if (key == u"user") db.setUserName(value);
        else if (key == u"password") db.setPassword(value);
        else if (key == u"dbname") db.setDatabaseName(value);
    }
    db.open();
    return db;
}

class ScaleOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        admin_ = qEnvironmentVariable("QUENDA_TEST_PG");
        if (admin_.isEmpty()) GTEST_SKIP() << "QUENDA_TEST_PG is not set";
        ASSERT_TRUE(dir_.isValid());
        database_ = QStringLiteral("quenda_escala_%1").arg(QCoreApplication::applicationPid());
        adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
        adminExec(QStringLiteral("CREATE DATABASE %1").arg(database_));
        connection_ = withDatabase(admin_, database_);

        // A month large enough that every instance is still posting when one of them goes.
        QProcess init;
        init.setProcessEnvironment(environment());
        init.start(QStringLiteral(QUENDA_APPSERVER_EXE),
                   {QStringLiteral("init"), QStringLiteral("--demo"), QStringLiteral("--demo-user"), kUser,
                    QStringLiteral("--demo-employees"), QStringLiteral("1500")});
        ASSERT_TRUE(init.waitForStarted());
        init.write(kPassword.toUtf8() + '\n');
        init.closeWriteChannel();
        ASSERT_TRUE(init.waitForFinished(300000));
        ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
        reader_ = openPostgres(QStringLiteral("escala"), connection_);
        ASSERT_TRUE(reader_.isOpen()) << reader_.lastError().text().toStdString();

        for (int i = 0; i < kInstances; ++i) startInstance(i);
    }

    void TearDown() override {
        for (auto& server : servers_) {
            if (server && server->state() != QProcess::NotRunning) {
                server->terminate();
                server->waitForFinished(30000);
            }
        }
        reader_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("escala"));
        if (!database_.isEmpty() && !admin_.isEmpty())
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database_));
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUENDA_PG"), connection_);
        env.insert(QStringLiteral("QUENDA_PASSWORD"), kPassword);
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    void adminExec(const QString& sql) {
        {
            QSqlDatabase db = openPostgres(QStringLiteral("escala-admin"), admin_);
            ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("escala-admin"));
    }

    void startInstance(int i) {
        servers_[i] = std::make_unique<QProcess>();
        QProcess& server = *servers_[i];
        server.setProcessEnvironment(environment());
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral(QUENDA_APPSERVER_EXE),
                     {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        QRegularExpressionMatch port;
        for (int wait = 0; wait < 300 && !port.hasMatch(); ++wait) {
            server.waitForReadyRead(100);
            logs_[i] += QString::fromUtf8(server.readAll());
            port = QRegularExpression(QStringLiteral("puerto (\\d+)")).match(logs_[i]);
        }
        ASSERT_TRUE(port.hasMatch()) << logs_[i].toStdString();
        addresses_[i] = QStringLiteral("127.0.0.1:") + port.captured(1);
    }

    // Reads what every instance logged since the last look.
    void collectLogs() {
        // Nothing reads a process's pipe unless asked: each instance's is polled here.
        for (int i = 0; i < kInstances; ++i) {
            if (!servers_[i] || servers_[i]->state() != QProcess::Running) continue;
            while (servers_[i]->waitForReadyRead(0)) logs_[i] += QString::fromUtf8(servers_[i]->readAll());
            logs_[i] += QString::fromUtf8(servers_[i]->readAll());
        }
    }
    static int postingCalls(const QString& log) {
        return int(log.count(QRegularExpression(QStringLiteral("función Procesar de la sesión"))));
    }
    // Calls of the runs' worker threads in one instance's log: any session's log-in or function
    // but those of the runs' own sessions, which ask for the last run. A thread's calls go round
    // the instances one after another, so this does not depend on where its posting call fell.
    int threadCalls(const QString& log) const {
        QSet<QString> runSessions;
        for (const QString& each : logs_)
            for (const auto& m : QRegularExpression(QStringLiteral("&UltimaEjecucion de la sesión (\\d+)")).globalMatch(each))
                runSessions.insert(m.captured(1));
        int calls = 0;
        static const QRegularExpression call(QStringLiteral("(?:función \\S+ de la sesión|session) (\\d+)"));
        for (const auto& m : call.globalMatch(log)) calls += runSessions.contains(m.captured(1)) ? 0 : 1;
        return calls;
    }

    std::unique_ptr<QProcess> startRun(const QStringList& extra) {
        auto run = std::make_unique<QProcess>();
        run->setProcessEnvironment(environment());
        QStringList arguments{QStringLiteral("--server"), addressList(), QStringLiteral("--user"), kUser,
                              QStringLiteral("--threads"), QStringLiteral("6"), QStringLiteral("--lot"),
                              QStringLiteral("ESCALA"), QStringLiteral("--accounting-code"), QStringLiteral("1"),
                              QStringLiteral("--process-id"), QStringLiteral("1"), QStringLiteral("--json")};
        run->start(QStringLiteral(QUENDA_RUN_EXE), arguments + extra);
        EXPECT_TRUE(run->waitForStarted());
        return run;
    }
    QString addressList() const { return QStringList(addresses_.begin(), addresses_.end()).join(u','); }

    // Waits for the run, reading the instances' logs meanwhile.
    QJsonObject finish(QProcess& run, int timeoutMs, int* status) {
        QElapsedTimer clock;
        clock.start();
        while (run.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
            run.waitForFinished(100);
            collectLogs();
        }
        collectLogs();
        EXPECT_EQ(run.state(), QProcess::NotRunning) << "the run did not end in " << timeoutMs << " ms";
        *status = run.exitCode();
        const QByteArray out = run.readAllStandardOutput();
        stderr_ = QString::fromUtf8(run.readAllStandardError());
        return QJsonDocument::fromJson(out).object();
    }

    double scalar(const QString& sql) {
        QSqlQuery q(reader_);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q.next() ? q.value(0).toDouble() : -1;
    }

    // Nothing half-posted and nothing twice: each marked movement has exactly one lot line and
    // each line belongs to a marked movement.
    void expectEveryLineOnceAndMarked() {
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM CT_LOTED GROUP BY COD_EMPR, NRO_DOCU, "
                                        "CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS HAVING COUNT(*) > 1) d")),
                  0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")),
                  scalar(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE EST_MOVI = 'C'")));
    }

    QString admin_, database_, connection_, stderr_;
    QTemporaryDir dir_;
    QSqlDatabase reader_;
    std::array<std::unique_ptr<QProcess>, kInstances> servers_;
    std::array<QString, kInstances> logs_;
    std::array<QString, kInstances> addresses_;
};

TEST_F(ScaleOutTest, ARunSpreadsOverEveryInstanceSurvivesLosingOneAndARerunCompletesTheLot) {
    // A check of the month: its threads' calls reach all three instances.
    {
        auto check = startRun({QStringLiteral("--dry-run")});
        int status = -1;
        const QJsonObject outcome = finish(*check, 240000, &status);
        EXPECT_EQ(status, 1) << stderr_.toStdString();  // the demo month has invalid records
        for (int i = 0; i < kInstances; ++i)
            EXPECT_GT(threadCalls(logs_[i]), 0) << "instance " << i << " served no thread:\n" << logs_[i].toStdString();
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), 0);
        ASSERT_GT(outcome.value(QStringLiteral("posted")).toInt(), 0);
    }

    // The run proper; the instance that takes the first posting thread goes while it posts.
    const std::array<int, kInstances> before{postingCalls(logs_[0]), postingCalls(logs_[1]), postingCalls(logs_[2])};
    const std::array<int, kInstances> threadCallsBefore{threadCalls(logs_[0]), threadCalls(logs_[1]), threadCalls(logs_[2])};
    auto run = startRun({});
    int victim = -1;
    QElapsedTimer clock;
    clock.start();
    while (victim < 0 && run->state() != QProcess::NotRunning && clock.elapsed() < 120000) {
        run->waitForFinished(5);
        collectLogs();
        for (int i = 0; i < kInstances && victim < 0; ++i)
            if (postingCalls(logs_[i]) > before[i]) victim = i;
    }
    ASSERT_GE(victim, 0) << "no instance started posting";
    ASSERT_EQ(run->state(), QProcess::Running) << "the run ended before an instance could be stopped";
    servers_[victim]->kill();
    servers_[victim]->waitForFinished(30000);
    QElapsedTimer afterKill;
    afterKill.start();
    int status = -1;
    const QJsonObject failed = finish(*run, 120000, &status);
    EXPECT_LT(afterKill.elapsed(), 120000);
    EXPECT_NE(status, 0) << "losing an instance mid-run was reported as success\n"
                         << QJsonDocument(failed).toJson().toStdString() << stderr_.toStdString() << "\nvictim "
                         << victim << ":\n" << logs_[victim].toStdString();
    EXPECT_NE(failed.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    expectEveryLineOnceAndMarked();
    const double postable = scalar(QStringLiteral(
        "SELECT COUNT(*) FROM NM_NCMOV m WHERE m.COD_EMPR = 1 AND COALESCE(m.EST_MOVI, '') <> 'C'"));
    EXPECT_GT(postable, 0) << "the killed instance's range was posted anyway";
    EXPECT_NE(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTEC WHERE NUM_LOTE = 'ESCALA' AND EST_LOTE IN ('C', 'D')")), 1)
        << "a lot with a lost thread was closed as complete";

    // A re-run on the instances left (the list still names the lost one) completes the lot.
    auto rerun = startRun({});
    const QJsonObject completed = finish(*rerun, 240000, &status);
    EXPECT_EQ(status, 1) << stderr_.toStdString();  // only the demo's invalid records remain
    EXPECT_GT(completed.value(QStringLiteral("posted")).toInt(), 0);
    expectEveryLineOnceAndMarked();
    const QString state = [&] {
        QSqlQuery q(reader_);
        q.exec(QStringLiteral("SELECT EST_LOTE FROM CT_LOTEC WHERE COD_EMPR = 1 AND NUM_LOTE = 'ESCALA'"));
        return q.next() ? q.value(0).toString().trimmed() : QString();
    }();
    EXPECT_TRUE(state == u"C" || state == u"D") << state.toStdString() << QJsonDocument(completed).toJson().toStdString()
                                                << stderr_.toStdString();
    // Lot totals equal its lines, and the lines are every valid movement of company 1.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTEC c WHERE NUM_LOTE = 'ESCALA' AND CAN_LINE = "
                                    "(SELECT COUNT(*) FROM CT_LOTED d WHERE d.COD_EMPR = c.COD_EMPR AND d.NUM_LOTE = c.NUM_LOTE)")),
              1);
    EXPECT_NEAR(scalar(QStringLiteral("SELECT TOT_DEBI FROM CT_LOTEC WHERE NUM_LOTE = 'ESCALA'")),
                scalar(QStringLiteral("SELECT COALESCE(SUM(VAL_TRAN), 0) FROM CT_LOTED WHERE NUM_LOTE = 'ESCALA' AND NAT_TRAN = 'D'")), 0.005);
    EXPECT_NEAR(scalar(QStringLiteral("SELECT TOT_CRED FROM CT_LOTEC WHERE NUM_LOTE = 'ESCALA'")),
                scalar(QStringLiteral("SELECT COALESCE(SUM(VAL_TRAN), 0) FROM CT_LOTED WHERE NUM_LOTE = 'ESCALA' AND NAT_TRAN = 'C'")), 0.005);
    for (int i = 0; i < kInstances; ++i) {
        if (i == victim) continue;
        EXPECT_GT(threadCalls(logs_[i]), threadCallsBefore[i]) << "instance " << i << " took no part";
    }
}

}  // namespace
