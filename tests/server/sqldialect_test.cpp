/*
 * Checks how values cross the border between the database drivers and the program's own types:
 * date-time texts, amounts and integers. Most tests walk a table of cases, so a new form is
 * covered by adding a row. Reading must give the exact value or raise ServerError, and binding
 * must produce something that reads back as the same value. The limits of the 16, 32 and 64 bit
 * types and of the four-decimal amount are where the cases cluster.
 */
#include <gtest/gtest.h>

#include "platform/format/datetime.h"
#include "platform/sql/sqlvalues.h"
#include "server/common/servererror.h"
#include "server/database/sqldialect.h"

#include <limits>

using namespace quenda;
using quenda::server::SqlDialect;

namespace {

// One text and the parts it must parse to. The parts are read only when `accepted` is true, so
// refused texts carry zeros.
struct DateTimeTextCase {
    const char* text;
    bool accepted;
    int year, month, day, hour, minute, second, msec;
};

// The forms SQLite and the drivers hand back, and text that is not a date-time.
const DateTimeTextCase kDateTimeTexts[] = {
    {"2025-04-30", true, 2025, 4, 30, 0, 0, 0, 0},
    {"2025-04-30 13:45", true, 2025, 4, 30, 13, 45, 0, 0},
    {"2025-04-30 13:45:07", true, 2025, 4, 30, 13, 45, 7, 0},
    {"2025-04-30T13:45:07.123", true, 2025, 4, 30, 13, 45, 7, 123},
    {"2025-04-30 13:45:07.1", true, 2025, 4, 30, 13, 45, 7, 100},
    {"2025-04-30 13:45:07.123456", true, 2025, 4, 30, 13, 45, 7, 123},
    {"2025-04-30 13:45:07+02", true, 2025, 4, 30, 13, 45, 7, 0},
    {"2025-04-30 13:45:07.5-05:00", true, 2025, 4, 30, 13, 45, 7, 500},
    {"2025-04-30 13:45:07Z", true, 2025, 4, 30, 13, 45, 7, 0},
    {"  1899-12-30 00:00:00.000 ", true, 1899, 12, 30, 0, 0, 0, 0},
    {"1850-06-01 18:00", true, 1850, 6, 1, 18, 0, 0, 0},
    {"", false, 0, 0, 0, 0, 0, 0, 0},
    {"2025-4-30", false, 0, 0, 0, 0, 0, 0, 0},
    {"2025/04/30", false, 0, 0, 0, 0, 0, 0, 0},
    {"2025-02-30", false, 0, 0, 0, 0, 0, 0, 0},
    {"2025-04-30 13", false, 0, 0, 0, 0, 0, 0, 0},
    {"2025-04-30 25:00", false, 0, 0, 0, 0, 0, 0, 0},
    {"2025-04-30 13:45:07x", false, 0, 0, 0, 0, 0, 0, 0},
    {"2025-04-30 13:45x", false, 0, 0, 0, 0, 0, 0, 0},
    {"2025-04-30_13:45", false, 0, 0, 0, 0, 0, 0, 0},
    {"abcd-ef-gh", false, 0, 0, 0, 0, 0, 0, 0},
};

// The table fixes some choices that are easy to change by accident: ".1" is 100 ms, ".123456" is
// cut to 123 ms, and a zone offset is accepted but not applied, so "13:45:07+02" stays 13:45:07.
// Blanks around the text are allowed, while one-digit months and trailing letters are not.
TEST(SqlDialectTest, ParsesDateTimeTextsOfBothDatabases) {
    for (const DateTimeTextCase& c : kDateTimeTexts) {
        TDateTime out = -1;
        const bool ok = SqlDialect::parseDateTimeText(QString::fromLatin1(c.text), out);
        ASSERT_EQ(ok, c.accepted) << c.text;
        if (!ok) continue;
        const TDateTime date = encodeDate(c.year, c.month, c.day);
        const TDateTime time = encodeTime(c.hour, c.minute, c.second, c.msec);
        // For days before the zero date the time is subtracted, because the fraction of a
        // TDateTime counts away from zero: day -1 at 18:00 is -1.75, not -0.25.
        EXPECT_DOUBLE_EQ(out, date >= 0 ? date + time : date - time) << c.text;
    }
}

TEST(SqlDialectTest, ReadsBackTheTextItBinds) {
    // The three values are the last millisecond of a day, which would slip into the next day if
    // rounded up, a plain midnight, and a negative date with a time of day.
    for (const TDateTime value : {encodeDate(2025, 4, 30) + encodeTime(23, 59, 59, 999), encodeDate(1900, 1, 1),
                                  encodeDate(1850, 6, 1) - encodeTime(6, 30, 0, 0)}) {
        TDateTime out = 0;
        ASSERT_TRUE(SqlDialect::parseDateTimeText(sqlDateTimeText(value), out)) << sqlDateTimeText(value).toStdString();
        // One millisecond is about 1.16e-8 of a day, so this tolerance absorbs floating-point
        // noise but still catches a millisecond lost on the way.
        EXPECT_NEAR(out, value, 1e-9);
    }
}

}  // namespace

namespace {

using quenda::server::ServerError;

// Column values as the drivers hand them back, read as an amount or an integer: exact or refused.
struct ReadCase {
    QVariant raw;
    FieldType type;
    const char* expected;  // the value's text; nullptr when it must be refused
};

TEST(SqlDialectTest, ReadsAmountsAndIntegersExactlyOrRefusesThem) {
    const ReadCase cases[] = {
        {QVariant(QStringLiteral("922337203685477.5807")), FieldType::BCD, "922337203685477.5807"},
        {QVariant(QStringLiteral("-922337203685477.5808")), FieldType::Currency, "-922337203685477.5808"},
        {QVariant(QStringLiteral("1234567890123.4567")), FieldType::BCD, "1234567890123.4567"},
        {QVariant(QStringLiteral("12.3400")), FieldType::BCD, "12.34"},
        {QVariant(qlonglong(900000000000000)), FieldType::Currency, "900000000000000"},
        {QVariant(0.1), FieldType::Currency, "0.1"},
        {QVariant(QStringLiteral("922337203685477.5808")), FieldType::BCD, nullptr},
        {QVariant(QStringLiteral("1.00005")), FieldType::BCD, nullptr},
        {QVariant(QStringLiteral("abc")), FieldType::BCD, nullptr},
        {QVariant(1e300), FieldType::Currency, nullptr},
        {QVariant(qlonglong(32767)), FieldType::SmallInt, "32767"},
        {QVariant(qlonglong(32768)), FieldType::SmallInt, nullptr},
        {QVariant(qlonglong(-1)), FieldType::Word, nullptr},
        {QVariant(qlonglong(2147483648LL)), FieldType::Integer, nullptr},
        {QVariant(2.5), FieldType::Integer, nullptr},
        {QVariant(7.0), FieldType::Integer, "7"},
        {QVariant(QStringLiteral("9223372036854775807")), FieldType::LargeInt, "9223372036854775807"},
        {QVariant(qulonglong(9223372036854775808ULL)), FieldType::LargeInt, nullptr},
    };
    for (const SqlDialect dialect : {SqlDialect(SqlDialect::Kind::Sqlite), SqlDialect(SqlDialect::Kind::Postgres)}) {
        for (const ReadCase& c : cases) {
            const std::string label = c.raw.toString().toStdString();
            // Must come before the comparison below, since comparing a std::string with a null
            // pointer is undefined.
            if (!c.expected) {
                EXPECT_THROW(dialect.readValue(c.raw, c.type), ServerError) << label;
                continue;
            }
            // The comparison is on the text of the value read, which drops trailing zeros:
            // "12.3400" comes back as "12.34".
            EXPECT_EQ(dialect.readValue(c.raw, c.type).toString().toStdString(), c.expected) << label;
        }
    }
}

// The type changes only when the value does not fit: 40000 exceeds 32767 and turns SmallInt into
// Integer, 900100200300 needs LargeInt, and -3 moves the unsigned Word to Integer. A fraction
// leads to Float. A null value tells nothing, so the type stays, and a type that is not an integer
// is left alone.
TEST(SqlDialectTest, WidensAnIntegerTypeToTheValueItMustHold) {
    const SqlDialect dialect(SqlDialect::Kind::Sqlite);
    const struct {
        FieldType type;
        QVariant raw;
        FieldType expected;
    } cases[] = {
        {FieldType::SmallInt, QVariant(qlonglong(12)), FieldType::SmallInt},
        {FieldType::SmallInt, QVariant(qlonglong(40000)), FieldType::Integer},
        {FieldType::SmallInt, QVariant(qlonglong(900100200300LL)), FieldType::LargeInt},
        {FieldType::Word, QVariant(qlonglong(-3)), FieldType::Integer},
        {FieldType::Integer, QVariant(900100200300.0), FieldType::LargeInt},
        {FieldType::SmallInt, QVariant(12.5), FieldType::Float},
        {FieldType::SmallInt, QVariant(), FieldType::SmallInt},
        {FieldType::String, QVariant(qlonglong(40000)), FieldType::String},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialect.widenToFit(c.type, c.raw), c.expected) << c.raw.toString().toStdString();
}

// A double holds whole numbers exactly only up to 2^53, about 9.007e15. The scaled value
// 12345678901234567 lies beyond that, so binding it as a double could change its last digits,
// whereas 1.2345 is bound as a double.
TEST(SqlDialectTest, BindsAmountsBeyondADoublesDigitsAsExactText) {
    EXPECT_EQ(sqlBindValue(Variant(Currency{12345}), false), QVariant(1.2345));
    for (const std::int64_t scaled : {std::numeric_limits<std::int64_t>::max(), std::int64_t(12345678901234567)}) {
        const QVariant bound = sqlBindValue(Variant(Currency{scaled}), true);
        // The type is checked first because a double would also convert to text, and the check
        // below could then pass for the wrong reason.
        ASSERT_EQ(bound.typeId(), QMetaType::QString);
        EXPECT_EQ(Variant(bound.toString()).toCurrency().scaled, scaled);
    }
}

}  // namespace
