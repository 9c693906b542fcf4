/*
 * Checks how numbers, dates and times become text under a pattern and how text is read back, with
 * the separators taken from a FormatSettings value passed to each formatting call. Number patterns
 * run under both settings built below, while the general number form, number parsing and the date
 * tests use the one with a decimal comma. Parsers are tested in two forms: the try functions
 * answer false for bad text, and strToFloat and strToDate throw ConvertError.
 */
#include "platform/format/textformat.h"

#include <gtest/gtest.h>

#include "platform/core/errors.h"

using namespace quenda;

namespace {
// The default settings; the expected texts need them to use a decimal point and a comma between
// thousands.
FormatSettings pointSettings() {
    return FormatSettings{};
}
// Only the two number separators change. The date tests also start from these settings, so their
// expected day/month/year order comes from the default short date format.
FormatSettings commaSettings() {
    FormatSettings s;
    s.decimalSeparator = u',';
    s.thousandSeparator = u'.';
    return s;
}
}  // namespace

TEST(FormatFloat, Patterns) {
    struct Case {
        const char* pattern;
        double value;
        const char* point;
        const char* comma;
    };
    // Sections split by semicolons serve positive, negative and zero values. A negative section
    // writes its own sign, so -3.5 under 0.00;(0.00) gives (3.50), and an empty one falls back to
    // the first. The zero section is chosen after rounding: 0.001 becomes 0.00 and prints cero.
    // The doubles nearest 2.675 and 1.005 lie just below those numbers, yet they must round up as
    // the decimals read.
    const Case cases[] = {
        {"#,##0.##", 1234567.891, "1,234,567.89", "1.234.567,89"},
        {"#,##0.##", 5, "5", "5"},
        {"#,##0.##", 0.5, "0.5", "0,5"},
        {"#,##0.00", 1234.5, "1,234.50", "1.234,50"},
        {"#,##0.00", -1234.5, "-1,234.50", "-1.234,50"},
        {"#,##0.00", 0.125, "0.13", "0,13"},  // half away from zero
        {"#,##0.00", 2.675, "2.68", "2,68"},
        {"0", 2.5, "3", "3"},
        {"0", -2.5, "-3", "-3"},
        {"0", -0.4, "0", "0"},  // a negative that rounds to zero has no sign
        {"0", 123456789012.0, "123456789012", "123456789012"},
        {"00#", 5, "005", "005"},
        {"00#", 1234, "1234", "1234"},
        {"#", 0, "", ""},
        {"0.00", 0, "0.00", "0,00"},
        {"0.0#", 1.005, "1.01", "1,01"},
        {"0.00;(0.00)", -3.5, "(3.50)", "(3,50)"},
        {"0.00;;\"cero\"", 0, "cero", "cero"},
        {"0.00;-0.00;\"cero\"", 0.001, "cero", "cero"},
        {"\"$\" #,##0", 1500, "$ 1,500", "$ 1.500"},
        {"0.00E+00", 12345, "1.23E+04", "1,23E+04"},
        {"0.0E-0", 0.00012, "1.2E-4", "1,2E-4"},
        {"", 0.1, "0.1", "0,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        SCOPED_TRACE(c.value);
        // In the pattern the point and comma are fixed marks for decimals and grouping, so one
        // pattern serves both settings and only the output changes.
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.pattern), c.value, pointSettings()),
                  QString::fromUtf8(c.point));
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.pattern), c.value, commaSettings()),
                  QString::fromUtf8(c.comma));
    }
}

TEST(FormatFloat, GeneralForm) {
    const FormatSettings s = commaSettings();
    EXPECT_EQ(floatToStr(1234.5, s), QStringLiteral("1234,5"));
    // The sum is 0.30000000000000004 as a double, so the general form must drop the last digits
    // that a full round trip would need.
    EXPECT_EQ(floatToStr(0.1 + 0.2, s), QStringLiteral("0,3"));
    EXPECT_EQ(floatToStr(-7, s), QStringLiteral("-7"));
    // Exponents carry no plus sign and no padding. Small numbers switch form too: 0.0001 stays in
    // plain digits, 1.5e-7 does not.
    EXPECT_EQ(floatToStr(1e20, s), QStringLiteral("1E20"));
    EXPECT_EQ(floatToStr(1.5e-7, s), QStringLiteral("1,5E-7"));
    EXPECT_EQ(floatToStr(0.0001, s), QStringLiteral("0,0001"));
    EXPECT_EQ(floatToStr(999999999999999.0, s), QStringLiteral("999999999999999"));
    // Widened to double, 0.1f is about 0.10000000149, so a single needs fewer digits than
    // floatToStr writes.
    EXPECT_EQ(singleToStr(0.1f, s), QStringLiteral("0,1"));
    // The amount is an integer counting ten-thousandths: -12500 / 10000 = -1.25.
    EXPECT_EQ(currToStr(-12500, s), QStringLiteral("-1,25"));
    EXPECT_EQ(currToStr(30000, s), QStringLiteral("3"));
}

TEST(ParseNumber, UnderSettings) {
    double v = 0;
    EXPECT_TRUE(tryStrToFloat(QStringLiteral(" 12,5 "), v, commaSettings()));
    EXPECT_DOUBLE_EQ(v, 12.5);
    EXPECT_TRUE(tryStrToFloat(QStringLiteral("-1,5E3"), v, commaSettings()));
    EXPECT_DOUBLE_EQ(v, -1500);
    EXPECT_TRUE(tryStrToFloat(QStringLiteral(",5"), v, commaSettings()));
    EXPECT_DOUBLE_EQ(v, 0.5);
    // With a decimal comma the point is refused even as a well placed thousands separator, so text
    // grouped by formatFloat, such as 1.000,5, does not read back. An exponent mark without
    // digits, a lone sign and a second decimal comma fail as well.
    for (const char* bad : {"12.5", "1.000,5", "", " ", "12abc", "1e", "-", "1,2,3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(tryStrToFloat(QString::fromUtf8(bad), v, commaSettings()));
    }
    try {
        strToFloat(QStringLiteral("12abc"), commaSettings());
        // Reached only when strToFloat does not throw; the message must quote the offending text.
        FAIL();
    } catch (const ConvertError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("'12abc'")));
    }
    qint64 i = 0;
    EXPECT_TRUE(tryStrToInt64(QStringLiteral(" -00123 "), i));
    EXPECT_EQ(i, -123);
    // A leading dollar sign marks hexadecimal: FF is 15 * 16 + 15 = 255.
    EXPECT_TRUE(tryStrToInt64(QStringLiteral("$FF"), i));
    EXPECT_EQ(i, 255);
    EXPECT_FALSE(tryStrToInt64(QStringLiteral("12.5"), i));
    // Twenty nines exceed the largest qint64, about 9.22e18, and must be refused, not wrapped.
    EXPECT_FALSE(tryStrToInt64(QStringLiteral("99999999999999999999"), i));
}

TEST(FormatDateTime, PatternLetters) {
    // Day and time numbers simply add up. Month, day, hour, minute and second are all single
    // digits, so each case shows whether its letters pad with a zero.
    const TDateTime t = encodeDate(2023, 3, 7) + encodeTime(9, 5, 4, 21);
    const FormatSettings s = commaSettings();
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // mm is the month unless it follows an hour, where it gives minutes; nn is minutes in any
    // place. Letter case does not matter for the date and time letters, but the am/pm mark is
    // written in the case of the pattern.
    const Case cases[] = {
        {"YYYYMMDD", "20230307"},
        {"yyyymmdd", "20230307"},
        {"dd/mm/yyyy", "07/03/2023"},
        {"d/m/yy", "7/3/23"},
        {"hh:nn:ss", "09:05:04"},
        {"hh:mm", "09:05"},  // minutes right after an hour
        {"HHNNSS", "090504"},
        {"h:n:s.zzz", "9:5:4.021"},
        {"yyyy-mm-dd hh:nn", "2023-03-07 09:05"},
        {"hh:nn am/pm", "09:05 am"},
        {"'Fecha' dd", "Fecha 07"},
        {"c", "07/03/2023 09:05:04"},
        {"ddddd", "07/03/2023"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(formatDateTime(QString::fromUtf8(c.pattern), t, s), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(formatDateTime(QStringLiteral("hh AM/PM"), encodeTime(15, 0, 0, 0), s),
              QStringLiteral("03 PM"));
    // With a zero time part only the date is written, unlike the c pattern case above, which has a
    // time.
    EXPECT_EQ(dateTimeToStr(encodeDate(2023, 3, 7), s), QStringLiteral("07/03/2023"));
}

TEST(ParseDateTime, ShortDateOrderAndTime) {
    FormatSettings s = commaSettings();
    TDateTime v = 0;
    ASSERT_TRUE(tryStrToDateTime(QStringLiteral("31/01/2023"), v, s));
    EXPECT_DOUBLE_EQ(v, encodeDate(2023, 1, 31));
    ASSERT_TRUE(tryStrToDateTime(QStringLiteral("31/01/2023 13:45:10"), v, s));
    EXPECT_DOUBLE_EQ(v, encodeDate(2023, 1, 31) + encodeTime(13, 45, 10, 0));
    // The year-first form with a T is accepted although the short date format puts the day first,
    // and missing seconds count as zero.
    ASSERT_TRUE(tryStrToDateTime(QStringLiteral("2023-01-31T13:45"), v, s));
    EXPECT_DOUBLE_EQ(v, encodeDate(2023, 1, 31) + encodeTime(13, 45, 0, 0));
    // A time alone leaves the day part at zero, so the result is just the fraction 13.5 / 24.
    ASSERT_TRUE(tryStrToDateTime(QStringLiteral("1:30 PM"), v, s));
    EXPECT_DOUBLE_EQ(v, encodeTime(13, 30, 0, 0));
    // From here on the month comes first, and this also governs the refused texts below:
    // 31/02/2023 and 32/01/2023 have 31 and 32 in the month's place. 10/10/2023 is valid in either
    // order, so that text fails on hour 25.
    s.shortDateFormat = QStringLiteral("mm/dd/yyyy");
    ASSERT_TRUE(tryStrToDateTime(QStringLiteral("01/31/2023"), v, s));
    EXPECT_DOUBLE_EQ(v, encodeDate(2023, 1, 31));
    for (const char* bad : {"31/02/2023", "32/01/2023", "abc", "", "12", "10/10/2023 25:00",
                            "1/2/3/4"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(tryStrToDateTime(QString::fromUtf8(bad), v, s));
    }
    // A time without a date is valid for tryStrToDateTime but not for strToDate.
    EXPECT_THROW(strToDate(QStringLiteral("13:00"), s), ConvertError);
}

// What the short date format writes reads back, also when its separators are marks of its own.
TEST(ParseDateTime, ReadsBackWhatTheShortDateFormatWrites) {
    for (const char* pattern :
         {"dd/mm/yyyy", "yyyy/mm/dd", "mm/dd/yyyy", "dd.mm.yyyy", "yyyy-mm-dd"}) {
        SCOPED_TRACE(pattern);
        FormatSettings s = commaSettings();
        s.shortDateFormat = QString::fromLatin1(pattern);
        // Day 31 cannot be taken for a month, so a swapped day and month would not go unnoticed.
        const TDateTime date = encodeDate(2026, 12, 31);
        EXPECT_DOUBLE_EQ(strToDate(dateToStr(date, s), s), date);
    }
}
