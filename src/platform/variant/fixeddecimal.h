#pragma once
// Exact decimal texts of fixed-point amounts (Currency: the amount times 10,000) and the limits
// that a BCD field's WIDTH (digits in all) and DECIMALS put on them. No double is involved in
// reading or writing a text, so every amount the currency holds (up to 19 significant digits)
// travels exactly, and anything else is refused instead of wrapping round or being rounded.
// Pure functions; safe on any thread.

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

#include "platform/variant/variant.h"

namespace quenda {

enum class DecimalStatus {
    Ok,
    Malformed,       // not a decimal number
    OutOfRange,      // beyond the currency's range (±922,337,203,685,477.5807)
    TooManyDecimals  // a fifth or later decimal that is not zero
};

// Reads "[+|-]digits[.digits][(e|E)[+|-]digits]" (surrounding blanks allowed; digits on at least
// one side of the point) exactly. `point` is the decimal separator ('.' in data packets).
DecimalStatus parseCurrency(std::string_view text, Currency& out, char point = '.');
DecimalStatus parseCurrency(QStringView text, Currency& out, QChar point = u'.');

// The exact text: an optional "-", the integer digits and, when there is a fraction, "." and its
// one to four decimals without trailing zeros ("-12.5", "922337203685477.5807").
void appendCurrencyText(std::string& out, Currency value);
QString currencyText(Currency value);

// Whether the amount fits a BCD field of `width` digits in all with `decimals` decimals: no
// non-zero decimal beyond `decimals`, at most width − decimals integer digits. A width of 0 (a
// field declared without a size) puts no limit beyond the currency's own.
bool fitsDecimalField(Currency value, int width, int decimals);

// The amount a double stands for, rounded half to even at the fourth decimal (a double is an
// approximation: its shortest text is what it means); throws VariantError when it is not finite
// or out of the currency's range.
Currency currencyFromDouble(double value);

}  // namespace quenda
