#include <gtest/gtest.h>

#include "platform/format/datetime.h"
#include "platform/sql/sqlvalues.h"
#include "server/database/sqldialect.h"

using namespace quenda;
using quenda::server::SqlDialect;

namespace {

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

TEST(SqlDialectTest, ParsesDateTimeTextsOfBothDatabases) {
    for (const DateTimeTextCase& c : kDateTimeTexts) {
        TDateTime out = -1;
        const bool ok = SqlDialect::parseDateTimeText(QString::fromLatin1(c.text), out);
        ASSERT_EQ(ok, c.accepted) << c.text;
        if (!ok) continue;
        const TDateTime date = encodeDate(c.year, c.month, c.day);
        const TDateTime time = encodeTime(c.hour, c.minute, c.second, c.msec);
        EXPECT_DOUBLE_EQ(out, date >= 0 ? date + time : date - time) << c.text;
    }
}

TEST(SqlDialectTest, ReadsBackTheTextItBinds) {
    for (const TDateTime value : {encodeDate(2025, 4, 30) + encodeTime(23, 59, 59, 999), encodeDate(1900, 1, 1),
                                  encodeDate(1850, 6, 1) - encodeTime(6, 30, 0, 0)}) {
        TDateTime out = 0;
        ASSERT_TRUE(SqlDialect::parseDateTimeText(sqlDateTimeText(value), out)) << sqlDateTimeText(value).toStdString();
        EXPECT_NEAR(out, value, 1e-9);
    }
}

}  // namespace
