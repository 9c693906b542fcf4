#pragma once
// How values cross between Variant and QtSql for one database kind: dates, Booleans and binary
// are stored differently on SQLite and PostgreSQL, and both must read back as the same Variant.
// Stateless apart from the kind; safe on any thread.
//
// Date-times are stored as text "yyyy-MM-dd HH:mm:ss.zzz" on SQLite (sorts and compares as
// dates) and as timestamp without time zone on PostgreSQL; both are bound as that text, so the
// wall-clock value never passes through a time zone.

#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "platform/data/datapacket.h"
#include "platform/variant/variant.h"

namespace quenda::server {

class SqlDialect {
public:
    enum class Kind { Sqlite, Postgres };
    explicit SqlDialect(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }

    // The value to bind for a Variant; throws ServerError (invalid argument) for an array.
    QVariant bindValue(const Variant& value) const;
    // The Variant of a column value read as the given field type; a null reads as Null. Integers
    // and amounts are read exactly: a value that does not fit the type (a fraction or a number
    // beyond an integer's range, an amount beyond the currency's range or with more than four
    // decimals) throws ServerError (SQL error) instead of wrapping or rounding.
    Variant readValue(const QVariant& value, FieldType type) const;
    // The integer type widened so that the value fits (a larger integer type, or Float for a
    // number with a fraction); any other type, or a value that fits, keeps the type as it is.
    FieldType widenToFit(FieldType type, const QVariant& value) const;
    // The field type for a column the schema catalog does not know, from the driver's type.
    FieldType inferFieldType(QMetaType driverType) const;

    static QString dateTimeText(TDateTime value);
    static bool parseDateTimeText(const QString& text, TDateTime& out);

private:
    Kind kind_;
};

// Runs a prepared query; throws ServerError (SQL error) with the driver's text on failure.
void execOrThrow(QSqlQuery& query, const QString& context);
void prepareOrThrow(QSqlQuery& query, const QString& sql, const QString& context);

}  // namespace quenda::server
