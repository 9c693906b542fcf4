// Which run may post into a lot of a given name, on both databases: a lot belongs to one date,
// accounting code and process identification, and a new run of the same session takes a lot it
// closed before afresh.
#include <QDate>

#include <gtest/gtest.h>

#include "postingservertest.h"

using namespace quenda;
using namespace quenda::testing;

namespace {

class PostingLotClaimTest : public PostingServerTest {
protected:
    // One thread over the whole run, with the date and the codes the form would send.
    Answer run(RawClient& owner, const QDate& date, qint16 process, bool reprocess = false) {
        ThreadCall t;
        t.reprocess = reprocess;
        server::NamedValues params = postingParameters(t);
        params.set(QStringLiteral("gDtFecProc"), Variant(fromQDate(date)));
        params.set(QStringLiteral("gSmCodIpro"), Variant::fromInt16(process));
        RawClient worker = loggedIn(kAna);
        return answerOf(worker.generic(QStringLiteral("Procesar"),
                                       threadData(owner.sessionId, t, params).elements()));
    }

    QString lotHeader() {
        QSqlQuery q(server_->core().database().connection());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT COD_IPRO, EST_LOTE, CAN_LINE FROM CT_LOTEC WHERE NUM_LOTE = '%1'")
                               .arg(kLot)));
        return q.next() ? QStringLiteral("%1|%2|%3").arg(q.value(0).toInt()).arg(q.value(1).toString()).arg(q.value(2).toInt())
                        : QString();
    }
};

TEST_P(PostingLotClaimTest, ALotOfAnotherDateOrProcessIsRefusedAlsoInTheSameSession) {
    RawClient owner = loggedIn(kAna);
    const Answer first = run(owner, QDate(2025, 4, 30), 1);
    ASSERT_TRUE(first.status.ok());
    ASSERT_EQ(first.errorText, kErrorText);
    close(owner);
    const QStringList lines = lotLines();
    ASSERT_EQ(lines.size(), kPostable);
    const QString header = lotHeader();
    ASSERT_TRUE(header.startsWith(QStringLiteral("1|"))) << header.toStdString();

    for (const auto& [date, process] : {std::pair{QDate(2025, 5, 31), 1}, std::pair{QDate(2025, 4, 30), 2}}) {
        const Answer other = run(owner, date, qint16(process));
        ASSERT_TRUE(other.status.ok()) << other.status.error_message();
        EXPECT_EQ(other.code, 1);
        EXPECT_TRUE(other.errorText.startsWith(QStringLiteral("El lote %1 ya existe para otra fecha").arg(kLot)))
            << other.errorText.toStdString();
        close(owner);
        EXPECT_EQ(lotLines(), lines);
        EXPECT_EQ(lotHeader(), header);
    }
}

TEST_P(PostingLotClaimTest, ANewRunOfTheSameSessionReopensItsClosedLotAndKeepsItsTotals) {
    RawClient owner = loggedIn(kAna);
    ASSERT_EQ(run(owner, QDate(2025, 4, 30), 1).errorText, kErrorText);
    close(owner);
    const QString header = lotHeader();
    ASSERT_EQ(header, QStringLiteral("1|D|%1").arg(kPostable));  // the invalid records are left out
    // Reprocessing the marked movements writes every line again into the reopened lot.
    const Answer again = run(owner, QDate(2025, 4, 30), 1, true);
    ASSERT_TRUE(again.status.ok()) << again.status.error_message();
    EXPECT_EQ(again.errorText, kErrorText);
    EXPECT_TRUE(close(owner).textLog.contains(QStringLiteral("Lote %1 cerrado").arg(kLot)));
    EXPECT_EQ(lotLines().size(), kPostable);
    EXPECT_EQ(lotHeader(), header);
    EXPECT_EQ(scalar(QStringLiteral("SELECT ABS(TOT_DEBI - (SELECT SUM(VAL_TRAN) FROM CT_LOTED d WHERE d.NUM_LOTE = h.NUM_LOTE "
                                    "AND d.NAT_TRAN = 'D')) FROM CT_LOTEC h WHERE NUM_LOTE = '%1'")
                         .arg(kLot)),
              0);
}

QUENDA_POSTING_SUITE(PostingLotClaimTest);

}  // namespace
