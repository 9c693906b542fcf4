#include "host/connection/squery.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include "host/connection/sdatabase.h"

namespace quenda {
namespace {

QVariant bindable(const Variant& v) {
    switch (v.type()) {
    case VarType::Empty:
    case VarType::Null: return QVariant(QMetaType::fromType<QString>());
    case VarType::Int8:
    case VarType::UInt8:
    case VarType::Int16:
    case VarType::UInt16:
    case VarType::Int32: return QVariant(v.toInt());
    case VarType::UInt32:
    case VarType::Int64: return QVariant(static_cast<qlonglong>(v.toInt64()));
    case VarType::UInt64: return QVariant(v.toString().toULongLong());
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency: return QVariant(v.toDouble());
    case VarType::Date: {
        // The same text form the application server stores, so both read each other's dates.
        const TDateTime value = v.toDate();
        const DateParts d = decodeDate(value);
        const TimeParts t = decodeTime(value);
        return QVariant(QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
                            .arg(d.year, 4, 10, QLatin1Char('0'))
                            .arg(d.month, 2, 10, QLatin1Char('0'))
                            .arg(d.day, 2, 10, QLatin1Char('0'))
                            .arg(t.hour, 2, 10, QLatin1Char('0'))
                            .arg(t.minute, 2, 10, QLatin1Char('0'))
                            .arg(t.second, 2, 10, QLatin1Char('0'))
                            .arg(t.msec, 3, 10, QLatin1Char('0')));
    }
    case VarType::Boolean: return QVariant(v.toBool() ? 1 : 0);
    case VarType::String: return v.stringRef().isNull() ? QVariant(QStringLiteral("")) : QVariant(v.stringRef());
    case VarType::Binary: return QVariant(v.toBinary());
    case VarType::Array: break;
    }
    throw Exception(QStringLiteral("Un arreglo no puede usarse como valor de un parámetro SQL"));
}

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
    quenda::Params scratch = params_;
    const QString positional = scratch.ParseSQL(Text(), false, &occurrences);
    QSqlQuery q(database_->connection());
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
    for (int i = 0; i < occurrences.size(); ++i) {
        const Param* p = params_.FindParam(occurrences[i]);
        q.bindValue(i, bindable(p ? p->Value() : Variant::null()));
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
    rowsAffected_ = -1;
    loadPacket(std::move(packet));
}

}  // namespace quenda
