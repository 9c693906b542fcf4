// quenda-run's run in process, through the plug-in's form, against the real server over TCP on
// both databases: a dry run checks like a posting and writes nothing, a posting then posts what
// the dry run announced, a second one posts nothing twice, every run leaves its history row
// (also several runs of one session), and Ctrl-C cancels the server's run with nothing posted.
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>

#include "batchmessageservice.h"
#include "batchrun.h"
#include "exitstatus.h"
#include "host/package/hostapplication.h"
#include "interruptwatcher.h"
#include "screen/errorspreadsheet.h"
#include "screen/pyvorinmodulos.h"
#include "screen/tdtmpyvorin.h"
#include "screen/tfrmpyvorin.h"
#include "server/database/database.h"
#include "server/processes/processcontext.h"
#include "testserver.h"

using namespace quenda;
using namespace quenda::batch;
using namespace quenda::testing;

namespace {

constexpr int kEmployees = 30;
constexpr int kInvalid = 1;  // of the demo's five invalid records, employee 17's
// Each employee has 30 movements, so 30 * 30 - 1 = 899 can be posted. A larger kEmployees may
// bring in more of the demo's invalid records, and kInvalid would have to follow.
constexpr int kPostable = kEmployees * 30 - kInvalid;

// Runs each test once per database. Tests call start() themselves, because the server takes its
// hooks when it is built.
class QuendaRunTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        QString reason;
        // A skip here leaves out the test body, but TearDown still runs and finds every pointer
        // null.
        if (!backendAvailable(GetParam(), &reason)) GTEST_SKIP() << reason.toStdString();
    }
    // The order matters: the server comes first because options() needs its address, and the
    // message service is in place before the host application is created.
    void start(server::PostingHooks hooks = {}) {
        server_ = std::make_unique<TestServer>(GetParam(), kEmployees, std::move(hooks));
        auto service = std::make_unique<BatchMessageService>();
        // Ownership moves to install() on the next line, so this plain pointer is how the tests
        // still reach the service. The one it replaces is kept for TearDown.
        messages_ = service.get();
        previous_ = MessageService::install(std::move(service));
        host_ = std::make_unique<HostApplication>();
    }
    // Undoes start() in reverse, with the session ended while its server is still there. A null
    // messages_ means start() never ran, so there is no earlier service to put back.
    void TearDown() override {
        session_.reset();
        host_.reset();
        if (messages_) MessageService::install(std::move(previous_));
        server_.reset();
    }
    // The choice that matches the demo month. The dry-run flag and lot name keep their defaults,
    // and tests that need others set them on the copy.
    RunOptions options() const {
        RunOptions o;
        o.server = server_->address();
        o.user = QString::fromLatin1(kAna.code);
        o.company = 1;
        o.processDate = QDate(2025, 4, 30);
        o.accountingCode = 1;
        o.processId = 1;
        return o;
    }
    // Constructing a BatchRun logs in. The new one is built before the assignment destroys the old
    // one, so a test that needs the first session ended must reset session_ beforehand. The
    // reference lasts until the next call or TearDown.
    BatchRun& session(const RunOptions& o) {
        session_ = std::make_unique<BatchRun>(o, QString::fromLatin1(kAna.password), *messages_);
        return *session_;
    }
    // Asks through the server's own connection, so the same check works on both databases. No row
    // gives -1, which no expected count equals.
    int count(const QString& sql) {
        QSqlQuery q(server_->core().database().connection());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0).toInt() : -1;
    }
    int postedLines() { return count(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")); }
    // State C marks a movement as posted, so this number should match postedLines() after every
    // run.
    int markedMovements() { return count(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE EST_MOVI = 'C'")); }

    std::unique_ptr<TestServer> server_;
    BatchMessageService* messages_ = nullptr;
    std::unique_ptr<MessageService> previous_;
    std::unique_ptr<HostApplication> host_;
    std::unique_ptr<BatchRun> session_;
    InterruptWatcher interrupts_;
};

TEST_P(QuendaRunTest, ADryRunAnnouncesThePostingWritesNothingAndEveryRunIsLogged) {
    start();
    RunOptions o = options();
    o.dryRun = true;
    BatchRun& run = session(o);
    const RunOutcome check = run.run(interrupts_);
    EXPECT_TRUE(check.dryRun);
    EXPECT_EQ(check.posted, kPostable);
    EXPECT_EQ(check.rejected, kInvalid);
    EXPECT_EQ(check.errors.size(), std::size_t(kInvalid));
    // A single rejected record is enough for this status, even with 899 good ones.
    EXPECT_EQ(check.exitStatus(), kFinishedWithErrors);
    EXPECT_NE(check.message.indexOf(QStringLiteral("Validación")), -1) << check.message.toStdString();
    EXPECT_EQ(postedLines(), 0);
    EXPECT_EQ(markedMovements(), 0);
    // Not even the lot's own row is created by a dry run.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CT_LOTEC")), 0);

    // The form's Accept in the same session: the check's numbers, now posted.
    run.setDryRun(false);
    BatchRun& posting = run;
    const RunOutcome posted = posting.run(interrupts_);
    EXPECT_FALSE(posted.dryRun);
    EXPECT_EQ(posted.posted, kPostable);
    EXPECT_EQ(posted.rejected, kInvalid);
    EXPECT_DOUBLE_EQ(posted.debit, check.debit);
    EXPECT_DOUBLE_EQ(posted.credit, check.credit);
    EXPECT_EQ(postedLines(), kPostable);
    EXPECT_EQ(markedMovements(), kPostable);

    const RunOutcome again = posting.run(interrupts_);
    EXPECT_EQ(again.posted, 0);
    // The 899 movements are recognised as posted and left alone, and the line count below stays at
    // 899.
    EXPECT_EQ(again.alreadyPosted, kPostable);
    EXPECT_EQ(postedLines(), kPostable);
    EXPECT_NE(again.text().indexOf(QStringLiteral("no se contabilizó nada dos veces")), -1);
    EXPECT_EQ(again.runNumber, check.runNumber);  // one session, three runs, three rows

    const QJsonArray history = posting.historyJson();
    ASSERT_EQ(history.size(), 3);
    // Newest first: row 0 is the repeat, row 1 the posting and row 2 the dry run. The log number
    // differs per run, while the run number belongs to the session.
    EXPECT_EQ(history[0].toObject()[QStringLiteral("logNumber")].toInt(), again.logNumber);
    EXPECT_EQ(history[1].toObject()[QStringLiteral("posted")].toInt(), kPostable);
    EXPECT_TRUE(history[2].toObject()[QStringLiteral("dryRun")].toBool());
    for (const QJsonValue& row : history) {
        // Employee 17's record is never mended, so all three runs end with errors.
        EXPECT_EQ(row.toObject()[QStringLiteral("state")].toString(), QStringLiteral("con errores"));
        EXPECT_FALSE(row.toObject()[QStringLiteral("end")].toString().isEmpty());
        EXPECT_EQ(row.toObject()[QStringLiteral("user")].toString(), QString::fromLatin1(kAna.code));
    }
}

TEST_P(QuendaRunTest, CtrlCCancelsTheServersRunAndLeavesNothingHalfPosted) {
    // Written by the hook, which the server calls, and read by the test afterwards. It proves the
    // run got as far as the hook, so the zero counts below are not those of a run that never
    // began.
    std::atomic<bool> interrupted{false};
    server::PostingHooks hooks;
    // Every record checked, none posted yet: Ctrl-C, then wait until the request has reached the
    // server.
    hooks.afterChecking = [&interrupted](server::ProcessContext& context) {
        interrupted = true;
        // Client and server share this process, so a signal raised on the server's side reaches
        // the watcher the client's run was given.
        std::raise(SIGINT);
        // The limit keeps a lost request from hanging the test: after ten seconds the run simply
        // goes on, and the checks below fail.
        const QDeadlineTimer deadline(10000);
        while (!context.cancelRequested() && !deadline.hasExpired()) QThread::msleep(20);
    };
    start(hooks);
    const RunOutcome outcome = session(options()).run(interrupts_);
    EXPECT_TRUE(interrupted);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.exitStatus(), kCancelled);
    EXPECT_EQ(outcome.state, QStringLiteral("X"));
    EXPECT_EQ(postedLines(), 0);
    EXPECT_EQ(markedMovements(), 0);
}

TEST_P(QuendaRunTest, ALotOfAnotherChoiceIsBadInputForADryRunAndAPosting) {
    start();
    QSqlQuery insert(server_->core().database().connection());
    // Company, accounting code and process equal those of options(); only the date differs, 31
    // March against 30 April. That alone makes it another choice's lot.
    ASSERT_TRUE(insert.exec(QStringLiteral("INSERT INTO CT_LOTEC (COD_EMPR, NUM_LOTE, FEC_PROC, COD_CONT, COD_IPRO, EST_LOTE) "
                                           "VALUES (1, 'OTRO', '2025-03-31 00:00:00.000', 1, 1, 'C')")));
    RunOptions o = options();
    o.lotName = QStringLiteral("OTRO");
    o.dryRun = true;
    // The form refuses such a lot before it runs; the server refuses it too, dry run or not.
    BatchRun& run = session(o);
    EXPECT_THROW(run.run(interrupts_), BadInput);
    run.setDryRun(false);
    // The same session is used again after the first refusal, so a BadInput must leave it able to
    // run.
    EXPECT_THROW(run.run(interrupts_), BadInput);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR")), 0);
    EXPECT_EQ(postedLines(), 0);
}

TEST_P(QuendaRunTest, AFailedRunIsLoggedAsFailed) {
    server::PostingHooks hooks;
    // Throws once a chunk has been handled, so finding no lines afterwards means that nothing of
    // that chunk was kept.
    hooks.afterChunk = [](server::ProcessContext&, int) { throw Exception(QStringLiteral("disco lleno")); };
    start(hooks);
    const RunOutcome outcome = session(options()).run(interrupts_);
    EXPECT_EQ(outcome.state, QStringLiteral("F"));
    // The exit status is the same as for a run with rejected records; only state F tells a failed
    // run apart.
    EXPECT_EQ(outcome.exitStatus(), kFinishedWithErrors);
    EXPECT_EQ(postedLines(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR WHERE EST_LOGP = 'F'")), 1);
}

TEST_P(QuendaRunTest, AfterARestartTheFormReopensTheLastRunsErrors) {
    start();
    const RunOutcome first = session(options()).run(interrupts_);
    ASSERT_EQ(first.rejected, kInvalid);
    // Resetting first matters, because session() would otherwise log in again while the old
    // session was still alive.
    session_.reset();  // the program ends; a new start logs in again

    // Nothing is run this time: the log-in alone has to bring the last run's errors back into the
    // form.
    session(options());
    ASSERT_TRUE(FrmPyvorin);
    auto* errores = FrmPyvorin->findChild<QPushButton*>(QStringLiteral("BtnErrors"));
    ASSERT_NE(errores, nullptr);
    EXPECT_TRUE(errores->isEnabled());
    EXPECT_EQ(DtmPyvorin->cdsProcErrors->RecordCount(), kInvalid);
    ASSERT_TRUE(FrmPyvorin->BtnErroresXlsx->isEnabled());
    // Clears earlier messages so that the text read below comes from this click.
    messages_->clear();
    FrmPyvorin->BtnErroresXlsxClick();
    const QString text = messages_->lastText();
    // The message ends with an absolute path, so everything from its first slash is taken as the
    // file name.
    const QString file = text.mid(text.indexOf(u'/'));
    EXPECT_TRUE(file.endsWith(QStringLiteral(".xlsx"))) << text.toStdString();
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
}

TEST_P(QuendaRunTest, UnknownCodesAreBadInputAndRunNothing) {
    start();
    RunOptions o = options();
    o.accountingCode = 99;
    // The expression covers both log-in and run, so the refusal may come from either.
    EXPECT_THROW(session(o).run(interrupts_), BadInput);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR")), 0);
}

TEST_P(QuendaRunTest, AWrongPasswordIsARefusedLogin) {
    start();
    // The constructor itself throws, so no run is needed to notice a wrong password.
    EXPECT_THROW(BatchRun(options(), QStringLiteral("mala"), *messages_), LoginFailed);
}

// The generator puts the database's name in each test's name, so a failure shows which one it came
// from.
INSTANTIATE_TEST_SUITE_P(Backends, QuendaRunTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& param) { return backendName(param.param).toStdString(); });

TEST(ErrorSpreadsheetTest, MessagesNamingARecordSplitIntoColumns) {
    // The parenthesis holds six fields split by slashes: the document is the first and the account
    // the fifth. A blank account gives an empty string, and the text may contain colons and
    // parentheses of its own. A message without that form keeps record 0 and its whole text.
    struct Case {
        QString message;
        int record;
        QString document, account, text;
    } cases[] = {
        {QStringLiteral("Registro 17 (NOM202504-0017 / 10000119 / 5 / D / 51050601 / 3): Sin cuenta."), 17,
         QStringLiteral("NOM202504-0017"), QStringLiteral("51050601"), QStringLiteral("Sin cuenta.")},
        {QStringLiteral("Registro 4 (D1 / 7 / 1 / C /  / 0): a: b (c)"), 4, QStringLiteral("D1"), QString(),
         QStringLiteral("a: b (c)")},
        {QStringLiteral("El lote pertenece a otra fecha"), 0, QString(), QString(),
         QStringLiteral("El lote pertenece a otra fecha")},
        {QStringLiteral("Registro 9 (sin clave): texto"), 0, QString(), QString(),
         QStringLiteral("Registro 9 (sin clave): texto")},
    };
    for (const Case& c : cases) {
        const ErrorRow row = ErrorSpreadsheet::rowOf(c.message);
        EXPECT_EQ(row.record, c.record) << c.message.toStdString();
        EXPECT_EQ(row.document, c.document) << c.message.toStdString();
        EXPECT_EQ(row.account, c.account) << c.message.toStdString();
        EXPECT_EQ(row.message, c.text) << c.message.toStdString();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this when the application object is built, so it has to be set before. A platform
    // chosen by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The form needs a QApplication that outlives all the tests, which is why this program has its
    // own main.
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);  // the form's files go to a test folder
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
