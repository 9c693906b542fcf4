// The set-based posting that the benchmarks measure the posting against writes the same lot
// lines and marks the same movements as the posting itself, on both databases.
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include "platform/format/datetime.h"
#include "rawclient.h"
#include "server/accounting/accountingprocess.h"
#include "server/processes/variantarrays.h"
#include "setbasedposting.h"
#include "testserver.h"

using namespace quenda;
using namespace quenda::testing;

namespace {

// Also sets the floor in the line-count check below: 60 * 25 = 1500, so more than 1500 lines must
// be written.
constexpr int kEmployees = 60;
const QString kLot = QStringLiteral("20250430Liquida");

// Both sides of the comparison start from these values: the posting gets them as a parameter
// array, the baseline through PostingParameters::from. A value changed for one side only would
// make the two lots differ for no fault of the posting.
server::NamedValues runParameters() {
    server::NamedValues p;
    p.set(QStringLiteral("gDtFecProc"), Variant(fromQDate(QDate(2025, 4, 30))));
    p.set(QStringLiteral("gSmCodCont"), Variant::fromInt16(1));
    p.set(QStringLiteral("gSmCodIpro"), Variant::fromInt16(1));
    p.set(QStringLiteral("gStNumLote"), Variant(kLot));
    p.set(QStringLiteral("gStObserva"), Variant(QStringLiteral("LOTE 20250430 Liquidacion mensual")));
    p.set(QStringLiteral("gBoRepMarc"), Variant(false));
    p.set(QStringLiteral("gBoEnvData"), Variant(true));
    return p;
}

// Turns each row into one text, its columns joined by '|', so that two databases can be compared
// as string lists. NULL becomes "<null>"; without that, the '' put in SUB_CUE1 and the NULL put in
// SUB_CUE2 would read the same.
QStringList rows(TestServer& server, const QString& sql) {
    QSqlQuery q(server.core().database().connection());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    QStringList out;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
        out << values.join(u'|');
    }
    return out;
}

// Returns void because the ASSERT macros leave the function with a plain return. A failure ends
// this helper only; the calling test is marked as failed but goes on.
void exec(TestServer& server, const QString& sql) {
    QSqlQuery q(server.core().database().connection());
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
}

class SetBasedPostingTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        QString reason;
        if (!backendAvailable(GetParam(), &reason)) GTEST_SKIP() << reason.toStdString();
    }
};

// Two servers with the same demo data get the same edits; one is posted through the remote call,
// the other by SetBasedPosting. The counts, the lot lines and the marks must then agree.
TEST_P(SetBasedPostingTest, WritesTheLinesAndMarksThePostingWrites) {
    TestServer posting(GetParam(), kEmployees, server::PostingHooks{});
    TestServer setBased(GetParam(), kEmployees, server::PostingHooks{});
    for (TestServer* s : {&posting, &setBased}) {
        // Some movements an earlier run posted: neither posts them again.
        exec(*s, QStringLiteral("UPDATE NM_NCMOV SET EST_MOVI = 'C' WHERE CAM_RELA IN "
                                "(SELECT CAM_RELA FROM NM_NCMOV WHERE COD_EMPR = 1 ORDER BY CAM_RELA LIMIT 3)"));
        // Texts that mean something to SQL or to an array literal, and empty and missing ones,
        // reach the lines as they are.
        exec(*s, QStringLiteral("UPDATE NM_NCMOV SET OBS_ERVA = 'dice \"hola\", {a,b} \\ ''x'' NULL', "
                                "SUB_CUE1 = '', SUB_CUE2 = NULL, SUB_CUE3 = ' \\\"' WHERE COD_CONC = 90"));
    }

    // The posting, in two worker threads whose ranges split the run.
    RawClient owner(posting.channel(Transport::InProcess));
    // The owner's session number serves as the run's number in the markers; each worker below logs
    // in with a session of its own.
    ASSERT_EQ(owner.login(kAna.code, kAna.password, 1).result(), 0);
    // Counts the movements of every company, since the index ranges run over the whole table. The
    // halves meet without gap or overlap for an odd total too: 7 gives 1 to 3 and 4 to 7.
    const int total = int(rows(posting, QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV")).value(0).toInt());
    int posted = 0;
    // The two calls run one after the other, because generic() waits for its reply; what is tested
    // is the split into ranges, not concurrency.
    for (const auto& [threadId, first, last] : {std::tuple{1, 1, total / 2}, std::tuple{2, total / 2 + 1, total}}) {
        RawClient worker(posting.channel(Transport::InProcess));
        ASSERT_EQ(worker.login(kAna.code, kAna.password, 1).result(), 0);
        Variant data = server::makeParameterArray(runParameters());
        const std::pair<const char*, QString> markers[] = {
            {"<%__THREADID%>", QString::number(threadId)}, {"<%__SESSIONID%>", QString::number(owner.sessionId)},
            {"<%__IDXMINIMO%>", QString::number(first)},   {"<%__IDXMAXIMO%>", QString::number(last)},
            {"<%__TRX%>", QStringLiteral("1")},            {"<%__XMLDADA%>", QString()}};
        for (const auto& [tag, value] : markers) server::appendSpecialElement(data, QString::fromLatin1(tag), value);
        const auto call = worker.generic(QStringLiteral("Procesar"), data.elements());
        ASSERT_TRUE(call.status.ok()) << call.status.error_message();
        // generic() sends an empty array as its second argument, by reference, and the answer
        // comes back in that place.
        Variant answer = call.args[1];
        posted += server::extractSpecialElement(answer, QStringLiteral("<%REGPROC%>")).toInt();
    }

    RawClient other(setBased.channel(Transport::InProcess));
    ASSERT_EQ(other.login(kAna.code, kAna.password, 1).result(), 0);
    server::Database& db = setBased.core().database();
    SetBasedPosting baseline(db.connection(), db.dialect(), 1, server::PostingParameters::from(runParameters()));
    // The baseline does the run in one call, so its line count must equal the sum of what the two
    // workers reported.
    EXPECT_EQ(baseline.post(other.sessionId, QStringLiteral("ANA")), posted);

    // Same lines (the thread column aside: the posting's lines name the thread that wrote them).
    const QString lines = QStringLiteral(
        "SELECT COD_EMPR, NUM_LOTE, NUM_LINE, NRO_DOCU, FEC_DOCU, CAM_RELA, COD_CONC, COD_CUEN, SUB_CUE1, SUB_CUE2, "
        "SUB_CUE3, SUB_CUE4, SUB_CUE5, COD_CCOS, COD_TERC, NAT_TRAN, VAL_TRAN, VAL_BASE, OBS_ERVA FROM CT_LOTED "
        "ORDER BY COD_EMPR, NUM_LOTE, NUM_LINE");
    const QStringList postedLines = rows(posting, lines);
    // Guards the comparison below, which two empty lots would also pass.
    EXPECT_GT(postedLines.size(), kEmployees * 25);
    // Shows that the awkward text set above did reach the lines, with its quotes, braces and
    // backslash unchanged.
    EXPECT_FALSE(postedLines.filter(QStringLiteral("dice \"hola\", {a,b} \\ 'x' NULL")).isEmpty());
    EXPECT_EQ(postedLines, rows(setBased, lines));
    // Same marks.
    const QString marks = QStringLiteral(
        "SELECT COD_EMPR, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS, EST_MOVI FROM NM_NCMOV "
        "ORDER BY COD_EMPR, FEC_PROC, COD_IPRO, COD_CONT, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS");
    // Reads the movements that were not posted as well, so a mark on a row that should have been
    // left alone shows up. ACT_USUA and ACT_HORA are left out because the time of marking differs
    // between the two runs.
    EXPECT_EQ(rows(posting, marks), rows(setBased, marks));
}

INSTANTIATE_TEST_SUITE_P(Backends, SetBasedPostingTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& p) { return backendName(p.param).toStdString(); });

}  // namespace
