// The accounting interface's posting ("Procesar" and "&CerrarProceso" of QPyvorin) against the
// real server, over both transports and on both databases, with the demo data of 150 employees
// (4,500 records of company 1 with the five invalid ones, 300 of company 2).
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/data/datapacket.h"
#include "platform/format/datetime.h"
#include "server/database/database.h"
#include "server/processes/variantarrays.h"
#include "server/security/sessionstore.h"
#include "server/service/callcontext.h"
#include "postingservertest.h"

using namespace quenda;
using namespace quenda::testing;
using quenda::server::appendSpecialElement;
using quenda::server::extractSpecialElement;
using quenda::server::makeParameterArray;
using quenda::server::NamedValues;

namespace {

// The documents whose invalid record leaves them unbalanced (the zero value of employee 73
// replaced an amount the other lines were computed from).
const QStringList kUnbalancedDocuments{QStringLiteral("NOM202504-0017"), QStringLiteral("NOM202504-0042"),
                                       QStringLiteral("NOM202504-0073"), QStringLiteral("NOM202504-0101"),
                                       QStringLiteral("NOM202504-0150")};

// The fixture adds nothing to PostingServerTest; it gives these tests their own suite name. The
// parameter's first element is the database backend, which the progress test reads where the two
// differ.
class PostingTest : public PostingServerTest {};

// A default ThreadCall covers the whole run as one thread. The test then follows the same result
// through each place it shows up: the answer, the error list, the log row, the lot lines, the
// marks on the records and the totals stored at closing.
TEST_P(PostingTest, OneThreadPostsTheValidRecordsAndReportsTheInvalidOnes) {
    RawClient owner = loggedIn(kAna);
    const Answer a = process(owner.sessionId, {});
    ASSERT_TRUE(a.status.ok()) << a.status.error_message();
    // Rejected records do not fail the call: the transport status is ok and code 1 says that there
    // are errors to show, while the valid records are posted all the same. A range without invalid
    // records answers 0.
    EXPECT_EQ(a.code, 1);
    EXPECT_EQ(a.errorText, kErrorText);
    EXPECT_EQ(a.regproc, QString::number(kPostable));
    EXPECT_FALSE(a.cancelled);
    EXPECT_TRUE(a.textLog.contains(QStringLiteral("contabilizados %1").arg(kPostable))) << a.textLog.toStdString();

    // The error list the form loads, and the client's error log form.
    const DataPacket list = decodeDataPacket(QStringView(a.out.value(u"gSlErrores").toString()));
    // This stops the test on a wrong count, because the loop below indexes the rows directly.
    ASSERT_EQ(list.rows.size(), std::size_t(kInvalid));
    EXPECT_EQ(list.fields[0].name, QStringLiteral("REG_ERRO"));
    EXPECT_EQ(list.fields[1].name, QStringLiteral("MSG_ERRO"));
    // These are in record order, the same order as kUnbalancedDocuments, so index i picks both the
    // problem and the document expected in error i + 1.
    const QStringList expectedProblems{QStringLiteral("no tiene cuenta contable"), QStringLiteral("naturaleza 'X'"),
                                       QStringLiteral("El valor 0.00"), QStringLiteral("El valor -12500.00"),
                                       QStringLiteral("El tercero 999999999")};
    for (int i = 0; i < kInvalid; ++i) {
        EXPECT_EQ(list.rows[std::size_t(i)][0].toInt(), i + 1);
        const QString message = list.rows[std::size_t(i)][1].toString();
        EXPECT_TRUE(message.contains(expectedProblems[i])) << message.toStdString();
        EXPECT_TRUE(message.contains(kUnbalancedDocuments[i])) << message.toStdString();
    }
    // The same errors come back a second time in another layout. Its columns are looked up by
    // name, so their order does not matter here.
    const DataPacket xml = decodeDataPacket(QStringView(a.xmlErrors));
    ASSERT_EQ(xml.rows.size(), std::size_t(kInvalid));
    EXPECT_EQ(xml.rows[0][std::size_t(xml.fieldIndex(u"Tipo"))].toString(), QStringLiteral("ERROR"));
    EXPECT_EQ(xml.rows[0][std::size_t(xml.fieldIndex(u"Entorno"))].toString(), QStringLiteral("SRV"));

    // GN_DLOGE: one row for the thread, with the five errors.
    QSqlQuery log(server_->core().database().connection());
    // The run is identified by the owner's session number, which is what RMT_LOGP holds. The
    // second next() below must fail, which proves that the thread wrote a single row.
    ASSERT_TRUE(log.exec(QStringLiteral("SELECT TXT_ERRO, RMT_THRD, COD_PROG, COD_USUA FROM GN_DLOGE WHERE COD_EMPR = 1 "
                                        "AND RMT_LOGP = %1").arg(owner.sessionId)));
    ASSERT_TRUE(log.next());
    const QString logText = log.value(0).toString();
    EXPECT_EQ(log.value(1).toInt(), 1);
    EXPECT_EQ(log.value(2).toString(), QStringLiteral("QPyvorin"));
    EXPECT_EQ(log.value(3).toString(), QStringLiteral("ANA"));
    EXPECT_FALSE(log.next());
    // Each error puts one <b> in the log text, so counting the tags counts the errors.
    EXPECT_EQ(logText.count(QStringLiteral("<b>")), kInvalid);
    for (const QString& document : kUnbalancedDocuments) EXPECT_TRUE(logText.contains(document)) << document.toStdString();

    // Lines and marks: the valid records of company 1 only; company 2's records are not touched.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED WHERE NUM_LOTE = '%1'").arg(kLot)), kPostable);
    // Posting marks the record itself with 'C' besides writing its lot line, so both counts must
    // agree. This one has no company filter; the next query shows that none of the marks belong to
    // company 2.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE EST_MOVI = 'C'")), kPostable);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE EST_MOVI = 'C' AND COD_EMPR = 2")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT MIN(NUM_LINE) FROM CT_LOTED WHERE NUM_LOTE = '%1'").arg(kLot)), 1);

    // Every document balances except those that lost a record or came unbalanced.
    for (const auto& [document, balance] : documentBalances())
        EXPECT_EQ(std::abs(balance) < 0.005, !kUnbalancedDocuments.contains(document)) << document.toStdString() << " " << balance;

    // Closing: totals, balance and state.
    const Answer closed = close(owner);
    ASSERT_TRUE(closed.status.ok()) << closed.status.error_message();
    EXPECT_EQ(closed.code, 0);
    EXPECT_EQ(closed.out.value(u"gStNumLote").toString(), kLot);
    EXPECT_EQ(closed.out.value(u"gInCanLine").toInt(), kPostable);
    EXPECT_EQ(closed.out.value(u"gStEstLote").toString(), QStringLiteral("D"));
    // The totals are summed again from the lines and compared with those stored in the header. No
    // lot filter is needed, as this run wrote the only lot. The tolerance of 0.005 is half a cent,
    // enough for rounding in doubles but not for a wrong amount.
    const double debit = scalar(QStringLiteral("SELECT SUM(VAL_TRAN) FROM CT_LOTED WHERE NAT_TRAN = 'D'"));
    const double credit = scalar(QStringLiteral("SELECT SUM(VAL_TRAN) FROM CT_LOTED WHERE NAT_TRAN = 'C'"));
    EXPECT_NEAR(scalar(QStringLiteral("SELECT TOT_DEBI FROM CT_LOTEC WHERE NUM_LOTE = '%1'").arg(kLot)), debit, 0.005);
    EXPECT_NEAR(scalar(QStringLiteral("SELECT TOT_CRED FROM CT_LOTEC WHERE NUM_LOTE = '%1'").arg(kLot)), credit, 0.005);
    EXPECT_EQ(scalar(QStringLiteral("SELECT CAN_LINE FROM CT_LOTEC WHERE NUM_LOTE = '%1'").arg(kLot)), kPostable);
    EXPECT_TRUE(closed.textLog.contains(QStringLiteral("estado D"))) << closed.textLog.toStdString();
}

// Three sessions work on the same lot in turn: the first posts it, the second finds every record
// already marked, and the third posts them again because it asks to.
TEST_P(PostingTest, LaterRunsPostNothingTwiceUnlessAskedToReprocess) {
    RawClient first = loggedIn(kAna);
    ASSERT_EQ(process(first.sessionId, {}).regproc, QString::number(kPostable));
    close(first);
    // Taken after closing, so that the second run, including its own closing, can be shown to
    // leave the lines as they were.
    const QStringList lines = lotLines();

    RawClient second = loggedIn(kAna);
    const Answer again = process(second.sessionId, {});
    ASSERT_TRUE(again.status.ok()) << again.status.error_message();
    EXPECT_EQ(again.regproc, QStringLiteral("0"));
    EXPECT_TRUE(again.textLog.contains(QStringLiteral("ya contabilizados %1").arg(kPostable))) << again.textLog.toStdString();
    close(second);
    EXPECT_EQ(lotLines(), lines);

    // Reprocessing posts the marked records again, replacing their lines in the lot: the lot keeps
    // one line per record, numbered after the lines the lot had.
    RawClient third = loggedIn(kAna);
    ThreadCall reprocess;
    reprocess.reprocess = true;
    const Answer re = process(third.sessionId, reprocess);
    EXPECT_EQ(re.regproc, QString::number(kPostable));
    const Answer closed = close(third);
    EXPECT_EQ(closed.out.value(u"gInCanLine").toInt(), kPostable);
    // The new numbers start after a base equal to the company's record count, not the count of
    // posted lines. With 4,500 records, five of them invalid, the base is 4500 and the first new
    // line is 4501, although the lot held 4,495 lines.
    EXPECT_EQ(scalar(QStringLiteral("SELECT MIN(NUM_LINE) FROM CT_LOTED")), kCompanyRecords + 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT LIN_BASE FROM CT_LOTEC")), kCompanyRecords);
}

TEST_P(PostingTest, ThreeThreadsGiveTheSameLotAsOne) {
    RawClient single = loggedIn(kAna);
    process(single.sessionId, {});
    close(single);

    // A second server with its own database lets both lots exist at once for comparison. It is
    // declared before the client and the threads that use it, so it is destroyed after them.
    std::unique_ptr<TestServer> other = makeServer();
    RawClient owner = loggedIn(kAna, 1, other.get());
    // The division may leave a remainder, so the last range runs to kRunRecords instead of three
    // times a third. Ten records would split into 1-3, 4-6 and 7-10.
    const int third = kRunRecords / 3;
    const std::vector<ThreadCall> calls{range(1, 1, third), range(2, third + 1, 2 * third), range(3, 2 * third + 1, kRunRecords)};
    // Sized before the threads start: each thread writes its own element and the vector does not
    // grow, so no lock is needed.
    std::vector<Answer> answers(calls.size());
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while earlier threads may still
    // be reading theirs.
    for (std::size_t i = 0; i < calls.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = process(owner.sessionId, calls[i], kAna, other.get()); });
    // The joins come before any ASSERT. A failed ASSERT returns from the test, and destroying a
    // thread that is still joinable would terminate the program.
    for (std::thread& t : threads) t.join();
    int posted = 0;
    for (const Answer& a : answers) {
        ASSERT_TRUE(a.status.ok()) << a.status.error_message();
        posted += a.regproc.toInt();
    }
    EXPECT_EQ(posted, kPostable);
    const Answer closed = close(owner);
    ASSERT_TRUE(closed.status.ok()) << closed.status.error_message();
    EXPECT_EQ(lotLines(other.get()), lotLines());
    // The invalid records leave the lot unbalanced, so the difference between debit and credit is
    // compared with that of the single-thread lot instead of with zero.
    EXPECT_NEAR(scalar(QStringLiteral("SELECT TOT_DEBI - TOT_CRED FROM CT_LOTEC"), other.get()),
                scalar(QStringLiteral("SELECT TOT_DEBI - TOT_CRED FROM CT_LOTEC")), 0.005);
    // The threads shared one progress row and each added its records (its company's) to it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT NRO_REGI FROM GN_RGPRO WHERE RMT_IPRO = %1").arg(owner.sessionId), other.get()),
              kCompanyRecords);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(owner.sessionId), other.get()),
              3);  // each range holds invalid records: one log row per thread
}

TEST_P(PostingTest, ProgressRowShowsTheRecordsCheckedAndTheStep) {
    // The counts start at -1, so a hook that was not called or a row that was not found cannot
    // pass for a real count of zero.
    struct Seen {
        double records = -1, total = -1;
        QString step, employee;
    };
    Seen seen;
    afterChunk_ = [&](server::ProcessContext& c, int posted) {
        if (posted != server::AccountingProcess::kChunk) return;
        // What a poller sees while the posting transaction is open.
        QSqlQuery q(c.database().sideConnection());
        // The sample is taken at the first chunk only, and seen is filled only when the row is
        // there.
        if (q.exec(QStringLiteral("SELECT NRO_REGI, NUM_RGPR, DES_RGPR, NOM_EMPL FROM GN_RGPRO WHERE RMT_IPRO = %1")
                       .arg(c.runId())) &&
            q.next())
            seen = {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toString(), q.value(3).toString()};
    };
    RawClient owner = loggedIn(kAna);
    ThreadCall firstHalf;
    firstHalf.last = kRunRecords / 2;
    // The hook stays installed and would overwrite seen during the second half, so the sampled
    // values are checked before that half is posted.
    ASSERT_TRUE(process(owner.sessionId, firstHalf).status.ok());
    // SQLite checks the whole range before it posts; PostgreSQL checks as it posts.
    if (std::get<0>(GetParam()) == Backend::Sqlite)
        EXPECT_EQ(seen.records, kRunRecords / 2);
    else
        EXPECT_GT(seen.records, 0);
    EXPECT_LE(seen.records, kRunRecords / 2);
    // The total is the whole company's count from the start, even though this thread was given
    // only half of the run.
    EXPECT_EQ(seen.total, kCompanyRecords);
    EXPECT_EQ(seen.step, QStringLiteral("Contabilizando lote %1").arg(kLot));
    EXPECT_FALSE(seen.employee.isEmpty());

    ThreadCall secondHalf;
    secondHalf.threadId = 2;
    secondHalf.first = kRunRecords / 2 + 1;
    ASSERT_TRUE(process(owner.sessionId, secondHalf).status.ok());
    // Thread 2 adds its records to the row thread 1 left, so the count ends at the company's total
    // and not at the size of the second range.
    EXPECT_EQ(scalar(QStringLiteral("SELECT NRO_REGI FROM GN_RGPRO WHERE RMT_IPRO = %1").arg(owner.sessionId)), kCompanyRecords);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE DES_RGPR = 'Proceso terminado'")), 1);
}

TEST_P(PostingTest, CancellationInsideTheTransactionLeavesNothingOfTheThread) {
    RawClient owner = loggedIn(kAna);
    // Thread 1 posts its range and ends.
    const Answer done = process(owner.sessionId, range(1, 1, kRunRecords / 2));
    ASSERT_TRUE(done.status.ok());
    const double postedByFirst = done.regproc.toInt();
    // Makes sure thread 1 left a substantial number of lines; otherwise the comparisons after the
    // cancellation would prove little.
    ASSERT_GT(postedByFirst, 1000);

    // Thread 2 is cancelled after it has written a chunk of lines inside its transaction.
    afterChunk_ = [&](server::ProcessContext& c, int posted) {
        // The hook is installed after thread 1 has ended, so it acts on thread 2 alone, and only
        // once its first chunk of lines is written.
        if (posted != server::AccountingProcess::kChunk) return;
        c.call().core.sessions().requestCancel(c.runId());
        QThread::msleep(300);  // the cancellation flag is read at most every 250 ms
    };
    const Answer cancelled = process(owner.sessionId, range(2, kRunRecords / 2 + 1, kRunRecords));
    // A cancelled thread still answers with an ok status; the cancelled flag and a count of zero
    // tell the client what happened.
    ASSERT_TRUE(cancelled.status.ok()) << cancelled.status.error_message();
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.regproc, QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), postedByFirst);
    // The marks must go back together with the lines. A record left marked without its line would
    // be skipped by later runs as already posted.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE EST_MOVI = 'C'")), postedByFirst);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED WHERE RMT_THRD = 2")), 0);
}

TEST_P(PostingTest, CancellationRequestedBetweenThreadsStopsTheNextOne) {
    RawClient owner = loggedIn(kAna);
    const Answer done = process(owner.sessionId, range(1, 1, kRunRecords / 2));
    ASSERT_TRUE(done.status.ok());
    NamedValues p;
    p.set(QStringLiteral("gInSesionID"), Variant::fromInt32(owner.sessionId));
    // The request goes in through the client's own call, with no thread running. It has to stay on
    // the session until the next thread starts and finds it.
    ASSERT_EQ(owner.generic(QStringLiteral("&SolicitarCancelacion"), makeParameterArray(p).elements()).result.toInt(), 0);
    const Answer stopped = process(owner.sessionId, range(2, kRunRecords / 2 + 1, kRunRecords));
    ASSERT_TRUE(stopped.status.ok());
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.regproc, QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), done.regproc.toInt());
    // Closing the run clears the request; the lot closes with what thread 1 posted.
    const Answer closed = close(owner);
    EXPECT_EQ(closed.out.value(u"gInCanLine").toInt(), done.regproc.toInt());
}

TEST_P(PostingTest, WithoutTransactionCancellationKeepsTheChunksAlreadyWritten) {
    afterChunk_ = [&](server::ProcessContext& c, int posted) {
        // Waits for the second chunk, so that one chunk is already committed and another is still
        // pending when the cancellation arrives.
        if (posted != 2 * server::AccountingProcess::kChunk) return;
        c.call().core.sessions().requestCancel(c.runId());
        // Longer than the 250 ms between reads of the flag, so the check that follows this chunk
        // sees the request.
        QThread::msleep(300);
    };
    RawClient owner = loggedIn(kAna);
    ThreadCall call;
    call.trx = false;
    const Answer a = process(owner.sessionId, call);
    ASSERT_TRUE(a.status.ok());
    EXPECT_TRUE(a.cancelled);
    // The first chunk was committed before the second one's check; the second was rolled back.
    EXPECT_EQ(a.regproc, QString::number(server::AccountingProcess::kChunk));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), server::AccountingProcess::kChunk);
}

TEST_P(PostingTest, RecordsNamedByTheClientsDataAreReadFromTheTable) {
    // The client's copy of the range: keys of the first document, with a value the table does not
    // have (the posting takes the table's).
    DataPacket packet;
    // The first seven columns are in the same order as the SELECT below, which lets the loop copy
    // them by position. VAL_TRAN comes last and is filled by hand.
    for (const char* name : {"COD_EMPR", "NRO_DOCU", "CAM_RELA", "COD_CONC", "NAT_TRAN", "COD_CUEN", "COD_CCOS", "VAL_TRAN"})
        packet.fields.push_back(FieldDef{QString::fromLatin1(name), FieldType::String, 30});
    QSqlQuery q(server_->core().database().connection());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COD_EMPR, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS "
                                      "FROM NM_NCMOV WHERE NRO_DOCU = 'NOM202504-0001' AND COD_EMPR = 1")));
    while (q.next()) {
        PacketRow row;
        for (int i = 0; i < 7; ++i) row.push_back(Variant(q.value(i).toString()));
        // A value of 1 in every row makes the source visible: any lot line with that amount would
        // have come from the client's data.
        row.push_back(Variant(QStringLiteral("1")));
        packet.rows.push_back(row);
    }
    // One document has 30 records, which matches the range 1 to 30 given in the call.
    ASSERT_EQ(packet.rows.size(), 30u);
    RawClient owner = loggedIn(kAna);
    ThreadCall call;
    call.first = 1;
    call.last = 30;
    call.xmlData = encodeDataPacketText(packet);
    const Answer a = process(owner.sessionId, call);
    ASSERT_TRUE(a.status.ok()) << a.status.error_message();
    // Document 0001 has no invalid record, so the answer carries code 0 here.
    EXPECT_EQ(a.code, 0) << a.errorText.toStdString();
    EXPECT_EQ(a.regproc, QStringLiteral("30"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED WHERE VAL_TRAN = 1")), 0);
    EXPECT_NEAR(documentBalances()[QStringLiteral("NOM202504-0001")], 0.0, 0.005);
}

TEST_P(PostingTest, SomeoneElsesRunIsRefused) {
    RawClient ana = loggedIn(kAna);
    // Luis sends Ana's session number. The refusal comes as a gRPC status, not as an error text in
    // the answer, and closing her run is refused in the same way.
    const Answer foreign = process(ana.sessionId, {}, kLuis);
    EXPECT_EQ(foreign.status.error_code(), grpc::StatusCode::PERMISSION_DENIED);
    RawClient luis = loggedIn(kLuis);
    const auto closeForeign = luis.generic(QStringLiteral("&CerrarProceso"), {Variant::fromInt32(ana.sessionId)});
    EXPECT_EQ(closeForeign.status.error_code(), grpc::StatusCode::PERMISSION_DENIED);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), 0);
    // The lot header is checked as well as the lines, since a refused call must not even create
    // the lot.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTEC")), 0);
}

TEST_P(PostingTest, ParametersAreCheckedBeforeAnythingIsWritten) {
    RawClient owner = loggedIn(kAna);
    // A complete, valid parameter array is built, unpacked and changed in one value, so the lot
    // name is the only possible reason for the refusal.
    Variant data = threadData(owner.sessionId, {});
    // Without the lot name.
    NamedValues p = server::readParameterArray(data);
    // Blanks instead of an empty text: a name made only of spaces must count as no name.
    p.set(QStringLiteral("gStNumLote"), Variant(QStringLiteral("   ")));
    const Answer a = answerOf(owner.generic(QStringLiteral("Procesar"), makeParameterArray(p).elements()));
    ASSERT_TRUE(a.status.ok());
    EXPECT_EQ(a.code, 1);
    EXPECT_EQ(a.errorText, QStringLiteral("No ha establecido un lote válido."));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTEC")), 0);
}

QUENDA_POSTING_SUITE(PostingTest);

}  // namespace
