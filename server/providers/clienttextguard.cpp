/*
 * Bounds one client query in what it can see and how long it may run. The constructor records the
 * session's scope, start() arms the watch, and stop() must come before throwIfEnded() so that the
 * verdict is final. Both database paths share shouldEnd(), which stores the reason in ended_;
 * SQLite calls it from inside the running statement, PostgreSQL from a second thread. The
 * destructor stops the watch again and clears what the constructor set up.
 */
#include "server/providers/clienttextguard.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <grpcpp/server_context.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "platform/sql/sqlvalues.h"
#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/database/sqlitehooks.h"
#include "server/security/session.h"

namespace quenda::server {
namespace {

// Counted in SQLite virtual machine instructions, not in time; a lower number means more frequent
// checks.
constexpr int kSqliteCheckEveryOps = 2000;
constexpr auto kWatchInterval = std::chrono::milliseconds(50);

PGconn* pgHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The driver names the type by its struct tag, "pg_conn*".
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    // The variant stores the PGconn pointer itself, so its data is a pointer to that pointer. The
    // driver keeps ownership of the connection.
    return *static_cast<PGconn* const*>(handle.data());
}

}  // namespace

ClientTextGuard::ClientTextGuard(Database& db, QSqlDatabase connection, const Session& session,
                                 grpc::ServerContext* rpc, int timeLimitMs)
    : db_(db), connection_(std::move(connection)), rpc_(rpc), timeLimitMs_(timeLimitMs) {
    if (db_.isSqlite()) {
        setSqliteReadScope(session.company, session.user);
        return;
    }
    PGconn* pg = pgHandle(connection_);
    if (!pg) throw ServerError::internal(QStringLiteral("No se pudo preparar la consulta de solo lectura"));
    // The scope is written by the server's own role: the reader can only ask for it.
    QSqlQuery scope(db_.connection());
    prepareOrThrow(scope,
                   QStringLiteral("INSERT INTO GN_ALCAN (PID_BACK, COD_EMPR, COD_USUA) VALUES (?, ?, ?) "
                                  "ON CONFLICT (PID_BACK) DO UPDATE SET COD_EMPR = excluded.COD_EMPR, "
                                  "COD_USUA = excluded.COD_USUA"),
                   QStringLiteral("Alcance de la consulta"));
    // This is the backend of the reader connection, not of the one running the INSERT. A backend
    // id can come up again, hence the replacement of an existing row.
    scope.bindValue(0, PQbackendPID(pg));
    scope.bindValue(1, session.company);
    scope.bindValue(2, session.user);
    execOrThrow(scope, QStringLiteral("Alcance de la consulta"));
    // The cancel object can be used from the watchdog thread while this thread is busy with the
    // connection itself.
    pgCancel_ = PQgetCancel(pg);
    if (!pgCancel_) throw ServerError::internal(QStringLiteral("No se pudo preparar la consulta de solo lectura"));
}

ClientTextGuard::~ClientTextGuard() {
    // The watchdog uses pgCancel_, so it must be joined before that is freed.
    stop();
    if (pgCancel_) PQfreeCancel(static_cast<PGcancel*>(pgCancel_));
    if (db_.isSqlite()) {
        clearSqliteReadScope();
    } else {
        connection_ = QSqlDatabase();
        db_.resetReadOnlyConnection();
    }
}

void ClientTextGuard::start() {
    // Set before the handler or the thread exists, since both read it without a lock.
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs_);
    if (db_.isSqlite()) {
        if (sqlite3* handle = sqliteHandle(connection_))
            sqlite3_progress_handler(handle, kSqliteCheckEveryOps, &ClientTextGuard::sqliteProgress, this);
        return;
    }
    watchdog_ = std::thread([this] { watchPostgres(); });
}

// May be called twice, as the destructor repeats it: the second time there is no thread left to
// join. On PostgreSQL stopping_ stays set, so a guard cannot be started again.
void ClientTextGuard::stop() {
    if (db_.isSqlite()) {
        if (sqlite3* handle = sqliteHandle(connection_)) sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        return;
    }
    {
        // Changed under the mutex so that the watchdog cannot miss the notification between
        // testing stopping_ and starting to wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
}

// The first reason found is kept. When the client has gone and the time is also up, the client's
// going is recorded. Without an rpc only the time limit applies.
bool ClientTextGuard::shouldEnd() {
    if (ended_.load() != 0) return true;
    if (rpc_ && rpc_->IsCancelled()) {
        ended_ = 2;
        return true;
    }
    if (std::chrono::steady_clock::now() >= deadline_) {
        ended_ = 1;
        return true;
    }
    return false;
}

// A non-zero result makes SQLite interrupt the running statement.
int ClientTextGuard::sqliteProgress(void* self) { return static_cast<ClientTextGuard*>(self)->shouldEnd() ? 1 : 0; }

// The lock is released only while waiting, so stop() can get in then. One cancel request is sent
// and the thread ends; ended_ is already set by that time, so the call fails even if the query
// finished just before.
void ClientTextGuard::watchPostgres() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (shouldEnd()) {
            char error[256];
            PQcancel(static_cast<PGcancel*>(pgCancel_), error, sizeof error);
            return;
        }
        stopped_.wait_for(lock, kWatchInterval);
    }
}

void ClientTextGuard::throwIfEnded() const {
    switch (ended_.load()) {
    case 1:
        // Dividing by 1000.0 keeps fractions: 1500 ms is reported as 1.5 s.
        throw ServerError(grpc::StatusCode::DEADLINE_EXCEEDED,
                          QStringLiteral("La consulta superó el tiempo máximo de %1 s y fue cancelada")
                              .arg(timeLimitMs_ / 1000.0));
    case 2:
        throw ServerError(grpc::StatusCode::CANCELLED, QStringLiteral("La consulta fue cancelada: el cliente ya no espera"));
    default:
        return;
    }
}

}  // namespace quenda::server
