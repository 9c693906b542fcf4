// Data packets and data sets at the size of a large company's month: 150,000 movement records of
// 40 fields. Reports encode and decode times, the decode time next to a bare pugixml parse of
// the same bytes (and their ratio), the memory of a decode, and the data-set operations
// that must stay linear in the rows (copy, locate, filter, range encode) at three sizes.

#include <benchmark/benchmark.h>
#include <pugixml.hpp>


#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/data/clientdataset.h"
#include "platform/data/datapacket.h"
#include "platform/data/xmlwellformed.h"

namespace quenda {
namespace {

constexpr int kFullRows = 150000;

// The layout of the accounting movement records: mostly fixed text, some codes and amounts.
FieldDefList movementFields() {
    FieldDefList f = {{"ACT_USUA", FieldType::FixedChar, 8}, {"ACT_HORA", FieldType::DateTime},
                      {"ACT_ESTA", FieldType::FixedChar, 1}, {"COD_EMPR", FieldType::SmallInt},
                      {"COD_CONT", FieldType::SmallInt},     {"FEC_PROC", FieldType::DateTime},
                      {"COD_IPRO", FieldType::SmallInt},     {"CAM_RELA", FieldType::FixedChar, 20},
                      {"COD_CONC", FieldType::SmallInt},     {"COD_CUEN", FieldType::FixedChar, 30}};
    for (int i = 1; i <= 5; ++i)
        f.append({QStringLiteral("SUB_CUE%1").arg(i), FieldType::FixedChar, 20});
    f.append({{"TIP_CONT", FieldType::FixedChar, 1}, {"TIP_REGI", FieldType::FixedChar, 2},
              {"VAL_TRAN", FieldType::Float},        {"NAT_TRAN", FieldType::FixedChar, 1},
              {"COD_CCOS", FieldType::SmallInt},     {"COD_TERC", FieldType::Float},
              {"OBS_ERVA", FieldType::FixedChar, 250}, {"COD_CLAV", FieldType::FixedChar, 15},
              {"MAN_SCME", FieldType::FixedChar, 1}, {"NRO_DOCU", FieldType::FixedChar, 20},
              {"FEC_DOCU", FieldType::DateTime},     {"EST_MOVI", FieldType::FixedChar, 1},
              {"CCO_RELA", FieldType::FixedChar, 30}, {"COD_TREL", FieldType::FixedChar, 30}});
    for (int i = 1; i <= 6; ++i)
        f.append({QStringLiteral("CAM_ADI%1").arg(i), FieldType::FixedChar, 20});
    f.append({{"COD_TCXP", FieldType::FixedChar, 2}, {"VAL_BASE", FieldType::Float}});
    return f;
}

DataPacket movements(int rows) {
    DataPacket p;
    p.fields = movementFields();
    p.rows.reserve(std::size_t(rows));
    const TDateTime day = encodeDate(2024, 1, 31);
    for (int r = 0; r < rows; ++r) {
        const int employee = 1000 + r / 12;
        PacketRow row;
        row.reserve(std::size_t(p.fields.size()));
        row.push_back(Variant("ADMIN"));
        row.push_back(Variant::fromDate(day + 0.5 + r * 1e-6));
        row.push_back(Variant("A"));
        row.push_back(Variant::fromInt16(1));
        row.push_back(Variant::fromInt16(3));
        row.push_back(Variant::fromDate(day));
        row.push_back(Variant::fromInt16(7));
        row.push_back(Variant(QString::number(employee)));
        row.push_back(Variant::fromInt16(std::int16_t(100 + r % 40)));
        row.push_back(Variant(QStringLiteral("5105%1").arg(r % 97, 6, 10, QChar(u'0'))));
        for (int i = 0; i < 5; ++i)
            row.push_back(i < 2 ? Variant(QStringLiteral("SC%1").arg((r + i) % 500)) : Variant::null());
        row.push_back(Variant("N"));
        row.push_back(Variant("01"));
        row.push_back(Variant(1234.56 + r % 1000));
        row.push_back(Variant(r % 2 ? "D" : "C"));
        row.push_back(Variant::fromInt16(std::int16_t(10 + r % 25)));
        row.push_back(Variant(double(80000000 + employee)));
        row.push_back(Variant(QStringLiteral("Nómina enero empleado %1").arg(employee)));
        row.push_back(Variant(QStringLiteral("CL%1").arg(r % 300)));
        row.push_back(Variant("N"));
        row.push_back(Variant(QStringLiteral("DOC-%1").arg(r)));
        row.push_back(Variant::fromDate(day));
        row.push_back(Variant("P"));
        row.push_back(Variant("CONTAB"));
        row.push_back(Variant("GENERAL"));
        for (int i = 0; i < 6; ++i)
            row.push_back(i == 0 ? Variant(QStringLiteral("ADI%1").arg(r % 10)) : Variant::null());
        row.push_back(Variant("01"));
        row.push_back(Variant(1234.56));
        p.rows.push_back(std::move(row));
    }
    return p;
}

const QByteArray& fullPacketXml() {
    static const QByteArray xml = encodeDataPacket(movements(kFullRows));
    return xml;
}

// Bytes in use on the heap, all arenas (deterministic, unlike the resident size, which keeps
// whatever the allocator once took).
// Minor page faults of the process so far (fresh pages the system hands out, each zeroed).
long pageFaults() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// glibc keeps small freed blocks apart and merges them only when a large block is asked for
// next: after a packet's rows are freed, that merging would land in whatever runs next. One
// large request does it while the clocks are paused.
void settleFreedMemory() {
    void* block = std::malloc(64 << 10);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

double heapMB() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void BM_Encode(benchmark::State& state) {
    const DataPacket packet = movements(kFullRows);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray xml = encodeDataPacket(packet);
        bytes = std::size_t(xml.size());
        benchmark::DoNotOptimize(xml.constData());
    }
    state.counters["MB"] = double(bytes) / 1e6;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void BM_BarePugixmlParse(benchmark::State& state) {
    const QByteArray& xml = fullPacketXml();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(xml.constData(), std::size_t(xml.size())));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * xml.size());
}

// The well-formedness check of the decode alone (it runs beside the parse on large packets).
void BM_WellFormednessCheck(benchmark::State& state) {
    const QByteArray& xml = fullPacketXml();
    for (auto _ : state)
        benchmark::DoNotOptimize(findXmlFault(std::string_view(xml.constData(), std::size_t(xml.size()))));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * xml.size());
}

// The decode's threads for one benchmark: `threads` of them (QUENDA_DECODE_THREADS), 0 as
// many as the processors allow; the setting before is back at the end.
class DecodeThreads {
public:
    explicit DecodeThreads(std::int64_t threads) {
        if (const char* before = std::getenv(kName))
            before_ = before;
        if (threads > 0)
            setenv(kName, std::to_string(threads).c_str(), 1);
        else
            unsetenv(kName);
    }
    ~DecodeThreads() {
        if (before_)
            setenv(kName, before_->c_str(), 1);
        else
            unsetenv(kName);
    }
    DecodeThreads(const DecodeThreads&) = delete;
    DecodeThreads& operator=(const DecodeThreads&) = delete;

private:
    static constexpr const char* kName = "QUENDA_DECODE_THREADS";
    std::optional<std::string> before_;
};

// Decode and bare parse of the same bytes, each iteration both (after one untimed round, so
// that both find the allocator equally warm); the main timer measures the decode alone, on
// the number of threads the argument gives (0: all the processors allow).
// Memory: the tree of the bare parse, for comparison, and the decoded rows (the decode builds
// no tree of the rows: it reads them straight from the bytes).
void BM_DecodeVsBareParse(benchmark::State& state) {
    const DecodeThreads threads(state.range(0));
    const QByteArray& xml = fullPacketXml();
    double treeMB = 0, rowsMB = 0;
    {
        const double before = heapMB();
        pugi::xml_document doc;
        doc.load_buffer(xml.constData(), std::size_t(xml.size()));
        treeMB = heapMB() - before;
    }
    {
        const double before = heapMB();
        const DataPacket packet = decodeDataPacket(QByteArrayView(xml));
        rowsMB = heapMB() - before;
    }
    double bare = 0, decode = 0;
    long bareFaults = 0, decodeFaults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        long faults = pageFaults();
        auto t0 = std::chrono::steady_clock::now();
        {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_buffer(xml.constData(), std::size_t(xml.size())));
        }
        bare += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bareFaults += pageFaults() - faults;
        state.ResumeTiming();
        faults = pageFaults();
        t0 = std::chrono::steady_clock::now();
        DataPacket packet = decodeDataPacket(QByteArrayView(xml));
        decode += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        decodeFaults += pageFaults() - faults;
        state.PauseTiming();
        benchmark::DoNotOptimize(packet.rows.data());
        packet = DataPacket();
        settleFreedMemory();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["bare_parse_ms"] = 1000 * bare / n;
    state.counters["decode_ms"] = 1000 * decode / n;
    state.counters["ratio"] = decode / bare;
    // Page faults of each (with the tree freed, and the rows freed before the next round).
    state.counters["bare_faults"] = double(bareFaults) / n;
    state.counters["decode_faults"] = double(decodeFaults) / n;
    state.counters["xml_MB"] = double(xml.size()) / (1024.0 * 1024.0);
    state.counters["tree_MB"] = treeMB;
    state.counters["rows_MB"] = rowsMB;
}

// The decode alone, on the threads the argument gives (0: all): for a profiler.
void BM_Decode(benchmark::State& state) {
    const DecodeThreads threads(state.range(0));
    const QByteArray& xml = fullPacketXml();
    for (auto _ : state) {
        DataPacket packet = decodeDataPacket(QByteArrayView(xml));
        benchmark::DoNotOptimize(packet.rows.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * xml.size());
}

// setConsulta's copy: the whole data of one data set into another, ordered by a key.
void BM_CopyDataSet(benchmark::State& state) {
    ClientDataSet source;
    source.SetData(movements(int(state.range(0))));
    for (auto _ : state) {
        ClientDataSet copy;
        copy.SetData(source.Data());
        copy.SetIndexFieldNames("CAM_RELA");
        benchmark::DoNotOptimize(copy.RecordCount());
    }
    state.SetComplexityN(state.range(0));
}

void BM_LocateLast(benchmark::State& state) {
    ClientDataSet ds;
    ds.SetData(movements(int(state.range(0))));
    const Variant key(QStringLiteral("DOC-%1").arg(state.range(0) - 1));
    for (auto _ : state) {
        ds.First();
        benchmark::DoNotOptimize(ds.Locate("NRO_DOCU", key));
    }
    state.SetComplexityN(state.range(0));
}

void BM_Filter(benchmark::State& state) {
    ClientDataSet ds;
    ds.SetData(movements(int(state.range(0))));
    ds.SetFilter("NAT_TRAN = 'D' AND VAL_TRAN > 1500 AND UPPER(COD_TREL) = 'GENERAL'");
    for (auto _ : state) {
        ds.SetFiltered(true);
        benchmark::DoNotOptimize(ds.RecordCount());
        ds.SetFiltered(false);
    }
    state.SetComplexityN(state.range(0));
}

// A thread's range (a quarter of the rows) as packet text, the way a worker receives it.
void BM_EncodeRange(benchmark::State& state) {
    const DataPacket packet = movements(int(state.range(0)));
    const std::size_t quarter = packet.rows.size() / 4;
    for (auto _ : state) {
        const QByteArray xml = encodeDataPacket(
            packet.fields, std::span(packet.rows).subspan(quarter, quarter));
        benchmark::DoNotOptimize(xml.constData());
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BarePugixmlParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WellFormednessCheck)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeVsBareParse)->ArgName("threads")->Arg(1)->Arg(2)->Arg(0)
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Decode)->ArgName("threads")->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyDataSet)->Arg(kFullRows / 4)->Arg(kFullRows / 2)->Arg(kFullRows)
    ->Unit(benchmark::kMillisecond)->Iterations(2)->Complexity(benchmark::oN);
BENCHMARK(BM_LocateLast)->Arg(kFullRows / 4)->Arg(kFullRows / 2)->Arg(kFullRows)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Filter)->Arg(kFullRows / 4)->Arg(kFullRows / 2)->Arg(kFullRows)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_EncodeRange)->Arg(kFullRows / 4)->Arg(kFullRows / 2)->Arg(kFullRows)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->Complexity(benchmark::oN);

}  // namespace
}  // namespace quenda

BENCHMARK_MAIN();
