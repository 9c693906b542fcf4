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

struct ServerOptions {
    DatabaseSettings database;
    int sessionLifetimeHours = 24;
};

// What a connection names when it asks for a remote module.
struct ModuleRequest {
    QString serverGuid, serverName, ownServerGuid, ownServerName;
};

class AppServerCore {
public:
    AppServerCore(ServerOptions options, ProcessRegistry registry);
    ~AppServerCore();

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
