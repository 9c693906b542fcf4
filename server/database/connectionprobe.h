#pragma once
// Whether a pooled connection can still be used: a PostgreSQL connection whose server ended it
// (a restart, an administrator) still looks open to QtSql until a statement fails on it. The
// probe asks libpq and looks, without waiting, whether the server wrote to an idle connection,
// which on our connections only happens when it ends them. Costs a system call, no round trip.
// The thread that owns the connection.

#include <QSqlDatabase>

namespace quenda::server {

// False when `db` is a PostgreSQL connection that is broken or was ended by its server; true
// for every other connection, and for one inside a transaction (it is in use).
bool connectionStillUsable(const QSqlDatabase& db);

}  // namespace quenda::server
