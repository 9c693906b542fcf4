#pragma once
// Where the server's database is: a SQLite file or a PostgreSQL server. The PostgreSQL password
// comes from a settings file or the environment, never from the command line. Plain value type.

#include <QString>

namespace quenda::server {

struct DatabaseSettings {
    enum class Kind { Sqlite, Postgres };

    Kind kind = Kind::Sqlite;
    QString sqliteFile;  // Sqlite: the database file
    QString host = QStringLiteral("127.0.0.1");  // Postgres
    int port = 5432;
    QString databaseName;
    QString user;
    QString password;
    QString connectOptions;  // extra driver options, "key=value;…"
    // Postgres: the login role under which client command texts run (read rights on the business
    // tables only, see docs/server.md) and its password.
    QString readerUser = QStringLiteral("quenda_lector");
    QString readerPassword;

    static DatabaseSettings sqlite(const QString& file);
    // libpq-style "host=… port=… dbname=… user=… password=…"; throws quenda::Exception for an
    // unknown key or a bad port.
    static DatabaseSettings fromConnectionString(const QString& text);
    // A file of "key=value" lines (the same keys; '#' starts a comment).
    static DatabaseSettings fromFile(const QString& path);

    // "SQLITE" or "PG": the driver identifier that statements choose their variant by.
    QString driverId() const { return kind == Kind::Sqlite ? QStringLiteral("SQLITE") : QStringLiteral("PG"); }
    // For messages and logs: never includes the password.
    QString describe() const;
};

}  // namespace quenda::server
