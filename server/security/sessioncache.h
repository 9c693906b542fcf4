#pragma once
// Authenticated sessions kept in this instance's memory, so that a call with a known token needs
// no database read. An entry is good only while three things hold: the session has not expired
// (checked on the clock at every look-up), the invalidation generation is the one that was
// current before the database read that filled it (anything that ends a session moves the
// generation on, see SessionStore), and it is younger than the revalidation age, after which the
// session is read again (a bound for changes made behind the server's back, such as a hand-made
// UPDATE). Keyed by the token's SHA-256, like the database. Thread-safe.

#include <QString>

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "server/security/session.h"

namespace quenda::server {

class SessionCache {
public:
    static constexpr qint64 kRevalidateAfterMs = 10000;
    static constexpr std::size_t kMaxEntries = 4096;

    // The session of `tokenHash` when its entry is good at `nowMs` (ms since the epoch, UTC)
    // under `generation`.
    std::optional<Session> find(const QString& tokenHash, std::uint64_t generation, qint64 nowMs) const;
    // Keeps what a database read found; `generation` is the one read before that read began.
    void store(const QString& tokenHash, const Session& session, std::uint64_t generation, qint64 nowMs);

private:
    struct Entry {
        Session session;
        qint64 expiresMs = 0;
        qint64 readMs = 0;
        std::uint64_t generation = 0;
    };
    mutable std::shared_mutex mutex_;
    std::unordered_map<QString, Entry> entries_;
};

}  // namespace quenda::server
