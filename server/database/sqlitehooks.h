#pragma once
// SQLite-specific set-up of a QtSql connection: the CHR function that the statements of the
// non-"MSSQL" branches use, the authorizer of the read-only connection, which allows reading
// and nothing else and refuses the tables that hold credentials, and the busy timeout.

#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include "platform/sql/sqlvalues.h"

namespace quenda::server {

using quenda::installSqliteChr;  // CHR(code), shared with the client's direct queries
// Allows SELECT, reading columns of tables other than `protectedTables`, functions and recursive
// common table expressions; denies every other action (writes, DDL, PRAGMA, ATTACH, transactions).
bool installSqliteReadOnlyAuthorizer(const QSqlDatabase& db);

// How long a statement waits for another connection's lock before SQLite reports it busy.
inline constexpr int kSqliteBusyTimeoutMs = 15000;
// Sets the connection's busy timeout; no effect on a connection that is not SQLite.
void setSqliteBusyTimeout(const QSqlDatabase& db, int milliseconds);
// True when the error is SQLite's "database is locked" or "database table is locked", for which
// trying again later may succeed.
bool isSqliteBusy(const QSqlError& error);

// The tables that no client command text may read (upper case).
const QStringList& protectedTables();

}  // namespace quenda::server
