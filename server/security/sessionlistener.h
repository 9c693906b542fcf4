#pragma once
// The session generation of a PostgreSQL database as this instance hears it: a thread of its own
// holds a libpq connection that LISTENs on the channel "quenda_sesiones", on which whatever ends
// sessions, on any instance or in `quenda-appserver user disable`, sends a notification after
// its commit (notify()). Every notification moves the generation on. While the listening
// connection is not up (not yet, or lost: it is opened again every second) there is no
// generation, and so no cache: notifications of that time would be missed. Each time the
// connection comes up the generation moves on too, for the same reason.
//
// Thread-safe; the destructor stops the thread and closes the connection.

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "server/database/databasesettings.h"

struct pg_conn;

namespace quenda::server {

class SessionListener {
public:
    static constexpr const char* kChannel = "quenda_sesiones";

    explicit SessionListener(DatabaseSettings settings);
    ~SessionListener();
    SessionListener(const SessionListener&) = delete;
    SessionListener& operator=(const SessionListener&) = delete;

    // The generation, or nothing while not listening or while a notification is waiting to be
    // read (it may end the very session being looked up).
    std::optional<std::uint64_t> generation() const;
    // Moves the generation on here and now (this instance ended sessions itself).
    void advance();
    // Until this instance has heard `payload` (sent by notify()), at most `timeoutMs`: when it
    // has, the other instances' listeners, woken by the same commit, have been told too.
    bool waitToHear(const QString& payload, int timeoutMs);
    bool listening() const { return listening_.load(); }

    // Sends the notification on `connection`, outside any transaction of the caller (call it after
    // the commit that ended the sessions). Throws ServerError when the statement fails.
    static void notify(const QSqlDatabase& connection, const QString& payload);

private:
    void run();
    void listen(pg_conn* conn);
    void wake();

    DatabaseSettings settings_;
    std::atomic<std::uint64_t> generation_{1};
    std::atomic<bool> listening_{false};
    std::atomic<int> socket_{-1};
    int wakeFd_ = -1;  // eventfd: stops the thread's wait
    std::atomic<bool> stopping_{false};
    mutable std::mutex heardMutex_;
    std::condition_variable heardChanged_;
    std::deque<QString> heard_;  // the latest payloads heard
    std::thread thread_;
};

}  // namespace quenda::server
