// Expressions, markup and line breaking of report texts.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include "platform/report/reportexpression.h"
#include "platform/report/richtext.h"
#include "platform/report/textlayout.h"

namespace quenda {
namespace {

using Kind = ReportExpression::Kind;

// The input is an expression without its brackets. Built-in words are recognised in either case
// but the name keeps the spelling of the text, and quotes and outer blanks are dropped. A name
// that is neither a field nor a built-in word becomes a variable.
TEST(ReportExpressionTest, ParsesEveryForm) {
    const struct {
        const char* text;
        ReportExpression expected;
    } cases[] = {
        {"QryGnEmpre.\"NOM_EMPR\"", {Kind::Field, "QryGnEmpre", "NOM_EMPR"}},
        {" CdsRptErrores.TXT_ERRO ", {Kind::Field, "CdsRptErrores", "TXT_ERRO"}},
        {"PAGE#", {Kind::PageNumber, {}, "PAGE#"}},
        {"page#", {Kind::PageNumber, {}, "page#"}},
        {"DATE", {Kind::Date, {}, "DATE"}},
        {"Time", {Kind::Time, {}, "Time"}},
        {"LINE", {Kind::Line, {}, "LINE"}},
        {"LINE#", {Kind::Line, {}, "LINE#"}},
        {"gstcodusua", {Kind::Variable, {}, "gstcodusua"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReportExpression::parse(c.text), c.expected) << c.text;
}

TEST(ReportExpressionTest, ExpandsOnlyClosedBracketsAndNeverRereadsValues) {
    // Returns variables wrapped in brackets again, so that a second pass over the result would be
    // noticed.
    const auto resolve = [](const ReportExpression& e) {
        return e.kind == Kind::Field ? QStringLiteral("<%1.%2>").arg(e.source, e.name)
                                     : QStringLiteral("[%1]").arg(e.name.toLower());
    };
    // A bracket without its partner and an empty pair stay as text. In the quoted field name the
    // inner "]" does not end the expression, which closes at the bracket after the quote.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"NIT: [Q.\"NIT\"]", "NIT: <Q.NIT>"},
        {"[A][B]", "[a][b]"},  // values that look like expressions stay as they are
        {"sin cierre [A", "sin cierre [A"},
        {"vacío [] queda", "vacío [] queda"},
        {"[Q.\"UN]O\"] x", "<Q.UN]O> x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandTemplate(c.text, resolve), QString(c.expected)) << c.text;
}

TEST(RichTextTest, SplitsStyledRunsAndKeepsUnknownTags) {
    const auto runs = parseMarkup("<b>123:</b>  a <i>b <B>c</b></I> x<y <br>z\r\nw");
    // The flags are bold, italic and underline. Tags match in either case and nest, so "c" is both
    // bold and italic. The "<" of "x<y" stays as text, while "<br>" and "\r\n" each become one
    // newline within the run.
    const std::vector<TextRun> expected = {
        {"123:", true, false, false},         {"  a ", false, false, false},
        {"b ", false, true, false},           {"c", true, true, false},
        {" x<y \nz\nw", false, false, false},
    };
    EXPECT_EQ(runs, expected);
    // A closing tag with no opening one is dropped, and a tag left open simply runs to the end.
    EXPECT_EQ(plainText(parseMarkup("</b>sin <u>abrir")), "sin abrir");
}

TEST(TextLayoutTest, WrapsWithinTheWidthAndBreaksLongWords) {
    ReportFont font;
    const double width = 40;
    // The row of A's is wider than 40 mm and has no blank to break at, so it fits only if the word
    // itself is cut.
    const auto lines =
        layoutText(parseMarkup("<b>1001:</b>  uno dos tres cuatro cinco seis siete ocho nueve "
                               "diez once doce AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nfin"),
                   font, width, true);
    ASSERT_GT(lines.size(), 3u);
    QString all;
    for (const auto& line : lines) {
        EXPECT_LE(line.widthMm, width + 1e-6);
        EXPECT_GT(line.heightMm, 3.0);  // a 10-point line is about 4 mm
        for (const auto& segment : line.segments) all += segment.text;
        // The bar marks the end of each line, so "|fin|" proves that the newline put "fin" on a
        // line of its own.
        all += u'|';
    }
    EXPECT_TRUE(lines.front().segments.front().bold);
    EXPECT_EQ(lines.front().segments.front().text, "1001:");
    EXPECT_TRUE(all.endsWith(u"|fin|")) << all.toStdString();
    // Blanks may vanish where a line wraps, so they are removed along with the bars. What remains
    // must be the whole text in order, with no letter lost or repeated.
    EXPECT_EQ(QString(all).remove(u'|').remove(u' '),
              QString("1001:unodostrescuatrocincoseissieteochonuevediezoncedoce"
                      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAfin"));
    EXPECT_TRUE(layoutText({}, font, width, true).empty());
    // The empty line in the middle counts, giving three lines, whereas an empty list of runs gives
    // none.
    EXPECT_EQ(layoutText(parseMarkup("a\n\nb"), font, width, true).size(), 3u);
}

}  // namespace
}  // namespace quenda
