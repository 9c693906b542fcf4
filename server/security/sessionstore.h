#pragma once
// Logins and sessions, kept in the database so that several server instances on one PostgreSQL
// share them. A login checks the password against the stored salted hash, the user's right to the
// company and to the program, and opens a session with a random secret token; only the token's
// SHA-256 is stored. Nothing here logs a password, a hash or a token.
//
// Every refusal gives the caller the same text, whatever failed (unknown user, wrong password,
// disabled user, no right to the company or the program, locked out), so that a refusal never
// confirms a password; the reason goes to the audit log (category "quenda.server.audit") with
// the user, company, program and client address. Refusals count towards the login back-off of
// the user and the address (LoginThrottle).
//
// Sessions end when they expire, when their client logs out, or when their user is disabled.
// Every change that ends a session goes through logout() or endUserSessions(), which tell every
// process on the database after their commit: on PostgreSQL by a notification on the channel
// "quenda_sesiones" (SessionListener), on SQLite by advancing the counter beside the database
// file (SharedSessionGeneration).
//
// A store made with `cacheSessions` (the server's) keeps the sessions it authenticated in memory
// (SessionCache), so that most calls need no database read, and trusts an entry only under the
// generation it was read with: on PostgreSQL while its listening connection is up and has
// nothing unread, on SQLite while the shared counter has not moved. Expiry is checked on every
// call either way.
// Thread-safe: every call uses the calling thread's connection.

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "server/security/loginthrottle.h"
#include "server/security/session.h"

namespace quenda::server {

class Database;
class SessionCache;
class SessionListener;
class SharedSessionGeneration;

struct LoginResult {
    bool ok = false;
    QString errorText;  // the reason of a refusal, for the user
    Session session;
    QString token;  // the secret the client sends back on every call
};

class SessionStore {
public:
    SessionStore(Database& db, int lifetimeHours, LoginPolicy policy = {}, bool cacheSessions = false);
    ~SessionStore();

    // `peerAddress` is the client's network address as the transport sees it (empty: unknown,
    // no per-address back-off); `workstation` is what the client says about itself.
    LoginResult login(const QString& user, const QString& password, int company, const QString& program,
                      const QString& workstation, const QString& peerAddress = {});
    // The open, unexpired, not logged-out session of this token, of an enabled user.
    std::optional<Session> authenticate(const QString& token);
    // True while authenticate() may answer from memory (a cache, and its generation is known).
    bool cacheActive();
    // Ends the session of this token; false when there was no open one.
    bool logout(const QString& token);
    // Ends every open session of the user; returns how many.
    int endUserSessions(const QString& user);
    // True when run `runId` is a session of the caller's user and company.
    bool runBelongsTo(const Session& caller, int runId);

    // Cancellation requests are kept in this instance's memory, where the posting threads look
    // first, and on PostgreSQL also in the session row for the other instances. A SQLite file
    // has one server, and its writer may hold the database for a whole range: a request must not
    // wait for the very transaction it is meant to stop.
    void requestCancel(int runId);
    bool cancelRequested(int runId);
    void clearCancel(int runId);

    static QString tokenHash(const QString& token);

    static const QString& refusalText();

private:
    LoginResult refuse(const QString& user, int company, const QString& program, const QString& peerAddress,
                       const char* reason, bool counts = true);
    bool sharedCancellation() const;
    std::optional<Session> readSession(const QString& tokenHash);
    // What the cache may trust now; nothing when it may not.
    std::optional<std::uint64_t> cacheGeneration();
    // Tells every process on the database that sessions ended (after the commit).
    void sessionsEnded();

    Database& db_;
    int lifetimeHours_;
    LoginThrottle throttle_;
    std::mutex cancelMutex_;
    std::set<int> cancelled_;  // runs asked to stop, in this instance

    std::unique_ptr<SharedSessionGeneration> sqliteGeneration_;  // SQLite: null when it cannot be mapped
    std::unique_ptr<SessionListener> listener_;                   // PostgreSQL, with a cache
    std::unique_ptr<SessionCache> cache_;
    const QString instanceTag_;  // names this store's notifications, so that it can wait for their answers
    std::atomic<std::uint64_t> notifications_{0};
};

}  // namespace quenda::server
