/*
 * Converts currency amounts to and from text and doubles. An amount is a signed 64-bit count of
 * ten-thousandths, so 12.5 is held as 125000. The QStringView form of parseCurrency and
 * currencyFromDouble both go through the plain character form, which works on integers alone.
 * Parsing does not round: surplus decimals and amounts out of range come back as a status, and out
 * is written just on Ok.
 */
#include "platform/variant/fixeddecimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quenda {

namespace {

constexpr std::uint64_t kMaxMagnitude = std::uint64_t(std::numeric_limits<std::int64_t>::max());

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

DecimalStatus parseCurrency(std::string_view s, Currency& out, char point) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // The significant digits (leading zeros dropped) and where the point falls among them.
    std::string_view digits[2];  // before and after the point
    std::size_t i = 0;
    const auto digitRun = [&]() {
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return s.substr(start, i - start);
    };
    digits[0] = digitRun();
    if (i < s.size() && s[i] == point) {
        ++i;
        digits[1] = digitRun();
    }
    // Either side of the point may be empty, so "5." and ".5" are read, but a lone point is not.
    if (digits[0].empty() && digits[1].empty())
        return DecimalStatus::Malformed;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            negativeExponent = s[i++] == '-';
        const std::string_view e = digitRun();
        if (e.empty())
            return DecimalStatus::Malformed;
        for (char c : e) {
            exponent = exponent * 10 + (c - '0');
            if (exponent > 100000)
                exponent = 100000;  // far past any amount; keeps the arithmetic bounded
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != s.size())
        return DecimalStatus::Malformed;

    // Digit k of the concatenation (integer part then fraction) has the weight 10^(p - 1 - k),
    // where p = integer digits + exponent. The scaled value keeps the weights down to 10^-4.
    const long integerDigits = long(digits[0].size()) + exponent;
    std::uint64_t scaled = 0;
    bool nonZeroSeen = false;
    long position = 0;  // index in the concatenation
    for (std::string_view part : digits) {
        for (char c : part) {
            const long weight = integerDigits - 1 - position;  // power of ten of this digit
            ++position;
            const unsigned digit = unsigned(c - '0');
            // Zeros past the fourth decimal change nothing: "1.50000" is read, "1.00001" is
            // refused.
            if (weight < -4) {
                if (digit != 0)
                    return DecimalStatus::TooManyDecimals;
                continue;
            }
            if (!nonZeroSeen && digit == 0)
                continue;
            nonZeroSeen = true;
            // Digits above 10^14 (with the 10^4 scale, 10^18) cannot all fit: check each step.
            if (weight > 14)
                return DecimalStatus::OutOfRange;
            if (scaled > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return DecimalStatus::OutOfRange;
            scaled = scaled * 10 + digit;
        }
    }
    // Digits that the text leaves out before the fourth decimal are zeros.
    for (long weight = integerDigits - 1 - position; weight >= -4; --weight) {
        // Zero stays zero, and leaving here spares a text like "0e100000" a long run of the loop.
        if (!nonZeroSeen)
            break;
        if (scaled > std::numeric_limits<std::uint64_t>::max() / 10)
            return DecimalStatus::OutOfRange;
        scaled *= 10;
    }
    // The negative side reaches one step further: -922337203685477.5808 is the smallest amount,
    // and the same digits without the sign are out of range. The unsigned subtraction below avoids
    // signed overflow at that value.
    if (scaled > kMaxMagnitude + (negative ? 1 : 0))
        return DecimalStatus::OutOfRange;
    out.scaled = negative ? std::int64_t(0 - scaled) : std::int64_t(scaled);
    return DecimalStatus::Ok;
}

DecimalStatus parseCurrency(QStringView text, Currency& out, QChar point) {
    std::string ascii;
    ascii.reserve(std::size_t(text.size()));
    for (QChar c : text) {
        // The point becomes '.', and a '.' that is not the point is refused, so "1.234,5" with a
        // comma as point is malformed and not misread.
        if (c == point)
            ascii.push_back('.');
        else if (c.unicode() < 0x80 && c != u'.')
            ascii.push_back(char(c.unicode()));
        else
            return DecimalStatus::Malformed;
    }
    return parseCurrency(std::string_view(ascii), out, '.');
}

void appendCurrencyText(std::string& out, Currency value) {
    // Negated as unsigned, since the smallest amount has no positive int64 counterpart.
    const std::uint64_t magnitude =
        value.scaled < 0 ? 0 - std::uint64_t(value.scaled) : std::uint64_t(value.scaled);
    if (value.scaled < 0)
        out.push_back('-');
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude / 10000);
    out.append(buffer, result.ptr);
    const unsigned fraction = unsigned(magnitude % 10000);
    if (fraction != 0) {
        char decimals[5] = {'.', char('0' + fraction / 1000), char('0' + fraction / 100 % 10),
                            char('0' + fraction / 10 % 10), char('0' + fraction % 10)};
        std::size_t length = 5;
        // Ends at a nonzero decimal at the latest, because fraction is not 0: 5000 leaves ".5" and
        // 5 gives ".0005".
        while (decimals[length - 1] == '0')
            --length;
        out.append(decimals, length);
    }
}

QString currencyText(Currency value) {
    std::string text;
    appendCurrencyText(text, value);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

bool fitsDecimalField(Currency value, int width, int decimals) {
    if (width <= 0)
        return true;  // no declared size: the currency's own limits
    // The field holds width digits, decimals of them after the point. With width 6 and decimals 2,
    // unit is 100 and limit 10000: 1234.5 fits, 1234.567 has too many decimals and 12345 too many
    // integer digits.
    const std::uint64_t magnitude =
        value.scaled < 0 ? 0 - std::uint64_t(value.scaled) : std::uint64_t(value.scaled);
    decimals = std::clamp(decimals, 0, width);
    std::uint64_t unit = 1;
    for (int d = decimals; d < 4; ++d)
        unit *= 10;
    if (magnitude % unit != 0)
        return false;
    const int integerDigits = width - decimals;
    if (integerDigits >= 15)
        return true;  // the currency's whole range
    std::uint64_t limit = 1;
    for (int d = 0; d < integerDigits; ++d)
        limit *= 10;
    return magnitude / 10000 < limit;
}

Currency currencyFromDouble(double value) {
    auto refuse = [&]() {
        return VariantError(QStringLiteral("El valor %1 no cabe en el tipo (Currency)")
                                .arg(QString::number(value, 'g', 17)));
    };
    if (!std::isfinite(value))
        throw refuse();
    char buffer[40];
    // The shortest text that reads back as the same double turns 0.1 into "0.1" and so into
    // exactly 1000, without its binary error. It may carry an exponent, as in "1e+14", which the
    // parser reads.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view shortest(buffer, std::size_t(result.ptr - buffer));
    Currency out;
    switch (parseCurrency(shortest, out)) {
    case DecimalStatus::Ok: return out;
    case DecimalStatus::TooManyDecimals: break;
    case DecimalStatus::Malformed:
    case DecimalStatus::OutOfRange: throw refuse();
    }
    // More than four decimals: half to even at the fourth, from the exact decimal digits.
    return Currency::fromDouble(value);
}

}  // namespace quenda
