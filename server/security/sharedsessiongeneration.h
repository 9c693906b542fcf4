#pragma once
// The session generation of a SQLite database, shared by every process that opens the file: a
// 64-bit counter in a small file beside the database ("<file>-sesiones"), mapped into memory, so
// that reading it costs one atomic load and no system call. Whatever ends sessions (a log-out, a
// user disabled by `quenda-appserver user disable`) advances it after its commit; a session
// cache compares it with the value read before its own database read.
//
// It relies on what SQLite's WAL mode already requires of the processes that share a database
// file: that they run on one machine, where a shared mapping is one memory (SQLite keeps its
// "-shm" index the same way). Thread-safe and process-safe.

#include <QString>

#include <cstdint>
#include <memory>

namespace quenda::server {

class SharedSessionGeneration {
public:
    // The counter of `databaseFile`, created when missing; null when it cannot be opened or
    // mapped (a read-only folder): then there is nothing to compare, and no cache.
    static std::unique_ptr<SharedSessionGeneration> open(const QString& databaseFile);
    ~SharedSessionGeneration();
    SharedSessionGeneration(const SharedSessionGeneration&) = delete;
    SharedSessionGeneration& operator=(const SharedSessionGeneration&) = delete;

    std::uint64_t current() const;
    void advance();

    static QString pathFor(const QString& databaseFile);

private:
    explicit SharedSessionGeneration(void* mapping) : mapping_(mapping) {}
    void* mapping_;
};

}  // namespace quenda::server
