#pragma once
// The run log of the accounting interface: one GN_LOGPR row per run, dry runs, cancelled and
// failed runs included. The first thread of a run opens the row (state 'E'), every thread adds
// its counts, totals and errors when it ends, and "&CerrarProceso" ends the row with its state
// and the lot's totals. The row's own number (RMT_LOGP) is drawn from the session numbers, so
// that the client's clean-up of its session's log rows before a run never removes the history;
// the run number the client sent is kept in RMT_SESI.
//
// The servers log each run's start and end (category "quenda.server.runs").
//
// Threading: static functions on the caller's connection; the threads of one run share only the
// row, which every write changes with one statement of its own.

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

#include "platform/format/datetime.h"
#include "server/accounting/movement.h"
#include "server/accounting/postingerrors.h"
#include "server/accounting/postingparameters.h"
#include "server/database/sqldialect.h"

namespace quenda::server {

struct LotTotals;

class RunLog {
public:
    struct Key {
        qint16 company = 0;
        int runNumber = 0;  // "<%__SESSIONID%>": the client's run
        QString user;
        QString program;
    };

    // What one thread found; on a dry run `posted` counts the records a posting would post and
    // the totals are theirs.
    struct ThreadCounts {
        int examined = 0;
        int posted = 0;
        int rejected = 0;
        int alreadyPosted = 0;
        double debit = 0;
        double credit = 0;
        bool cancelled = false;
        bool failed = false;
        QString summary;  // the thread's text for the log

        // A record a posting would post: counted, and its value added to its side.
        void addPostable(const Movement& m);
    };

    struct Record {
        int number = 0;  // RMT_LOGP
        int runNumber = 0;
        qint16 company = 0;
        QString user;
        QString program;
        TDateTime processDate = 0;
        qint16 accountingCode = 0;
        qint16 processId = 0;
        QString lotName;
        QString lotRemark;
        bool checkOnly = false;
        int threads = 0;
        int examined = 0;
        int posted = 0;
        int rejected = 0;
        int alreadyPosted = 0;
        double debit = 0;
        double credit = 0;
        TDateTime start = 0;
        TDateTime end = 0;  // 0 while running
        QString state;      // 'E', 'T', 'R', 'X' or 'F'
        QString text;
        std::vector<PostingErrors::Entry> errors;  // in record order

        // "en ejecución", "terminado", "con errores", "cancelado", "fallido".
        QString stateText() const;
    };

    // Opens the run's running row, or creates it for the first thread. Returns the row's number.
    static int open(QSqlDatabase db, const SqlDialect& dialect, const Key& key, const PostingParameters& params);

    // Adds a thread's outcome to the run's running row (or, for a thread that ends after its run
    // was closed, to the run's latest row).
    static void addThread(QSqlDatabase db, const SqlDialect& dialect, const Key& key, const ThreadCounts& counts,
                          const PostingErrors& errors);

    // The run's running row, if there is one.
    static std::optional<Record> running(QSqlDatabase db, const SqlDialect& dialect, const Key& key);

    // Ends the run's running row with its state and the closed lots' totals (on a dry run the
    // totals the lot would have: its present lines and the run's). Returns the ended row; none
    // when the run has no running row.
    static std::optional<Record> finish(QSqlDatabase db, const SqlDialect& dialect, const Key& key,
                                        const QList<LotTotals>& lots);

    // The latest run of the company and program, of `user` (any user when empty) and of run
    // number `runNumber` when given (> 0). With its error list.
    static std::optional<Record> latest(QSqlDatabase db, const SqlDialect& dialect, qint16 company,
                                        const QString& program, const QString& user, int runNumber);

    // The company's last `limit` runs of the program, newest first, without their error lists.
    static QList<Record> history(QSqlDatabase db, const SqlDialect& dialect, qint16 company, const QString& program,
                                 int limit);

    // What a dry run checks of the lot in place of claiming it: a lot of that name that belongs to
    // another date, accounting code or process identification throws, with the posting's message.
    static void checkLotChoice(QSqlDatabase db, const SqlDialect& dialect, qint16 company,
                               const PostingParameters& params);

    // The rows as a data packet (one row per run, columns named as in GN_LOGPR).
    static QString historyPacket(const QList<Record>& records);

private:
    static int nextNumber(QSqlDatabase db, const SqlDialect& dialect);
    static QList<Record> select(QSqlDatabase db, const SqlDialect& dialect, const QString& where,
                                const QList<std::pair<QString, QVariant>>& values, int limit, bool withErrors);
};

}  // namespace quenda::server
