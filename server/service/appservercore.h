#pragma once
// The application server without its transport: database, sessions, providers, late-bound
// methods, the process registry, the EjecutarSQL allow-list and the served modules. The gRPC
// service and tests call into it. Configure it (addProvider, allowedStatements) before serving;
// afterwards every member is safe to use from any number of threads at once.

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

#include "server/database/database.h"
#include "server/methods/methodtable.h"
#include "server/methods/statementallowlist.h"
#include "server/processes/processregistry.h"
#include "server/providers/provider.h"
#include "server/security/sessionstore.h"

namespace quenda::server {

// What bounds the memory that callers can make the server spend.
struct CallLimits {
    // Largest request of a call that carries no valid session yet (Identify, Login, the
    // late-bound login): a login is a few hundred bytes.
    int preLoginRequestBytes = 64 * 1024;
    // Largest request of any call: a worker thread's range of movement records.
    int maxRequestBytes = 512 * 1024 * 1024;
    // Requests above this size are large; at most `largeCallsAtOnce` of them are decoded and
    // served at a time, the others wait for their turn (within their deadline).
    int largeRequestBytes = 4 * 1024 * 1024;
    int largeCallsAtOnce = 8;
    // Memory that gRPC may use for all calls at once (its resource quota); 0: no quota.
    long long memoryQuotaBytes = 2LL * 1024 * 1024 * 1024;
};

struct ServerOptions {
    ServerOptions() = default;
    ServerOptions(DatabaseSettings db, int lifetimeHours)
        : database(std::move(db)), sessionLifetimeHours(lifetimeHours) {}

    DatabaseSettings database;
    int sessionLifetimeHours = 24;
    // Authenticated sessions kept in memory (SessionStore), so that most calls read no session
    // row; log-outs and disabled users still count at once on every instance.
    bool sessionCache = true;
    LoginPolicy login;
    CallLimits limits;
    // Longest run of one client command text; the server cancels it from outside.
    int clientTextTimeLimitMs = 300000;
};

// What a connection names when it asks for a remote module.
struct ModuleRequest {
    QString serverGuid, serverName, ownServerGuid, ownServerName;
};

class AppServerCore {
public:
    AppServerCore(ServerOptions options, ProcessRegistry registry);
    ~AppServerCore();

    const ServerOptions& options() const { return options_; }
    Database& database() { return *database_; }
    SessionStore& sessions() { return *sessions_; }
    const ProcessRegistry& processes() const { return registry_; }
    const MethodTable& methods() const { return methods_; }
    StatementAllowList& allowedStatements() { return allowList_; }
    const StatementAllowList& allowedStatements() const { return allowList_; }

    void addProvider(std::unique_ptr<Provider> provider);
    // Throws ServerError (not found) for an unknown name.
    Provider& provider(const QString& name);

    // The served module the request names, or nothing: the component's own identity when it has
    // one, else the standard identifier and name.
    std::optional<ServedModule> identify(const ModuleRequest& request) const;

private:
    ServerOptions options_;
    ProcessRegistry registry_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<SessionStore> sessions_;
    MethodTable methods_;
    StatementAllowList allowList_;
    QHash<QString, std::shared_ptr<Provider>> providers_;  // upper-case name → provider
};

}  // namespace quenda::server
