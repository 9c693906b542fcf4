#pragma once
// The session generation of a PostgreSQL database as this instance hears it: a thread of its own
// holds a libpq connection that LISTENs on the channel "quenda_sesiones", on which whatever ends
// sessions, on any instance or in `quenda-appserver user disable`, sends a notification after
// its commit (notify()). Every notification moves the generation on. While the listening
// connection is not up (not yet, or lost: it is opened again every second) there is no
// generation, and so no cache: notifications of that time would be missed. Each time the
// connection comes up the generation moves on too, for the same reason.
//
// A notification counts as heard by an instance only once its listener has moved the generation
// on and answered on "quenda_sesiones_vistas": whoever ended sessions waits for the answers of
// every listener that was connected when it sent (notifyAndWait()), so that when a log-out or a
// disable returns, no instance still trusts what it ended.
//
// Thread-safe; the destructor stops the thread and closes the connection.

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include "server/database/databasesettings.h"

struct pg_conn;

namespace quenda::server {

class SessionListener {
public:
    static constexpr const char* kChannel = "quenda_sesiones";
    static constexpr const char* kAnswerChannel = "quenda_sesiones_vistas";
    static constexpr const char* kApplicationName = "quenda-sesiones";

    explicit SessionListener(DatabaseSettings settings);
    ~SessionListener();
    SessionListener(const SessionListener&) = delete;
    SessionListener& operator=(const SessionListener&) = delete;

    // The generation, or nothing while not listening or while a notification is waiting to be
    // read (it may end the very session being looked up).
    std::optional<std::uint64_t> generation() const;
    // Moves the generation on here and now (this instance ended sessions itself).
    void advance();
    // Sends the notification on a connection of its own (call it after the commit that ended the
    // sessions) and waits, at most `timeoutMs`, until every listener connected when it was sent
    // has answered it or is gone. False when some did not answer in time, or when no connection
    // could be opened: then it was sent on `fallback` and nobody's answer was waited for. Throws
    // ServerError when even that fails.
    static bool notifyAndWait(const DatabaseSettings& settings, const QSqlDatabase& fallback, const QString& payload,
                              int timeoutMs);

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
    std::thread thread_;
};

}  // namespace quenda::server
