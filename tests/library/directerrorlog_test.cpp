// The direct server log on a real database (the server's own connection, as a server process
// would use it): one row per thread, appended texts, the 1024-character cut, the Oracle form,
// and the buffer that writes at its 50th row.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QSqlQuery>

#include <thread>

#include "library/directerrorlog.h"
#include "librarydatabase.h"

namespace quenda {
namespace {

using namespace quenda::testing;

class DirectErrorLogTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip inside BackendTest::SetUp returns only from that function and leaves the database
        // pointer null, so going on to db() here would dereference null.
        if (IsSkipped())
            return;
        // The stored spelling is mixed case while inic passes 'qpyvorin' by default, so a test can
        // tell the master's spelling from the argument.
        db().exec(
            "INSERT INTO GN_PROGR (COD_PROG, NOM_PROG, RUT_PROG) VALUES ('QPyvorin', 'Interfaz', "
            "'')");
    }

    // An empty driver means the database's own driver name. Another one, such as "ORA", changes
    // only the name handed to the log; the connection stays that of the backend under test. The
    // number 777 must match the filter in rows, text and committedRows.
    void inic(DirectErrorLog& log, const QString& program = "qpyvorin", const QString& driver = {},
              qint32 thread = 1) {
        log.InicLog(program, 3, 777, db().connection(),
                    driver.isEmpty() ? db().driverName() : driver, "ana", encodeDate(2024, 4, 30),
                    {}, thread);
    }
    // Runs on the calling thread's connection, so it also counts rows the log has written there
    // but not committed.
    int rows() { return db().scalar("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 777").toInt(); }
    // Gives "" both for a missing row and for a null text. It reads the first row found, so it
    // suits direct writes, which keep one row per thread.
    QString text(int thread) {
        return db().scalar(
            QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 777 AND RMT_THRD = %1")
                .arg(thread));
    }
    // What a connection of another thread sees: only what was committed.
    int committedRows() {
        // Stays at -1 if the query fails, so a failed read cannot pass for an empty table.
        int count = -1;
        std::thread reader([&] {
            QSqlQuery q(db().database().connection());
            if (q.exec("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 777") && q.next())
                count = q.value(0).toInt();
            // Replacing the query drops its hold on the connection first; Qt requires that no
            // query is still using a connection when it is removed.
            q = QSqlQuery();
            db().database().releaseThreadConnections();
        });
        // The join must come before the return, because the thread writes count by reference.
        reader.join();
        return count;
    }

    GnLibreState state_;
};

TEST_P(DirectErrorLogTest, InicLogTakesTheProgramAsTheMasterSpellsItAndKeepsAUserAlreadySet) {
    DirectErrorLog log(state_);
    inic(log);
    EXPECT_EQ(state_.gStCodProg, "QPyvorin");
    EXPECT_EQ(state_.gStCodUsua, "ana");
    EXPECT_EQ(state_.gSmCodigoEmpresa, 3);
    EXPECT_EQ(state_.gInRmtLogP, 777);
    EXPECT_EQ(state_.gInRmtThrd, 1);

    state_.gStCodUsua = "luis";
    inic(log, "NOEXISTE");
    EXPECT_EQ(state_.gStCodUsua, "luis");
    EXPECT_EQ(state_.gStCodProg, "");  // a code the master does not hold is left empty

    // A user of blanks only counts as not set, so the next call takes "ana" again.
    state_.gStCodUsua = "   ";
    inic(log, "  ");  // no code: the host executable's name, which the master does not hold either
    EXPECT_EQ(state_.gStCodUsua, "ana");
    EXPECT_EQ(state_.gStCodProg, "");
    EXPECT_FALSE(NombreProgramaAnfitrion().isEmpty());
}

TEST_P(DirectErrorLogTest, EachThreadKeepsOneRowAndLaterErrorsAreAppendedUncut) {
    DirectErrorLog log(state_);
    inic(log);
    const QString longMessage(1500, u'x');
    log.GrabarLog(Variant(100), "[Microsoft]primero");
    state_.gStCodUsua = " ANA ";  // the row is found by the trimmed user in any case
    log.GrabarLog(Variant("00123"), longMessage);
    log.GrabarLogQ2("tercero  ");
    // The thread number is read from the shared state at the time of the write, so changing it
    // after InicLog is enough to start a second row.
    state_.gInRmtThrd = 2;
    log.GrabarLog(Variant("A12"), "otro hilo");

    EXPECT_EQ(rows(), 2);
    // The 1024 limit does not apply to appended text: the 1500 characters survive whole. "00123"
    // loses its zeros, and the text without a code gets no prefix and keeps its trailing blanks.
    EXPECT_EQ(text(1), "<b>100:</b>  primero\r\n<b>123:</b>  " + longMessage + "\r\ntercero  ");
    EXPECT_EQ(text(2), "<b>A12:</b>  otro hilo");
    EXPECT_TRUE(state_.gBoIndErro);
    EXPECT_EQ(db().scalar("SELECT COD_USUA FROM GN_DLOGE WHERE RMT_THRD = 1"),
              "ana");  // as stored, not upper-cased
    EXPECT_EQ(db().scalar("SELECT COD_PROG FROM GN_DLOGE WHERE RMT_THRD = 1"), "QPyvorin");
}

TEST_P(DirectErrorLogTest, TheFirstInsertIsCutAt1024CharactersButNotWithoutACode) {
    DirectErrorLog log(state_);
    inic(log);
    log.GrabarLog(Variant(1), QString(2000, u'a'));
    // The limit includes the prefix: "<b>1:</b>  " takes 11 characters, which leaves 1013 of the
    // 2000 letters.
    EXPECT_EQ(text(1).size(), 1024);
    EXPECT_TRUE(text(1).startsWith("<b>1:</b>  aaa"));
    state_.gInRmtThrd = 2;
    log.GrabarLogQ2(QString(2000, u'b'));
    EXPECT_EQ(text(2).size(), 2000);
}

TEST_P(DirectErrorLogTest, TheOracleFormSendsRowNumberZero) {
    DirectErrorLog log(state_);
    inic(log, "QPyvorin", "ORA");
    EXPECT_TRUE(log.InsertStatement().join(' ').contains(":PIN_RMT_ERRO"));
    log.GrabarLog(Variant(5), "uno");
    log.GrabarLog(Variant(6), "dos");  // appended with the concatenation form
    // scalar returns text, so "0" proves a stored zero; a null or a missing row would give "".
    EXPECT_EQ(db().scalar("SELECT RMT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 777"), "0");
    EXPECT_EQ(text(1), "<b>5:</b>  uno\r\n<b>6:</b>  dos");
}

TEST_P(DirectErrorLogTest, FailuresOfADirectWriteNameGrabarLog) {
    DirectErrorLog log(state_);
    inic(log);
    // With the table renamed the insert fails while the connection stays open.
    db().exec("ALTER TABLE GN_DLOGE RENAME TO GN_DLOGE_FUERA");
    try {
        log.GrabarLog(Variant(1), "x");
        // By default FAIL records the failure and returns without throwing, so the catch below
        // does not swallow it.
        FAIL() << "the write should fail";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith("Error GrabarLog: ")) << e.message().toStdString();
    }
}

TEST_P(DirectErrorLogTest, TheFiftiethBufferedRowWritesTheBuffer) {
    DirectErrorLog log(state_);
    log.InicLogCache("QPyvorin", 3, 777, db().connection(), db().driverName(), "ana",
                     encodeDate(2024, 4, 30), {}, 1);
    ASSERT_TRUE(log.CacheLogErrores());
    log.GrabarLog(Variant(1), QString(1100, u'c'));
    // One row is already buffered and the loop adds numbers 2 to 49, which makes 49 pending, one
    // short of the write.
    for (int i = 2; i < DirectErrorLog::kFilasCache; ++i)
        log.GrabarLogQ2(QStringLiteral("error %1").arg(i));
    EXPECT_EQ(log.PendingRows(), 49);
    EXPECT_EQ(rows(), 0);
    log.GrabarLogQ2("error 50");
    EXPECT_EQ(log.PendingRows(), 0);
    EXPECT_EQ(committedRows(), 50);  // one row per error, committed
    // The first text is 11 + 1100 = 1111 characters and is cut to 1024; the others are far
    // shorter, so the maximum is that row's.
    EXPECT_EQ(db().scalar("SELECT MAX(LENGTH(TXT_ERRO)) FROM GN_DLOGE WHERE RMT_LOGP = 777"),
              "1024");
}

TEST_P(DirectErrorLogTest, AFailedApplyKeepsTheRowsAndLeavesNoTransactionOpen) {
    DirectErrorLog log(state_);
    log.InicLogCache("QPyvorin", 3, 777, db().connection(), db().driverName(), "ana",
                     encodeDate(2024, 4, 30), {}, 1);
    for (int i = 0; i < 3; ++i) log.GrabarLogQ2(QStringLiteral("error %1").arg(i));
    db().exec("ALTER TABLE GN_DLOGE RENAME TO GN_DLOGE_FUERA");
    log.AplicarLogCache();  // never raises
    EXPECT_EQ(log.PendingRows(), 3);
    db().exec("ALTER TABLE GN_DLOGE_FUERA RENAME TO GN_DLOGE");

    // A later direct statement of the same connection commits on its own.
    db().exec(
        "INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, TXT_ERRO) "
        "VALUES (3, 777, 'ana', 'QPyvorin', 9, 'suelta')");
    // Had the failed apply left its transaction open, this insert would belong to it and the other
    // thread's connection would count 0.
    EXPECT_EQ(committedRows(), 1);

    log.AplicarLogCache();
    EXPECT_EQ(log.PendingRows(), 0);
    // The three rows kept from the failed apply join the single direct one: 3 + 1 = 4.
    EXPECT_EQ(committedRows(), 4);
}

QUENDA_BACKEND_SUITE(DirectErrorLogTest);

}  // namespace
}  // namespace quenda
