#include "platform/data/datapacket.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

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

class Writer {
public:
    explicit Writer(std::size_t reserve) { out_.reserve(reserve); }

    void raw(std::string_view text) { out_.append(text); }
    void raw(char c) { out_.push_back(c); }

    // UTF-16 to UTF-8 with the escapes an attribute value needs. Line breaks and tabs become
    // character references so that attribute normalisation on reading keeps them; other control
    // characters too (NUL cannot be carried by XML and is left out).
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
                    } else if (c != 0) {
                        raw("&#");
                        number(int(c));
                        raw(';');
                    }
                }
                continue;
            }
            if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            else if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;  // a lone surrogate has no UTF-8 form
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

    void currency(std::int64_t scaled) {
        std::uint64_t magnitude = scaled < 0 ? 0 - std::uint64_t(scaled) : std::uint64_t(scaled);
        if (scaled < 0)
            out_.push_back('-');
        number(magnitude / 10000);
        unsigned fraction = unsigned(magnitude % 10000);
        if (fraction != 0) {
            char buffer[5] = {'.', char('0' + fraction / 1000), char('0' + fraction / 100 % 10),
                              char('0' + fraction / 10 % 10), char('0' + fraction % 10)};
            int length = 5;
            while (buffer[length - 1] == '0')
                --length;
            out_.append(buffer, std::size_t(length));
        }
    }

    std::string& text() { return out_; }

private:
    std::string out_;
};

QString valueError(const Variant& value, const FieldDef& field, std::size_t row) {
    return QStringLiteral("El valor %1 del campo \"%2\" (registro %3) no es válido para el tipo %4.")
        .arg(value.describe(), field.name)
        .arg(row + 1)
        .arg(fieldTypeName(field.type));
}

void writeDate(Writer& w, TDateTime value) {
    const DateParts d = decodeDate(value);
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
    case FieldType::Currency:
    case FieldType::BCD: w.currency(value.toCurrency().scaled); break;
    case FieldType::Boolean: w.raw(value.toBool() ? "TRUE" : "FALSE"); break;
    case FieldType::Date: writeDate(w, value.toDate()); break;
    case FieldType::Time: writeTime(w, value.toDate()); break;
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

bool isNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.';
}

// The attribute name a field is written under: its own name when that is a valid XML name,
// otherwise a made-up one (the real name then goes into "fieldname").
QString attributeName(const FieldDef& field, int index) {
    bool valid = !field.name.isEmpty() && isNameStart(field.name.front()) &&
                 field.name.compare(u"RowState", Qt::CaseInsensitive) != 0;
    for (QChar c : field.name)
        valid = valid && isNameChar(c);
    return valid ? field.name : QStringLiteral("F%1_").arg(index + 1);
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

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' ||
                          s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

template <typename Int>
bool readInt(std::string_view s, Int& out) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto result = std::from_chars(s.data(), s.data() + s.size(), out);
    return result.ec == std::errc() && result.ptr == s.data() + s.size() && !s.empty();
}

bool readDouble(std::string_view s, double& out) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto result = std::from_chars(s.data(), s.data() + s.size(), out);
    return result.ec == std::errc() && result.ptr == s.data() + s.size() && !s.empty() &&
           std::isfinite(out);
}

// An exact decimal text to a currency (four decimals, half to even beyond); other forms (an
// exponent) go through the double.
bool readCurrency(std::string_view s, Currency& out) {
    s = trimmed(s);
    std::string_view body = s;
    bool negative = false;
    if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    std::uint64_t whole = 0;
    int decimals = 0;
    std::uint64_t fraction = 0;
    bool seenDigit = false, seenPoint = false, roundUp = false, sticky = false;
    int roundDigit = -1;
    for (char c : body) {
        if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            seenDigit = true;
            if (!seenPoint) {
                if (whole > 922337203685477ULL)
                    return false;
                whole = whole * 10 + std::uint64_t(c - '0');
            } else if (decimals < 4) {
                fraction = fraction * 10 + std::uint64_t(c - '0');
                ++decimals;
            } else if (roundDigit < 0) {
                roundDigit = c - '0';
            } else if (c != '0') {
                sticky = true;
            }
        } else {
            double d = 0;
            if (!readDouble(s, d) || std::fabs(d) > 922337203685477.0)
                return false;
            out = Currency::fromDouble(d);
            return true;
        }
    }
    if (!seenDigit)
        return false;
    while (decimals < 4) {
        fraction *= 10;
        ++decimals;
    }
    std::uint64_t scaled = whole * 10000 + fraction;
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || (scaled & 1))))
        roundUp = true;
    if (roundUp)
        ++scaled;
    if (scaled > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return false;
    out.scaled = negative ? -std::int64_t(scaled) : std::int64_t(scaled);
    return true;
}

bool readDigits(std::string_view& s, int count, int& out) {
    if (s.size() < std::size_t(count))
        return false;
    out = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[std::size_t(i)];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    s.remove_prefix(std::size_t(count));
    return true;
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

bool readDateTime(std::string_view s, FieldType type, TDateTime& out) {
    s = trimmed(s);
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

// The value of one attribute; false when the text does not read as the field's type.
bool readValue(std::string_view s, FieldType type, Variant& out) {
    switch (type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::WideString:
    case FieldType::Memo:
    case FieldType::WideMemo:
        out = Variant(QString::fromUtf8(s.data(), qsizetype(s.size())));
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
        if (!readCurrency(s, v))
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
    return QString::fromUtf8(utf8);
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

int attributeInt(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute a = attributeNoCase(node, name);
    int value = 0;
    return a && readInt(std::string_view(a.value()), value) ? value : 0;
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

// Values repeat down a column (the same user, state, account, date on many rows): a column
// reuses the value of the row before when the text is the same, and keeps a bounded dictionary
// of its texts so that equal texts share one string instead of allocating each time. The views
// point into the parsed document, which outlives the decode.
class ColumnCache {
public:
    // The value of a text, or nullptr when it does not read as the type.
    const Variant* read(std::string_view text, FieldType type) {
        if (hasLast_ && text == last_)
            return &lastValue_;
        if (isTextType(type) && dictionaryOn_) {
            if (auto it = dictionary_.find(text); it != dictionary_.end()) {
                lastValue_ = Variant(it->second);
            } else {
                QString string = QString::fromUtf8(text.data(), qsizetype(text.size()));
                if (dictionary_.size() < kDictionaryLimit) {
                    dictionary_.emplace(text, string);
                } else {
                    dictionaryOn_ = false;  // too many different texts: not worth it
                    dictionary_ = {};
                }
                lastValue_ = Variant(string);
            }
        } else if (!readValue(text, type, lastValue_)) {
            hasLast_ = false;
            return nullptr;
        }
        last_ = text;
        hasLast_ = true;
        return &lastValue_;
    }

private:
    static constexpr std::size_t kDictionaryLimit = 4096;
    std::string_view last_;
    Variant lastValue_;
    bool hasLast_ = false;
    bool dictionaryOn_ = true;
    std::unordered_map<std::string_view, QString> dictionary_;
};

// Reads ROW elements into packet rows. Shared read-only by the converting threads; each thread
// brings its own column caches.
class RowDecoder {
public:
    RowDecoder(const FieldDefList& fields, const std::vector<std::string>& attrNames)
        : fields_(fields), attrNames_(attrNames) {
        for (std::size_t i = 0; i < attrNames_.size(); ++i) {
            types_.push_back(fields_[int(i)].type);
            byName_.emplace(attrNames_[i], i);
        }
    }

    std::size_t fieldCount() const { return attrNames_.size(); }

    // False with the message in `error` when a value does not read as its type.
    bool decode(const pugi::xml_node& row, std::size_t rowIndex, PacketRow& values, int& state,
                std::vector<ColumnCache>& caches, QString& error) const {
        const std::size_t fieldCount = attrNames_.size();
        values.reserve(fieldCount);
        for (pugi::xml_attribute a = row.first_attribute(); a; a = a.next_attribute()) {
            const char* name = a.name();
            std::size_t index;
            // Attributes normally come in field order: try the next field's name first.
            const std::size_t expected = values.size();
            if (expected < fieldCount && std::strcmp(name, attrNames_[expected].c_str()) == 0) {
                index = expected;
            } else if (auto it = byName_.find(name); it != byName_.end()) {
                index = it->second;
            } else {
                if (equalsNoCase(name, "RowState") &&
                    (!readInt(std::string_view(a.value()), state) || state < 0)) {
                    error = QStringLiteral("El registro %1 del paquete de datos tiene un estado no válido: \"%2\".")
                                .arg(rowIndex + 1)
                                .arg(qstr(a.value()));
                    return false;
                }
                continue;
            }
            const std::string_view text(a.value());
            const Variant* value = caches[index].read(text, types_[index]);
            if (!value) {
                error = QStringLiteral("El valor \"%1\" del campo \"%2\" (registro %3) no es válido para el tipo %4.")
                            .arg(qstr(text.data()), fields_[int(index)].name)
                            .arg(rowIndex + 1)
                            .arg(fieldTypeName(types_[index]));
                return false;
            }
            if (index >= values.size()) {
                values.resize(index, null_);
                values.push_back(*value);
            } else {
                values[index] = *value;  // out of order
            }
        }
        values.resize(fieldCount, null_);
        return true;
    }

private:
    const FieldDefList& fields_;
    const std::vector<std::string>& attrNames_;
    std::vector<FieldType> types_;
    std::unordered_map<std::string_view, std::size_t, NoCaseHash, NoCaseEqual> byName_;
    const Variant null_ = Variant::null();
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
                     .arg(def.name, qstr(type.value()),
                          *subType ? QStringLiteral(" (subtipo \"%1\")").arg(qstr(subType))
                                   : QString()));
        def.size = attributeInt(f, "WIDTH");
        if (def.type == FieldType::WideString)
            def.size /= 2;
        if (!isTextType(def.type) && def.type != FieldType::BCD)
            def.size = 0;
        def.decimals = def.type == FieldType::BCD ? attributeInt(f, "DECIMALS") : 0;
        def.required = attributeTrue(f, "required");
        def.readOnly = attributeTrue(f, "readonly");
        for (const FieldDef& other : fields) {
            if (other.name.compare(def.name, Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("El paquete de datos define dos veces el campo \"%1\".")
                         .arg(def.name));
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

Variant toFieldValue(const Variant& value, const FieldDef& field) {
    if (value.isUnset())
        return Variant::null();
    auto outOfRange = [&]() -> VariantError {
        return VariantError(QStringLiteral("El valor %1 está fuera del rango del tipo %2.")
                                .arg(value.describe(), fieldTypeName(field.type)));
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
    case FieldType::BCD: return Variant(value.toCurrency());
    case FieldType::Boolean: return Variant(value.toBool());
    case FieldType::Date: return Variant::fromDate(dateOf(value.toDate()));
    case FieldType::Time: return Variant::fromDate(timeOf(value.toDate()));
    case FieldType::DateTime: return Variant::fromDate(value.toDate());
    case FieldType::Blob: return Variant::fromBinary(value.toBinary());
    }
    return Variant::null();
}

QByteArray encodeDataPacket(const FieldDefList& fields, std::size_t rowCount,
                            const PacketRowSource& rowAt,
                            const QList<std::pair<QString, QString>>& properties) {
    Writer w(256 + rowCount * std::size_t(fields.size()) * 16);
    w.raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
          "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
    std::vector<std::string> names;
    names.reserve(std::size_t(fields.size()));
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef& field = fields[i];
        const QString attr = attributeName(field, i);
        names.push_back(attr.toStdString());
        const PacketType type = packetTypeOf(field.type);
        w.raw("<FIELD attrname=\"");
        w.escaped(attr);
        w.raw('"');
        if (attr != field.name) {
            w.raw(" fieldname=\"");
            w.escaped(field.name);
            w.raw('"');
        }
        w.raw(" fieldtype=\"");
        w.raw(type.fieldType);
        w.raw('"');
        if (field.required)
            w.raw(" required=\"true\"");
        if (field.readOnly)
            w.raw(" readonly=\"true\"");
        if (type.subType) {
            w.raw(" SUBTYPE=\"");
            w.raw(type.subType);
            w.raw('"');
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
    for (const auto& [name, value] : properties) {
        w.raw(' ');
        w.escaped(name);
        w.raw("=\"");
        w.escaped(value);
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

DataPacket decodeDataPacket(QByteArrayView utf8) {
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(utf8.data(), std::size_t(utf8.size()), pugi::parse_default,
                        pugi::encoding_utf8);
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

    DataPacket packet;
    std::vector<std::string> attrNames;
    packet.fields = readFields(fieldsNode, attrNames);
    for (pugi::xml_attribute a = childNoCase(metadata, "PARAMS").first_attribute(); a;
         a = a.next_attribute())
        packet.properties.append({qstr(a.name()), qstr(a.value())});

    const RowDecoder decoder(packet.fields, attrNames);
    const pugi::xml_node rowData = childNoCase(root, "ROWDATA");
    std::vector<pugi::xml_node> rowNodes;
    for (pugi::xml_node row = rowData.first_child(); row; row = row.next_sibling()) {
        if (row.type() == pugi::node_element)
            rowNodes.push_back(row);
    }
    const std::size_t rowCount = rowNodes.size();
    packet.rows.resize(rowCount);
    std::vector<int> states(rowCount, 0);

    // Large packets are converted by several threads, each on its own stretch of rows; the tree
    // is only read meanwhile. The error reported is the one of the first bad row, as a single
    // pass would find it.
    struct Part {
        std::size_t begin = 0, end = 0;
        std::size_t errorRow = SIZE_MAX;
        QString error;
    };
    const std::size_t threads = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), 8, rowCount / 10000 + 1});
    std::vector<Part> parts(threads);
    auto convert = [&](Part& part) {
        std::size_t r = part.begin;
        try {
            std::vector<ColumnCache> caches(decoder.fieldCount());
            for (; r < part.end; ++r) {
                if (!decoder.decode(rowNodes[r], r, packet.rows[r], states[r], caches, part.error)) {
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
    };
    for (std::size_t t = 0; t < threads; ++t) {
        parts[t].begin = rowCount * t / threads;
        parts[t].end = rowCount * (t + 1) / threads;
    }
    if (threads == 1) {
        convert(parts[0]);
    } else {
        std::vector<std::thread> workers;
        for (std::size_t t = 1; t < threads; ++t)
            workers.emplace_back(convert, std::ref(parts[t]));
        convert(parts[0]);
        for (std::thread& worker : workers)
            worker.join();
    }
    for (const Part& part : parts) {
        if (part.errorRow != SIZE_MAX)
            fail(part.error);
    }
    if (std::any_of(states.begin(), states.end(), [](int state) { return state != 0; }))
        packet.rowStates = std::move(states);
    return packet;
}

DataPacket decodeDataPacket(QStringView text) {
    return decodeDataPacket(QByteArrayView(text.toUtf8()));
}

}  // namespace quenda
