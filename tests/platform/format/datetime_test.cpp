/*
 * Checks date-time numbers that count whole days from 30 December 1899 and carry the time of day
 * as the fraction. Values are built from parts or from a QDateTime and then taken apart again, so
 * encoding and decoding are held to each other as well as to fixed numbers. Invalid parts go
 * through both the encoders that throw ConvertError and tryEncodeDate, which reports a refusal by
 * its result.
 */
#include "platform/format/datetime.h"

#include <gtest/gtest.h>

#include "platform/core/errors.h"

using namespace quenda;

TEST(DateTimeNumber, EpochAndConversions) {
    EXPECT_DOUBLE_EQ(encodeDate(1899, 12, 30), 0);
    EXPECT_DOUBLE_EQ(encodeDate(1900, 1, 1), 2);
    EXPECT_DOUBLE_EQ(encodeDate(2023, 1, 1), 44927);
    EXPECT_DOUBLE_EQ(encodeDate(1899, 12, 29), -1);
    const QDateTime qt(QDate(2024, 2, 29), QTime(18, 30, 15, 250));
    // 18:30:15.250 has no exact binary fraction of a day, so the equalities below hold only if
    // decoding absorbs that tiny error at the millisecond.
    const TDateTime v = fromQDateTime(qt);
    EXPECT_EQ(toQDateTime(v), qt);
    const DateParts d = decodeDate(v);
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    const TimeParts t = decodeTime(v);
    EXPECT_EQ(t.hour, 18);
    EXPECT_EQ(t.minute, 30);
    EXPECT_EQ(t.second, 15);
    EXPECT_EQ(t.msec, 250);
    // before the epoch the fraction's magnitude is the time of day
    const QDateTime early(QDate(1899, 12, 29), QTime(6, 0));
    // 29 December is day -1 and 06:00 is a quarter of a day, giving -1 - 0.25 and not -1 + 0.25 =
    // -0.75.
    EXPECT_DOUBLE_EQ(fromQDateTime(early), -1.25);
    EXPECT_EQ(toQDateTime(-1.25), early);
    EXPECT_EQ(dayOfWeek(encodeDate(2023, 1, 1)), 1);  // a Sunday
}

// Every day from 1 January 1 to 31 December 9999 counts from the epoch as the calendar does,
// and the day after the last of each month is refused.
TEST(DateTimeNumber, EncodesEveryDayAsTheCalendarCountsIt) {
    const QDate epoch(1899, 12, 30);
    for (QDate day(1, 1, 1); day <= QDate(9999, 12, 31); day = day.addDays(1)) {
        TDateTime value = 0;
        // The loop covers over 3.6 million days, so an assertion ends it at the first wrong one.
        ASSERT_TRUE(tryEncodeDate(day.year(), day.month(), day.day(), value)) << day.toString().toStdString();
        ASSERT_EQ(value, double(epoch.daysTo(day))) << day.toString().toStdString();
        if (day.day() == day.daysInMonth()) {
            ASSERT_FALSE(tryEncodeDate(day.year(), day.month(), day.day() + 1, value));
        }
    }
    TDateTime value = 0;
    EXPECT_FALSE(tryEncodeDate(0, 12, 31, value));
    EXPECT_FALSE(tryEncodeDate(10000, 1, 1, value));
    EXPECT_FALSE(tryEncodeDate(2024, 0, 1, value));
    EXPECT_FALSE(tryEncodeDate(2024, 13, 1, value));
    EXPECT_FALSE(tryEncodeDate(2024, 1, 0, value));
}

TEST(DateTimeNumber, RoundsMillisecondsLikeTheClassLibrary) {
    // a value a hair below midnight reads as the next day at 00:00
    const TDateTime almost = encodeDate(2023, 1, 1) + 0.99999999999;
    // The value is 1e-11 of a day, under a microsecond, short of midnight. Both decoders must
    // carry the rounding alike, or the result would be 00:00 on the old day.
    EXPECT_EQ(decodeDate(almost).day, 2);
    EXPECT_EQ(decodeTime(almost).hour, 0);
}

TEST(DateTimeNumber, InvalidPartsRaise) {
    EXPECT_THROW(encodeDate(2023, 2, 29), ConvertError);
    EXPECT_THROW(encodeDate(2023, 13, 1), ConvertError);
    EXPECT_THROW(encodeDate(2023, 1, 0), ConvertError);
    EXPECT_NO_THROW(encodeDate(2024, 2, 29));
    EXPECT_THROW(encodeTime(24, 0, 0, 0), ConvertError);
    EXPECT_THROW(encodeTime(0, -1, 0, 0), ConvertError);
    EXPECT_DOUBLE_EQ(encodeTime(12, 0, 0, 0), 0.5);
    EXPECT_FALSE(isGregorianLeapYear(1900));
    EXPECT_TRUE(isGregorianLeapYear(2000));
    EXPECT_EQ(daysInMonth(2023, 2), 28);
    // A month out of range gives zero days here, where encodeDate throws.
    EXPECT_EQ(daysInMonth(2023, 13), 0);
}
