#include "platform/data/datapacket.h"

#include <pugixml.hpp>

#include "platform/variant/fixeddecimal.h"
#include "platform/variant/variantcopies.h"
#include "platform/data/messagetext.h"
#include "platform/data/packetrowchunks.h"
#include "platform/data/shortbytes.h"
#include "platform/data/xmlwellformed.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <iterator>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>

#if defined(__linux__)
#include <sched.h>
#endif

#include <QSet>
#include <QStringDecoder>

#include "platform/format/formatsettings.h"

namespace quenda {

namespace {

// ---------------------------------------------------------------------------------------------
// Type names

struct PacketType {
    const char* fieldType;
    const char* subType;  // nullptr: no SUBTYPE attribute
};

PacketType packetTypeOf(FieldType type) {
    switch (type) {
    case FieldType::String: return {"string", nullptr};
    case FieldType::FixedChar: return {"string", "FixedChar"};
    case FieldType::WideString: return {"string.uni", nullptr};
    case FieldType::SmallInt: return {"i2", nullptr};
    case FieldType::Integer: return {"i4", nullptr};
    case FieldType::Word: return {"ui2", nullptr};
    case FieldType::LargeInt: return {"i8", nullptr};
    case FieldType::AutoInc: return {"i4", "Autoinc"};
    case FieldType::Float: return {"r8", nullptr};
    case FieldType::Currency: return {"r8", "Money"};
    case FieldType::BCD: return {"fixed", nullptr};
    case FieldType::Boolean: return {"boolean", nullptr};
    case FieldType::Date: return {"date", nullptr};
    case FieldType::Time: return {"time", nullptr};
    case FieldType::DateTime: return {"dateTime", nullptr};
    case FieldType::Memo: return {"bin.hex", "Text"};
    case FieldType::WideMemo: return {"bin.hex", "WideText"};
    case FieldType::Blob: return {"bin.hex", "Binary"};
    }
    return {"string", nullptr};
}

bool isRowState(int state) {
    return state == RowState::Unmodified || state == RowState::Original ||
           state == RowState::Deleted || state == RowState::Inserted || state == RowState::Modified;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool readFieldType(std::string_view type, std::string_view subType, FieldType& out) {
    auto is = [&](const char* name) { return equalsNoCase(type, name); };
    auto sub = [&](const char* name) { return equalsNoCase(subType, name); };
    if (is("string"))
        out = sub("FixedChar") ? FieldType::FixedChar : FieldType::String;
    else if (is("string.uni"))
        out = FieldType::WideString;
    else if (is("i1") || is("ui1") || is("i2"))
        out = FieldType::SmallInt;
    else if (is("ui2"))
        out = FieldType::Word;
    else if (is("i4"))
        out = sub("Autoinc") ? FieldType::AutoInc : FieldType::Integer;
    else if (is("ui4") || is("i8") || is("ui8"))
        out = FieldType::LargeInt;
    else if (is("r8"))
        out = sub("Money") ? FieldType::Currency : FieldType::Float;
    else if (is("r4"))
        out = FieldType::Float;
    else if (is("fixed") || is("fixedFMT"))
        out = FieldType::BCD;
    else if (is("boolean"))
        out = FieldType::Boolean;
    else if (is("date"))
        out = FieldType::Date;
    else if (is("time"))
        out = FieldType::Time;
    else if (is("dateTime") || is("SQLdateTime"))
        out = FieldType::DateTime;
    else if (is("bin.hex"))
        out = sub("Text") ? FieldType::Memo
              : sub("WideText") ? FieldType::WideMemo
                                : FieldType::Blob;
    else
        return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

// A character of a text that XML 1.0 cannot carry.
struct BadCharacter {
    char32_t code;
    QString text() const {
        return QStringLiteral("U+%1").arg(QStringLiteral("%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper());
    }
};

class Writer {
public:
    explicit Writer(std::size_t reserve) { out_.reserve(reserve); }

    void raw(std::string_view text) { out_.append(text); }
    void raw(char c) { out_.push_back(c); }

    // UTF-16 to UTF-8 with the escapes an attribute value needs. Line breaks and tabs become
    // character references so that attribute normalisation on reading keeps them. A character
    // that XML 1.0 cannot carry (other controls, a lone surrogate, U+FFFE, U+FFFF) throws
    // BadCharacter: it is refused, never dropped or replaced.
    void escaped(QStringView text) {
        const char16_t* p = text.utf16();
        const char16_t* end = p + text.size();
        while (p < end) {
            char32_t c = *p++;
            if (c < 0x80) {
                switch (c) {
                case '&': raw("&amp;"); break;
                case '<': raw("&lt;"); break;
                case '>': raw("&gt;"); break;
                case '"': raw("&quot;"); break;
                default:
                    if (c >= 0x20) {
                        out_.push_back(char(c));
                    } else if (c == '\t' || c == '\n' || c == '\r') {
                        raw("&#");
                        number(int(c));
                        raw(';');
                    } else {
                        throw BadCharacter{c};
                    }
                }
                continue;
            }
            if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            else if ((c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE)
                throw BadCharacter{c};
            if (c < 0x800) {
                out_.push_back(char(0xC0 | (c >> 6)));
                out_.push_back(char(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                out_.push_back(char(0xE0 | (c >> 12)));
                out_.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out_.push_back(char(0x80 | (c & 0x3F)));
            } else {
                out_.push_back(char(0xF0 | (c >> 18)));
                out_.push_back(char(0x80 | ((c >> 12) & 0x3F)));
                out_.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out_.push_back(char(0x80 | (c & 0x3F)));
            }
        }
    }

    template <typename Int>
    void number(Int value) {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    void digits(int value, int width) {
        char buffer[8];
        for (int i = width - 1; i >= 0; --i) {
            buffer[i] = char('0' + value % 10);
            value /= 10;
        }
        out_.append(buffer, std::size_t(width));
    }

    void real(double value) {
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    void currency(Currency value) { appendCurrencyText(out_, value); }

    std::string& text() { return out_; }

private:
    std::string out_;
};

QString valueError(const Variant& value, const FieldDef& field, std::size_t row) {
    return QStringLiteral("El valor %1 del campo \"%2\" (registro %3) no es válido para el tipo %4.")
        .arg(excerptForMessage(value.describe()), excerptForMessage(field.name))
        .arg(row + 1)
        .arg(fieldTypeName(field.type));
}

// The packet's date form has four digits for the year: 1 to 9999.
void writeDate(Writer& w, TDateTime value) {
    if (!(value > -693594.0 && value < 2958466.0))
        throw VariantError(QString());
    const DateParts d = decodeDate(value);
    if (d.year < 1 || d.year > 9999)
        throw VariantError(QString());
    w.digits(d.year, 4);
    w.digits(d.month, 2);
    w.digits(d.day, 2);
}

void writeTime(Writer& w, TDateTime value) {
    const TimeParts t = decodeTime(value);
    w.digits(t.hour, 2);
    w.raw(':');
    w.digits(t.minute, 2);
    w.raw(':');
    w.digits(t.second, 2);
    w.digits(t.msec, 3);
}

// Writes the value of a non-null cell; the value is first brought to the field's type.
void writeValue(Writer& w, const Variant& cell, const FieldDef& field) {
    const bool sameType = cell.type() == variantTypeOf(field.type);
    const Variant converted = sameType ? Variant() : toFieldValue(cell, field);
    const Variant& value = sameType ? cell : converted;
    switch (field.type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::WideString:
    case FieldType::Memo:
    case FieldType::WideMemo: w.escaped(value.stringRef()); break;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::LargeInt:
    case FieldType::Word: w.number(value.toInt64()); break;
    case FieldType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            throw VariantError(QString());
        w.real(d);
        break;
    }
    case FieldType::Currency: w.currency(value.toCurrency()); break;
    case FieldType::BCD: {
        const Currency amount = value.toCurrency();
        if (!fitsDecimalField(amount, field.size, field.decimals))
            throw VariantError(QString());
        w.currency(amount);
        break;
    }
    case FieldType::Boolean: w.raw(value.toBool() ? "TRUE" : "FALSE"); break;
    case FieldType::Date: writeDate(w, value.toDate()); break;
    case FieldType::Time:
        if (!std::isfinite(value.toDate()) || std::fabs(value.toDate()) > 1e9)
            throw VariantError(QString());
        writeTime(w, value.toDate());
        break;
    case FieldType::DateTime:
        writeDate(w, value.toDate());
        w.raw('T');
        writeTime(w, value.toDate());
        break;
    case FieldType::Blob: {
        const QByteArray base64 = value.toBinary().toBase64();
        w.raw(std::string_view(base64.constData(), std::size_t(base64.size())));
        break;
    }
    }
}

// `colon`: whether ":" may appear (property names of other producers may carry a prefix; the
// attribute names made for fields never do, as a namespace-aware reader would take it for one).
bool isXmlName(QStringView name, bool colon = false) {
    if (name.isEmpty())
        return false;
    bool first = true;
    for (auto it = name.begin(); it != name.end(); ++it) {
        char32_t c = it->unicode();
        if (it->isHighSurrogate() && it + 1 != name.end() && (it + 1)->isLowSurrogate()) {
            c = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        if ((c == ':' && !colon) || !(first ? isXmlNameStartChar(c) : isXmlNameChar(c)))
            return false;
        first = false;
    }
    return true;
}

// The attribute name each field is written under: its own name when that is an XML name (and
// not "RowState"), otherwise a made-up one, "F" + position + "_" with more underscores until no
// other field of the packet has it (the real name then goes into "fieldname"). Throws
// DataPacketError for a packet the reader would refuse: a nameless field, two fields of one name
// (in any case), a name with a character XML cannot carry.
std::vector<QString> attributeNames(const FieldDefList& fields) {
    std::vector<QString> names(std::size_t(fields.size()));
    QSet<QString> taken;  // upper case: the reader matches attribute names without case
    taken.insert(QStringLiteral("ROWSTATE"));
    for (int i = 0; i < fields.size(); ++i) {
        const QString& name = fields[i].name;
        if (name.isEmpty())
            throw DataPacketError(
                QStringLiteral("El campo %1 del paquete de datos no tiene nombre.").arg(i + 1));
        for (int j = 0; j < i; ++j) {
            if (fields[j].name.compare(name, Qt::CaseInsensitive) == 0)
                throw DataPacketError(QStringLiteral("El paquete de datos define dos veces el campo \"%1\".")
                                          .arg(excerptForMessage(name)));
        }
        if (isXmlName(name) && name.compare(u"RowState", Qt::CaseInsensitive) != 0) {
            names[std::size_t(i)] = name;
            taken.insert(name.toUpper());
        }
    }
    for (int i = 0; i < fields.size(); ++i) {
        if (!names[std::size_t(i)].isEmpty())
            continue;
        QString made = QStringLiteral("F%1_").arg(i + 1);
        while (taken.contains(made.toUpper()))
            made += u'_';
        taken.insert(made.toUpper());
        names[std::size_t(i)] = made;
    }
    return names;
}

// ---------------------------------------------------------------------------------------------
// Reading

[[noreturn]] void fail(const QString& message) {
    throw DataPacketError(message);
}

QString parseStatusText(pugi::xml_parse_status status) {
    switch (status) {
    case pugi::status_file_not_found:
    case pugi::status_io_error: return QStringLiteral("no se pudo leer");
    case pugi::status_out_of_memory: return QStringLiteral("memoria insuficiente");
    case pugi::status_unrecognized_tag: return QStringLiteral("etiqueta no reconocida");
    case pugi::status_bad_pi: return QStringLiteral("instrucción de proceso mal formada");
    case pugi::status_bad_comment: return QStringLiteral("comentario mal formado");
    case pugi::status_bad_cdata: return QStringLiteral("sección CDATA mal formada");
    case pugi::status_bad_doctype: return QStringLiteral("declaración de tipo mal formada");
    case pugi::status_bad_pcdata: return QStringLiteral("texto mal formado");
    case pugi::status_bad_start_element: return QStringLiteral("etiqueta de apertura mal formada");
    case pugi::status_bad_attribute: return QStringLiteral("atributo mal formado");
    case pugi::status_bad_end_element: return QStringLiteral("etiqueta de cierre mal formada");
    case pugi::status_end_element_mismatch:
        return QStringLiteral("etiqueta de cierre que no corresponde o texto incompleto");
    case pugi::status_no_document_element: return QStringLiteral("el texto no tiene ningún elemento");
    default: return QStringLiteral("error de sintaxis");
    }
}

inline std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' ||
                          s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

[[gnu::always_inline]] inline bool readDigits(std::string_view& s, int count, int& out) {
    if (s.size() < std::size_t(count))
        return false;
    out = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned digit = unsigned(static_cast<unsigned char>(s[std::size_t(i)])) - unsigned('0');
        if (digit > 9)
            return false;
        out = out * 10 + int(digit);
    }
    s.remove_prefix(std::size_t(count));
    return true;
}

template <typename Int>
bool readInt(std::string_view s, Int& out) {
    s = trimmed(s);
    // Up to nine digits (a minus sign first for a signed type) are read here, as from_chars
    // reads them.
    static_assert(std::is_signed_v<Int> || sizeof(Int) < sizeof(std::int64_t));
    const std::size_t first = std::is_signed_v<Int> && !s.empty() && s.front() == '-' ? 1 : 0;
    if (std::string_view digits = s.substr(first); !digits.empty() && digits.size() <= 9) {
        int magnitude = 0;
        if (readDigits(digits, int(digits.size()), magnitude)) {
            const std::int64_t value = first ? -std::int64_t(magnitude) : magnitude;
            if (value < std::int64_t(std::numeric_limits<Int>::min()) ||
                value > std::int64_t(std::numeric_limits<Int>::max()))
                return false;
            out = Int(value);
            return true;
        }
    }
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto result = std::from_chars(s.data(), s.data() + s.size(), out);
    return result.ec == std::errc() && result.ptr == s.data() + s.size() && !s.empty();
}

// A plain decimal ("-123.45", "7") of at most 15 digits, read as exactly as from_chars reads
// it: both the digits as a whole number and the power of ten are exact doubles, so one division
// rounds correctly. False for anything else, left to from_chars.
bool readPlainDecimal(std::string_view s, double& out) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    i += negative;
    std::uint64_t digits = 0;
    std::size_t count = 0, fraction = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + std::uint64_t(c - '0');
            ++count;
            fraction += point;
        } else if (c == '.' && !point && count > 0) {
            point = true;
        } else {
            return false;
        }
    }
    if (count == 0 || count > 15 || (point && fraction == 0))
        return false;
    const double value = double(digits) / kPowersOfTen[fraction];
    out = negative ? -value : value;
    return true;
}

bool readDouble(std::string_view s, double& out) {
    s = trimmed(s);
    if (readPlainDecimal(s, out))
        return true;
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto result = std::from_chars(s.data(), s.data() + s.size(), out);
    return result.ec == std::errc() && result.ptr == s.data() + s.size() && !s.empty() &&
           std::isfinite(out);
}

// An amount read exactly; a BCD field also bounds it by its WIDTH and DECIMALS.
bool readAmount(std::string_view s, const FieldDef& field, Currency& out) {
    return parseCurrency(s, out) == DecimalStatus::Ok &&
           (field.type != FieldType::BCD || fitsDecimalField(out, field.size, field.decimals));
}

bool skip(std::string_view& s, char c) {
    if (!s.empty() && s.front() == c) {
        s.remove_prefix(1);
        return true;
    }
    return false;
}

// "yyyymmdd" or "yyyy-mm-dd".
bool readDatePart(std::string_view& s, TDateTime& out) {
    int year = 0, month = 0, day = 0;
    if (!readDigits(s, 4, year))
        return false;
    const bool dashed = skip(s, '-');
    if (!readDigits(s, 2, month) || (dashed && !skip(s, '-')) || !readDigits(s, 2, day))
        return false;
    return tryEncodeDate(year, month, day, out);
}

// "hh:nn:sszzz", "hh:nn:ss.zzz", "hh:nn:ss", "hh:nn", an ISO zone suffix ignored.
bool readTimePart(std::string_view& s, TDateTime& out) {
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (!readDigits(s, 2, hour) || !skip(s, ':') || !readDigits(s, 2, minute))
        return false;
    if (skip(s, ':')) {
        if (!readDigits(s, 2, second))
            return false;
        const bool point = skip(s, '.') || skip(s, ',');
        int digits = 0;
        while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
            if (digits < 3)
                msec = msec * 10 + (s.front() - '0');
            ++digits;
            s.remove_prefix(1);
        }
        if (point && digits == 0)
            return false;
        for (int i = digits; i < 3 && digits > 0; ++i)
            msec *= 10;
    }
    if (s == "Z" || ((s.size() == 6 || s.size() == 5) && (s.front() == '+' || s.front() == '-')))
        s = {};
    return tryEncodeTime(hour, minute, second, msec, out);
}

TDateTime combine(TDateTime date, TDateTime time) {
    return date < 0 ? date - time : date + time;
}

// The packet's own form of a date-time, "yyyymmddThh:nn:sszzz", read at once; false for any
// other form (read part by part).
bool readPacketDateTime(std::string_view s, TDateTime& out) {
    int year, month, day, hour, minute, second, msec;
    if (s.size() != 20 || !readDigits(s, 4, year) || !readDigits(s, 2, month) || !readDigits(s, 2, day) ||
        !skip(s, 'T') || !readDigits(s, 2, hour) || !skip(s, ':') || !readDigits(s, 2, minute) ||
        !skip(s, ':') || !readDigits(s, 2, second) || !readDigits(s, 3, msec))
        return false;
    TDateTime date = 0, time = 0;
    if (!tryEncodeDate(year, month, day, date) || !tryEncodeTime(hour, minute, second, msec, time))
        return false;
    out = combine(date, time);
    return true;
}

bool readDateTime(std::string_view s, FieldType type, TDateTime& out) {
    s = trimmed(s);
    if (type == FieldType::DateTime && readPacketDateTime(s, out))
        return true;
    TDateTime date = 0, time = 0;
    switch (type) {
    case FieldType::Date:
        if (!readDatePart(s, date))
            return false;
        if (skip(s, 'T') || skip(s, ' '))
            readTimePart(s, time);  // a time of day on a date field is dropped
        out = date;
        return s.empty();
    case FieldType::Time:
        if (s.size() >= 8 && s[2] != ':') {  // a full date-time on a time field
            if (!readDatePart(s, date) || !(skip(s, 'T') || skip(s, ' ')))
                return false;
        }
        if (!readTimePart(s, time))
            return false;
        out = time;
        return s.empty();
    default:
        if (!readDatePart(s, date))
            return false;
        if ((skip(s, 'T') || skip(s, ' ')) && !readTimePart(s, time))
            return false;
        out = combine(date, time);
        return s.empty();
    }
}

bool readBoolean(std::string_view s, bool& out) {
    s = trimmed(s);
    if (equalsNoCase(s, "true") || s == "1" || s == "-1") {
        out = true;
        return true;
    }
    if (equalsNoCase(s, "false") || s == "0") {
        out = false;
        return true;
    }
    return false;
}

// Most texts are ASCII, which reads the same as Latin-1 (a plain widening).
bool isAscii(std::string_view s) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8)
        high |= shortbytes::load8(s.data() + i);
    for (; i < s.size(); ++i)
        high |= static_cast<unsigned char>(s[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

// UTF-8 to text keeping every character: QString::fromUtf8 drops a leading U+FEFF, which in a
// value is a character like any other.
QString utf8Text(std::string_view s) {
    if (isAscii(s))
        return QString::fromLatin1(s.data(), qsizetype(s.size()));
    if (!s.starts_with("\xEF\xBB\xBF"))
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(s.data(), qsizetype(s.size())));
}

// A text value of UTF-8 bytes, made the quick way when they are ASCII.
Variant textValue(std::string_view s) {
    if (isAscii(s))
        return Variant::fromLatin1(s.data(), qsizetype(s.size()));
    return Variant(utf8Text(s));
}

// The value of one attribute; false when the text does not read as the field's type.
bool readValue(std::string_view s, const FieldDef& field, Variant& out) {
    const FieldType type = field.type;
    switch (type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::WideString:
    case FieldType::Memo:
    case FieldType::WideMemo:
        out = textValue(s);
        return true;
    case FieldType::SmallInt: {
        std::int16_t v = 0;
        if (!readInt(s, v))
            return false;
        out = Variant::fromInt16(v);
        return true;
    }
    case FieldType::Word: {
        std::uint16_t v = 0;
        if (!readInt(s, v))
            return false;
        out = Variant::fromUInt16(v);
        return true;
    }
    case FieldType::Integer:
    case FieldType::AutoInc: {
        std::int32_t v = 0;
        if (!readInt(s, v))
            return false;
        out = Variant::fromInt32(v);
        return true;
    }
    case FieldType::LargeInt: {
        std::int64_t v = 0;
        if (!readInt(s, v))
            return false;
        out = Variant::fromInt64(v);
        return true;
    }
    case FieldType::Float: {
        double v = 0;
        if (!readDouble(s, v))
            return false;
        out = Variant(v);
        return true;
    }
    case FieldType::Currency:
    case FieldType::BCD: {
        Currency v;
        if (!readAmount(s, field, v))
            return false;
        out = Variant(v);
        return true;
    }
    case FieldType::Boolean: {
        bool v = false;
        if (!readBoolean(s, v))
            return false;
        out = Variant(v);
        return true;
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        TDateTime v = 0;
        if (!readDateTime(s, type, v))
            return false;
        out = Variant::fromDate(v);
        return true;
    }
    case FieldType::Blob: {
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromRawData(s.data(), qsizetype(s.size())),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        out = Variant::fromBinary(*decoded);
        return true;
    }
    }
    return false;
}

QString qstr(const char* utf8) {
    return utf8Text(utf8);
}

pugi::xml_attribute attributeNoCase(const pugi::xml_node& node, const char* name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (equalsNoCase(a.name(), name))
            return a;
    }
    return {};
}

pugi::xml_node childNoCase(const pugi::xml_node& node, const char* name) {
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && equalsNoCase(n.name(), name))
            return n;
    }
    return {};
}

bool attributeTrue(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute a = attributeNoCase(node, name);
    bool value = false;
    return a && readBoolean(a.value(), value) && value;
}

// The widest text field and the most digits of a BCD field that a packet may declare.
constexpr int kMaxTextWidth = 1 << 20;
constexpr int kMaxDecimalDigits = 64;

// A WIDTH or DECIMALS: 0 when absent; a whole number from 0 to `maximum` when present.
int attributeCount(const pugi::xml_node& node, const char* name, int maximum,
                   const QString& field) {
    const pugi::xml_attribute a = attributeNoCase(node, name);
    if (!a)
        return 0;
    int value = 0;
    if (!readInt(std::string_view(a.value()), value) || value < 0 || value > maximum)
        fail(QStringLiteral("El campo \"%1\" del paquete de datos tiene un %2 no válido: \"%3\" (de 0 a %4).")
                 .arg(excerptForMessage(field), qstr(name),
                      excerptForMessage(std::string_view(a.value())))
                 .arg(maximum));
    return value;
}

// Hashes and compares attribute names without regard to ASCII case.
struct NoCaseHash {
    std::size_t operator()(std::string_view s) const {
        std::size_t h = 1469598103934665603ULL;
        for (char c : s) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            h = (h ^ std::size_t(static_cast<unsigned char>(c))) * 1099511628211ULL;
        }
        return h;
    }
};
struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return equalsNoCase(a, b); }
};

// An attribute value as XML reads it: literal line breaks and tabs become blanks (a CR LF one
// blank), then the references are replaced. The raw text itself when there is nothing to do;
// otherwise the result is built in `buffer`. The bytes are known to be well-formed.
std::string_view attributeText(std::string_view raw, std::string& buffer) {
    const auto special = [](char c) { return c == '&' || static_cast<unsigned char>(c) < 0x20; };
    if (std::none_of(raw.begin(), raw.end(), special))
        return raw;
    buffer.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') {
            buffer.push_back(' ');
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else if (c == '\n' || c == '\t') {
            buffer.push_back(' ');
        } else if (c != '&') {
            buffer.push_back(c);
        } else {
            const std::size_t end = raw.find(';', i);
            const std::string_view ref = raw.substr(i + 1, end - i - 1);
            i = end;
            char32_t code = 0;
            if (ref == "amp") code = '&';
            else if (ref == "lt") code = '<';
            else if (ref == "gt") code = '>';
            else if (ref == "quot") code = '"';
            else if (ref == "apos") code = '\'';
            else if (ref.size() > 1 && ref[1] == 'x') {
                for (char h : ref.substr(2))
                    code = code * 16 + char32_t(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            } else {
                for (char d : ref.substr(1))
                    code = code * 10 + char32_t(d - '0');
            }
            if (code < 0x80) {
                buffer.push_back(char(code));
            } else if (code < 0x800) {
                buffer.push_back(char(0xC0 | (code >> 6)));
                buffer.push_back(char(0x80 | (code & 0x3F)));
            } else if (code < 0x10000) {
                buffer.push_back(char(0xE0 | (code >> 12)));
                buffer.push_back(char(0x80 | ((code >> 6) & 0x3F)));
                buffer.push_back(char(0x80 | (code & 0x3F)));
            } else {
                buffer.push_back(char(0xF0 | (code >> 18)));
                buffer.push_back(char(0x80 | ((code >> 12) & 0x3F)));
                buffer.push_back(char(0x80 | ((code >> 6) & 0x3F)));
                buffer.push_back(char(0x80 | (code & 0x3F)));
            }
        }
    }
    return buffer;
}

bool isXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The attributes of the well-formed start tag at `offset`: f(name, raw value) for each.
template <typename F>
bool forEachAttribute(std::string_view bytes, std::size_t offset, F&& f) {
    std::size_t p = offset + 1;
    while (!isXmlBlank(bytes[p]) && bytes[p] != '/' && bytes[p] != '>')
        ++p;
    for (;;) {
        while (isXmlBlank(bytes[p]))
            ++p;
        if (bytes[p] == '/' || bytes[p] == '>')
            return true;
        const std::size_t nameStart = p;
        while (bytes[p] != '=' && !isXmlBlank(bytes[p]))
            ++p;
        const std::string_view name = bytes.substr(nameStart, p - nameStart);
        while (bytes[p] != '"' && bytes[p] != '\'')
            ++p;
        const char quote = bytes[p++];
        const std::size_t valueEnd = bytes.find(quote, p);
        if (!f(name, bytes.substr(p, valueEnd - p)))
            return false;
        p = valueEnd + 1;
    }
}

// Values repeat down a column (the same user, state, account, date on many rows): a column
// reuses the value of the row before when the text is the same, and keeps a dictionary of its
// texts (open addressing, at most half full, grown as it fills) so that equal texts share one
// string instead of allocating each time. A column of more different texts than the dictionary
// holds lets it go and keeps its recent texts in a small table instead (one slot per hash, a
// newer text takes the slot); when that finds hardly any text again either, each text is made
// anew. The views point into the packet's bytes, which outlive the decode;
// the values hand out their copies in batches (VariantCopies).
class ColumnCache {
public:
    ColumnCache() = default;
    ColumnCache(const ColumnCache&) = delete;  // last_ may point into the object itself
    ColumnCache& operator=(const ColumnCache&) = delete;

    // The value of an attribute as it stands in the packet (as the check tells it: the raw
    // text before normalisation and references, whether it needs neither, and whether it has
    // the bytes of the same name's value in the row before), or nullptr when it does not read as
    // the type; `text` receives its text. `textual`: the field is of a text type.
    VariantCopies* read(const XmlAttribute& attribute, const FieldDef& field, bool textual,
                        std::string_view& text, std::string& buffer) {
        const std::string_view raw = attribute.value;
        // The value before is mostly the one the check compared with (a value that differs
        // from it then needs no second look; one that only differs from the check's may read
        // again, with the same result).
        if (last_ && (attribute.sameAs ? attribute.sameAs == lastRaw_.data()
                                       : !attribute.compared && sameBytes(raw, lastRaw_))) {
            text = {};  // only wanted for the message of a value that does not read
            return last_;
        }
        text = attribute.plain ? raw : attributeText(raw, buffer);
        if (textual)
            return remember(raw, sharedText(raw, text));
        Variant value;
        if (!readValue(text, field, value)) {
            last_ = nullptr;
            return nullptr;
        }
        lastValue_.assign(std::move(value));
        return remember(raw, &lastValue_);
    }

    // The value before, when the raw text it was read from is the one at `sameAs` (a value
    // the check found repeated); else nullptr.
    VariantCopies* repeated(const char* sameAs) const {
        return last_ && sameAs == lastRaw_.data() ? last_ : nullptr;
    }

private:
    static constexpr std::size_t kSlots = 256;  // a power of two
    static constexpr std::size_t kDictionaryLimit = 4096;
    static constexpr std::size_t kFirstDictionary = 64;  // a power of two
    static constexpr std::size_t kHeadBytes = 16;
    using Key = FirstBytes;
    // A text of the dictionary or a slot. Its first bytes are kept here, so that most texts
    // compare without reading the packet where the text first came (long out of the caches).
    struct alignas(64) Entry {
        std::uint32_t hash = 0;  // 0: a free entry
        std::uint32_t size = 0;
        Key head{};
        const char* data = nullptr;
        // The entry of the text that came after this one in the column last time: texts come
        // in the same order over and over (an employee's concepts and their accounts), so it
        // is tried first, without a hash or a look in the table.
        Entry* next = nullptr;
        VariantCopies value;
    };
    static bool holds(const Entry& entry, const Key& head, std::string_view raw) {
        return entry.size == raw.size() && entry.head == head &&
               (raw.size() <= kHeadBytes ||
                sameBytes(entry.data + kHeadBytes, raw.data() + kHeadBytes, raw.size() - kHeadBytes));
    }
    static bool holds(const Entry& entry, std::uint32_t hash, const Key& head, std::string_view raw) {
        return entry.hash == hash && holds(entry, head, raw);
    }
    static std::uint32_t hashOf(std::string_view raw) {
        return std::max<std::uint32_t>(std::uint32_t(quickHash(raw)), 1);
    }
    static void fill(Entry& entry, std::string_view raw, std::uint32_t hash, const Key& head,
                     std::string_view text) {
        entry.hash = hash;
        entry.size = std::uint32_t(raw.size());
        entry.head = head;
        entry.data = raw.data();
        entry.next = nullptr;
        entry.value.assign(textValue(text));
    }

    VariantCopies* sharedText(std::string_view raw, std::string_view text) {
        if (!dictionaryOn_ && !slotsOn_) {
            made_.assign(textValue(text));
            return &made_;
        }
        const Key head = firstSixteen(raw);
        if (guessing_ && previous_ && previous_->next) {
            if (holds(*previous_->next, head, raw))
                return follow(previous_->next);
            guessing_ = false;  // until a text comes again
        }
        const std::uint32_t hash = hashOf(raw);
        if (dictionaryOn_) {
            if (dictionary_.empty())
                dictionary_.resize(kFirstDictionary);
            std::size_t at = find(dictionary_, hash, head, raw);
            if (dictionary_[at].hash != 0) {
                guessing_ = true;
                return follow(&dictionary_[at]);
            }
            if (entries_ < kDictionaryLimit) {
                fill(dictionary_[at], raw, hash, head, text);
                if (++entries_ * 2 > dictionary_.size()) {
                    growDictionary();  // the entries move: their order is learnt anew
                    previous_ = nullptr;
                    at = find(dictionary_, hash, head, raw);
                }
                return follow(&dictionary_[at]);
            }
            dictionaryOn_ = false;  // too many different texts: not worth it
            std::vector<Entry>().swap(dictionary_);
            previous_ = nullptr;
        }
        if (slots_.empty())
            slots_.resize(kSlots);
        Entry& slot = slots_[hash & (kSlots - 1)];
        ++slotLooks_;
        if (holds(slot, hash, head, raw)) {
            ++slotHits_;
            guessing_ = true;
        } else {
            retire(slot.value);
            fill(slot, raw, hash, head, text);  // a newer text takes the slot
        }
        // Texts that do not come again soon either (document numbers, codes of one row each):
        // the slots are not worth their look.
        if (slotLooks_ == kSlotTrial && slotHits_ < kSlotTrial / 64) {
            slotsOn_ = false;
            previous_ = nullptr;
            return &slot.value;
        }
        return follow(&slot);
    }
    // The entry of the text just read, learnt as the one after the text before.
    VariantCopies* follow(Entry* entry) {
        if (previous_)
            previous_->next = entry;
        previous_ = entry;
        return &entry->value;
    }
    // Where the text is in the table, or the free entry where it would go.
    [[gnu::always_inline]] static std::size_t find(const std::vector<Entry>& table, std::uint32_t hash,
                                                   const Key& head, std::string_view raw) {
        const std::size_t mask = table.size() - 1;
        std::size_t at = hash & mask;
        while (table[at].hash != 0 && !holds(table[at], hash, head, raw))
            at = (at + 1) & mask;
        return at;
    }
    void growDictionary() {
        std::vector<Entry> old(dictionary_.size() * 2);
        old.swap(dictionary_);
        const std::size_t mask = dictionary_.size() - 1;
        for (Entry& entry : old) {
            if (entry.hash == 0)
                continue;
            std::size_t at = entry.hash & mask;
            while (dictionary_[at].hash != 0)
                at = (at + 1) & mask;
            dictionary_[at] = std::move(entry);
            dictionary_[at].next = nullptr;
        }
    }
    // The value of a text a slot lets go of. Its box has long left the caches, and giving back
    // and letting go write to it: it is let go a few texts later, fetched in the meantime.
    void retire(VariantCopies& value) {
        value.prefetchBox();
        retired_[retiredNext_] = std::move(value);  // lets go of the oldest, fetched by now
        retiredNext_ = (retiredNext_ + 1) % kRetired;
    }
    VariantCopies* remember(std::string_view raw, VariantCopies* value) {
        lastRaw_ = raw;
        last_ = value;
        return value;
    }

    std::string_view lastRaw_;
    VariantCopies* last_ = nullptr;  // the value of lastRaw_: lastValue_ or a text's
    VariantCopies lastValue_;
    bool dictionaryOn_ = true;
    std::vector<Entry> dictionary_;  // a power of two in size, at most half full
    std::size_t entries_ = 0;
    std::vector<Entry> slots_;  // once the dictionary is let go, while they find texts
    bool slotsOn_ = true;
    static constexpr std::size_t kSlotTrial = 4096;  // looks in the slots before they are judged
    std::size_t slotLooks_ = 0, slotHits_ = 0;
    VariantCopies made_;  // the last text made without a slot
    static constexpr std::size_t kRetired = 8;
    std::array<VariantCopies, kRetired> retired_;  // the values slots let go of last
    std::size_t retiredNext_ = 0;
    Entry* previous_ = nullptr;  // the entry of the column's last text, if still where it was
    // Whether the text after it is guessed: not after a wrong guess (a column of texts that
    // never come again, a code, a document number), until a text is found again.
    bool guessing_ = true;
};

// What one converting thread brings to the rows it reads: a cache for each column, the chunks
// its rows are carved from, and room to work in.
struct RowScratch {
    explicit RowScratch(std::size_t fieldCount, PacketRowChunks::Supply* supply = nullptr)
        : caches(fieldCount), rows(supply) {}
    std::vector<ColumnCache> caches;
    PacketRowChunks rows;
    std::string buffer;
    std::vector<XmlAttribute> attributes;
};

// Reads ROW elements into packet rows. Shared read-only by the converting threads; each thread
// brings its own scratch.
class RowDecoder {
public:
    RowDecoder(const FieldDefList& fields, const std::vector<std::string>& attrNames)
        : attrNames_(attrNames) {
        bool stateIsField = false;
        for (std::size_t i = 0; i < attrNames_.size(); ++i) {
            const FieldDef& field = fields[int(i)];
            columns_.push_back({&field, field.type, isTextType(field.type)});
            byName_.emplace(attrNames_[i], i);
            likelyNames_.emplace_back(attrNames_[i]);
            stateIsField = stateIsField || equalsNoCase(attrNames_[i], kRowState);
        }
        // The writer puts a row's state before its values.
        if (!stateIsField)
            likelyNames_.emplace_back(kRowState);
    }

    std::size_t fieldCount() const { return attrNames_.size(); }
    // The attribute names of the rows, field by field, then RowState (unless a field has that
    // name): an attribute listed at a position below fieldCount() names that field.
    std::span<const std::string_view> likelyNames() const { return likelyNames_; }

    // The ROW start tag at `offset` of the well-formed bytes into values (the slow way, the
    // attributes read once more from the bytes).
    bool decode(std::string_view bytes, std::size_t offset, std::size_t rowIndex,
                PacketRow& values, int& state, RowScratch& scratch, QString& error) const {
        std::vector<XmlAttribute>& attributes = scratch.attributes;
        attributes.clear();
        forEachAttribute(bytes, offset, [&](std::string_view name, std::string_view raw) {
            attributes.push_back({name, raw, XmlAttribute::kUnlisted, false});
            return true;
        });
        return decode(attributes, rowIndex, values, state, scratch, error);
    }

    // A ROW element's checked attributes into values (a new row), those the check told as
    // repeated included; false with the message in `error` when a value does not read as its
    // type, an attribute names no field or a field twice.
    bool decode(std::span<const XmlAttribute> attributes, std::size_t rowIndex, PacketRow& values,
                int& state, RowScratch& scratch, QString& error,
                const XmlRepeatedValues& repeated = {}) const {
        const std::size_t fieldCount = attrNames_.size();
        // A new row of its own with room for every field: values in field order are appended
        // (the nulls between them filled in), a field before the last given is written in place.
        values = scratch.rows.row(fieldCount);
        Variant* const cells = values.ownRoom();
        std::size_t filled = 0;
        // The values so far are the row's (a row that does not read still lets go of them).
        const auto failed = [&] {
            values.ownRoomFilled(filled);
            return false;
        };
        ColumnCache* const caches = scratch.caches.data();
        bool stateSeen = false;
        const auto take = [&](const XmlAttribute& attribute) {
            std::size_t index = attribute.listed;
            if (index == XmlAttribute::kUnlisted) {
                // Attributes normally come in field order, nulls left out: the next fields'
                // names are tried first (an exact match is the field a look-up without case
                // finds too).
                const std::size_t lookAheadEnd = std::min(fieldCount, filled + kLookAhead);
                for (std::size_t j = filled; j < lookAheadEnd; ++j) {
                    if (attrNames_[j] == attribute.name) {
                        index = j;
                        break;
                    }
                }
                if (index == XmlAttribute::kUnlisted) {
                    if (auto it = byName_.find(attribute.name); it != byName_.end())
                        index = it->second;
                }
            }
            if (index >= fieldCount) {
                if (equalsNoCase(attribute.name, kRowState) && !stateSeen) {
                    stateSeen = true;
                    const std::string_view text = attributeText(attribute.value, scratch.buffer);
                    if (!readInt(text, state) || !isRowState(state)) {
                        error = QStringLiteral("El registro %1 del paquete de datos tiene un estado no válido: \"%2\".")
                                    .arg(rowIndex + 1)
                                    .arg(excerptForMessage(text));
                        return failed();
                    }
                    return true;
                }
                error = QStringLiteral("El registro %1 del paquete de datos tiene el atributo \"%2\", que no es ningún campo.")
                            .arg(rowIndex + 1)
                            .arg(excerptForMessage(attribute.name));
                return failed();
            }
            const Column& column = columns_[index];
            std::string_view text;
            VariantCopies* value = caches[index].read(attribute, *column.field, column.textual, text, scratch.buffer);
            if (!value) {
                error = QStringLiteral("El valor \"%1\" del campo \"%2\" (registro %3) no es válido para el tipo %4.")
                            .arg(excerptForMessage(text), excerptForMessage(column.field->name))
                            .arg(rowIndex + 1)
                            .arg(fieldTypeName(column.type));
                return failed();
            }
            // A field before the last given is still null unless the row gives it twice (a
            // value is never null).
            if (index >= filled) {
                for (; filled < index; ++filled)
                    new (cells + filled) Variant(Variant::null());
                new (cells + filled) Variant(value->copy());
                ++filled;
            } else if (Variant& cell = cells[index]; cell.isNull()) {
                cell = value->copy();
            } else {
                error = QStringLiteral("El registro %1 del paquete de datos da dos veces el campo \"%2\".")
                            .arg(rowIndex + 1)
                            .arg(excerptForMessage(column.field->name));
                return failed();
            }
            return true;
        };
        // The values the row repeats from the row before, in field order: those the column
        // holds as its last are copied at once.
        for (std::uint64_t bits = repeated.positions; bits != 0; bits &= bits - 1) {
            const std::size_t i = std::size_t(std::countr_zero(bits));
            if (i < fieldCount && i >= filled) {
                if (VariantCopies* value = caches[i].repeated(repeated.values[i].data())) {
                    for (; filled < i; ++filled)
                        new (cells + filled) Variant(Variant::null());
                    new (cells + filled) Variant(value->copy());
                    ++filled;
                    continue;
                }
            }
            if (!take(repeated.attribute(i, likelyNames_[i])))
                return false;
        }
        for (const XmlAttribute& attribute : attributes) {
            if (!take(attribute))
                return false;
        }
        for (; filled < fieldCount; ++filled)
            new (cells + filled) Variant(Variant::null());
        values.ownRoomFilled(fieldCount);
        return true;
    }

private:
    static constexpr std::size_t kLookAhead = 16;
    static constexpr std::string_view kRowState = "RowState";
    struct Column {
        const FieldDef* field;
        FieldType type;
        bool textual;  // of a text type
    };
    const std::vector<std::string>& attrNames_;
    std::vector<Column> columns_;  // by field
    std::vector<std::string_view> likelyNames_;
    std::unordered_map<std::string_view, std::size_t, NoCaseHash, NoCaseEqual> byName_;
};

FieldDefList readFields(const pugi::xml_node& fieldsNode, std::vector<std::string>& attrNames) {
    FieldDefList fields;
    for (pugi::xml_node f = fieldsNode.first_child(); f; f = f.next_sibling()) {
        if (f.type() != pugi::node_element || !equalsNoCase(f.name(), "FIELD"))
            continue;
        const pugi::xml_attribute attr = attributeNoCase(f, "attrname");
        const pugi::xml_attribute original = attributeNoCase(f, "fieldname");
        FieldDef def;
        def.name = qstr(original && *original.value() ? original.value() : attr.value());
        if (!attr || !*attr.value())
            fail(QStringLiteral("Un campo del paquete de datos no tiene nombre (atributo attrname)."));
        const pugi::xml_attribute type = attributeNoCase(f, "fieldtype");
        const char* subType = attributeNoCase(f, "SUBTYPE").value();
        if (!readFieldType(type.value(), subType, def.type))
            fail(QStringLiteral("El campo \"%1\" del paquete de datos tiene un tipo desconocido: \"%2\"%3.")
                     .arg(excerptForMessage(def.name), excerptForMessage(std::string_view(type.value())),
                          *subType ? QStringLiteral(" (subtipo \"%1\")").arg(excerptForMessage(std::string_view(subType)))
                                   : QString()));
        // Names other than the ones the type writes are kept, so that they are written back.
        const PacketType own = packetTypeOf(def.type);
        if (!equalsNoCase(type.value(), own.fieldType))
            def.packetType = qstr(type.value());
        if (*subType && !(own.subType && equalsNoCase(subType, own.subType)))
            def.packetSubType = qstr(subType);
        // Text widths are characters (string.uni: bytes, two a character); a BCD width is its
        // digits in all. Other types have no width.
        const int maxWidth = def.type == FieldType::BCD ? kMaxDecimalDigits
                             : def.type == FieldType::WideString ? 2 * kMaxTextWidth
                             : isTextType(def.type) ? kMaxTextWidth
                                                    : std::numeric_limits<int>::max();
        def.size = attributeCount(f, "WIDTH", maxWidth, def.name);
        if (def.type == FieldType::WideString)
            def.size /= 2;
        if (!isTextType(def.type) && def.type != FieldType::BCD)
            def.size = 0;
        def.decimals = def.type == FieldType::BCD
                           ? attributeCount(f, "DECIMALS", def.size > 0 ? def.size : kMaxDecimalDigits, def.name)
                           : 0;
        def.required = attributeTrue(f, "required");
        def.readOnly = attributeTrue(f, "readonly");
        for (const FieldDef& other : fields) {
            if (other.name.compare(def.name, Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("El paquete de datos define dos veces el campo \"%1\".")
                         .arg(excerptForMessage(def.name)));
        }
        for (const std::string& other : attrNames) {
            if (equalsNoCase(other, attr.value()))
                fail(QStringLiteral("Dos campos del paquete de datos tienen el atributo \"%1\".")
                         .arg(excerptForMessage(std::string_view(attr.value()))));
        }
        fields.append(def);
        attrNames.emplace_back(attr.value());
    }
    return fields;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public functions

QString fieldTypeName(FieldType type) {
    switch (type) {
    case FieldType::String: return QStringLiteral("String");
    case FieldType::FixedChar: return QStringLiteral("FixedChar");
    case FieldType::WideString: return QStringLiteral("WideString");
    case FieldType::SmallInt: return QStringLiteral("SmallInt");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::Word: return QStringLiteral("Word");
    case FieldType::LargeInt: return QStringLiteral("LargeInt");
    case FieldType::AutoInc: return QStringLiteral("AutoInc");
    case FieldType::Float: return QStringLiteral("Float");
    case FieldType::Currency: return QStringLiteral("Currency");
    case FieldType::BCD: return QStringLiteral("BCD");
    case FieldType::Boolean: return QStringLiteral("Boolean");
    case FieldType::Date: return QStringLiteral("Date");
    case FieldType::Time: return QStringLiteral("Time");
    case FieldType::DateTime: return QStringLiteral("DateTime");
    case FieldType::Memo: return QStringLiteral("Memo");
    case FieldType::WideMemo: return QStringLiteral("WideMemo");
    case FieldType::Blob: return QStringLiteral("Blob");
    }
    return QString();
}

VarType variantTypeOf(FieldType type) {
    switch (type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::WideString:
    case FieldType::Memo:
    case FieldType::WideMemo: return VarType::String;
    case FieldType::SmallInt: return VarType::Int16;
    case FieldType::Word: return VarType::UInt16;
    case FieldType::Integer:
    case FieldType::AutoInc: return VarType::Int32;
    case FieldType::LargeInt: return VarType::Int64;
    case FieldType::Float: return VarType::Double;
    case FieldType::Currency:
    case FieldType::BCD: return VarType::Currency;
    case FieldType::Boolean: return VarType::Boolean;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: return VarType::Date;
    case FieldType::Blob: return VarType::Binary;
    }
    return VarType::Empty;
}

bool isNumericType(FieldType type) {
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::LargeInt:
    case FieldType::AutoInc:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD: return true;
    default: return false;
    }
}

bool isTextType(FieldType type) {
    return type == FieldType::String || type == FieldType::FixedChar ||
           type == FieldType::WideString || type == FieldType::Memo || type == FieldType::WideMemo;
}

bool isBlobType(FieldType type) {
    return type == FieldType::Memo || type == FieldType::WideMemo || type == FieldType::Blob;
}

int DataPacket::fieldIndex(QStringView name) const {
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

namespace {

// An amount from any value: texts exactly (with "." or the format settings' decimal
// separator), doubles by their shortest text, the rest by the variant's rules.
Currency amountOf(const Variant& value) {
    switch (value.type()) {
    case VarType::String: {
        Currency amount;
        DecimalStatus status = parseCurrency(QStringView(value.stringRef()), amount);
        const QChar separator = FormatSettings::global().decimalSeparator;
        if (status == DecimalStatus::Malformed && separator != u'.')
            status = parseCurrency(QStringView(value.stringRef()), amount, separator);
        switch (status) {
        case DecimalStatus::Ok: return amount;
        case DecimalStatus::Malformed:
            throw VariantError(QStringLiteral("El valor %1 no es un importe válido.")
                                   .arg(excerptForMessage(value.describe())));
        case DecimalStatus::OutOfRange:
            throw VariantError(QStringLiteral("El valor %1 no cabe en el tipo (Currency)")
                                   .arg(excerptForMessage(value.describe())));
        case DecimalStatus::TooManyDecimals:
            throw VariantError(QStringLiteral("El valor %1 tiene más de cuatro decimales.")
                                   .arg(excerptForMessage(value.describe())));
        }
        break;
    }
    case VarType::Double:
    case VarType::Single: return currencyFromDouble(value.toDouble());
    default: break;
    }
    return value.toCurrency();
}

}  // namespace

Variant toFieldValue(const Variant& value, const FieldDef& field) {
    if (value.isUnset())
        return Variant::null();
    auto outOfRange = [&]() -> VariantError {
        return VariantError(QStringLiteral("El valor %1 está fuera del rango del tipo %2.")
                                .arg(excerptForMessage(value.describe()), fieldTypeName(field.type)));
    };
    switch (field.type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::WideString: {
        QString text = value.toString();
        if (field.size > 0 && text.size() > field.size)
            text.truncate(field.size);
        return Variant(text);
    }
    case FieldType::Memo:
    case FieldType::WideMemo:
        if (value.type() == VarType::Binary)
            return Variant(QString::fromUtf8(value.toBinary()));
        return Variant(value.toString());
    case FieldType::SmallInt: {
        const std::int64_t v = value.toInt64();
        if (v < std::numeric_limits<std::int16_t>::min() ||
            v > std::numeric_limits<std::int16_t>::max())
            throw outOfRange();
        return Variant::fromInt16(std::int16_t(v));
    }
    case FieldType::Word: {
        const std::int64_t v = value.toInt64();
        if (v < 0 || v > std::numeric_limits<std::uint16_t>::max())
            throw outOfRange();
        return Variant::fromUInt16(std::uint16_t(v));
    }
    case FieldType::Integer:
    case FieldType::AutoInc: {
        const std::int64_t v = value.toInt64();
        if (v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max())
            throw outOfRange();
        return Variant::fromInt32(std::int32_t(v));
    }
    case FieldType::LargeInt: return Variant::fromInt64(value.toInt64());
    case FieldType::Float: return Variant(value.toDouble());
    case FieldType::Currency:
    case FieldType::BCD: {
        const Currency amount = amountOf(value);
        if (field.type == FieldType::BCD && !fitsDecimalField(amount, field.size, field.decimals))
            throw VariantError(QStringLiteral("El valor %1 no cabe en un campo BCD de %2 dígitos con %3 decimales.")
                                   .arg(excerptForMessage(value.describe()))
                                   .arg(field.size)
                                   .arg(field.decimals));
        return Variant(amount);
    }
    case FieldType::Boolean: return Variant(value.toBool());
    case FieldType::Date: return Variant::fromDate(dateOf(value.toDate()));
    case FieldType::Time: return Variant::fromDate(timeOf(value.toDate()));
    case FieldType::DateTime: return Variant::fromDate(value.toDate());
    case FieldType::Blob: return Variant::fromBinary(value.toBinary());
    }
    return Variant::null();
}

namespace {

QString changeLogText(std::span<const int> rowStates) {
    QString log;
    auto add = [&](std::size_t position, std::size_t original, int state) {
        if (!log.isEmpty())
            log += u' ';
        log += QStringLiteral("%1 %2 %3").arg(position).arg(original).arg(state);
    };
    for (std::size_t r = 0; r < rowStates.size(); ++r) {
        const int state = rowStates[r];
        if (state == RowState::Modified && r > 0 && rowStates[r - 1] == RowState::Original)
            add(r + 1, r, state);
        else if (state != RowState::Unmodified && state != RowState::Original)
            add(r + 1, 0, state);
    }
    return log;
}

void updateChangeLog(QList<std::pair<QString, QString>>& properties,
                     std::span<const int> rowStates) {
    const QString log = changeLogText(rowStates);
    auto it = std::find_if(properties.begin(), properties.end(),
                           [](const auto& property) { return property.first == u"CHANGE_LOG"; });
    if (it != properties.end()) {
        if (log.isEmpty())
            properties.erase(it);
        else
            it->second = log;
    } else if (!log.isEmpty()) {
        properties.append({QStringLiteral("CHANGE_LOG"), log});
    }
}

}  // namespace

void updateChangeLog(DataPacket& packet) {
    updateChangeLog(packet.properties, packet.rowStates);
}

QByteArray encodeDataPacket(const FieldDefList& fields, std::size_t rowCount,
                            const PacketRowSource& rowAt,
                            const QList<std::pair<QString, QString>>& properties) {
    // The states first: the change log goes into PARAMS, before the rows.
    std::vector<int> states(rowCount, 0);
    for (std::size_t r = 0; r < rowCount; ++r)
        rowAt(r, states[r]);
    QList<std::pair<QString, QString>> params = properties;
    updateChangeLog(params, states);

    Writer w(256 + rowCount * std::size_t(fields.size()) * 16);
    w.raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
          "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
    const std::vector<QString> attrNames = attributeNames(fields);
    std::vector<std::string> names;
    names.reserve(std::size_t(fields.size()));
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef& field = fields[i];
        const QString& attr = attrNames[std::size_t(i)];
        names.push_back(attr.toStdString());
        const PacketType type = packetTypeOf(field.type);
        try {
            w.raw("<FIELD attrname=\"");
            w.escaped(attr);
            w.raw('"');
            if (attr != field.name) {
                w.raw(" fieldname=\"");
                w.escaped(field.name);
                w.raw('"');
            }
            // Another producer's names for the type, when they read back as the same type.
            const bool keepsNames =
                !(field.packetType.isEmpty() && field.packetSubType.isEmpty()) &&
                [&] {
                    const std::string keptType = field.packetType.isEmpty()
                                                     ? std::string(type.fieldType)
                                                     : field.packetType.toStdString();
                    const std::string keptSub = field.packetSubType.isEmpty()
                                                    ? std::string(type.subType ? type.subType : "")
                                                    : field.packetSubType.toStdString();
                    FieldType read;
                    return readFieldType(keptType, keptSub, read) && read == field.type;
                }();
            w.raw(" fieldtype=\"");
            if (keepsNames && !field.packetType.isEmpty())
                w.escaped(field.packetType);
            else
                w.raw(type.fieldType);
            w.raw('"');
            if (field.required)
                w.raw(" required=\"true\"");
            if (field.readOnly)
                w.raw(" readonly=\"true\"");
            if (keepsNames && !field.packetSubType.isEmpty()) {
                w.raw(" SUBTYPE=\"");
                w.escaped(field.packetSubType);
                w.raw('"');
            } else if (type.subType) {
                w.raw(" SUBTYPE=\"");
                w.raw(type.subType);
                w.raw('"');
            }
        } catch (const BadCharacter& bad) {
            throw DataPacketError(
                QStringLiteral("El nombre o el tipo del campo %1 del paquete de datos tiene el carácter %2, que XML no admite.")
                    .arg(i + 1)
                    .arg(bad.text()));
        }
        if (field.type == FieldType::BCD) {
            w.raw(" DECIMALS=\"");
            w.number(field.decimals);
            w.raw('"');
        }
        if ((isTextType(field.type) && field.size > 0) || field.type == FieldType::BCD) {
            w.raw(" WIDTH=\"");
            w.number(field.type == FieldType::WideString ? field.size * 2 : field.size);
            w.raw('"');
        }
        w.raw("/>");
    }
    w.raw("</FIELDS><PARAMS");
    for (qsizetype i = 0; i < params.size(); ++i) {
        const auto& [name, value] = params[i];
        if (!isXmlName(name, true))
            throw DataPacketError(
                QStringLiteral("La propiedad \"%1\" del paquete de datos no tiene un nombre válido en XML.")
                    .arg(excerptForMessage(name)));
        for (qsizetype j = 0; j < i; ++j) {
            if (params[j].first == name)
                throw DataPacketError(QStringLiteral("El paquete de datos tiene dos veces la propiedad \"%1\".")
                                          .arg(excerptForMessage(name)));
        }
        w.raw(' ');
        w.escaped(name);
        w.raw("=\"");
        try {
            w.escaped(value);
        } catch (const BadCharacter& bad) {
            throw DataPacketError(
                QStringLiteral("La propiedad \"%1\" del paquete de datos tiene el carácter %2, que XML no admite.")
                    .arg(excerptForMessage(name), bad.text()));
        }
        w.raw('"');
    }
    w.raw("/></METADATA><ROWDATA>");
    const std::size_t fieldCount = std::size_t(fields.size());
    for (std::size_t r = 0; r < rowCount; ++r) {
        int state = 0;
        const PacketRow& row = rowAt(r, state);
        if (row.size() < fieldCount)
            throw DataPacketError(
                QStringLiteral("El registro %1 del paquete de datos tiene %2 valores y hay %3 campos.")
                    .arg(r + 1)
                    .arg(row.size())
                    .arg(fieldCount));
        if (!isRowState(state))
            throw DataPacketError(
                QStringLiteral("El registro %1 del paquete de datos tiene un estado no válido: %2.")
                    .arg(r + 1)
                    .arg(state));
        w.raw("<ROW");
        if (state != 0) {
            w.raw(" RowState=\"");
            w.number(state);
            w.raw('"');
        }
        for (std::size_t f = 0; f < fieldCount; ++f) {
            const Variant& cell = row[f];
            if (cell.isUnset())
                continue;
            w.raw(' ');
            w.raw(names[f]);
            w.raw("=\"");
            try {
                writeValue(w, cell, fields[int(f)]);
            } catch (const VariantError&) {
                throw DataPacketError(valueError(cell, fields[int(f)], r));
            } catch (const BadCharacter& bad) {
                throw DataPacketError(
                    QStringLiteral("El valor del campo \"%1\" (registro %2) tiene el carácter %3, que XML no admite.")
                        .arg(excerptForMessage(fields[int(f)].name))
                        .arg(r + 1)
                        .arg(bad.text()));
            }
            w.raw('"');
        }
        w.raw("/>");
    }
    w.raw("</ROWDATA></DATAPACKET>");
    return QByteArray(w.text().data(), qsizetype(w.text().size()));
}

QByteArray encodeDataPacket(const FieldDefList& fields, std::span<const PacketRow> rows,
                            std::span<const int> rowStates,
                            const QList<std::pair<QString, QString>>& properties) {
    if (!rowStates.empty() && rowStates.size() != rows.size())
        throw DataPacketError(
            QStringLiteral("El paquete de datos tiene %1 registros y %2 estados de registro.")
                .arg(rows.size())
                .arg(rowStates.size()));
    const std::size_t fieldCount = std::size_t(fields.size());
    return encodeDataPacket(
        fields, rows.size(),
        [&](std::size_t r, int& state) -> const PacketRow& {
            if (rows[r].size() != fieldCount)
                throw DataPacketError(
                    QStringLiteral("El registro %1 del paquete de datos tiene %2 valores y hay %3 campos.")
                        .arg(r + 1)
                        .arg(rows[r].size())
                        .arg(fieldCount));
            state = rowStates.empty() ? 0 : rowStates[r];
            return rows[r];
        },
        properties);
}

QByteArray encodeDataPacket(const DataPacket& packet) {
    return encodeDataPacket(packet.fields, packet.rows, packet.rowStates, packet.properties);
}

QString encodeDataPacketText(const DataPacket& packet) {
    return QString::fromUtf8(encodeDataPacket(packet));
}

namespace {

// The fields and properties from the METADATA of a well-formed document (its rows are left
// out or read elsewhere), with the attribute name of each field.
void readHead(std::string_view xml, DataPacket& packet, std::vector<std::string>& attrNames) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        fail(QStringLiteral("El paquete de datos no es un XML válido: %1 (posición %2).")
                 .arg(parseStatusText(parsed.status))
                 .arg(parsed.offset));
    const pugi::xml_node root = childNoCase(doc, "DATAPACKET");
    if (!root)
        fail(QStringLiteral("El texto no es un paquete de datos: falta el elemento DATAPACKET."));
    const pugi::xml_node metadata = childNoCase(root, "METADATA");
    const pugi::xml_node fieldsNode = childNoCase(metadata, "FIELDS");
    if (!fieldsNode)
        fail(QStringLiteral("El paquete de datos no tiene la definición de los campos (METADATA/FIELDS)."));
    packet.fields = readFields(fieldsNode, attrNames);
    for (pugi::xml_attribute a = childNoCase(metadata, "PARAMS").first_attribute(); a;
         a = a.next_attribute())
        packet.properties.append({qstr(a.name()), qstr(a.value())});
}

// The rows' states kept when some row has one, and the change log they give.
void finishRows(DataPacket& packet, std::vector<int>&& states) {
    if (std::any_of(states.begin(), states.end(), [](int state) { return state != 0; }))
        packet.rowStates = std::move(states);
    updateChangeLog(packet);  // the log the rows give, as it will be written
}

constexpr std::size_t kMaxThreads = 12;

// The processors this process may run on (its affinity, as taskset or a container's CPU set
// leave it), at least one.
std::size_t usableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::size_t(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// QUENDA_DECODE_THREADS caps the threads of one decode (1: the calling thread alone); unset or
// not a positive number, the usable processors do, up to kMaxThreads.
std::size_t threadCap() {
    std::size_t cap = std::min(usableProcessors(), kMaxThreads);
    if (const char* setting = std::getenv("QUENDA_DECODE_THREADS")) {
        std::size_t value = 0;
        const std::string_view text(setting);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec == std::errc() && result.ptr == text.data() + text.size() && value > 0)
            cap = std::min(cap, value);
    }
    return cap;
}

std::size_t converterThreads(std::size_t work) {
    if (work <= 1)
        return 1;  // a small packet: no look at the processors or the setting
    return std::min(threadCap(), work);
}

// Runs work(thread) on `threads` threads, the calling one among them.
template <typename Work>
void onThreads(std::size_t threads, Work&& work) {
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t)
        workers.emplace_back([&work, t] { work(t); });
    work(std::size_t(0));
    for (std::thread& worker : workers)
        worker.join();
}

// About how many rows the content of ROWDATA holds: one a "<" in its first bytes, scaled to the
// whole.
std::size_t estimatedRows(std::string_view content) {
    constexpr std::size_t kSample = 64 << 10;
    const std::string_view sample = content.substr(0, kSample);
    const std::size_t tags = std::size_t(std::count(sample.begin(), sample.end(), '<'));
    return sample.empty() ? 0 : tags * content.size() / sample.size();
}

// The content of ROWDATA from `begin` (past its start tag) checked and read in one pass, in
// stretches that several threads take in turn: the common form of a packet, rows as empty
// elements with blanks between them. Nothing when the content has anything else or anything at
// fault (a value that does not read included): the caller then checks and reads it the slow
// way, which reports the first fault in document order. `end` receives where ROWDATA's end tag is.
std::optional<std::vector<PacketRow>> readPlainRows(std::string_view bytes, std::size_t begin,
                                                    const RowDecoder& decoder,
                                                    std::vector<int>& states, std::size_t& end) {
    constexpr std::size_t kStretchBytes = 256 << 10;
    const std::size_t size = bytes.size() - begin;
    if (size == 0)
        return std::nullopt;  // the text ends with ROWDATA's start tag: the slow way tells the fault
    const std::size_t threads = converterThreads(size / (2 * kStretchBytes) + 1);
    // Several stretches a thread, so that a thread the machine holds back delays little.
    const std::size_t count = threads == 1 ? 1 : std::max<std::size_t>(threads * 4, size / kStretchBytes);
    // A cache line or more each: the threads append to their stretches side by side.
    struct alignas(64) Stretch {
        std::size_t start = 0, limit = 0;
        EmptyElementRun run;
        std::vector<PacketRow> rows;
        std::vector<int> states;
    };
    std::vector<Stretch> stretches(count);
    for (std::size_t i = 0; i < count; ++i) {
        stretches[i].limit = i + 1 == count ? bytes.size() : begin + size * (i + 1) / count;
        if (i == 0) {
            stretches[i].start = begin;
        } else {
            // A "<" in ROWDATA's content can only start markup (a value never holds one), so the
            // first one past the split is where the stretch before stops, if its run holds.
            const std::size_t split = begin + size * i / count;
            const std::size_t at = bytes.find('<', split);
            stretches[i].start = at == std::string_view::npos ? bytes.size() : at;
        }
    }
    // The rows of one stretch, each read as soon as the run has checked its tag.
    class StretchReader : public XmlEmptyElementReader {
    public:
        StretchReader(const RowDecoder& decoder, RowScratch& scratch, Stretch& stretch)
            : decoder_(decoder), scratch_(scratch), stretch_(stretch) {}
        bool tag(std::size_t, std::size_t, std::span<const XmlAttribute> attributes,
                 const XmlRepeatedValues& repeated) override {
            int state = 0;
            PacketRow& row = stretch_.rows.emplace_back();
            if (!decoder_.decode(attributes, 0, row, state, scratch_, error_, repeated))
                return false;  // read again the slow way, which gives the message
            stretch_.states.push_back(state);
            return true;
        }

    private:
        const RowDecoder& decoder_;
        RowScratch& scratch_;
        Stretch& stretch_;
        QString error_;
    };
    // The memory of the rows comes from the calling thread's heap: the stretches' lists, for as
    // many rows as the first bytes suggest (and no more than a row every four bytes: the first
    // rows need not be like the others), and with threads of its own the rows' blocks too
    // (PacketRowChunks::Supply, at most twice the bytes).
    const std::size_t rowsGuess = std::max<std::size_t>(1, estimatedRows(bytes.substr(begin)));
    for (Stretch& s : stretches) {
        const std::size_t stretchBytes = s.limit - std::min(s.start, s.limit);
        const std::size_t guess = std::min(rowsGuess * stretchBytes / size, stretchBytes / 4) + 16;
        s.rows.reserve(guess);
        s.states.reserve(guess);
    }
    std::optional<PacketRowChunks::Supply> supply;
    if (threads > 1)
        supply.emplace(rowsGuess, decoder.fieldCount(), 2 * size);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    onThreads(threads, [&](std::size_t) {
        try {
            RowScratch scratch(decoder.fieldCount(), supply ? &*supply : nullptr);
            for (std::size_t i = next++; i < count && !failed; i = next++) {
                Stretch& s = stretches[i];
                StretchReader reader(decoder, scratch, s);
                s.run = checkEmptyElementRun(bytes, s.start, s.limit, decoder.likelyNames(), reader);
                if (s.run.stop == EmptyElementRun::Stop::EndTag)
                    next = count;  // the stretches after it lie past ROWDATA
                else if (s.run.stop != EmptyElementRun::Stop::Limit)
                    failed = true;
            }
        } catch (const std::exception&) {
            failed = true;
        }
    });
    if (failed)
        return std::nullopt;
    std::size_t used = 0, rowCount = 0;
    for (; used < count; ++used) {
        const Stretch& s = stretches[used];
        rowCount += s.rows.size();
        if (s.run.stop == EmptyElementRun::Stop::EndTag)
            break;
        // Each stretch must begin where the one before stopped, in the same state.
        if (s.run.stop != EmptyElementRun::Stop::Limit || used + 1 == count ||
            stretches[used + 1].start != s.run.end)
            return std::nullopt;
    }
    if (used == count)
        return std::nullopt;
    end = stretches[used].run.end;
    if (used == 0 && states.empty()) {
        // One stretch holds them all (a decode on one thread): its lists are the result.
        states = std::move(stretches[0].states);
        return std::move(stretches[0].rows);
    }
    std::vector<PacketRow> rows;
    rows.reserve(rowCount);
    states.reserve(rowCount);
    for (std::size_t i = 0; i <= used; ++i) {
        std::move(stretches[i].rows.begin(), stretches[i].rows.end(), std::back_inserter(rows));
        states.insert(states.end(), stretches[i].states.begin(), stretches[i].states.end());
        stretches[i] = Stretch();  // frees the stretch's row vectors as they are taken
    }
    return rows;
}

// Where the rows are: the start tags of the elements inside the root's first ROWDATA (the
// bulk of a packet, read straight from the bytes), and the part of the bytes that holds them,
// which the tree of the rest of the packet leaves out. Filled in by the well-formedness check.
// When ROWDATA's content is plain rows, the locator reads the whole packet as the check meets
// it (readPlainRows), and the check goes on past the rows.
class RowLocator : public XmlTagObserver {
public:
    explicit RowLocator(std::string_view bytes) : bytes_(bytes) {}

    void startTag(std::size_t depth, std::string_view name, std::size_t offset, std::size_t end,
                  bool empty) override {
        if (depth == 1) {
            rootIsPacket_ = equalsNoCase(name, "DATAPACKET");
            rootName_ = name;
        } else if (depth == 2 && rootIsPacket_ && !seen_ && equalsNoCase(name, "ROWDATA")) {
            seen_ = true;
            inside_ = !empty;
            rowDataName_ = name;
            contentBegin_ = contentEnd_ = end;
        } else if (depth == 3 && inside_) {
            rows_.push_back(offset);
        }
    }
    void endTag(std::size_t depth, std::size_t offset) override {
        if (depth == 2 && inside_) {
            inside_ = false;
            contentEnd_ = offset;
        }
    }
    std::size_t contentCheckedUpTo(std::size_t depth, std::size_t begin) override {
        if (depth != 2 || !inside_ || begin != contentBegin_ || packet_)
            return begin;
        DataPacket packet;
        std::vector<std::string> attrNames;
        try {
            // The head as it stands before the rows, closed where the rows begin.
            std::string head(bytes_.substr(0, begin));
            head.append("</").append(rowDataName_).append("></").append(rootName_).append(">");
            readHead(head, packet, attrNames);
        } catch (const DataPacketError&) {
            return begin;  // reported in document order by the slow way
        }
        const RowDecoder decoder(packet.fields, attrNames);
        std::vector<int> states;
        std::size_t end = begin;
        std::optional<std::vector<PacketRow>> rows = readPlainRows(bytes_, begin, decoder, states, end);
        if (!rows)
            return begin;
        packet.rows = std::move(*rows);
        finishRows(packet, std::move(states));
        packet_ = std::move(packet);
        return end;
    }

    // The packet read along the check, when its rows were plain.
    std::optional<DataPacket>& packet() { return packet_; }
    const std::vector<std::size_t>& rows() const { return rows_; }
    // The bytes without the rows' part (they stay well-formed: an empty ROWDATA).
    std::string_view withoutRows(std::string_view bytes, std::string& buffer) const {
        if (contentEnd_ == contentBegin_)
            return bytes;
        buffer.reserve(bytes.size() - (contentEnd_ - contentBegin_));
        buffer.assign(bytes.substr(0, contentBegin_));
        buffer.append(bytes.substr(contentEnd_));
        return buffer;
    }

private:
    std::string_view bytes_;
    std::string_view rootName_, rowDataName_;
    bool rootIsPacket_ = false, seen_ = false, inside_ = false;
    std::size_t contentBegin_ = 0, contentEnd_ = 0;
    std::vector<std::size_t> rows_;
    std::optional<DataPacket> packet_;
};

// The packet in well-formed UTF-8 XML, read into fields, properties and rows: the rows from
// the bytes at the places the locator found, the rest from a tree.
DataPacket readPacket(std::string_view utf8, const RowLocator& locator) {
    std::string rest;
    DataPacket packet;
    std::vector<std::string> attrNames;
    readHead(locator.withoutRows(utf8, rest), packet, attrNames);

    const RowDecoder decoder(packet.fields, attrNames);
    const std::vector<std::size_t>& rowOffsets = locator.rows();
    const std::size_t rowCount = rowOffsets.size();
    packet.rows.resize(rowCount);
    std::vector<int> states(rowCount, 0);

    // Large packets are converted by several threads, each on its own stretch of rows; the bytes
    // are only read meanwhile. The error reported is the one of the first bad row, as a single
    // pass would find it.
    struct Part {
        std::size_t begin = 0, end = 0;
        std::size_t errorRow = SIZE_MAX;
        QString error;
    };
    const std::size_t threads = converterThreads(rowCount / 10000 + 1);
    std::vector<Part> parts(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        parts[t].begin = rowCount * t / threads;
        parts[t].end = rowCount * (t + 1) / threads;
    }
    onThreads(threads, [&](std::size_t t) {
        Part& part = parts[t];
        std::size_t r = part.begin;
        try {
            RowScratch scratch(decoder.fieldCount());
            for (; r < part.end; ++r) {
                if (!decoder.decode(utf8, rowOffsets[r], r, packet.rows[r], states[r], scratch,
                                    part.error)) {
                    part.errorRow = r;
                    return;
                }
            }
        } catch (const std::exception& e) {  // memory exhausted: reported like a bad row
            part.errorRow = r;
            part.error = QStringLiteral("No se pudo leer el registro %1 del paquete de datos: %2")
                             .arg(r + 1)
                             .arg(QString::fromLocal8Bit(e.what()));
        }
    });
    for (const Part& part : parts) {
        if (part.errorRow != SIZE_MAX)
            fail(part.error);
    }
    finishRows(packet, std::move(states));
    return packet;
}

enum class Encoding { Utf8, Latin1, Windows1252, Ascii };

// The encoding named in the XML declaration, if any ("" when there is none).
std::string_view declaredEncoding(std::string_view s) {
    if (!s.starts_with("<?xml"))
        return {};
    const std::size_t end = s.find("?>");
    if (end == std::string_view::npos)
        return {};
    const std::string_view declaration = s.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    at += 8;
    while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '=' ||
                                       declaration[at] == '\t' || declaration[at] == '\r' ||
                                       declaration[at] == '\n'))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    const std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos)
        return {};
    return declaration.substr(at + 1, close - at - 1);
}

bool encodingOf(std::string_view name, Encoding& out) {
    auto any = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* n) { return equalsNoCase(name, n); });
    };
    if (name.empty() || any({"UTF-8", "UTF8"}))
        out = Encoding::Utf8;
    else if (any({"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "latin1", "latin-1", "l1", "cp819",
                  "ISO-IR-100"}))
        out = Encoding::Latin1;
    else if (any({"windows-1252", "cp1252", "x-cp1252"}))
        out = Encoding::Windows1252;
    else if (any({"US-ASCII", "ASCII", "ISO646-US"}))
        out = Encoding::Ascii;
    else
        return false;
    return true;
}

// Single-byte text to UTF-8. Windows-1252 puts printable characters in 0x80–0x9F; its five
// unassigned codes stay the control characters of the same number, as Windows reads them.
std::string toUtf8(std::string_view bytes, Encoding encoding) {
    static constexpr char16_t kWindows1252[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char byte : bytes) {
        const unsigned char b = static_cast<unsigned char>(byte);
        char32_t c = b;
        if (b >= 0x80 && b < 0xA0 && encoding == Encoding::Windows1252)
            c = kWindows1252[b - 0x80];
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

QString xmlFaultMessage(const XmlFault& fault) {
    return QStringLiteral("El paquete de datos no es un XML válido: %1 (posición %2).")
        .arg(fault.reason)
        .arg(fault.offset + 1);
}

// `fromText`: the bytes come from a text, so the declared encoding no longer applies.
DataPacket decode(std::string_view bytes, bool fromText) {
    const bool bom = bytes.starts_with("\xEF\xBB\xBF");
    if (bom)
        bytes.remove_prefix(3);
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        fail(QStringLiteral("El paquete de datos está en UTF-16, que no se admite: se lee en UTF-8 o en la codificación que declare."));
    std::string transcoded;
    if (!fromText) {
        const std::string_view name = declaredEncoding(bytes);
        Encoding encoding = Encoding::Utf8;
        if (!encodingOf(name, encoding))
            fail(QStringLiteral("El paquete de datos declara la codificación \"%1\", que no se admite.")
                     .arg(excerptForMessage(name)));
        if (bom && encoding != Encoding::Utf8)
            fail(QStringLiteral("El paquete de datos empieza con la marca de UTF-8 y declara la codificación \"%1\".")
                     .arg(excerptForMessage(name)));
        if (encoding == Encoding::Ascii) {
            const auto high = std::find_if(bytes.begin(), bytes.end(),
                                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            if (high != bytes.end())
                fail(QStringLiteral("El paquete de datos declara la codificación US-ASCII y tiene un byte que no lo es (posición %1).")
                         .arg(high - bytes.begin() + 1));
        } else if (encoding != Encoding::Utf8) {
            transcoded = toUtf8(bytes, encoding);
            bytes = transcoded;
        }
    }

    RowLocator locator(bytes);
    if (const std::optional<XmlFault> fault = findXmlFault(bytes, &locator))
        fail(xmlFaultMessage(*fault));
    if (locator.packet())
        return std::move(*locator.packet());
    return readPacket(bytes, locator);
}

}  // namespace

DataPacket decodeDataPacket(QByteArrayView bytes) {
    return decode(std::string_view(bytes.data(), std::size_t(bytes.size())), false);
}

DataPacket decodeDataPacket(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    return decode(std::string_view(utf8.constData(), std::size_t(utf8.size())), true);
}

}  // namespace quenda
