/*
 * Runs parameterised SQL on a database connection and, for a query that is opened, copies the
 * whole result into a packet that the data set then holds. Setting the text collects its
 * parameters; opening and executing both go through one private step that opens the database if
 * needed, rewrites the names to positions and binds the values. Failures leave that step as
 * exceptions, so the code after it sees only statements that succeeded.
 */
#include "host/connection/squery.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include "host/connection/sdatabase.h"
#include "platform/sql/sqlvalues.h"

namespace quenda {
namespace {

// Chooses the column type that valueOf() later converts by, so a type added here needs its case
// there too. Anything not listed, strings included, becomes Memo and is read as text.
FieldType fieldTypeOf(QMetaType type) {
    switch (type.id()) {
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt: return FieldType::Integer;
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return FieldType::LargeInt;
    case QMetaType::Double:
    case QMetaType::Float: return FieldType::Float;
    case QMetaType::QDate: return FieldType::Date;
    case QMetaType::QTime: return FieldType::Time;
    case QMetaType::QDateTime: return FieldType::DateTime;
    case QMetaType::QByteArray: return FieldType::Blob;
    default: return FieldType::Memo;
    }
}

Variant valueOf(const QVariant& v, FieldType type) {
    // Nulls are caught first, because the conversions below would turn them into 0, false or empty
    // text.
    if (!v.isValid() || v.isNull()) return Variant::null();
    switch (type) {
    case FieldType::Boolean: return Variant(v.toBool());
    case FieldType::Integer: return Variant::fromInt32(v.toInt());
    case FieldType::LargeInt: return Variant::fromInt64(v.toLongLong());
    case FieldType::Float: return Variant(v.toDouble());
    case FieldType::Date: return Variant::fromDate(fromQDate(v.toDate()));
    case FieldType::Time: {
        const QTime t = v.toTime();
        return Variant::fromDate(encodeTime(t.hour(), t.minute(), t.second(), t.msec()));
    }
    case FieldType::DateTime: {
        const QDateTime dt = v.toDateTime();
        // Day and time of day are added into one date value, whereas a Time column carries the
        // time part alone.
        return Variant::fromDate(fromQDate(dt.date()) +
                                 encodeTime(dt.time().hour(), dt.time().minute(), dt.time().second(), dt.time().msec()));
    }
    case FieldType::Blob: return Variant::fromBinary(v.toByteArray());
    default: return Variant(v.toString());
    }
}

}  // namespace

void SQuery::SetSQL(const QStringList& lines) {
    sql_ = lines;
    params_.ParseSQL(Text(), true);
}

QSqlQuery SQuery::execute() {
    if (!database_) throw Exception(QStringLiteral("La consulta %1 no tiene base de datos").arg(objectName()));
    if (!database_->Connected()) database_->Open();
    QStringList occurrences;
    // The text is parsed again on a copy, so running the query leaves the caller's parameters and
    // their values alone.
    quenda::Params scratch = params_;
    const QString positional = scratch.ParseSQL(Text(), false, &occurrences);
    QSqlQuery q(database_->connection());
    // Must be set before the statement runs. Rows can then be read only once, front to back, which
    // is all doOpen() does.
    q.setForwardOnly(true);
    // PostgreSQL prepares only queries and data changes; a statement without parameters (DDL
    // among them) runs as it is.
    if (occurrences.isEmpty()) {
        if (!q.exec(positional))
            throw Exception(QStringLiteral("Error en la consulta %1: %2").arg(objectName(), q.lastError().text()));
        return q;
    }
    if (!q.prepare(positional))
        throw Exception(QStringLiteral("Error en la consulta %1: %2").arg(objectName(), q.lastError().text()));
    // Binding goes by position, one per occurrence: in "a = :X or b = :X" the value of X is bound
    // at 0 and at 1. A name with no parameter is bound as null.
    for (int i = 0; i < occurrences.size(); ++i) {
        const Param* p = params_.FindParam(occurrences[i]);
        q.bindValue(i, sqlBindValue(p ? p->Value() : Variant::null(), true));
    }
    if (!q.exec()) throw Exception(QStringLiteral("Error en la consulta %1: %2").arg(objectName(), q.lastError().text()));
    return q;
}

void SQuery::ExecSQL() {
    QSqlQuery q = execute();
    rowsAffected_ = q.numRowsAffected();
}

void SQuery::doOpen() {
    QSqlQuery q = execute();
    const QSqlRecord record = q.record();
    DataPacket packet;
    // Columns come from the result's description, not from its rows, so an empty result still
    // gives the data set its fields.
    for (int i = 0; i < record.count(); ++i) {
        FieldDef f;
        f.name = record.fieldName(i);
        f.type = fieldTypeOf(record.field(i).metaType());
        packet.fields.push_back(f);
    }
    while (q.next()) {
        PacketRow row;
        for (int i = 0; i < packet.fields.size(); ++i) row.push_back(valueOf(q.value(i), packet.fields[i].type));
        packet.rows.push_back(std::move(row));
    }
    // An opened query reports -1, which also wipes the count of an earlier ExecSQL().
    rowsAffected_ = -1;
    loadPacket(std::move(packet));
}

}  // namespace quenda
