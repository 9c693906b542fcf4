#pragma once
// The posting lot of a run: its header CT_LOTEC and lines CT_LOTED. Every thread of a run
// claims the lot before it posts (creating it when it does not exist); the first claim of a run
// fixes the lot's line numbering base, the largest line number that earlier runs left, and each
// movement's line is that base plus its record number in the run. Line numbers therefore never
// depend on which thread posts a record or when, and the threads of one run never wait for one
// another on the header: a claim is its own short transaction, and posting only inserts lines
// and marks movements.
//
// A movement is posted by one run only: its mark is set only when it still has the posted mark
// the posting read, and its line is written only when the mark was set. On PostgreSQL the
// posting reads its records locked (MovementReader), and the marking UPDATE would in any case
// wait for a run that holds the row and then re-check the mark; on SQLite the posting
// transaction holds the write lock from before the records are read for it.
//
// Threading: one PostingLot per thread and connection.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <vector>

#include "server/accounting/movement.h"
#include "server/accounting/postingparameters.h"
#include "server/database/sqldialect.h"

namespace quenda::server {

struct LotTotals {
    QString lotName;
    double debit = 0;
    double credit = 0;
    int lines = 0;
    // "C" closed and balanced, "D" closed with a debit/credit difference, "I" interrupted: closed
    // while a thread of the run had not finished its range (it failed, was cancelled or ended
    // with its server), so the lot may lack records; a later run of the same lot completes it.
    // "A" (open) while the run posts.
    QString state;
    bool interrupted() const { return state == u"I"; }
};

class PostingLot {
public:
    // `batchSize`: records per batch of post() (the caller's read block).
    PostingLot(QSqlDatabase db, const SqlDialect& dialect, qint16 company, const PostingParameters& params,
               int batchSize);

    // Creates or takes over the lot for run `runId` of `user`, in a transaction of its own, and
    // counts the calling thread as begun; `runRecords` is the run's record count. Throws
    // Exception when the lot of that name belongs to another date, accounting code or process
    // identification.
    void claim(int runId, const QString& user, int runRecords);
    // Counts the calling thread as finished, having examined `examined` records of the run;
    // inside the caller's last posting transaction. Threads that began and never got here make
    // the run's close mark the lot interrupted.
    void finishThread(int examined);
    int lineBase() const { return lineBase_; }

    // Marks the movement posted and writes its line (replacing its earlier line in this lot when
    // it was posted here before), a batch of records at a time; a movement whose posted mark is no
    // longer the one it was read with (another run marked it) is neither marked nor lined. The
    // last ones reach the database at flush(), which the caller runs before it commits. Runs
    // inside the caller's transaction. A batch's statements find the movements by the address
    // they were read at (checking the run's key as well) and take the line's values from the
    // rows themselves: the caller must have read the movements without their line values
    // (MovementReader) while holding them, on PostgreSQL locked, on SQLite inside the posting
    // transaction (which holds the database's write lock), so that they are the values it
    // checked; only the key, the posted mark, the record number and the row address of `m` are
    // used. On PostgreSQL a batch is one statement that marks and writes the lines, the row
    // addresses bound as arrays; on SQLite one that writes the lines and one that marks the same
    // movements, the batch bound as one JSON text.
    void post(const Movement& m, int threadId, const QString& user);
    void flush();
    // Of the records given to post() and flushed: those this lot got a line for, and those
    // another run marked first (they get no line here). Counted since construction, whatever
    // the caller's transactions did with them.
    int written() const { return written_; }
    int takenByOthers() const { return takenByOthers_; }

    // Closes the open lots of run `runId`: totals, balance and state. One transaction.
    static QList<LotTotals> closeRun(QSqlDatabase db, const SqlDialect& dialect, qint16 company, int runId);

private:
    void prepare();
    // Sets `assignments` (":N" bound to `n`) on the lot's header while this run holds it.
    void updateOwnHeader(const QString& assignments, int n, const QString& context);

    QSqlDatabase db_;
    const SqlDialect& dialect_;
    qint16 company_;
    PostingParameters params_;
    int lineBase_ = 0;
    int runId_ = 0;
    bool prepared_ = false;
    QSqlQuery removeLine_, insert_, mark_;
    // What a batch needs of each movement given to post().
    struct PendingLine {
        QString rowAddress;
        int line = 0;
        bool posted = false;  // as read
        QString nature;       // as the line takes it
    };
    std::vector<PendingLine> pending_;
    int batchSize_;
    int threadId_ = 0;
    QString user_;
    int written_ = 0;
    int takenByOthers_ = 0;
};

}  // namespace quenda::server
