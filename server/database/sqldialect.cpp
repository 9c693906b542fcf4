/*
 * Converts values between Variant and the QVariant that QtSql binds and returns, for SQLite and
 * PostgreSQL. bindValue serves the way in. On the way back, inferFieldType suggests a type from
 * the driver's type, widenToFit can enlarge an integer type for a given value, and readValue then
 * reads the value as that type. The helpers in the unnamed namespace do the exact number reading
 * and throw ServerError when a value does not fit. The free functions at the end turn a failed
 * prepare or exec into a ServerError.
 */
#include "server/database/sqldialect.h"

#include "platform/sql/sqlvalues.h"
#include "platform/variant/fixeddecimal.h"

#include <QDateTime>

#include <cmath>
#include <limits>
#include <QSqlError>

#include "server/common/servererror.h"

namespace quenda::server {

QString SqlDialect::dateTimeText(TDateTime value) {
    return sqlDateTimeText(value);
}

namespace {

// Reads a run of ASCII digits at `pos` (at most `maxDigits`); false when there is none.
bool readNumber(QStringView s, qsizetype& pos, int maxDigits, int& out) {
    // On return pos stands after the last digit taken, and out is written even when the result is
    // false. Callers pass at most 9 digits, which keeps value within an int (999999999).
    const qsizetype start = pos;
    int value = 0;
    while (pos < s.size() && pos - start < maxDigits && s[pos] >= u'0' && s[pos] <= u'9') {
        value = value * 10 + (s[pos].unicode() - u'0');
        ++pos;
    }
    out = value;
    return pos > start;
}

// A zone suffix is accepted but not applied: "2024-05-01 10:00:00+02" reads as 10:00, and the text
// after the mark is not examined.
bool isZoneMark(QChar c) { return c == u'+' || c == u'-' || c == u'Z'; }

// These are the types that widenToFit may replace. Currency and BCD are not among them, because
// readCurrency reads them by its own rules.
bool isIntegerType(FieldType type) {
    return type == FieldType::SmallInt || type == FieldType::Word || type == FieldType::Integer ||
           type == FieldType::AutoInc || type == FieldType::LargeInt;
}

// Being noreturn, it lets callers use it as the last step of a failing branch. The two-argument
// arg() replaces both marks at once, so a "%2" inside the value's own text stays as it is.
[[noreturn]] void refuseValue(const QVariant& value, const char* typeName) {
    throw ServerError::sql(QStringLiteral("El valor %1 de la base de datos no cabe en el tipo (%2)")
                               .arg(value.toString(), QLatin1String(typeName)));
}

// The whole number a column value holds; false for a fraction, a non-number or a value beyond
// 64 bits. Drivers give integers, doubles (SQLite REAL, PostgreSQL float) or digits as text.
bool wholeNumber(const QVariant& value, std::int64_t& out) {
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::Bool: out = value.toBool() ? 1 : 0; return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // The upper bound is exclusive because 2^63 exists as a double but not as an int64, and
        // casting it would be undefined. Writing the range test negated also rejects NaN, whose
        // comparisons are all false. 3.5 fails the trunc test.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // Above the int64 maximum, out holds a meaningless number, so callers must look at the
        // result first.
        out = static_cast<std::int64_t>(u);
        return u <= qulonglong(std::numeric_limits<std::int64_t>::max());
    }
    // Signed integers also pass through their decimal text, which keeps all 64 bits. Text with a
    // decimal point, even "12.0", is not a whole number here.
    default: out = value.toString().trimmed().toLongLong(&ok); return ok;
    }
}

// The column value as an integer within [low, high]; refused, never wrapped, when it is not.
std::int64_t readInteger(const QVariant& value, std::int64_t low, std::int64_t high, const char* typeName) {
    // The narrowing casts in readValue rely on this range test: 40000 read as SmallInt throws here
    // instead of turning into -25536.
    std::int64_t v = 0;
    if (!wholeNumber(value, v) || v < low || v > high) refuseValue(value, typeName);
    return v;
}

// An amount read exactly: integers and decimal texts digit for digit, a double as the decimal it
// stands for. Refused when it is beyond the currency's range or has more than four decimals.
Currency readCurrency(const QVariant& value) {
    Currency out;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // The VariantError is translated so that a refused double reaches the caller as the same
        // ServerError as a refused text.
        try {
            return currencyFromDouble(value.toDouble());
        } catch (const VariantError&) {
            refuseValue(value, "Currency");
        }
    default: break;
    }
    // Everything but a floating-point value is parsed from its text, so a large integer never
    // loses digits by passing through a double.
    if (parseCurrency(QStringView(value.toString()), out) != DecimalStatus::Ok) refuseValue(value, "Currency");
    return out;
}

bool fitsType(std::int64_t v, FieldType type) {
    switch (type) {
    case FieldType::SmallInt: return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
    case FieldType::Word: return v >= 0 && v <= std::numeric_limits<std::uint16_t>::max();
    case FieldType::Integer:
    case FieldType::AutoInc: return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
    // LargeInt needs no test, since wholeNumber has already limited v to 64 bits.
    default: return true;
    }
}

}  // namespace

// On failure out keeps its previous value, because it is assigned only after both date and time
// have been encoded.
bool SqlDialect::parseDateTimeText(const QString& text, TDateTime& out) {
    // "yyyy-MM-dd", optionally followed by " " or "T" and "HH:mm[:ss[.zzz…]]" and a zone suffix
    // that a driver may add. Every date-time read from SQLite passes here: no allocation.
    const QStringView s = QStringView(text).trimmed();
    // The length test must come first, as the fixed positions 4 and 7 are indexed right after it.
    // The pos checks below then demand full-width fields, so "20a4-01-01" fails with pos at 2.
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-') return false;
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0;
    if (!readNumber(s, pos, 4, year) || pos != 4) return false;
    pos = 5;
    if (!readNumber(s, pos, 2, month) || pos != 7) return false;
    pos = 8;
    if (!readNumber(s, pos, 2, day) || pos != 10) return false;
    TDateTime date = 0;
    if (!tryEncodeDate(year, month, day, date)) return false;
    int hour = 0, minute = 0, second = 0, msec = 0;
    // A text of exactly ten characters skips this block and reads as midnight.
    if (s.size() > 10) {
        if (s[10] != u' ' && s[10] != u'T') return false;
        pos = 11;
        if (!readNumber(s, pos, 9, hour) || pos >= s.size() || s[pos] != u':') return false;
        ++pos;
        if (!readNumber(s, pos, 9, minute)) return false;
        // Seconds may be missing, so "10:30" is accepted. A zone mark is recognised only after the
        // seconds, so "10:30Z" is refused.
        if (pos < s.size()) {
            if (s[pos] != u':') return false;
            ++pos;
            if (!readNumber(s, pos, 9, second)) return false;
            if (pos < s.size() && s[pos] == u'.') {
                ++pos;
                // Milliseconds: the first three fraction digits, padded with zeros.
                int digits = 0;
                while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
                    // Digits after the third are skipped, not rounded: ".123456" gives 123, while
                    // ".5" gives 5 and is padded to 500 below.
                    if (digits < 3) {
                        msec = msec * 10 + (s[pos].unicode() - u'0');
                        ++digits;
                    }
                    ++pos;
                }
                for (; digits < 3; ++digits) msec *= 10;
            }
            if (pos < s.size() && !isZoneMark(s[pos])) return false;
        }
    }
    TDateTime time = 0;
    if (!tryEncodeTime(hour, minute, second, msec, time)) return false;
    // In a TDateTime the fraction counts away from zero even for negative days. Day -1 at 06:00 is
    // -1.25; adding the time would give -0.75, which is 18:00 of day 0.
    out = date >= 0 ? date + time : date - time;
    return true;
}

QVariant SqlDialect::bindValue(const Variant& v) const {
    try {
        return sqlBindValue(v, kind_ == Kind::Sqlite);
    } catch (const ServerError&) {
        // This handler stands first so that a ServerError keeps its own kind; another Exception
        // becomes an invalid-argument error.
        throw;
    } catch (const Exception& e) {
        throw ServerError::invalid(e.message());
    }
}

Variant SqlDialect::readValue(const QVariant& value, FieldType type) const {
    // Nulls must leave before the switch, because QVariant's conversions turn a null into 0, false
    // or an empty text.
    if (!value.isValid() || value.isNull()) return Variant::null();
    switch (type) {
    case FieldType::SmallInt:
        return Variant::fromInt16(static_cast<std::int16_t>(readInteger(
            value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max(), "SmallInt")));
    case FieldType::Word:
        return Variant::fromUInt16(
            static_cast<std::uint16_t>(readInteger(value, 0, std::numeric_limits<std::uint16_t>::max(), "Word")));
    case FieldType::Integer:
    case FieldType::AutoInc:
        return Variant::fromInt32(static_cast<std::int32_t>(readInteger(
            value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "Integer")));
    case FieldType::LargeInt:
        return Variant::fromInt64(readInteger(value, std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int64_t>::max(), "LargeInt"));
    case FieldType::Float: return Variant(value.toDouble());
    case FieldType::Currency:
    case FieldType::BCD: return Variant(readCurrency(value));
    case FieldType::Boolean:
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().trimmed().toLower();
            return Variant(s == u"t" || s == u"true" || s == u"1");
        }
        return Variant(value.toLongLong() != 0 || value.toBool());
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        TDateTime out = 0;
        if (value.typeId() == QMetaType::QDateTime) {
            // Wall-clock parts as stored, whatever zone the driver attached.
            const QDateTime dt = value.toDateTime();
            const QTime t = dt.time();
            out = fromQDate(dt.date());
            out += encodeTime(t.hour(), t.minute(), t.second(), t.msec());
        } else if (value.typeId() == QMetaType::QDate) {
            out = fromQDate(value.toDate());
        } else if (value.typeId() == QMetaType::QTime) {
            const QTime t = value.toTime();
            out = encodeTime(t.hour(), t.minute(), t.second(), t.msec());
        } else if (value.canConvert<double>() && value.typeId() != QMetaType::QString) {
            // QString is excluded above because it also counts as convertible to double; date
            // texts must reach the parser instead. A plain number is taken as a TDateTime
            // directly.
            out = value.toDouble();
        } else if (!parseDateTimeText(value.toString(), out)) {
            throw ServerError::sql(QStringLiteral("Fecha no válida en la base de datos: %1").arg(value.toString()));
        }
        return Variant::fromDate(out);
    }
    case FieldType::Blob: return Variant::fromBinary(value.toByteArray());
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::WideString:
    case FieldType::Memo:
    case FieldType::WideMemo: return Variant(value.toString());
    }
    return Variant(value.toString());
}

// SmallInt with 40000 becomes Integer, Integer with 3000000000 becomes LargeInt, and Integer with
// 2.5 becomes Float. Text that is not a number keeps the type, and readValue then refuses it. The
// answer holds for this one value only, so another value of the column needs its own call.
FieldType SqlDialect::widenToFit(FieldType type, const QVariant& value) const {
    if (!isIntegerType(type) || !value.isValid() || value.isNull()) return type;
    std::int64_t v = 0;
    if (!wholeNumber(value, v)) {
        bool isNumber = false;
        value.toString().trimmed().toDouble(&isNumber);
        return isNumber ? FieldType::Float : type;
    }
    if (fitsType(v, type)) return type;
    return fitsType(v, FieldType::Integer) ? FieldType::Integer : FieldType::LargeInt;
}

// The result is a starting type, not a guarantee: a SQLite column inferred as Integer that holds
// 3000000000 must go through widenToFit before readValue.
FieldType SqlDialect::inferFieldType(QMetaType driverType) const {
    switch (driverType.id()) {
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt: return FieldType::Integer;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // SQLite reports every integer as 64-bit; its columns of our schema are 32-bit at most.
        return kind_ == Kind::Sqlite ? FieldType::Integer : FieldType::LargeInt;
    case QMetaType::Double:
    case QMetaType::Float: return FieldType::Float;
    case QMetaType::QDate: return FieldType::Date;
    case QMetaType::QTime: return FieldType::Time;
    case QMetaType::QDateTime: return FieldType::DateTime;
    case QMetaType::QByteArray: return FieldType::Blob;
    default: return FieldType::String;
    }
}

void prepareOrThrow(QSqlQuery& query, const QString& sql, const QString& context) {
    if (!query.prepare(sql))
        throw ServerError::sql(QStringLiteral("%1: %2").arg(context, query.lastError().text()));
}

// This exec() takes no SQL text, so the query must already be prepared and its values bound.
void execOrThrow(QSqlQuery& query, const QString& context) {
    if (!query.exec())
        throw ServerError::sql(QStringLiteral("%1: %2").arg(context, query.lastError().text()));
}

}  // namespace quenda::server
