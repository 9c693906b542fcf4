/*
 * Checks what a Variant converts to, compares as and refuses, for scalar, text, date, currency and
 * array values. Tests that depend on separators and date formats run in a fixture with
 * comma-decimal settings, so 12,5 is a number there and 12.5 is not. Their conversions go through
 * a helper that turns a VariantError into an empty optional, which lets a table list refusals
 * beside results. The other tests run without the fixture and cover types, shared text memory,
 * equality, ordering and arrays.
 */
#include "platform/variant/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/format/formatsettings.h"

using quenda::Variant;
using quenda::VarType;
using quenda::VariantError;

namespace {

quenda::FormatSettings commaSettings() {
    quenda::FormatSettings s;
    s.decimalSeparator = u',';
    s.thousandSeparator = u'.';
    s.dateSeparator = u'/';
    s.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    s.longTimeFormat = QStringLiteral("hh:nn:ss");
    return s;
}

class VariantConversion : public ::testing::Test {
protected:
    quenda::ScopedFormatSettings settings{commaSettings()};
};

// Runs one conversion and maps a VariantError to an empty optional; an exception of another type
// passes through and fails the test. T has to be written at the call, because it cannot be deduced
// from a lambda through std::function.
template <typename T>
std::optional<T> attempt(const std::function<T()>& f) {
    try {
        return f();
    } catch (const VariantError&) {
        return std::nullopt;
    }
}

// An empty optional in a column means that the conversion must throw, which is different from a
// result of zero, False or an empty string.
struct Case {
    const char* label;
    Variant value;
    std::optional<QString> text;
    std::optional<int> integer;
    std::optional<double> real;
    std::optional<bool> boolean;
    std::optional<double> date;
};

}  // namespace

TEST_F(VariantConversion, EveryTypeToTextIntegerDoubleBooleanDate) {
    const double d2023 = 44927;  // 1 January 2023
    const std::nullopt_t fails = std::nullopt;
    // Integers round half to even: 2.5 gives 2 and 3.5 gives 4, and the date 44927.5 gives 44928
    // because that is the even neighbour. True counts as -1 in numbers, and a currency is held
    // times 10000, so 12345 reads as 1.2345. Text that reads as one kind may be refused as
    // another: 12,5 converts to a double but not to a date, and true converts to a Boolean but not
    // to a number.
    const Case cases[] = {
        {"unassigned", Variant(), QString(), 0, 0.0, false, 0.0},
        {"null", Variant::null(), fails, fails, fails, fails, fails},
        {"int8", Variant::fromInt8(-5), "-5", -5, -5.0, true, -5.0},
        {"uint8", Variant::fromUInt8(200), "200", 200, 200.0, true, 200.0},
        {"int16", Variant::fromInt16(-300), "-300", -300, -300.0, true, -300.0},
        {"uint16", Variant::fromUInt16(65535), "65535", 65535, 65535.0, true, 65535.0},
        {"int32", Variant(0), "0", 0, 0.0, false, 0.0},
        {"uint32 out of int range", Variant::fromUInt32(4000000000u), "4000000000", fails,
         4e9, true, 4e9},
        {"int64", Variant::fromInt64(1234567890123LL), "1234567890123", fails, 1234567890123.0,
         true, 1234567890123.0},
        {"double half to even down", Variant(2.5), "2,5", 2, 2.5, true, 2.5},
        {"double half to even up", Variant(3.5), "3,5", 4, 3.5, true, 3.5},
        {"double negative half", Variant(-2.5), "-2,5", -2, -2.5, true, -2.5},
        {"double rounds", Variant(12.6), "12,6", 13, 12.6, true, 12.6},
        {"single", Variant(1.5f), "1,5", 2, 1.5, true, 1.5},
        {"currency", Variant(quenda::Currency{12345}), "1,2345", 1, 1.2345, true, 1.2345},
        {"date", Variant::fromDate(d2023 + 0.5), "01/01/2023 12:00:00", 44928, d2023 + 0.5, true,
         d2023 + 0.5},
        {"date at midnight", Variant::fromDate(d2023), "01/01/2023", 44927, d2023, true, d2023},
        {"true", Variant(true), "True", -1, -1.0, true, -1.0},
        {"false", Variant(false), "False", 0, 0.0, false, 0.0},
        {"numeric text", Variant("12,5"), "12,5", 12, 12.5, true, fails},
        {"integer text", Variant(" 00123 "), " 00123 ", 123, 123.0, true, fails},
        {"true text", Variant("true"), "true", fails, fails, true, fails},
        {"date text", Variant("31/01/2023"), "31/01/2023", fails, fails, fails, d2023 + 30},
        {"point is no decimal separator here", Variant("12.5"), "12.5", fails, fails, fails,
         fails},
        {"word", Variant("abc"), "abc", fails, fails, fails, fails},
        {"empty text", Variant(""), "", fails, fails, fails, fails},
        {"array", Variant::array(2), fails, fails, fails, fails, fails},
        {"binary", Variant::fromBinary("ab"), fails, fails, fails, fails, fails},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Variant& v = c.value;
        EXPECT_EQ(attempt<QString>([&] { return v.toString(); }), c.text);
        EXPECT_EQ(attempt<int>([&] { return v.toInt(); }), c.integer);
        const auto real = attempt<double>([&] { return v.toDouble(); });
        // Presence is compared first, since the values may be read only when both sides hold one.
        // EXPECT_DOUBLE_EQ then tolerates a difference in the last few bits, which == on the
        // optionals would not.
        ASSERT_EQ(real.has_value(), c.real.has_value());
        if (real) {
            EXPECT_DOUBLE_EQ(*real, *c.real);
        }
        EXPECT_EQ(attempt<bool>([&] { return v.toBool(); }), c.boolean);
        const auto date = attempt<double>([&] { return v.toDate(); });
        ASSERT_EQ(date.has_value(), c.date.has_value());
        if (date) {
            EXPECT_DOUBLE_EQ(*date, *c.date);
        }
    }
}

TEST_F(VariantConversion, ErrorNamesTheValueAndTypes) {
    try {
        (void)Variant("12abc").toDouble();
        FAIL() << "no error";
    } catch (const VariantError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("'12abc'"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("(String)")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("(Double)")));
    }
    // 1e12 is a valid double but far above the 32-bit maximum of 2147483647, so the conversion
    // must throw rather than wrap or clamp.
    EXPECT_THROW((void)Variant(1e12).toInt(), VariantError);
}

TEST(Variant, TypesStayApart) {
    EXPECT_EQ(Variant().type(), VarType::Empty);
    EXPECT_EQ(Variant::null().type(), VarType::Null);
    EXPECT_EQ(Variant::fromInt16(1).type(), VarType::Int16);
    EXPECT_EQ(Variant(1).type(), VarType::Int32);
    EXPECT_EQ(Variant::fromDate(1.0).type(), VarType::Date);
    EXPECT_EQ(Variant(1.0).type(), VarType::Double);
    EXPECT_EQ(Variant("x").type(), VarType::String);  // a literal never becomes a Boolean
    EXPECT_FALSE(Variant() == Variant::null());
}

// A Latin-1 text whose box shares its memory: the same text at every length (sixteen bytes at a
// time and the rest), and copies of the text that outlive every value, or are changed, stay whole.
TEST(Variant, Latin1TextsReadAsQStringDoesAndOutliveTheirValues) {
    std::string bytes;
    // Forty bytes give two full blocks of sixteen and a rest of eight, with the non-ASCII byte at
    // different offsets in the two blocks.
    for (int i = 0; i < 40; ++i)
        bytes.push_back(char(i % 3 == 0 ? 0xE9 : 'a' + i % 26));  // é among ASCII
    std::vector<QString> kept;
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        const QString expected = QString::fromLatin1(bytes.data(), qsizetype(size));
        Variant value = Variant::fromLatin1(bytes.data(), qsizetype(size));
        ASSERT_EQ(value.type(), VarType::String);
        ASSERT_EQ(value.stringRef(), expected) << size;
        Variant copy = value;
        value = Variant();
        EXPECT_EQ(copy.toString(), expected);
        kept.push_back(copy.toString());
        // Appending must detach the string first; otherwise the exclamation mark would show up in
        // the text that copy still holds.
        QString changed = copy.toString();
        changed.append(u'!');
        EXPECT_EQ(copy.stringRef(), expected);
        EXPECT_EQ(changed, expected + u'!');
    }
    // One text was kept per length, so the index equals the length. The Variants made in the loop
    // are gone by now.
    for (std::size_t size = 0; size < kept.size(); ++size)
        EXPECT_EQ(kept[size], QString::fromLatin1(bytes.data(), qsizetype(size)));
    // The texts kept alone can be changed in place, past where their boxes stood.
    for (QString& text : kept)
        text.append(QStringLiteral("0123456789"));
    EXPECT_EQ(kept[3], QString::fromLatin1(bytes.data(), 3) + QStringLiteral("0123456789"));
}

TEST(Variant, Equality) {
    EXPECT_TRUE(Variant::null() == Variant::null());
    EXPECT_FALSE(Variant::null() == Variant(0));
    EXPECT_TRUE(Variant() == Variant());
    // An unassigned value equals both 0 and the empty text, although these differ in type, while
    // Null above does not equal 0.
    EXPECT_TRUE(Variant() == Variant(0));
    EXPECT_TRUE(Variant() == Variant(""));
    EXPECT_TRUE(Variant::fromInt16(7) == Variant(7.0));
    EXPECT_TRUE(Variant::fromDate(10) == Variant(10));
    EXPECT_TRUE(Variant("12") == Variant(12));
    EXPECT_FALSE(Variant("abc") == Variant(12));
    EXPECT_FALSE(Variant("a") == Variant("A"));
    EXPECT_TRUE(Variant::fromUInt64(18446744073709551615ULL) ==
                Variant::fromUInt64(18446744073709551615ULL));
    // These two are 2^53 + 1 and 2^53, which become the same number as doubles, so 64-bit integers
    // have to be compared as integers.
    EXPECT_FALSE(Variant::fromInt64(9007199254740993LL) == Variant::fromInt64(9007199254740992LL));

    // Arrays compare element by element with the rules for scalars: Int32 1 matches Double 1.0,
    // and the Null elements match each other.
    Variant a = Variant::fromList({Variant(1), Variant::null()});
    Variant b = Variant::fromList({Variant(1.0), Variant::null()});
    EXPECT_TRUE(a == b);
    b[1] = Variant(2);
    EXPECT_FALSE(a == b);
}

TEST(Variant, Ordering) {
    EXPECT_TRUE(Variant(1) < Variant(2.5));
    // Text compares with a number as a number when it can be read as one; "x" below cannot, so
    // that pair is unordered. Null is neither less nor greater than 1.
    EXPECT_TRUE(Variant("5") > Variant(4));
    EXPECT_TRUE(Variant("abc") < Variant("abd"));
    EXPECT_FALSE(Variant::null() < Variant(1));
    EXPECT_FALSE(Variant::null() > Variant(1));
    EXPECT_EQ(Variant("x") <=> Variant(1), std::partial_ordering::unordered);
}

TEST(Variant, ArraysAreIndependentCopies) {
    Variant a = Variant::array(3);
    EXPECT_EQ(a.arrayLength(), 3);
    EXPECT_TRUE(a.at(2).isEmpty());
    a[0] = Variant("x");
    Variant b = a;
    b[0] = Variant("y");
    b.append(Variant(5));
    EXPECT_EQ(a.at(0).toString(), QStringLiteral("x"));
    EXPECT_EQ(a.arrayLength(), 3);
    EXPECT_EQ(b.arrayLength(), 4);
    b.resize(1);
    EXPECT_EQ(b.arrayHighBound(), 0);
    b.removeAt(0);
    EXPECT_EQ(b.arrayLength(), 0);
    EXPECT_EQ(b.arrayHighBound(), -1);
    a.append(a.at(0));  // appending an element of itself
    EXPECT_EQ(a.at(3).toString(), QStringLiteral("x"));
}

TEST(Variant, ArrayErrors) {
    Variant a = Variant::array(1);
    EXPECT_THROW((void)a.at(1), VariantError);
    EXPECT_THROW((void)a.at(-1), VariantError);
    Variant scalar(5);
    // A scalar reports length 0 instead of throwing, while append and access by index do throw.
    EXPECT_EQ(scalar.arrayLength(), 0);
    EXPECT_THROW(scalar.append(Variant(1)), VariantError);
    EXPECT_THROW((void)scalar.at(0), VariantError);
}

// A text reads as an amount digit for digit (the decimal separator of the settings), so amounts
// beyond a double's 15 digits survive; what does not fit is refused.
TEST_F(VariantConversion, TextToCurrencyIsExact) {
    // The scaled value is the amount times 10000. The first two rows are the exact ends of the
    // 64-bit range, and 922337203685477,5808 lies one step above the upper end. A tie at the fifth
    // decimal goes to the even fourth one: 1,23445 stays at 12344, but 1,234450001 is past the tie
    // and gives 12345. Negative amounts follow the same rule, so -1,23455 gives -12346.
    const struct {
        const char* text;
        std::optional<std::int64_t> scaled;
    } cases[] = {
        {"922337203685477,5807", std::numeric_limits<std::int64_t>::max()},
        {"-922337203685477,5808", std::numeric_limits<std::int64_t>::min()},
        {"1234567890123,4567", 12345678901234567},
        {" 12,5 ", 125000},
        {"1,23456", 12346},  // further decimals round half to even at the fourth
        {"1,23445", 12344},
        {"1,234450001", 12345},
        {"-1,23455", -12346},
        {"123456789012345,67895", 1234567890123456790},
        {"922337203685477,5808", std::nullopt},
        {"12.5", std::nullopt},
        {"doce", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = attempt<std::int64_t>([&] { return Variant(QString::fromLatin1(c.text)).toCurrency().scaled; });
        EXPECT_EQ(got, c.scaled) << c.text;
    }
}
