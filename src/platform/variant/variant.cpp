/*
 * Builds, shares, converts and compares tagged values made of a type and one payload word.
 * Numbers, dates and Booleans sit in the word itself, while texts, binaries and arrays sit in a
 * reference-counted box that copies share and the last owner frees. Conversions switch on the type
 * and either return a value or end in castError, whose message is built by describe and typeName.
 * Array writers first go through mutableList, which gives this value a box of its own when others
 * share it. Comparison sorts both operands into coarse kinds and reuses the same conversions, so a
 * change to a conversion rule also changes equality and order.
 */
#include "platform/variant/variant.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/format/textformat.h"
#include "platform/variant/fixeddecimal.h"

namespace quenda {

namespace {

// The types whose value is read from p_.i; the unsigned ones below are read from p_.u.
bool isSignedInt(VarType t) {
    return t == VarType::Int8 || t == VarType::Int16 || t == VarType::Int32 || t == VarType::Int64;
}
bool isUnsignedInt(VarType t) {
    return t == VarType::UInt8 || t == VarType::UInt16 || t == VarType::UInt32 ||
           t == VarType::UInt64;
}

// Rounds half to even, as the class library does when a float becomes an integer.
bool roundToInt64(double v, std::int64_t& out) {
    // NaN and infinities pass neither as numbers nor as limits: converting them to an integer
    // would be undefined.
    if (!std::isfinite(v))
        return false;
    // Relies on the default floating-point rounding mode: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(v);
    // The lower limit is included and the upper one is not: -2^63 fits an int64, while 2^63 is one
    // more than the largest. That largest value has no exact double, so it cannot serve as the
    // limit here.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        return false;
    out = static_cast<std::int64_t>(r);
    return true;
}

// A plain decimal text with more than four decimals, rounded half to even at the fourth from its
// own digits; false for an exponent form or an amount beyond the currency's range.
bool roundedAtFourthDecimal(const QString& text, QChar point, Currency& out) {
    // Text counts from the point: the point and four decimals take five characters, so a longer
    // tail is needed for a fifth decimal to exist. The caller must trim the text first, since the
    // sign is looked for at its very start.
    const qsizetype pointAt = text.indexOf(point);
    if (pointAt < 0 || text.contains(u'e', Qt::CaseInsensitive) || text.size() - pointAt <= 5)
        return false;
    const QStringView rest = QStringView(text).mid(pointAt + 5);
    // The part up to the fourth decimal is read exactly; only the digits in `rest` decide the
    // rounding.
    if (parseCurrency(QStringView(text).left(pointAt + 5), out, point) != DecimalStatus::Ok)
        return false;
    const char16_t first = rest.front().unicode();
    // A 5 followed only by zeros is an exact half; a later non-zero digit puts it above the half.
    const bool beyondHalf = rest.mid(1).contains(QRegularExpression(QStringLiteral("[1-9]")));
    const bool odd = out.scaled % 2 != 0;
    // "2.00005" reads as 20000, an even amount at an exact half, and stays. "2.00015" reads as
    // 20001, which is odd, and becomes 20002. "2.000051" is beyond the half and becomes 20001.
    if (first > u'5' || (first == u'5' && (beyondHalf || odd))) {
        // The sign comes from the text because the amount read may be 0: "-0.00006" must become
        // -1, not 1.
        const bool negative = text.startsWith(u'-');
        // Tested before the step, since stepping past either end of the int64 range would
        // overflow.
        if (out.scaled == (negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max()))
            return false;
        out.scaled += negative ? -1 : 1;
    }
    return true;
}

}  // namespace

// Scales first and rounds after, so 12.5 becomes 125000. A product that is not finite or does not
// fit 64 bits throws instead of wrapping.
Currency Currency::fromDouble(double value) {
    std::int64_t scaled = 0;
    if (!roundToInt64(value * 10000.0, scaled))
        throw VariantError(QStringLiteral("El valor %1 no cabe en el tipo (Currency)").arg(value));
    return {scaled};
}

// Each constructor writes the payload member that its type is later read through; the two must
// stay paired.
Variant::Variant(bool value) : type_(VarType::Boolean) { p_.b = value; }
Variant::Variant(int value) : type_(VarType::Int32) { p_.i = value; }
Variant::Variant(long value) : type_(VarType::Int64) { p_.i = value; }
Variant::Variant(long long value) : type_(VarType::Int64) { p_.i = static_cast<std::int64_t>(value); }
Variant::Variant(double value) : type_(VarType::Double) { p_.d = value; }
Variant::Variant(float value) : type_(VarType::Single) { p_.f = value; }
// A new box starts with a count of 1, which is this value's own reference, so no retain follows.
Variant::Variant(const QString& value) : type_(VarType::String) { p_.box = new Box<QString>(value); }
Variant::Variant(QString&& value) : type_(VarType::String) { p_.box = new Box<QString>(std::move(value)); }
Variant::Variant(const char* utf8) : Variant(QString::fromUtf8(utf8)) {}
Variant::Variant(const char16_t* utf16) : Variant(QString::fromUtf16(utf16)) {}
Variant::Variant(Currency value) : type_(VarType::Currency) { p_.i = value.scaled; }

// The word is written again through p_.u, so that values above the int64 maximum need no signed
// conversion on the way.
Variant Variant::unsignedValue(VarType type, std::uint64_t u) {
    Variant v(type, std::int64_t{0});
    v.p_.u = u;
    return v;
}

// Called by release, which sets the type to Empty afterwards; called alone it would leave a type
// that still points at a box already let go. The acquire-release decrement makes the other owners'
// last uses of the box happen before the final owner destroys it.
void Variant::dropBox() noexcept {
    const auto drop = [](auto* box) {
        if (box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete box;
    };
    switch (type_) {
        case VarType::String: {
            // Texts do not use `drop`, because a box standing inside its own text's memory must
            // not be deleted.
            Box<QString>* const box = stringBox();
            if (box->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
                break;
            if (box->inText) {
                // The text takes the memory along (now, or with the last copy of it).
                const QString text = std::move(box->value);
                // Runs the destructor alone, as this memory did not come from a plain new. The
                // local `text` keeps that memory alive until the block ends, after the box is
                // gone.
                box->~Box<QString>();
            } else {
                delete box;
            }
            break;
        }
        case VarType::Binary: drop(binaryBox()); break;
        case VarType::Array: drop(listBox()); break;
        default: break;
    }
}

Variant Variant::fromInt8(std::int8_t v) { return Variant(VarType::Int8, std::int64_t{v}); }
Variant Variant::fromUInt8(std::uint8_t v) { return unsignedValue(VarType::UInt8, v); }
Variant Variant::fromInt16(std::int16_t v) { return Variant(VarType::Int16, std::int64_t{v}); }
Variant Variant::fromUInt16(std::uint16_t v) { return unsignedValue(VarType::UInt16, v); }
Variant Variant::fromInt32(std::int32_t v) { return Variant(VarType::Int32, std::int64_t{v}); }
Variant Variant::fromUInt32(std::uint32_t v) { return unsignedValue(VarType::UInt32, v); }
Variant Variant::fromInt64(std::int64_t v) { return Variant(VarType::Int64, v); }
Variant Variant::fromUInt64(std::uint64_t v) { return unsignedValue(VarType::UInt64, v); }
// A date is a day count in the double member; only the type tells it from a Double.
Variant Variant::fromDate(TDateTime v) {
    Variant value(VarType::Date, std::int64_t{0});
    value.p_.d = v;
    return value;
}
// The box holds the text, and the text's memory holds the box. dropBox undoes this circle by
// moving the text out before it destroys the box.
Variant Variant::fromLatin1(const char* latin1, qsizetype size) {
    // Room for the characters, the terminating null and, aligned, the box. A box's text is never
    // changed, and a copy of it that is changed detaches first (the memory is shared): nothing
    // writes past the characters while the box lives.
    using TextBox = Box<QString>;
    // Counts the box in characters, with one alignment's worth more for the padding before it. A
    // box of 32 bytes aligned to 8 would take (32 + 8) / 2 = 20 characters.
    constexpr qsizetype kBoxChars = qsizetype((sizeof(TextBox) + alignof(TextBox)) / sizeof(char16_t));
    auto [header, out] = QTypedArrayData<char16_t>::allocate(size + 1 + kBoxChars);
    if (!header)
        throw std::bad_alloc();
    // From here the string owns the allocation. Its size counts the characters alone, so neither
    // the null nor the box shows as text.
    QString text(QString::DataPointer(header, out, size));
    const auto* in = reinterpret_cast<const unsigned char*>(latin1);
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Widens sixteen bytes a round by putting a zero byte after each: 0x41 becomes 0x0041. Latin-1
    // codes equal the first 256 UTF-16 units, so no table is needed.
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    // The last fewer than sixteen bytes, or the whole text where SSE2 is not available.
    for (; i < size; ++i)
        out[i] = in[i];
    out[size] = u'\0';
    void* room = out + size + 1;
    // Measured from the capacity really obtained, so std::align refuses rather than placing a box
    // past the end.
    std::size_t space = std::size_t(text.capacity() - size - 1) * sizeof(char16_t);
    room = std::align(alignof(TextBox), sizeof(TextBox), room, space);
    if (!room)  // not as reserved: a box of its own
        return Variant(std::move(text));
    TextBox* const box = new (room) TextBox(std::move(text));  // the characters stay where they are
    // Tells dropBox which way to free; without it, delete would be called on an address inside the
    // text's memory.
    box->inText = true;
    Variant v;
    v.type_ = VarType::String;
    v.p_.box = box;
    return v;
}

Variant Variant::fromBinary(const QByteArray& bytes) {
    Variant value;
    // The box is made before the type is set: should the allocation throw, the value is still
    // Empty and its destructor touches no box. fromList keeps the same order.
    value.p_.box = new Box<QByteArray>(bytes);
    value.type_ = VarType::Binary;
    return value;
}

// A negative count gives an array without elements.
Variant Variant::array(int count) {
    return fromList(VariantList(static_cast<std::size_t>(std::max(count, 0))));
}

Variant Variant::fromList(VariantList elements) {
    Variant value;
    value.p_.box = new Box<VariantList>(std::move(elements));
    value.type_ = VarType::Array;
    return value;
}

// These names go into error messages and differ from the enumerators: Int8 is "ShortInt" and
// UInt32 is "LongWord".
QString Variant::typeName(VarType type) {
    switch (type) {
        case VarType::Empty: return QStringLiteral("Empty");
        case VarType::Null: return QStringLiteral("Null");
        case VarType::Int8: return QStringLiteral("ShortInt");
        case VarType::UInt8: return QStringLiteral("Byte");
        case VarType::Int16: return QStringLiteral("SmallInt");
        case VarType::UInt16: return QStringLiteral("Word");
        case VarType::Int32: return QStringLiteral("Integer");
        case VarType::UInt32: return QStringLiteral("LongWord");
        case VarType::Int64: return QStringLiteral("Int64");
        case VarType::UInt64: return QStringLiteral("UInt64");
        case VarType::Single: return QStringLiteral("Single");
        case VarType::Double: return QStringLiteral("Double");
        case VarType::Currency: return QStringLiteral("Currency");
        case VarType::Date: return QStringLiteral("Date");
        case VarType::Boolean: return QStringLiteral("Boolean");
        case VarType::String: return QStringLiteral("String");
        case VarType::Array: return QStringLiteral("Array");
        case VarType::Binary: return QStringLiteral("Binary");
    }
    return QStringLiteral("Unknown");
}

QString Variant::typeName() const { return typeName(type_); }

bool Variant::isNumeric() const {
    return isSignedInt(type_) || isUnsignedInt(type_) || type_ == VarType::Single ||
           type_ == VarType::Double || type_ == VarType::Currency;
}

bool Variant::isOrdinal() const {
    return isSignedInt(type_) || isUnsignedInt(type_) || type_ == VarType::Boolean;
}

// Does not return, which is why the conversions may end with this call and no return statement.
void Variant::castError(VarType target) const {
    throw VariantError(QStringLiteral("No se puede convertir el valor %1 de tipo (%2) al tipo (%3)")
                           .arg(describe(), typeName(), typeName(target)));
}

// Must not throw, as castError calls it while building its message. Null, arrays and binaries
// therefore have their own cases: toString would send them back to castError without end. A new
// type that toString refuses needs a case here too.
QString Variant::describe() const {
    switch (type_) {
        case VarType::Empty: return QStringLiteral("Unassigned");
        case VarType::Null: return QStringLiteral("Null");
        case VarType::Array: return QStringLiteral("Array[%1]").arg(arrayLength());
        case VarType::Binary:
            return QStringLiteral("Binary[%1 bytes]").arg(binaryBox()->value.size());
        // Taken straight from the box; the quotes show blanks at either end of the text in a
        // message.
        case VarType::String: return u'\'' + stringBox()->value + u'\'';
        default: return u'\'' + toString() + u'\'';
    }
}

QString Variant::toString() const {
    switch (type_) {
        case VarType::Empty: return {};
        case VarType::Int8:
        case VarType::Int16:
        case VarType::Int32:
        case VarType::Int64: return QString::number(p_.i);
        case VarType::UInt8:
        case VarType::UInt16:
        case VarType::UInt32:
        case VarType::UInt64: return QString::number(p_.u);
        case VarType::Single: return singleToStr(p_.f);
        case VarType::Double: return floatToStr(p_.d);
        case VarType::Currency: return currToStr(p_.i);
        case VarType::Date: return dateTimeToStr(p_.d);
        case VarType::Boolean:
            return p_.b ? QStringLiteral("True") : QStringLiteral("False");
        case VarType::String: return stringBox()->value;
        case VarType::Null:
        case VarType::Array:
        case VarType::Binary: break;
    }
    castError(VarType::String);
}

std::int64_t Variant::toInt64() const {
    std::int64_t out = 0;
    switch (type_) {
        case VarType::Empty: return 0;
        case VarType::Int8:
        case VarType::Int16:
        case VarType::Int32:
        case VarType::Int64: return p_.i;
        case VarType::UInt8:
        case VarType::UInt16:
        case VarType::UInt32:
        case VarType::UInt64: {
            const auto v = p_.u;
            // Values above the int64 maximum end in castError instead of turning negative.
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(v);
            break;
        }
        case VarType::Single:
            if (roundToInt64(p_.f, out))
                return out;
            break;
        case VarType::Double:
            if (roundToInt64(p_.d, out))
                return out;
            break;
        case VarType::Date:
            if (roundToInt64(p_.d, out))
                return out;
            break;
        case VarType::Currency: {
            const std::int64_t s = p_.i;
            // Splits the amount into whole units and four decimals, both with the amount's sign,
            // as division truncates towards zero. 25000 (2.5) gives q = 2, r = 5000 and stays 2;
            // 35000 gives 4; -15000 gives q = -1, r = -5000 and becomes -2.
            std::int64_t q = s / 10000, r = s % 10000;
            // half to even on the fourth decimal
            if (r > 5000 || (r == 5000 && (q % 2 != 0)))
                ++q;
            else if (r < -5000 || (r == -5000 && (q % 2 != 0)))
                --q;
            return q;
        }
        case VarType::Boolean: return p_.b ? -1 : 0;
        case VarType::String: {
            const QString& s = stringBox()->value;
            qint64 whole = 0;
            // Tried as an integer first, because a double cannot hold every whole number above
            // 2^53. Only a text that fails this is read as a fraction and rounded.
            if (tryStrToInt64(s, whole))
                return whole;
            double d = 0;
            if (tryStrToFloat(s, d) && roundToInt64(d, out))
                return out;
            break;
        }
        case VarType::Null:
        case VarType::Array:
        case VarType::Binary: break;
    }
    castError(VarType::Int64);
}

// Goes through toInt64 and then narrows. The error is caught and raised again so that its message
// names Integer, the type asked for, rather than Int64.
std::int32_t Variant::toInt() const {
    std::int64_t v = 0;
    try {
        v = toInt64();
    } catch (const VariantError&) {
        castError(VarType::Int32);
    }
    // A Double of 3e9 passes toInt64 and is stopped here.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw VariantError(
            QStringLiteral("El valor %1 no cabe en el tipo (Integer)").arg(describe()));
    return static_cast<std::int32_t>(v);
}

double Variant::toDouble() const {
    switch (type_) {
        case VarType::Empty: return 0;
        case VarType::Int8:
        case VarType::Int16:
        case VarType::Int32:
        // Exact up to 2^53 in size; larger integers are rounded to the nearest double.
        case VarType::Int64: return static_cast<double>(p_.i);
        case VarType::UInt8:
        case VarType::UInt16:
        case VarType::UInt32:
        case VarType::UInt64: return static_cast<double>(p_.u);
        case VarType::Single: return p_.f;
        case VarType::Double: return p_.d;
        case VarType::Currency: return Currency{p_.i}.toDouble();
        case VarType::Date: return p_.d;
        case VarType::Boolean: return p_.b ? -1.0 : 0.0;
        case VarType::String: {
            double d = 0;
            if (tryStrToFloat(stringBox()->value, d))
                return d;
            break;
        }
        case VarType::Null:
        case VarType::Array:
        case VarType::Binary: break;
    }
    castError(VarType::Double);
}

bool Variant::toBool() const {
    switch (type_) {
        case VarType::Empty: return false;
        case VarType::Boolean: return p_.b;
        case VarType::String: {
            // The two words are tried before a number, so "true" gives true, "0" false and "2"
            // true; a text that is neither throws.
            const QString s = stringBox()->value.trimmed();
            if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                return true;
            if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                return false;
            double d = 0;
            if (tryStrToFloat(s, d))
                return d != 0;
            break;
        }
        case VarType::Null:
        case VarType::Array:
        case VarType::Binary: break;
        default: return toDouble() != 0;
    }
    castError(VarType::Boolean);
}

TDateTime Variant::toDate() const {
    switch (type_) {
        case VarType::String: {
            TDateTime d = 0;
            if (tryStrToDateTime(stringBox()->value, d))
                return d;
            break;
        }
        case VarType::Null:
        case VarType::Array:
        case VarType::Binary: break;
        default: return toDouble();
    }
    castError(VarType::Date);
}

// Takes the exact route wherever there is one: a currency as it stands, integers by
// multiplication, texts from their digits. What remains goes through a double.
Currency Variant::toCurrency() const {
    if (type_ == VarType::Currency)
        return Currency{p_.i};
    if (isSignedInt(type_) || isUnsignedInt(type_)) {
        const std::int64_t v = toInt64();
        // Tested before multiplying, since the product could overflow. The largest whole amount
        // let through is 922337203685477, the int64 maximum divided by 10000 and truncated.
        if (v > std::numeric_limits<std::int64_t>::max() / 10000 ||
            v < std::numeric_limits<std::int64_t>::min() / 10000)
            throw VariantError(
                QStringLiteral("El valor %1 no cabe en el tipo (Currency)").arg(describe()));
        return {v * 10000};
    }
    if (type_ == VarType::String) {
        // Read from the digits themselves: a double would round amounts of 16 or more digits.
        Currency exact;
        switch (parseCurrency(stringBox()->value, exact,
                              FormatSettings::global().decimalSeparator)) {
            case DecimalStatus::Ok: return exact;
            case DecimalStatus::OutOfRange:
                throw VariantError(
                    QStringLiteral("El valor %1 no cabe en el tipo (Currency)").arg(describe()));
            // castError does not return, so control cannot fall into the next case.
            case DecimalStatus::Malformed: castError(VarType::Currency);
            case DecimalStatus::TooManyDecimals:
                // Trimmed because parseCurrency accepts surrounding blanks while the rounding
                // helper counts positions and looks for a leading sign.
                if (roundedAtFourthDecimal(stringBox()->value.trimmed(),
                                           FormatSettings::global().decimalSeparator, exact))
                    return exact;
                break;  // an exponent form: rounded through the double below
        }
    }
    double d = 0;
    // Only the conversion is inside the try: its error is raised again naming Currency, while a
    // range error from fromDouble below keeps its own message.
    try {
        d = toDouble();
    } catch (const VariantError&) {
        castError(VarType::Currency);
    }
    return Currency::fromDouble(d);
}

QByteArray Variant::toBinary() const {
    switch (type_) {
        case VarType::Empty: return {};
        case VarType::Binary: return binaryBox()->value;
        case VarType::String: return stringBox()->value.toUtf8();
        default: break;
    }
    castError(VarType::Binary);
}

// Converts nothing, unlike toString: a number throws here. The reference points into the box and
// is good only while some value still holds that box.
const QString& Variant::stringRef() const {
    if (type_ != VarType::String)
        castError(VarType::String);
    return stringBox()->value;
}

int Variant::arrayLength() const {
    if (type_ != VarType::Array)
        return 0;
    return static_cast<int>(listBox()->value.size());
}

const VariantList& Variant::elements() const {
    // Static, so that the reference returned for a non-array outlives the call.
    static const VariantList empty;
    if (type_ != VarType::Array)
        return empty;
    return listBox()->value;
}

// Every array writer must come through here, or its change would show in the copies that share the
// box. The acquire load pairs with the decrement in dropBox: once the count reads 1, the former
// owners are done with the list.
VariantList& Variant::mutableList() {
    if (type_ != VarType::Array)
        throw VariantError(
            QStringLiteral("El valor %1 de tipo (%2) no es un arreglo").arg(describe(), typeName()));
    if (listBox()->refs.load(std::memory_order_acquire) > 1) {
        // Copied before the old box is let go, so a failed allocation leaves this value as it was.
        // The elements are copied as Variants, so nested arrays stay shared until they are written
        // themselves.
        Box<VariantList>* copy = new Box<VariantList>(listBox()->value);
        release();
        p_.box = copy;
        // release has set the type to Empty, so it has to be put back along with the new box.
        type_ = VarType::Array;
    }
    return listBox()->value;
}

// Reads without detaching, so a shared array stays shared. A non-array throws too, with the bounds
// given as 0..-1.
const Variant& Variant::at(int index) const {
    const VariantList& list = elements();
    if (type_ != VarType::Array || index < 0 || index >= static_cast<int>(list.size()))
        throw VariantError(QStringLiteral("Índice %1 fuera de los límites del arreglo (0..%2)")
                               .arg(index)
                               .arg(arrayHighBound()));
    return list[static_cast<size_t>(index)];
}

// Detaches even if the caller only reads, so at() is the cheaper choice for reading. Don't keep
// the reference across a resize, append or removeAt, which may move the elements, nor across a
// copy of this value, which would share the box and see later writes.
Variant& Variant::operator[](int index) {
    VariantList& list = mutableList();
    if (index < 0 || index >= static_cast<int>(list.size()))
        throw VariantError(QStringLiteral("Índice %1 fuera de los límites del arreglo (0..%2)")
                               .arg(index)
                               .arg(static_cast<int>(list.size()) - 1));
    return list[static_cast<size_t>(index)];
}

// A negative count empties the array; a non-array throws in mutableList.
void Variant::resize(int count) {
    mutableList().resize(static_cast<size_t>(std::max(count, 0)));
}

void Variant::append(const Variant& value) {
    Variant copy = value;  // the value may be an element of this very array
    // Appending an array to itself works as well: `copy` raises the count to 2, so mutableList
    // detaches, and [1, 2] becomes [1, 2, [1, 2]] rather than a list that contains itself.
    mutableList().push_back(std::move(copy));
}

void Variant::removeAt(int index) {
    VariantList& list = mutableList();
    if (index < 0 || index >= static_cast<int>(list.size()))
        throw VariantError(QStringLiteral("Índice %1 fuera de los límites del arreglo (0..%2)")
                               .arg(index)
                               .arg(static_cast<int>(list.size()) - 1));
    list.erase(list.begin() + index);
}

namespace {

// The groups that comparison tells apart; integers, floats, currency, dates and Booleans all fall
// under Number.
enum class Kind { Null, Empty, Number, Text, Array, Binary };

Kind kindOf(const Variant& v) {
    switch (v.type()) {
        case VarType::Null: return Kind::Null;
        case VarType::Empty: return Kind::Empty;
        case VarType::String: return Kind::Text;
        case VarType::Array: return Kind::Array;
        case VarType::Binary: return Kind::Binary;
        default: return Kind::Number;
    }
}

std::partial_ordering compareNumbers(const Variant& a, const Variant& b) {
    if ((a.isOrdinal() && a.type() != VarType::Boolean) &&
        (b.isOrdinal() && b.type() != VarType::Boolean)) {
        // toInt64 throws above roughly 9.223e18, so a UInt64 beyond this slightly lower mark sends
        // the pair to the double comparison.
        const bool aBig = a.type() == VarType::UInt64 && a.toDouble() > 9.2e18;
        const bool bBig = b.type() == VarType::UInt64 && b.toDouble() > 9.2e18;
        if (!aBig && !bBig)
            return a.toInt64() <=> b.toInt64();
    }
    return a.toDouble() <=> b.toDouble();
}

}  // namespace

// The order of the tests matters: each one removes a kind that the later ones do not handle. Nulls
// go first, since conversions throw on them, and by the last line only numbers and unassigned are
// left.
std::partial_ordering operator<=>(const Variant& a, const Variant& b) {
    const Kind ka = kindOf(a), kb = kindOf(b);
    if (ka == Kind::Null || kb == Kind::Null)
        return ka == kb ? std::partial_ordering::equivalent : std::partial_ordering::unordered;
    if (ka == Kind::Empty && kb == Kind::Empty)
        return std::partial_ordering::equivalent;
    if (ka == Kind::Array || kb == Kind::Array) {
        if (ka != kb || a.arrayLength() != b.arrayLength())
            return std::partial_ordering::unordered;
        // Arrays come out as equivalent or unordered, never as less or greater. Elements are
        // compared by the same rules, nested arrays included.
        for (int i = 0; i < a.arrayLength(); ++i)
            if (!(a.at(i) == b.at(i)))
                return std::partial_ordering::unordered;
        return std::partial_ordering::equivalent;
    }
    if (ka == Kind::Binary || kb == Kind::Binary) {
        if (ka != kb)
            return std::partial_ordering::unordered;
        return a.toBinary().compare(b.toBinary()) <=> 0;
    }
    // Unassigned counts as an empty text here. Two texts are not read as numbers: "10" comes
    // before "9", although the text "10" is greater than the number 9.
    if (ka == Kind::Text && (kb == Kind::Text || kb == Kind::Empty))
        return a.stringRef().compare(b.toString()) <=> 0;
    if (kb == Kind::Text && ka == Kind::Empty)
        return QString().compare(b.stringRef()) <=> 0;
    if (ka == Kind::Text || kb == Kind::Text) {
        // A text against a number compares as a number when it reads as one (as a date against
        // a date).
        const Variant& text = ka == Kind::Text ? a : b;
        // Neither null, array, binary, unassigned nor a second text can reach this point, so
        // `other` is a number, date or Boolean.
        const Variant& other = ka == Kind::Text ? b : a;
        double value = 0;
        bool ok = tryStrToFloat(text.stringRef(), value);
        if (!ok && other.type() == VarType::Date)
            ok = tryStrToDateTime(text.stringRef(), value);
        if (!ok)
            return std::partial_ordering::unordered;
        const Variant number(value);
        // The operands keep their original sides; swapping them would turn less into greater.
        return ka == Kind::Text ? compareNumbers(number, other) : compareNumbers(other, number);
    }
    // numbers, dates, Booleans and unassigned (as 0)
    return compareNumbers(a, b);
}

// Unordered counts as unequal, so a null differs from any value that is not null, and a Double
// holding NaN differs even from itself.
bool operator==(const Variant& a, const Variant& b) {
    return (a <=> b) == std::partial_ordering::equivalent;
}

}  // namespace quenda
// Stops the build if a new member or a wider payload makes values larger than the type, its
// padding and one eight-byte word.
static_assert(sizeof(quenda::Variant) == 16);
