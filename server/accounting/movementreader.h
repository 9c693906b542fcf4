#pragma once
// Reads the movement records of one thread's range. The run's records are those of the session's
// company with the chosen process date, process identification and accounting code, numbered
// from 1 in the table's key order, as the client's copy of them is (its query asks for the login
// company's movements only). When the client sent the range's rows, their keys say which records
// are meant and the values are read from the table, never taken from the packet.
//
// Threading: the thread that owns the connection.

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <vector>

#include "server/accounting/movement.h"
#include "server/accounting/postingparameters.h"
#include "server/database/sqldialect.h"

namespace quenda::server {

class MovementReader {
public:
    MovementReader(QSqlDatabase db, const SqlDialect& dialect, qint16 company, const PostingParameters& params);

    // Records whose numbers lie in [first, last]; `visit` is called in record order and returns
    // false to stop reading.
    void readRange(int first, int last, const std::function<bool(Movement&&)>& visit);
    // The records named by the rows of a data packet (the thread's range from `first` on); a
    // row without its record in the table is skipped.
    void readPacket(const QString& xmlData, int first, const std::function<bool(Movement&&)>& visit);
    // How many records the run has.
    int countRun();

private:
    QSqlDatabase db_;
    const SqlDialect& dialect_;
    qint16 company_;
    PostingParameters params_;
};

}  // namespace quenda::server
