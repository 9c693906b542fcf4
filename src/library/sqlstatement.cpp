/*
 * Turns a statement with named parameters into positional form once, at construction, and keeps
 * one value slot for each "?" in step with the list of names. Values wait in those slots until the
 * statement runs and are then sent by position. Rows are read forward only, and each column is
 * converted to a Variant by its Qt type.
 */
#include "library/sqlstatement.h"

#include <QSqlError>
#include <QVariant>

#include "platform/data/params.h"
#include "platform/sql/sqlvalues.h"

namespace quenda {
namespace {

// Tests for null before looking at the type, because a null column still reports its type and
// would otherwise read as 0 or an empty text.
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

// Prefers the database's own message and falls back to Qt's text when the database gave none.
[[noreturn]] void fail(const QSqlQuery& query) {
    const QSqlError error = query.lastError();
    throw Exception(error.databaseText().isEmpty() ? error.text() : error.databaseText());
}

}  // namespace

SqlStatement::SqlStatement(const QSqlDatabase& db, const QString& sql) : db_(db), query_(db) {
    Params scratch;
    positional_ = scratch.ParseSQL(sql, false, &names_);
    // Slots start as null, so a parameter that is not bound is sent as null.
    values_.resize(std::size_t(names_.size()), Variant::null());
    query_.setForwardOnly(true);
}

SqlStatement& SqlStatement::bind(const QString& name, const Variant& value) {
    // No early exit: "a = :X or b = :X" has two slots named X and both take the value. An unknown
    // name changes nothing.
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
    // The slots keep their values after a run, so a repeated exec needs a bind only for what
    // changes.
    for (int i = 0; i < names_.size(); ++i) query_.bindValue(i, sqlBindValue(values_[std::size_t(i)], true));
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
