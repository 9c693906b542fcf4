/*
 * Runs the posting process on a seeded database in two ways, through the server with worker
 * threads or with set-based statements directly on the connection, and sums up the resulting lot
 * so that the two can be compared. A measurement calls reset, then login for a run id, then one of
 * the two posting methods, then summary if the lots are to be compared. Both ways take their
 * parameters from runParameters, and all workers of a run share its id while each has a session of
 * its own.
 */
#include "postingworld.h"

#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>

#include <grpcpp/create_channel.h>

#include <cmath>
#include <thread>
#include <vector>

#include "platform/format/datetime.h"
#include "proto/quenda.grpc.pb.h"
#include "proto/variantcodec.h"
#include "server/database/schemamigrator.h"
#include "server/demo/demodata.h"
#include "server/processes/processregistry.h"
#include "server/processes/variantarrays.h"
#include "setbasedposting.h"

namespace quenda::bench {
namespace {

// Used both to seed the demo data and as the run's process date, so that the two agree.
const QDate kProcessDate(2025, 4, 30);

// The one source of the run's parameters: process sends them over the wire and parameters() hands
// them to the set-based posting. A value changed here changes both sides, which keeps their lots
// comparable.
server::NamedValues runParameters() {
    server::NamedValues p;
    p.set(QStringLiteral("gDtFecProc"), Variant(fromQDate(kProcessDate)));
    p.set(QStringLiteral("gSmCodCont"), Variant::fromInt16(1));
    p.set(QStringLiteral("gSmCodIpro"), Variant::fromInt16(1));
    p.set(QStringLiteral("gStNumLote"), Variant(QStringLiteral("20250430Liquida")));
    p.set(QStringLiteral("gStObserva"), Variant(QStringLiteral("LOTE 20250430 Liquidacion mensual")));
    p.set(QStringLiteral("gBoRepMarc"), Variant(false));
    p.set(QStringLiteral("gBoEnvData"), Variant(true));
    return p;
}

// Runs each statement on its own and aborts the program at the first failure, since figures from a
// half-prepared database would mean nothing.
void execAll(QSqlDatabase db, std::initializer_list<const char*> statements) {
    QSqlQuery q(db);
    for (const char* sql : statements)
        if (!q.exec(QString::fromLatin1(sql))) qFatal("%s failed: %s", sql, qPrintable(q.lastError().text()));
}

}  // namespace

const QString PostingWorld::kUser = QStringLiteral("BENCH");
const QString PostingWorld::kPassword = QStringLiteral("clave-bench");

QString pgConnectionString() { return QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUENDA_TEST_PG")); }

void PostingWorld::addOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("employees"), QStringLiteral("Employees of company 1 (30 records each)."),
                      QStringLiteral("n"), QStringLiteral("5000")});
}

int PostingWorld::employees(const QCommandLineParser& parser) { return parser.value(QStringLiteral("employees")).toInt(); }

server::PostingParameters PostingWorld::parameters() { return server::PostingParameters::from(runParameters()); }

PostingWorld::PostingWorld(bool postgres, int employees) : postgres_(postgres) {
    if (postgres) {
        // The scratch database has to exist before its name can replace the one in the connection
        // string.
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
    demo.employees = employees;
    demo.userCode = kUser;
    demo.userPassword = kPassword;
    demo.passwordIterations = 1000;
    // The number of seeded movements is kept because postRun divides this range among its threads.
    runRecords_ = server::DemoData::seed(core_->database(), demo).movements;
    // As autovacuum would have done by the time a month is posted.
    if (postgres) execAll(core_->database().connection(), {"ANALYZE"});
    appServer_ = std::make_unique<server::AppServer>(core_);
    appServer_->start(server::ListenOptions{QStringLiteral("127.0.0.1:0"), {}, {}});
}

// The server goes before the core it was built on. Resetting core_ in the body gives up this
// object's hold on the database before any remaining member, such as the scratch database, is
// destroyed.
PostingWorld::~PostingWorld() {
    appServer_->shutdown();
    appServer_.reset();
    core_.reset();
}

// Puts back the starting state: every movement, of whatever company, returns to 'P', and the lot
// tables are emptied. PostgreSQL refuses VACUUM inside a transaction, so the connection must not
// have one open here.
void PostingWorld::reset() {
    QSqlDatabase db = core_->database().connection();
    execAll(db, {"UPDATE NM_NCMOV SET EST_MOVI = 'P'", "DELETE FROM CT_LOTED", "DELETE FROM CT_LOTEC",
                 "DELETE FROM GN_RGPRO", "DELETE FROM GN_DLOGE"});
    // Every round starts from tables without the last round's dead rows.
    if (postgres_) execAll(db, {"VACUUM ANALYZE NM_NCMOV", "VACUUM ANALYZE CT_LOTED", "VACUUM ANALYZE CT_LOTEC"});
}

// Logs in directly on the core and aborts if refused. A null sessionId means that the caller wants
// only the token.
std::string PostingWorld::loginToken(int* sessionId) {
    const auto l = core_->sessions().login(kUser, kPassword, 1, QStringLiteral("QPyvorin"), {});
    if (!l.ok) qFatal("bench login failed: %s", qPrintable(l.errorText));
    if (sessionId) *sessionId = l.session.id;
    return l.token.toStdString();
}

// The id of this new session serves as the run id; its token is dropped, as each worker logs in
// for itself.
int PostingWorld::login() {
    int id = 0;
    loginToken(&id);
    return id;
}

// The work of one thread: posts the records numbered first to last, both included, and returns how
// many were posted, or -1 on failure.
int PostingWorld::process(int runId, int threadId, int first, int last) {
    const std::string token = loginToken(nullptr);
    Variant data = server::makeParameterArray(runParameters());
    // The session marker carries the run id shared by all workers, not the id of the session just
    // opened; that ties the threads to one run.
    const std::pair<const char*, QString> markers[] = {
        {"<%__THREADID%>", QString::number(threadId)}, {"<%__SESSIONID%>", QString::number(runId)},
        {"<%__IDXMINIMO%>", QString::number(first)},   {"<%__IDXMAXIMO%>", QString::number(last)},
        {"<%__DEBUGMODE%>", QStringLiteral("0")},      {"<%__SQL%>", QString()},
        {"<%__TRX%>", QStringLiteral("1")},            {"<%__PROGRESSBUFFER%>", QStringLiteral("1")},
        {"<%__LOGCACHE%>", QStringLiteral("0")},       {"<%__XMLDADA%>", QString()}};
    for (const auto& [tag, value] : markers) server::appendSpecialElement(data, QString::fromLatin1(tag), value);
    // The method name comes first and the parameters follow as elements of the same flat list, not
    // as a nested array.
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
    // The answer is read from the second argument, so a reply with fewer than two counts as a
    // failure even if the call went through.
    if (!status.ok() || reply.args_size() < 2) {
        qWarning("thread %d failed: %s", threadId, status.error_message().c_str());
        return -1;
    }
    Variant answer = wire::fromWire(reply.args(1));
    // A nonzero result only logs a warning, and not even that when the text starts with the
    // process's closing message. Whether the thread succeeded is decided below, by the posted
    // count.
    if (wire::fromWire(reply.result()).toInt() != 0 && !answer.at(0).toString().startsWith(u"El proceso terminó"))
        qWarning("thread %d: %s", threadId, qPrintable(answer.at(0).toString()));
    const QString posted = server::extractSpecialElement(answer, QStringLiteral("<%REGPROC%>"));
    if (qEnvironmentVariableIsSet("QUENDA_BENCH_TRACE"))
        qInfo("%s", qPrintable(server::extractSpecialElement(answer, QStringLiteral("<%TEXTOLOG%>"))));
    return posted.isEmpty() ? -1 : posted.toInt();
}

// Splits the records into adjoining ranges, counted from 1, with the remainder going to the last
// thread: 10 records on 4 threads give 1-2, 3-4, 5-6 and 7-10. threads must be at least 1, as it
// is the divisor.
int PostingWorld::postRun(int runId, int threads) {
    const int per = runRecords_ / threads;
    // Sized before any thread starts and never resized, so each worker can write its own element
    // without a lock.
    std::vector<int> results(std::size_t(threads), 0);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        const int first = i * per + 1;
        const int last = i == threads - 1 ? runRecords_ : (i + 1) * per;
        // i, first and last are captured by value because they change or end with each pass of the
        // loop while the thread still runs.
        workers.emplace_back([&, i, first, last] { results[std::size_t(i)] = process(runId, i + 1, first, last); });
    }
    for (std::thread& t : workers) t.join();
    int posted = 0;
    // Read only after every join. One failed thread makes the whole run -1, even if others posted
    // their share.
    for (int r : results) {
        if (r < 0) return -1;
        posted += r;
    }
    return posted;
}

// Works on the core's connection without a gRPC call, with the same run id and user as the
// threaded posting would have.
int PostingWorld::postSetBased(int runId) {
    server::Database& db = core_->database();
    testing::SetBasedPosting baseline(db.connection(), db.dialect(), 1, parameters());
    return baseline.post(runId, kUser);
}

LotSummary PostingWorld::summary() {
    QSqlQuery q(core_->database().connection());
    // The aggregate gives one row even for an empty lot, where COALESCE turns the null sums into
    // 0. The fourth column counts the movements marked 'C', which reset had set to 'P'.
    if (!q.exec(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(CASE WHEN NAT_TRAN = 'D' THEN VAL_TRAN END), 0), "
                               "COALESCE(SUM(CASE WHEN NAT_TRAN = 'C' THEN VAL_TRAN END), 0), "
                               "(SELECT COUNT(*) FROM NM_NCMOV WHERE EST_MOVI = 'C') FROM CT_LOTED")) ||
        !q.next())
        qFatal("lot summary failed: %s", qPrintable(q.lastError().text()));
    // Amounts are cents: rounded so that the order of a sum does not tell two equal lots apart.
    return {q.value(0).toInt(), std::round(q.value(1).toDouble() * 100) / 100,
            std::round(q.value(2).toDouble() * 100) / 100, q.value(3).toInt()};
}

}  // namespace quenda::bench
