// Range cutting of a run's record copy: 20 ranges over 1,000,000 records with a key field (30
// records per employee, the copy ordered by the key), cut by TCampos, side by side with the
// literal sibling walk that repositions the copy at its first record for every range and reads
// the key of every record up to the end. Both must cut the same ranges.
//
//   quenda_range_ratio [--rounds N] [--records N] [--ranges N] [--out FILE]
#include <QCoreApplication>

#include <cstdio>
#include <vector>

#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "process/tcampos.h"
#include "ratiorun.h"

using namespace quenda;

namespace {

constexpr int kRecordsPerEmployee = 30;

std::vector<RangoRegistros> cutWithTCampos(ClientDataSet& copy, int ranges) {
    TCampos campos;
    campos.SetDataset(&copy);
    campos.SetCamposLlave(QStringLiteral("COD_EMPL"));
    campos.SetNumHilos(ranges);
    campos.SetRegistrosPorHilo(copy.RecordCount() / ranges);
    std::vector<RangoRegistros> out;
    for (int i = 1; i <= ranges; ++i) {
        campos.SetThreadId(i);
        campos.GetNextMaxMin();
        out.push_back({campos.Minimo(), campos.Maximo()});
    }
    return out;
}

// Every range: from the first record to the end one, reading the key of every record passed,
// then on to the last record, raising the end for every later record with the end's key.
std::vector<RangoRegistros> cutLiterally(ClientDataSet& copy, int ranges) {
    const int total = copy.RecordCount();
    const int perRange = total / ranges;
    Field& key = copy.FieldByName(u"COD_EMPL");
    std::vector<RangoRegistros> out;
    int maximo = 0;
    for (int i = 1; i <= ranges; ++i) {
        const int start = maximo + 1;
        int end = maximo + perRange;
        if (end > total || i >= ranges) end = total;
        if (end < total) {
            copy.DisableControls();
            copy.First();
            Variant reference = key.AsVariant();
            for (int recNo = 1; recNo < end; ++recNo) {
                copy.Next();
                reference = key.AsVariant();
            }
            while (true) {
                copy.Next();
                if (copy.Eof()) {
                    if (key.AsVariant() == reference && end < total) ++end;
                    break;
                }
                if (key.AsVariant() == reference && ++end == total) break;
            }
            copy.EnableControls();
        }
        maximo = end;
        out.push_back({start, end});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::addRatioOptions(parser);
    parser.addOption({QStringLiteral("records"), QStringLiteral("Records in the copy."), QStringLiteral("n"), QStringLiteral("1000000")});
    parser.addOption({QStringLiteral("ranges"), QStringLiteral("Ranges to cut."), QStringLiteral("n"), QStringLiteral("20")});
    parser.process(app);
    const int rounds = bench::rounds(parser);
    const int records = parser.value(QStringLiteral("records")).toInt();
    const int ranges = parser.value(QStringLiteral("ranges")).toInt();

    ClientDataSet copy;
    copy.FieldDefs().Add(QStringLiteral("COD_EMPL"), FieldType::Integer);
    copy.FieldDefs().Add(QStringLiteral("NUM_REGI"), FieldType::Integer);
    copy.CreateDataSet();
    for (int n = 0; n < records; ++n)
        copy.AppendRecord({Variant::fromInt32(1000 + n / kRecordsPerEmployee), Variant::fromInt32(n + 1)});

    QJsonArray measured, baseline;
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
        std::vector<RangoRegistros> cut, literal;
        const double cutSeconds = bench::secondsOf([&] { cut = cutWithTCampos(copy, ranges); });
        const double literalSeconds = bench::secondsOf([&] { literal = cutLiterally(copy, ranges); });
        same = same && cut == literal;
        measured.append(cutSeconds);
        baseline.append(literalSeconds);
        std::fprintf(stderr, "ranges round %d: TCampos %.6f s, literal walk %.3f s%s\n", round + 1, cutSeconds,
                     literalSeconds, cut == literal ? "" : "  RANGES DIFFER");
    }
    bench::writeFigures(parser, {bench::ratioFigure(QStringLiteral("range_cutting"), QStringLiteral("s"), measured, baseline,
                                                    {{QStringLiteral("check"), same}, {QStringLiteral("records"), records}})});
    return 0;
}
