/*
 * Pins down how the library recognises numbers in variants, turns them into text, rounds them and
 * intersects ranges. The tests that depend on the user's separators install comma or point
 * settings for a limited scope, while FormatearNumero is given its separator as an argument. Most
 * of the rest are tables of cases fed to parameterised suites, where a new rule is covered by
 * adding a row. The rounding functions differ in how they treat halves and negative numbers, so
 * expected values cannot be carried from one table to another.
 */
#include "library/numberutils.h"

#include <gtest/gtest.h>

#include "qstringprinter.h"

#include "platform/core/errors.h"
#include "platform/format/formatsettings.h"

using namespace quenda;

namespace {

// The number formats of a comma-decimal locale, as the suite's users have them.
FormatSettings commaDecimals() {
    FormatSettings settings;
    settings.decimalSeparator = u',';
    settings.thousandSeparator = u'.';
    return settings;
}

FormatSettings pointDecimals() {
    FormatSettings settings;
    settings.decimalSeparator = u'.';
    settings.thousandSeparator = u',';
    return settings;
}

class CommaDecimalsTest : public testing::Test {
protected:
    // A member of the fixture, which gtest builds anew for each test, so the comma settings are in
    // place before the body runs and last until it ends.
    ScopedFormatSettings settings_{commaDecimals()};
};

TEST_F(CommaDecimalsTest, EsNumero) {
    EXPECT_TRUE(EsNumero(Variant("12")));
    EXPECT_TRUE(EsNumero(Variant("12,5")));
    EXPECT_FALSE(EsNumero(Variant("12abc")));
    // The point is the thousands separator here, and grouped text is not accepted as a number.
    EXPECT_FALSE(EsNumero(Variant("12.5")));
    EXPECT_FALSE(EsNumero(Variant::null()));
    // An unset Variant counts as a number, while a null one does not.
    EXPECT_TRUE(EsNumero(Variant()));
    EXPECT_TRUE(EsNumero(Variant(true)));
    EXPECT_TRUE(EsNumero(Variant::fromDate(45000.5)));
    EXPECT_FALSE(EsNumero(Variant::array(1)));
}

TEST_F(CommaDecimalsTest, FormatFloatDefFallsBackToTheDefault) {
    // The pattern is written with a point whatever the settings; only the output takes the comma.
    // "abc" does not parse, so the default 0 is formatted.
    EXPECT_EQ(FormatFloatDef(QStringLiteral("0.00"), Variant("abc"), 0), u"0,00");
    EXPECT_EQ(FormatFloatDef(QStringLiteral("0.00"), Variant::null(), 1.5L), u"1,50");
    EXPECT_EQ(FormatFloatDef(QStringLiteral("0.00"), Variant(2.5), 0), u"2,50");
    EXPECT_EQ(FormatFloatDef(QStringLiteral("0.00"), Variant("3,256"), 0), u"3,26");
}

TEST_F(CommaDecimalsTest, FormatearFloatRoundsAsThePatternShows) {
    // The value goes through text and back: 2.3456 is formatted as "2,35" and read again as 2.35.
    // With grouping the text would be "1.234,50", whose point stops the reading.
    EXPECT_DOUBLE_EQ(static_cast<double>(FormatearFloat(QStringLiteral("0.00"), 2.3456L)), 2.35);
    EXPECT_DOUBLE_EQ(static_cast<double>(FormatearFloat(QStringLiteral("0"), 2.5L)), 3);
    // grouping does not read back
    EXPECT_THROW(FormatearFloat(QStringLiteral("#,##0.00"), 1234.5L), ConvertError);
}

TEST(FStFormatearFlotante, AlwaysAPointAsDecimalSeparator) {
    {
        // The inner block ends the comma settings before the point ones are installed, so the same
        // number is tried under both.
        ScopedFormatSettings scoped(commaDecimals());
        EXPECT_EQ(FStFormatearFlotante(1234.5L), u"1234.5");
        EXPECT_EQ(FStFormatearFlotante(-0.125L), u"-0.125");
    }
    ScopedFormatSettings scoped(pointDecimals());
    EXPECT_EQ(FStFormatearFlotante(1234.5L), u"1234.5");
    // A large round value must come out with neither an exponent nor grouping.
    EXPECT_EQ(FStFormatearFlotante(1e6L), u"1000000");
}

struct NumberTextCase {
    long double number;
    const char* separator;
    qint16 decimals;
    const char* expected;
};

class FormatearNumeroTest : public testing::TestWithParam<NumberTextCase> {};

TEST_P(FormatearNumeroTest, WholeSeparatorDecimals) {
    const NumberTextCase& c = GetParam();
    EXPECT_EQ(FormatearNumero(c.number, QString::fromUtf8(c.separator), c.decimals),
              QString::fromUtf8(c.expected));
}

// A fraction that rounds to zero is written as a single 0, whatever the decimals: 5 gives "5,0".
// Otherwise it is filled to full width, so 2.05 keeps its "05" and 1234.5 with three decimals ends
// in "500". With no decimals the separator goes too, and -0.001 loses its sign along with its
// value.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatearNumeroTest,
    testing::Values(NumberTextCase{2.75L, ",", 2, "2,75"}, NumberTextCase{2.05L, ",", 2, "2,05"},
                    NumberTextCase{5, ",", 2, "5,0"}, NumberTextCase{2.75L, "", 2, "275"},
                    NumberTextCase{1234.5L, ".", 3, "1234.500"},
                    NumberTextCase{0.004L, ",", 2, "0,0"},
                    // a fraction rounding up to a unit carries
                    NumberTextCase{2.999L, ",", 2, "3,0"}, NumberTextCase{-2.75L, ",", 2, "-2,75"},
                    NumberTextCase{-0.001L, ",", 2, "0,0"}, NumberTextCase{2.75L, ",", 0, "3"}));

struct LengthCase {
    qint16 length;
    const char* text;
    char16_t truncation, fill, justification;
    const char* expected;
};

class CorregirLongitudTest : public testing::TestWithParam<LengthCase> {};

TEST_P(CorregirLongitudTest, CutsOrFills) {
    const LengthCase& c = GetParam();
    EXPECT_EQ(CorregirLongitud(c.length, QString::fromUtf8(c.text), c.truncation, c.fill,
                               c.justification),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, CorregirLongitudTest,
                         testing::Values(LengthCase{5, "ABC", u'D', u'0', u'D', "00ABC"},
                                         LengthCase{5, "ABC", u'D', u'0', u'I', "ABC00"},
                                         LengthCase{4, "ABCDEF", u'D', u' ', u'D', "ABCD"},
                                         LengthCase{4, "ABCDEF", u'I', u' ', u'D', "CDEF"},
                                         LengthCase{3, "ABC", u'X', u'0', u'X', "ABC"},
                                         LengthCase{2, "ABC", u'd', u'0', u'D', ""},
                                         LengthCase{5, "ABC", u'D', u'0', u'i', ""},
                                         LengthCase{-1, "ABC", u'D', u'0', u'D', ""}));

struct RoundCase {
    long double number;
    qint16 power;
    double expected;
};

class RedondearFloatTest : public testing::TestWithParam<RoundCase> {};

TEST_P(RedondearFloatTest, RoundsToThePowerOfTen) {
    const RoundCase& c = GetParam();
    // The tolerance is needed because negative powers use a single-precision step: 1.01 comes back
    // about 2e-8 too low, more than EXPECT_DOUBLE_EQ would accept.
    EXPECT_NEAR(static_cast<double>(RedondearFloat(c.number, c.power)), c.expected, 1e-6);
}

// The values fit adding half a step and then dropping the fraction towards zero: 1235 becomes
// 123.5 + 0.5 = 124, so 1240, while -1239 becomes -123.9 + 0.5 = -123.4, so -1230.
INSTANTIATE_TEST_SUITE_P(Cases, RedondearFloatTest,
                         testing::Values(RoundCase{1234.5L, 1, 1230}, RoundCase{1235, 1, 1240},
                                         RoundCase{-1235, 1, -1230}, RoundCase{-1239, 1, -1230},
                                         RoundCase{1.006L, -2, 1.01}, RoundCase{1.004L, -2, 1.00},
                                         RoundCase{7, 0, 7}));

TEST(RedondearFloat, NegativePowersUseTheSinglePrecisionStep) {
    // the step is the single-precision value nearest to 0.01, so the result is a multiple of it
    const long double step = static_cast<float>(0.01);
    EXPECT_EQ(RedondearFloat(1.006L, -2), 101 * step);
}

struct StepCase {
    long double number;
    qint32 step;
    TTipoRedondeo kind;
    double expected;
};

class RedondearValorTest : public testing::TestWithParam<StepCase> {};

TEST_P(RedondearValorTest, RoundsToAMultipleOfTheStep) {
    const StepCase& c = GetParam();
    EXPECT_DOUBLE_EQ(static_cast<double>(RedondearValor(c.number, c.step, c.kind)), c.expected);
}

// trNormal sends a half away from zero: 1250 / 100 is 12.5 and gives 1300, 1249 gives 1200. An
// exact multiple stays as it is with all three kinds.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedondearValorTest,
    testing::Values(StepCase{1250, 100, trNormal, 1300}, StepCase{1249, 100, trNormal, 1200},
                    StepCase{1250, 100, trPorAbajo, 1200}, StepCase{1201, 100, trPorArriba, 1300},
                    StepCase{1200, 100, trNormal, 1200}, StepCase{1200, 100, trPorArriba, 1200},
                    StepCase{1200, 100, trPorAbajo, 1200}, StepCase{12.5L, 5, trPorArriba, 15},
                    // negatives round by their magnitude
                    StepCase{-1250, 100, trNormal, -1300}, StepCase{-1201, 100, trPorArriba, -1300},
                    StepCase{-1299, 100, trPorAbajo, -1200}));

TEST(RedondearValor, StepZeroRaises) {
    EXPECT_THROW(RedondearValor(1250, 0, trNormal), MathError);
    // Zero is tried as well, so a shortcut for a zero number must not skip the check of the step.
    EXPECT_THROW(RedondearValor(0, 0, trNormal), MathError);
}

TEST(RedondearVenez, LooksAtTheThirdAndFourthDecimals) {
    // The results fit rounding to three decimals and then to two: 1.2346 becomes 1.235 and then
    // 1.24, where rounding once would give 1.23. 1.2344 becomes 1.234 and then 1.23.
    const std::pair<long double, double> cases[] = {
        {1.2344L, 1.23}, {1.2346L, 1.24}, {1.2349L, 1.24}, {1.235L, 1.24},
        {1.2399L, 1.24}, {2, 2},          {0.995L, 1.00},  {-1.234L, -1.23}};
    for (const auto& [number, expected] : cases)
        EXPECT_DOUBLE_EQ(static_cast<double>(RedondearVenez(number)), expected)
            << static_cast<double>(number);
}

struct RangeCase {
    const char* name;
    Variant lower1, upper1, lower2, upper2;
    Variant expectedLower, expectedUpper;
};

class IntersecRangNumTest : public testing::TestWithParam<RangeCase> {};

TEST_P(IntersecRangNumTest, Intersects) {
    const RangeCase& c = GetParam();
    const TArrayVar range = IntersecRangNum(c.lower1, c.upper1, c.lower2, c.upper2);
    // Types are checked apart from values, so an end given as the text "10" must come back as text
    // and not as the number 10.
    EXPECT_EQ(range[0].type(), c.expectedLower.type());
    EXPECT_EQ(range[1].type(), c.expectedUpper.type());
    EXPECT_TRUE(range[0] == c.expectedLower) << range[0].describe().toStdString();
    EXPECT_TRUE(range[1] == c.expectedUpper) << range[1].describe().toStdString();
}

// Ranges that only touch give a single point, and ranges apart give null at both ends. In the
// Texts case the ends compare as numbers, since as text "10" would sort before "5.5", yet the
// chosen end is returned in its own type. The names become part of the test names, so gtest allows
// only letters, digits and underscores in them, without repeats.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntersecRangNumTest,
    testing::Values(RangeCase{"Overlap", 1, 10, 5, 20, 5, 10},
                    RangeCase{"OverlapOtherOrder", 5, 20, 1, 10, 5, 10},
                    RangeCase{"Contained", 1, 20, 5, 10, 5, 10},
                    RangeCase{"SharedEndPoint", 1, 5, 5, 9, 5, 5},
                    RangeCase{"Apart", 1, 4, 6, 9, Variant::null(), Variant::null()},
                    RangeCase{"Texts", "1", "10", 5.5, 20, 5.5, "10"}),
    [](const testing::TestParamInfo<RangeCase>& param) { return param.param.name; });

}  // namespace
