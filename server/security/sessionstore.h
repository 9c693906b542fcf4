#pragma once
// Logins and sessions, kept in the database so that several server instances on one PostgreSQL
// share them. A login checks the password against the stored salted hash, the user's right to the
// company and to the program, and opens a session with a random secret token; only the token's
// SHA-256 is stored. Nothing here logs a password, a hash or a token.
// Thread-safe: every call uses the calling thread's connection.

#include <QString>

#include <mutex>
#include <optional>
#include <set>

#include "server/security/session.h"

namespace quenda::server {

class Database;

struct LoginResult {
    bool ok = false;
    QString errorText;  // the reason of a refusal, for the user
    Session session;
    QString token;  // the secret the client sends back on every call
};

class SessionStore {
public:
    SessionStore(Database& db, int lifetimeHours);

    LoginResult login(const QString& user, const QString& password, int company, const QString& program,
                      const QString& workstation);
    // The open, unexpired session of this token.
    std::optional<Session> authenticate(const QString& token);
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

private:
    bool sharedCancellation() const;

    Database& db_;
    int lifetimeHours_;
    std::mutex cancelMutex_;
    std::set<int> cancelled_;  // runs asked to stop, in this instance
};

}  // namespace quenda::server
