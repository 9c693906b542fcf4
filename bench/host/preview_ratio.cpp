// The preview before Accept: the screen's record query of a month of a large company (150,000
// movement records of the session's company) opened through the client connection into a client data
// set with a grid model on it, side by side with the database's own command-line client writing
// the same rows to a file. Also the client's peak memory for the preview against the size of the
// packet it received, measured in a child process of its own that connects over loopback TCP.
//
//   quenda_preview_ratio [--rounds N] [--employees N] [--postgres] [--out FILE]
//   quenda_preview_ratio --probe-memory ADDRESS   (the child: prints "peak_bytes packet_bytes")
//   quenda_preview_ratio --loop N [--postgres]      (N previews alone, for a profiler)
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include "host/connection/embeddedchannel.h"
#include "host/connection/sclientdataset.h"
#include "host/connection/sdcomconnection.h"
#include "platform/data/datapacket.h"
#include "platform/data/datasettablemodel.h"
#include "platform/format/datetime.h"
#include "postingworld.h"
#include "ratiorun.h"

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

int probeMemory(const QString& address) {
    auto connection = loggedIn(address);
    const qint64 before = statusKb("VmRSS:");
    qint64 packetBytes = 0;
    {
        SClientDataSet qbe;
        preview(*connection, qbe);
        const qint64 peak = statusKb("VmHWM:");
        packetBytes = encodeDataPacket(qbe.Data()).size();
        std::printf("%lld %lld\n", (peak - before) * 1024, packetBytes);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::addRatioOptions(parser);
    bench::PostingWorld::addOptions(parser);
    parser.addOption({QStringLiteral("postgres"), QStringLiteral("On PostgreSQL (QUENDA_TEST_PG) instead of SQLite.")});
    parser.addOption({QStringLiteral("probe-memory"), QStringLiteral("Child mode."), QStringLiteral("address")});
    parser.addOption({QStringLiteral("loop"), QStringLiteral("Only runs the preview N times."), QStringLiteral("N")});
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

    QJsonArray measured, baseline, peak, packet;
    int records = 0;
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

        QProcess probe;
        probe.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--probe-memory"), QStringLiteral("127.0.0.1:%1").arg(world.tcpPort())});
        if (!probe.waitForFinished(-1) || probe.exitCode() != 0) qFatal("memory probe failed");
        const QList<QByteArray> figures = probe.readAllStandardOutput().trimmed().split(' ');
        peak.append(figures.value(0).toDouble());
        packet.append(figures.value(1).toDouble());
        std::fprintf(stderr, "preview round %d: %d records in %.3f s, own client %.3f s; peak %.0f MB, packet %.0f MB\n",
                     round + 1, records, previewSeconds, baselineSeconds, figures.value(0).toDouble() / 1e6,
                     figures.value(1).toDouble() / 1e6);
    }
    setEmbeddedChannelFactory({});
    const QString suffix = postgres ? QStringLiteral("_pg") : QString();
    const QJsonObject extra{{QStringLiteral("records"), records}};
    bench::writeFigures(parser, {bench::ratioFigure(QStringLiteral("preview") + suffix, QStringLiteral("s"), measured, baseline, extra),
                                 bench::ratioFigure(QStringLiteral("client_memory") + suffix, QStringLiteral("MB"), peak, packet, extra)});
    return 0;
}
