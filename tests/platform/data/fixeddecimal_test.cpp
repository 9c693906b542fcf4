/*
 * Pins down the Currency type, a 64-bit integer that counts ten-thousandths, so 12.34 is held as
 * 123400. The tests cover reading text, writing it back, checking an amount against a declared
 * width and number of decimals, and converting from double. Much of the table data sits right at
 * the limits of the integer, where an intermediate overflow would show.
 */
#include "platform/variant/fixeddecimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenda {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Exponents are applied before decimals are counted: 15e-4 is 0.0015 and gives 15, while 15e-5
// would need a fifth decimal. Zeros beyond the fourth decimal lose nothing, so they are accepted.
TEST(FixedDecimal, TextsReadExactlyOrAreRefused) {
    const struct {
        const char* text;
        DecimalStatus status;
        std::int64_t scaled;
    } cases[] = {
        {"0", DecimalStatus::Ok, 0},
        {"-0", DecimalStatus::Ok, 0},
        {" +12.3400 ", DecimalStatus::Ok, 123400},
        {".5", DecimalStatus::Ok, 5000},
        {"5.", DecimalStatus::Ok, 50000},
        {"-1234.5678", DecimalStatus::Ok, -12345678},
        {"000000000000000000000012.5", DecimalStatus::Ok, 125000},
        {"1.23450000000000000000", DecimalStatus::Ok, 12345},
        {"922337203685477.5807", DecimalStatus::Ok, kMax},
        {"-922337203685477.5808", DecimalStatus::Ok, kMin},
        {"123456789012345.6789", DecimalStatus::Ok, 1234567890123456789},  // no double in between
        {"1.5E3", DecimalStatus::Ok, 15000000},
        {"15e-4", DecimalStatus::Ok, 15},
        {"0e999999999", DecimalStatus::Ok, 0},
        {"922337203685477.5808", DecimalStatus::OutOfRange, 0},
        {"-922337203685477.5809", DecimalStatus::OutOfRange, 0},
        {"1844674407370956", DecimalStatus::OutOfRange, 0},  // wrapped round to 0.8384 once
        {"9999999999999999999999999", DecimalStatus::OutOfRange, 0},
        {"1e999999999", DecimalStatus::OutOfRange, 0},
        {"1.23456", DecimalStatus::TooManyDecimals, 0},
        {"15e-5", DecimalStatus::TooManyDecimals, 0},
        {"0.00001", DecimalStatus::TooManyDecimals, 0},
        {"", DecimalStatus::Malformed, 0},
        {".", DecimalStatus::Malformed, 0},
        {"-", DecimalStatus::Malformed, 0},
        {"1e", DecimalStatus::Malformed, 0},
        {"1,5", DecimalStatus::Malformed, 0},
        {"1.2.3", DecimalStatus::Malformed, 0},
        {"--1", DecimalStatus::Malformed, 0},
        {"0x10", DecimalStatus::Malformed, 0},
        {"NaN", DecimalStatus::Malformed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from -1 makes the zero cases prove that the parser wrote its result.
        Currency out{-1};
        EXPECT_EQ(parseCurrency(std::string_view(c.text), out), c.status);
        if (c.status == DecimalStatus::Ok) {
            EXPECT_EQ(out.scaled, c.scaled);
            // Writing the amount and reading it again must give the same integer, which ties
            // currencyText to parseCurrency up to both limits.
            Currency again;
            ASSERT_EQ(parseCurrency(currencyText(out), again), DecimalStatus::Ok);
            EXPECT_EQ(again.scaled, c.scaled);
        }
    }
    // The separator passed in replaces the point rather than joining it, so 1.25 is refused when a
    // comma is asked for.
    Currency comma;
    EXPECT_EQ(parseCurrency(QStringView(u"-1,25"), comma, u','), DecimalStatus::Ok);
    EXPECT_EQ(comma.scaled, -12500);
    EXPECT_EQ(parseCurrency(QStringView(u"1.25"), comma, u','), DecimalStatus::Malformed);
}

TEST(FixedDecimal, ExactTextHasNoTrailingZeros) {
    // The magnitude of kMin does not fit in a signed 64-bit integer, so the text cannot be made by
    // simply negating the value.
    EXPECT_EQ(currencyText({kMin}), "-922337203685477.5808");
    EXPECT_EQ(currencyText({kMax}), "922337203685477.5807");
    EXPECT_EQ(currencyText({-12500}), "-1.25");
    EXPECT_EQ(currencyText({70000}), "7");
    EXPECT_EQ(currencyText({1}), "0.0001");
}

// Width counts the decimals too: 10,2 leaves eight integer digits and 4,4 leaves none. kMax has 15
// integer digits and 4 decimals, so it fits 19,4 but not 18,4, which leaves 14.
TEST(FixedDecimal, BcdWidthAndDecimalsBoundTheAmount) {
    const struct {
        std::int64_t scaled;
        int width, decimals;
        bool fits;
    } cases[] = {
        {999999999900, 10, 2, true},    // 99999999.99
        {1000000000000, 10, 2, false},  // 100000000: nine integer digits
        {-999999999900, 10, 2, true},
        {12340, 10, 2, false},          // 1.234: a third decimal
        {12345, 10, 2, false},          // 1.2345: a third and fourth decimal
        {12300, 10, 2, true},
        {50000, 1, 0, true},
        {100000, 1, 0, false},
        {5000, 4, 4, true},             // 0.5 with no integer digits
        {10000, 4, 4, false},
        {kMax, 0, 0, true},             // no declared size
        {kMax, 19, 4, true},
        {kMax, 18, 4, false},
        {kMin, 64, 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scaled << " in " << c.width << "," << c.decimals);
        EXPECT_EQ(fitsDecimalField({c.scaled}, c.width, c.decimals), c.fits);
    }
}

// The double is scaled by 10000 and then rounded: 1.23456 becomes 12345.6 and so 12346. 1e15 would
// scale to 1e19, above the limit of about 9.22e18, and throws, as do NaN and infinity.
TEST(FixedDecimal, DoublesRoundAtTheFourthDecimalWithinRange) {
    EXPECT_EQ(currencyFromDouble(0.1).scaled, 1000);
    EXPECT_EQ(currencyFromDouble(-1234.5678).scaled, -12345678);
    EXPECT_EQ(currencyFromDouble(2.00005).scaled, 20000);   // half to even
    EXPECT_EQ(currencyFromDouble(1.23456).scaled, 12346);
    EXPECT_EQ(currencyFromDouble(922337203685477.0).scaled, 9223372036854770000);
    EXPECT_THROW(currencyFromDouble(1e15), VariantError);
    EXPECT_THROW(currencyFromDouble(-1e300), VariantError);
    EXPECT_THROW(currencyFromDouble(std::nan("")), VariantError);
    EXPECT_THROW(currencyFromDouble(INFINITY), VariantError);
}

}  // namespace
}  // namespace quenda
