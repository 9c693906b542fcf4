/*
 * Keeps the errors in memory in the order they were added and renders them on demand, as two data
 * packets or as rows of the server's log. Rendering leaves the list unchanged, so the forms can be
 * produced in any order, but each call of writeLog appends the entries again.
 */
#include "server/accounting/postingerrors.h"

#include "library/directerrorlog.h"
#include "platform/data/datapacket.h"
#include "server/database/transaction.h"

namespace quenda::server {

void PostingErrors::add(int recordNumber, const QString& key, const QString& message) {
    entries_.push_back({recordNumber, key, message});
}

QString PostingErrors::text(const Entry& e) {
    // An error of the run has no record to name, so its key is left out of the text as well.
    if (e.recordNumber <= 0) return e.message;
    // Key and message are filled in by one call, so a "%3" inside the key is not taken for a
    // placeholder.
    return QStringLiteral("Registro %1 (%2): %3").arg(e.recordNumber).arg(e.key, e.message);
}

QString PostingErrors::errorListPacket() const {
    DataPacket p;
    p.fields = {FieldDef{QStringLiteral("REG_ERRO"), FieldType::Integer},
                FieldDef{QStringLiteral("MSG_ERRO"), FieldType::String, 2048}};
    // REG_ERRO is the position in this list, not the movement's number: if record 17 failed first,
    // its row holds 1 and the 17 appears only in the message.
    int number = 0;
    for (const Entry& e : entries_)
        p.rows.push_back({Variant::fromInt32(++number), Variant(text(e).left(2048))});
    return encodeDataPacketText(p);
}

QString PostingErrors::xmlErrors() const {
    // The layout of the client's error and warning log, so that its AppendErrors takes the rows.
    DataPacket p;
    // The values of each row below must follow this field order, and texts are cut to the widths
    // declared here.
    p.fields = {FieldDef{QStringLiteral("Fecha"), FieldType::DateTime},
                FieldDef{QStringLiteral("Tipo"), FieldType::String, 25},
                FieldDef{QStringLiteral("Clave"), FieldType::String, 250},
                FieldDef{QStringLiteral("Mensaje"), FieldType::String, 4000},
                FieldDef{QStringLiteral("Parametros"), FieldType::String, 4000},
                FieldDef{QStringLiteral("Entorno"), FieldType::String, 5},
                FieldDef{QStringLiteral("Modulo"), FieldType::String, 4000}};
    const Variant when = Variant::fromDate(now());
    for (const Entry& e : entries_)
        p.rows.push_back({when, Variant(QStringLiteral("ERROR")), Variant(e.key.left(250)),
                          Variant(text(e).left(4000)),
                          e.recordNumber > 0 ? Variant(QStringLiteral("Registro=%1").arg(e.recordNumber)) : Variant::null(),
                          Variant(QStringLiteral("SRV")), Variant(QStringLiteral("QPyvorin.Procesar"))});
    return encodeDataPacketText(p);
}

void PostingErrors::writeLog(const QSqlDatabase& db, const QString& driver, GnLibreState state) const {
    // Leaves before the transaction starts, so a run without errors takes no write lock.
    if (entries_.empty()) return;
    // Under a write transaction from the start: on SQLite the log's lookups would otherwise hold
    // a read snapshot that its insert cannot upgrade once another thread has written.
    Transaction trx(db);
    DirectErrorLog log(state);
    log.InicLog(state.gStCodProg, state.gSmCodigoEmpresa, state.gInRmtLogP, db, driver, state.gStCodUsua,
                state.gDtFecProc, QString(), state.gInRmtThrd);
    for (const Entry& e : entries_) {
        // The record number goes to the log as a value of its own, so the message omits the
        // "Registro" prefix that text() adds.
        if (e.recordNumber > 0)
            log.GrabarLog(Variant::fromInt32(e.recordNumber), QStringLiteral("%1: %2").arg(e.key, e.message));
        else
            log.GrabarLogQ2(text(e));
    }
    trx.commit();
}

}  // namespace quenda::server
