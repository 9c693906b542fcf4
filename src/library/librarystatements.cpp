/*
 * Supplies SQL texts with named placeholders; nothing is executed or bound here, so a caller must
 * bind values under the names each text uses. The log functions limit their rows by company,
 * session, user and program, and GenerarRMT runs the counter functions as read, maximum, then
 * insert or update. Where databases differ, the driver identifier picks the form. The functions
 * share no state, but some texts depend on one another: the count and the update of the detail log
 * must select the same rows.
 */
#include "library/librarystatements.h"

namespace quenda::LibraryStatements {

// Has no RMT_THRD condition, so it removes the rows of every thread of the session, while the
// count and the update below work on one thread. Both sides are trimmed and upper-cased, so
// blank-padded codes still match.
QString BorrarDetalleLog() {
    return QStringLiteral(
        " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP) "
        "   "
        "AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    "
        "AND (UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ");
}

// Takes the same four placeholders in the same order as BorrarDetalleLog, so one list of values
// serves both.
QString BorrarLog() {
    return QStringLiteral(
        " DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP) "
        "   "
        "AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    "
        "AND (UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ");
}

QString BorrarRegistroProceso() {
    return QStringLiteral(
        " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = "
        ":PIN_RMT_IPRO) AND "
        "       (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER "
        "(:PST_COD_PROG)) ");
}

QStringList BuscarPrograma() {
    return {QStringLiteral("SELECT COD_PROG"), QStringLiteral("FROM GN_PROGR"),
            QStringLiteral("WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)")};
}

// The conditions equal those of ActualizarDetalleLog: a CONTEO of 0 means that the update would
// change no row and an insert is needed. Only the column side is trimmed, so bind the codes
// without trailing blanks.
QStringList ContarDetalleLog() {
    return {QStringLiteral("SELECT COUNT(COD_EMPR) AS CONTEO"),
            QStringLiteral("FROM GN_DLOGE"),
            QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR"),
            QStringLiteral("  AND RMT_LOGP = :PIN_RMT_LOGP"),
            QStringLiteral("  AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)"),
            QStringLiteral("  AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG)"),
            QStringLiteral("  AND RMT_THRD = :PIN_RMT_THRD")};
}

QStringList ActualizarDetalleLog(const QString& driverName) {
    QStringList sql{QStringLiteral(" UPDATE GN_DLOGE SET ")};
    // SQL Server joins text with + and names the function CHAR; the cast lets + work on old text
    // column types and keeps long logs from being cut. The comparison is exact, so "mssql" takes
    // the other branch.
    if (driverName == u"MSSQL")
        sql << QStringLiteral(
            " TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO ");
    else
        sql << QStringLiteral(" TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO ");
    sql << QStringLiteral(" WHERE COD_EMPR = :PSM_COD_EMPR ")
        << QStringLiteral("   AND RMT_LOGP = :PIN_RMT_LOGP ")
        << QStringLiteral("   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) ")
        << QStringLiteral("   AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) ")
        << QStringLiteral("   AND RMT_THRD = :PIN_RMT_THRD ");
    return sql;
}

QStringList InsertarDetalleLog(const QString& driverName) {
    // Decided once because the extra column and its value must appear together: ten columns and
    // ten values normally, eleven of each for "ORA".
    const bool oracle = driverName == u"ORA";
    QStringList sql{QStringLiteral(" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, "),
                    QStringLiteral("                       COD_EMPR, RMT_LOGP, COD_USUA, "),
                    QStringLiteral("                       COD_PROG, FEC_PROC, "),
                    QStringLiteral("                       RMT_THRD, TXT_ERRO  ")};
    if (oracle)
        sql << QStringLiteral(", RMT_ERRO ");
    sql << QStringLiteral(") ")
        << QStringLiteral(" VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, ")
        << QStringLiteral("         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, ")
        << QStringLiteral("         :PST_COD_PROG, :PDT_FEC_PROC, ")
        << QStringLiteral("         :PIN_RMT_THRD, :PST_TXT_ERRO  ");
    if (oracle)
        sql << QStringLiteral(", :PIN_RMT_ERRO ");
    sql << QStringLiteral(") ");
    return sql;
}

QString LeerContador() {
    return QStringLiteral(
        " SELECT RMT_MAXI  FROM GN_CORMT  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER (NOM_TABL) = "
        "UPPER (:P_NOM_TABL)) ");
}

// Table and column names cannot be bound as parameters, so they are joined into the text; the
// caller must check them first, as GenerarRMT does. With no rows for the company, MAX still
// returns one row, holding null.
QString MaximoTabla(const QString& table, const QString& column) {
    return QStringLiteral(" SELECT MAX (") + column + QStringLiteral(") AS SECUENCIAL ") +
           QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE (COD_EMPR = :P_COD_EMPR) ");
}

// There is no column list, so the values follow the table's column order; adding or moving a
// column in GN_CORMT breaks this text.
QString InsertarContador() {
    return QStringLiteral(
        " INSERT INTO GN_CORMT  VALUES (:P_COD_EMPR, UPPER (:P_NOM_TABL), :P_RMT_MAXI) ");
}

QString ActualizarContador() {
    return QStringLiteral(
        " UPDATE GN_CORMT SET RMT_MAXI = :P_RMT_MAXI  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER "
        "(NOM_TABL) = UPPER "
        "(:P_NOM_TABL)) ");
}

// These placeholders have no underscore after the prefix (:PSTACT_USUA, not :PST_ACT_USUA), so
// names bound for InsertarDetalleLog do not fit here.
QString InsertarBandera() {
    return QStringLiteral(
        "INSERT INTO GN_DLOGF(ACT_USUA, ACT_HORA, ACT_ESTA,                      COD_EMPR, "
        "RMT_LOGP, COD_USUA, "
        "COD_PROG,                      FEC_PROC, RMT_FLAG, TXT_FLAG )               "
        "VALUES(:PSTACT_USUA, "
        ":PDTACT_HORA,                      :PSTACT_ESTA, :PSMCOD_EMPR,                      "
        ":PINRMT_LOGP,      "
        "                              :PSTCOD_USUA, :PSTCOD_PROG,                      "
        ":PDTFEC_PROC, "
        ":PINRMT_FLAG,                      :PSTTXT_FLAG ) ");
}

QStringList AlConectar(const QString& driverName) {
    // Upper-cased first, so "mssql" is recognised here, unlike in the detail log functions. Both
    // set-ups make the session read 03/04 as 3 April.
    const QString driver = driverName.toUpper();
    if (driver == u"MSSQL")
        return {QStringLiteral("SET NOCOUNT OFF"), QStringLiteral("SET DATEFORMAT dmy")};
    if (driver == u"ORA")
        return {QStringLiteral("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'")};
    return {};
}

}  // namespace quenda::LibraryStatements
