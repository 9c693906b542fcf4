// The preview before Accept: the screen's record query of a month of a large company (150,000
// movement records of the session's company) opened through the client connection into a client data
// set with a grid model on it, side by side with the database's own command-line client writing
// the same rows to a file. Also the client's peak memory against the size of the packet it
// received, each measured in a child process of its own that connects over loopback TCP: for the
// preview alone, and for the preview and its posting as Accept runs it (the plug-in's modules as
// the host's load creates them, the form's record query, Accept: the process client's copy of the
// records, its ranges and worker threads against the server). After each posting the world is
// reset, so that every round posts the same records.
//
//   quenda_preview_ratio [--rounds N] [--employees N] [--postgres] [--posting-threads N] [--out FILE]
//   quenda_preview_ratio --probe-memory ADDRESS   (a child: prints "peak_bytes packet_bytes")
//   quenda_preview_ratio --probe-posting ADDRESS THREADS
//                                                 (a child: the same for preview + Accept, then
//                                                  the records posted)
//   quenda_preview_ratio --loop N [--postgres]      (N previews alone, for a profiler)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "batchmessageservice.h"
#include "batchrun.h"
#include "host/connection/embeddedchannel.h"
#include "host/connection/sclientdataset.h"
#include "host/connection/sdcomconnection.h"
#include "host/package/hostapplication.h"
#include "interruptwatcher.h"
#include "platform/data/datapacket.h"
#include "platform/data/datasettablemodel.h"
#include "platform/format/datetime.h"
#include "postingworld.h"
#include "ratiorun.h"
#include "screen/pyvorinmodulos.h"
#include "screen/tdtmpyvorin.h"

using namespace quenda;

namespace {

const QString kQbe = QStringLiteral(
    "SELECT\r\n  *\r\nFROM NM_NCMOV\r\nWHERE COD_EMPR > 0\r\n  AND FEC_PROC = :P_FEC_PROC\r\n"
    "  AND COD_IPRO = :P_COD_IPRO\r\n  AND COD_CONT = :P_COD_CONT\r\n--QBEWHERE--");

// The rows the preview receives: the server answers the record query with the session's
// company only.
QString baselineSql(bool postgres) {
    return QStringLiteral("SELECT * FROM NM_NCMOV WHERE COD_EMPR = 1 AND FEC_PROC = '%1' AND COD_IPRO = 1 "
                          "AND COD_CONT = 1 ORDER BY COD_EMPR, FEC_PROC, COD_IPRO, COD_CONT, NRO_DOCU, CAM_RELA, "
                          "COD_CONC, NAT_TRAN, COD_CUEN, COD_CCOS")
        .arg(postgres ? QStringLiteral("2025-04-30") : QStringLiteral("2025-04-30 00:00:00.000"));
}

// Opens the screen's record query on `connection`; returns the records.
int preview(SDCOMConnection& connection, SClientDataSet& qbe) {
    qbe.SetRemoteServer(&connection);
    qbe.SetProviderName(QStringLiteral("DtsPQBE"));
    qbe.SetCommandText(kQbe);
    qbe.Params().CreateParam(FieldType::DateTime, QStringLiteral("P_FEC_PROC")).SetAsDateTime(fromQDate(QDate(2025, 4, 30)));
    qbe.Params().CreateParam(FieldType::SmallInt, QStringLiteral("P_COD_IPRO")).SetAsSmallInt(1);
    qbe.Params().CreateParam(FieldType::SmallInt, QStringLiteral("P_COD_CONT")).SetAsSmallInt(1);
    qbe.Open();
    // What the grid shows first.
    DataSetTableModel grid(&qbe);
    for (int row = 0; row < std::min(40, grid.rowCount()); ++row)
        for (int column = 0; column < grid.columnCount(); ++column) (void)grid.data(grid.index(row, column));
    return qbe.RecordCount();
}

std::unique_ptr<SDCOMConnection> loggedIn(const QString& address) {
    auto c = std::make_unique<SDCOMConnection>();
    c->SetComputerName(address);
    c->SetStandardServerName(QString::fromLatin1(testing::kModuleName));
    c->SetStandardServerGUID(QString::fromLatin1(testing::kModuleGuid));
    c->Open();
    QString error;
    if (c->Login(bench::PostingWorld::kUser, bench::PostingWorld::kPassword, 1, QStringLiteral("QPyvorin"), &error) != 0)
        qFatal("preview login failed: %s", qPrintable(error));
    return c;
}

qint64 statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Lets the peak resident size start again from the present one (Linux's clear_refs "5"), so that
// what came before the measured work cannot stand in for its peak.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (!f.open(QIODevice::WriteOnly) || f.write("5") != 1) qWarning("could not reset the peak resident size");
}

int probeMemory(const QString& address) {
    auto connection = loggedIn(address);
    resetPeak();
    const qint64 before = statusKb("VmRSS:");
    qint64 packetBytes = 0;
    {
        SClientDataSet qbe;
        preview(*connection, qbe);
        const qint64 peak = statusKb("VmHWM:");
        if (qEnvironmentVariableIsSet("QUENDA_BENCH_TRACE"))
            std::fprintf(stderr, "after the preview: resident %+.0f MB, peak %+.0f MB\n",
                         double(statusKb("VmRSS:") - before) * 1024 / 1e6, double(peak - before) * 1024 / 1e6);
        packetBytes = encodeDataPacket(qbe.Data()).size();
        std::printf("%lld %lld\n", (peak - before) * 1024, packetBytes);
    }
    return 0;
}

// The preview and Accept of the form in this process, as quenda-run drives them: growth of the peak
// resident size from the modules' creation to the run's end, and the preview's packet size.
int probePosting(const QString& address, int threads) {
    auto service = std::make_unique<batch::BatchMessageService>();
    batch::BatchMessageService& messages = *service;
    std::unique_ptr<MessageService> previous = MessageService::install(std::move(service));
    {
        HostApplication host;
        batch::RunOptions options;
        options.server = address;
        options.user = bench::PostingWorld::kUser;
        options.company = 1;
        options.processDate = QDate(2025, 4, 30);
        options.accountingCode = 1;
        options.processId = 1;
        options.threads = threads;
        batch::BatchRun session(options, bench::PostingWorld::kPassword, messages);
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        batch::InterruptWatcher interrupts;
        // QUENDA_BENCH_TRACE: the resident size every 100 ms while the run waits in the event loop.
        QTimer sampler;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            std::fprintf(stderr, "%7.1f s: resident %+.0f MB, peak %+.0f MB\n", double(clock.elapsed()) / 1000,
                         double(statusKb("VmRSS:") - before) * 1024 / 1e6, double(statusKb("VmHWM:") - before) * 1024 / 1e6);
        });
        if (qEnvironmentVariableIsSet("QUENDA_BENCH_TRACE")) sampler.start(100);
        const batch::RunOutcome outcome = session.run(interrupts);
        sampler.stop();
        const qint64 peak = statusKb("VmHWM:");
        // The demo data holds a few records the validator rejects: the run ends "with errors".
        if (!outcome.ran || outcome.posted == 0)
            qFatal("the form's run did not post: %s", qPrintable(outcome.message));
        const qint64 packetBytes = encodeDataPacket(DtmPyvorin->QryQBE->Data()).size();
        std::printf("%lld %lld %d\n", (peak - before) * 1024, packetBytes, outcome.posted);
    }
    MessageService::install(std::move(previous));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--probe-posting") == 0) {
        // The form and its modules need widgets, offscreen.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return probePosting(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    }
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::addRatioOptions(parser);
    bench::PostingWorld::addOptions(parser);
    parser.addOption({QStringLiteral("postgres"), QStringLiteral("On PostgreSQL (QUENDA_TEST_PG) instead of SQLite.")});
    parser.addOption({QStringLiteral("probe-memory"), QStringLiteral("Child mode."), QStringLiteral("address")});
    parser.addOption({QStringLiteral("loop"), QStringLiteral("Only runs the preview N times."), QStringLiteral("N")});
    parser.addOption({QStringLiteral("posting-threads"), QStringLiteral("Worker threads of the posted memory probe."),
                      QStringLiteral("N"), QStringLiteral("4")});
    parser.process(app);
    if (parser.isSet(QStringLiteral("probe-memory"))) return probeMemory(parser.value(QStringLiteral("probe-memory")));

    const int rounds = bench::rounds(parser);
    const bool postgres = parser.isSet(QStringLiteral("postgres"));
    bench::PostingWorld world(postgres, bench::PostingWorld::employees(parser));
    setEmbeddedChannelFactory([&world] { return world.inProcessChannel(); });
    auto connection = loggedIn(QString());
    if (parser.isSet(QStringLiteral("loop"))) {
        for (int i = 0; i < parser.value(QStringLiteral("loop")).toInt(); ++i) {
            SClientDataSet qbe;
            int records = 0;
            const double seconds = bench::secondsOf([&] { records = preview(*connection, qbe); });
            std::fprintf(stderr, "preview %d: %d records in %.3f s\n", i + 1, records, seconds);
        }
        setEmbeddedChannelFactory({});
        return 0;
    }

    QTemporaryDir scratch;
    const QString rowsFile = scratch.filePath(QStringLiteral("rows.txt"));
    auto runBaseline = [&] {
        QProcess client;
        client.setStandardOutputFile(rowsFile);
        if (postgres) {
            const auto s = world.core().database().settings();
            client.start(QStringLiteral("psql"),
                         {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                          QStringLiteral("host=%1 port=%2 user=%3 dbname=%4").arg(s.host).arg(s.port).arg(s.user, s.databaseName),
                          QStringLiteral("-c"), baselineSql(true)});
        } else {
            client.start(QStringLiteral("sqlite3"), {world.sqliteFile(), baselineSql(false)});
        }
        if (!client.waitForFinished(-1) || client.exitCode() != 0) qFatal("the database's own client failed");
    };

    const QString tcpAddress = QStringLiteral("127.0.0.1:%1").arg(world.tcpPort());
    const QString postingThreads = QString::number(std::max(1, parser.value(QStringLiteral("posting-threads")).toInt()));
    // A probe child's figures: "peak_bytes packet_bytes [posted]".
    auto runProbe = [](const QStringList& arguments) {
        QProcess probe;
        if (qEnvironmentVariableIsSet("QUENDA_BENCH_TRACE")) probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QCoreApplication::applicationFilePath(), arguments);
        if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            qFatal("memory probe %s failed: %s", qPrintable(arguments.value(0)), probe.readAllStandardError().constData());
        const QList<QByteArray> figures = probe.readAllStandardOutput().trimmed().split(' ');
        QList<double> values;
        for (const QByteArray& f : figures) values << f.toDouble();
        return values;
    };

    QJsonArray measured, baseline, peak, packet, postedPeak, postedPacket;
    int records = 0, posted = 0;
    for (int round = 0; round < rounds; ++round) {
        double previewSeconds = 0, baselineSeconds = 0;
        auto runPreview = [&] {
            SClientDataSet qbe;
            previewSeconds = bench::secondsOf([&] { records = preview(*connection, qbe); });
        };
        if (round % 2 == 0) {
            runPreview();
            baselineSeconds = bench::secondsOf(runBaseline);
        } else {
            baselineSeconds = bench::secondsOf(runBaseline);
            runPreview();
        }
        measured.append(previewSeconds);
        baseline.append(baselineSeconds);

        const QList<double> previewed = runProbe({QStringLiteral("--probe-memory"), tcpAddress});
        peak.append(previewed.value(0));
        packet.append(previewed.value(1));
        const QList<double> postedFigures = runProbe({QStringLiteral("--probe-posting"), tcpAddress, postingThreads});
        world.reset();
        postedPeak.append(postedFigures.value(0));
        postedPacket.append(postedFigures.value(1));
        posted = int(postedFigures.value(2));
        std::fprintf(stderr,
                     "preview round %d: %d records in %.3f s, own client %.3f s; peak growth previewed %.0f MB, "
                     "previewed and posted (%d records, %s threads) %.0f MB; packet %.0f MB\n",
                     round + 1, records, previewSeconds, baselineSeconds, previewed.value(0) / 1e6, posted,
                     qPrintable(postingThreads), postedFigures.value(0) / 1e6, previewed.value(1) / 1e6);
    }
    setEmbeddedChannelFactory({});
    const QString suffix = postgres ? QStringLiteral("_pg") : QString();
    const QJsonObject extra{{QStringLiteral("records"), records}};
    const QJsonObject postedExtra{{QStringLiteral("records"), records}, {QStringLiteral("posted"), posted},
                                  {QStringLiteral("threads"), postingThreads.toInt()}};
    bench::writeFigures(parser, {bench::ratioFigure(QStringLiteral("preview") + suffix, QStringLiteral("s"), measured, baseline, extra),
                                 bench::ratioFigure(QStringLiteral("client_memory") + suffix, QStringLiteral("MB"), peak, packet, extra),
                                 bench::ratioFigure(QStringLiteral("client_memory_posted") + suffix, QStringLiteral("MB"),
                                                    postedPeak, postedPacket, postedExtra)});
    return 0;
}
