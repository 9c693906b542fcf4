/*
 * Records errors in a database log, either at once or through a buffer. InicLog fills the shared
 * state and builds the statements, so it has to run before the first write. GrabarLog and
 * GrabarLogQ2 clean the message, raise the error flag and hand the text to grabar, which either
 * queues a row or calls writeDirect. Direct writes and buffer flushes share insertRow, but each
 * looks up its own connection by name, and the two names can differ after AttachDirect.
 */
#include "library/directerrorlog.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "library/errortexts.h"
#include "library/librarystatements.h"
#include "library/sqlstatement.h"

namespace quenda {

QString NombreProgramaAnfitrion() {
    // applicationFilePath needs a QCoreApplication instance; without one the path comes from the
    // link the kernel keeps to the running executable.
    const QString path = QCoreApplication::instance()
                             ? QCoreApplication::applicationFilePath()
                             : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).fileName().remove(QStringLiteral(".exe"), Qt::CaseInsensitive);
}

void DirectErrorLog::InicLog(const QString& pStNomProg, qint16 pSmCodigoEmpresa,
                             qint32 pInSessionID, const QSqlDatabase& pDataBase,
                             const QString& pStDriverName, const QString& pStCodUsua,
                             TDateTime pDtFecProc, const QString& /*pStSqlQbe*/,
                             qint32 pInThreadID) {
    // Back to direct writing, but pending_ is not emptied: rows still buffered go to the
    // connection named below at the next AplicarLogCache.
    cached_ = false;
    if (state_.gStCodUsua.trimmed().isEmpty())
        state_.gStCodUsua = pStCodUsua;
    state_.gStCodProg = pStNomProg;
    state_.gSmCodigoEmpresa = pSmCodigoEmpresa;
    state_.gBoIndErro = false;

    directConnection_ = pDataBase.connectionName();
    cacheConnection_ = pDataBase.connectionName();
    driverName_ = pStDriverName;

    if (state_.gStCodProg.trimmed().isEmpty())
        state_.gStCodProg = NombreProgramaAnfitrion();
    if (state_.gStCodProg.trimmed().isEmpty())
        throw Exception(
            QStringLiteral("Error al iniciar Log de Errores: El código de programa no ha sido "
                           "encontrado en el maestro de programas."));

    // The blank check comes before this lookup, so a program that the lookup does not find raises
    // nothing; its code just becomes empty.
    SqlStatement lookup(directDb(), LibraryStatements::BuscarPrograma());
    lookup.bind(QStringLiteral("PSTCODPROG"), Variant(state_.gStCodProg)).exec();
    state_.gStCodProg = lookup.next() ? lookup.value(0).toString().trimmed() : QString();

    state_.gDtFecProc = pDtFecProc;
    state_.gInRmtLogP = pInSessionID;
    state_.gInRmtThrd = pInThreadID;

    // Built last: if the lookup throws on the first call, both lists stay empty and writeDirect
    // refuses to write.
    updateSql_ = LibraryStatements::ActualizarDetalleLog(driverName_);
    insertSql_ = LibraryStatements::InsertarDetalleLog(driverName_);
}

void DirectErrorLog::InicLogCache(const QString& pStNomProg, qint16 pSmCodigoEmpresa,
                                  qint32 pInSessionID, const QSqlDatabase& pDataBase,
                                  const QString& pStDriverName, const QString& pStCodUsua,
                                  TDateTime pDtFecProc, const QString& pStSqlQbe,
                                  qint32 pInThreadID) {
    InicLog(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase, pStDriverName, pStCodUsua,
            pDtFecProc, pStSqlQbe, pInThreadID);
    // Set after InicLog, which clears it; when InicLog throws, the log stays in direct mode.
    cached_ = true;
}

void DirectErrorLog::GrabarLog(const Variant& pVaCodigo, const QString& pStMenErro) {
    const QString mensaje = LimpiarMensajeDriver(pStMenErro);
    // Raised before the write, so the flag stands even when the write itself fails.
    state_.gBoIndErro = true;
    grabar(TextoErrorConCodigo(pVaCodigo, mensaje), true);
}

void DirectErrorLog::GrabarLogQ2(const QString& pStMenErro) {
    const QString mensaje = LimpiarMensajeDriver(pStMenErro);
    state_.gBoIndErro = true;
    grabar(mensaje, false);
}

// The values follow the field order of PendingRow, with the user filling both actUsua and codUsua.
// The time is taken here, so a buffered row carries the moment of its error and not that of the
// flush.
DirectErrorLog::PendingRow DirectErrorLog::rowFor(const QString& text) const {
    return {state_.gStCodUsua,
            now(),
            state_.gSmCodigoEmpresa,
            state_.gInRmtLogP,
            state_.gStCodUsua,
            state_.gStCodProg,
            state_.gDtFecProc,
            state_.gInRmtThrd,
            text};
}

void DirectErrorLog::grabar(const QString& text, bool cut) {
    if (cached_) {
        pending_.push_back(rowFor(cut ? text.left(kLongitudTextoError) : text));
        // A failed flush keeps its rows, so the size stays at or above the limit and each further
        // error tries again. Flush failures are not reported to the caller.
        if (int(pending_.size()) >= kFilasCache)
            AplicarLogCache();
        return;
    }
    try {
        writeDirect(text, cut);
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("Error GrabarLog: ") + e.message());
    }
}

void DirectErrorLog::writeDirect(const QString& text, bool cut) {
    if (insertSql_.isEmpty())
        throw Exception(QStringLiteral("El log de errores no ha sido iniciado"));
    const Variant empresa = Variant::fromInt16(state_.gSmCodigoEmpresa);
    const Variant sesion = Variant::fromInt32(state_.gInRmtLogP);
    const Variant usuario(state_.gStCodUsua.trimmed().toUpper());
    const Variant programa(state_.gStCodProg.trimmed().toUpper());
    const Variant hilo = Variant::fromInt32(state_.gInRmtThrd);

    SqlStatement count(directDb(), LibraryStatements::ContarDetalleLog());
    count.bind(QStringLiteral("PSM_COD_EMPR"), empresa)
        .bind(QStringLiteral("PIN_RMT_LOGP"), sesion)
        .bind(QStringLiteral("PST_COD_USUA"), usuario)
        .bind(QStringLiteral("PST_COD_PROG"), programa)
        .bind(QStringLiteral("PIN_RMT_THRD"), hilo)
        .exec();
    const qint64 conteo = count.next() ? count.value(0).toInt64() : 0;

    // An existing row for these five keys receives the whole text through the update; the cut to
    // kLongitudTextoError applies only when the row is first inserted. The process date is not
    // among the keys bound for the count.
    if (conteo > 0) {
        SqlStatement update(directDb(), updateSql_);
        update.bind(QStringLiteral("PST_TXT_ERRO"), Variant(text))
            .bind(QStringLiteral("PSM_COD_EMPR"), empresa)
            .bind(QStringLiteral("PIN_RMT_LOGP"), sesion)
            .bind(QStringLiteral("PST_COD_USUA"), usuario)
            .bind(QStringLiteral("PST_COD_PROG"), programa)
            .bind(QStringLiteral("PIN_RMT_THRD"), hilo)
            .exec();
        return;
    }
    insertRow(directDb(), rowFor(cut ? text.left(kLongitudTextoError) : text));
}

// Takes the connection as a parameter so that a flush can pass the one holding its open
// transaction.
void DirectErrorLog::insertRow(const QSqlDatabase& db, const PendingRow& row) const {
    SqlStatement insert(db, insertSql_);
    insert.bind(QStringLiteral("PST_ACT_USUA"), Variant(row.actUsua))
        .bind(QStringLiteral("PDT_ACT_HORA"), Variant::fromDate(row.actHora))
        .bind(QStringLiteral("PST_ACT_ESTA"), Variant(QStringLiteral("A")))
        .bind(QStringLiteral("PSM_COD_EMPR"), Variant::fromInt16(row.codEmpr))
        .bind(QStringLiteral("PIN_RMT_LOGP"), Variant::fromInt32(row.rmtLogp))
        .bind(QStringLiteral("PST_COD_USUA"), Variant(row.codUsua))
        .bind(QStringLiteral("PST_COD_PROG"), Variant(row.codProg))
        .bind(QStringLiteral("PDT_FEC_PROC"), Variant::fromDate(row.fecProc))
        .bind(QStringLiteral("PIN_RMT_ERRO"), Variant::fromInt32(0))
        .bind(QStringLiteral("PIN_RMT_THRD"), Variant::fromInt32(row.rmtThrd))
        .bind(QStringLiteral("PST_TXT_ERRO"), Variant(row.text))
        .exec();
}

// Since the function is noexcept, an escaping exception would end the process; the outer catch
// therefore covers the connection lookup and the transaction calls too.
void DirectErrorLog::AplicarLogCache() noexcept {
    if (pending_.empty())
        return;
    try {
        QSqlDatabase db = cacheDb();
        // A connection that is closed or no longer registered fails here, and the rows stay
        // buffered.
        if (!db.transaction())
            return;
        try {
            for (const PendingRow& row : pending_) insertRow(db, row);
        } catch (...) {
            // Rolled back at once rather than left open for the next call: an open transaction
            // would hold the database's write lock and take later statements of this connection
            // down with it when it is finally rolled back.
            db.rollback();
            return;
        }
        if (!db.commit()) {
            db.rollback();
            return;
        }
        // Emptied only after a successful commit; clearing earlier would lose the rows on a
        // rollback.
        pending_.clear();
    } catch (...) {
    }
}

}  // namespace quenda
