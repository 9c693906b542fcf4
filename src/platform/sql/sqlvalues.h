#pragma once
// How variants meet QtSql, the same on the application server and in the client's direct queries,
// so that each side reads what the other wrote: bound parameter values, the stored date-time text,
// and the SQLite functions that PostgreSQL has built in. Pure functions; safe on any thread.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include "platform/format/datetime.h"
#include "platform/variant/variant.h"

struct sqlite3;

namespace quenda {

// "yyyy-MM-dd HH:mm:ss.zzz": the form date-times are bound and stored in.
QString sqlDateTimeText(TDateTime value);

// A variant as a bound value: unassigned and null bind as SQL NULL, an empty text stays an empty
// text, dates bind as sqlDateTimeText, Booleans as 1/0 when `booleanAsInteger` (SQLite). A
// currency binds as a double when the double reads back as the same amount, else as its exact
// decimal text ("922337203685477.5807").
// Throws Exception for an array, which has no SQL form.
QVariant sqlBindValue(const Variant& value, bool booleanAsInteger);

// The sqlite3 handle of an open QSQLITE connection; nullptr for anything else.
sqlite3* sqliteHandle(const QSqlDatabase& db);

// Registers CHR(code) → the one-character text of that code point (NULL outside Unicode).
// Returns false when the connection is not an open SQLite connection.
bool installSqliteChr(const QSqlDatabase& db);

}  // namespace quenda
