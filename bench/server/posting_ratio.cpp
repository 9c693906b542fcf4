// The posting against the database's own set-based copy of the same rows, side by side in one
// process: each round posts the run through "Procesar" and, from the same starting state, with
// the two statements of SetBasedPosting (alternating which goes first), and checks that both
// wrote the same lot (lines, totals, marks). Figures: SQLite with 1 worker thread, PostgreSQL
// (QUENDA_TEST_PG) with 1 and with N threads. Writes the rounds as JSON for bench/run.
//
//   quenda_posting_ratio [--rounds N] [--employees N] [--pg-threads N] [--only KEYS] [--out FILE]
//
// --only takes figure keys separated by commas (posting_sqlite_1,posting_pg_1,posting_pg_8), for
// profiling one of them.
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "postingworld.h"
#include "ratiorun.h"

using namespace quenda;

namespace {

struct Figure {
    QString name;
    bool postgres;
    int threads;
};

QJsonObject summaryJson(const bench::LotSummary& s) {
    return {{QStringLiteral("lines"), s.lines},
            {QStringLiteral("debit"), s.debit},
            {QStringLiteral("credit"), s.credit},
            {QStringLiteral("marked"), s.marked}};
}

QJsonObject measure(bench::PostingWorld& world, const Figure& figure, int rounds) {
    QJsonArray measured, baseline;
    bench::LotSummary posting, setBased;
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
        double postingSeconds = 0, setBasedSeconds = 0;
        auto runPosting = [&] {
            world.reset();
            const int runId = world.login();
            postingSeconds = bench::secondsOf([&] {
                if (world.postRun(runId, figure.threads) < 0) qFatal("%s: a thread failed", qPrintable(figure.name));
            });
            posting = world.summary();
        };
        auto runSetBased = [&] {
            world.reset();
            const int runId = world.login();
            setBasedSeconds = bench::secondsOf([&] { world.postSetBased(runId); });
            setBased = world.summary();
        };
        if (round % 2 == 0) {
            runPosting();
            runSetBased();
        } else {
            runSetBased();
            runPosting();
        }
        same = same && posting == setBased;
        measured.append(postingSeconds);
        baseline.append(setBasedSeconds);
        std::fprintf(stderr, "%s round %d: posting %.3f s, set-based %.3f s%s\n", qPrintable(figure.name), round + 1,
                     postingSeconds, setBasedSeconds, posting == setBased ? "" : "  LOTS DIFFER");
    }
    return bench::ratioFigure(figure.name, QStringLiteral("s"), measured, baseline,
                              {{QStringLiteral("check"), same},
                               {QStringLiteral("posting"), summaryJson(posting)},
                               {QStringLiteral("set_based"), summaryJson(setBased)},
                               {QStringLiteral("records"), world.runRecords()}});
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::addRatioOptions(parser);
    bench::PostingWorld::addOptions(parser);
    parser.addOption({QStringLiteral("pg-threads"), QStringLiteral("Worker threads of the parallel PostgreSQL figure."),
                      QStringLiteral("n"), QStringLiteral("8")});
    parser.addOption({QStringLiteral("only"), QStringLiteral("Only these figures (keys separated by commas)."),
                      QStringLiteral("keys")});
    parser.process(app);
    const int rounds = bench::rounds(parser);
    const int employees = bench::PostingWorld::employees(parser);
    const int pgThreads = parser.value(QStringLiteral("pg-threads")).toInt();

    const QStringList only = parser.value(QStringLiteral("only")).split(u',', Qt::SkipEmptyParts);
    auto wanted = [&](const Figure& f) { return only.isEmpty() || only.contains(f.name); };
    const Figure sqliteFigure{QStringLiteral("posting_sqlite_1"), false, 1};
    const Figure pgFigures[] = {{QStringLiteral("posting_pg_1"), true, 1},
                                {QStringLiteral("posting_pg_%1").arg(pgThreads), true, pgThreads}};

    QJsonArray figures;
    if (wanted(sqliteFigure)) {
        bench::PostingWorld sqlite(false, employees);
        figures.append(measure(sqlite, sqliteFigure, rounds));
    }
    if (!bench::pgConnectionString().isEmpty()) {
        if (std::any_of(std::begin(pgFigures), std::end(pgFigures), wanted)) {
            bench::PostingWorld pg(true, employees);
            for (const Figure& f : pgFigures)
                if (wanted(f)) figures.append(measure(pg, f, rounds));
        }
    } else {
        std::fprintf(stderr, "QUENDA_TEST_PG is not set: no PostgreSQL figures\n");
    }
    bench::writeFigures(parser, figures);
    return 0;
}
