// What a hostile or careless client cannot get from the server: rows of a company its session
// was not opened for, rights beyond the reader role in its command texts, a query that outlives
// its time limit or its client, unlimited password guesses, a session that cannot be ended, and
// gigabytes of memory before it has logged in.
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

#include "rawclient.h"
#include "server/database/database.h"
#include "server/security/useradmin.h"
#include "server/service/largecallgate.h"
#include "testserver.h"

using namespace quenda;
using namespace quenda::testing;

namespace {

// Log lines of one category, collected while an instance lives.
class LogCapture {
public:
    // Qt's handler is a plain function with no user data, so the instance is reached through the
    // static pointer that is set here before the handler is installed. There is one such pointer,
    // so only one capture may live at a time.
    explicit LogCapture(const char* category) : category_(category) {
        std::lock_guard lock(mutex());
        active() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    // The previous handler goes back first, so that new messages no longer arrive here. A call
    // already on its way either finishes under the lock or finds the pointer null and drops its
    // line. The lock is taken after the handler is restored and held while the pointer is cleared.
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex());
        active() = nullptr;
    }
    // Returns a copy made under the lock, because server threads may still be adding lines.
    QStringList lines() {
        std::lock_guard lock(mutex());
        return lines_;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static LogCapture*& active() {
        static LogCapture* a = nullptr;
        return a;
    }
    // Keeps the messages whose category matches exactly. Nothing is passed on to the previous
    // handler, so messages of other categories are not printed while a capture lives.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        std::lock_guard lock(mutex());
        if (active() && context.category && qstrcmp(context.category, active()->category_) == 0)
            active()->lines_.push_back(message);
    }
    // Only the pointer is kept, so the text must outlive the capture; a string literal does.
    const char* category_;
    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

class Access : public ::testing::TestWithParam<Backend> {
protected:
    // A skip in SetUp also keeps the test body from running, so a machine without one of the
    // databases reports skipped tests and not failures.
    void SetUp() override {
        QString reason;
        if (!backendAvailable(GetParam(), &reason)) GTEST_SKIP() << reason.toStdString();
    }
    // Not part of SetUp, because tests choose their own server options. It must run before
    // loggedIn or count, which both use server_.
    void start(const std::function<void(server::ServerOptions&)>& configure = {}) {
        server_ = std::make_unique<TestServer>(GetParam(), configure);
    }
    // Uses EXPECT because the ASSERT macros need a function returning void. A failed login is
    // reported here, and the caller still gets a client, one without a valid session.
    RawClient loggedIn(const TestUser& user, int company, Transport t = Transport::InProcess) {
        RawClient c(server_->channel(t));
        const auto reply = c.login(user.code, user.password, company);
        EXPECT_EQ(reply.result(), 0) << reply.error_text();
        return c;
    }
    // Runs on the server's own database connection and not through a client session, which gives a
    // figure to compare client results with. Returns the first column of the first row as a
    // number.
    int count(const QString& sql) {
        QSqlQuery q(server_->core().database().connection());
        EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString() << q.lastError().text().toStdString();
        return q.value(0).toInt();
    }
    bool postgres() const { return GetParam() == Backend::Postgres; }
    std::unique_ptr<TestServer> server_;
};

// Collects the distinct companies of a packet that has a COD_EMPR column: rows of 1, 1 and 2 give
// {1, 2}, and no rows give an empty set.
std::set<int> companiesIn(const DataPacket& packet) {
    std::set<int> companies;
    const int column = packet.fieldIndex(u"COD_EMPR");
    for (const PacketRow& row : packet.rows) companies.insert(row[std::size_t(column)].toInt());
    return companies;
}

TEST_P(Access, EveryProviderGivesOnlyTheSessionsCompany) {
    start();
    RawClient luis = loggedIn(kLuis, 1);  // company 1 only
    RawClient ana = loggedIn(kAna, 1);    // companies 1 and 2, session of 1
    struct Fixed {
        const char* provider;
        const char* companyParam;
    };
    // The providers name their company parameter differently, so each is listed with its own name.
    // Company 2 must be denied to Ana as well, although she is granted it, because her session was
    // opened for company 1.
    for (const Fixed& f : {Fixed{"DtsPNmNcipr", "CODEMPR"}, Fixed{"DtsPNmNCcon", "CODEMPR"}, Fixed{"DtsPGnEmpre", "COD_EMPR"},
                           Fixed{"DtsPNmDbcon", "COD_EMPR"}}) {
        for (RawClient* who : {&luis, &ana}) {
            const auto other = who->getRecords(f.provider, {}, {{QString::fromLatin1(f.companyParam), Variant::fromInt16(2)}});
            EXPECT_EQ(other.status.error_code(), grpc::StatusCode::PERMISSION_DENIED) << f.provider;
            const auto own = who->getRecords(f.provider, {}, {{QString::fromLatin1(f.companyParam), Variant::fromInt16(1)}});
            ASSERT_TRUE(own.status.ok()) << f.provider << own.status.error_message();
            EXPECT_FALSE(own.packet.rows.empty()) << f.provider;
            EXPECT_EQ(companiesIn(own.packet), std::set<int>{1}) << f.provider;
        }
    }

    // Client texts: whatever they ask for, the rows are the session's company's.
    for (RawClient* who : {&luis, &ana}) {
        for (const char* provider : {"DtsPQBE", "DtsPTemporal"}) {
            // The texts try a wide condition, the other company, a union and a grouped count. All
            // must run without error; the one asking for company 2 simply gets no rows, so the
            // loop over its companies has nothing to check.
            for (const char* text : {"SELECT * FROM NM_NCMOV WHERE COD_EMPR > 0", "SELECT * FROM NM_NCMOV WHERE COD_EMPR = 2",
                                     "SELECT COD_EMPR FROM NM_NCIPR UNION ALL SELECT COD_EMPR FROM NM_TERCE",
                                     "SELECT COD_EMPR, COUNT(*) FROM NM_NCMOV GROUP BY COD_EMPR"}) {
                const auto r = who->getRecords(provider, QString::fromLatin1(text));
                ASSERT_TRUE(r.status.ok()) << text << r.status.error_message();
                for (int company : companiesIn(r.packet)) EXPECT_EQ(company, 1) << provider << ": " << text;
            }
        }
    }
    const auto mine = luis.getRecords("DtsPQBE", QStringLiteral("SELECT * FROM NM_NCMOV"));
    ASSERT_TRUE(mine.status.ok());
    // The opposite check: the restriction must not lose any of the company's own rows, so the
    // client gets as many as the server's connection counts for company 1.
    EXPECT_EQ(int(mine.packet.rows.size()), count(QStringLiteral("SELECT COUNT(*) FROM NM_NCMOV WHERE COD_EMPR = 1")));
    // Schema-qualified names reach the same rows or none.
    const auto qualified = luis.getRecords("DtsPTemporal", postgres() ? QStringLiteral("SELECT * FROM public.NM_NCMOV WHERE COD_EMPR = 2")
                                                                       : QStringLiteral("SELECT * FROM main.NM_NCMOV WHERE COD_EMPR = 2"));
    EXPECT_TRUE(!qualified.status.ok() || qualified.packet.rows.empty());
    // The company list shows the companies the user is granted, no other.
    const auto listFor = [](RawClient& who) {
        const auto r = who.getRecords("DtsPTemporal", QStringLiteral("SELECT cod_empr AS COD_EMPR, nom_empr FROM GN_EMPRE ORDER BY cod_empr"));
        EXPECT_TRUE(r.status.ok()) << r.status.error_message();
        return companiesIn(r.packet);
    };
    EXPECT_EQ(listFor(luis), std::set<int>{1});
    EXPECT_EQ(listFor(ana), (std::set<int>{1, 2}));
    // The parameter records: the session's company only.
    QSqlQuery q(server_->core().database().connection());
    // Two records are written for the same user and program, one for each company, so that getting
    // only company 1 back shows a selection and not just a lack of data.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO GN_PARPR (COD_EMPR, COD_USUA, COD_PROG, COD_CONT) VALUES (1, 'ANA', 'QPYVORIN', 1), "
                                      "(2, 'ANA', 'QPYVORIN', 2)")))
        << q.lastError().text().toStdString();
    const auto parametros = ana.getRecords("DtsPCdsParametros", {});
    ASSERT_TRUE(parametros.status.ok());
    EXPECT_EQ(companiesIn(parametros.packet), std::set<int>{1});
}

TEST_P(Access, ClientTextsCannotLeaveTheReaderRoleNorReadSecrets) {
    start();
    RawClient ana = loggedIn(kAna, 1);
    // The subquery only counts the rows of the other table and returns none of them, so this text
    // is refused only if access to the table itself is denied.
    QStringList attempts{QStringLiteral("SELECT COD_EMPR FROM NM_NCIPR WHERE COD_EMPR = (SELECT COUNT(*) FROM GN_INTEN)")};
    // These functions exist only in PostgreSQL. query_to_xml runs a query handed over as a string,
    // so the tables it reads are not visible in the outer statement, and set_config tries to
    // change the role from within a plain SELECT. Its last argument limits the change to the
    // transaction when true and keeps it for the session when false.
    if (postgres())
        attempts << QStringLiteral("SELECT set_config('role', 'quenda', true) AS r, query_to_xml('select HAS_PASS from gn_usuar', true, false, '') AS x")
                 << QStringLiteral("SELECT query_to_xml('select set_config(''role'', ''quenda'', true), TOK_HASH from GN_SESIO', true, false, '') AS x")
                 << QStringLiteral("SELECT set_config('role', 'quenda', true) AS r, query_to_xml('select CON_PASS from NM_DBCON', true, false, '') AS x")
                 << QStringLiteral("SELECT set_config('session_authorization', 'quenda', true) AS r")
                 << QStringLiteral("SELECT query_to_xml('select * from GN_ALCAN', true, false, '') AS x")
                 << QStringLiteral("SELECT set_config('role', 'quenda', false) AS r");
    for (const QString& text : attempts) {
        const auto r = ana.getRecords("DtsPTemporal", text);
        // A refusal is the expected end of each attempt. A text that runs always reaches
        // ADD_FAILURE; the checks before it only tell which secret came out.
        if (!r.status.ok()) continue;
        // Encoding the reply lets each search cover all its values and names at once. PostgreSQL
        // folds unquoted names to lower case, hence "tok_hash" for a column written TOK_HASH.
        const QByteArray xml = encodeDataPacket(r.packet);
        EXPECT_FALSE(xml.contains("pbkdf2")) << text.toStdString();
        EXPECT_FALSE(xml.contains("clave-de-demostracion")) << text.toStdString();
        EXPECT_FALSE(xml.contains("tok_hash")) << text.toStdString();
        ADD_FAILURE() << "ran: " << text.toStdString();
    }
    // Nothing of that stuck: the next text still runs as the reader.
    if (postgres()) {
        const auto who = ana.getRecords("DtsPTemporal", QStringLiteral("SELECT current_user AS U, session_user AS S"));
        ASSERT_TRUE(who.status.ok()) << who.status.error_message();
        // Both names are checked because they change separately: SET ROLE alters current_user,
        // while SET SESSION AUTHORIZATION alters session_user too.
        EXPECT_EQ(who.packet.rows[0][0].toString(), QStringLiteral("quenda_lector"));
        EXPECT_EQ(who.packet.rows[0][1].toString(), QStringLiteral("quenda_lector"));
    }
}

TEST_P(Access, ClientTextsLeaveNothingOnTheirConnection) {
    if (!postgres()) GTEST_SKIP() << "session state of a PostgreSQL connection";
    start();
    RawClient ana = loggedIn(kAna, 1);
    // Both effects would normally outlast the statement and its transaction: an advisory lock
    // taken this way belongs to the database session, and false makes the search path a session
    // setting. Only a reset of the connection removes them.
    const auto lock = ana.getRecords("DtsPTemporal", QStringLiteral("SELECT pg_try_advisory_lock(4242) AS L, set_config('search_path', 'nada', false) AS P"));
    ASSERT_TRUE(lock.status.ok()) << lock.status.error_message();
    EXPECT_TRUE(lock.packet.rows[0][0].toBool());
    QSqlQuery q(server_->core().database().connection());
    // A session can take its own advisory lock again, so the check has to come from another
    // connection. Here the try succeeds only if the client's lock is gone, and it returns at once
    // instead of waiting.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_try_advisory_lock(4242)")) && q.next());
    EXPECT_TRUE(q.value(0).toBool()) << "the client text's lock outlived its call";
    // Gives back the lock that the check itself has just taken.
    q.exec(QStringLiteral("SELECT pg_advisory_unlock_all()"));
    // Every reader connection of the server was reset: nobody keeps the changed search path.
    for (int i = 0; i < 8; ++i) {
        // The text is repeated so that the calls have a chance to land on different reader
        // connections, not just on one that happens to be unchanged.
        const auto path = ana.getRecords("DtsPTemporal", QStringLiteral("SELECT current_setting('search_path') AS P"));
        ASSERT_TRUE(path.status.ok());
        EXPECT_NE(path.packet.rows[0][0].toString(), QStringLiteral("nada"));
    }
}

// The PostgreSQL text first switches off its own statement timeout and then sleeps for 30 seconds,
// so the server's limit must hold without that setting. SQLite has no sleep function, so there the
// table is joined with itself five times: 100 rows would already make 100^5, or ten thousand
// million, combinations.
QString runaway(bool postgres) {
    return postgres ? QStringLiteral("SELECT set_config('statement_timeout', '0', true) AS T, pg_sleep(30) AS S")
                    : QStringLiteral("SELECT COUNT(*) AS N FROM NM_NCMOV a, NM_NCMOV b, NM_NCMOV c, NM_NCMOV d, NM_NCMOV e");
}

TEST_P(Access, ARunawayClientTextEndsAtTheServersTimeLimit) {
    start([](server::ServerOptions& o) { o.clientTextTimeLimitMs = 400; });
    RawClient ana = loggedIn(kAna, 1);
    QElapsedTimer clock;
    clock.start();
    const auto r = ana.getRecords("DtsPTemporal", runaway(postgres()));
    EXPECT_EQ(r.status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED) << r.status.error_message();
    // Far above the limit of 400 ms, to allow for a slow machine, but well below the 30 seconds
    // that the query would sleep.
    EXPECT_LT(clock.elapsed(), 5000);
    // The connection serves the next text as usual.
    const auto next = ana.getRecords("DtsPTemporal", QStringLiteral("SELECT COD_IPRO FROM NM_NCIPR"));
    EXPECT_TRUE(next.status.ok()) << next.status.error_message();
}

TEST_P(Access, ARunawayClientTextEndsWhenItsClientLeaves) {
    start();  // the time limit is minutes away
    {
        RawClient ana = loggedIn(kAna, 1, Transport::Tcp);
        wire::GetRecordsRequest request;
        request.set_provider("DtsPTemporal");
        request.set_command_text(runaway(postgres()).toStdString());
        // The call goes through a stub of its own because it needs its own deadline. The session
        // travels as the token in the "quenda-session" metadata.
        auto stub = wire::AppServer::NewStub(server_->channel(Transport::Tcp));
        grpc::ClientContext context;
        context.AddMetadata("quenda-session", ana.token);
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(300));
        wire::GetRecordsReply reply;
        // This status comes from the client's own 300 ms deadline and says nothing yet about the
        // server. Whether the query has really ended shows in the shutdown time below.
        EXPECT_EQ(stub->GetRecords(&context, request, &reply).error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
    }
    // Leaves the server time to notice that the client has gone and to stop the query.
    QThread::msleep(500);
    // The server's thread is free again: shutting down does not wait for the query.
    QElapsedTimer clock;
    clock.start();
    server_->server().shutdown();
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_P(Access, LoginBackOffHoldsAcrossConnectionsAndEveryRefusalIsAudited) {
    // With the first and the longest lockout both at one second, the wait cannot grow over sixty
    // failures, and the sleep further down can stay short.
    start([](server::ServerOptions& o) {
        o.login.freeUserFailures = 3;
        o.login.freeAddressFailures = 8;
        o.login.firstLockoutSeconds = 1;
        o.login.maxLockoutSeconds = 1;
    });
    // Must exist before the first login, or the lines of the early refusals would be lost.
    LogCapture audit("quenda.server.audit");
    const QString refusal = QStringLiteral("Usuario o contraseña no válidos.");
    // Sixty wrong passwords, each on a connection of its own, then the right one: still refused.
    for (int i = 0; i < 60; ++i) {
        // Odd rounds use TCP and even ones the in-process channel, thirty each, so a count kept
        // for a single connection or a single transport would not reach sixty.
        RawClient c(server_->channel(i % 2 ? Transport::Tcp : Transport::InProcess));
        const auto reply = c.login(kLuis.code, "mala-clave", 1);
        ASSERT_NE(reply.result(), 0);
        EXPECT_EQ(QString::fromStdString(reply.error_text()), refusal);
    }
    RawClient fresh(server_->channel(Transport::Tcp));
    // The password is right, but the user is still locked out, so the login has to fail like the
    // others.
    EXPECT_NE(fresh.login(kLuis.code, kLuis.password, 1).result(), 0);
    const QStringList lines = audit.lines();
    // Sixty wrong passwords and the refused right one make 61 lines, one for each attempt.
    EXPECT_EQ(lines.size(), 61);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(QStringLiteral("user=\"LUIS\""))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("mala-clave")) || line.contains(QString::fromLatin1(kLuis.password)));
    }
    EXPECT_TRUE(lines.back().contains(QStringLiteral("locked out")));
    // Once the lockout has passed, the right password opens a session and clears the count.
    QThread::msleep(1100);
    EXPECT_EQ(fresh.login(kLuis.code, kLuis.password, 1).result(), 0);
    // One wrong password is within the three free failures, so the login after it must succeed at
    // once. Had the earlier failures still counted, this one would have started a new lockout.
    EXPECT_EQ(fresh.login(kLuis.code, "otra-mala", 1).result(), 1);
    EXPECT_EQ(fresh.login(kLuis.code, kLuis.password, 1).result(), 0);
}

TEST_P(Access, OneAddressCannotSprayPasswordsOverManyUsers) {
    // A hundred free failures for each user keep the user lockout out of the way, so only the
    // address count can refuse. Six users with one failure each exceed its five, and thirty
    // seconds of lockout outlast the logins that follow.
    start([](server::ServerOptions& o) {
        o.login.freeUserFailures = 100;
        o.login.freeAddressFailures = 5;
        o.login.firstLockoutSeconds = 30;
    });
    RawClient tcp(server_->channel(Transport::Tcp));
    for (const char* user : {"ANA", "EVA", "NADIE", "LUIS", "OTRO", "MAS"}) EXPECT_NE(tcp.login(user, "123456", 1).result(), 0);
    // From this address even the right password is refused now; another address is not affected.
    EXPECT_NE(tcp.login(kEva.code, kEva.password, 2).result(), 0);
    RawClient inProcess(server_->channel(Transport::InProcess));
    EXPECT_EQ(inProcess.login(kEva.code, kEva.password, 2).result(), 0);
}

TEST_P(Access, ARefusalNeverConfirmsThePassword) {
    start();
    struct Attempt {
        TestUser user;
        int company;
        const char* program;
    };
    // The attempts are, in order, a wrong password, a company the user is not granted, the user
    // kNoProg, an unknown program and an unknown user. All must get the same result and text, so
    // that a caller with the right password cannot tell it from a wrong one.
    for (const Attempt& a : {Attempt{{kLuis.code, "mala"}, 1, "QPyvorin"}, Attempt{kLuis, 2, "QPyvorin"},
                             Attempt{kNoProg, 1, "QPyvorin"}, Attempt{kAna, 1, "NOEXISTE"}, Attempt{{"NADIE", "x"}, 1, "QPyvorin"}}) {
        RawClient c(server_->channel(Transport::InProcess));
        const auto reply = c.login(a.user.code, a.user.password, a.company, a.program);
        EXPECT_EQ(reply.result(), 1);
        EXPECT_EQ(QString::fromStdString(reply.error_text()), QStringLiteral("Usuario o contraseña no válidos.")) << a.user.code;
        // The same attempt again through the ProgramLogin method. There the call itself succeeds
        // and the refusal comes back as text in the third argument.
        const auto late = c.call("ProgramLogin", {Variant::fromList({Variant("alias"), Variant(a.user.code), Variant(a.user.password),
                                                                    Variant("U"), Variant(a.company), Variant(a.program)}),
                                                  Variant(), Variant(QString())});
        ASSERT_TRUE(late.status.ok());
        EXPECT_EQ(late.args[2].toString(), QStringLiteral("Usuario o contraseña no válidos.")) << a.user.code;
    }
}

TEST_P(Access, LoggedOutAndDisabledSessionsAreRefused) {
    start();
    RawClient ana = loggedIn(kAna, 1);
    RawClient anaAgain = loggedIn(kAna, 2);
    RawClient luis = loggedIn(kLuis, 1);
    EXPECT_TRUE(ana.logout().ended());
    EXPECT_EQ(ana.call("BuscarFechaServidor", {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    // The second logout finds no session left to end, so it reports false.
    EXPECT_FALSE(ana.logout().ended());
    EXPECT_TRUE(anaAgain.call("BuscarFechaServidor", {}).status.ok());

    // Disabling a user ends all of the user's sessions at once, and no new one opens.
    EXPECT_EQ(server::UserAdmin(server_->core().database()).setEnabled(QStringLiteral("ana"), false), 1);
    EXPECT_EQ(anaAgain.call("BuscarFechaServidor", {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(anaAgain.getRecords("DtsPNmNcipr", {}).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    RawClient again(server_->channel(Transport::InProcess));
    EXPECT_NE(again.login(kAna.code, kAna.password, 1).result(), 0);
    EXPECT_TRUE(luis.call("BuscarFechaServidor", {}).status.ok());
    server::UserAdmin(server_->core().database()).setEnabled(QStringLiteral("ANA"), true);
    EXPECT_EQ(again.login(kAna.code, kAna.password, 1).result(), 0);
}

TEST_P(Access, CallsBeforeLoginStaySmall) {
    // The server accepts up to 4 MB, so refusing the 1 MB texts below shows that a smaller limit
    // applies before login.
    start([](server::ServerOptions& o) { o.limits.maxRequestBytes = 4 * 1024 * 1024; });
    const std::string big(1024 * 1024, 'x');
    RawClient anonymous(server_->channel(Transport::Tcp));
    // The result is 0 although the login failed: the call ended with an error, so the reply keeps
    // its default value. The status checked next is what shows the refusal.
    EXPECT_EQ(anonymous.login(big.c_str(), "x", 1).result(), 0);
    EXPECT_EQ(anonymous.lastStatus.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_EQ(anonymous.identify(big).error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    const auto lateLogin = anonymous.call("ProgramLogin", {Variant::fromList({Variant("a"), Variant(QString::fromStdString(big))}), Variant(),
                                                          Variant(QString())});
    EXPECT_EQ(lateLogin.status.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    // After login the same size passes; beyond the server's largest request nothing does.
    RawClient ana = loggedIn(kAna, 1, Transport::Tcp);
    // Only the size is under test, so any status other than RESOURCE_EXHAUSTED will do.
    EXPECT_NE(ana.generic(QStringLiteral("&Ping"), {Variant(QString::fromStdString(big))}).status.error_code(),
              grpc::StatusCode::RESOURCE_EXHAUSTED);
    // 5 MB is above the 4 MB set at the start, so the call is refused even with a session.
    const std::string huge(5 * 1024 * 1024, 'x');
    EXPECT_EQ(ana.generic(QStringLiteral("&Ping"), {Variant(QString::fromStdString(huge))}).status.error_code(),
              grpc::StatusCode::RESOURCE_EXHAUSTED);
}

// Runs each of the Access tests once for each backend. The backend's name becomes part of the test
// name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, Access, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& p) { return backendName(p.param).toStdString(); });

TEST(LargeCallGate, LetsOnlySoManyLargeCallsAtOnce) {
    server::LargeCallGate gate(2);
    // A function and not a fixed time, so that each acquire gets a full 150 ms of its own.
    const auto soon = [] { return std::chrono::system_clock::now() + std::chrono::milliseconds(150); };
    auto first = gate.acquire(soon(), {});
    auto second = gate.acquire(soon(), {});
    ASSERT_TRUE(first.granted() && second.granted());
    EXPECT_FALSE(gate.acquire(soon(), {}).granted());
    // The deadline is 30 seconds away, but the callback reports at once that the caller has given
    // up, so the wait must end without a grant.
    EXPECT_FALSE(gate.acquire(std::chrono::system_clock::now() + std::chrono::seconds(30), [] { return true; }).granted());
    // The first grant moves into the thread and from there into a local variable, whose
    // destruction after 50 ms frees the place. The lambda must be mutable to move out of its
    // capture.
    std::thread releaser([t = std::move(first)]() mutable {
        QThread::msleep(50);
        auto gone = std::move(t);
    });
    // The second grant is still held, so this call can succeed only through the place that the
    // thread gives back while it waits.
    EXPECT_TRUE(gate.acquire(std::chrono::system_clock::now() + std::chrono::seconds(5), {}).granted());
    // A thread must be joined before its object is destroyed; otherwise the program would
    // terminate.
    releaser.join();
}

}  // namespace
