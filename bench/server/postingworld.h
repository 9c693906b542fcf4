#pragma once
// The posting benchmarks' world: an application server (in-process channel) on a SQLite file or
// a scratch PostgreSQL database of QUENDA_TEST_PG, seeded with the demo data of a large company,
// and the calls a worker thread of the accounting interface makes. Construction and reset() on
// the main thread; process() from any thread (each call logs in with its own session).

#include <QCommandLineParser>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "server/accounting/postingparameters.h"
#include "server/service/appserver.h"
#include "server/service/appservercore.h"
#include "testserver.h"

namespace quenda::bench {

// What the lot lines of a posting add up to: compared between the posting and its baseline.
struct LotSummary {
    int lines = 0;
    double debit = 0;
    double credit = 0;
    int marked = 0;  // movements marked posted
    friend bool operator==(const LotSummary&, const LotSummary&) = default;
};

class PostingWorld {
public:
    PostingWorld(bool postgres, int employees);
    ~PostingWorld();

    // Unmarks every movement and removes the lots, progress rows and error logs.
    void reset();
    // A session of the bench user; its number is the run's number.
    int login();
    // One worker thread's "Procesar" of records [first, last] of run `runId`; returns the records
    // it posted, or -1.
    int process(int runId, int threadId, int first, int last);
    // The whole run split evenly over `threads` worker threads at once; the records posted, or
    // -1 when a thread failed.
    int postRun(int runId, int threads);
    // The same run posted by the database's own two statements; returns the lines written.
    int postSetBased(int runId);
    LotSummary summary();

    int runRecords() const { return runRecords_; }
    bool postgres() const { return postgres_; }
    server::AppServerCore& core() { return *core_; }
    std::shared_ptr<grpc::Channel> inProcessChannel() { return appServer_->inProcessChannel(); }
    int tcpPort() const { return appServer_->port(); }
    QString sqliteFile() const { return dir_.filePath(QStringLiteral("bench.db")); }

    static const QString kUser;  // the bench user of company 1, with the right to QPyvorin
    static const QString kPassword;
    static server::PostingParameters parameters();
    // --employees: the size of the world (company 1 gets 30 movements per employee).
    static void addOptions(QCommandLineParser& parser);
    static int employees(const QCommandLineParser& parser);

private:
    std::string loginToken(int* sessionId);

    bool postgres_;
    QTemporaryDir dir_;
    std::optional<testing::ScratchPostgresDatabase> pgDatabase_;  // outlives the server
    server::DatabaseSettings settings_;
    std::shared_ptr<server::AppServerCore> core_;
    std::unique_ptr<server::AppServer> appServer_;
    int runRecords_ = 0;
};

// The libpq connection string of the PostgreSQL server to use; empty when there is none.
QString pgConnectionString();

}  // namespace quenda::bench
