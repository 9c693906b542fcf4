#pragma once
// What the side-by-side ratio drivers of bench/run share: their common command-line options,
// a wall-clock timer, and the JSON they hand to bench/ratio_table.py (a list of figures, each
// with the measured and the baseline value of every round). Main thread.

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace quenda::bench {

// Adds --rounds (default 5) and --out to `parser`.
void addRatioOptions(QCommandLineParser& parser);
int rounds(const QCommandLineParser& parser);

// Seconds of wall-clock time that `work` takes.
double secondsOf(const std::function<void()>& work);

// One figure: its key for the table, the unit of its values, the rounds, and extra members.
QJsonObject ratioFigure(const QString& key, const QString& unit, const QJsonArray& measured,
                        const QJsonArray& baseline, const QJsonObject& extra = {});

// Writes {"figures": figures} to the --out file, or to standard output without one.
void writeFigures(const QCommandLineParser& parser, const QJsonArray& figures);

}  // namespace quenda::bench
