/*
 * Builds the application server in a fixed order: file and folder, process registry, core, schema,
 * demo data, start. Publishing the channel factory comes last, so connections find the server only
 * once it runs; destruction withdraws the factory first.
 */
#include "host/connection/embeddedserver.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "host/connection/embeddedchannel.h"
#include "server/database/schemamigrator.h"
#include "server/demo/demodata.h"
#include "server/processes/processregistry.h"
#include "server/service/appserver.h"
#include "server/service/appservercore.h"

namespace quenda {

struct EmbeddedServer::Impl {
    QString file;
    std::unique_ptr<server::AppServer> server;
};

QString EmbeddedServer::defaultDatabaseFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Selvanor/Quenda/quenda.db");
}

EmbeddedServer::EmbeddedServer(const EmbeddedServerOptions& options) : impl_(std::make_unique<Impl>()) {
    impl_->file = options.databaseFile.isEmpty() ? defaultDatabaseFile() : options.databaseFile;
    // SQLite creates a missing database file but not the folders above it.
    QDir().mkpath(QFileInfo(impl_->file).absolutePath());
    server::ServerOptions serverOptions;
    serverOptions.database = server::DatabaseSettings::sqlite(impl_->file);
    server::ProcessRegistry registry;
    server::registerBuiltinProcesses(registry);
    if (options.registerProcesses)
        options.registerProcesses(registry);
    // The registry is moved into the core, so every process must be registered before this line.
    auto core = std::make_shared<server::AppServerCore>(serverOptions, std::move(registry));
    // Migration has to precede seeding, which needs the tables to exist.
    server::SchemaMigrator(core->database()).migrate();
    if (options.seedDemoData) {
        server::DemoOptions demo;
        demo.userCode = options.demoUser;
        demo.userPassword = options.demoPassword;
        server::DemoData::seed(core->database(), demo);
    }
    impl_->server = std::make_unique<server::AppServer>(core);
    impl_->server->start(std::nullopt);
    // The factory captures a plain pointer and does not keep the server alive; the destructor must
    // clear the factory before the server goes.
    server::AppServer* running = impl_->server.get();
    setEmbeddedChannelFactory([running] { return running->inProcessChannel(); });
}

EmbeddedServer::~EmbeddedServer() {
    setEmbeddedChannelFactory({});
    impl_->server->shutdown();
}

QString EmbeddedServer::databaseFile() const { return impl_->file; }

}  // namespace quenda
