// The data module on database connections of its own (SDatabase on a SQLite file, or PostgreSQL
// with QUENDA_TEST_PG): the direct log attached by InicLog, and the run-flag log with its text
// file and its counter drawn on the module's connection.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QFile>
#include <QTemporaryDir>

#include "host/connection/sdatabase.h"
#include "library/tdtmgnlibre.h"
#include "librarydatabase.h"
#include "platform/data/clientdataset.h"

namespace quenda {
namespace {

using namespace quenda::testing;

// Gives the module two connections, database_ and its own DBGnLibre, to the same database that
// db() uses. The tests write through the module and read the tables through db(), so they see what
// really reached the database.
class ModuleDatabaseTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be tested
        // here before the database is used.
        if (IsSkipped())
            return;
        db().exec(
            "INSERT INTO GN_PROGR (COD_PROG, NOM_PROG, RUT_PROG) VALUES ('QPyvorin', 'Interfaz', "
            "'')");
        configure(database_);
        configure(*lib_.DBGnLibre);
    }
    // For SQLite the file path is enough and the driver stays at its default; PostgreSQL needs the
    // driver name and the full set of connection values.
    void configure(SDatabase& target) {
        const auto& s = db().settings();
        if (db().backend() == Backend::Sqlite) {
            target.SetDatabaseName(s.sqliteFile);
            return;
        }
        target.SetDriverName("PG");
        target.SetServer(s.host);
        target.SetPort(s.port);
        target.SetDatabaseName(s.databaseName);
        target.SetUserName(s.user);
        target.SetPassword(s.password);
    }

    QTemporaryDir dir_;
    SDatabase database_;
    TDtmGnLibre lib_;
};

TEST_P(ModuleDatabaseTest, InicLogEmptiesTheClientListAndWritesOnTheGivenConnection) {
    // Leaves an entry in the client list first, so that the zero count after the second InicLog
    // proves that the list was emptied.
    lib_.InicLog();
    lib_.GrabarLogQ2Cli("de antes");
    lib_.InicLog("qpyvorin", 1, 55, database_, "ana", encodeDate(2024, 4, 30), {}, 3);
    EXPECT_TRUE(database_.Connected());
    EXPECT_EQ(lib_.CdsRptErrores->RecordCount(), 0);
    // The name was passed as "qpyvorin"; the module ends up with the spelling of the GN_PROGR row
    // inserted in SetUp.
    EXPECT_EQ(lib_.gStCodProg, "QPyvorin");
    lib_.GrabarLog(Variant(7), "sin tercero");
    lib_.GrabarLog(Variant(8), "sin cuenta");
    // Both messages share one row for run 55 and thread 3, separated by a CR LF pair with none at
    // the end.
    EXPECT_EQ(db().scalar("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 55 AND RMT_THRD = 3"),
              "<b>7:</b>  sin tercero\r\n<b>8:</b>  sin cuenta");

    // With the cache on, messages wait in the module: the row count for run 56 stays 0 until
    // AplicarLogCache writes them.
    lib_.InicLogCache("QPyvorin", 1, 56, database_, "ana", encodeDate(2024, 4, 30), {}, 1);
    EXPECT_TRUE(lib_.CacheLogErrores());
    lib_.GrabarLogQ2("en espera");
    EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 56"), "0");
    lib_.AplicarLogCache();
    EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 56"), "1");
    // InicLog without arguments also switches the cache off again.
    lib_.InicLog();
    EXPECT_FALSE(lib_.CacheLogErrores());
}

TEST_P(ModuleDatabaseTest, RunFlagsGoToTheTextFileAndToNumberedRows) {
    // Neither folder exists yet. InicBanderas has to create the whole path, though it does not
    // open the text file.
    const QString flags = dir_.filePath("banderas/proceso/banderas.txt");
    lib_.gSmCodigoEmpresa = 2;
    lib_.gStCodProg = "QPyvorin";
    lib_.gInRmtLogP = 91;
    lib_.InicBanderas(flags, database_, "ana", encodeDate(2024, 4, 30));
    EXPECT_TRUE(QFileInfo(dir_.filePath("banderas/proceso")).isDir());
    EXPECT_EQ(lib_.gStCodUsua, "ana");
    EXPECT_EQ(lib_.gDataIB.arrayLength(), 3);

    // Without its text file open a flag goes nowhere.
    EXPECT_THROW(lib_.GenerarBandera("perdida"), InOutError);
    EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM GN_DLOGF"), "0");

    // Opening the file is left to the caller: assign the name, rewrite, then set
    // gBoBanderasAbierto. GenerarBandera raises InOutError until this is done.
    lib_.gTxArcBand.AssignFile(flags);
    lib_.gTxArcBand.Rewrite();
    lib_.gBoBanderasAbierto = true;
    lib_.GenerarBandera("inicio");
    lib_.GenerarBandera("fin");
    lib_.CerrarBanderas(0, 0);
    EXPECT_FALSE(lib_.gBoBanderasAbierto);
    EXPECT_FALSE(lib_.gTxArcBand.IsOpen());
    EXPECT_EQ(lib_.gQrTemporalB, nullptr);

    QFile file(flags);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "inicio\nfin\n");
    // Numbering starts at 1, which shows that the refused flag "perdida" used up no number.
    EXPECT_EQ(db().scalar("SELECT TXT_FLAG FROM GN_DLOGF WHERE COD_EMPR = 2 AND RMT_FLAG = 1"),
              "inicio");
    EXPECT_EQ(db().scalar("SELECT TXT_FLAG || '/' || COD_USUA || '/' || COD_PROG || '/' || "
                          "CAST(RMT_LOGP AS VARCHAR(9)) "
                          "FROM GN_DLOGF WHERE COD_EMPR = 2 AND RMT_FLAG = 2"),
              "fin/ana/QPyvorin/91");
    // The counter belongs to company 2, the value of gSmCodigoEmpresa, and stands at the last flag
    // number given.
    EXPECT_EQ(
        db().scalar("SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = 2 AND NOM_TABL = 'GN_DLOGF'"),
        "2");
}

QUENDA_BACKEND_SUITE(ModuleDatabaseTest);

}  // namespace
}  // namespace quenda
