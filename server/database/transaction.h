#pragma once
// A database transaction for the span of a scope: commit() makes it stick (and throws ServerError
// when the database refuses), the destructor rolls back whatever was not committed and never
// throws. On SQLite a read-write transaction starts as the writer (BEGIN IMMEDIATE), so that it
// never fails half-way on another connection's lock, and its start is tried again while SQLite
// reports the database busy. One thread, one connection.

#include <QSqlDatabase>

namespace quenda::server {

class Transaction {
public:
    enum class Mode { ReadWrite, ReadOnly };
    static constexpr int kBeginAttempts = 3;
    explicit Transaction(QSqlDatabase db, Mode mode = Mode::ReadWrite);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback() noexcept;
    bool active() const { return active_; }

private:
    QSqlDatabase db_;
    bool active_ = false;
};

}  // namespace quenda::server
