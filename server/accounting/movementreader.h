#pragma once
// Reads the movement records of one thread's range. The run's records are those of the session's
// company with the chosen process date, process identification and accounting code, numbered
// from 1 in the table's key order, as the client's copy of them is (its query asks for the login
// company's movements only). When the client sent the range's rows, their keys say which records
// are meant and the values are read from the table, never taken from the packet.
//
// For a posting that checks and posts in one read (PostgreSQL), the reader locks the records it
// reads (FOR UPDATE, inside the caller's transaction), so that what was checked is what gets
// marked and lined, and a run over the same records waits until this one commits and then reads
// them as posted. The records before the range are located without a lock: threads of a run lock
// only their own ranges.
//
// A posting whose statements take the line values (sub-accounts, base, remark, document date)
// from the rows themselves leaves them out of the read, and reads each row's address instead
// (Movement::rowAddress), by which its statements find the rows again: on PostgreSQL the locked
// rows, on SQLite the rows read under the posting transaction's write lock.
//
// Threading: the thread that owns the connection.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "server/accounting/movement.h"
#include "server/accounting/postingparameters.h"
#include "server/database/sqldialect.h"

namespace quenda::server {

struct MovementReadOptions {
    bool lockRows = false;   // FOR UPDATE: PostgreSQL, inside a transaction
    // false: only the key, the checked values, the posted mark and the row's address
    bool lineValues = true;
    int blockSize = 500;  // records per read
};

class MovementReader {
public:
    using Options = MovementReadOptions;
    MovementReader(QSqlDatabase db, const SqlDialect& dialect, qint16 company, const PostingParameters& params,
                   Options options = {});

    // Records whose numbers lie in [first, last]; `visit` is called in record order and returns
    // false to stop reading. No statement of the reader is open while `visit` runs, so it may
    // write and commit on the connection.
    void readRange(int first, int last, const std::function<bool(Movement&&)>& visit);
    // Called by a visitor that committed: the records still to visit are read again from the
    // database instead of taken from the block read before the commit.
    void discardReadAhead();
    // The records named by the rows of a data packet (the thread's range from `first` on); a
    // row without its record in the table is skipped.
    void readPacket(const QString& xmlData, int first, const std::function<bool(Movement&&)>& visit);
    // How many records the run has.
    int countRun();

private:
    void bindRun(QSqlQuery& q) const;
    void bindCompanyRun(QSqlQuery& q) const;  // the run's filter with the session's company
    std::vector<Movement> fetch(QSqlQuery& q, int firstNumber) const;
    std::vector<Movement> readBlockAt(int offset, int count, int firstNumber);
    // The records after the key of `after` (from it on with `inclusive`), in key order.
    std::vector<Movement> readBlockAfter(const Movement& after, int count, int firstNumber, bool inclusive = false);
    // The key of the record at `offset` in the run, read without a lock; nothing past the end.
    std::optional<Movement> keyAt(int offset);
    QString columns() const;
    QString lockClause() const;
    QSqlQuery newQuery() const;  // for a read of whole blocks
    Movement read(const QSqlQuery& q, int recordNumber) const;

    QSqlDatabase db_;
    const SqlDialect& dialect_;
    qint16 company_;
    PostingParameters params_;
    Options options_;
    bool readAheadStale_ = false;
    QSqlQuery after_;  // readBlockAfter's statement (exclusive), prepared on first use
    bool afterPrepared_ = false;
};

}  // namespace quenda::server
