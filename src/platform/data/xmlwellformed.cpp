#include "platform/data/xmlwellformed.h"

#include "platform/data/shortbytes.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quenda {

namespace {

constexpr bool xmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr bool xmlNameStartChar(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

constexpr bool xmlNameChar(char32_t c) {
    return xmlNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool isXmlChar(char32_t c) {
    return xmlChar(c);
}

bool isXmlNameStartChar(char32_t c) {
    return xmlNameStartChar(c);
}

bool isXmlNameChar(char32_t c) {
    return xmlNameChar(c);
}

namespace {

// Bytes the inner loops stop at: in attribute values the quotes, "<", "&"; in text "<", "&",
// "]"; in both the control characters and every non-ASCII byte (decoded and checked).
// For names: ASCII name-start characters, other ASCII name characters, non-ASCII bytes.
enum : unsigned char { kNotName, kNameStart, kNameOnly, kNonAscii };
struct ByteClasses {
    std::array<bool, 256> attribute{}, text{};
    std::array<unsigned char, 256> name{};
    constexpr ByteClasses() {
        for (int b = 0; b < 256; ++b) {
            const bool other = b < 0x20 || b >= 0x80;
            attribute[std::size_t(b)] = other || b == '"' || b == '\'' || b == '<' || b == '&';
            text[std::size_t(b)] = other || b == '<' || b == '&' || b == ']';
            name[std::size_t(b)] = b >= 0x80                                     ? kNonAscii
                                   : xmlNameStartChar(char32_t(b))               ? kNameStart
                                   : xmlNameChar(char32_t(b))                    ? kNameOnly
                                                                                 : kNotName;
        }
    }
};
constexpr ByteClasses kClasses;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Checker {
public:
    Checker(std::string_view s, XmlTagObserver* observer, std::size_t at = 0)
        : s_(s), observer_(observer), p_(at) {}

    EmptyElementRun emptyElementRun(std::size_t limit, std::span<const std::string_view> likelyNames,
                                    XmlEmptyElementReader& reader) {
        using Stop = EmptyElementRun::Stop;
        RunNames names(likelyNames);
        // Room for the most a tag can hold: each listed name once, and the unlisted ones the
        // run compares one by one.
        std::vector<XmlAttribute> attributes(names.size() + kMostUnlisted);
        try {
            for (;;) {
                skipBlanks();
                if (p_ >= s_.size() || s_[p_] != '<')
                    return {Stop::Other, p_};
                if (p_ >= limit)
                    return {Stop::Limit, p_};
                if (startsWith("</"))
                    return {Stop::EndTag, p_};
                if (!nameStartsAt(p_ + 1))
                    return {Stop::Other, p_};
                const std::size_t at = p_;
                std::uint64_t repeated = 0;
                const std::size_t count = runTag(names, attributes.data(), repeated);
                if (count == kNotRunTag ||
                    !reader.tag(at, p_, std::span(attributes.data(), count), {repeated, names.kept()}))
                    return {Stop::Other, at};
            }
        } catch (const XmlFault& fault) {
            return {Stop::Fault, fault.offset};
        }
    }

    void run() {
        if (startsWith("<?xml") && p_ + 5 < s_.size() && (isBlank(s_[p_ + 5]) || s_[p_ + 5] == '?'))
            xmlDeclaration();
        misc();
        if (startsWith("<!DOCTYPE"))
            fail(QStringLiteral("tiene una declaración de tipo de documento (DOCTYPE), que no se admite"));
        if (p_ >= s_.size())
            fail(QStringLiteral("el texto no tiene ningún elemento"));
        if (!startsWith("<") || !nameStartsAt(p_ + 1))
            fail(QStringLiteral("hay contenido no permitido antes del elemento principal"));
        elements();
        misc();
        if (p_ < s_.size()) {
            if (startsWith("<") && nameStartsAt(p_ + 1))
                fail(QStringLiteral("tiene un segundo elemento principal"));
            if (startsWith("<!DOCTYPE"))
                fail(QStringLiteral("tiene una declaración de tipo de documento (DOCTYPE), que no se admite"));
            fail(QStringLiteral("hay contenido después del elemento principal"));
        }
    }

private:
    [[noreturn]] void fail(const QString& reason) const { throw XmlFault{p_, reason}; }
    [[noreturn]] void failAt(std::size_t offset, const QString& reason) const {
        throw XmlFault{offset, reason};
    }

    bool startsWith(std::string_view text) const { return s_.substr(p_).starts_with(text); }

    void expect(char c, const char* reason) {
        if (p_ >= s_.size() || s_[p_] != c)
            fail(QString::fromUtf8(reason));
        ++p_;
    }

    // "=" between optional blanks and the opening quote of a value; returns the quote.
    char equalsAndQuote(const char* malformed) {
        skipBlanks();
        expect('=', malformed);
        skipBlanks();
        if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\''))
            fail(QString::fromUtf8(malformed));
        return s_[p_++];
    }

    bool skipBlanks() {
        const std::size_t start = p_;
        while (p_ < s_.size() && isBlank(s_[p_]))
            ++p_;
        return p_ > start;
    }

    // The character at the cursor (non-ASCII lead byte), decoded and checked; moves past it.
    char32_t decode() {
        const std::size_t at = p_;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s_[i]); };
        const unsigned b0 = byte(at);
        int more = 0;
        char32_t c = 0;
        if (b0 >= 0xC2 && b0 < 0xE0) {
            more = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 < 0xF0) {
            more = 2;
            c = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 < 0xF5) {
            more = 3;
            c = b0 & 0x07;
        } else {
            failAt(at, QStringLiteral("el texto no es UTF-8 válido"));
        }
        if (at + std::size_t(more) >= s_.size())
            failAt(at, QStringLiteral("el texto no es UTF-8 válido"));
        for (int i = 1; i <= more; ++i) {
            const unsigned b = byte(at + std::size_t(i));
            if ((b & 0xC0) != 0x80)
                failAt(at, QStringLiteral("el texto no es UTF-8 válido"));
            c = (c << 6) | (b & 0x3F);
        }
        if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            failAt(at, QStringLiteral("el texto no es UTF-8 válido"));
        p_ = at + std::size_t(more) + 1;
        return c;
    }

    // A character that XML does not allow, at `at`.
    [[noreturn]] void badCharacter(std::size_t at, char32_t c) const {
        failAt(at, QStringLiteral("tiene el carácter U+%1, que XML no admite")
                       .arg(QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper()));
    }

    // One character of general content (comments, processing instructions, CDATA).
    void anyCharacter() {
        const unsigned char b = static_cast<unsigned char>(s_[p_]);
        if (b >= 0x80) {
            const std::size_t at = p_;
            const char32_t c = decode();
            if (!isXmlChar(c))
                badCharacter(at, c);
        } else if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
            badCharacter(p_, b);
        } else {
            ++p_;
        }
    }

    bool nameStartsAt(std::size_t at) const {
        if (at >= s_.size())
            return false;
        // A non-ASCII lead byte is checked when the name is read.
        const unsigned char cls = kClasses.name[static_cast<unsigned char>(s_[at])];
        return cls == kNameStart || cls == kNonAscii;
    }

    // A name at the cursor.
    std::string_view name() {
        const std::size_t start = p_;
        bool first = true;
        while (p_ < s_.size()) {
            const unsigned char cls = kClasses.name[static_cast<unsigned char>(s_[p_])];
            if (cls == kNameStart || (cls == kNameOnly && !first)) {
                ++p_;
            } else if (cls == kNonAscii) {
                const std::size_t at = p_;
                const char32_t c = decode();
                if (!(first ? isXmlNameStartChar(c) : isXmlNameChar(c))) {
                    p_ = at;
                    break;
                }
            } else {
                break;
            }
            first = false;
        }
        if (p_ == start)
            fail(QStringLiteral("falta un nombre"));
        return s_.substr(start, p_ - start);
    }

    void xmlDeclaration() {
        p_ += 5;
        auto pseudoAttribute = [&](std::string_view attribute, bool required) {
            const std::size_t save = p_;
            if (!skipBlanks() || !startsWith(attribute)) {
                if (required)
                    fail(QStringLiteral("la declaración XML no tiene la versión"));
                p_ = save;
                return std::string_view();
            }
            p_ += attribute.size();
            const char quote = equalsAndQuote("declaración XML mal formada");
            const std::size_t start = p_;
            while (p_ < s_.size() && s_[p_] != quote && s_[p_] != '<' && s_[p_] != '>')
                ++p_;
            if (p_ >= s_.size() || s_[p_] != quote)
                fail(QStringLiteral("declaración XML mal formada"));
            return s_.substr(start, p_++ - start);
        };
        const std::string_view version = pseudoAttribute("version", true);
        bool versionOk = version.size() > 2 && version.starts_with("1.");
        for (std::size_t i = 2; versionOk && i < version.size(); ++i)
            versionOk = version[i] >= '0' && version[i] <= '9';
        if (!versionOk)
            fail(QStringLiteral("la declaración XML tiene una versión no válida"));
        const std::string_view encoding = pseudoAttribute("encoding", false);
        for (std::size_t i = 0; i < encoding.size(); ++i) {
            const char c = encoding[i];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')))
                fail(QStringLiteral("la declaración XML tiene un nombre de codificación no válido"));
        }
        const std::size_t beforeStandalone = p_;
        const std::string_view standalone = pseudoAttribute("standalone", false);
        if (p_ != beforeStandalone && standalone != "yes" && standalone != "no")
            fail(QStringLiteral("la declaración XML tiene un valor de standalone no válido"));
        skipBlanks();
        if (!startsWith("?>"))
            fail(QStringLiteral("declaración XML mal formada"));
        p_ += 2;
    }

    void misc() {
        for (;;) {
            skipBlanks();
            if (startsWith("<!--"))
                comment();
            else if (startsWith("<?"))
                processingInstruction();
            else
                return;
        }
    }

    void comment() {
        const std::size_t start = p_;
        p_ += 4;
        for (;;) {
            if (p_ >= s_.size())
                failAt(start, QStringLiteral("comentario sin cerrar"));
            if (startsWith("--")) {
                if (p_ + 2 < s_.size() && s_[p_ + 2] == '>') {
                    p_ += 3;
                    return;
                }
                fail(QStringLiteral("comentario con \"--\""));
            }
            anyCharacter();
        }
    }

    void processingInstruction() {
        const std::size_t start = p_;
        p_ += 2;
        const std::string_view target = name();
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
            (target[2] | 0x20) == 'l')
            failAt(start, QStringLiteral("declaración XML fuera del comienzo del texto"));
        if (!startsWith("?>") && !skipBlanks())
            fail(QStringLiteral("instrucción de proceso mal formada"));
        charactersUntil("?>", start, QStringLiteral("instrucción de proceso sin cerrar"));
    }

    // Characters up to and past `end`; the construct began at `start`.
    void charactersUntil(std::string_view end, std::size_t start, const QString& unclosed) {
        for (;;) {
            if (p_ >= s_.size())
                failAt(start, unclosed);
            if (startsWith(end)) {
                p_ += end.size();
                return;
            }
            anyCharacter();
        }
    }

    void cdata() {
        const std::size_t start = p_;
        p_ += 9;
        charactersUntil("]]>", start, QStringLiteral("sección CDATA sin cerrar"));
    }

    void reference() {
        const std::size_t start = p_;
        ++p_;  // "&"
        if (p_ < s_.size() && s_[p_] == '#') {
            ++p_;
            const bool hex = p_ < s_.size() && s_[p_] == 'x';
            if (hex)
                ++p_;
            std::uint32_t code = 0;
            std::size_t digits = 0;
            while (p_ < s_.size()) {
                const char c = s_[p_];
                int value = -1;
                if (c >= '0' && c <= '9')
                    value = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    value = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    value = c - 'A' + 10;
                if (value < 0)
                    break;
                code = code > 0x10FFFF ? code : code * (hex ? 16 : 10) + std::uint32_t(value);
                ++digits;
                ++p_;
            }
            if (digits == 0 || p_ >= s_.size() || s_[p_] != ';')
                failAt(start, QStringLiteral("referencia de carácter mal formada"));
            ++p_;
            if (!isXmlChar(code))
                failAt(start, QStringLiteral("referencia al carácter U+%1, que XML no admite")
                                  .arg(code > 0x10FFFF ? QStringLiteral("110000+")
                                                       : QString::number(code, 16).toUpper()));
            return;
        }
        if (!nameStartsAt(p_))
            failAt(start, QStringLiteral("\"&\" que no empieza ninguna referencia"));
        const std::string_view entity = name();
        if (p_ >= s_.size() || s_[p_] != ';')
            failAt(start, QStringLiteral("referencia a entidad sin \";\""));
        ++p_;
        if (entity != "amp" && entity != "lt" && entity != "gt" && entity != "quot" &&
            entity != "apos")
            failAt(start, QStringLiteral("referencia a la entidad no definida \"&%1;\"")
                              .arg(QString::fromUtf8(entity.data(), qsizetype(std::min<std::size_t>(entity.size(), 100)))));
    }

    // The first byte from `at` on that an attribute value must look at (a quote, "<", "&", a
    // control character or a non-ASCII byte), or the end. Sixteen bytes at a time where the
    // processor allows: values are the bulk of a packet.
    std::size_t plainAttributeBytesFrom(std::size_t at) const {
        return plainAttributeBytes(s_.data(), s_.size(), at);
    }
    [[gnu::always_inline]] static std::size_t plainAttributeBytes(const char* s, std::size_t size, std::size_t at) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"'), apostrophe = _mm_set1_epi8('\'');
        const __m128i less = _mm_set1_epi8('<'), ampersand = _mm_set1_epi8('&');
        const __m128i space = _mm_set1_epi8(0x20);
        while (at + 16 <= size) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
            // Signed, the bytes of 0x80 and up are negative: one comparison finds them and the
            // control characters.
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, apostrophe)),
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, less), _mm_cmpeq_epi8(bytes, ampersand)),
                             _mm_cmplt_epi8(bytes, space)));
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0)
                return at + std::size_t(__builtin_ctz(unsigned(mask)));
            at += 16;
        }
#endif
        while (at < size && !kClasses.attribute[static_cast<unsigned char>(s[at])])
            ++at;
        return at;
    }

    // Where a value that opened with `quote` ends, when the first byte from `at` on that needs a
    // look is that quote; otherwise SIZE_MAX. Sixteen bytes at a time, telling the quote from the
    // other bytes by the same comparisons.
    [[gnu::always_inline]] static std::size_t plainValueEnd(const char* s, std::size_t size, std::size_t at,
                                                            char quote) {
#if defined(__SSE2__)
        const __m128i closing = _mm_set1_epi8(quote);
        const __m128i less = _mm_set1_epi8('<'), ampersand = _mm_set1_epi8('&');
        const __m128i space = _mm_set1_epi8(0x20);
        while (at + 16 <= size) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
            const int closes = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, closing));
            const int others = _mm_movemask_epi8(_mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, less), _mm_cmpeq_epi8(bytes, ampersand)),
                _mm_cmplt_epi8(bytes, space)));
            if ((closes | others) != 0) {
                const int first = (closes | others) & -(closes | others);
                return (first & closes) != 0 ? at + std::size_t(__builtin_ctz(unsigned(closes))) : SIZE_MAX;
            }
            at += 16;
        }
#endif
        at = plainAttributeBytes(s, size, at);
        while (at < size && s[at] != quote && (s[at] == '"' || s[at] == '\''))
            at = plainAttributeBytes(s, size, at + 1);
        return at < size && s[at] == quote ? at : SIZE_MAX;
    }

    // The value of an attribute up to and past its closing quote; true when it is plain (no
    // reference, no line break or tab: XML reads the raw text as it stands).
    [[gnu::always_inline]] bool attributeValue(char quote) {
        const std::size_t start = p_;
        p_ = plainAttributeBytesFrom(p_);
        if (p_ < s_.size() && s_[p_] == quote) {  // most values: nothing to look at on the way
            ++p_;
            return true;
        }
        return restOfAttributeValue(quote, start);
    }

    // The value from the cursor, where a byte needs a look, on (see attributeValue).
    bool restOfAttributeValue(char quote, std::size_t start) {
        bool plain = true;
        for (;;) {
            p_ = plainAttributeBytesFrom(p_);
            if (p_ >= s_.size())
                failAt(start, QStringLiteral("valor de atributo sin cerrar"));
            const char c = s_[p_];
            if (c == quote) {
                ++p_;
                return plain;
            }
            switch (c) {
            case '"':
            case '\'': ++p_; break;
            case '<': fail(QStringLiteral("hay un \"<\" en el valor de un atributo"));
            case '&':
                plain = false;
                reference();
                break;
            case '\t':
            case '\n':
            case '\r':
                plain = false;
                ++p_;
                break;
            default: anyCharacter(); break;
            }
        }
    }

    // The attribute names of one start tag, checked for repeats. Rows of a packet name the same
    // attributes in the same order, or some of them: a tag whose names are a subsequence of a
    // list already found free of repeats has none either, which costs one comparison a name.
    // Any other tag is checked with a set, and its list is the one the next tags are held to.
    class AttributeNames {
    public:
        void begin() {
            current_.clear();
            next_ = 0;
            bySet_ = false;
        }
        // False when the name is already in the tag.
        bool add(std::string_view attribute) {
            if (!bySet_) {
                while (next_ < known_.size() && known_[next_] != attribute)
                    ++next_;
                if (next_ < known_.size()) {
                    ++next_;
                    current_.push_back(attribute);
                    return true;
                }
                bySet_ = true;
                set_.clear();
                set_.insert(current_.begin(), current_.end());
            }
            current_.push_back(attribute);
            return set_.insert(attribute).second;
        }
        void end() {
            if (bySet_)
                known_.swap(current_);
        }
        // The name the next attribute most likely has (the known list's next), or nothing.
        std::string_view expected() const {
            return !bySet_ && next_ < known_.size() ? known_[next_] : std::string_view();
        }

    private:
        std::vector<std::string_view> known_, current_;
        std::size_t next_ = 0;
        bool bySet_ = false;
        std::unordered_set<std::string_view> set_;
    };

    // What follows in a start tag: past the blanks, an attribute's name (the cursor at it), or the
    // tag's end, "/>" or ">" (the cursor past it).
    enum class TagPart { Attribute, EmptyEnd, End };
    [[gnu::always_inline]] TagPart nextInTag() {
        bool blank = p_ < s_.size() && s_[p_] == ' ';  // one blank between attributes, mostly
        p_ += blank;
        blank = skipBlanks() || blank;
        if (p_ >= s_.size())
            fail(QStringLiteral("etiqueta sin cerrar"));
        if (s_[p_] == '>') {
            ++p_;
            return TagPart::End;
        }
        if (s_[p_] == '/' && p_ + 1 < s_.size() && s_[p_ + 1] == '>') {
            p_ += 2;
            return TagPart::EmptyEnd;
        }
        if (!blank)
            fail(QStringLiteral("etiqueta de apertura mal formada"));
        if (!nameStartsAt(p_))
            fail(QStringLiteral("atributo mal formado"));
        return TagPart::Attribute;
    }

    static constexpr std::size_t kMostUnlisted = 8;  // names of a run's tag not in its list
    static constexpr std::size_t kNotRunTag = SIZE_MAX;

    // The likely attribute names of a run, and what the run learnt of their order: the position
    // that followed each one in the last tag that had it, tried first at the next tag, so that a
    // row like the one before costs one comparison a name. Repeats are found by marking each
    // position with the number of the tag that named it. Each position also keeps the value it
    // had in the last tag, when that was plain and in double quotes: rows repeat most of their
    // values, and the same bytes followed by the same quote need no second look.
    class RunNames {
    public:
        explicit RunNames(std::span<const std::string_view> likely)
            : positions_(likely.size() + 1), kept_(likely.size()), size_(likely.size()) {
            std::size_t patternBytes = 0;
            for (std::string_view name : likely)
                patternBytes += name.size() + 3;
            // The positions point into it; sixteen bytes more, so that every pattern is
            // readable for sixteen bytes.
            patterns_.reserve(patternBytes + 16);
            for (std::size_t i = 0; i < size_; ++i) {
                Position& position = positions_[i];
                if (isName(likely[i]) && index_.emplace(likely[i], i).second) {
                    position.pattern = patterns_.data() + patterns_.size();
                    position.nameSize = std::uint32_t(likely[i].size());
                    patterns_.append(" ").append(likely[i]).append("=\"");
                    if (position.nameSize + 3 <= 16)
                        position.patternMask = firstBytesMask(position.nameSize + 3);
                }  // otherwise never matched
                position.follows = std::uint32_t(i + 1);
            }
            patterns_.append(16, '\0');
            positions_.back().follows = 0;
        }

        std::size_t size() const { return size_; }
        std::size_t start() const { return size_; }  // the position before a tag's first
        // The position that followed `previous` last, when the bytes at `p` of `s` are a blank,
        // its name, "=" and a double quote; else XmlAttribute::kUnlisted.
        std::size_t usualNext(std::string_view s, std::size_t p, std::size_t previous) const {
            const std::size_t next = positions_[previous].follows;
            if (next >= size_)
                return XmlAttribute::kUnlisted;
            const Position& position = positions_[next];
            if (position.patternMask != 0 && p + 16 <= s.size())
                return sameFirstBytes(s.data() + p, position.pattern, position.patternMask)
                           ? next
                           : XmlAttribute::kUnlisted;
            const std::size_t patternSize = position.nameSize + 3;
            return position.pattern && p + patternSize <= s.size() &&
                           sameBytes(s.data() + p, position.pattern, patternSize)
                       ? next
                       : XmlAttribute::kUnlisted;
        }
        // The position the name at `p` of `s` is likely to have after `previous`, when the bytes
        // there are that name (the name ends there), or XmlAttribute::kUnlisted.
        std::size_t guess(std::string_view s, std::size_t p, std::size_t previous) const {
            const std::size_t first = positions_[previous].follows;
            if (matches(s, p, first))
                return first;
            const std::size_t next = previous == start() ? 0 : previous + 1;
            if (next != first && matches(s, p, next))
                return next;
            return XmlAttribute::kUnlisted;
        }
        std::size_t find(std::string_view name) const {
            const auto it = index_.find(name);
            return it == index_.end() ? XmlAttribute::kUnlisted : it->second;
        }
        std::size_t nameSize(std::size_t i) const { return positions_[i].nameSize; }
        void follow(std::size_t previous, std::size_t position) {
            positions_[previous].follows = std::uint32_t(position);
        }
        // False when the position was already named in the tag.
        bool mark(std::size_t position, std::uint64_t tag) {
            if (positions_[position].mark == tag)
                return false;
            positions_[position].mark = tag;
            return true;
        }
        // Where the value at `p` of `s` ends (its closing double quote) when its bytes are the
        // ones the position kept last (it has one: lastValue); SIZE_MAX otherwise.
        std::size_t sameValueEnd(std::string_view s, std::size_t p, std::size_t position) const {
            const std::string_view last = kept_[position];
            // The value's bytes and the quote after them, at once when they are sixteen at
            // most (the kept value stands before `p`, so it is readable as far).
            const bool same = last.size() < 16 && p + 16 <= s.size()
                                  ? sameFirstBytes(s.data() + p, last.data(), firstBytesMask(last.size() + 1))
                                  : p + last.size() < s.size() && s[p + last.size()] == '"' &&
                                        sameBytes(s.data() + p, last.data(), last.size());
            return same ? p + last.size() : SIZE_MAX;
        }
        const char* lastValue(std::size_t position) const { return kept_[position].data(); }
        // A plain value in double quotes that the position had (the quote follows it).
        void keepValue(std::size_t position, const char* value, std::size_t size) {
            kept_[position] = std::string_view(value, size);
        }
        // By position, the value kept last (a null view while there is none).
        const std::string_view* kept() const { return kept_.data(); }

    private:
        struct Position {
            const char* pattern = nullptr;  // " " + name + "=\"" in patterns_; null: never matched
            std::uint64_t mark = 0;
            std::uint32_t follows = 0;
            std::uint32_t nameSize = 0;
            std::uint32_t patternMask = 0;  // the pattern's bytes of sixteen; 0: longer, or none
        };

        static bool isName(std::string_view name) {
            if (name.empty())
                return false;
            for (std::size_t i = 0; i < name.size(); ++i) {
                const unsigned char cls = kClasses.name[static_cast<unsigned char>(name[i])];
                // Only ASCII names are compared: a non-ASCII name is read character by character.
                if (cls == kNonAscii || cls == kNotName || (i == 0 && cls != kNameStart))
                    return false;
            }
            return true;
        }
        bool matches(std::string_view s, std::size_t p, std::size_t i) const {
            if (i >= size_ || !positions_[i].pattern)
                return false;
            const std::size_t size = positions_[i].nameSize;
            return p + size < s.size() && sameBytes(s.data() + p, positions_[i].pattern + 1, size) &&
                   kClasses.name[static_cast<unsigned char>(s[p + size])] == kNotName;
        }

        std::vector<Position> positions_;  // by position; the last: the tag's start
        std::vector<std::string_view> kept_;  // by position: its value in the last tag that had
                                              // it plain and in double quotes
        std::size_t size_;
        std::string patterns_;
        std::unordered_map<std::string_view, std::size_t> index_;
    };

    // The empty-element tag of a run at "<", checked like startTag, its attributes into
    // `attributes` (room for names.size() + kMostUnlisted) but for the repeated values of
    // positions below XmlRepeatedValues::kPositions, which are bits of `repeatedValues`; how many, or
    // kNotRunTag when it is a start tag with content, or has more names that are not in the
    // list than the run compares one by one (the run stops there).
    std::size_t runTag(RunNames& names, XmlAttribute* attributes, std::uint64_t& repeatedValues) {
        ++p_;
        name();
        std::size_t count = 0;
        const std::uint64_t tag = ++tags_;
        // The common form (one blank, a listed name, "=" and a value with nothing to look at)
        // is read with the position in a local; anything else the careful way, from p_.
        const char* const s = s_.data();
        const std::size_t size = s_.size();
        std::size_t p = p_;
        std::size_t previous = names.start(), unlisted = 0;
        for (;;) {
            std::string_view attributeName;
            std::size_t listed, attributeAt;
            char quote;
            if (const std::size_t next = names.usualNext(s_, p, previous); next != XmlAttribute::kUnlisted) {
                // The name that followed the previous one last time, with blank, "=" and quote.
                listed = next;
                attributeAt = p + 1;
                attributeName = std::string_view(s + attributeAt, names.nameSize(next));
                p = attributeAt + attributeName.size() + 2;
                quote = '"';
            } else {
                if (p + 1 < size && s[p] == ' ' && kClasses.name[static_cast<unsigned char>(s[p + 1])] == kNameStart) {
                    ++p;
                } else {
                    p_ = p;
                    const TagPart part = nextInTag();
                    if (part != TagPart::Attribute)
                        return part == TagPart::EmptyEnd ? count : kNotRunTag;
                    p = p_;
                }
                attributeAt = p;
                listed = names.guess(s_, p, previous);
                if (listed != XmlAttribute::kUnlisted) {
                    attributeName = std::string_view(s + p, names.nameSize(listed));
                    p += attributeName.size();
                } else {
                    p_ = p;
                    attributeName = name();
                    listed = names.find(attributeName);
                    p = p_;
                }
                if (p + 1 < size && s[p] == '=' && (s[p + 1] == '"' || s[p + 1] == '\'')) {
                    quote = s[p + 1];
                    p += 2;
                } else {
                    p_ = p;
                    quote = equalsAndQuote("atributo mal formado");
                    p = p_;
                }
            }
            const std::size_t valueAt = p;
            const char* sameAs = nullptr;
            const bool compared = listed != XmlAttribute::kUnlisted && quote == '"' && names.lastValue(listed);
            bool plain = true;
            if (const std::size_t end = compared ? names.sameValueEnd(s_, p, listed) : SIZE_MAX;
                end != SIZE_MAX) {
                sameAs = names.lastValue(listed);
                p = end + 1;
            } else if (const std::size_t plainEnd = plainValueEnd(s, size, p, quote); plainEnd != SIZE_MAX) {
                p = plainEnd + 1;
            } else {
                p_ = p;
                plain = restOfAttributeValue(quote, valueAt);
                p = p_;
            }
            bool repeated = false;
            if (listed != XmlAttribute::kUnlisted) {
                names.follow(previous, listed);
                previous = listed;
                repeated = !names.mark(listed, tag);
                // (A value the same as the last keeps the first of them, as a reader comparing
                // each value with its last does.)
                if (plain && quote == '"' && !sameAs)
                    names.keepValue(listed, s + valueAt, p - 1 - valueAt);
            } else {
                if (++unlisted > kMostUnlisted)
                    return kNotRunTag;
                for (std::size_t i = 0; i < count && !repeated; ++i)
                    repeated = attributes[i].listed == XmlAttribute::kUnlisted &&
                               attributes[i].name == attributeName;
            }
            if (repeated)
                failAt(attributeAt, QStringLiteral("el atributo \"%1\" aparece dos veces en el elemento")
                                        .arg(QString::fromUtf8(attributeName.data(),
                                                               qsizetype(std::min<std::size_t>(attributeName.size(), 100)))));
            if (sameAs && listed < XmlRepeatedValues::kPositions) {
                repeatedValues |= std::uint64_t(1) << listed;
                continue;
            }
            // A listed name comes once at most (a repeat is a fault), so the room suffices.
            attributes[count++] = {attributeName, std::string_view(s + valueAt, p - 1 - valueAt),
                                   listed, plain, sameAs, compared};
        }
    }

    // A start tag at "<"; true when it was an empty-element tag.
    bool startTag(std::string_view& tagName) {
        ++p_;
        tagName = name();
        names_.begin();
        for (;;) {
            const TagPart part = nextInTag();
            if (part != TagPart::Attribute) {
                names_.end();
                return part == TagPart::EmptyEnd;
            }
            const std::size_t attributeAt = p_;
            // Most tags repeat the names of the tag before: a name already checked is compared
            // whole instead of being read character by character.
            std::string_view attribute = names_.expected();
            if (!attribute.empty() && s_.substr(p_, attribute.size()) == attribute &&
                p_ + attribute.size() < s_.size() &&
                kClasses.name[static_cast<unsigned char>(s_[p_ + attribute.size()])] == kNotName) {
                attribute = s_.substr(p_, attribute.size());
                p_ += attribute.size();
            } else {
                attribute = name();
            }
            const char quote = equalsAndQuote("atributo mal formado");
            attributeValue(quote);
            if (!names_.add(attribute))
                failAt(attributeAt,
                       QStringLiteral("el atributo \"%1\" aparece dos veces en el elemento")
                           .arg(QString::fromUtf8(attribute.data(),
                                                  qsizetype(std::min<std::size_t>(attribute.size(), 100)))));
        }
    }

    // The root element and everything inside it, without recursion.
    // A start tag and what the observer is told of it; pushed on `open` unless it was empty.
    void element(std::vector<std::string_view>& open) {
        const std::size_t at = p_;
        std::string_view tagName;
        const bool empty = startTag(tagName);
        if (observer_)
            observer_->startTag(open.size() + 1, tagName, at, p_, empty);
        if (!empty) {
            open.push_back(tagName);
            if (observer_)
                p_ = std::max(p_, observer_->contentCheckedUpTo(open.size(), p_));
        }
    }

    void elements() {
        std::vector<std::string_view> open;
        element(open);
        while (!open.empty()) {
            while (p_ < s_.size() && !kClasses.text[static_cast<unsigned char>(s_[p_])])
                ++p_;
            if (p_ >= s_.size())
                fail(QStringLiteral("el texto termina sin cerrar el elemento \"%1\"")
                         .arg(QString::fromUtf8(open.back().data(),
                                                qsizetype(std::min<std::size_t>(open.back().size(), 100)))));
            const char c = s_[p_];
            if (c == '<') {
                if (startsWith("</")) {
                    const std::size_t at = p_;
                    p_ += 2;
                    const std::string_view closing = name();
                    skipBlanks();
                    expect('>', "etiqueta de cierre mal formada");
                    if (closing != open.back())
                        failAt(at, QStringLiteral("etiqueta de cierre que no corresponde"));
                    if (observer_)
                        observer_->endTag(open.size(), at);
                    open.pop_back();
                } else if (startsWith("<!--")) {
                    comment();
                } else if (startsWith("<![CDATA[")) {
                    cdata();
                } else if (startsWith("<?")) {
                    processingInstruction();
                } else if (nameStartsAt(p_ + 1)) {
                    element(open);
                } else {
                    fail(QStringLiteral("hay un \"<\" que no empieza ninguna etiqueta"));
                }
            } else if (c == '&') {
                reference();
            } else if (c == ']') {
                if (startsWith("]]>"))
                    fail(QStringLiteral("hay un \"]]>\" en el texto"));
                ++p_;
            } else {
                anyCharacter();
            }
        }
    }

    std::string_view s_;
    XmlTagObserver* observer_;
    std::size_t p_ = 0;
    AttributeNames names_;
    std::uint64_t tags_ = 0;  // the tags of a run read so far
};

}  // namespace

EmptyElementRun checkEmptyElementRun(std::string_view utf8, std::size_t begin, std::size_t limit,
                                     std::span<const std::string_view> likelyNames,
                                     XmlEmptyElementReader& reader) {
    return Checker(utf8, nullptr, begin).emptyElementRun(limit, likelyNames, reader);
}

std::optional<XmlFault> findXmlFault(std::string_view utf8, XmlTagObserver* observer) {
    try {
        Checker(utf8, observer).run();
    } catch (const XmlFault& fault) {
        return fault;
    }
    return std::nullopt;
}

}  // namespace quenda
