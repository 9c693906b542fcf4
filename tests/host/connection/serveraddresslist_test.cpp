/*
 * Checks how the text of a computer name becomes a list of server addresses, and that a connection
 * given such a list works when one instance is down. The parsing test compares the entries, the
 * loopback verdict and the gRPC target built from them. The failover test then puts a dead address
 * ahead of the fixture's server and goes through open, login and a call.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fixture.h"
#include "host/connection/connectionerror.h"
#include "host/connection/serveraddresslist.h"

using namespace quenda;
using namespace quenda::testing;

namespace {

TEST(ServerAddressListTest, ReadsOneServerAListOfInstancesOrAGrpcTarget) {
    struct Case {
        const char* text;
        QStringList entries;
        bool loopback;
        const char* target;  // nullptr: not checked
    } cases[] = {
        {"", {}, false, nullptr},
        {"127.0.0.1:50051", {"127.0.0.1:50051"}, true, "127.0.0.1:50051"},
        {"servidor.empresa:50051", {"servidor.empresa:50051"}, false, "servidor.empresa:50051"},
        {" 127.0.0.1:1, 127.0.0.2:2;localhost:3 ", {"127.0.0.1:1", "127.0.0.2:2", "localhost:3"}, true,
         "ipv4:127.0.0.1:1,127.0.0.2:2,127.0.0.1:3"},
        {"127.0.0.1:1,10.0.0.7:2", {"127.0.0.1:1", "10.0.0.7:2"}, false, "ipv4:127.0.0.1:1,10.0.0.7:2"},
        {"[::1]:7,[::1]:8", {"[::1]:7", "[::1]:8"}, true, "ipv6:[::1]:7,[::1]:8"},
        {"127.0.0.1:1,127.0.0.1:1", {"127.0.0.1:1"}, true, "127.0.0.1:1"},
        {"dns:///quenda.empresa:50051", {"dns:///quenda.empresa:50051"}, false, "dns:///quenda.empresa:50051"},
        {"ipv4:127.0.0.1:1,127.0.0.1:2", {"ipv4:127.0.0.1:1,127.0.0.1:2"}, true, "ipv4:127.0.0.1:1,127.0.0.1:2"},
    };
    for (const Case& c : cases) {
        const ServerAddressList list = ServerAddressList::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(list.entries(), c.entries) << c.text;
        EXPECT_EQ(list.isLoopback(), c.loopback) << c.text;
        EXPECT_EQ(isLoopbackAddress(QString::fromLatin1(c.text)), c.loopback) << c.text;
        if (c.target) {
            EXPECT_EQ(list.channelTarget(), c.target) << c.text;
        }
    }
    // A port is required and must fit in 16 bits, which 70000 does not; one bad entry rejects the
    // whole list.
    for (const char* bad : {"servidor", "127.0.0.1:", "127.0.0.1:70000", "127.0.0.1:1,otro", "a:b:c"}) {
        try {
            ServerAddressList::parse(QString::fromLatin1(bad));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ConnectionError& e) {
            EXPECT_EQ(e.code(), int(grpc::StatusCode::INVALID_ARGUMENT)) << bad;
            EXPECT_NE(e.message().indexOf(u"equipo:puerto"), -1) << e.message().toStdString();
        }
    }
    // A list needs numeric addresses, so a name that does not resolve fails the target even though
    // the other entry is usable.
    EXPECT_THROW(ServerAddressList::parse(QStringLiteral("no-existe.invalid:1,127.0.0.1:2")).channelTarget(),
                 ConnectionError);
    // The target carries one address family prefix, so IPv4 and IPv6 entries cannot share a list.
    EXPECT_THROW(ServerAddressList::parse(QStringLiteral("127.0.0.1:1,[::1]:2")).channelTarget(), ConnectionError);
}

class ServerAddressFailoverTest : public ConnectionFixture {};

// An instance that is down is left out: with its address first in the list, every new connection
// of the process still opens and logs in on the instance that answers.
TEST_P(ServerAddressFailoverTest, ConnectionsCarryOnWithTheInstancesThatAnswer) {
    // A loopback port that nothing listens on any more.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0, so bind picks a free port and getsockname reads it back. The socket
    // never listens, and closing it leaves a port that refuses connections.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);
    const QString down = QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
    for (int i = 0; i < 4; ++i) {
        auto c = connection();
        // Replaces the single address set by connection(), with the dead instance first so that it
        // cannot be passed over by order alone.
        c->SetComputerName(down + u',' + server_->address());
        c->Open();
        QString error;
        EXPECT_EQ(c->Login(QString::fromLatin1(kAna.code), QString::fromLatin1(kAna.password), 1, QStringLiteral("QPyvorin"),
                           &error),
                  0)
            << error.toStdString();
        EXPECT_NO_THROW(c->AppServer().call(QStringLiteral("BuscarFechaServidor")));
    }
}

// In-process connections use an empty computer name, so just the Tcp transport has an address list
// to test.
INSTANTIATE_TEST_SUITE_P(Servers, ServerAddressFailoverTest,
                         ::testing::Combine(::testing::Values(Backend::Sqlite), ::testing::Values(Transport::Tcp)),
                         connectionParamName);

}  // namespace
