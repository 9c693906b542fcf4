/*
 * Pins the exact results of the date stamp, splitting, padding, truncating and list lookup
 * helpers. The stamps run from a table of flag combinations over one fixed moment, while the other
 * tests pass literals straight to a helper. DividirTexto fills a list owned by the caller and
 * hands the same list back, so its tests look at both the argument and the result.
 */
#include "util/textfunctions.h"

#include <gtest/gtest.h>

#include "qstringprinter.h"

#include "platform/format/datetime.h"

using namespace quenda;
using namespace Qt::StringLiterals;

namespace {

struct StampCase {
    bool separators, date, time;
    const char* expected;
};

class FormatearFechaHoraTest : public testing::TestWithParam<StampCase> {};

TEST_P(FormatearFechaHoraTest, WritesTheChosenParts) {
    const StampCase& c = GetParam();
    // The trailing 600 would turn second 09 into 10 if the stamp rounded; the table expects 09, so
    // the fraction must be dropped.
    const TDateTime moment = encodeDate(2024, 3, 5) + encodeTime(7, 8, 9, 600);
    EXPECT_EQ(FormatearFechaHora(moment, c.separators, c.date, c.time),
              QString::fromUtf8(c.expected));
}

// The separators flag also governs the blank between date and time, hence 20240305070809 without
// it. With both parts off the result is empty.
INSTANTIATE_TEST_SUITE_P(Stamps, FormatearFechaHoraTest,
                         testing::Values(StampCase{true, true, true, "2024-03-05 07:08:09"},
                                         StampCase{true, false, true, "07:08:09"},
                                         StampCase{false, true, true, "20240305070809"},
                                         StampCase{true, true, false, "2024-03-05"},
                                         StampCase{false, false, true, "070809"},
                                         StampCase{false, false, false, ""}));

TEST(FormatearFechaHora, WritesTheYearWithoutPadding) {
    EXPECT_EQ(FormatearFechaHora(encodeDate(987, 1, 2), true, true, false), u"987-01-02");
}

TEST(DividirTexto, SplitsStrictlyKeepingBlanksAndEmptyItems) {
    QStringList list{QStringLiteral("old")};
    // Three delimiters give four items, the last two empty. The "old" entry must vanish, because
    // the list is replaced, not appended to.
    QStringList& result = DividirTexto(list, QStringLiteral("A; B;;"), QStringLiteral(";"));
    EXPECT_EQ(&result, &list);
    EXPECT_EQ(list, (QStringList{u"A"_s, u" B"_s, QString(), QString()}));
}

TEST(DividirTexto, UsesTheFirstDelimiterCharacterOrABlank) {
    QStringList list;
    EXPECT_EQ(DividirTexto(list, QStringLiteral("a,b;c"), QStringLiteral(";,")),
              (QStringList{u"a,b"_s, u"c"_s}));
    // An empty delimiter falls back to a blank, and two blanks in a row enclose an empty item.
    EXPECT_EQ(DividirTexto(list, QStringLiteral("a  b"), QString()),
              (QStringList{u"a"_s, QString(), u"b"_s}));
}

TEST(DividirTexto, EmptyTextGivesNoItems) {
    QStringList list{QStringLiteral("old")};
    EXPECT_TRUE(DividirTexto(list, QString(), QStringLiteral(";")).isEmpty());
}

TEST(RellenarIzquierda, PadsOrCutsFromTheLeft) {
    EXPECT_EQ(RellenarIzquierda(u"7"_s, 2, u'0'), u"07");
    // Cutting drops leading characters, so 123 at width 2 keeps 23.
    EXPECT_EQ(RellenarIzquierda(u"123"_s, 2, u'0'), u"23");
    EXPECT_EQ(RellenarIzquierda(QString(), 3, u'*'), u"***");
    EXPECT_EQ(RellenarIzquierda(u"12"_s, 2, u'0'), u"12");
    EXPECT_EQ(RellenarIzquierda(u"12"_s, 0, u'0'), u"");
}

TEST(TruncarTexto, CutsLongTextsToTheMaximumWithAnEllipsis) {
    // One character over the limit: the ellipsis counts towards the maximum, leaving 3997
    // characters plus three dots.
    const QString longText(4001, u'x');
    const QString cut = TruncarTexto(longText, 4000);
    EXPECT_EQ(cut.size(), 4000);
    EXPECT_EQ(cut, QString(3997, u'x') + u"..."_s);

    const QString fits(4000, u'y');
    EXPECT_EQ(TruncarTexto(fits, 4000), fits);
    EXPECT_EQ(TruncarTexto(u"abcdef"_s, 5), u"ab...");
}

TEST(TextoEnLista, ComparesTrimmedIgnoringAsciiCase) {
    const QStringList list{u"CODIGO"_s, u" Nombre "_s, u"ñandú"_s};
    EXPECT_TRUE(TextoEnLista(u"  codigo "_s, list));
    EXPECT_TRUE(TextoEnLista(u"NOMBRE"_s, list));
    EXPECT_TRUE(TextoEnLista(u"ñandú"_s, list));
    // only ASCII letters fold
    EXPECT_FALSE(TextoEnLista(u"ÑANDÚ"_s, list));
    EXPECT_FALSE(TextoEnLista(u"COD"_s, list));
    EXPECT_FALSE(TextoEnLista(u"a"_s, QStringList()));
}

}  // namespace
