/*
 * Checks the functions that examine and rewrite SQL text before it is run: the filter that lets
 * through a single read-only SELECT, the placeholder scanners, the script splitter and the
 * whitespace normaliser. They share one difficulty, which is that quotes, comments, casts and
 * dollar quotes can hold characters that look like syntax. Each test therefore puts a misleading
 * character inside such a region and expects it to be left alone.
 */
#include <gtest/gtest.h>

#include "server/common/servererror.h"
#include "server/security/sqltext.h"

using namespace quenda::server;

namespace {

// `mainTable` and `keyOrder` are compared only for accepted texts. An accepted text with an empty
// `mainTable` is one that reads from more than one table.
struct SelectCase {
    const char* sql;
    bool accepted;
    const char* mainTable;
    bool keyOrder;
};

class SelectCheck : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectCheck, AcceptsOnlyOneReadOnlySelect) {
    const SelectCase& c = GetParam();
    if (!c.accepted) {
        EXPECT_THROW(checkReadOnlySelect(QString::fromUtf8(c.sql)), ServerError) << c.sql;
        return;
    }
    const SelectStatementInfo info = checkReadOnlySelect(QString::fromUtf8(c.sql));
    // The name comes back in upper case, so "gn_paise" is reported as GN_PAISE.
    EXPECT_EQ(info.mainTable, QString::fromLatin1(c.mainTable)) << c.sql;
    // False when the text already has an ORDER BY, when it returns an aggregate such as COUNT, and
    // when there is no single main table whose key could be used.
    EXPECT_EQ(info.canAppendKeyOrder, c.keyOrder) << c.sql;
}

// A semicolon is accepted inside a literal or at the very end, but not before a second statement.
// Changes hidden in a WITH clause, SELECT INTO, an unclosed literal and an UPDATE behind a comment
// are refused. So are reads of GN_USUAR and of the quoted lower-case "gn_sesio".
INSTANTIATE_TEST_SUITE_P(
    Texts, SelectCheck,
    ::testing::Values(
        SelectCase{"SELECT\r\n  *\r\nFROM NM_NCMOV\r\nWHERE COD_EMPR > 0\r\n  AND FEC_PROC = :P_FEC_PROC\r\n--QBEWHERE--", true, "NM_NCMOV", true},
        SelectCase{"select * from gn_paise", true, "GN_PAISE", true},
        SelectCase{"SELECT COUNT(RMT_LOGP) AS RMT_LOGP\r\nFROM GN_DLOGE\r\nWHERE (COD_EMPR = :PSM_COD_EMPR)", true, "GN_DLOGE", false},
        SelectCase{"SELECT * FROM NM_NCIPR ORDER BY NOM_IPRO", true, "NM_NCIPR", false},
        SelectCase{"SELECT a.* FROM NM_NCIPR a, NM_NCCON b", true, "", false},
        SelectCase{"SELECT 'x;y' AS T FROM NM_NCIPR;", true, "NM_NCIPR", true},
        SelectCase{"SELECT * FROM NM_NCIPR; DELETE FROM NM_NCIPR", false, "", false},
        SelectCase{"DELETE FROM NM_NCIPR", false, "", false},
        SelectCase{"WITH d AS (DELETE FROM NM_NCIPR RETURNING *) SELECT * FROM d", false, "", false},
        SelectCase{"SELECT * INTO copia FROM NM_NCIPR", false, "", false},
        SelectCase{"SELECT * FROM GN_USUAR", false, "", false},
        SelectCase{"SELECT * FROM \"gn_sesio\"", false, "", false},
        SelectCase{"SELECT * FROM NM_NCIPR WHERE NOM_IPRO = 'sin cerrar", false, "", false},
        SelectCase{"/* comentario */ UPDATE NM_NCIPR SET NOM_IPRO = ''", false, "", false}));

TEST(SqlText, PlaceholdersSkipLiteralsCommentsAndCasts) {
    const QString sql = QStringLiteral("SELECT ':NO' , x::text FROM t -- :TAMPOCO\n WHERE a = :A AND b = :B OR c = :a");
    EXPECT_EQ(placeholderNames(sql), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // The two scans treat the repeated :a differently. The list of names ignores case and gives A
    // once, while the positional form needs one name for each question mark, in order, hence A, B,
    // a.
    const PositionalSql p = toPositionalPlaceholders(sql);
    EXPECT_EQ(p.names, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("a")}));
    EXPECT_TRUE(p.text.endsWith(QStringLiteral("a = ? AND b = ? OR c = ?")));
    EXPECT_TRUE(p.text.contains(QStringLiteral("':NO'")));
}

TEST(SqlText, ScriptsSplitOutsideLiteralsAndDollarQuotes) {
    const QString script = QStringLiteral(
        "CREATE TABLE a (x INTEGER);\n-- nota; con punto y coma\nINSERT INTO a VALUES (1);\n"
        "DO $$ BEGIN PERFORM 1; END $$;\n-- fin\n");
    const QStringList parts = splitSqlScript(script);
    // The three are CREATE, INSERT and the whole DO block. The semicolons in the comment and
    // between the $$ marks do not split, and the closing comment adds no fourth part. ASSERT stops
    // the test here, as parts[2] would not exist in a shorter list.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_TRUE(parts[2].startsWith(QStringLiteral("DO $$ BEGIN PERFORM 1; END $$")));
}

TEST(SqlText, WhitespaceNormalisationKeepsLiterals) {
    // Line breaks count as blanks and the ends are trimmed, but the two spaces on each side of the
    // quoted a must survive, since they are part of the value.
    EXPECT_EQ(normalizeSqlWhitespace(QStringLiteral("  DELETE   FROM\r\n T  WHERE X = '  a  ' ")),
              QStringLiteral("DELETE FROM T WHERE X = '  a  '"));
}

}  // namespace
