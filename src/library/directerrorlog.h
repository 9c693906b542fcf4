#pragma once
// DirectErrorLog: writes a process's errors straight into the server's error log GN_DLOGE on a
// database connection, either at once (one row per company, session, user, program and thread:
// the first error inserts the row, later ones are appended to its text) or buffered (one row per
// error, written 50 at a time or when AplicarLogCache is called, in one transaction).
//
// The general library data module uses it on the connection its caller attaches; a process of
// the application server can use it on its own connection with a GnLibreState of its own. The
// key of the rows (company, user, program, process date, session, thread) is read from the
// state at every write, so the owner may change it between writes.
//
// Ownership: it keeps a reference to the state, which must outlive it, and the names of the
// connections it was given (looked up at each use, so that a connection closed or removed by its
// owner makes the next write fail instead of leaving a dangling handle here).
// Threading: the thread that owns the connection; not synchronised.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

#include "library/gnlibrestate.h"
#include "platform/variant/variant.h"

namespace quenda {

class DirectErrorLog {
public:
    explicit DirectErrorLog(GnLibreState& state) : state_(state) {}

    // Prepares direct writing on `pDataBase`, whose driver identifier is `pStDriverName` ("PG",
    // "SQLITE", "MSSQL", "ORA"): takes the user when the state has none, the program code (the
    // host executable's name when empty) as the program master GN_PROGR spells it (empty when
    // the master does not hold it), company, process date, session and thread, and builds the
    // statements of the driver. Throws Exception when no program code can be had, and passes on
    // the errors of the program lookup.
    void InicLog(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID,
                 const QSqlDatabase& pDataBase, const QString& pStDriverName,
                 const QString& pStCodUsua, TDateTime pDtFecProc, const QString& pStSqlQbe,
                 qint32 pInThreadID);
    // The same, then buffered writing.
    void InicLogCache(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID,
                      const QSqlDatabase& pDataBase, const QString& pStDriverName,
                      const QString& pStCodUsua, TDateTime pDtFecProc, const QString& pStSqlQbe,
                      qint32 pInThreadID);

    // Records an error with a code ("<b>code:</b>  message", the stored insert cut at 1024
    // characters) or without one (the message alone, never cut). Direct writing raises the
    // database's error with "Error GrabarLog: " in front.
    void GrabarLog(const Variant& pVaCodigo, const QString& pStMenErro);
    void GrabarLogQ2(const QString& pStMenErro);

    // Writes the buffered rows in one transaction. When any row fails the transaction is rolled
    // back at once and every row stays buffered for the next call. Never raises.
    void AplicarLogCache() noexcept;
    int PendingRows() const { return int(pending_.size()); }

    bool CacheLogErrores() const { return cached_; }
    void ClearCacheLogErrores() { cached_ = false; }  // back to direct writing

    // Moves direct writing (not the buffer) to another connection; the statements stay as built.
    void AttachDirect(const QSqlDatabase& db) { directConnection_ = db.connectionName(); }

    const QString& DriverName() const { return driverName_; }
    // The statements InicLog built; empty before.
    const QStringList& UpdateStatement() const { return updateSql_; }
    const QStringList& InsertStatement() const { return insertSql_; }

    // Writing straight to the database after this many buffered rows.
    static constexpr int kFilasCache = 50;

private:
    struct PendingRow {
        QString actUsua;
        TDateTime actHora;
        qint16 codEmpr;
        qint32 rmtLogp;
        QString codUsua, codProg;
        TDateTime fecProc;
        qint32 rmtThrd;
        QString text;
    };

    void grabar(const QString& text, bool cut);
    void writeDirect(const QString& text, bool cut);
    void insertRow(const QSqlDatabase& db, const PendingRow& row) const;
    PendingRow rowFor(const QString& text) const;

    GnLibreState& state_;
    bool cached_ = false;  // gBoCacheLogErrores
    QSqlDatabase directDb() const { return QSqlDatabase::database(directConnection_, false); }
    QSqlDatabase cacheDb() const { return QSqlDatabase::database(cacheConnection_, false); }

    QString directConnection_;
    QString cacheConnection_;
    QString driverName_;
    QStringList updateSql_, insertSql_;
    std::vector<PendingRow> pending_;
};

// The host executable's file name with every ".exe" removed: the program code by default.
QString NombreProgramaAnfitrion();

}  // namespace quenda
