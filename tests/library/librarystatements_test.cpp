// The statement forms by driver, and the texts the application server must allow.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include "library/librarystatements.h"
#include "server/methods/statementallowlist.h"

namespace quenda {
namespace {

namespace ls = LibraryStatements;

TEST(LibraryStatementsTest, AppendFormFollowsTheExactDriverName) {
    const QString cast =
        " TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO ";
    const QString concat = " TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO ";
    // value(1) yields an empty string when the list is too short, so a missing line fails the
    // comparison instead of stopping the run.
    EXPECT_EQ(ls::ActualizarDetalleLog("MSSQL").value(1), cast);
    // Lower-case "mssql" belongs here because the name is compared with case: only "MSSQL" gets
    // the CAST form.
    for (const char* driver : {"ORA", "PG", "SQLITE", "mssql"})
        EXPECT_EQ(ls::ActualizarDetalleLog(driver).value(1), concat) << driver;
    EXPECT_EQ(ls::ActualizarDetalleLog("PG").size(), 7);
}

TEST(LibraryStatementsTest, OnlyOracleSendsTheRowNumber) {
    const QStringList oracle = ls::InsertarDetalleLog("ORA");
    EXPECT_TRUE(oracle.contains(", RMT_ERRO "));
    EXPECT_TRUE(oracle.contains(", :PIN_RMT_ERRO "));
    EXPECT_EQ(oracle.size(), 12);
    // "ora" in lower case is not taken for Oracle. Searching the joined text for RMT_ERRO covers
    // both the column and its parameter, which must go together or the insert would not match its
    // values.
    for (const char* driver : {"MSSQL", "PG", "ora"}) {
        const QString text = ls::InsertarDetalleLog(driver).join('\n');
        EXPECT_FALSE(text.contains("RMT_ERRO")) << driver;
    }
}

TEST(LibraryStatementsTest, SessionSetUpByDriverInUpperCase) {
    EXPECT_EQ(ls::AlConectar("MSSQL"), (QStringList{"SET NOCOUNT OFF", "SET DATEFORMAT dmy"}));
    // Unlike the two forms above, this choice ignores case, so "ora" still gets the Oracle date
    // format.
    EXPECT_EQ(ls::AlConectar("ora"),
              (QStringList{"ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'"}));
    EXPECT_TRUE(ls::AlConectar("PG").isEmpty());
    EXPECT_TRUE(ls::AlConectar("SQLITE").isEmpty());
}

// Each text sent through EjecutarSQL must be on the server's allow-list; a failure here names
// the text the server has to accept.
TEST(LibraryStatementsTest, TheServerAllowsEveryTextSentThroughEjecutarSQL) {
    // The lookup takes the complete text, so rewording one of these statements in the library
    // needs the same change in the server's list.
    const auto allowed = server::StatementAllowList::standard();
    for (const QString& text :
         {ls::BorrarDetalleLog(), ls::BorrarLog(), ls::BorrarRegistroProceso()})
        EXPECT_NE(allowed.find(text), nullptr)
            << "not allowed by the server: " << text.toStdString();
}

}  // namespace
}  // namespace quenda
