#pragma once
// A throw-away database with the server's schema for the library's tests: a SQLite file, or a
// PostgreSQL database of its own on the server QUENDA_TEST_PG names (skipped without it). The
// server's Database hands each thread its own connection, as it does for the server's processes.

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

#include "server/database/database.h"
#include "server/database/schemamigrator.h"
#include "testserver.h"

namespace quenda::testing {

class LibraryDatabase {
public:
    explicit LibraryDatabase(Backend backend) : backend_(backend) {
        if (backend == Backend::Sqlite) {
            settings_ =
                server::DatabaseSettings::sqlite(dir_.filePath(QStringLiteral("library.db")));
        } else {
            pg_ = std::make_unique<ScratchPostgresDatabase>();
            settings_ = TestServer::postgresSettings(pg_->name());
        }
        db_ = std::make_unique<server::Database>(settings_);
        server::SchemaMigrator(*db_).migrate();
    }
    ~LibraryDatabase() {
        db_.reset();  // connections close before the PostgreSQL database is dropped
    }

    server::Database& database() { return *db_; }
    QSqlDatabase connection() { return db_->connection(); }
    QString driverName() const { return settings_.driverId(); }
    const server::DatabaseSettings& settings() const { return settings_; }
    Backend backend() const { return backend_; }
    QString sqliteFile() const { return settings_.sqliteFile; }

    // Runs a statement of the test's own (set-up and checks).
    void exec(const QString& sql) {
        QSqlQuery q(connection());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    // The first column of the first row, as text ("" for no row or null).
    QString scalar(const QString& sql) {
        QSqlQuery q(connection());
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0).toString();
    }

private:
    Backend backend_;
    QTemporaryDir dir_;
    std::unique_ptr<ScratchPostgresDatabase> pg_;
    server::DatabaseSettings settings_;
    std::unique_ptr<server::Database> db_;
};

// A test suite run once per backend.
class BackendTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        QString reason;
        if (!backendAvailable(GetParam(), &reason))
            GTEST_SKIP() << reason.toStdString();
        db_ = std::make_unique<LibraryDatabase>(GetParam());
    }
    void TearDown() override { db_.reset(); }

    LibraryDatabase& db() { return *db_; }

    std::unique_ptr<LibraryDatabase> db_;
};

inline std::string backendParamName(const ::testing::TestParamInfo<Backend>& p) {
    return backendName(p.param).toStdString();
}

#define QUENDA_BACKEND_SUITE(Suite) \
    INSTANTIATE_TEST_SUITE_P(       \
        Backends, Suite, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendParamName)

}  // namespace quenda::testing
