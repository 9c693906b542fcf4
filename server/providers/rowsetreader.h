#pragma once
// Turns the rows of an executed query into a data packet: field types from the schema catalog
// (the main table's columns first, then any table's column of that name), from the driver for
// columns the catalog does not know; names spelled as the catalog or the statement spells them
// (PostgreSQL folds unquoted names to lower case). One call, one thread.

#include <QSqlQuery>

#include "platform/data/datapacket.h"

namespace quenda::server {

class SqlDialect;
class NamedValues;

DataPacket readRowSet(QSqlQuery& query, const SqlDialect& dialect, const QString& mainTable,
                      const QString& statementText);

// Binds the values of `names` (the order of a PositionalSql) from `values`; a missing name binds
// a null. Throws ServerError (invalid argument) for an array value.
void bindPositional(QSqlQuery& query, const SqlDialect& dialect, const QStringList& names,
                    const NamedValues& values);

}  // namespace quenda::server
