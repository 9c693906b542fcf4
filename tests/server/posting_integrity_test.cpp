// The posting under races and faults, on both databases: runs that post the same movements at
// once, parameters outside their types, threads that do not finish, database connections that
// the database dropped, writes to the progress row and the log that fail, and a load of eight
// clients with several threads each.
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/core/errors.h"
#include "postingservertest.h"
#include "server/accounting/movementreader.h"
#include "server/database/transaction.h"
#include "server/security/sessionstore.h"
#include "server/service/callcontext.h"

using namespace quenda;
using namespace quenda::testing;
using quenda::server::NamedValues;

namespace {

// The tests steer the posting through two hooks, afterChunk_ and afterChecking_, which run on the
// thread that serves the posting. A hook that blocks or throws therefore holds up or breaks that
// very thread, and what it captures by reference must outlive the call.
class PostingIntegrityTest : public PostingServerTest {
protected:
    bool postgres() const { return std::get<0>(GetParam()) == Backend::Postgres; }

    // Runs the calls at once, each on its own client thread.
    std::vector<Answer> processAtOnce(const std::vector<std::pair<int, ThreadCall>>& calls, int company = 1) {
        // Sized before the threads start, so that each thread writes only its own element and the
        // vector never reallocates under them. That is why no lock is needed, and why the joins
        // must come before the return.
        std::vector<Answer> answers(calls.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < calls.size(); ++i)
            threads.emplace_back([&, i] { answers[i] = process(calls[i].first, calls[i].second, kAna, nullptr, company); });
        for (std::thread& t : threads) t.join();
        return answers;
    }

    // Movements with more than one line in all lots together.
    double movementsPostedTwice() {
        // The lot number is left out of the grouping on purpose: one movement lined once in LOTE-A
        // and once in LOTE-B forms a group of two and counts as one. The result is the number of
        // such movements, not of surplus lines.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT COD_EMPR, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, "
                                     "COD_CUEN, COD_CCOS FROM CT_LOTED GROUP BY COD_EMPR, NRO_DOCU, CAM_RELA, COD_CONC, "
                                     "NAT_TRAN, COD_CUEN, COD_CCOS HAVING COUNT(*) > 1) twice"));
    }

    // Lots whose stored totals differ from their lines'.
    double lotsWithWrongTotals() {
        // Missing totals count as 0, but a missing line count becomes -1, which no COUNT(*)
        // equals, so such a lot is always reported. The 0.005 leaves room for floating-point sums:
        // lines of 60.00 and 40.01 against a total of 100.00 differ by 0.01 and are caught.
        return scalar(QStringLiteral(
            "SELECT COUNT(*) FROM CT_LOTEC h WHERE ABS(COALESCE(h.TOT_DEBI, 0) - (SELECT COALESCE(SUM(VAL_TRAN), 0) "
            "FROM CT_LOTED d WHERE d.COD_EMPR = h.COD_EMPR AND d.NUM_LOTE = h.NUM_LOTE AND d.NAT_TRAN = 'D')) > 0.005 "
            "OR ABS(COALESCE(h.TOT_CRED, 0) - (SELECT COALESCE(SUM(VAL_TRAN), 0) FROM CT_LOTED d "
            "WHERE d.COD_EMPR = h.COD_EMPR AND d.NUM_LOTE = h.NUM_LOTE AND d.NAT_TRAN = 'C')) > 0.005 "
            "OR COALESCE(h.CAN_LINE, -1) <> (SELECT COUNT(*) FROM CT_LOTED d WHERE d.COD_EMPR = h.COD_EMPR "
            "AND d.NUM_LOTE = h.NUM_LOTE)"));
    }

    // A failed ASSERT leaves only this method; the calling test goes on with the failure recorded.
    void exec(const QString& sql) {
        QSqlQuery q(server_->core().database().connection());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
};

// The answer of a thread that posted its range: at most the demo data's invalid records reported.
void expectFinished(const Answer& a) {
    // A call that failed outright stops the checks here, since the fields below mean something
    // only in an answer that arrived. A non-zero code is accepted only with exactly the text
    // expected for the demo data's invalid records.
    ASSERT_TRUE(a.status.ok()) << a.status.error_message();
    EXPECT_FALSE(a.cancelled);
    EXPECT_TRUE(a.code == 0 || a.errorText == kErrorText) << a.errorText.toStdString();
    EXPECT_FALSE(a.xmlErrors.contains(QStringLiteral("Registro 0"))) << a.xmlErrors.toStdString();
}

TEST_P(PostingIntegrityTest, TwoRunsOverTheSameMovementsPostEachOnce) {
    for (const bool trx : {true, false}) {
        SCOPED_TRACE(trx ? "one transaction per thread" : "a transaction per chunk");
        // Each round needs a server whose movements are still unposted, otherwise the second mode
        // would find nothing left to post and could not reach kPostable again.
        server_ = makeServer();
        // Each run pauses inside its first chunk, so that the other reads and marks meanwhile.
        afterChunk_ = [](server::ProcessContext&, int posted) {
            if (posted == server::AccountingProcess::kChunk) QThread::msleep(300);
        };
        RawClient a = loggedIn(kAna), b = loggedIn(kAna);
        ThreadCall first, second;
        first.trx = second.trx = trx;
        first.lot = QStringLiteral("LOTE-A");
        second.lot = QStringLiteral("LOTE-B");
        const std::vector<Answer> answers = processAtOnce({{a.sessionId, first}, {b.sessionId, second}});
        for (const Answer& answer : answers) expectFinished(answer);
        // How the two runs share the movements depends on the race, and one may even get none.
        // Only the sum is fixed: a lower one means a movement was lost between them, a higher one
        // that both claimed it.
        EXPECT_EQ(answers[0].regproc.toInt() + answers[1].regproc.toInt(), kPostable);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), kPostable);
        EXPECT_EQ(movementsPostedTwice(), 0);
        afterChunk_ = nullptr;
    }
}

TEST_P(PostingIntegrityTest, ParametersOutsideTheirTypesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        Variant value;
    };
    // The values sit just outside 16 bits or far beyond: 32768 and -32769 miss the range by one,
    // while 65537 cut to 16 bits would be 1, an ordinary value that would pass unnoticed if the
    // parameter were narrowed before its range was checked.
    const Case cases[] = {
        {"gSmCodCont", Variant::fromInt32(65537)}, {"gSmCodCont", Variant::fromInt32(32768)},
        {"gSmCodIpro", Variant::fromInt32(65537)}, {"gSmCodIpro", Variant::fromInt32(-32769)},
        {"gSmCodIpro", Variant(1e12)},             {"gDtFecProc", Variant(1e300)},
    };
    RawClient owner = loggedIn(kAna);
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(name.toStdString() + " = " + c.value.toString().toStdString());
        // Built afresh for each case, so that exactly one parameter is wrong and the error text
        // can be expected to name it.
        NamedValues p = postingParameters({});
        p.set(name, c.value);
        const Answer a = answerOf(owner.generic(QStringLiteral("Procesar"), threadData(owner.sessionId, {}, p).elements()));
        ASSERT_TRUE(a.status.ok()) << a.status.error_message();
        // The refusal travels inside a successful call: the gRPC status stays OK, and the code and
        // the error text carry the reason.
        EXPECT_EQ(a.code, 1);
        EXPECT_TRUE(a.errorText.contains(name)) << a.errorText.toStdString();
        EXPECT_TRUE(a.errorText.contains(QStringLiteral("fuera de rango"))) << a.errorText.toStdString();
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTEC")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE EST_MOVI = 'C'")), 0);
}

TEST_P(PostingIntegrityTest, ARunWhoseThreadDidNotFinishIsClosedAsInterruptedAndARerunCompletesIt) {
    enum class Fate { Fails, Cancelled, StillRunningAtClose };
    for (const Fate fate : {Fate::Fails, Fate::Cancelled, Fate::StillRunningAtClose}) {
        SCOPED_TRACE(int(fate));
        server_ = makeServer();
        std::mutex m;
        std::condition_variable cv;
        bool closed = false, paused = false;
        afterChunk_ = [&](server::ProcessContext& c, int posted) {
            // Only thread 2 is disturbed, and only at its first full chunk. In the third fate
            // neither branch below applies, because that thread is held in the checking hook
            // instead.
            if (c.markers().threadId != 2 || posted != server::AccountingProcess::kChunk) return;
            if (fate == Fate::Fails) throw Exception(QStringLiteral("Fallo simulado del hilo"));
            if (fate == Fate::Cancelled) {
                c.call().core.sessions().requestCancel(c.runId());
                QThread::msleep(300);  // the cancellation flag is read at most every 250 ms
            }
        };
        // Still checking when the client gives up on it and closes the run (a forced end, or a
        // server that died with the thread).
        afterChecking_ = [&](server::ProcessContext& c) {
            if (fate != Fate::StillRunningAtClose || c.markers().threadId != 2) return;
            // Two signals share one mutex and condition: paused tells the test that thread 2 has
            // arrived here, closed tells thread 2 that the run has been closed. The wait releases
            // the mutex, so the test can take it to read paused.
            std::unique_lock lock(m);
            paused = true;
            cv.notify_all();
            cv.wait(lock, [&] { return closed; });
        };
        RawClient owner = loggedIn(kAna);
        const int half = kRunRecords / 2;
        // The second range starts at half + 1, so the two cover every record even when kRunRecords
        // is odd.
        ThreadCall one = range(1, 1, half), two = range(2, half + 1, kRunRecords);
        two.trx = false;  // what it posted before it stopped stays
        // Thread 1 runs to its end before thread 2 starts, which leaves thread 2 as the only
        // reason for the run to count as interrupted.
        expectFinished(process(owner.sessionId, one));
        std::thread second([&] { process(owner.sessionId, two); });
        // Here the thread cannot be joined before the close, because it waits for closed, which is
        // set only afterwards; joining would hang the test. In the other two fates the join makes
        // sure that the thread has ended before the run is closed.
        if (fate == Fate::StillRunningAtClose) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return paused; });
        } else {
            second.join();
        }
        const Answer interrupted = close(owner);
        ASSERT_TRUE(interrupted.status.ok()) << interrupted.status.error_message();
        EXPECT_EQ(interrupted.out.value(u"gStEstLote").toString(), QStringLiteral("I"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTEC WHERE EST_LOTE = 'I'")), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1 AND DES_RGPR = 'Proceso interrumpido'")
                             .arg(owner.sessionId)),
                  1);
        {
            // Set under the mutex, so that the change cannot fall between the hook's test of
            // closed and its going to sleep, which would lose the wake-up. In the other fates
            // nobody waits and this has no effect.
            std::lock_guard lock(m);
            closed = true;
            cv.notify_all();
        }
        // The released thread carries on after its run has been closed. It must end before the
        // re-run starts, so that the two do not mix, and before the mutex and condition it uses go
        // out of scope.
        if (second.joinable()) second.join();
        afterChecking_ = nullptr;

        // A re-run posts what is missing and closes the lot as complete.
        afterChunk_ = nullptr;
        // A new log-in gives a new session id and with it a new run, this time over the whole
        // range in a single thread.
        RawClient again = loggedIn(kAna);
        expectFinished(process(again.sessionId, {}));
        const Answer complete = close(again);
        EXPECT_EQ(complete.out.value(u"gStEstLote").toString(), QStringLiteral("D"));
        // The count covers the lines of both runs: what the interrupted run had posted stays in
        // the lot, and the re-run adds only the rest. Posting everything again would show up in
        // the next check.
        EXPECT_EQ(complete.out.value(u"gInCanLine").toInt(), kPostable);
        EXPECT_EQ(movementsPostedTwice(), 0);
        EXPECT_EQ(lotsWithWrongTotals(), 0);
    }
}

TEST_P(PostingIntegrityTest, ConnectionsThatTheDatabaseDroppedAreOpenedAgain) {
    if (!postgres()) GTEST_SKIP() << "a PostgreSQL restart";
    RawClient owner = loggedIn(kAna);
    // Gives the server connections that have already done work, so that there is something to
    // lose. It also posts records 1 to 100, the first part of the total checked at the end.
    ASSERT_TRUE(process(owner.sessionId, range(1, 1, 100)).status.ok());
    {
        // What a restart does to every connection of the server: the database ends them.
        server::Database admin(server_->databaseSettings());
        // The statement runs on a connection of its own and spares it through pg_backend_pid();
        // without that condition it would end itself before it could return the count.
        QSqlQuery q(admin.connection());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                          "WHERE datname = current_database() AND pid <> pg_backend_pid()")))
            << q.lastError().text().toStdString();
        ASSERT_TRUE(q.next());
        // Guards the test itself: if no connection had been dropped, the calls below would succeed
        // without proving anything.
        EXPECT_GT(q.value(0).toInt(), 0);
        admin.releaseThreadConnections();
    }
    // pg_terminate_backend only signals the other backends and does not wait for them to exit, so
    // they get a moment to do so.
    QThread::msleep(100);
    // Six more threads of the owner's run take ten records each: i = 0 is thread 2 with records
    // 101 to 110, i = 5 is thread 7 with 151 to 160. Each worker logs in separately, so logging in
    // has to survive the lost connections as well.
    for (int i = 0; i < 6; ++i) {
        RawClient worker = loggedIn(kAna);
        const Answer a = answerOf(worker.generic(QStringLiteral("Procesar"),
                                                 threadData(owner.sessionId, range(i + 2, 101 + i * 10, 110 + i * 10)).elements()));
        ASSERT_TRUE(a.status.ok()) << a.status.error_message();
        EXPECT_EQ(a.code, 0) << a.errorText.toStdString();
    }
    // 100 records from before the drop and 6 * 10 from after it. The sum is exact because the
    // calls after the drop must answer code 0, which leaves no room for a reported record.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), 160);
}

// A posting that checks and posts in one read takes each line's values from the marked row: the
// records it read must stay as it checked them until it commits, while the records before its
// range stay free for the run's other threads.
TEST_P(PostingIntegrityTest, RecordsReadForPostingStayLockedUntilThePostingEnds) {
    if (!postgres()) GTEST_SKIP() << "SQLite's posting holds the database's write lock";
    server::Database& database = server_->core().database();
    QSqlDatabase db = database.connection();
    const server::PostingParameters params = server::PostingParameters::from(postingParameters({}));
    std::vector<server::Movement> before, read;
    // Read before the transaction begins and with the reader's default options, so record 1 stays
    // unlocked. It stands for the records before the thread's range.
    server::MovementReader(db, database.dialect(), 1, params).readRange(1, 1, [&](server::Movement&& m) {
        before.push_back(m);
        return true;
    });
    // Must be open before the read: PostgreSQL keeps row locks until the transaction ends, so
    // without one they would be gone as soon as the SELECT had finished.
    server::Transaction trx(db);
    server::MovementReader(db, database.dialect(), 1, params, {true, false}).readRange(11, 20, [&](server::Movement&& m) {
        read.push_back(m);
        return true;
    });
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(read.size(), 10u);
    EXPECT_EQ(read.front().recordNumber, 11);

    // The edits need a separate connection, since a session is never blocked by its own row locks.
    server::Database editor(server_->databaseSettings());
    QSqlQuery q(editor.connection());
    // Without a limit the UPDATE would wait for ever, because the transaction it waits for is
    // ended further down by this same thread. After 200 ms it fails instead, and changeValue
    // returns false.
    ASSERT_TRUE(q.exec(QStringLiteral("SET lock_timeout = '200ms'")));
    auto changeValue = [&](const server::Movement& m) {
        q.prepare(QStringLiteral("UPDATE NM_NCMOV SET VAL_TRAN = -1 WHERE COD_EMPR = 1 AND NRO_DOCU = ? AND CAM_RELA = ? "
                                 "AND COD_CONC = ? AND NAT_TRAN = ? AND COD_CUEN = ? AND COD_CCOS = ?"));
        for (const QVariant& v : {QVariant(m.document), QVariant(m.relation), QVariant(m.conceptCode), QVariant(m.nature),
                                  QVariant(m.account), QVariant(m.costCentre)})
            q.addBindValue(v);
        // An UPDATE that matches no row also succeeds, so the row count must be checked too;
        // otherwise a wrong key would look like a change that got through.
        return q.exec() && q.numRowsAffected() == 1;
    };
    EXPECT_FALSE(changeValue(read.back())) << "a record read for posting changed before it was posted";
    EXPECT_TRUE(changeValue(before.front())) << q.lastError().text().toStdString();
    trx.rollback();
    // The same record that was refused above can now be changed, which shows that the lock stood
    // in the way and not the statement or its key.
    EXPECT_TRUE(changeValue(read.back())) << q.lastError().text().toStdString();
    editor.releaseThreadConnections();
}

// What the posting writes is what the movements hold when it posts them: a record changed after
// it was checked is lined with its new values, one that became invalid or that another run marked
// meanwhile is neither lined nor marked by this run, and the lot's totals are its lines'.
TEST_P(PostingIntegrityTest, RecordsChangedAfterTheCheckingArePostedAsTheyStandThen) {
    // The order of these columns is shared with the SELECT below, since the values are bound by
    // position in both change and lineOf.
    const QString key = QStringLiteral("NRO_DOCU = ? AND CAM_RELA = ? AND COD_CONC = ? AND NAT_TRAN = ? "
                                       "AND COD_CUEN = ? AND COD_CCOS = ?");
    std::vector<QVariantList> keys;
    {
        QSqlQuery pick(server_->core().database().connection());
        // Takes three movements that would be posted if left alone: a positive value, nature D or
        // C, and a COD_TERC found in NM_TERCE. Only then can the loss of exactly two lines be put
        // down to the changes. The ORDER BY makes the choice repeatable.
        ASSERT_TRUE(pick.exec(QStringLiteral(
            "SELECT NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS FROM NM_NCMOV M WHERE COD_EMPR = 1 "
            "AND VAL_TRAN > 0 AND NAT_TRAN IN ('D', 'C') AND EXISTS (SELECT 1 FROM NM_TERCE T WHERE T.COD_EMPR = 1 "
            "AND T.COD_TERC = M.COD_TERC) ORDER BY NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS LIMIT 3")));
        while (pick.next()) keys.push_back({pick.value(0), pick.value(1), pick.value(2), pick.value(3), pick.value(4), pick.value(5)});
    }
    ASSERT_EQ(keys.size(), 3u);
    auto change = [&](QSqlDatabase db, const QString& assignments, const QVariantList& movement) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE NM_NCMOV SET %1 WHERE COD_EMPR = 1 AND %2").arg(assignments, key));
        for (const QVariant& v : movement) q.addBindValue(v);
        EXPECT_TRUE(q.exec() && q.numRowsAffected() == 1) << q.lastError().text().toStdString();
    };
    // Runs after the records were checked and before they are posted. The connection is asked for
    // here, on the serving thread, because Qt allows a connection to be used only in the thread
    // that created it.
    afterChecking_ = [&](server::ProcessContext& c) {
        QSqlDatabase db = c.database().connection();
        change(db, QStringLiteral("VAL_TRAN = 777.25, OBS_ERVA = 'cambiado', SUB_CUE1 = 'NUEVA'"), keys[0]);
        change(db, QStringLiteral("VAL_TRAN = 0"), keys[1]);
        // Sets the mark that a competing run would have left. The record itself is still valid, so
        // the mark alone must keep this run from lining it.
        change(db, QStringLiteral("EST_MOVI = 'C'"), keys[2]);
    };
    RawClient owner = loggedIn(kAna);
    const Answer a = process(owner.sessionId, {});
    afterChecking_ = nullptr;
    ASSERT_TRUE(a.status.ok()) << a.status.error_message();
    // The first record is still posted, with its new values; the one now worth 0 and the one
    // already marked drop out, hence two fewer.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), kPostable - 2);
    // Joins the values of all the rows found: no line gives an empty string, and two lines for one
    // movement would repeat the values, so a duplicate fails the comparison as well.
    auto lineOf = [&](const QString& columns, const QVariantList& movement) {
        QSqlQuery q(server_->core().database().connection());
        q.prepare(QStringLiteral("SELECT %1 FROM CT_LOTED WHERE COD_EMPR = 1 AND %2").arg(columns, key));
        for (const QVariant& v : movement) q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        QStringList values;
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i) values << q.value(i).toString();
        return values.join(u'|');
    };
    EXPECT_EQ(lineOf(QStringLiteral("VAL_TRAN, OBS_ERVA, SUB_CUE1"), keys[0]), QStringLiteral("777.25|cambiado|NUEVA"));
    EXPECT_EQ(lineOf(QStringLiteral("NUM_LINE"), keys[1]), QString());
    EXPECT_EQ(lineOf(QStringLiteral("NUM_LINE"), keys[2]), QString());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE COD_EMPR = 1 AND VAL_TRAN = 0 "
                                    "AND COALESCE(EST_MOVI, '') = 'C'")),
              0);
    // The lot's totals are compared only after the run has been closed.
    ASSERT_TRUE(close(owner).status.ok());
    EXPECT_EQ(lotsWithWrongTotals(), 0);
}

// Another session edits movements that a thread has read for posting and not yet written: it
// waits for them (PostgreSQL: the rows the thread holds; SQLite: the write lock) and edits them
// after the posting's commit, so that every movement is posted once, lined as it was checked.
TEST_P(PostingIntegrityTest, MovementsEditedWhileAThreadPostsThemArePostedOnceAsChecked) {
    std::thread editor;
    // Stays at -1 if the UPDATE fails or never runs, which keeps that apart from an UPDATE that
    // matched no rows.
    std::atomic<int> edited{-1};
    afterChunk_ = [&](server::ProcessContext&, int posted) {
        // The joinable test keeps a later call of the hook from assigning to a thread that is
        // still running, which would end the program.
        if (posted != server::AccountingProcess::kChunk || editor.joinable()) return;
        editor = std::thread([&] {
            server::Database other(server_->databaseSettings());
            {
                QSqlQuery q(other.connection());
                // Sends all 100 edits as one statement, so they wait and take effect together.
                // Only OBS_ERVA changes, which leaves the key and the mark of each movement intact
                // for the counts below.
                if (q.exec(QStringLiteral("UPDATE NM_NCMOV SET OBS_ERVA = 'editado' WHERE COD_EMPR = 1 AND "
                                          "(NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS) IN "
                                          "(SELECT NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS FROM NM_NCMOV "
                                          "WHERE COD_EMPR = 1 ORDER BY FEC_PROC, COD_IPRO, COD_CONT, NRO_DOCU, CAM_RELA, "
                                          "COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS LIMIT 100)")))
                    edited = q.numRowsAffected();
            }
            other.releaseThreadConnections();
        });
        // Keeps the posting's transaction open long enough for the editor to connect and run into
        // the lock. Without the pause the commit could come first, and the test would pass without
        // any conflict.
        QThread::msleep(300);  // the edit waits meanwhile
    };
    RawClient owner = loggedIn(kAna);
    const Answer a = process(owner.sessionId, {});
    if (editor.joinable()) editor.join();
    afterChunk_ = nullptr;
    expectFinished(a);
    // Read after the join, so the editor has finished. All 100 rows were changed in the end: the
    // edit was delayed, not refused.
    EXPECT_EQ(edited, 100);
    EXPECT_EQ(a.regproc.toInt(), kPostable);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), kPostable);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE EST_MOVI = 'C'")), kPostable);
    // No line carries the edited text, so the edit took effect only after the values had been
    // copied into the lines.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED WHERE OBS_ERVA = 'editado'")), 0);
    EXPECT_EQ(movementsPostedTwice(), 0);
    ASSERT_TRUE(close(owner).status.ok());
    EXPECT_EQ(lotsWithWrongTotals(), 0);
}

TEST_P(PostingIntegrityTest, ProgressAndLogWritesThatFailDoNotFailThePosting) {
    if (postgres()) {
        // In PostgreSQL a failed statement makes the rest of its transaction fail too, so the
        // refused writes must not share the fate of the posting's own. In SQLite, RAISE(ABORT)
        // undoes only the statement and leaves the transaction open.
        exec(QStringLiteral("CREATE FUNCTION refuse_write() RETURNS trigger LANGUAGE plpgsql AS "
                            "$$ BEGIN RAISE EXCEPTION 'disco lleno'; END $$"));
        exec(QStringLiteral("CREATE TRIGGER no_progress BEFORE INSERT OR UPDATE ON GN_RGPRO FOR EACH ROW EXECUTE FUNCTION refuse_write()"));
        exec(QStringLiteral("CREATE TRIGGER no_log BEFORE INSERT OR UPDATE ON GN_DLOGE FOR EACH ROW EXECUTE FUNCTION refuse_write()"));
    } else {
        exec(QStringLiteral("CREATE TRIGGER no_progress BEFORE INSERT ON GN_RGPRO BEGIN SELECT RAISE(ABORT, 'disco lleno'); END"));
        exec(QStringLiteral("CREATE TRIGGER no_log BEFORE INSERT ON GN_DLOGE BEGIN SELECT RAISE(ABORT, 'disco lleno'); END"));
    }
    // The triggers are already in place here, so the log-in, the posting and the close all run
    // while progress and log writes are refused.
    RawClient owner = loggedIn(kAna);
    const Answer a = process(owner.sessionId, {});
    ASSERT_TRUE(a.status.ok()) << a.status.error_message();
    EXPECT_EQ(a.regproc, QString::number(kPostable));
    EXPECT_EQ(a.errorText, kErrorText);  // the demo data's invalid records, nothing else
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), kPostable);
    EXPECT_EQ(close(owner).out.value(u"gStEstLote").toString(), QStringLiteral("D"));
}

TEST_P(PostingIntegrityTest, ThreadsWithATransactionPerChunkDoNotTripOverOneAnother) {
    // Another program writes to the database all along, in short transactions of its own.
    exec(QStringLiteral("CREATE TABLE OTRO_PROG (N INTEGER)"));
    std::atomic<bool> stop{false};
    std::thread otherProgram([&] {
        server::Database other(server_->databaseSettings());
        // The query lives inside the loop, so it is gone before the connection is released. A
        // refused INSERT is ignored, since these writes only serve as competing load.
        for (int n = 0; !stop; ++n) {
            QSqlQuery q(other.connection());
            q.exec(QStringLiteral("INSERT INTO OTRO_PROG (N) VALUES (%1)").arg(n));
            QThread::msleep(2);
        }
        other.releaseThreadConnections();
    });
    RawClient owner = loggedIn(kAna);
    std::vector<std::pair<int, ThreadCall>> calls;
    const int quarter = kRunRecords / 4;
    for (int t = 0; t < 4; ++t) {
        // The last thread takes the remainder of the division. With 1003 records, quarter would be
        // 250 and thread 4 would cover 751 to 1003, where an even split would leave the last three
        // unposted.
        ThreadCall call = range(t + 1, t * quarter + 1, t == 3 ? kRunRecords : (t + 1) * quarter);
        call.trx = false;
        // All four calls carry the same session id, which makes them threads of one run with a
        // single close at the end.
        calls.emplace_back(owner.sessionId, call);
    }
    int posted = 0;
    const std::vector<Answer> answers = processAtOnce(calls);
    // Stopped only after all the answers are in, so that the other program's writes go on during
    // the whole posting.
    stop = true;
    otherProgram.join();
    for (const Answer& a : answers) {
        expectFinished(a);
        posted += a.regproc.toInt();
    }
    EXPECT_EQ(posted, kPostable);
    EXPECT_EQ(close(owner).out.value(u"gStEstLote").toString(), QStringLiteral("D"));
}

// Eight clients with two to four threads each, six on company 1's movements and two on company
// 2's, with and without a transaction per thread, all at once.
TEST_P(PostingIntegrityTest, EightClientsAtOncePostEveryMovementExactlyOnce) {
    // One client with its session, the calls of its threads and, at the same index, their answers.
    struct Run {
        int company;
        RawClient owner;
        std::vector<ThreadCall> threads;
        std::vector<Answer> answers;
    };
    std::vector<Run> runs;
    for (int r = 0; r < 8; ++r) {
        const int company = r < 6 ? 1 : 2;
        Run run{company, loggedIn(kAna, company), {}, {}};
        // Gives 2, 3, 4, 2, 3, 4, 2 and 3 threads, 23 in all. Even runs use one transaction per
        // thread and odd ones one per chunk, so company 2 gets one run of each kind: run 6 with
        // two threads and run 7 with three.
        const int threads = 2 + r % 3;
        const int share = kRunRecords / threads;
        for (int t = 0; t < threads; ++t) {
            ThreadCall call = range(t + 1, t * share + 1, t == threads - 1 ? kRunRecords : (t + 1) * share);
            call.trx = r % 2 == 0;
            call.lot = QStringLiteral("CARGA-%1").arg(r);
            run.threads.push_back(call);
        }
        run.answers.resize(std::size_t(threads));
        // The client threads keep references to elements of runs, so the vector must be complete
        // before the first of them starts.
        runs.push_back(std::move(run));
    }
    std::vector<std::thread> clients;
    for (Run& run : runs)
        for (std::size_t t = 0; t < run.threads.size(); ++t)
            clients.emplace_back([&, t] {
                run.answers[t] = process(run.owner.sessionId, run.threads[t], kAna, nullptr, run.company);
            });
    for (std::thread& c : clients) c.join();

    // Indexed by company number, 1 or 2.
    int posted[3] = {0, 0, 0};
    for (Run& run : runs) {
        for (const Answer& a : run.answers) {
            expectFinished(a);
            posted[run.company] += a.regproc.toInt();
        }
        const Answer closed = close(run.owner);
        ASSERT_TRUE(closed.status.ok()) << closed.status.error_message();
        // Only an interrupted state is ruled out. The runs of a company compete for the same
        // movements, so a run may finish properly with few lines or none of its own.
        EXPECT_NE(closed.out.value(u"gStEstLote").toString(), QStringLiteral("I"));
    }
    // Summed per company, because the share of each run differs from one execution to the next
    // while the total may not.
    EXPECT_EQ(posted[1], kPostable);
    EXPECT_EQ(posted[2], kOtherCompanyRecords);
    EXPECT_EQ(movementsPostedTwice(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), kPostable + kOtherCompanyRecords);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE EST_MOVI = 'C'")), kPostable + kOtherCompanyRecords);
    EXPECT_EQ(lotsWithWrongTotals(), 0);
}

QUENDA_POSTING_SUITE(PostingIntegrityTest);

}  // namespace
