#pragma once
// SQLite-specific set-up of a QtSql connection: the CHR function that the statements of the
// non-"MSSQL" branches use, the busy timeout, and the guards of the read-only connection: an
// authorizer that allows reading and nothing else and refuses the tables that hold credentials,
// and the read scope, which shows a client text only the rows of the calling session's company
// (and of its user).

#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include "platform/sql/sqlvalues.h"

namespace quenda::server {

using quenda::installSqliteChr;  // CHR(code), shared with the client's direct queries
// Shadows each table that holds company or user rows with a temporary view of the same name that
// shows only the rows of the current read scope (none when no scope is set). Before query_only.
bool installSqliteReadScope(const QSqlDatabase& db);
// The scope of the client texts that this thread runs next on its read-only connection.
void setSqliteReadScope(int company, const QString& user);
void clearSqliteReadScope();

// Allows SELECT, reading columns of tables other than `protectedTables`, functions and recursive
// common table expressions, company tables only through their scope views; denies every other
// action (writes, DDL, PRAGMA, ATTACH, transactions).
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
