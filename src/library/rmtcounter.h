#pragma once
// GenerarRMT: the next row number of a table for a company, from the counter of GN_CORMT. The
// number never goes back and is never one the table already holds (the table's own maximum
// counts too, for rows added without the counter).
//
// Concurrent callers, in this process or in others and on other connections, never get the
// same number: the read of the counter and of the table's maximum and the write of the new
// counter run in one transaction that holds a write lock from its first statement: BEGIN
// IMMEDIATE on SQLite, and on PostgreSQL a transaction-scoped advisory lock on (table,
// company), which also covers the first number of a table, when no counter row exists yet to
// lock. The call commits its own transaction, so it must not be made inside one the caller has
// open on the same connection.
//
// Threading: the thread that owns the connection.

#include <QSqlDatabase>
#include <QString>

#include "platform/variant/variant.h"

namespace quenda {

// pDataIn: a variant array of (company, table name, name of the table's number column).
// `driverName` is the connection's driver identifier ("SQLITE", "PG", …). Throws Exception for
// names that are not plain identifiers, and passes on the database's errors (nothing is
// written then).
qint32 GenerarRMT(const QSqlDatabase& db, const QString& driverName, const Variant& pDataIn);

}  // namespace quenda
