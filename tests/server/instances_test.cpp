// Two server instances on one database, as several quenda-appserver processes share one
// PostgreSQL: whatever a session does on one instance holds on the other at once (its log-in, its
// log-out, a cancellation of its run), because every piece of a session's state is a database row.
// The same on SQLite, where a cancellation must also get past the posting's write lock.
#include <QThread>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <future>

#include "postingservertest.h"
#include "server/accounting/accountingprocess.h"
#include "server/processes/processregistry.h"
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

TEST_P(InstancesTest, ACancellationSentToOneInstanceStopsTheRunOnTheOtherWithNothingOfItLeft) {
    std::promise<void> posting;
    bool signalled = false;
    afterChunk_ = [&](server::ProcessContext&, int) {
        if (!signalled) {
            signalled = true;
            posting.set_value();
        }
        QThread::msleep(20);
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
