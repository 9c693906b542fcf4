#pragma once
// SQLite-specific set-up of a QtSql connection: the CHR function that the statements of the
// non-"MSSQL" branches use, and the authorizer of the read-only connection, which allows reading
// and nothing else and refuses the tables that hold credentials.

#include <QSqlDatabase>
#include <QStringList>

#include "platform/sql/sqlvalues.h"

namespace quenda::server {

using quenda::installSqliteChr;  // CHR(code), shared with the client's direct queries
// Allows SELECT, reading columns of tables other than `protectedTables`, functions and recursive
// common table expressions; denies every other action (writes, DDL, PRAGMA, ATTACH, transactions).
bool installSqliteReadOnlyAuthorizer(const QSqlDatabase& db);

// The tables that no client command text may read (upper case).
const QStringList& protectedTables();

}  // namespace quenda::server
