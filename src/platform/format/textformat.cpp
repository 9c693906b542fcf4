/*
 * Turns numbers and date-times into text and back, by patterns and by the separators in
 * FormatSettings. Floats are first reduced to decimal digits, and all later rounding works on
 * those digits, not on the binary value. A float pattern is split into sections, one is chosen by
 * sign and zero, and its tokens are then replayed. Date-time patterns are walked letter by letter,
 * and the configured short and long formats are expanded by recursion. The parsers write their
 * output only on success; their throwing twins raise ConvertError instead of returning false.
 */
#include "platform/format/textformat.h"

#include <QLocale>

#include <cmath>
#include <cstdio>

#include "platform/core/errors.h"

namespace quenda {

namespace {

// A non-negative decimal number 0.d1d2d3… × 10^exponent; no digits means zero.
struct Decimal {
    // ASCII digits, the first one not zero. Digits "1234" with exponent 2 stand for 12.34, with
    // exponent -1 for 0.01234.
    QByteArray digits;
    int exponent = 0;

    bool isZero() const { return digits.isEmpty(); }

    // Dropping trailing zeros leaves the value alone, since the exponent counts from the front.
    // Zero always ends up as no digits and exponent 0, which isZero() relies on.
    void stripTrailingZeros() {
        while (!digits.isEmpty() && digits.back() == '0')
            digits.chop(1);
        if (digits.isEmpty())
            exponent = 0;
    }

    // Keeps `decimals` digits after the decimal point, rounding half away from zero.
    void roundTo(int decimals) {
        // The number of leading digits that survive. 12.345 has exponent 2, so rounding to 2
        // decimals keeps 4 digits; the next one, '5', rounds "1234" up to "1235", that is 12.35.
        const int keep = exponent + decimals;
        if (keep >= digits.size())
            return;
        // Even the first digit lies more than one place below the last kept decimal, so nothing
        // can round up: 0.001 to one decimal gives keep = -1 and becomes zero. With keep = 0 the
        // first digit still decides, so 0.5 to no decimals becomes 1.
        if (keep < 0) {
            digits.clear();
            exponent = 0;
            return;
        }
        const bool up = digits.at(keep) >= '5';
        digits.truncate(keep);
        if (up) {
            int i = keep - 1;
            // Carries through the nines. 9.99 to one decimal keeps "99", which turns into "00";
            // the '1' put in front and the higher exponent make it 10.
            while (i >= 0 && digits[i] == '9') {
                digits[i] = '0';
                --i;
            }
            if (i >= 0) {
                digits[i] = static_cast<char>(digits[i] + 1);
            } else {
                digits.prepend('1');
                ++exponent;
            }
        }
        stripTrailingZeros();
    }

    QString integerPart() const {
        // Below 1 the result is empty, not "0": the caller decides whether a leading zero is
        // shown.
        if (exponent <= 0)
            return {};
        QString s = QString::fromLatin1(digits.left(exponent));
        // Puts back zeros that stripTrailingZeros() removed: "12" with exponent 4 is "1200".
        while (s.size() < exponent)
            s.append(u'0');
        return s;
    }

    QString fractionPart() const {
        QString s;
        // A negative exponent stands for zeros right after the point: digit "5" with exponent -2
        // gives "005", for 0.005.
        for (int i = exponent; i < 0; ++i)
            s.append(u'0');
        if (digits.size() > std::max(exponent, 0))
            s.append(QString::fromLatin1(digits.mid(std::max(exponent, 0))));
        return s;
    }
};

// The magnitude of `value` to `precision` significant digits, as the class library reads a float
// before it formats it.
Decimal toDecimal(double value, int precision) {
    Decimal d;
    value = std::fabs(value);
    // NaN and infinity come back as zero, so callers test for them first.
    if (value == 0 || !std::isfinite(value))
        return d;
    char buffer[64];
    // One digit stands before the point, hence precision - 1 after it. Cutting to 15 digits also
    // hides binary noise: 0.1 + 0.2 reads as 0.3.
    std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
    // buffer: d.ddddde±XX
    const char* p = buffer;
    // Keeps the digits and skips whatever decimal point the C locale makes snprintf write.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.digits.append(*p);
    // printf counts from d.ddd and Decimal from 0.ddd, so the exponent goes up by one: 12.5 prints
    // as 1.25e+01 and is stored as "125" with exponent 2.
    d.exponent = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
    d.stripTrailingZeros();
    return d;
}

QString nonFinite(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Shortest plain form of a value at the given precision: fixed notation where the digits allow it,
// otherwise scientific, without thousands separators.
QString generalFormat(double value, int precision, const FormatSettings& settings) {
    if (!std::isfinite(value))
        return nonFinite(value);
    Decimal d = toDecimal(value, precision);
    if (d.isZero())
        return QStringLiteral("0");
    QString result = value < 0 ? QStringLiteral("-") : QString();
    // At precision 15, 123456789012345 has exponent 15 and stays fixed, while 1e15 has 16 and
    // becomes "1E15". At the small end 0.0001 has exponent -3 and stays fixed; 0.00001 has -4 and
    // becomes "1E-5".
    if (d.exponent > precision || d.exponent < -3) {
        result += QChar(u'0' + (d.digits.at(0) - '0'));
        if (d.digits.size() > 1)
            result += settings.decimalSeparator + QString::fromLatin1(d.digits.mid(1));
        result += u'E';
        result += QString::number(d.exponent - 1);
        return result;
    }
    const QString whole = d.integerPart();
    result += whole.isEmpty() ? QStringLiteral("0") : whole;
    const QString fraction = d.fractionPart();
    if (!fraction.isEmpty())
        result += settings.decimalSeparator + fraction;
    return result;
}

// Cuts a float pattern at the semicolons outside quotes. The quotes stay in the sections, because
// FloatSection needs them to recognise literals. An empty pattern still gives one empty section,
// so index 0 exists in the result.
QStringList splitSections(const QString& pattern) {
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    sections.append(current);
    return sections;
}

// One section of a float pattern, read once.
struct FloatSection {
    enum class Kind { Literal, IntDigit, DecimalPoint, FracDigit, Exponent };
    struct Token {
        Kind kind;
        QString text;
    };
    // The section in reading order; renderSection() replays it. The counters below say how many
    // digits the placeholders ask for.
    QList<Token> tokens;
    int intDigits = 0;
    int firstIntZero = -1;  // index among the integer placeholders
    int fracDigits = 0;
    int lastFracZero = -1;  // index among the decimal placeholders
    bool grouping = false;
    bool scientific = false;
    QChar exponentLetter;
    bool exponentPlus = false;
    int exponentDigits = 0;

    bool hasDigits() const { return intDigits + fracDigits > 0; }
    // From the first '0' on, each integer place must be filled: "#,##0" has 4 places and its first
    // zero at index 3, so at least 1 digit is written.
    int minInt() const { return firstIntZero < 0 ? 0 : intDigits - firstIntZero; }
    // Decimals up to the last '0' are required: "0.0#" gives 1, with a second one shown when it is
    // not zero.
    int minFrac() const { return lastFracZero + 1; }

    explicit FloatSection(const QString& section) {
        bool afterPoint = false;
        for (int i = 0; i < section.size(); ++i) {
            const QChar c = section.at(i);
            if (c == u'"' || c == u'\'') {
                // Without a closing quote the rest of the section is literal text. Setting i to
                // the closing quote lets the loop's own increment step past it.
                const int end = section.indexOf(c, i + 1);
                const int stop = end < 0 ? section.size() : end;
                tokens.append({Kind::Literal, section.mid(i + 1, stop - i - 1)});
                i = stop;
            } else if (c == u'0' || c == u'#') {
                if (afterPoint) {
                    if (c == u'0')
                        lastFracZero = fracDigits;
                    ++fracDigits;
                    tokens.append({Kind::FracDigit, {}});
                } else {
                    if (c == u'0' && firstIntZero < 0)
                        firstIntZero = intDigits;
                    ++intDigits;
                    tokens.append({Kind::IntDigit, {}});
                }
            } else if (c == u'.' && !afterPoint && !scientific) {
                afterPoint = true;
                tokens.append({Kind::DecimalPoint, {}});
            } else if (c == u',' && !afterPoint) {
                // A comma anywhere before the point switches grouping on for the whole integer
                // part and is not written itself; where it stands does not matter. After the point
                // it is a literal.
                grouping = true;
            } else if ((c == u'E' || c == u'e') && i + 1 < section.size() &&
                       (section.at(i + 1) == u'+' || section.at(i + 1) == u'-') && !scientific) {
                scientific = true;
                exponentLetter = c;
                exponentPlus = section.at(i + 1) == u'+';
                // Steps over the letter and its sign, then counts zeros as the least number of
                // exponent digits: "E+00" gives 2. An E without a sign after it is a literal.
                i += 2;
                while (i < section.size() && section.at(i) == u'0') {
                    ++exponentDigits;
                    ++i;
                }
                // The loop has stopped on the first character that is not a zero; stepping back
                // offsets the for loop's increment, so that character is not lost.
                --i;
                tokens.append({Kind::Exponent, {}});
                afterPoint = true;  // placeholders after the exponent are literal zeros already read
            } else {
                tokens.append({Kind::Literal, QString(c)});
            }
        }
    }
};

// A separator goes in wherever the digits still to come are a multiple of three: in "1234567"
// before the '2', with 6 left, and before the '5', with 3 left.
QString group(const QString& digits, QChar separator) {
    QString result;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            result.append(separator);
        result.append(digits.at(i));
    }
    return result;
}

// Writes a magnitude by one parsed section: first the integer, fraction and exponent texts are
// computed and padded, then the tokens place them among the literals. The sign is left to
// formatFloat().
QString renderSection(const FloatSection& s, double magnitude, const FormatSettings& settings) {
    QString intText, fracText, expText;
    if (s.scientific) {
        Decimal d = toDecimal(magnitude, 15);
        const int lead = std::max(s.intDigits, 1);
        int exponent = 0;
        if (!d.isZero()) {
            // Adding d.exponent inside roundTo() cancels out, so this keeps lead + fracDigits
            // significant digits. "0.00E+00" with 12345 keeps "123" and gives 1.23E+04.
            d.roundTo(lead + s.fracDigits - d.exponent);
            // Read after rounding, because a carry may have raised it: 9996 with three digits
            // becomes 1.00E+04, not 10.00E+03.
            exponent = d.exponent - lead;
            d.exponent = lead;
        }
        intText = d.integerPart();
        fracText = d.fractionPart();
        // Zero has no integer digits, yet scientific notation needs one before the exponent.
        if (intText.isEmpty())
            intText = QStringLiteral("0");
        expText = QString(s.exponentLetter);
        if (exponent < 0)
            expText += u'-';
        else if (s.exponentPlus)
            expText += u'+';
        expText += QString::number(std::abs(exponent)).rightJustified(s.exponentDigits, u'0');
    } else {
        Decimal d = toDecimal(magnitude, 15);
        d.roundTo(s.fracDigits);
        // Stays empty below 1, so 0.5 gives ".5" with "#.##"; the padding below turns it into
        // "0.5" for "0.##".
        intText = d.integerPart();
        fracText = d.fractionPart();
    }
    while (intText.size() < s.minInt())
        intText.prepend(u'0');
    // Grouping follows the padding, so padded zeros are grouped as well: 5 with "0,000" gives
    // "0,005".
    if (s.grouping && !s.scientific)
        intText = group(intText, settings.thousandSeparator);
    // Digits came without trailing zeros, so the required ones are put back: 1.5 with "0.00" gives
    // "1.50".
    while (fracText.size() < s.minFrac())
        fracText.append(u'0');
    while (fracText.size() > s.minFrac() && fracText.endsWith(u'0'))
        fracText.chop(1);
    if (fracText.size() > s.fracDigits)
        fracText.truncate(s.fracDigits);

    QString out;
    bool intWritten = false;
    for (const auto& t : s.tokens) {
        switch (t.kind) {
            case FloatSection::Kind::Literal:
                out += t.text;
                break;
            case FloatSection::Kind::IntDigit:
                // The first integer placeholder writes the whole integer part and the later ones
                // nothing, so a number with more digits than placeholders is not cut: 1234 with
                // "00-00" gives "1234-".
                if (!intWritten)
                    out += intText;
                intWritten = true;
                break;
            case FloatSection::Kind::DecimalPoint:
                // A pattern that starts with the point, such as ".00", has no integer placeholder;
                // the integer part is written here so that 12.5 still gives "12.50".
                if (!intWritten)
                    out += intText;
                intWritten = true;
                // The separator appears only together with decimals: 3 with "0.##" gives "3".
                if (!fracText.isEmpty())
                    out += settings.decimalSeparator + fracText;
                break;
            // The whole fraction was written with the decimal point.
            case FloatSection::Kind::FracDigit:
                break;
            case FloatSection::Kind::Exponent:
                out += expText;
                break;
        }
    }
    return out;
}

// Asks whether the section would show the value as zero, using the same 15 digits and rounding as
// renderSection(). Scientific sections scale to the value, so there only a true zero counts.
bool roundsToZero(const FloatSection& s, double magnitude) {
    if (s.scientific)
        return magnitude == 0;
    Decimal d = toDecimal(magnitude, 15);
    d.roundTo(s.fracDigits);
    return d.isZero();
}

}  // namespace

QString formatFloat(const QString& pattern, double value, const FormatSettings& settings) {
    if (pattern.isEmpty())
        return floatToStr(value, settings);
    if (!std::isfinite(value))
        return nonFinite(value);
    const QStringList sections = splitSections(pattern);
    const double magnitude = std::fabs(value);
    const FloatSection positive(sections.at(0));
    bool negative = value < 0;
    int chosen = 0;
    // With "0.00;(0.00)", -1.5 takes the second section and gives "(1.50)". A missing or empty
    // second section falls back to the first, with a minus sign in front.
    if (negative && sections.size() >= 2 && !sections.at(1).isEmpty()) {
        chosen = 1;
        negative = false;  // the negative section writes its own sign, if any
    }
    const FloatSection first(sections.at(chosen));
    // Zero is judged by the section chosen so far, after rounding: -0.001 with "0.00" gives "0.00"
    // without a minus sign. A third section that is not empty then takes over.
    if (roundsToZero(first, magnitude)) {
        negative = false;
        if (sections.size() >= 3 && !sections.at(2).isEmpty())
            chosen = 2;
    }
    const FloatSection section = chosen == 0 ? positive : FloatSection(sections.at(chosen));
    // The zero section gets a true 0, so one with more decimals than the section that rounded the
    // value does not reveal the remainder.
    QString text = renderSection(section, chosen == 2 ? 0.0 : magnitude, settings);
    // A section made of literals alone gets no sign.
    if (negative && section.hasDigits())
        text.prepend(u'-');
    return text;
}

QString floatToStr(double value, const FormatSettings& settings) {
    return generalFormat(value, 15, settings);
}

// A float carries about 7 decimal digits; at 15 the float 0.1 would read 0.100000001490116, at 7
// it reads "0.1".
QString singleToStr(float value, const FormatSettings& settings) {
    return generalFormat(static_cast<double>(value), 7, settings);
}

// Writes an integer that counts ten-thousandths, using integer arithmetic alone, so no digit is
// lost: 15000 gives "1.5" and -12345 gives "-1.2345".
QString currToStr(qint64 scaled, const FormatSettings& settings) {
    const bool negative = scaled < 0;
    // Negating as unsigned also works for the lowest qint64, whose magnitude does not fit in a
    // qint64.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(scaled) : static_cast<quint64>(scaled);
    QString text = QString::number(magnitude / 10000);
    // Padding keeps the zeros right after the point: 10050 leaves 50, which becomes "0050" and
    // then gives "1.005".
    QString fraction = QString::number(magnitude % 10000).rightJustified(4, u'0');
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += settings.decimalSeparator + fraction;
    return negative ? u'-' + text : text;
}

// Checks the text character by character and copies it into a C-style number with a '.' for the
// configured separator, so the conversion does not depend on the system locale. Thousands
// separators are refused.
bool tryStrToFloat(const QString& text, double& out, const FormatSettings& settings) {
    const QString t = text.trimmed();
    QByteArray ascii;
    ascii.reserve(t.size());
    int i = 0;
    const int n = t.size();
    if (i < n && (t.at(i) == u'+' || t.at(i) == u'-'))
        ascii.append(static_cast<char>(t.at(i++).unicode()));
    int digits = 0;
    // isDigit() also accepts digits of other scripts; the limit of 128 keeps the ASCII ones.
    while (i < n && t.at(i).isDigit() && t.at(i).unicode() < 128) {
        ascii.append(static_cast<char>(t.at(i++).unicode()));
        ++digits;
    }
    if (i < n && t.at(i) == settings.decimalSeparator) {
        ascii.append('.');
        ++i;
        while (i < n && t.at(i).isDigit() && t.at(i).unicode() < 128) {
            ascii.append(static_cast<char>(t.at(i++).unicode()));
            ++digits;
        }
    }
    // Counts digits on both sides of the separator, so a lone sign or separator is refused.
    if (digits == 0)
        return false;
    if (i < n && (t.at(i) == u'e' || t.at(i) == u'E')) {
        ascii.append('e');
        ++i;
        if (i < n && (t.at(i) == u'+' || t.at(i) == u'-'))
            ascii.append(static_cast<char>(t.at(i++).unicode()));
        int expDigits = 0;
        while (i < n && t.at(i).isDigit() && t.at(i).unicode() < 128) {
            ascii.append(static_cast<char>(t.at(i++).unicode()));
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    // Leftover characters mean the text is not a number: "12 kg" stops at the space.
    if (i != n)
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(QString::fromLatin1(ascii), &ok);
    // Too large a number, such as 1e400, is refused and not returned as infinity.
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

double strToFloat(const QString& text, const FormatSettings& settings) {
    double v = 0;
    if (!tryStrToFloat(text, v, settings))
        throw ConvertError(QStringLiteral("'%1' no es un valor numérico válido").arg(text));
    return v;
}

// Reads a decimal number, or a hexadecimal one after '$' or "0x". The sign comes before the
// prefix, so "-$10" is -16. The magnitude is parsed as unsigned and its range checked afterwards.
bool tryStrToInt64(const QString& text, qint64& out) {
    QString t = text.trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t.at(0) == u'+' || t.at(0) == u'-')) {
        negative = t.at(0) == u'-';
        t.remove(0, 1);
    }
    if (t.isEmpty())
        return false;
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    // Keeps out what toULongLong() might take by itself, such as a second sign or inner spaces. A
    // prefix with no digits after it passes this loop but fails in the conversion.
    for (QChar c : t)
        if (!(c.isDigit() || (base == 16 && QStringLiteral("abcdefABCDEF").contains(c))) ||
            c.unicode() >= 128)
            return false;
    bool ok = false;
    const quint64 magnitude = t.toULongLong(&ok, base);
    if (!ok)
        return false;
    if (negative) {
        // The negative range reaches one further than the positive: 9223372036854775808 is
        // accepted only with a minus sign.
        if (magnitude > static_cast<quint64>(std::numeric_limits<qint64>::max()) + 1)
            return false;
        out = static_cast<qint64>(0 - magnitude);
    } else {
        // This holds for hexadecimal too: "$FFFFFFFFFFFFFFFF" is out of range, not -1.
        if (magnitude > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return false;
        out = static_cast<qint64>(magnitude);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Date-time formatting

namespace {

// Looks from the hour letter onwards for an unquoted 12-hour marker. One that stands before the
// hour therefore leaves that hour on the 24-hour clock.
bool patternHasAmPm(const QString& pattern, int from) {
    QChar quote;
    for (int i = from; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            continue;
        }
        const QString rest = pattern.mid(i);
        if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
            rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive) ||
            rest.startsWith(QLatin1String("ampm"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Length of the run of one letter in either case; the letter must be passed in lower case. Callers
// stand on that letter, so the result is at least 1 and their index moves on.
int countRun(const QString& pattern, int i, QChar letter) {
    int n = 0;
    while (i + n < pattern.size() && pattern.at(i + n).toLower() == letter)
        ++n;
    return n;
}

void appendFormatted(QString& out, const QString& pattern, TDateTime value,
                     const FormatSettings& settings, int depth) {
    // The configured formats may themselves contain 'c', 't' or "ddddd" and so call back into
    // themselves; the depth limit ends that.
    if (depth > 2)
        return;
    const DateParts dp = decodeDate(value);
    const TimeParts tp = decodeTime(value);
    const QLocale locale = QLocale::system();
    // Tells minutes from months for the letter 'm'. Separators and literals leave it set, so the
    // "mm" in "hh:mm" means minutes, while a day, year, minute or second clears it.
    bool lastWasHour = false;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        const QChar lower = c.toLower();
        if (c == u'"' || c == u'\'') {
            const int end = pattern.indexOf(c, i + 1);
            // An unclosed quote runs to the end of the pattern.
            const int stop = end < 0 ? pattern.size() : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const QString rest = pattern.mid(i);
        if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)) {
            out += tp.hour < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            // The first letter sets the case of both: "AM/PM" gives "PM", "am/pm" gives "pm".
            if (rest.at(0).isUpper())
                out.replace(out.size() - 2, 2, out.right(2).toUpper());
            i += 5;
            continue;
        }
        if (rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)) {
            QString ap = tp.hour < 12 ? QStringLiteral("a") : QStringLiteral("p");
            out += rest.at(0).isUpper() ? ap.toUpper() : ap;
            i += 3;
            continue;
        }
        if (rest.startsWith(QLatin1String("ampm"), Qt::CaseInsensitive)) {
            out += tp.hour < 12 ? locale.amText() : locale.pmText();
            i += 4;
            continue;
        }
        switch (lower.unicode()) {
            case u'y': {
                const int n = countRun(pattern, i, u'y');
                // One or two letters give two digits, so 2005 becomes "05"; three or more give at
                // least four.
                out += n <= 2 ? QString::number(dp.year % 100).rightJustified(2, u'0')
                              : QString::number(dp.year).rightJustified(4, u'0');
                i += n;
                lastWasHour = false;
                break;
            }
            case u'm': {
                const int n = countRun(pattern, i, u'm');
                // Three or more letters ask for a month name, even after an hour.
                if (n <= 2 && lastWasHour) {
                    out += n == 1 ? QString::number(tp.minute)
                                  : QString::number(tp.minute).rightJustified(2, u'0');
                } else if (n == 1) {
                    out += QString::number(dp.month);
                } else if (n == 2) {
                    out += QString::number(dp.month).rightJustified(2, u'0');
                } else if (n == 3) {
                    out += locale.monthName(dp.month, QLocale::ShortFormat);
                } else {
                    out += locale.monthName(dp.month, QLocale::LongFormat);
                }
                i += n;
                lastWasHour = false;
                break;
            }
            case u'd': {
                const int n = countRun(pattern, i, u'd');
                const int weekDay = toQDate(value).dayOfWeek();
                if (n == 1)
                    out += QString::number(dp.day);
                else if (n == 2)
                    out += QString::number(dp.day).rightJustified(2, u'0');
                else if (n == 3)
                    out += locale.dayName(weekDay, QLocale::ShortFormat);
                else if (n == 4)
                    out += locale.dayName(weekDay, QLocale::LongFormat);
                else
                    appendFormatted(out, settings.shortDateFormat, value, settings, depth + 1);
                i += n;
                lastWasHour = false;
                break;
            }
            case u'h': {
                const int n = countRun(pattern, i, u'h');
                int hour = tp.hour;
                // 12-hour clock: 15 becomes 3, and both 0 and 12 are shown as 12.
                if (patternHasAmPm(pattern, i)) {
                    hour %= 12;
                    if (hour == 0)
                        hour = 12;
                }
                out += n == 1 ? QString::number(hour) : QString::number(hour).rightJustified(2, u'0');
                i += n;
                lastWasHour = true;
                break;
            }
            case u'n': {
                const int n = countRun(pattern, i, u'n');
                out += n == 1 ? QString::number(tp.minute)
                              : QString::number(tp.minute).rightJustified(2, u'0');
                i += n;
                lastWasHour = false;
                break;
            }
            case u's': {
                const int n = countRun(pattern, i, u's');
                out += n == 1 ? QString::number(tp.second)
                              : QString::number(tp.second).rightJustified(2, u'0');
                i += n;
                lastWasHour = false;
                break;
            }
            case u'z': {
                const int n = countRun(pattern, i, u'z');
                // 7 milliseconds give "7" for one or two letters and "007" from three on.
                out += n < 3 ? QString::number(tp.msec)
                             : QString::number(tp.msec).rightJustified(3, u'0');
                i += n;
                break;
            }
            case u't': {
                const int n = countRun(pattern, i, u't');
                appendFormatted(out, settings.longTimeFormat, value, settings, depth + 1);
                i += n;
                break;
            }
            case u'c': {
                appendFormatted(out, settings.shortDateFormat, value, settings, depth + 1);
                // A value at exact midnight is written as a date alone, without a time.
                if (timeOf(value) != 0) {
                    out += u' ';
                    appendFormatted(out, settings.longTimeFormat, value, settings, depth + 1);
                }
                i += 1;
                break;
            }
            case u'/':
                out += settings.dateSeparator;
                ++i;
                break;
            case u':':
                out += settings.timeSeparator;
                ++i;
                break;
            // Other characters, spaces and points among them, are copied as they are.
            default:
                out += c;
                ++i;
                break;
        }
    }
}

}  // namespace

QString formatDateTime(const QString& pattern, TDateTime value, const FormatSettings& settings) {
    QString out;
    // An empty pattern means the short date, followed by the time if there is one.
    appendFormatted(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, value, settings, 0);
    return out;
}

QString dateToStr(TDateTime value, const FormatSettings& settings) {
    return formatDateTime(settings.shortDateFormat, value, settings);
}

QString timeToStr(TDateTime value, const FormatSettings& settings) {
    return formatDateTime(settings.longTimeFormat, value, settings);
}

QString dateTimeToStr(TDateTime value, const FormatSettings& settings) {
    return formatDateTime(QStringLiteral("c"), value, settings);
}

// ---------------------------------------------------------------------------------------------
// Date-time parsing

namespace {

// The order of day, month and year in a date pattern, e.g. "DMY" for "dd/mm/yyyy".
QString dateOrder(const QString& pattern) {
    // Records each letter where it first appears, so "mm/dd/yyyy" gives "MDY". A pattern that
    // lacks one of the three falls back to day, month, year.
    QString order;
    for (QChar c : pattern) {
        const QChar l = c.toLower();
        const QChar tag = l == u'd' ? u'D' : l == u'm' ? u'M' : l == u'y' ? u'Y' : QChar();
        if (!tag.isNull() && !order.contains(tag))
            order.append(tag);
    }
    return order.size() == 3 ? order : QStringLiteral("DMY");
}

int expandYear(int year, int digits) {
    if (digits > 2)
        return year;
    // Puts a short year between 49 years before and 50 years after the current one. In 2024, 74
    // becomes 2074 and 75 becomes 1975.
    const int current = QDate::currentDate().year();
    int full = (current / 100) * 100 + year;
    if (full > current + 50)
        full -= 100;
    else if (full <= current - 50)
        full += 100;
    return full;
}

// The date separator, "/" and "-", and any other mark the short date format writes between its
// parts ("." in "dd.mm.yyyy"): what dateToStr writes, strToDate reads.
bool separatesDateParts(QChar c, const FormatSettings& settings) {
    if (c == settings.dateSeparator || c == u'/' || c == u'-')
        return true;
    // Quotes only mark literals in a pattern, and the colon belongs to times: tryStrToDateTime()
    // tries a date first, and "10:30" should not become one.
    return c.isPunct() && c != u'\'' && c != u'"' && c != u':' &&
           settings.shortDateFormat.contains(c);
}

bool parseDatePart(const QString& text, const FormatSettings& settings, TDateTime& out) {
    QList<QString> items;
    QString current;
    for (QChar c : text) {
        if (c.isDigit()) {
            current.append(c);
        } else if (separatesDateParts(c, settings)) {
            items.append(current);
            current.clear();
        } else {
            return false;
        }
    }
    items.append(current);
    // An empty item comes from a leading, trailing or doubled separator.
    for (const QString& item : items)
        if (item.isEmpty())
            return false;
    if (items.size() < 2 || items.size() > 3)
        return false;
    int y = 0, m = 0, d = 0, yearDigits = 4;
    // Four digits in front are taken as year, month, day, whatever the configured order.
    if (items.size() == 3 && items.at(0).size() == 4) {  // ISO order
        y = items.at(0).toInt();
        m = items.at(1).toInt();
        d = items.at(2).toInt();
    } else {
        QString order = dateOrder(settings.shortDateFormat);
        // Two numbers are day and month in the configured order, within the current year.
        // yearDigits stays at 4, so expandYear() leaves that year alone.
        if (items.size() == 2) {
            order.remove(u'Y');
            y = QDate::currentDate().year();
        }
        for (int i = 0; i < items.size(); ++i) {
            const int v = items.at(i).toInt();
            switch (order.at(i).unicode()) {
                case u'D': d = v; break;
                case u'M': m = v; break;
                default:
                    y = v;
                    yearDigits = static_cast<int>(items.at(i).size());
                    break;
            }
        }
        y = expandYear(y, yearDigits);
    }
    // Refuses days that do not exist, such as 31 February. A number too long for toInt() reads as
    // 0 and is refused here as well.
    return tryEncodeDate(y, m, d, out);
}

bool parseTimePart(QString text, const FormatSettings& settings, TDateTime& out) {
    text = text.trimmed();
    // -1 means no marker was found, so the hour is read on the 24-hour clock.
    int pm = -1;
    for (const auto& [suffix, isPm] : {std::pair{QStringLiteral("AM"), 0}, {QStringLiteral("PM"), 1},
                                       {QStringLiteral("A"), 0}, {QStringLiteral("P"), 1}}) {
        if (text.endsWith(suffix, Qt::CaseInsensitive)) {
            pm = isPm;
            text.chop(suffix.size());
            text = text.trimmed();
            break;
        }
    }
    QStringList items;
    QString current;
    for (QChar c : text) {
        if (c.isDigit()) {
            current.append(c);
        } else if (c == settings.timeSeparator || c == u':' ||
                   (c == u'.' && items.size() == 2)) {  // milliseconds follow the seconds only
            items.append(current);
            current.clear();
        } else {
            return false;
        }
    }
    items.append(current);
    // Hours and minutes are required; missing seconds and milliseconds count as zero.
    if (items.size() < 2 || items.size() > 4)
        return false;
    int parts[4] = {0, 0, 0, 0};
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).isEmpty())
            return false;
        parts[i] = items.at(i).toInt();
    }
    // The last item is a decimal fraction of a second, not a count: "5" means 500 ms, and
    // "1234567" is cut to 123 ms.
    if (items.size() == 4)
        parts[3] = items.at(3).leftJustified(3, u'0').left(3).toInt();
    if (pm >= 0) {
        // With a marker the hour must be 1 to 12. The remainder turns 12 into 0, so 12 AM is hour
        // 0 and 12 PM is hour 12.
        if (parts[0] < 1 || parts[0] > 12)
            return false;
        parts[0] = parts[0] % 12 + (pm ? 12 : 0);
    }
    return tryEncodeTime(parts[0], parts[1], parts[2], parts[3], out);
}

}  // namespace

// Accepts a date, a date followed by a time, or a time alone, which falls on day 0. The date is
// tried first on the text before the first space.
bool tryStrToDateTime(const QString& text, TDateTime& out, const FormatSettings& settings) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // ISO date-times put a 'T' between the parts.
    if (t.size() > 10 && t.at(4) == u'-' && t.at(10) == u'T')
        t[10] = u' ';
    const int space = t.indexOf(u' ');
    const QString first = space < 0 ? t : t.left(space);
    const QString second = space < 0 ? QString() : t.mid(space + 1).trimmed();
    TDateTime date = 0, time = 0;
    if (parseDatePart(first, settings, date)) {
        // Once the date is read, a bad time fails the whole text; it is not tried again as a time.
        if (!second.isEmpty() && !parseTimePart(second, settings, time))
            return false;
        // Before the epoch the fraction grows away from zero, so the time is subtracted, as in
        // fromQDateTime().
        out = date >= 0 ? date + time : date - time;
        return true;
    }
    // Takes the whole text, not just the first word, so that "10:30 PM" keeps its marker.
    if (parseTimePart(t, settings, time)) {
        out = time;
        return true;
    }
    return false;
}

TDateTime strToDateTime(const QString& text, const FormatSettings& settings) {
    TDateTime v = 0;
    if (!tryStrToDateTime(text, v, settings))
        throw ConvertError(QStringLiteral("'%1' no es una fecha y hora válida").arg(text));
    return v;
}

TDateTime strToDate(const QString& text, const FormatSettings& settings) {
    TDateTime v = 0;
    // The whole text goes to the date parser, with no split at a space as in tryStrToDateTime().
    if (!parseDatePart(text.trimmed(), settings, v))
        throw ConvertError(QStringLiteral("'%1' no es una fecha válida").arg(text));
    return v;
}

}  // namespace quenda
