#pragma once
// The run's progress row in GN_RGPRO, which the client's progress poller reads: records
// processed so far, the last employee, the current step and the run's total. All threads of a
// run share the one row and add their own counts to it; each write is a statement of its own
// outside the posting transaction, so the poller sees it at once. Writes are spaced out: at most
// one every `minimumInterval` and only after `buffer` new records, plus the final one; the first
// records of a step are written at once, so that the poller sees the step's first employee.
//
// A write that fails (the database busy or refusing it) never fails the posting: it is logged,
// its records stay pending and go with the next write, which the interval spaces out as well. On
// SQLite the writes while records are checked wait only briefly for the database's write lock,
// which another thread's posting may hold; the step writes wait as long as any statement does.
//
// Threading: one per thread and connection.

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>

#include "server/database/sqldialect.h"

namespace quenda::server {

class ProgressRegister {
public:
    struct Key {
        qint16 company = 0;
        int runId = 0;
        QString user;
        QString program;
    };
    ProgressRegister(QSqlDatabase db, const SqlDialect& dialect, Key key, int totalRecords, int buffer);

    // One more record done; writes when due.
    void advance(double employeeCode, const QString& employeeName);
    // Writes what is pending now, with the step's description.
    void flush(const QString& step);

    // Sets the step of run `runId`'s progress rows to "Proceso interrumpido" (a run closed with a
    // thread that did not finish); quietly, like every progress write.
    static void markInterrupted(QSqlDatabase db, qint16 company, int runId, const QString& program);

    static constexpr int kMinimumIntervalMs = 250;
    static constexpr int kBriefWaitMs = 50;

private:
    enum class Wait { Briefly, Fully };
    void write(const QString& step, Wait wait);
    void upsert(const QString& step);  // throws Exception

    QSqlDatabase db_;
    const SqlDialect& dialect_;
    Key key_;
    int total_;
    int buffer_;
    int pending_ = 0;
    double employeeCode_ = 0;
    QString employeeName_;
    QString step_;
    bool advancedInStep_ = false;  // a write of the current step's records tried
    QElapsedTimer sinceWrite_;
};

}  // namespace quenda::server
