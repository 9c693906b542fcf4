/*
 * Counts the records a posting thread has done and adds them now and then to the run's shared row
 * in GN_RGPRO. advance() collects records and decides when a write is due, flush() writes at once
 * under a new step text, and both go through write(), which handles waiting and failure around the
 * SQL of upsert(). The count held in memory is cleared only after a successful write, so a failed
 * one loses no records.
 */
#include "server/accounting/progressregister.h"

#include <QLoggingCategory>
#include <QSqlQuery>

#include "platform/core/errors.h"
#include "server/database/sqlitehooks.h"

namespace quenda::server {
namespace {

Q_LOGGING_CATEGORY(lcProgress, "quenda.server.progress")

}  // namespace

// A buffer of 0 or less becomes 1, which makes every record a candidate for a write. The timer is
// started here because its elapsed time is undefined before that.
ProgressRegister::ProgressRegister(QSqlDatabase db, const SqlDialect& dialect, Key key, int totalRecords, int buffer)
    : db_(std::move(db)), dialect_(dialect), key_(std::move(key)), total_(totalRecords), buffer_(std::max(buffer, 1)) {
    sinceWrite_.start();
}

void ProgressRegister::advance(double employeeCode, const QString& employeeName) {
    ++pending_;
    employeeCode_ = employeeCode;
    employeeName_ = employeeName;
    // With a buffer of 10, the tenth pending record is written whatever the interval if the step
    // has had no write of records yet; later writes need 10 pending records and 250 ms since the
    // last try.
    if (pending_ >= buffer_ && (!advancedInStep_ || sinceWrite_.elapsed() >= kMinimumIntervalMs))
        write(step_, Wait::Briefly);
}

void ProgressRegister::flush(const QString& step) {
    step_ = step;
    advancedInStep_ = false;
    write(step, Wait::Fully);
}

// Matches by company, run and program without the user, and leaves the counts and the employee as
// they were.
void ProgressRegister::markInterrupted(QSqlDatabase db, qint16 company, int runId, const QString& program) {
    try {
        QSqlQuery q(db);
        prepareOrThrow(q,
                       QStringLiteral("UPDATE GN_RGPRO SET DES_RGPR = :DES WHERE COD_EMPR = :EMPR AND RMT_IPRO = :RUN "
                                      "AND COD_PROG = :PROG"),
                       QStringLiteral("Registro del progreso"));
        q.bindValue(QStringLiteral(":DES"), QStringLiteral("Proceso interrumpido"));
        q.bindValue(QStringLiteral(":EMPR"), company);
        q.bindValue(QStringLiteral(":RUN"), runId);
        q.bindValue(QStringLiteral(":PROG"), program);
        execOrThrow(q, QStringLiteral("Registro del progreso"));
    } catch (const Exception& e) {
        qCWarning(lcProgress) << "progress of run" << runId << "not marked interrupted:" << e.message();
    }
}

void ProgressRegister::write(const QString& step, Wait wait) {
    // The side connection is this register's alone while the thread posts.
    if (dialect_.kind() == SqlDialect::Kind::Sqlite)
        setSqliteBusyTimeout(db_, wait == Wait::Briefly ? kBriefWaitMs : kSqliteBusyTimeoutMs);
    // A write that fails is not tried again before the interval is over either: on SQLite each
    // try waits for the write lock.
    sinceWrite_.restart();
    // Set before the upsert, so that a failed try counts too. A write with nothing pending leaves
    // the flag as it was.
    advancedInStep_ = advancedInStep_ || pending_ > 0;
    try {
        upsert(step);
    } catch (const Exception& e) {
        qCWarning(lcProgress) << "progress of run" << key_.runId << "not written:" << e.message();
        return;
    }
    pending_ = 0;
}

// Adds in the database rather than writing a total, so threads do not overwrite each other's
// counts: a row at 120 with 10 pending here becomes 130. The employee changes only when this write
// brings records; otherwise a thread that has done none yet would replace the last employee with
// code 0 and an empty name. The run's total is replaced, not added.
void ProgressRegister::upsert(const QString& step) {
    QSqlQuery q(db_);
    prepareOrThrow(q,
                   QStringLiteral("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, "
                                  "COD_PROG, RES_RGPR, DES_RGPR, FEC_RGPR, NUM_RGPR) VALUES (:RUN, :EMPR, :EMPL, :NOMB, "
                                  ":NRO, :USUA, :PROG, '', :DES, :FEC, :NUM) "
                                  "ON CONFLICT (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, RES_RGPR) DO UPDATE SET "
                                  "NRO_REGI = GN_RGPRO.NRO_REGI + excluded.NRO_REGI, "
                                  "COD_EMPL = CASE WHEN excluded.NRO_REGI > 0 THEN excluded.COD_EMPL ELSE GN_RGPRO.COD_EMPL END, "
                                  "NOM_EMPL = CASE WHEN excluded.NRO_REGI > 0 THEN excluded.NOM_EMPL ELSE GN_RGPRO.NOM_EMPL END, "
                                  "DES_RGPR = excluded.DES_RGPR, FEC_RGPR = excluded.FEC_RGPR, NUM_RGPR = excluded.NUM_RGPR"),
                   QStringLiteral("Registro del progreso"));
    q.bindValue(QStringLiteral(":RUN"), key_.runId);
    q.bindValue(QStringLiteral(":EMPR"), key_.company);
    q.bindValue(QStringLiteral(":EMPL"), employeeCode_);
    q.bindValue(QStringLiteral(":NOMB"), employeeName_.left(128));
    q.bindValue(QStringLiteral(":NRO"), pending_);
    q.bindValue(QStringLiteral(":USUA"), key_.user);
    q.bindValue(QStringLiteral(":PROG"), key_.program);
    q.bindValue(QStringLiteral(":DES"), step.left(255));
    q.bindValue(QStringLiteral(":FEC"), dialect_.bindValue(Variant::fromDate(now())));
    q.bindValue(QStringLiteral(":NUM"), double(total_));
    execOrThrow(q, QStringLiteral("Registro del progreso"));
}

}  // namespace quenda::server
