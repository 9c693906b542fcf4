#pragma once
// The server's database: hands every thread its own QtSql connections (QtSql connections belong
// to the thread that opened them), opened on first use and closed when the thread ends or the
// Database is destroyed. Thread-safe: any thread may call connection(); a returned QSqlDatabase
// is used by the calling thread only and never kept beyond the call that asked for it.
//
// Two connections per thread: the read-write one for the server's own statements, and the
// read-only one for the command texts that clients send (on SQLite a connection opened read-only
// with an authorizer that allows reading alone and views that show one company's rows; on
// PostgreSQL a connection of the reader login role, DatabaseSettings::readerUser, whose rows are
// limited to one company by row security, with every client text run inside a READ ONLY
// transaction by the caller and the connection reset afterwards).
//
// A connection is checked before it is handed out again: one that its database ended (a
// PostgreSQL restart) is opened anew, so the first call after a restart does not fail.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "server/database/databasesettings.h"
#include "server/database/sqldialect.h"

namespace quenda::server {

class Database {
public:
    explicit Database(DatabaseSettings settings);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const DatabaseSettings& settings() const { return settings_; }
    const SqlDialect& dialect() const { return dialect_; }
    bool isSqlite() const { return settings_.kind == DatabaseSettings::Kind::Sqlite; }

    // This thread's read-write connection; throws ServerError when it cannot be opened.
    QSqlDatabase connection();
    // This thread's connection for client command texts (see the class comment).
    QSqlDatabase readOnlyConnection();
    // Undoes whatever a client text left on this thread's read-only connection (session settings,
    // advisory locks, temporary objects): PostgreSQL's DISCARD ALL, or a new connection next time.
    void resetReadOnlyConnection();
    // A second read-write connection of this thread, in autocommit, for small writes that must
    // not wait for or join what the thread's read-write connection is doing (progress rows while
    // that connection steps through a query: on SQLite a write there would have to upgrade the
    // query's read snapshot, which fails at once when another connection wrote meanwhile).
    QSqlDatabase sideConnection();

    // A statement of this thread's read-write connection, prepared on first use and kept with
    // that connection, so that a statement run on every call is not parsed again each time. The
    // query belongs to the calling thread and stays valid until its next call of connection() or
    // preparedStatement(); the caller binds, executes and finish()es it. Throws ServerError when
    // the statement cannot be prepared (`context` names the work for the message).
    QSqlQuery& preparedStatement(const QString& sql, const QString& context);

    // Closes this thread's connections now (a worker that is about to end).
    void releaseThreadConnections();

private:
    QSqlDatabase open(bool readOnly, bool side = false);
    static void applyPostgresSessionSettings(QSqlQuery& query);
    // This thread's connection of that name when it can still be used; otherwise it is removed
    // and an invalid QSqlDatabase returned.
    QSqlDatabase reusable(const QString& name);

    DatabaseSettings settings_;
    SqlDialect dialect_;
    const std::uint64_t instanceId_;
    std::mutex mutex_;
    std::set<QString> connectionNames_;  // every connection of every thread, for the destructor
    friend struct ThreadConnections;
};

}  // namespace quenda::server
