#include "platform/data/xmlwellformed.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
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

    EmptyElementRun emptyElementRun(std::size_t limit,
                                    const std::function<bool(std::size_t, std::size_t)>& onTag) {
        using Stop = EmptyElementRun::Stop;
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
                std::string_view tagName;
                if (!startTag(tagName) || !onTag(at, p_))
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
        const unsigned char b = static_cast<unsigned char>(s_[at]);
        if (b < 0x80)
            return isXmlNameStartChar(b);
        return true;  // checked when read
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
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"'), apostrophe = _mm_set1_epi8('\'');
        const __m128i less = _mm_set1_epi8('<'), ampersand = _mm_set1_epi8('&');
        const __m128i space = _mm_set1_epi8(0x20);
        while (at + 16 <= s_.size()) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + at));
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
        while (at < s_.size() && !kClasses.attribute[static_cast<unsigned char>(s_[at])])
            ++at;
        return at;
    }

    void attributeValue(char quote) {
        const std::size_t start = p_;
        for (;;) {
            p_ = plainAttributeBytesFrom(p_);
            if (p_ >= s_.size())
                failAt(start, QStringLiteral("valor de atributo sin cerrar"));
            const char c = s_[p_];
            if (c == quote) {
                ++p_;
                return;
            }
            switch (c) {
            case '"':
            case '\'': ++p_; break;
            case '<': fail(QStringLiteral("hay un \"<\" en el valor de un atributo"));
            case '&': reference(); break;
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

    // A start tag at "<"; true when it was an empty-element tag.
    bool startTag(std::string_view& tagName) {
        ++p_;
        tagName = name();
        names_.begin();
        for (;;) {
            const bool blank = skipBlanks();
            if (p_ >= s_.size())
                fail(QStringLiteral("etiqueta sin cerrar"));
            if (s_[p_] == '>') {
                ++p_;
                names_.end();
                return false;
            }
            if (startsWith("/>")) {
                p_ += 2;
                names_.end();
                return true;
            }
            if (!blank)
                fail(QStringLiteral("etiqueta de apertura mal formada"));
            const std::size_t attributeAt = p_;
            if (!nameStartsAt(p_))
                fail(QStringLiteral("atributo mal formado"));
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
};

}  // namespace

EmptyElementRun checkEmptyElementRun(std::string_view utf8, std::size_t begin, std::size_t limit,
                                     const std::function<bool(std::size_t, std::size_t)>& onTag) {
    return Checker(utf8, nullptr, begin).emptyElementRun(limit, onTag);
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
