/*
 * Converts variants and date-times into the values and texts given to QtSql, and adds a CHR
 * function to SQLite connections. sqlBindValue turns one variant into one bound value and uses
 * sqlDateTimeText for dates. installSqliteChr gets the raw handle through sqliteHandle and
 * registers chrFunction, which SQLite then calls while it runs a statement.
 */
#include "platform/sql/sqlvalues.h"

#include <QSqlDriver>

#include "platform/variant/fixeddecimal.h"

#include <sqlite3.h>

namespace quenda {

namespace {

void chrFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const sqlite3_int64 code = sqlite3_value_int64(argv[0]);
    if (code < 0 || code > 0x10FFFF) {
        sqlite3_result_null(context);
        return;
    }
    const char32_t ucs4 = static_cast<char32_t>(code);
    const QByteArray utf8 = QString::fromUcs4(&ucs4, 1).toUtf8();
    // The length is in bytes, two for code 241. SQLITE_TRANSIENT makes SQLite copy them, because
    // utf8 is gone when the function returns.
    sqlite3_result_text(context, utf8.constData(), static_cast<int>(utf8.size()),
                        SQLITE_TRANSIENT);
}

}  // namespace

QString sqlDateTimeText(TDateTime value) {
    const DateParts d = decodeDate(value);
    const TimeParts t = decodeTime(value);
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
        .arg(d.year, 4, 10, QLatin1Char('0'))
        .arg(d.month, 2, 10, QLatin1Char('0'))
        .arg(d.day, 2, 10, QLatin1Char('0'))
        .arg(t.hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute, 2, 10, QLatin1Char('0'))
        .arg(t.second, 2, 10, QLatin1Char('0'))
        .arg(t.msec, 3, 10, QLatin1Char('0'));
}

QVariant sqlBindValue(const Variant& v, bool booleanAsInteger) {
    switch (v.type()) {
        case VarType::Empty:
        case VarType::Null: return QVariant(QMetaType::fromType<QString>());
        case VarType::Int8:
        case VarType::UInt8:
        case VarType::Int16:
        case VarType::UInt16:
        case VarType::Int32: return QVariant(static_cast<int>(v.toInt64()));
        // Values above 2147483647 do not fit an int, so UInt32 goes with the 64-bit group.
        case VarType::UInt32:
        case VarType::Int64: return QVariant(static_cast<qlonglong>(v.toInt64()));
        // The upper half of this range does not fit a signed 64-bit number, so the value goes
        // through its text.
        case VarType::UInt64: return QVariant(v.toString().toULongLong());
        case VarType::Single:
        case VarType::Double: return QVariant(v.toDouble());
        case VarType::Currency: {
            // A double carries up to 15 significant digits; a larger amount binds as its exact
            // decimal text, which a numeric column reads without rounding.
            const Currency amount = v.toCurrency();
            const double approximate = amount.toDouble();
            // Near the limits the double can read back as too large: 922337203685477.5807 comes
            // back as 922337203685477.6, above the maximum. The exception then just means that the
            // text is needed.
            try {
                if (currencyFromDouble(approximate) == amount)
                    return QVariant(approximate);
            } catch (const VariantError&) {
            }
            return QVariant(currencyText(amount));
        }
        case VarType::Date: return QVariant(sqlDateTimeText(v.toDate()));
        case VarType::Boolean:
            return booleanAsInteger ? QVariant(v.toBool() ? 1 : 0) : QVariant(v.toBool());
        case VarType::String:
            // A null QString binds as SQL NULL; an empty text must stay an empty text.
            return v.stringRef().isNull() ? QVariant(QStringLiteral("")) : QVariant(v.stringRef());
        case VarType::Binary: return QVariant(v.toBinary());
        case VarType::Array: break;
    }
    throw Exception(QStringLiteral("Un arreglo no puede usarse como valor de un parámetro SQL"));
}

sqlite3* sqliteHandle(const QSqlDatabase& db) {
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    // The type name is compared first because the cast below reads the variant's raw storage as a
    // pointer. The connection keeps ownership of the handle.
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

bool installSqliteChr(const QSqlDatabase& db) {
    sqlite3* handle = sqliteHandle(db);
    // SQLite keeps functions per connection, so each newly opened connection needs this call.
    return handle && sqlite3_create_function(handle, "CHR", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                             nullptr, &chrFunction, nullptr,
                                             nullptr) == SQLITE_OK;
}

}  // namespace quenda
