#pragma once
// Login back-off: counts refused logins per user and per client address in the database (table
// GN_INTEN), so the count holds across connections, restarts and server instances on one
// PostgreSQL, and says whether a key is locked out now. Thread-safe: every call uses the calling
// thread's connection; concurrent refusals of one key each count (the increment is one statement).

#include <QString>

#include "server/security/loginpolicy.h"

namespace quenda::server {

class Database;

class LoginThrottle {
public:
    LoginThrottle(Database& db, LoginPolicy policy) : db_(db), policy_(policy) {}

    // True while the user or the address (either may be empty: not counted) is locked out.
    bool lockedOut(const QString& user, const QString& address);
    void recordFailure(const QString& user, const QString& address);
    // A successful login clears the count of its user. The address keeps its count (until it is
    // forgotten): logging in with one's own account must not wipe out guesses at others'.
    void recordSuccess(const QString& user);

private:
    void countFailure(const QString& kind, const QString& key, int freeFailures);

    Database& db_;
    LoginPolicy policy_;
};

}  // namespace quenda::server
