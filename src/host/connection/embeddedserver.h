#pragma once
// The embedded-server entry: runs the application server inside this process, on a SQLite file
// (by default under the local data folder), creates or migrates its schema, seeds the demo data
// on first use, and makes connections with an empty computer name reach it through the
// in-process channel. One instance per process; start and stop it on the main thread.

#include <QString>

#include <functional>
#include <memory>

namespace quenda {

namespace server {
class ProcessRegistry;
}

struct EmbeddedServerOptions {
    // Default: <GenericDataLocation>/Selvanor/Quenda/quenda.db
    QString databaseFile;
    bool seedDemoData = true;
    // A user to create with the demo data (the host's own login user), with its password.
    QString demoUser;
    QString demoPassword;
    // Adds process functions of the embedding program (tests: functions of their own) after the
    // built-in ones; a later registration of the same program and name replaces an earlier one.
    std::function<void(server::ProcessRegistry&)> registerProcesses;
};

class EmbeddedServer {
public:
    // Throws Exception when the database cannot be prepared.
    explicit EmbeddedServer(const EmbeddedServerOptions& options = {});
    ~EmbeddedServer();  // the in-process channel goes away with it
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    QString databaseFile() const;
    static QString defaultDatabaseFile();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenda
