#include "server/security/sessioncache.h"

#include <mutex>

namespace quenda::server {

std::optional<Session> SessionCache::find(const QString& tokenHash, std::uint64_t generation, qint64 nowMs) const {
    std::shared_lock lock(mutex_);
    const auto it = entries_.find(tokenHash);
    if (it == entries_.end()) return std::nullopt;
    const Entry& e = it->second;
    if (e.generation != generation || nowMs >= e.expiresMs || nowMs - e.readMs >= kRevalidateAfterMs ||
        nowMs < e.readMs)
        return std::nullopt;
    return e.session;
}

void SessionCache::store(const QString& tokenHash, const Session& session, std::uint64_t generation, qint64 nowMs) {
    Entry e{session, toQDateTime(session.expires).toMSecsSinceEpoch(), nowMs, generation};
    std::unique_lock lock(mutex_);
    // Entries of sessions that ended or went stale are only replaced, never swept one by one:
    // past the bound the whole map starts again.
    if (entries_.size() >= kMaxEntries && !entries_.count(tokenHash)) entries_.clear();
    entries_.insert_or_assign(tokenHash, std::move(e));
}

}  // namespace quenda::server
