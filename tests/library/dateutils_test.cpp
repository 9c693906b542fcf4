/*
 * Pins down the date and time helpers with fixed inputs, including results that differ from the
 * ordinary calendar. A TDateTime is a number of days whose fraction is the time of day, so the
 * tests build moments by adding an encoded time or a plain fraction to a date. Single rules have
 * plain tests, while functions with many edge cases run through tables of inputs and expected
 * values. Stopwatch numbers are shared by the whole program, so a test must not start one that
 * another expects to be unused. Format settings are replaced through a scoped object in the tests
 * that read or write dates as text.
 */
#include "library/dateutils.h"

#include <gtest/gtest.h>

#include <functional>

#include "qstringprinter.h"

#include "platform/core/errors.h"
#include "platform/format/formatsettings.h"

using namespace quenda;

namespace {

// Gives midnight of the day, so adding 0.75 to it means 18:00.
TDateTime date(int year, int month, int day) {
    return encodeDate(year, month, day);
}

// Compares the whole value and not just the calendar day, so a time of day left in a result fails
// too; the message prints that rest after the plus sign.
void expectDate(TDateTime value, int year, int month, int day) {
    EXPECT_DOUBLE_EQ(value, encodeDate(year, month, day))
        << "got " << decodeDate(value).year << '-' << decodeDate(value).month << '-'
        << decodeDate(value).day << " + " << timeOf(value);
}

// Requires the exact text, not just some error. ADD_FAILURE does not throw, so a call that returns
// normally is reported once and the catch block is not entered. Exceptions of other types pass
// through to GoogleTest.
void expectMessage(const std::function<void()>& call, const QString& message) {
    try {
        call();
        ADD_FAILURE() << "no error raised";
    } catch (const Exception& error) {
        EXPECT_EQ(error.message(), message);
    }
}

TEST(EsBisiesto, EveryFourthYearWithoutCenturyRule) {
    EXPECT_TRUE(EsBisiesto(2024));
    EXPECT_FALSE(EsBisiesto(2023));
    EXPECT_TRUE(EsBisiesto(2000));
    // 1900 and 2100 divide by 4 and so count as leap years here, although the Gregorian calendar
    // gives them no 29 February. The last EncodeDateC check below depends on this.
    EXPECT_TRUE(EsBisiesto(1900));
    EXPECT_TRUE(EsBisiesto(2100));
}

TEST(DateParts, YearMonthDayAndBoundariesAtMidnight) {
    // The time of 15:30 is there to be dropped: the first and last days of month and year must
    // come back as midnight.
    const TDateTime moment = date(2024, 2, 10) + encodeTime(15, 30, 0, 0);
    EXPECT_EQ(Year(moment), 2024);
    EXPECT_EQ(Month(moment), 2);
    EXPECT_EQ(Day(moment), 10);
    expectDate(PrimerDiaDelMes(moment), 2024, 2, 1);
    expectDate(UltimoDiaDelMes(moment), 2024, 2, 29);
    expectDate(EneroPrimero(moment), 2024, 1, 1);
    expectDate(DiciembreUltimo(moment), 2024, 12, 31);
    expectDate(UltimoDiaDelMes(date(2023, 12, 10)), 2023, 12, 31);
    expectDate(UltimoDiaDelMes(date(2023, 1, 31)), 2023, 1, 31);
    expectDate(UltimoDiaDelMes(date(2023, 2, 1)), 2023, 2, 28);
}

// The parts are signed so that a month can be zero or negative, as it is after subtracting months
// from a date.
struct EncodeCase {
    qint16 year, month, day;
    int expectedYear, expectedMonth, expectedDay;
};

class EncodeDateCTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeDateCTest, BringsPartsIntoTheCalendar) {
    const EncodeCase& c = GetParam();
    expectDate(EncodeDateC(c.year, c.month, c.day), c.expectedYear, c.expectedMonth, c.expectedDay);
}

// Months outside 1 to 12 move the year, and then the day is cut to the length of the month
// reached. Month 14 of 2023 is February 2024, so day 31 becomes 29. Going back, month 0 is
// December of the year before, -1 is November, and -12 is twelve months before month 0: December
// 2021.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeDateCTest,
    testing::Values(EncodeCase{2023, 14, 31, 2024, 2, 29}, EncodeCase{2022, 14, 31, 2023, 2, 28},
                    EncodeCase{2023, 0, 5, 2022, 12, 5}, EncodeCase{2023, -1, 10, 2022, 11, 10},
                    EncodeCase{2023, -12, 3, 2021, 12, 3}, EncodeCase{2023, 13, 1, 2024, 1, 1},
                    EncodeCase{2023, 25, 15, 2025, 1, 15}, EncodeCase{2023, 4, 31, 2023, 4, 30},
                    EncodeCase{2023, 2, 30, 2023, 2, 28}, EncodeCase{2023, 7, 31, 2023, 7, 31}));

// Cutting applies to days that some month has, such as 31 in April. The days 0 and 32 are in no
// month and raise instead of being moved.
TEST(EncodeDateC, DaysOutsideTheCalendarRaise) {
    EXPECT_THROW(EncodeDateC(2023, 1, 0), ConvertError);
    EXPECT_THROW(EncodeDateC(2023, 1, 32), ConvertError);
    // no century rule: 2100 counts as leap, but 29 February 2100 does not exist
    EXPECT_THROW(EncodeDateC(2100, 2, 31), ConvertError);
}

// The units in the table are M for months, A or y for years, D for days and S for weeks, with the
// case of M and D making no difference. The amount may be negative.
struct AddCase {
    qint16 amount;
    char16_t unit;
    TDateTime from;
    bool extraDay;
    TDateTime expected;
};

class SumaAFechaTest : public testing::TestWithParam<AddCase> {};

TEST_P(SumaAFechaTest, AddsTheUnit) {
    const AddCase& c = GetParam();
    EXPECT_DOUBLE_EQ(SumaAFecha(c.amount, c.unit, c.from, c.extraDay), c.expected);
}

// Month steps cut the day to the end of the target month: 31 March 2023 plus 11 months is month
// 14, so 29 February 2024. The extra day's place matters: 30 January first becomes the 31st and
// then, a month on, 28 February. Added last, it would have given 1 March.
INSTANTIATE_TEST_SUITE_P(
    Cases, SumaAFechaTest,
    testing::Values(AddCase{1, u'M', date(2023, 1, 31), false, date(2023, 2, 28)},
                    AddCase{1, u'm', date(2024, 1, 31), false, date(2024, 2, 29)},
                    AddCase{-1, u'M', date(2023, 1, 15), false, date(2022, 12, 15)},
                    AddCase{1, u'M', date(2023, 3, 31), false, date(2023, 4, 30)},
                    AddCase{11, u'M', date(2023, 3, 31), false, date(2024, 2, 29)},
                    // months and years give midnight
                    AddCase{1, u'M', date(2023, 1, 15) + 0.75, false, date(2023, 2, 15)},
                    AddCase{1, u'A', date(2024, 2, 29), false, date(2025, 2, 28)},
                    AddCase{-2, u'y', date(2024, 6, 1), false, date(2022, 6, 1)},
                    // days and weeks keep the time of day
                    AddCase{3, u'd', date(2023, 12, 30) + 0.5, false, date(2024, 1, 2) + 0.5},
                    AddCase{-2, u'S', date(2023, 1, 10), false, date(2022, 12, 27)},
                    // the extra day comes before the months
                    AddCase{1, u'M', date(2023, 1, 30), true, date(2023, 2, 28)},
                    AddCase{0, u'D', date(2023, 1, 30), true, date(2023, 1, 31)}));

TEST(SumaAFecha, InvalidUnitRaises) {
    expectMessage([] { SumaAFecha(1, u'X', date(2023, 1, 1)); },
                  QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
    // The commercial variant raises the same text, naming SumaAFecha and not itself.
    expectMessage([] { SumaAFechaComerc(1, u'H', date(2023, 1, 1), false, u'C'); },
                  QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
}

// In the ordinary calendar 29 January plus 5 days is 3 February. That range passes the 31st, which
// the commercial calendar does not count, so one more day is added and the result is the 4th.
TEST(SumaAFechaComerc, CommercialDaysSkipThe31st) {
    expectDate(SumaAFechaComerc(5, u'D', date(2023, 1, 29), false, u'C'), 2023, 2, 4);
    expectDate(SumaAFechaComerc(5, u'D', date(2023, 1, 29), false, u'A'), 2023, 2, 3);
    // only an upper-case "C" is the commercial calendar
    expectDate(SumaAFechaComerc(5, u'D', date(2023, 1, 29), false, u'c'), 2023, 2, 3);
    // the extra day shifts the range that is counted
    expectDate(SumaAFechaComerc(1, u'd', date(2023, 1, 29), true, u'C'), 2023, 2, 1);
    // The extra day moves the start to 30 January; two days on is 1 February, and the 31st passed
    // on the way adds one more.
    expectDate(SumaAFechaComerc(2, u'd', date(2023, 1, 29), true, u'C'), 2023, 2, 2);
    // backwards, the 31st on the way costs one more day back
    expectDate(SumaAFechaComerc(-5, u'D', date(2023, 2, 2), false, u'C'), 2023, 1, 27);
    // A month step gives the same result as the plain function: the commercial rule changes how
    // days are counted, not this.
    expectDate(SumaAFechaComerc(1, u'M', date(2023, 1, 31), false, u'C'), 2023, 2, 28);
}

// Both functions change their arguments in place and turn a 31st into 30. They differ at the end
// of February: the first raises its last day to 30 and the second leaves it alone. The last day
// depends on the year, so 28 February becomes 30 in 2023 but stays 28 in 2024.
TEST(CommercialCorrections, DayLimits) {
    struct Case {
        quint16 year, month, day, full, inic;
    };
    const Case cases[] = {{2023, 1, 31, 30, 30}, {2023, 2, 28, 30, 28}, {2024, 2, 28, 28, 28},
                          {2024, 2, 29, 30, 29}, {2023, 4, 30, 30, 30}, {2023, 3, 15, 15, 15}};
    for (const Case& c : cases) {
        quint16 year = c.year, month = c.month, day = c.day;
        ValidarLimFecCalCom(year, month, day);
        EXPECT_EQ(day, c.full) << c.year << '-' << c.month << '-' << c.day;
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(month, c.month);
        // The first call has already changed day, so the second needs the original again.
        day = c.day;
        ValidarLimFecCalComInic(year, month, day);
        EXPECT_EQ(day, c.inic) << c.year << '-' << c.month << '-' << c.day;
    }
}

// The name becomes part of the test's name, so it has to be unique and may hold just letters,
// digits and underscores.
struct BetweenCase {
    const char* name;
    TDateTime start, end;
    const char* kind;
    qint16 diasEntre, diasEntreConsol;
};

class DiasEntreTest : public testing::TestWithParam<BetweenCase> {};

// The two functions agree on most rows, but not on all. For 10 March back to 1 March in kind A,
// DiasEntre gives the distance of 9 plus one, so 10, while DiasEntreConsol keeps the sign: -9 plus
// one is -8.
TEST_P(DiasEntreTest, CountsInBothCalendars) {
    const BetweenCase& c = GetParam();
    const QString kind = QString::fromUtf8(c.kind);
    EXPECT_EQ(DiasEntre(c.start, c.end, kind), c.diasEntre);
    EXPECT_EQ(DiasEntreConsol(c.start, c.end, kind), c.diasEntreConsol);
}

// Both ends count. In kind C a 31st is taken as 30 and an end on the last day of February as 30
// too: 28 February to 31 March is 30 + 30 - 28 + 1 = 33. In kind A the difference is cut to whole
// days before the one is added, so 18:00 to 06:00 the next day gives 1, not 2. The wrapped century
// in kind C is 36001 - 65536 = -29535. The kind is case-sensitive and just its first character is
// read.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiasEntreTest,
    testing::Values(
        BetweenCase{"C_January", date(2023, 1, 1), date(2023, 1, 31), "C", 30, 30},
        BetweenCase{"C_Year", date(2023, 1, 1), date(2023, 12, 31), "C", 360, 360},
        BetweenCase{"C_31JanTo28Feb", date(2023, 1, 31), date(2023, 2, 28), "C", 31, 31},
        BetweenCase{"C_LeapFebruary", date(2024, 2, 1), date(2024, 2, 29), "C", 30, 30},
        BetweenCase{"C_28FebTo31Mar", date(2023, 2, 28), date(2023, 3, 31), "C", 33, 33},
        BetweenCase{"C_FebruaryToFebruary", date(2023, 2, 28), date(2024, 2, 28), "C", 360, 362},
        BetweenCase{"C_Backwards", date(2023, 3, 15), date(2023, 3, 1), "C", -13, -13},
        BetweenCase{"A_Backwards", date(2023, 3, 10), date(2023, 3, 1), "A", 10, -8},
        BetweenCase{"A_January", date(2023, 1, 1), date(2023, 1, 31), "A", 31, 31},
        BetweenCase{"A_FractionsDropped", date(2023, 3, 1) + 0.75, date(2023, 3, 2) + 0.25, "A", 1,
                    1},
        BetweenCase{"A_FirstCharacterCounts", date(2023, 1, 1), date(2023, 1, 2), "Actual", 2, 2},
        // 16-bit counts wrap around past 32767 days
        BetweenCase{"C_Century", date(1900, 1, 1), date(2000, 1, 1), "C", -29535, -29535},
        BetweenCase{"A_Century", date(1900, 1, 1), date(2000, 1, 1), "A", -29011, -29011},
        BetweenCase{"OtherKind", date(2023, 1, 1), date(2023, 1, 31), "X", 0, 0},
        BetweenCase{"LowerCaseKind", date(2023, 1, 1), date(2023, 1, 31), "c", 0, 0},
        BetweenCase{"EmptyKind", date(2023, 1, 1), date(2023, 1, 31), "", 0, 0}),
    [](const testing::TestParamInfo<BetweenCase>& param) { return param.param.name; });

TEST(SumaATiempo, CarriesUpwardsAndDropsTheDate) {
    const TDateTime day = date(2024, 3, 5);
    EXPECT_DOUBLE_EQ(SumaATiempo(90, u'M', day + encodeTime(10, 45, 0, 0)),
                     encodeTime(12, 15, 0, 0));
    // The 1500 milliseconds make 59 seconds into 60.5, which carries into the minute and leaves
    // half a second.
    EXPECT_DOUBLE_EQ(SumaATiempo(1500, u'l', encodeTime(10, 0, 59, 0)), encodeTime(10, 1, 0, 500));
    EXPECT_DOUBLE_EQ(SumaATiempo(3600, u's', encodeTime(10, 0, 0, 0)), encodeTime(11, 0, 0, 0));
    EXPECT_DOUBLE_EQ(SumaATiempo(-2, u'H', day + encodeTime(10, 0, 0, 0)), encodeTime(8, 0, 0, 0));
    // An unknown unit does not raise here, unlike in SumaAFecha: the time comes back unchanged,
    // still without its date.
    EXPECT_DOUBLE_EQ(SumaATiempo(5, u'X', day + encodeTime(10, 0, 0, 0)), encodeTime(10, 0, 0, 0));
}

TEST(SumaATiempo, OutOfTheDayRaises) {
    EXPECT_THROW(SumaATiempo(15, u'H', encodeTime(10, 0, 0, 0)), ConvertError);
    // The minutes come to -1 and raise, although 9:59 would lie within the day: nothing is
    // borrowed from the hour.
    EXPECT_THROW(SumaATiempo(-31, u'M', encodeTime(10, 30, 0, 0)), ConvertError);
}

struct ElapsedCase {
    TDateTime start, end;
    const char* expected;
};

class TimeEllapsedTest : public testing::TestWithParam<ElapsedCase> {};

TEST_P(TimeEllapsedTest, WritesDaysHoursMinutesSeconds) {
    const ElapsedCase& c = GetParam();
    EXPECT_EQ(TimeEllapsed(c.start, c.end), QString::fromUtf8(c.expected));
}

// A start with an awkward binary fraction, as the clock gives it.
constexpr TDateTime kStart = 45356.123456789;

// Near 45356 a double moves in steps of roughly 0.6 microseconds, so a difference meant as 90
// seconds can come out slightly short, and plain truncation would then print 29 seconds. The
// function must absorb that error without rounding to full seconds, since 1.999 seconds still
// reads as 1. When the end comes before the start, each part that is not zero carries its own
// minus sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeEllapsedTest,
    testing::Values(ElapsedCase{0, 90.0 / 86400, "0D:0H:1M:30S."},
                    ElapsedCase{kStart, kStart + 90.0 / 86400, "0D:0H:1M:30S."},
                    ElapsedCase{0, 26.0 / 24, "1D:2H:0M:0S."},
                    ElapsedCase{kStart, kStart + 3903.0 / 86400, "0D:1H:5M:3S."},
                    ElapsedCase{kStart, kStart + 1.999 / 86400, "0D:0H:0M:1S."},
                    ElapsedCase{kStart + 90.0 / 86400, kStart, "0D:0H:-1M:-30S."},
                    ElapsedCase{26.0 / 24, 0, "-1D:-2H:0M:0S."},
                    ElapsedCase{kStart, kStart, "0D:0H:0M:0S."}));

TEST(Cronometro, StartsAndReads) {
    const TDateTime before = now();
    EXPECT_GE(Cronometro(7, u'I'), before);
    const TDateTime elapsed = GetTiempoCronometro(7);
    EXPECT_GE(elapsed, 0);
    // The reading is in days, so this limit is one minute, wide enough for a slow machine and far
    // below a full date, which an unstarted stopwatch would return.
    EXPECT_LT(elapsed, 60.0 / 86400);
    IniciarCronometro(7);
    EXPECT_LT(GetTiempoCronometro(7), 60.0 / 86400);
}

// The reading is what a start value of 0 would give. It holds as long as no other test in this
// program starts number 255.
TEST(Cronometro, NeverStartedReadsTheCurrentDateTime) {
    const TDateTime before = now();
    const TDateTime reading = GetTiempoCronometro(255);
    EXPECT_GE(reading, before);
    EXPECT_LE(reading, now());
}

// The action letter must be upper case, unlike the date units, where M and m mean the same. The
// expected text is compared exactly, including its spelling without an accent.
TEST(Cronometro, OnlyUpperCaseActions) {
    expectMessage([] { Cronometro(1, u'i'); },
                  QStringLiteral("Accion inválida para la función Cronometro"));
    expectMessage([] { Cronometro(1, u'X'); },
                  QStringLiteral("Accion inválida para la función Cronometro"));
}

// Just an upper-case C asks for the full name; other letters, the lower-case c among them, give
// three letters. Month numbers outside 1 to 12 return normally instead of raising.
TEST(NombreMes, FullOrShortSpanishNames) {
    EXPECT_EQ(NombreMes(9, u'C'), u"SEPTIEMBRE");
    EXPECT_EQ(NombreMes(9, u'c'), u"SEP");
    EXPECT_EQ(NombreMes(1, u'X'), u"ENE");
    EXPECT_EQ(NombreMes(12, u'C'), u"DICIEMBRE");
    EXPECT_EQ(NombreMes(13, u'C'), u"");
    EXPECT_EQ(NombreMes(0, u'A'), u"");
}

TEST(FormatearFecha, PatternInEitherCase) {
    FormatSettings settings;
    // Sets the separator for this test, so that 05/03/2024 does not depend on the settings in
    // force before it.
    settings.dateSeparator = u'/';
    ScopedFormatSettings scoped(settings);
    const TDateTime moment = date(2024, 3, 5) + encodeTime(7, 8, 9, 0);
    EXPECT_EQ(FormatearFecha(moment, QStringLiteral("YYYYMMDD")), u"20240305");
    EXPECT_EQ(FormatearFecha(moment, QStringLiteral("DD/MM/YYYY")), u"05/03/2024");
    EXPECT_EQ(FormatearFecha(moment, QStringLiteral("HH:NN")), u"07:08");
}

// An unset Variant counts as a date but a null one does not, so the two must not be swapped by
// callers. A number passes as a count of days, and text is read by the short date format set
// above. An array gives false and raises nothing.
TEST(EsFecha, WhatConvertsToADate) {
    FormatSettings settings;
    settings.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    settings.dateSeparator = u'/';
    ScopedFormatSettings scoped(settings);
    EXPECT_TRUE(EsFecha(Variant()));
    EXPECT_TRUE(EsFecha(Variant::fromDate(date(2024, 3, 5))));
    EXPECT_TRUE(EsFecha(Variant(45000)));
    EXPECT_TRUE(EsFecha(Variant("05/03/2024")));
    EXPECT_FALSE(EsFecha(Variant::null()));
    EXPECT_FALSE(EsFecha(Variant("abc")));
    EXPECT_FALSE(EsFecha(Variant::array(2)));
}

}  // namespace
