#include "platform/data/xmlwellformed.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace quenda
