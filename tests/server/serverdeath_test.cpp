// A server killed while a run posts (SIGKILL, nothing of it runs any more): once it is started
// again, the run's close shows the lot interrupted, and a re-run completes it. The real
// executable on a SQLite file.
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <grpcpp/create_channel.h>

#include <thread>

#include "postingservertest.h"

using namespace quenda;
using namespace quenda::testing;

namespace {

const char* const kUser = "MARTA";
const char* const kPassword = "clave-de-marta-1";

// Prepares a demo database with the real executable, serves it from a child process and watches
// the file through a connection of its own. The file outlives the process, so a second start()
// continues from what the killed server had committed.
class KilledServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        file_ = dir_.filePath(QStringLiteral("muerte.db"));
        QProcess init;
        init.start(QStringLiteral(QUENDA_APPSERVER_EXE),
                   {QStringLiteral("init"), QStringLiteral("--demo"), QStringLiteral("--demo-user"),
                    QString::fromLatin1(kUser), QStringLiteral("--sqlite"), file_});
        ASSERT_TRUE(init.waitForStarted());
        // The init command takes the password from its standard input; closing the channel
        // afterwards tells it that no more will come.
        init.write(QByteArray(kPassword) + '\n');
        init.closeWriteChannel();
        ASSERT_TRUE(init.waitForFinished(120000));
        ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
        reader_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("killed-server-reader"));
        reader_.setDatabaseName(file_);
        // Read-only, so the checks cannot alter what they observe. The timeout makes a read wait
        // up to 5 seconds when the server has the file locked.
        reader_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        ASSERT_TRUE(reader_.open());
    }

    void TearDown() override {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished(30000);
        }
        // Qt requires that no QSqlDatabase object still refers to a connection when it is removed,
        // so the member is emptied first.
        reader_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("killed-server-reader"));
    }

    std::shared_ptr<grpc::Channel> start() {
        server_.start(QStringLiteral(QUENDA_APPSERVER_EXE),
                      {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                       QStringLiteral("--sqlite"), file_});
        EXPECT_TRUE(server_.waitForReadyRead(30000));
        const QString banner = QString::fromUtf8(server_.readAllStandardOutput());
        const auto m = QRegularExpression(QStringLiteral("puerto (\\d+)")).match(banner);
        EXPECT_TRUE(m.hasMatch()) << banner.toStdString();
        return grpc::CreateChannel(("127.0.0.1:" + m.captured(1)).toStdString(), grpc::InsecureChannelCredentials());
    }

    // The demo's run: its process date is the last day of this month.
    static Variant runData(int runId) {
        ThreadCall call;
        call.first = call.last = 0;  // the whole run
        call.trx = false;
        server::NamedValues p = postingParameters(call);
        // Works from the current day: on 10 February 2024 it gives 29 February 2024.
        const QDate today = QDate::currentDate();
        p.set(QStringLiteral("gDtFecProc"), Variant(fromQDate(QDate(today.year(), today.month(), today.daysInMonth()))));
        return threadData(runId, call, p);
    }

    // The query object ends with the function, so no open read stays on the file between checks.
    // -1 means there was no row.
    double scalar(const QString& sql) {
        QSqlQuery q(reader_);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0).toDouble() : -1;
    }

    QTemporaryDir dir_;
    QString file_;
    QProcess server_;
    QSqlDatabase reader_;
};

TEST_F(KilledServerTest, TheRunItWasPostingClosesAsInterruptedAndARerunCompletesIt) {
    auto channel = start();
    RawClient owner(channel);
    ASSERT_EQ(owner.login(kUser, kPassword, 1).result(), 0);
    // Procesar keeps its caller waiting, so it runs in a thread with its own login while the test
    // watches the file. It carries the owner's session number, under which the progress rows
    // appear. Its result is ignored, as the server dies during the call.
    std::thread worker([&] {
        RawClient client(channel);
        if (client.login(kUser, kPassword, 1).result() == 0)
            client.generic(QStringLiteral("Procesar"), runData(owner.sessionId).elements());
    });
    // Killed while its thread is between its progress row and its end: once the row is there,
    // the test takes the database's write lock, so that the run can commit nothing more (neither
    // its posting nor its end) until the server is gone.
    const QString progressState =
        QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1 AND DES_RGPR IN (%2)").arg(owner.sessionId);
    // The three texts that mark a finished run. They fill %2, the marker left in progressState
    // after the session number took %1.
    const QString ended = QStringLiteral("'Proceso terminado', 'Proceso cancelado', 'Proceso interrumpido'");
    bool begun = false;
    // Up to 30,000 tries with a pause of 1 ms, so at least 30 seconds before giving up.
    for (int i = 0; i < 30000 && !begun; ++i) {
        begun = scalar(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1").arg(owner.sessionId)) > 0;
        if (!begun) QThread::msleep(1);
    }
    // EXPECT and not ASSERT until the thread is joined: returning early would destroy a joinable
    // std::thread, which ends the whole test program.
    EXPECT_TRUE(begun) << "the run wrote no progress";
    QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("killed-server-writer"));
    writer.setDatabaseName(file_);
    writer.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    EXPECT_TRUE(writer.open());
    {
        QSqlQuery lock(writer);
        // Takes the write lock at once, not at the first write, waiting up to 30 seconds for a
        // transaction of the server. The check for an end comes after it, since before it the run
        // could still finish between the check and the lock.
        EXPECT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        EXPECT_EQ(scalar(progressState.arg(ended)), 0) << "the run ended before the lock was taken";
        server_.kill();
        server_.waitForFinished(30000);
        // Only after the process is gone; releasing the lock earlier would let the run commit its
        // end.
        lock.exec(QStringLiteral("ROLLBACK"));
    }
    writer = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("killed-server-writer"));
    worker.join();
    // Now the thread is joined, so the test can stop here if anything above failed.
    ASSERT_FALSE(::testing::Test::HasFailure());
    EXPECT_EQ(scalar(progressState.arg(ended)), 0) << "the run ended before the server was killed";

    // Started again: the client closes its run.
    channel = start();
    RawClient again(channel);
    ASSERT_EQ(again.login(kUser, kPassword, 1).result(), 0);
    // The close comes from a new session of the same user and company, and names the old run by
    // its number.
    const Answer closed = answerOf(again.generic(QStringLiteral("&CerrarProceso"), {Variant::fromInt32(owner.sessionId)}));
    ASSERT_TRUE(closed.status.ok()) << closed.status.error_message();
    EXPECT_EQ(closed.out.value(u"gStEstLote").toString(), QStringLiteral("I"));
    // The killed process could not write this row, so it was added after the restart.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1 AND DES_RGPR = 'Proceso interrumpido'")
                         .arg(owner.sessionId)),
              1);

    // A re-run posts the rest into the same lot and closes it as complete.
    const Answer rerun = answerOf(again.generic(QStringLiteral("Procesar"), runData(again.sessionId).elements()));
    // This run has the new session's number but the same process date.
    ASSERT_TRUE(rerun.status.ok()) << rerun.status.error_message();
    const Answer complete = answerOf(again.generic(QStringLiteral("&CerrarProceso"), {Variant::fromInt32(again.sessionId)}));
    const QString state = complete.out.value(u"gStEstLote").toString();
    EXPECT_TRUE(state == u"C" || state == u"D") << state.toStdString();
    const double postable = scalar(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE COD_EMPR = 1 AND EST_MOVI = 'C'"));
    EXPECT_GT(postable, 0);
    // Equal totals show that the lot holds as many lines as there are movements to post, across
    // both runs.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), postable);
    EXPECT_EQ(complete.out.value(u"gInCanLine").toInt(), int(postable));
    // Completes the count above: one line missing and another posted twice would give the same
    // total, but the doubled one would show up as a group here.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM CT_LOTED GROUP BY COD_EMPR, NRO_DOCU, CAM_RELA, "
                                    "COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS HAVING COUNT(*) > 1)")),
              0);
}

}  // namespace
