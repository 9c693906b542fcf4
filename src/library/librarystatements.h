#pragma once
// The statement texts that the general library sends, kept in one place so that the client
// module, the application server's allow-list checks and the server's own processes use the
// very same texts. Statements that differ by database choose their form by the driver
// identifier: "MSSQL" and "ORA" have their own; every other identifier ("SQLITE", "PG", and a
// driver name written in another letter case) takes the portable form. Pure functions; any thread.

#include <QString>
#include <QStringList>

namespace quenda::LibraryStatements {

// ---- Sent through the application server's EjecutarSQL (values in the order of the names)
// :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, :PST_COD_PROG
QString BorrarDetalleLog();  // GN_DLOGE of a session
QString BorrarLog();         // GN_LOGPR of a session
// :PSM_COD_EMPR, :PIN_RMT_IPRO, :PST_COD_USUA, :PST_COD_PROG
QString BorrarRegistroProceso();  // GN_RGPRO of a session

// ---- The direct server log (GN_DLOGE), as lines
QStringList BuscarPrograma();    // :PSTCODPROG → COD_PROG of GN_PROGR
QStringList ContarDetalleLog();  // CONTEO of one thread's rows
QStringList ActualizarDetalleLog(const QString& driverName);  // appends :PST_TXT_ERRO after CR LF
QStringList InsertarDetalleLog(const QString& driverName);    // RMT_ERRO only for "ORA"

// ---- Counters (GN_CORMT) and run flags (GN_DLOGF)
QString LeerContador();  // :P_COD_EMPR, :P_NOM_TABL → RMT_MAXI
// SECUENCIAL: the table's largest number of a company. The names are checked identifiers.
QString MaximoTabla(const QString& table, const QString& column);
QString InsertarContador();    // :P_COD_EMPR, :P_NOM_TABL, :P_RMT_MAXI
QString ActualizarContador();  // :P_RMT_MAXI, :P_COD_EMPR, :P_NOM_TABL
QString InsertarBandera();

// ---- Session set-up of the module's own connection, in order (none for most drivers)
QStringList AlConectar(const QString& driverName);

}  // namespace quenda::LibraryStatements
