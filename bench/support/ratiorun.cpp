/*
 * Turns timed work into the JSON of a ratio table: a driver reads the round count, times each side
 * of a comparison with secondsOf, gathers the seconds into arrays, wraps them with ratioFigure and
 * hands the finished list to writeFigures once.
 */
#include "ratiorun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

namespace quenda::bench {

void addRatioOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds per figure."), QStringLiteral("n"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("JSON file to write."), QStringLiteral("file")});
}

// Text that is not a number gives 0, as toInt reports failure that way.
int rounds(const QCommandLineParser& parser) { return parser.value(QStringLiteral("rounds")).toInt(); }

double secondsOf(const std::function<void()>& work) {
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}

QJsonObject ratioFigure(const QString& key, const QString& unit, const QJsonArray& measured,
                        const QJsonArray& baseline, const QJsonObject& extra) {
    // Starting from `extra` lets the four standard members replace any of the same name in it.
    QJsonObject f = extra;
    f.insert(QStringLiteral("figure"), key);
    f.insert(QStringLiteral("unit"), unit);
    f.insert(QStringLiteral("measured"), measured);
    f.insert(QStringLiteral("baseline"), baseline);
    return f;
}

void writeFigures(const QCommandLineParser& parser, const QJsonArray& figures) {
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("figures"), figures}}).toJson();
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fwrite(json.constData(), 1, std::size_t(json.size()), stdout);
        return;
    }
    QFile out(parser.value(QStringLiteral("out")));
    // A short write counts as a failure too, and qFatal ends the program.
    if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size())
        qFatal("cannot write %s", qPrintable(out.fileName()));
}

}  // namespace quenda::bench
