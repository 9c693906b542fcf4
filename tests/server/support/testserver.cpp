/*
 * Brings up a complete server for one test and takes it down again. Each constructor ends in
 * start(), which makes the database, fills the process registry, builds the core on both,
 * migrates, seeds, adds users and rights, and only then starts listening. The order matters: the
 * seed needs the migrated tables, and clients should find the rights in place. Tests then connect
 * through channel(), and the destructor dismantles server, core and database in that order.
 * PostgreSQL databases are created and dropped by adminExec, over a short-lived connection
 * separate from the server's own.
 */
#include "testserver.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <grpcpp/create_channel.h>

#include "server/database/schemamigrator.h"
#include "server/demo/demodata.h"
#include "server/processes/processregistry.h"
#include "server/processes/variantarrays.h"
#include "server/security/useradmin.h"

namespace quenda::testing {
namespace {

QString pgConnectionString() { return QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUENDA_TEST_PG")); }

// Runs one statement on the maintenance database of QUENDA_TEST_PG.
void adminExec(const QString& sql) {
    // Qt keeps connections in a process-wide table by name, and adding a name twice replaces the
    // older one, so each call makes up its own.
    const QString name = QStringLiteral("quenda-test-admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        const auto s = server::DatabaseSettings::fromConnectionString(pgConnectionString());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setDatabaseName(s.databaseName);
        db.setUserName(s.user);
        db.setPassword(s.password);
        // Without a connection the whole test program aborts, while a failed statement below only
        // warns, so a failing DROP in a destructor does not end the run.
        if (!db.open()) qFatal("cannot reach QUENDA_TEST_PG: %s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        if (!q.exec(sql)) qWarning("test admin statement failed: %s", qPrintable(q.lastError().text()));
    }
    // Qt wants no QSqlDatabase or QSqlQuery of a connection alive when it is removed; the inner
    // block has destroyed both by now.
    QSqlDatabase::removeDatabase(name);
}

// Test process functions: "Eco" returns its parameters and the markers it saw; "Lento" works
// until cancelled; "Falla" raises an error.
void registerTestProcesses(server::ProcessRegistry& registry, bool fakeProgram) {
    using namespace server;
    registry.add({}, QStringLiteral("Eco"), [](ProcessContext& c) {
        ProcessResult r;
        NamedValues out = c.params();
        out.set(QStringLiteral("RunId"), Variant::fromInt32(c.runId()));
        out.set(QStringLiteral("ThreadId"), Variant::fromInt32(c.markers().threadId));
        out.set(QStringLiteral("IdxMaximo"), Variant::fromInt32(c.markers().idxMaximo));
        r.dataOut = makeParameterArray(out);
        // Both markers belong to the range: 11 to 20 gives 20 - 11 + 1 = 10 records.
        r.processedRecords = c.markers().idxMaximo - c.markers().idxMinimo + 1;
        r.textLog = QStringLiteral("traza del servidor");
        return r;
    });
    // The flag is polled between sleeps of 20 ms. The loop has no other way out, so a test that
    // starts this function must also cancel it.
    registry.add({}, QStringLiteral("Lento"), [](ProcessContext& c) {
        ProcessResult r;
        while (!c.cancelRequested()) QThread::msleep(20);
        r.cancelled = true;
        r.processedRecords = 0;
        return r;
    });
    // The return type is spelled out because the body only throws; it would otherwise be deduced
    // as void.
    registry.add({}, QStringLiteral("Falla"), [](ProcessContext&) -> ProcessResult {
        throw Exception(QStringLiteral("Falla de prueba"));
    });
    if (fakeProgram) registry.add(QStringLiteral("QPyvorin"), QStringLiteral("Procesar"), [](ProcessContext& c) {
        ProcessResult r;
        r.dataOut = Variant::fromList({Variant(QStringLiteral("procesado")), Variant::fromInt32(c.runId())});
        r.processedRecords = 7;
        return r;
    });
    registry.addModule({QString::fromLatin1(kModuleName), QString::fromLatin1(kModuleGuid)});
}

}  // namespace

QString backendName(Backend b) { return b == Backend::Sqlite ? QStringLiteral("Sqlite") : QStringLiteral("Postgres"); }
QString transportName(Transport t) { return t == Transport::InProcess ? QStringLiteral("InProcess") : QStringLiteral("Tcp"); }

// Looks only at whether the variable is set, not at whether the server answers. `reason` may be
// null and is left untouched when the backend is available.
bool backendAvailable(Backend b, QString* reason) {
    if (b == Backend::Sqlite) return true;
    if (pgConnectionString().isEmpty()) {
        if (reason) *reason = QStringLiteral("QUENDA_TEST_PG is not set");
        return false;
    }
    return true;
}

server::DatabaseSettings TestServer::postgresSettings(const QString& databaseName) {
    auto s = server::DatabaseSettings::fromConnectionString(pgConnectionString());
    s.databaseName = databaseName;
    return s;
}

// Id128 gives 32 hexadecimal digits without braces or hyphens, of which 16 are kept. Letters,
// digits and underscores in lower case need no quoting in SQL, and PostgreSQL's folding of
// unquoted names leaves them unchanged, so the same text works in CREATE DATABASE and in the
// connection settings.
ScratchPostgresDatabase::ScratchPostgresDatabase()
    : name_(QStringLiteral("quenda_t_") + QUuid::createUuid().toString(QUuid::Id128).left(16).toLower()) {
    adminExec(QStringLiteral("CREATE DATABASE %1").arg(name_));
}

// FORCE ends sessions still open on the database; a plain DROP would fail while one exists.
ScratchPostgresDatabase::~ScratchPostgresDatabase() { adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_)); }

TestServer::TestServer(Backend backend, int employees) : backend_(backend) { start(employees, std::nullopt); }

TestServer::TestServer(Backend backend, int employees, server::PostingHooks hooks) : backend_(backend) {
    start(employees, std::move(hooks));
}

TestServer::TestServer(Backend backend, const std::function<void(server::ServerOptions&)>& configure, int employees)
    : backend_(backend) {
    start(employees, std::nullopt, configure);
}

void TestServer::start(int employees, const std::optional<server::PostingHooks>& posting,
                       const std::function<void(server::ServerOptions&)>& configure) {
    if (backend_ == Backend::Sqlite) {
        // The file lies in dir_, which removes itself with its contents when the fixture is
        // destroyed.
        settings_ = server::DatabaseSettings::sqlite(dir_.filePath(QStringLiteral("quenda.db")));
    } else {
        pgDatabase_ = QStringLiteral("quenda_t_") + QUuid::createUuid().toString(QUuid::Id128).left(16).toLower();
        adminExec(QStringLiteral("CREATE DATABASE %1").arg(pgDatabase_));
        settings_ = postgresSettings(pgDatabase_);
    }
    server::ProcessRegistry registry;
    server::registerBuiltinProcesses(registry);
    registerTestProcesses(registry, !posting);
    if (posting) server::AccountingProcess::registerIn(registry, *posting);
    server::ServerOptions options{settings_, 24};
    // Must run before the core is built, since the core receives the options on the next line. An
    // empty function is skipped because calling one throws.
    if (configure) configure(options);
    core_ = std::make_shared<server::AppServerCore>(options, std::move(registry));
    server::SchemaMigrator(core_->database()).migrate();
    server::DemoOptions demo;
    // A fixed process date, not taken from the clock.
    demo.processDate = QDate(2025, 4, 30);
    demo.employees = employees;
    server::DemoData::seed(core_->database(), demo);
    server::UserAdmin admin(core_->database());
    for (const TestUser& u : {kAna, kLuis, kEva, kNoProg}) {
        admin.addUser(QString::fromLatin1(u.code), QStringLiteral("Usuario de prueba"), QStringLiteral("U"));
        admin.setPassword(QString::fromLatin1(u.code), QString::fromLatin1(u.password), 1000);
    }
    // ANA has both companies and both programs, LUIS and EVA one company each, and NOPROG a
    // company without a program, so a refusal for the missing program can be told from one for the
    // missing company.
    admin.grantCompany(QString::fromLatin1(kAna.code), 1);
    admin.grantCompany(QString::fromLatin1(kAna.code), 2);
    admin.grantCompany(QString::fromLatin1(kLuis.code), 1);
    admin.grantCompany(QString::fromLatin1(kEva.code), 2);
    admin.grantCompany(QString::fromLatin1(kNoProg.code), 1);
    for (const TestUser& u : {kAna, kLuis, kEva}) admin.grantProgram(QString::fromLatin1(u.code), QStringLiteral("QPyvorin"));
    admin.grantProgram(QString::fromLatin1(kAna.code), QStringLiteral("QTelvaro"));
    server_ = std::make_unique<server::AppServer>(core_);
    // Port 0 lets the system pick a free port, so several servers can run side by side; port()
    // tells which one it became.
    server_->start(server::ListenOptions{QStringLiteral("127.0.0.1:0"), {}, {}});
}

// The server shares the core, so it is stopped and released first. The database goes last, once
// the fixture has let go of what uses it.
TestServer::~TestServer() {
    server_->shutdown();
    server_.reset();
    core_.reset();
    if (!pgDatabase_.isEmpty()) adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase_));
}

std::shared_ptr<grpc::Channel> TestServer::channel(Transport t) {
    if (t == Transport::InProcess) return server_->inProcessChannel();
    grpc::ChannelArguments args;
    // The TCP channel gets its limits explicitly as channel arguments, which a default channel
    // would lack.
    server::applyQuendaChannelLimits(args);
    return grpc::CreateCustomChannel(address().toStdString(), grpc::InsecureChannelCredentials(), args);
}

}  // namespace quenda::testing
