#include "server/database/database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

#include <map>
#include <unordered_map>

#include "server/common/servererror.h"
#include "server/database/connectionprobe.h"
#include "server/database/sqlitehooks.h"

namespace quenda::server {
namespace {

std::atomic<std::uint64_t> nextInstanceId{1};

// Names of connections still registered, across all instances: a thread that ends after its
// Database was destroyed must not remove a connection twice.
std::mutex liveMutex;
std::set<QString>& liveNames() {
    static std::set<QString> names;
    return names;
}

void removeConnection(const QString& name) {
    {
        std::lock_guard lock(liveMutex);
        if (!liveNames().erase(name)) return;
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

// Connection names of one thread, per Database instance; removed when the thread ends.
struct ThreadConnections {
    std::unordered_map<std::uint64_t, std::pair<QString, QString>> byInstance;  // rw, ro
    std::unordered_map<std::uint64_t, QString> sideByInstance;
    // Prepared statements by connection name, then by SQL text; dropped before their connection.
    std::map<QString, std::map<QString, std::unique_ptr<QSqlQuery>>> statements;
    ~ThreadConnections() {
        statements.clear();
        for (auto& [id, names] : byInstance) {
            if (!names.first.isEmpty()) removeConnection(names.first);
            if (!names.second.isEmpty()) removeConnection(names.second);
        }
        for (auto& [id, name] : sideByInstance) removeConnection(name);
    }
};

namespace {
thread_local ThreadConnections threadConnections;

// Forgets this thread's prepared statements of a connection that is about to be removed.
void dropStatements(const QString& connectionName) { threadConnections.statements.erase(connectionName); }
}

namespace {
// The PostgreSQL driver turns every date-time it reads into local time, and without TZ the C
// library reads the zone file again (a file-system look-up) at each conversion: a month's
// movements are hundreds of thousands of them. TZ naming the system's own zone file means the
// same zone, read once.
void keepLocalTimeZoneLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    });
}
}  // namespace

Database::Database(DatabaseSettings settings)
    : settings_(std::move(settings)),
      dialect_(settings_.kind == DatabaseSettings::Kind::Sqlite ? SqlDialect::Kind::Sqlite
                                                                : SqlDialect::Kind::Postgres),
      instanceId_(nextInstanceId++) {
    if (!isSqlite()) keepLocalTimeZoneLoaded();
}

Database::~Database() {
    if (auto it = threadConnections.byInstance.find(instanceId_); it != threadConnections.byInstance.end())
        dropStatements(it->second.first);
    std::set<QString> names;
    {
        std::lock_guard lock(mutex_);
        names.swap(connectionNames_);
    }
    for (const QString& name : names) removeConnection(name);
}

QSqlDatabase Database::open(bool readOnly, bool side) {
    const QString name = QStringLiteral("quenda-srv-%1-%2-%3")
                             .arg(instanceId_)
                             .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
                             .arg(side ? QStringLiteral("side") : readOnly ? QStringLiteral("ro") : QStringLiteral("rw"));
    QSqlDatabase db;
    if (isSqlite()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(settings_.sqliteFile);
        const QString busy = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs);
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;") + busy : busy);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(settings_.host);
        db.setPort(settings_.port);
        db.setDatabaseName(settings_.databaseName);
        // Client command texts run under their own login role, which can read the business
        // tables and nothing else, and can become no other role.
        db.setUserName(readOnly ? settings_.readerUser : settings_.user);
        db.setPassword(readOnly ? settings_.readerPassword : settings_.password);
        if (!settings_.connectOptions.isEmpty()) db.setConnectOptions(settings_.connectOptions);
    }
    {
        std::lock_guard lock(liveMutex);
        liveNames().insert(name);
    }
    {
        std::lock_guard lock(mutex_);
        connectionNames_.insert(name);
    }
    if (!db.open()) {
        const QString error = db.lastError().text();
        db = QSqlDatabase();
        {
            std::lock_guard lock(mutex_);
            connectionNames_.erase(name);
        }
        removeConnection(name);
        throw ServerError::internal(
            QStringLiteral("No se pudo abrir la base de datos (%1): %2").arg(settings_.describe(), error));
    }
    QSqlQuery q(db);
    if (isSqlite()) {
        if (!readOnly) {
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        }
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        q.finish();
        installSqliteChr(db);
        if (readOnly && !installSqliteReadScope(db))
            throw ServerError::internal(QStringLiteral("No se pudo limitar la conexión de solo lectura a la empresa"));
        if (readOnly) QSqlQuery(db).exec(QStringLiteral("PRAGMA query_only=1"));
        if (readOnly && !installSqliteReadOnlyAuthorizer(db))
            throw ServerError::internal(QStringLiteral("No se pudo proteger la conexión de solo lectura"));
    } else {
        applyPostgresSessionSettings(q);
    }
    return db;
}

void Database::applyPostgresSessionSettings(QSqlQuery& q) {
    q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
    q.exec(QStringLiteral("SET TIME ZONE 'UTC'"));
}

QSqlDatabase Database::reusable(const QString& name) {
    if (name.isEmpty()) return {};
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (connectionStillUsable(db)) return db;
    }
    // Dropped by the database (or closed): opened again under a new registration.
    dropStatements(name);
    {
        std::lock_guard lock(mutex_);
        connectionNames_.erase(name);
    }
    removeConnection(name);
    return {};
}

QSqlDatabase Database::connection() {
    auto& names = threadConnections.byInstance[instanceId_];
    if (QSqlDatabase db = reusable(names.first); db.isValid()) return db;
    QSqlDatabase db = open(false);
    names.first = db.connectionName();
    return db;
}

QSqlQuery& Database::preparedStatement(const QString& sql, const QString& context) {
    QSqlDatabase db = connection();
    auto& byText = threadConnections.statements[db.connectionName()];
    std::unique_ptr<QSqlQuery>& query = byText[sql];
    if (!query) {
        auto prepared = std::make_unique<QSqlQuery>(db);
        prepareOrThrow(*prepared, sql, context);
        query = std::move(prepared);
    }
    return *query;
}

QSqlDatabase Database::sideConnection() {
    QString& name = threadConnections.sideByInstance[instanceId_];
    if (QSqlDatabase db = reusable(name); db.isValid()) return db;
    QSqlDatabase db = open(false, true);
    name = db.connectionName();
    return db;
}

QSqlDatabase Database::readOnlyConnection() {
    auto& names = threadConnections.byInstance[instanceId_];
    if (QSqlDatabase db = reusable(names.second); db.isValid()) return db;
    QSqlDatabase db = open(true);
    names.second = db.connectionName();
    return db;
}

void Database::resetReadOnlyConnection() {
    auto& names = threadConnections.byInstance[instanceId_];
    if (names.second.isEmpty() || isSqlite()) return;
    QSqlDatabase db = QSqlDatabase::database(names.second, false);
    bool reset = db.isOpen();
    if (reset) {
        QSqlQuery q(db);
        reset = q.exec(QStringLiteral("DISCARD ALL"));
        if (reset) applyPostgresSessionSettings(q);
    }
    if (reset) return;
    // A connection that cannot be reset is not used again: the next client text opens a new one.
    const QString name = names.second;
    names.second.clear();
    db = QSqlDatabase();
    {
        std::lock_guard lock(mutex_);
        connectionNames_.erase(name);
    }
    removeConnection(name);
}

void Database::releaseThreadConnections() {
    QStringList names;
    if (auto it = threadConnections.byInstance.find(instanceId_); it != threadConnections.byInstance.end()) {
        names << it->second.first << it->second.second;
        threadConnections.byInstance.erase(it);
    }
    if (auto it = threadConnections.sideByInstance.find(instanceId_); it != threadConnections.sideByInstance.end()) {
        names << it->second;
        threadConnections.sideByInstance.erase(it);
    }
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        dropStatements(name);
        {
            std::lock_guard lock(mutex_);
            connectionNames_.erase(name);
        }
        removeConnection(name);
    }
}

}  // namespace quenda::server
