#pragma once
// SQLite-specific set-up of a QtSql connection: the CHR function that the statements of the
// non-"MSSQL" branches use, and the authorizer of the read-only connection, which allows reading
// and nothing else and refuses the tables that hold credentials.

#include <QSqlDatabase>
#include <QStringList>

namespace quenda::server {

// Registers CHR(code) → the one-character text of that code point. Returns false when the
// connection is not an open SQLite connection.
bool installSqliteChr(const QSqlDatabase& db);
// Allows SELECT, reading columns of tables other than `protectedTables`, functions and recursive
// common table expressions; denies every other action (writes, DDL, PRAGMA, ATTACH, transactions).
bool installSqliteReadOnlyAuthorizer(const QSqlDatabase& db);

// The tables that no client command text may read (upper case).
const QStringList& protectedTables();

}  // namespace quenda::server
