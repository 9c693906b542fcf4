// The accounting interface's posting ("Procesar" of QPyvorin) over a month of a large company:
// 150,000 movement records of company 1 (the demo data with 5,000 employees, plus 9,990 records
// of company 2 in the same run), posted by 1 and by 4 worker threads with one transaction each,
// through the in-process channel, on SQLite and (with QUENDA_TEST_PG) on PostgreSQL. Reports
// records posted per second. The marks and the lot are reset between runs.
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <grpcpp/create_channel.h>

#include <map>
#include <optional>
#include <thread>

#include "platform/format/datetime.h"
#include "proto/quenda.grpc.pb.h"
#include "proto/variantcodec.h"
#include "server/database/schemamigrator.h"
#include "server/demo/demodata.h"
#include "server/processes/processregistry.h"
#include "server/processes/variantarrays.h"
#include "server/security/useradmin.h"
#include "server/service/appserver.h"
#include "server/service/appservercore.h"
#include "testserver.h"

using namespace quenda;

namespace {

constexpr int kEmployees = 5000;
const QDate kProcessDate(2025, 4, 30);

QString pgConnectionString() { return QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUENDA_TEST_PG")); }

class World {
public:
    explicit World(bool postgres) {
        if (postgres) {
            pgDatabase_.emplace();
            settings_ = server::DatabaseSettings::fromConnectionString(pgConnectionString());
            settings_.databaseName = pgDatabase_->name();
        } else {
            settings_ = server::DatabaseSettings::sqlite(dir_.filePath(QStringLiteral("bench.db")));
        }
        server::ProcessRegistry registry;
        server::registerBuiltinProcesses(registry);
        core_ = std::make_shared<server::AppServerCore>(server::ServerOptions{settings_, 24}, std::move(registry));
        server::SchemaMigrator(core_->database()).migrate();
        server::DemoOptions demo;
        demo.processDate = kProcessDate;
        demo.employees = kEmployees;
        demo.userCode = QStringLiteral("BENCH");
        demo.userPassword = QStringLiteral("clave-bench");
        demo.passwordIterations = 1000;
        const auto summary = server::DemoData::seed(core_->database(), demo);
        runRecords_ = summary.movements;
        if (postgres) {
            // As autovacuum would have done by the time a month is posted: the batched marking is
            // planned by the key only with the table's statistics at hand.
            QSqlQuery q(core_->database().connection());
            q.exec(QStringLiteral("ANALYZE"));
        }
        appServer_ = std::make_unique<server::AppServer>(core_);
        appServer_->start(server::ListenOptions{QStringLiteral("127.0.0.1:0"), {}, {}});
    }
    ~World() {
        appServer_->shutdown();
        appServer_.reset();
        core_.reset();
    }

    void reset() {
        QSqlQuery q(core_->database().connection());
        for (const char* sql : {"UPDATE NM_NCMOV SET EST_MOVI = 'P'", "DELETE FROM CT_LOTED", "DELETE FROM CT_LOTEC",
                                "DELETE FROM GN_RGPRO", "DELETE FROM GN_DLOGE"})
            if (!q.exec(QString::fromLatin1(sql))) qFatal("reset failed: %s", qPrintable(q.lastError().text()));
    }

    std::string login() {
        const auto l = core_->sessions().login(QStringLiteral("BENCH"), QStringLiteral("clave-bench"), 1,
                                               QStringLiteral("QPyvorin"), {});
        if (!l.ok) qFatal("bench login failed: %s", qPrintable(l.errorText));
        lastSession_ = l.session.id;
        return l.token.toStdString();
    }
    int lastSession() const { return lastSession_; }
    int runRecords() const { return runRecords_; }

    // One worker thread's call; returns the records it posted, or -1.
    int process(int runId, int threadId, int first, int last) {
        const std::string token = login();
        server::NamedValues p;
        p.set(QStringLiteral("gDtFecProc"), Variant(fromQDate(kProcessDate)));
        p.set(QStringLiteral("gSmCodCont"), Variant::fromInt16(1));
        p.set(QStringLiteral("gSmCodIpro"), Variant::fromInt16(1));
        p.set(QStringLiteral("gStNumLote"), Variant(QStringLiteral("20250430Liquida")));
        p.set(QStringLiteral("gStObserva"), Variant(QStringLiteral("LOTE 20250430 Liquidacion mensual")));
        p.set(QStringLiteral("gBoRepMarc"), Variant(false));
        p.set(QStringLiteral("gBoEnvData"), Variant(true));
        Variant data = server::makeParameterArray(p);
        const std::pair<const char*, QString> markers[] = {
            {"<%__THREADID%>", QString::number(threadId)}, {"<%__SESSIONID%>", QString::number(runId)},
            {"<%__IDXMINIMO%>", QString::number(first)},   {"<%__IDXMAXIMO%>", QString::number(last)},
            {"<%__DEBUGMODE%>", QStringLiteral("0")},      {"<%__SQL%>", QString()},
            {"<%__TRX%>", QStringLiteral("1")},            {"<%__PROGRESSBUFFER%>", QStringLiteral("1")},
            {"<%__LOGCACHE%>", QStringLiteral("0")},       {"<%__XMLDADA%>", QString()}};
        for (const auto& [tag, value] : markers) server::appendSpecialElement(data, QString::fromLatin1(tag), value);
        VariantList call{Variant(QStringLiteral("Procesar"))};
        for (const Variant& v : data.elements()) call.push_back(v);

        wire::CallRequest request;
        request.set_method("Generic");
        auto* in = request.add_args();
        in->set_by_ref(true);
        wire::toWire(Variant::fromList(call), in->mutable_value());
        auto* out = request.add_args();
        out->set_by_ref(true);
        wire::toWire(Variant::array(0), out->mutable_value());
        auto stub = wire::AppServer::NewStub(appServer_->inProcessChannel());
        grpc::ClientContext ctx;
        ctx.AddMetadata("quenda-session", token);
        wire::CallReply reply;
        const grpc::Status status = stub->Call(&ctx, request, &reply);
        if (!status.ok() || reply.args_size() < 2) {
            qWarning("thread %d failed: %s", threadId, status.error_message().c_str());
            return -1;
        }
        Variant answer = wire::fromWire(reply.args(1));
        if (wire::fromWire(reply.result()).toInt() != 0 && !answer.at(0).toString().startsWith(u"El proceso terminó"))
            qWarning("thread %d: %s", threadId, qPrintable(answer.at(0).toString()));
        const QString posted = server::extractSpecialElement(answer, QStringLiteral("<%REGPROC%>"));
        if (qEnvironmentVariableIsSet("QUENDA_BENCH_TRACE"))
            qInfo("%s", qPrintable(server::extractSpecialElement(answer, QStringLiteral("<%TEXTOLOG%>"))));
        return posted.isEmpty() ? -1 : posted.toInt();
    }

private:
    QTemporaryDir dir_;
    std::optional<testing::ScratchPostgresDatabase> pgDatabase_;  // outlives the server
    server::DatabaseSettings settings_;
    std::shared_ptr<server::AppServerCore> core_;
    std::unique_ptr<server::AppServer> appServer_;
    int runRecords_ = 0;
    int lastSession_ = 0;
};

std::map<bool, std::unique_ptr<World>> worlds;

World& world(bool postgres) {
    auto& w = worlds[postgres];
    if (!w) w = std::make_unique<World>(postgres);
    return *w;
}

void Posting(benchmark::State& state, bool postgres) {
    if (postgres && pgConnectionString().isEmpty()) {
        state.SkipWithError("QUENDA_TEST_PG is not set");
        return;
    }
    World& w = world(postgres);
    const int threads = int(state.range(0));
    int posted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.reset();
        w.login();
        const int runId = w.lastSession();
        state.ResumeTiming();
        const int total = w.runRecords();
        const int per = total / threads;
        std::vector<int> results(std::size_t(threads), 0);
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            const int first = i * per + 1;
            const int last = i == threads - 1 ? total : (i + 1) * per;
            workers.emplace_back([&, i, first, last] { results[std::size_t(i)] = w.process(runId, i + 1, first, last); });
        }
        for (std::thread& t : workers) t.join();
        posted = 0;
        for (int r : results) {
            if (r < 0) state.SkipWithError("a thread failed");
            posted += r;
        }
    }
    state.counters["posted"] = posted;
    state.counters["records_per_second"] = benchmark::Counter(double(posted) * double(state.iterations()),
                                                              benchmark::Counter::kIsRate);
}

void PostingSqlite(benchmark::State& state) { Posting(state, false); }
void PostingPostgres(benchmark::State& state) { Posting(state, true); }

BENCHMARK(PostingSqlite)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(PostingPostgres)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    worlds.clear();
    return 0;
}
