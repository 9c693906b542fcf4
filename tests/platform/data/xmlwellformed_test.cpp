#include "platform/data/xmlwellformed.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace quenda {
namespace {

TEST(XmlWellFormed, AcceptsEveryConstructOfAWellFormedDocument) {
    const char* documents[] = {
        "<a/>",
        "<?xml version=\"1.0\"?><a/>",
        "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n<a/>\n",
        "<!-- antes --><?pi datos?>\n<a x='1' y=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x1F600;\"/><!-- después -->",
        "<a><b>texto &amp; más</b><![CDATA[<no es > una etiqueta & nada]]><c\n/>\t</a >",
        "<ñandú año='sí' x·y='no'/>",  // non-ASCII names
        "<a x='\xF0\x9F\x98\x80'>\xE2\x82\xAC</a>",
        "<a x='comillas \" dentro'/>",
        "<a:b xmlns:a='u'/>",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        const auto fault = findXmlFault(document);
        EXPECT_FALSE(fault) << fault->reason.toStdString() << " at " << fault->offset;
    }
}

TEST(XmlWellFormed, FindsTheFirstFaultAndWhereItIs) {
    const struct {
        std::string document;
        const char* reasonPart;
        std::size_t offset;
    } cases[] = {
        {"", "ningún elemento", 0},
        {"  ", "ningún elemento", 2},
        {"<a x='1' x='2'/>", "\"x\" aparece dos veces", 9},
        {"<a/><b/>", "segundo elemento principal", 4},
        {"<a/>basura", "contenido después", 4},
        {"basura<a/>", "antes del elemento principal", 0},
        {"<a x='&foo;'/>", "entidad no definida \"&foo;\"", 6},
        {"<a>&foo;</a>", "entidad no definida", 3},
        {"<a x='&amp'/>", "sin \";\"", 6},
        {"<a x='a & b'/>", "no empieza ninguna referencia", 8},
        {"<a x='&#65'/>", "referencia de carácter mal formada", 6},
        {"<a x='&#1;'/>", "U+1", 6},
        {"<a x='&#xD800;'/>", "U+D800", 6},
        {"<a x='&#99999999999;'/>", "U+110000+", 6},
        {"<a x='a<b'/>", "\"<\" en el valor", 7},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>", "DOCTYPE", 0},
        {"<a/><!DOCTYPE a>", "DOCTYPE", 4},
        {"<a x='\x01'/>", "U+0001", 6},
        {"<a>\x0B</a>", "U+000B", 3},
        {"<a x='\xFF'/>", "UTF-8", 6},
        {"<a x='\xC0\xAF'/>", "UTF-8", 6},            // overlong "/"
        {"<a x='\xED\xA0\x80'/>", "UTF-8", 6},        // an encoded surrogate
        {"<a x='\xEF\xBF\xBF'/>", "U+FFFF", 6},
        {"<a x='\xE2\x82'/>", "UTF-8", 6},            // truncated sequence
        {"<a><b></a></b>", "no corresponde", 6},
        {"<a><b>", "sin cerrar el elemento \"b\"", 6},
        {"<a x='1", "valor de atributo sin cerrar", 6},
        {"<a x=1/>", "atributo mal formado", 5},
        {"<a x='1'y='2'/>", "mal formada", 8},
        {"<a>]]></a>", "]]>", 3},
        {"<a><!-- a -- b --></a>", "\"--\"", 10},
        {"<a><![CDATA[x</a>", "CDATA sin cerrar", 3},
        {"<a/><?xml version='1.0'?>", "declaración XML fuera", 4},
        {"<?xml version='2.0'?><a/>", "versión no válida", 19},
        {"<?xml encoding='UTF-8'?><a/>", "no tiene la versión", 6},
        {"<a>< b/></a>", "no empieza ninguna etiqueta", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const auto fault = findXmlFault(c.document);
        ASSERT_TRUE(fault);
        EXPECT_TRUE(fault->reason.contains(QString::fromUtf8(c.reasonPart))) << fault->reason.toStdString();
        EXPECT_EQ(fault->offset, c.offset);
    }
}

TEST(XmlWellFormed, DeepNestingAndManyAttributesAreChecked) {
    const int depth = 200000;
    std::string deep;
    for (int i = 0; i < depth; ++i)
        deep += "<a>";
    for (int i = 0; i < depth; ++i)
        deep += "</a>";
    EXPECT_FALSE(findXmlFault(deep));
    EXPECT_TRUE(findXmlFault(deep.substr(0, deep.size() - 4)));

    std::string wide = "<a";
    for (int i = 0; i < 5000; ++i)
        wide += " n" + std::to_string(i) + "='v'";
    EXPECT_FALSE(findXmlFault(wide + "/>"));
    const auto fault = findXmlFault(wide + " n4321='otra'/>");
    ASSERT_TRUE(fault);
    EXPECT_TRUE(fault->reason.contains(u"\"n4321\" aparece dos veces"));
}

// A run of empty-element tags tells each tag's attributes with their place in the list of likely
// names, and holds every tag to the rules the whole document is held to.
TEST(XmlWellFormed, EmptyElementRunsTellAttributesAndKeepTheRules) {
    // Each tag as "name=value@position" ("-": not listed; "~": not plain) for every attribute.
    struct Reader : XmlEmptyElementReader {
        std::vector<std::string> tags;
        bool tag(std::size_t, std::size_t, std::span<const XmlAttribute> attributes,
                 const XmlRepeatedValues&) override {
            std::string text;
            for (const XmlAttribute& a : attributes) {
                text += std::string(a.name) + "=" + std::string(a.value) + "@" +
                        (a.listed == XmlAttribute::kUnlisted ? std::string("-") : std::to_string(a.listed)) +
                        (a.plain ? "" : "~") + " ";
            }
            tags.push_back(text);
            return true;
        }
    };
    const std::vector<std::string_view> likely = {"A", "B", "1x", "C", "A", "ñ"};
    const auto run = [&](const std::string& content, Reader& reader) {
        return checkEmptyElementRun(content, 0, content.size(), likely, reader);
    };

    Reader reader;
    const std::string good =
        "<R A='1' B='2' C='3'/><R A='1' C='3'/> <R C='3' A=\"x'y\" B='&amp;'/>\n"
        "<R a='4' ñ='5' B='l\tm'/><R/></end>";
    const EmptyElementRun ok = run(good, reader);
    EXPECT_EQ(ok.stop, EmptyElementRun::Stop::EndTag);
    EXPECT_EQ(ok.end, good.find("</end>"));
    EXPECT_EQ(reader.tags, (std::vector<std::string>{
                               "A=1@0 B=2@1 C=3@3 ", "A=1@0 C=3@3 ", "C=3@3 A=x'y@0 B=&amp;@1~ ",
                               "a=4@- ñ=5@- B=l\tm@1~ ", ""}));

    const struct {
        std::string content;
        EmptyElementRun::Stop stop;
        std::size_t end;
    } stops[] = {
        {"<R A='1' A='2'/>", EmptyElementRun::Stop::Fault, 9},
        {"<R A='1' B='2'/><R B='1' A='2' B='3'/>", EmptyElementRun::Stop::Fault, 31},
        {"<R a='1' b='2' a='3'/>", EmptyElementRun::Stop::Fault, 15},
        {"<R ñ='1' ñ='2'/>", EmptyElementRun::Stop::Fault, 10},
        {"<R 1x='1'/>", EmptyElementRun::Stop::Fault, 3},
        {"<R A='1'B='2'/>", EmptyElementRun::Stop::Fault, 8},
        {"<R A='<'/>", EmptyElementRun::Stop::Fault, 6},
        {"<R A='1'/><R A='1'>", EmptyElementRun::Stop::Other, 10},
        {"<R A='1'/>texto", EmptyElementRun::Stop::Other, 10},
        {"<R A='1'/><!-- -->", EmptyElementRun::Stop::Other, 10},
        {"<R a='' b='' c='' d='' e='' f='' g='' h='' i=''/>", EmptyElementRun::Stop::Other, 0},
    };
    for (const auto& c : stops) {
        SCOPED_TRACE(c.content);
        Reader any;
        const EmptyElementRun stopped = run(c.content, any);
        EXPECT_EQ(stopped.stop, c.stop);
        EXPECT_EQ(stopped.end, c.end);
        if (c.stop == EmptyElementRun::Stop::Fault) {
            EXPECT_TRUE(findXmlFault("<x>" + c.content + "</x>"));  // the document check agrees
        }
    }

    // A reader that refuses a tag stops the run before it.
    struct Refusing : XmlEmptyElementReader {
        bool tag(std::size_t offset, std::size_t, std::span<const XmlAttribute>, const XmlRepeatedValues&) override {
            return offset == 0;
        }
    } refusing;
    const EmptyElementRun refused = checkEmptyElementRun("<R/><R/>", 0, 8, likely, refusing);
    EXPECT_EQ(refused.stop, EmptyElementRun::Stop::Other);
    EXPECT_EQ(refused.end, 4u);
}

// A value in double quotes with the bytes of the same name's value in the tag before is told
// as such (pointing at the first of the run of equal values): by its position, or in the list
// when the position is past the ones told apart. Any other value is checked and told as usual,
// and a repeat that goes on past the quote is no repeat.
TEST(XmlWellFormed, EmptyElementRunsTellWhichValuesRepeatTheTagBefore) {
    // Each tag as "value" or "value=" + the offset of the value it repeats, the list's in
    // document order, then the repeated positions' in theirs.
    struct Reader : XmlEmptyElementReader {
        const char* base = nullptr;
        std::span<const std::string_view> likely;
        std::vector<std::string> tags;
        bool tag(std::size_t, std::size_t, std::span<const XmlAttribute> attributes,
                 const XmlRepeatedValues& repeated) override {
            std::string text;
            const auto add = [&](const XmlAttribute& a) {
                text += std::string(a.value);
                if (a.sameAs)
                    text += "=" + std::to_string(a.sameAs - base);
                text += " ";
            };
            for (const XmlAttribute& a : attributes)
                add(a);
            for (std::size_t i = 0; i < XmlRepeatedValues::kPositions; ++i) {
                if (repeated.positions >> i & 1) {
                    const XmlAttribute a = repeated.attribute(i, likely[i]);
                    EXPECT_EQ(a.name, likely[i]);
                    add(a);
                }
            }
            tags.push_back(text);
            return true;
        }
    };
    const std::vector<std::string_view> likely = {"A", "B"};
    const std::string content =
        "<R A=\"ab\" B=\"x\"/>"        // A's value at 6
        "<R A=\"ab\" B=\"y\"/>"        // A repeats 6; B's value at 30
        "<R A=\"ab\" B=\"y\"/>"        // A repeats 6, B repeats 30
        "<R A=\"abc\" B='y'/>"          // longer; single quotes are not compared
        "<R A=\"ab\"/>"                 // shorter than the last: at 75
        "<R B=\"y\" A=\"ab\"/>"        // another order
        "<R A=\"a&amp;b\"/><R A=\"a&amp;b\"/>"  // not plain: never repeats
        "</end>";
    Reader reader;
    reader.base = content.data();
    reader.likely = likely;
    const EmptyElementRun run = checkEmptyElementRun(content, 0, content.size(), likely, reader);
    EXPECT_EQ(run.stop, EmptyElementRun::Stop::EndTag);
    EXPECT_EQ(reader.tags, (std::vector<std::string>{"ab x ", "y ab=6 ", "ab=6 y=30 ", "abc y ",
                                                     "ab ", "ab=75 y=30 ", "a&amp;b ", "a&amp;b "}));

    // Names listed past the positions told apart: their repeats stay in the list.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < XmlRepeatedValues::kPositions + 2; ++i)
        names.push_back("N" + std::to_string(i));
    const std::vector<std::string_view> many(names.begin(), names.end());
    const std::string last = "N" + std::to_string(XmlRepeatedValues::kPositions);
    const std::string wide = "<R N63=\"a\" " + last + "=\"b\"/><R N63=\"a\" " + last + "=\"b\"/></end>";
    Reader wideReader;
    wideReader.base = wide.data();
    wideReader.likely = many;
    EXPECT_EQ(checkEmptyElementRun(wide, 0, wide.size(), many, wideReader).stop, EmptyElementRun::Stop::EndTag);
    const std::string bAt = std::to_string(wide.find("\"b\"") + 1);
    EXPECT_EQ(wideReader.tags, (std::vector<std::string>{"a b ", "b=" + bAt + " a=8 "}));

    // The same bytes followed by anything but the quote are read and checked in full.
    const struct {
        std::string content;
        EmptyElementRun::Stop stop;
    } faults[] = {
        {"<R A=\"ab\"/><R A=\"ab<\"/>", EmptyElementRun::Stop::Fault},
        {"<R A=\"ab\"/><R A=\"ab", EmptyElementRun::Stop::Fault},
        {"<R A='a\"b'/><R A=\"a\"b\"/>", EmptyElementRun::Stop::Fault},
        {"<R A=\"ab\"/><R A=\"ab\x01\"/>", EmptyElementRun::Stop::Fault},
        {"<R A=\"ab\"/><R A=\"ab\xC3\"/>", EmptyElementRun::Stop::Fault},
    };
    for (const auto& c : faults) {
        // Near the end of the text and with more rows after it (the comparison of sixteen bytes
        // at once).
        for (const std::string& text : {c.content, c.content + "<R B=\"0123456789abcdef\"/>"}) {
            SCOPED_TRACE(text);
            Reader any;
            EXPECT_EQ(checkEmptyElementRun(text, 0, text.size(), likely, any).stop, c.stop);
            EXPECT_TRUE(findXmlFault("<x>" + text + "</x>"));
        }
    }
}

}  // namespace
}  // namespace quenda
