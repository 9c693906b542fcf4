#pragma once
// Creates and upgrades the server's schema from the versioned migration scripts built into the
// server (one list for SQLite, one for PostgreSQL). Each script runs in its own transaction and is
// recorded in GN_ESQUE; on PostgreSQL an advisory lock keeps several instances from migrating the
// same database at once. Use from one thread at a time.

#include <QString>

namespace quenda::server {

class Database;

class SchemaMigrator {
public:
    explicit SchemaMigrator(Database& db);

    int latestVersion() const;
    // 0 when the schema does not exist yet.
    int currentVersion();
    // Applies every pending script; returns how many ran. Throws ServerError when one fails (its
    // transaction is rolled back and the version stays where it was).
    int migrate();

private:
    struct Script {
        int version;
        QString name;
        QString path;
    };
    QList<Script> scripts() const;

    Database& db_;
};

}  // namespace quenda::server
