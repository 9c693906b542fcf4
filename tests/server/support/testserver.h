#pragma once
// A real application server for tests: a throw-away database (a SQLite file, or a PostgreSQL
// database of its own on the server named by QUENDA_TEST_PG), migrated and seeded with a small
// demo, a few users with known passwords, test process functions, and the server listening on
// loopback TCP and on the in-process channel. One per test; main thread.

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

#include <grpcpp/channel.h>

#include "server/service/appserver.h"
#include <ostream>

#include "server/accounting/accountingprocess.h"
#include "server/service/appservercore.h"

namespace quenda::testing {

enum class Backend { Sqlite, Postgres };
enum class Transport { InProcess, Tcp };

QString backendName(Backend b);
QString transportName(Transport t);
// Readable parameter values in test listings.
inline void PrintTo(Backend b, std::ostream* os) { *os << backendName(b).toStdString(); }
inline void PrintTo(Transport t, std::ostream* os) { *os << transportName(t).toStdString(); }
// False (and the reason) when the backend cannot run here: PostgreSQL without QUENDA_TEST_PG.
bool backendAvailable(Backend b, QString* reason = nullptr);

// Users of the fixture (company rights; all but NOPROG may run QPyvorin).
struct TestUser {
    const char* code;
    const char* password;
};
inline constexpr TestUser kAna{"ANA", "clave-ana-1"};      // companies 1 and 2
inline constexpr TestUser kLuis{"LUIS", "clave-luis-2"};   // company 1
inline constexpr TestUser kEva{"EVA", "clave-eva-3"};      // company 2
inline constexpr TestUser kNoProg{"NOPROG", "clave-np-4"};  // company 1, no program

inline constexpr const char* kModuleName = "QPyvorin.QPyvorinDmr";
inline constexpr const char* kModuleGuid = "{6B1D2C4E-0F3A-4B5C-9D7E-1A2B3C4D5E6F}";

class TestServer {
public:
    explicit TestServer(Backend backend, int employees = 10);
    // A server whose options `configure` adjusts (limits, login policy, time limits).
    TestServer(Backend backend, const std::function<void(server::ServerOptions&)>& configure, int employees = 10);
    // A server whose QPyvorin functions are the real accounting posting (with `hooks`) instead
    // of the stand-in the protocol tests use.
    TestServer(Backend backend, int employees, server::PostingHooks hooks);
    ~TestServer();

    server::AppServerCore& core() { return *core_; }
    server::AppServer& server() { return *server_; }
    int port() const { return server_->port(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    std::shared_ptr<grpc::Channel> channel(Transport t);
    server::DatabaseSettings databaseSettings() const { return settings_; }
    Backend backend() const { return backend_; }

    // The PostgreSQL connection settings of QUENDA_TEST_PG with another database name.
    static server::DatabaseSettings postgresSettings(const QString& databaseName);

private:
    void start(int employees, const std::optional<server::PostingHooks>& posting,
               const std::function<void(server::ServerOptions&)>& configure = {});

    Backend backend_;
    QTemporaryDir dir_;
    QString pgDatabase_;
    server::DatabaseSettings settings_;
    std::shared_ptr<server::AppServerCore> core_;
    std::unique_ptr<server::AppServer> server_;
};

// A PostgreSQL database of its own for a test (created on construction, dropped on destruction).
class ScratchPostgresDatabase {
public:
    ScratchPostgresDatabase();
    ~ScratchPostgresDatabase();
    const QString& name() const { return name_; }

private:
    QString name_;
};

}  // namespace quenda::testing
