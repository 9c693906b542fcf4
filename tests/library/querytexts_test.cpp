// Cutting command texts and splitting phrases.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include "library/querytexts.h"

namespace quenda {
namespace {

TEST(QueryTextsTest, TheWherePartStopsBeforeTheCharacterAheadOfItsEnd) {
    const struct {
        const char* command;
        const char* where;
    } cases[] = {
        {"select * from t", ""},
        {"select * from t where a = 1 order by b", "where a = 1"},
        {"select * from t where a = 1",
         "where a = "},  // no final line break: the last character goes
        {"select * from t\nWHERE a = 1\n", "WHERE a = 1"},
        {"select a, count(*) from t Where a > 0\nGROUP BY a\n", "Where a > 0"},
        {"select a from t where a > 0 group by a order by a\n",
         "where a > 0 group by a"},                                 // ORDER BY wins
        {"select a from t order by (select 1 where 1 = 1)\n", ""},  // keyword ahead of WHERE
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParteWhere(QString::fromUtf8(c.command)), QString::fromUtf8(c.where))
            << c.command;
}

TEST(QueryTextsTest, OrderingIsCutAtItsFirstOccurrenceInAnyCase) {
    EXPECT_EQ(SinOrden("select * from t Order By b"), "select * from t ");
    EXPECT_EQ(SinOrden("select * from t"), "select * from t");
}

TEST(QueryTextsTest, OnlyBlanksSeparateWords) {
    EXPECT_EQ(SepararPalabras("uno  dos"), (QStringList{"uno", "dos"}));
    EXPECT_EQ(SepararPalabras(" a\tb c "), (QStringList{"a\tb", "c"}));
    EXPECT_TRUE(SepararPalabras("    ").isEmpty());
    EXPECT_TRUE(SepararPalabras("").isEmpty());
    EXPECT_TRUE(
        SepararPalabras("\t \t").isEmpty());  // words whose trimmed form is empty are dropped
}

}  // namespace
}  // namespace quenda
