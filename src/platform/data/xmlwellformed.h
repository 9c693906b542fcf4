#pragma once
// The well-formedness rules of XML 1.0 that a data packet must meet, checked on the raw bytes
// before anything is read from them: one root element and nothing but comments, processing
// instructions and blanks around it; no document type declaration (so no entity is ever declared,
// expanded or fetched); names, attributes and references as the rules give them (only the five
// predefined entities and character references to allowed characters); no attribute twice in
// one element; no raw "<" in an attribute value; matching end tags; valid UTF-8 that encodes
// only characters XML 1.0 allows. The tree parser used for reading is lenient about all of
// these, so this check is what makes the reader strict.
// Pure functions; safe on any thread.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quenda {

struct XmlFault {
    std::size_t offset = 0;  // byte offset of the fault
    QString reason;          // Spanish, without the offset
};

// Told of the elements as the check meets them, so that a reader can find what it needs in the
// bytes without building a tree. Depth 1 is the root element. What it is told before a fault
// is found may be part of a document that is refused in the end.
class XmlTagObserver {
public:
    virtual ~XmlTagObserver() = default;
    // A start tag from `offset` (its "<") to `end` (past its ">"); `empty` for "<x/>".
    virtual void startTag(std::size_t depth, std::string_view name, std::size_t offset,
                          std::size_t end, bool empty) = 0;
    // The end tag at `offset` of the element of that depth.
    virtual void endTag(std::size_t depth, std::size_t offset) = 0;
    // After startTag of an element that has content (from `begin` on): where the check goes on.
    // `begin` lets it check the content itself; an observer that checked the whole content with
    // checkEmptyElementRun gives the offset where that run ended at the element's end tag.
    virtual std::size_t contentCheckedUpTo(std::size_t depth, std::size_t begin) {
        (void)depth;
        return begin;
    }
};

// The first fault of the UTF-8 bytes (no byte-order mark), or nothing when they are one
// well-formed document.
std::optional<XmlFault> findXmlFault(std::string_view utf8, XmlTagObserver* observer = nullptr);

// One attribute of a tag in an empty-element run, checked.
struct XmlAttribute {
    static constexpr std::size_t kUnlisted = SIZE_MAX;
    std::string_view name;
    std::string_view value;  // the raw text between the quotes
    // The position of the name in the run's list of likely names, or kUnlisted when it is none
    // of them.
    std::size_t listed = kUnlisted;
    // No reference and no line break or tab in the value: the raw text is what XML reads.
    bool plain = true;
    // The value of the same listed name in the tag before, when this one has the same bytes
    // (both plain, in double quotes); nullptr when not known to.
    const char* sameAs = nullptr;
    // Compared with that value (this one in double quotes, the run had one for the name): a null
    // sameAs then means the bytes differ.
    bool compared = false;
};

// The attributes of a tag in an empty-element run whose values repeat the tag before (sameAs
// set), when their names are listed below kPositions: told as a set of positions instead of in
// the list. Rows of a packet repeat most of their values, and these need no entry of their own.
struct XmlRepeatedValues {
    static constexpr std::size_t kPositions = 64;
    std::uint64_t positions = 0;  // bit i: the name listed at i, its value repeated
    // By position: the value repeated (the raw text between the double quotes, at the tag
    // before's or earlier); valid for the positions set.
    const std::string_view* values = nullptr;

    // The attribute of position i as the list would tell it; `name` is the listed name.
    XmlAttribute attribute(std::size_t i, std::string_view name) const {
        return {name, values[i], i, true, values[i].data(), true};
    }
};

// Told of the tags of an empty-element run, each after it has been checked whole.
class XmlEmptyElementReader {
public:
    virtual ~XmlEmptyElementReader() = default;
    // A tag from `offset` (its "<") to `end` (past its "/>"): its attributes in document order,
    // but for those of `repeated`; false stops the run there (Other).
    virtual bool tag(std::size_t offset, std::size_t end, std::span<const XmlAttribute> attributes,
                     const XmlRepeatedValues& repeated) = 0;
};

// A stretch of element content that holds only empty-element tags ("<ROW a="1"/>") and blanks,
// checked from `begin` by the same rules as the whole document, each tag told to `reader`. It
// stops at the first "<" at or after `limit` (Limit), at an end tag (EndTag), at a fault, or at
// anything else (Other: text, a comment, an element with content, a tag the reader refused);
// `end` is where. Runs that start at the "<" where the run before them stopped at its limit, the
// first from the start of an element's content, check that content in parts, on several threads
// if wanted (the bytes are only read).
// `likelyNames`: the attribute names the tags most likely carry, in their most likely order
// (rows of one kind name the same attributes, some left out); matched exactly, each attribute
// is told with its position in the list. Names of the list that are no XML name, or repeat one
// before them, are never matched.
struct EmptyElementRun {
    enum class Stop { Limit, EndTag, Fault, Other };
    Stop stop = Stop::Other;
    std::size_t end = 0;
};
EmptyElementRun checkEmptyElementRun(std::string_view utf8, std::size_t begin, std::size_t limit,
                                     std::span<const std::string_view> likelyNames,
                                     XmlEmptyElementReader& reader);

// The character classes of XML 1.0 (fifth edition).
bool isXmlChar(char32_t c);
bool isXmlNameStartChar(char32_t c);
bool isXmlNameChar(char32_t c);

}  // namespace quenda
