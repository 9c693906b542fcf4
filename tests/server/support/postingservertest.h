/*
 * Carries a posting test from its figures to a decoded answer. A ThreadCall describes one worker's
 * share of the run; it becomes named parameters and then the array with the control markers, which
 * a freshly logged-in RawClient sends as "Procesar". The reply is unpacked into an Answer, and the
 * fixture's query helpers read what the run left in the database. The run's number is the session
 * number of the owning client, so a test logs the owner in first, passes that number to each
 * process() call and gives the same client to close().
 */
#pragma once
// What the posting tests share: the demo data's figures, one worker thread's call as the client
// sends it, the answer as the client reads it, and a fixture that starts the real server with
// the posting on each database and transport. Main thread, one fixture per test.
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "platform/format/datetime.h"
#include "rawclient.h"
#include "server/database/database.h"
#include "server/processes/variantarrays.h"
#include "testserver.h"

namespace quenda::testing {

// The demo data of 150 employees: 4,500 records of company 1 with five invalid ones, 300 of
// company 2.
inline constexpr int kEmployees = 150;
// 150 * 30 = 4500 for company 1, and 150 / 15 = 10 employees * 30 = 300 for company 2, together
// 4800. The division is an integer one, so another kEmployees should be a multiple of 15 if the
// proportion is to hold.
inline constexpr int kRunRecords = kEmployees * 30 + (kEmployees / 15) * 30;  // both companies
inline constexpr int kCompanyRecords = kEmployees * 30;
inline constexpr int kOtherCompanyRecords = kRunRecords - kCompanyRecords;
inline constexpr int kInvalid = 5;
// 4500 - 5 = 4495, what a complete run of company 1 can post.
inline constexpr int kPostable = kCompanyRecords - kInvalid;
inline const QString kLot = QStringLiteral("20250430Liquida");
inline const QString kErrorText = QStringLiteral("El proceso terminó con errores. Por favor verifique el Log");

// The defaults describe a run done by a single thread: positions 1 to 4800, both ends included and
// counted over both companies, with the transaction marker on.
struct ThreadCall {
    int threadId = 1;
    int first = 1;
    int last = kRunRecords;
    bool trx = true;
    bool reprocess = false;
    QString xmlData;
    QString lot = kLot;
};

// `code` stays at -1 when the call itself failed, so a test can tell that from a result the server
// returned; `status` then holds the reason.
struct Answer {
    grpc::Status status;
    int code = -1;
    QString errorText;
    QString regproc;
    bool cancelled = false;
    QString textLog;
    QString xmlErrors;
    server::NamedValues out;
};

// Sets only the thread and its positions; the lot, the transaction and reprocess flags and the XML
// text keep their defaults.
inline ThreadCall range(int threadId, int first, int last) {
    ThreadCall t;
    t.threadId = threadId;
    t.first = first;
    t.last = last;
    return t;
}

// The run's named parameters as the process form fills them.
inline server::NamedValues postingParameters(const ThreadCall& t) {
    server::NamedValues p;
    p.set(QStringLiteral("gDtFecProc"), Variant(fromQDate(QDate(2025, 4, 30))));
    p.set(QStringLiteral("gSmCodCont"), Variant::fromInt16(1));
    p.set(QStringLiteral("gSmCodIpro"), Variant::fromInt16(1));
    p.set(QStringLiteral("gStNumLote"), Variant(t.lot));
    p.set(QStringLiteral("gStObserva"), Variant(QStringLiteral("LOTE 20250430 Liquidacion mensual")));
    p.set(QStringLiteral("gBoRepMarc"), Variant(t.reprocess));
    p.set(QStringLiteral("gBoEnvData"), Variant(true));
    return p;
}

// The parameter array followed by the ten thread-control markers.
inline Variant threadData(int runId, const ThreadCall& t, const server::NamedValues& params) {
    using server::appendSpecialElement;
    // The named parameters go in first and the markers are appended behind them. Marker values are
    // sent as text, numbers and flags included.
    Variant data = server::makeParameterArray(params);
    appendSpecialElement(data, QStringLiteral("<%__THREADID%>"), QString::number(t.threadId));
    // The number of the run, which is the owner's session and not that of the worker making the
    // call.
    appendSpecialElement(data, QStringLiteral("<%__SESSIONID%>"), QString::number(runId));
    appendSpecialElement(data, QStringLiteral("<%__IDXMINIMO%>"), QString::number(t.first));
    appendSpecialElement(data, QStringLiteral("<%__IDXMAXIMO%>"), QString::number(t.last));
    appendSpecialElement(data, QStringLiteral("<%__DEBUGMODE%>"), QStringLiteral("0"));
    appendSpecialElement(data, QStringLiteral("<%__SQL%>"), QStringLiteral("SELECT * FROM NM_NCMOV"));
    appendSpecialElement(data, QStringLiteral("<%__TRX%>"), t.trx ? QStringLiteral("1") : QStringLiteral("0"));
    appendSpecialElement(data, QStringLiteral("<%__PROGRESSBUFFER%>"), QStringLiteral("1"));
    appendSpecialElement(data, QStringLiteral("<%__LOGCACHE%>"), QStringLiteral("0"));
    appendSpecialElement(data, QStringLiteral("<%__XMLDADA%>"), t.xmlData);
    return data;
}

// The usual form, with parameters derived from the call itself; the other overload lets a test
// send parameters that do not match `t`.
inline Variant threadData(int runId, const ThreadCall& t) { return threadData(runId, t, postingParameters(t)); }

// Unpacks the answer array: the error text at position 0, the special elements by their tags, and
// the named output parameters from what is left.
inline Answer answerOf(const RawClient::CallResult& call) {
    using server::extractSpecialElement;
    Answer a;
    a.status = call.status;
    // Leaves before args[1] is touched, since a failed call may have brought back no arguments.
    if (!call.status.ok()) return a;
    a.code = call.result.toInt();
    // A copy, because `call` is const and the array is changed below.
    Variant out = call.args[1];
    a.errorText = out.at(0).toString();
    a.xmlErrors = extractSpecialElement(out, QStringLiteral("<%XMLERRORS%>"));
    a.textLog = extractSpecialElement(out, QStringLiteral("<%TEXTOLOG%>"));
    // The marker counts as a flag: any text in it means cancelled, whatever the text says.
    a.cancelled = !extractSpecialElement(out, QStringLiteral("<%CANCELADO%>")).isEmpty();
    a.regproc = extractSpecialElement(out, QStringLiteral("<%REGPROC%>"));
    // Position 0 is the error text and not a named parameter, so it is dropped before the rest is
    // read as parameters. It has to be read before this point.
    out.removeAt(0);
    a.out = server::readParameterArray(out);
    return a;
}

using PostingParam = std::tuple<Backend, Transport>;

// Each test gets its own server, so what one test posts cannot reach the next. Helpers that take
// `on` use that server when it is given and `server_` otherwise, which lets a test compare two
// servers.
class PostingServerTest : public ::testing::TestWithParam<PostingParam> {
protected:
    void SetUp() override {
        QString reason;
        // The skip returns from SetUp before a server is made, and the test body is then not run,
        // so `server_` is not used while null.
        if (!backendAvailable(std::get<0>(GetParam()), &reason)) GTEST_SKIP() << reason.toStdString();
        server_ = makeServer();
    }

    // Joins two sources of hooks: those passed in run first, then the fixture's own members. The
    // members are looked up at each call, so a test can set or replace afterChunk_ and
    // afterChecking_ after the server has started. The lambdas hold `this`, so a server made here
    // must not call them once the fixture is gone.
    std::unique_ptr<TestServer> makeServer(server::PostingHooks hooks = {}) {
        return std::make_unique<TestServer>(std::get<0>(GetParam()), kEmployees, [&] {
            server::PostingHooks all;
            // `h` is a copy because `hooks` is a parameter and ends when makeServer returns, while
            // the server goes on using the lambda.
            all.afterChunk = [this, h = hooks.afterChunk](server::ProcessContext& c, int posted) {
                if (h) h(c, posted);
                if (afterChunk_) afterChunk_(c, posted);
            };
            all.afterChecking = [this, h = hooks.afterChecking](server::ProcessContext& c) {
                if (h) h(c);
                if (afterChecking_) afterChecking_(c);
            };
            return all;
        }());
    }

    RawClient loggedIn(const TestUser& user, int company = 1, TestServer* on = nullptr) {
        RawClient c((on ? on : server_.get())->channel(std::get<1>(GetParam())));
        const auto reply = c.login(user.code, user.password, company);
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // After a refused login the caller still gets a client, but one without a token.
        EXPECT_EQ(reply.result(), 0) << reply.error_text();
        return c;
    }

    // One worker thread's call: its own session, the run's number in the markers.
    Answer process(int runId, const ThreadCall& t, const TestUser& user = kAna, TestServer* on = nullptr, int company = 1) {
        RawClient worker = loggedIn(user, company, on);
        return answerOf(worker.generic(QStringLiteral("Procesar"), threadData(runId, t).elements()));
    }

    Answer close(RawClient& owner) {
        // Sends the owner's own session number, so this must be the client whose number was given
        // to process() as `runId`.
        return answerOf(owner.generic(QStringLiteral("&CerrarProceso"), {Variant::fromInt32(owner.sessionId)}));
    }

    // Gives -1 when the query returns no row. A NULL reads as 0, so a SUM over no lines gives 0
    // and not -1.
    double scalar(const QString& sql, TestServer* on = nullptr) {
        QSqlQuery q((on ? on : server_.get())->core().database().connection());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0).toDouble() : -1;
    }

    // The lot's lines as text, in line order, for comparing lots.
    QStringList lotLines(TestServer* on = nullptr) {
        // Only lines of kLot are read, so a call with another `lot` is not seen here. The thread
        // column is left out, which lets lots written with different thread splits compare equal.
        QSqlQuery q((on ? on : server_.get())->core().database().connection());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT NUM_LINE, NRO_DOCU, CAM_RELA, COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS, "
                                          "VAL_TRAN, COD_TERC FROM CT_LOTED WHERE NUM_LOTE = '%1' ORDER BY NUM_LINE")
                               .arg(kLot)));
        QStringList lines;
        while (q.next()) {
            QStringList values;
            // The 9 is the number of columns in the SELECT above and has to change with it.
            for (int i = 0; i < 9; ++i) values << q.value(i).toString();
            lines << values.join(u'|');
        }
        return lines;
    }

    // Debits count as plus and credits as minus, so a balanced document gives 0: D 100, C 60 and C
    // 40 add up to 100 - 60 - 40. The caller should allow for rounding, as the sums are read as
    // doubles.
    std::map<QString, double> documentBalances() {
        QSqlQuery q(server_->core().database().connection());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT NRO_DOCU, SUM(CASE WHEN NAT_TRAN = 'D' THEN VAL_TRAN ELSE -VAL_TRAN END) "
                                          "FROM CT_LOTED WHERE NUM_LOTE = '%1' GROUP BY NRO_DOCU")
                               .arg(kLot)));
        std::map<QString, double> balances;
        while (q.next()) balances[q.value(0).toString()] = q.value(1).toDouble();
        return balances;
    }

    std::unique_ptr<TestServer> server_;
    std::function<void(server::ProcessContext&, int)> afterChunk_;
    std::function<void(server::ProcessContext&)> afterChecking_;
};

// Instantiates a posting suite on both databases and both transports.
#define QUENDA_POSTING_SUITE(Suite)                                                                              \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                                    \
                             ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres),           \
                                                ::testing::Values(Transport::InProcess, Transport::Tcp)),        \
                             [](const auto& p) {                                                                 \
                                 return (backendName(std::get<0>(p.param)) + transportName(std::get<1>(p.param))) \
                                     .toStdString();                                                             \
                             })

}  // namespace quenda::testing
