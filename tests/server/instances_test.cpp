// Two server instances on one database, as several quenda-appserver processes share one
// PostgreSQL: whatever a session does on one instance holds on the other at once (its log-in, its
// log-out, a cancellation of its run), because every piece of a session's state is a database row.
// The same on SQLite, where a cancellation must also get past the posting's write lock.
// Each instance keeps the sessions it has seen in memory: a session that ends anywhere, or
// expires, must be refused by every instance that still holds it there.
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <libpq-fe.h>
#include <poll.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "postingservertest.h"
#include "server/accounting/accountingprocess.h"
#include "server/processes/processregistry.h"
#include "platform/format/datetime.h"
#include "server/security/useradmin.h"
#include "server/service/appserver.h"
#include "server/service/appservercore.h"

using namespace quenda;
using namespace quenda::testing;
using server::NamedValues;

namespace {

class InstancesTest : public PostingServerTest {
protected:
    void SetUp() override {
        PostingServerTest::SetUp();
        if (IsSkipped()) return;
        server::ProcessRegistry registry;
        server::registerBuiltinProcesses(registry);
        server::AccountingProcess::registerIn(registry, {});
        server::ServerOptions options{server_->databaseSettings(), 24};
        secondCore_ = std::make_shared<server::AppServerCore>(options, std::move(registry));
        second_ = std::make_unique<server::AppServer>(secondCore_);
        second_->start(server::ListenOptions{QStringLiteral("127.0.0.1:0"), {}, {}});
        // On PostgreSQL an instance trusts its memory once its listening connection is up.
        ASSERT_TRUE(eventually([&] { return server_->core().sessions().cacheActive() && secondCore_->sessions().cacheActive(); }));
    }
    void TearDown() override {
        if (second_) second_->shutdown();
        second_.reset();
        secondCore_.reset();
    }

    std::shared_ptr<grpc::Channel> secondChannel() {
        if (std::get<1>(GetParam()) == Transport::InProcess) return second_->inProcessChannel();
        return grpc::CreateChannel(QStringLiteral("127.0.0.1:%1").arg(second_->port()).toStdString(),
                                   grpc::InsecureChannelCredentials());
    }
    // A client of the second instance that carries the session opened on the first.
    RawClient onSecond(const RawClient& first) {
        RawClient c(secondChannel());
        c.token = first.token;
        c.sessionId = first.sessionId;
        return c;
    }

    static bool eventually(const std::function<bool()>& condition) {
        QElapsedTimer t;
        t.start();
        while (!condition() && t.elapsed() < 10000) QThread::msleep(5);
        return condition();
    }

    std::shared_ptr<server::AppServerCore> secondCore_;
    std::unique_ptr<server::AppServer> second_;
};

TEST_P(InstancesTest, ASessionHoldsOnEveryInstanceAndItsLogOutAtOnceOnAll) {
    RawClient first = loggedIn(kAna);
    RawClient second = onSecond(first);
    EXPECT_TRUE(second.call("BuscarFechaServidor", {}).status.ok());
    EXPECT_TRUE(answerOf(second.generic(QStringLiteral("&Ping"), {})).status.ok());

    first.logout();
    ASSERT_TRUE(first.lastStatus.ok()) << first.lastStatus.error_message();
    EXPECT_EQ(second.call("BuscarFechaServidor", {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(second.generic(QStringLiteral("&Ping"), {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
}

TEST_P(InstancesTest, AUserDisabledFromOutsideIsRefusedAtOnceOnEveryInstance) {
    RawClient first = loggedIn(kAna);
    RawClient second = onSecond(first);
    RawClient luis = loggedIn(kLuis);
    for (RawClient* c : {&first, &second, &luis}) ASSERT_TRUE(answerOf(c->generic(QStringLiteral("&Ping"), {})).status.ok());
    EXPECT_TRUE(secondCore_->sessions().cacheActive());

    // As `quenda-appserver user disable` does: a database connection of its own, no server.
    {
        server::Database outside(server_->databaseSettings());
        EXPECT_EQ(server::UserAdmin(outside).setEnabled(QString::fromLatin1(kAna.code), false), 1);
    }
    EXPECT_EQ(first.generic(QStringLiteral("&Ping"), {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(second.generic(QStringLiteral("&Ping"), {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_TRUE(answerOf(luis.generic(QStringLiteral("&Ping"), {})).status.ok());
    server::UserAdmin(server_->core().database()).setEnabled(QString::fromLatin1(kAna.code), true);
}

// Clients pinging on both instances while the session is logged out: no call that starts after
// the log-out has returned may still get through, whichever instance and thread serves it.
TEST_P(InstancesTest, NoCallThatStartsAfterALogOutGetsThroughOnAnyInstance) {
    RawClient owner = loggedIn(kAna);
    std::atomic<bool> loggedOut{false};
    std::atomic<int> lateSuccesses{0}, calls{0};
    std::vector<std::thread> pingers;
    for (int i = 0; i < 6; ++i)
        pingers.emplace_back([&, i] {
            RawClient c = i % 2 ? onSecond(owner) : RawClient(server_->channel(std::get<1>(GetParam())));
            c.token = owner.token;
            for (int n = 0; n < 400; ++n) {
                const bool after = loggedOut.load();
                const bool ok = c.generic(QStringLiteral("&Ping"), {}).status.ok();
                ++calls;
                if (after && ok) ++lateSuccesses;
                if (after && !ok) break;
            }
        });
    while (calls.load() < 60) QThread::msleep(1);
    owner.logout();
    ASSERT_TRUE(owner.lastStatus.ok()) << owner.lastStatus.error_message();
    loggedOut = true;
    for (std::thread& t : pingers) t.join();
    EXPECT_EQ(lateSuccesses.load(), 0);
}

TEST_P(InstancesTest, ASessionKeptInMemoryStillExpiresOnTime) {
    RawClient first = loggedIn(kAna);
    RawClient second = onSecond(first);
    {
        const QDateTime soon = QDateTime::currentDateTime().addMSecs(1500);
        QSqlQuery q(server_->core().database().connection());
        ASSERT_TRUE(q.prepare(QStringLiteral("UPDATE GN_SESIO SET FEC_VENC = :V WHERE RMT_SESI = :S")));
        q.bindValue(QStringLiteral(":V"), server_->core().database().dialect().bindValue(Variant::fromDate(fromQDateTime(soon))));
        q.bindValue(QStringLiteral(":S"), first.sessionId);
        ASSERT_TRUE(q.exec());
    }
    QElapsedTimer sinceChange;
    sinceChange.start();
    ASSERT_TRUE(answerOf(first.generic(QStringLiteral("&Ping"), {})).status.ok());
    ASSERT_TRUE(answerOf(second.generic(QStringLiteral("&Ping"), {})).status.ok());
    ASSERT_LT(sinceChange.elapsed(), 1200) << "too slow a machine to see the session alive before it expires";
    QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 1600 - sinceChange.elapsed())));
    EXPECT_EQ(first.generic(QStringLiteral("&Ping"), {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(second.generic(QStringLiteral("&Ping"), {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
}

// On PostgreSQL an instance learns of ended sessions from its listening connection: while that
// connection is lost, whatever ends elsewhere goes unheard, so the instance must read every
// session from the database until it listens again, and trust nothing it held before.
TEST_P(InstancesTest, AnInstanceThatLostItsListeningConnectionTrustsNoSessionItHolds) {
    if (std::get<0>(GetParam()) != Backend::Postgres) GTEST_SKIP() << "PostgreSQL's notifications";
    RawClient first = loggedIn(kAna);
    RawClient second = onSecond(first);
    ASSERT_TRUE(answerOf(second.generic(QStringLiteral("&Ping"), {})).status.ok());

    EXPECT_GE(scalar(QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                    "WHERE application_name = 'quenda-sesiones' AND datname = current_database()")),
              2);
    ASSERT_TRUE(eventually([&] { return !secondCore_->sessions().cacheActive(); }));
    first.logout();
    ASSERT_TRUE(first.lastStatus.ok()) << first.lastStatus.error_message();
    EXPECT_EQ(second.generic(QStringLiteral("&Ping"), {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);

    ASSERT_TRUE(eventually([&] { return secondCore_->sessions().cacheActive(); })) << "the listening connection came not back";
    EXPECT_EQ(second.generic(QStringLiteral("&Ping"), {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    // Listening again: a log-out on the first instance counts at once on the second.
    RawClient again = loggedIn(kAna);
    RawClient againOnSecond = onSecond(again);
    ASSERT_TRUE(answerOf(againOnSecond.generic(QStringLiteral("&Ping"), {})).status.ok());
    again.logout();
    EXPECT_EQ(againOnSecond.generic(QStringLiteral("&Ping"), {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
}

// An instance hears of ended sessions when its own listening connection gets round to it, which
// a loaded machine can put off: a log-out or a disable returns only once every instance listening
// has answered that it heard. Here a slow listener answers only after a while.
TEST_P(InstancesTest, EndingSessionsReturnsOnlyOnceEveryListeningInstanceHasAnswered) {
    if (std::get<0>(GetParam()) != Backend::Postgres) GTEST_SKIP() << "PostgreSQL's notifications";
    const server::DatabaseSettings& db = server_->databaseSettings();
    const QByteArray host = db.host.toUtf8(), port = QByteArray::number(db.port), name = db.databaseName.toUtf8(),
                     user = db.user.toUtf8(), password = db.password.toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "password", "application_name", nullptr};
    const char* values[] = {host.constData(), port.constData(), name.constData(), user.constData(),
                            password.isEmpty() ? nullptr : password.constData(), "quenda-sesiones", nullptr};
    PGconn* slow = PQconnectdbParams(keys, values, 0);
    ASSERT_EQ(PQstatus(slow), CONNECTION_OK) << PQerrorMessage(slow);
    PQclear(PQexec(slow, "LISTEN quenda_sesiones"));
    std::atomic<bool> answered{false};
    std::thread listener([&] {
        pollfd in{PQsocket(slow), POLLIN, 0};
        for (int waited = 0; waited < 100; ++waited) {
            if (::poll(&in, 1, 100) > 0 && PQconsumeInput(slow))
                if (PGnotify* n = PQnotifies(slow)) {
                    const QByteArray payload(n->extra);
                    PQfreemem(n);
                    QThread::msleep(300);
                    answered = true;
                    const char* params[] = {"quenda_sesiones_vistas", payload.constData()};
                    PQclear(PQexecParams(slow, "SELECT pg_notify($1, $2)", 2, nullptr, params, nullptr, nullptr, 0));
                    return;
                }
        }
    });
    RawClient ana = loggedIn(kAna);
    EXPECT_EQ(server::UserAdmin(server_->core().database()).setEnabled(QStringLiteral("ANA"), false), 1);
    EXPECT_TRUE(answered.load()) << "the disable returned before every listener had heard it";
    listener.join();
    PQfinish(slow);
    server::UserAdmin(server_->core().database()).setEnabled(QStringLiteral("ANA"), true);
}

TEST_P(InstancesTest, ACancellationSentToOneInstanceStopsTheRunOnTheOtherWithNothingOfItLeft) {
    // The first chunk waits inside the posting transaction until the request got through, and
    // then as long as the cancellation flag may take to be read again.
    std::promise<void> posting, requested;
    bool signalled = false;
    afterChunk_ = [&](server::ProcessContext&, int) {
        if (signalled) return;
        signalled = true;
        posting.set_value();
        requested.get_future().wait_for(std::chrono::seconds(30));
        QThread::msleep(300);
    };
    RawClient owner = loggedIn(kAna);
    RawClient second = onSecond(owner);
    auto run = std::async(std::launch::async, [&] { return process(owner.sessionId, ThreadCall{}); });
    ASSERT_EQ(posting.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    // SQLite serves one instance (two would take turns on the file's write lock, which the
    // posting holds): there the request goes to the instance that posts, and must get through
    // while its range is still being written.
    RawClient& elsewhere = std::get<0>(GetParam()) == Backend::Postgres ? second : owner;
    NamedValues p;
    p.set(QStringLiteral("gInSesionID"), Variant::fromInt32(owner.sessionId));
    ASSERT_EQ(elsewhere.generic(QStringLiteral("&SolicitarCancelacion"), server::makeParameterArray(p).elements())
                  .result.toInt(),
              0);
    requested.set_value();
    const Answer stopped = run.get();
    ASSERT_TRUE(stopped.status.ok()) << stopped.status.error_message();
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CT_LOTED")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE EST_MOVI = 'C'")), 0);

    // The run closes on the second instance, once.
    const Answer closed = answerOf(elsewhere.generic(QStringLiteral("&CerrarProceso"), {Variant::fromInt32(owner.sessionId)}));
    ASSERT_TRUE(closed.status.ok()) << closed.status.error_message();
    EXPECT_EQ(closed.out.value(u"gInCanLine").toInt(), 0);
}

QUENDA_POSTING_SUITE(InstancesTest);

}  // namespace
