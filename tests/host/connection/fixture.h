/*
 * Starts a test server for each backend and transport pair and hands out connections aimed at it.
 * SetUp creates the server and installs the factory that in-process connections take their channel
 * from; TearDown removes it. connection() gives a configured but closed connection, and loggedIn()
 * builds on it by opening and logging in.
 */
#pragma once
// A real server for the connection tests, and a connection pointed at it: through the
// in-process channel (empty computer name) or over loopback TCP.

#include <gtest/gtest.h>

#include <memory>

#include "host/connection/embeddedchannel.h"
#include "host/connection/sdcomconnection.h"
#include "testserver.h"

namespace quenda::testing {

using ConnectionParam = std::tuple<Backend, Transport>;

class ConnectionFixture : public ::testing::TestWithParam<ConnectionParam> {
protected:
    void SetUp() override {
        QString reason;
        // A skip leaves SetUp here with server_ still null; the test body does not run, but
        // TearDown does.
        if (!backendAvailable(std::get<0>(GetParam()), &reason)) GTEST_SKIP() << reason.toStdString();
        server_ = std::make_unique<TestServer>(std::get<0>(GetParam()));
        TestServer* s = server_.get();
        // The factory keeps a bare pointer to the server, so TearDown has to clear it before
        // server_ is destroyed with the fixture.
        setEmbeddedChannelFactory([s] { return s->server().inProcessChannel(); });
    }
    void TearDown() override { setEmbeddedChannelFactory({}); }

    bool tcp() const { return std::get<1>(GetParam()) == Transport::Tcp; }
    // A connection to the test module, not yet open.
    std::unique_ptr<SDCOMConnection> connection() {
        auto c = std::make_unique<SDCOMConnection>();
        c->SetComputerName(tcp() ? server_->address() : QString());
        c->SetStandardServerName(QString::fromLatin1(kModuleName));
        c->SetStandardServerGUID(QString::fromLatin1(kModuleGuid));
        return c;
    }
    std::unique_ptr<SDCOMConnection> loggedIn(const TestUser& user, int company) {
        auto c = connection();
        c->Open();
        QString error;
        // A failed login is recorded as a test failure, yet the connection is still returned to
        // the caller.
        EXPECT_EQ(c->Login(QString::fromLatin1(user.code), QString::fromLatin1(user.password), company,
                           QStringLiteral("QPyvorin"), &error),
                  0)
            << error.toStdString();
        return c;
    }

    std::unique_ptr<TestServer> server_;
};

inline std::string connectionParamName(const ::testing::TestParamInfo<ConnectionParam>& p) {
    return (backendName(std::get<0>(p.param)) + transportName(std::get<1>(p.param))).toStdString();
}

// The names inside are unqualified, so a suite using this macro needs quenda::testing in scope.
#define QUENDA_CONNECTION_SUITE(Suite)                                                                   \
    INSTANTIATE_TEST_SUITE_P(Servers, Suite,                                                             \
                             ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres),   \
                                                ::testing::Values(Transport::InProcess, Transport::Tcp)), \
                             connectionParamName)

}  // namespace quenda::testing
