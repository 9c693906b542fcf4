#pragma once
// Watches one client command text while it runs on the calling thread's read-only connection:
// it sets the read scope (the session's company and user) before the text runs, ends the text
// from outside when the time limit passes or the client has gone (the gRPC call was cancelled),
// and resets the connection afterwards, so that nothing a text did outlives its call.
//
// On SQLite a progress handler on the connection ends the statement; on PostgreSQL a watchdog
// thread sends the server a cancel request (libpq's PQcancel), which no setting inside the text
// can lift. Lives for one call, on the thread that runs the text; the watchdog thread is its own.

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace grpc {
class ServerContext;
}

namespace quenda::server {

class Database;
struct Session;

class ClientTextGuard {
public:
    // Throws ServerError when the scope cannot be set.
    ClientTextGuard(Database& db, QSqlDatabase connection, const Session& session, grpc::ServerContext* rpc,
                    int timeLimitMs);
    ~ClientTextGuard();
    ClientTextGuard(const ClientTextGuard&) = delete;
    ClientTextGuard& operator=(const ClientTextGuard&) = delete;

    // Starts watching (call right before the text runs); stop() ends it.
    void start();
    void stop();
    // Throws ServerError (deadline exceeded or cancelled) when the guard ended the text.
    void throwIfEnded() const;

private:
    bool shouldEnd();
    static int sqliteProgress(void* self);
    void watchPostgres();

    Database& db_;
    QSqlDatabase connection_;
    grpc::ServerContext* rpc_;
    int timeLimitMs_;
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<int> ended_{0};  // 0 running, 1 time limit, 2 client gone

    void* pgCancel_ = nullptr;  // PGcancel*
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread watchdog_;
};

}  // namespace quenda::server
