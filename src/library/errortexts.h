#pragma once
// How the error log writes an error: the driver markers that a database message loses, the code
// text in front of a message and the width of a stored error text. Pure functions; any thread.

#include <QString>

#include "platform/variant/variant.h"

namespace quenda {

// The stored width of an error text: the client list's column, and the first insert of a row.
inline constexpr int kLongitudTextoError = 1024;

// The message without the markers that database drivers put in front of their texts ("[ODBC]",
// "[SQL Server]", "dbo." and the like), each removed wherever it occurs, in any letter case.
QString LimpiarMensajeDriver(const QString& pStMensaje);

// The code as the log writes it: a number (a numeric text included, unassigned as 0) by the
// pattern "0" (00123 gives 123, 12.6 gives 13); anything else as its text (A12 stays A12, a
// null gives an empty text).
QString TextoCodigoError(const Variant& pVaCodigo);

// "<b>" + code text + ":</b>  " + message: the code shown in bold in the reports.
QString TextoErrorConCodigo(const Variant& pVaCodigo, const QString& pStMensaje);

}  // namespace quenda
