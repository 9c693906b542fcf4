#include "library/sqlstatement.h"

#include <QSqlError>
#include <QVariant>

#include "platform/data/params.h"

namespace quenda {
namespace {

QVariant bindable(const Variant& v) {
    switch (v.type()) {
        case VarType::Empty:
        case VarType::Null:
            return QVariant(QMetaType::fromType<QString>());
        case VarType::Int8:
        case VarType::UInt8:
        case VarType::Int16:
        case VarType::UInt16:
        case VarType::Int32:
            return QVariant(v.toInt());
        case VarType::UInt32:
        case VarType::Int64:
            return QVariant(static_cast<qlonglong>(v.toInt64()));
        case VarType::UInt64:
            return QVariant(v.toString().toULongLong());
        case VarType::Single:
        case VarType::Double:
        case VarType::Currency:
            return QVariant(v.toDouble());
        case VarType::Date: {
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
        case VarType::Boolean:
            return QVariant(v.toBool() ? 1 : 0);
        case VarType::String:
            return QVariant(v.stringRef().isNull() ? QStringLiteral("") : v.stringRef());
        case VarType::Binary:
            return QVariant(v.toBinary());
        case VarType::Array:
            break;
    }
    throw Exception(QStringLiteral("Un arreglo no puede usarse como valor de un parámetro SQL"));
}

Variant fromColumn(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return Variant::null();
    switch (v.metaType().id()) {
        case QMetaType::Bool:
            return Variant(v.toBool());
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
            return Variant::fromInt32(v.toInt());
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return Variant::fromInt64(v.toLongLong());
        case QMetaType::Float:
        case QMetaType::Double:
            return Variant(v.toDouble());
        case QMetaType::QDateTime:
            return Variant::fromDate(fromQDateTime(v.toDateTime()));
        case QMetaType::QDate:
            return Variant::fromDate(fromQDate(v.toDate()));
        case QMetaType::QByteArray:
            return Variant::fromBinary(v.toByteArray());
        default:
            return Variant(v.toString());
    }
}

[[noreturn]] void fail(const QSqlQuery& query) {
    const QSqlError error = query.lastError();
    throw Exception(error.databaseText().isEmpty() ? error.text() : error.databaseText());
}

}  // namespace

SqlStatement::SqlStatement(const QSqlDatabase& db, const QString& sql) : db_(db), query_(db) {
    Params scratch;
    positional_ = scratch.ParseSQL(sql, false, &names_);
    values_.resize(std::size_t(names_.size()), Variant::null());
    query_.setForwardOnly(true);
}

SqlStatement& SqlStatement::bind(const QString& name, const Variant& value) {
    for (int i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0)
            values_[std::size_t(i)] = value;
    return *this;
}

SqlStatement& SqlStatement::exec() {
    if (names_.isEmpty()) {
        if (!query_.exec(positional_))
            fail(query_);
        return *this;
    }
    if (!query_.prepare(positional_))
        fail(query_);
    for (int i = 0; i < names_.size(); ++i) query_.bindValue(i, bindable(values_[std::size_t(i)]));
    if (!query_.exec())
        fail(query_);
    return *this;
}

Variant SqlStatement::value(int column) const {
    return fromColumn(query_.value(column));
}

void SqlStatement::execDirect(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql))
        fail(query);
}

}  // namespace quenda
