#include "server/security/sessionlistener.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>
#include <vector>

#include "server/common/servererror.h"
#include "server/database/sqldialect.h"

namespace quenda::server {
namespace {

Q_LOGGING_CATEGORY(lcListener, "quenda.server.sessions")

constexpr int kReconnectMs = 1000;
// An idle listening connection is asked something now and then, so that a connection that died
// without a word (a dropped network) is found and the cache stops trusting it.
constexpr int kProbeMs = 15000;
// While waiting for the listeners' answers, how often it looks which of them are still connected.
constexpr int kRollCallMs = 50;
constexpr int kGoneListenerGraceMs = 20;

PGconn* connectTo(const DatabaseSettings& s, const char* applicationName) {
    std::vector<QByteArray> keys{"host", "port", "dbname", "user", "password", "connect_timeout", "application_name",
                                 "keepalives"};
    std::vector<QByteArray> values{s.host.toUtf8(), QByteArray::number(s.port), s.databaseName.toUtf8(), s.user.toUtf8(),
                                   s.password.toUtf8(), "5", applicationName, "1"};
    for (const QString& option : s.connectOptions.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = option.indexOf(u'=');
        if (eq <= 0) continue;
        keys.push_back(option.left(eq).trimmed().toUtf8());
        values.push_back(option.mid(eq + 1).trimmed().toUtf8());
    }
    std::vector<const char*> k, v;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (values[i].isEmpty()) continue;
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    return PQconnectdbParams(k.data(), v.data(), 0);
}

bool command(PGconn* conn, const char* sql) {
    PGresult* r = PQexec(conn, sql);
    const ExecStatusType status = PQresultStatus(r);
    PQclear(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

}  // namespace

SessionListener::SessionListener(DatabaseSettings settings) : settings_(std::move(settings)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw ServerError::internal(QStringLiteral("No se pudo preparar la escucha de sesiones"));
    thread_ = std::thread([this] { run(); });
}

SessionListener::~SessionListener() {
    stopping_ = true;
    wake();
    thread_.join();
    ::close(wakeFd_);
}

void SessionListener::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

std::optional<std::uint64_t> SessionListener::generation() const {
    if (!listening_.load()) return std::nullopt;
    const std::uint64_t g = generation_.load();
    const int fd = socket_.load();
    if (fd < 0) return std::nullopt;
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 0) != 0) return std::nullopt;
    if (!listening_.load() || generation_.load() != g) return std::nullopt;
    return g;
}

void SessionListener::advance() { ++generation_; }

namespace {

// The listeners connected now, by the process id of their server connection.
std::set<int> listenersOn(PGconn* conn) {
    std::set<int> pids;
    const char* params[] = {SessionListener::kApplicationName};
    PGresult* r = PQexecParams(conn,
                               "SELECT pid FROM pg_stat_activity WHERE application_name = $1 "
                               "AND datname = current_database() AND pid <> pg_backend_pid()",
                               1, nullptr, params, nullptr, nullptr, 0);
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
        for (int i = 0; i < PQntuples(r); ++i) pids.insert(std::atoi(PQgetvalue(r, i, 0)));
    PQclear(r);
    return pids;
}

bool sendNotification(PGconn* conn, const char* channel, const QByteArray& payload) {
    const char* params[] = {channel, payload.constData()};
    PGresult* r = PQexecParams(conn, "SELECT pg_notify($1, $2)", 2, nullptr, params, nullptr, nullptr, 0);
    const bool sent = PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return sent;
}

}  // namespace

bool SessionListener::notifyAndWait(const DatabaseSettings& settings, const QSqlDatabase& fallback, const QString& payload,
                                    int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const QByteArray text = payload.toUtf8();
    PGconn* conn = connectTo(settings, "quenda-aviso-sesiones");
    // Listed before sending: a listener that connects later moves its generation on when it does,
    // so it trusts nothing of before anyway.
    std::set<int> waiting;
    const bool sent = PQstatus(conn) == CONNECTION_OK && command(conn, QByteArray("LISTEN ").append(kAnswerChannel).constData()) &&
                      (waiting = listenersOn(conn), sendNotification(conn, kChannel, text));
    if (!sent) {
        qCWarning(lcListener).noquote() << "could not send the notice of ended sessions on a connection of its own ("
                                        << QString::fromUtf8(PQerrorMessage(conn)).trimmed() << ")";
        PQfinish(conn);
        QSqlQuery q(fallback);
        prepareOrThrow(q, QStringLiteral("SELECT pg_notify(:C, :P)"), QStringLiteral("Aviso de cierre de sesiones"));
        q.bindValue(QStringLiteral(":C"), QString::fromLatin1(kChannel));
        q.bindValue(QStringLiteral(":P"), payload);
        execOrThrow(q, QStringLiteral("Aviso de cierre de sesiones"));
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Clock::time_point nextRollCall = Clock::now() + std::chrono::milliseconds(kRollCallMs);
    bool lostSome = false;
    while (!waiting.empty() && Clock::now() < deadline && PQstatus(conn) == CONNECTION_OK) {
        const auto untilNext = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min(deadline, nextRollCall) - Clock::now());
        pollfd answer{PQsocket(conn), POLLIN, 0};
        const int ready = ::poll(&answer, 1, int(std::max<qint64>(0, untilNext.count())));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && !PQconsumeInput(conn)) break;
        while (PGnotify* n = PQnotifies(conn)) {
            if (text == n->extra) waiting.erase(n->be_pid);
            PQfreemem(n);
        }
        if (!waiting.empty() && Clock::now() >= nextRollCall) {
            // A listener whose connection ended while we waited cannot answer; its instance finds
            // the connection closed and trusts nothing it holds.
            const std::set<int> connected = listenersOn(conn);
            for (auto it = waiting.begin(); it != waiting.end();)
                if (connected.count(*it)) ++it;
                else it = waiting.erase(it), lostSome = true;
            nextRollCall = Clock::now() + std::chrono::milliseconds(kRollCallMs);
        }
    }
    PQfinish(conn);
    // The connection of a listener that is gone closes as its server process exits: give its
    // instance the moment it needs to see that.
    if (lostSome) std::this_thread::sleep_for(std::chrono::milliseconds(kGoneListenerGraceMs));
    if (!waiting.empty())
        qCWarning(lcListener) << waiting.size() << "instance(s) did not confirm the notice of ended sessions in time";
    return waiting.empty();
}

void SessionListener::run() {
    bool warned = false;
    while (!stopping_.load()) {
        PGconn* conn = connectTo(settings_, kApplicationName);
        if (PQstatus(conn) == CONNECTION_OK && command(conn, QByteArray("LISTEN ").append(kChannel).constData())) {
            if (warned) qCInfo(lcListener) << "listening for ended sessions again; the session cache is back";
            warned = false;
            // Whatever ended while nobody listened was not heard: nothing cached before counts.
            ++generation_;
            socket_ = PQsocket(conn);
            listening_ = true;
            listen(conn);
            listening_ = false;
            socket_ = -1;
            ++generation_;
        }
        if (!stopping_.load() && !warned) {
            qCWarning(lcListener).noquote() << "not listening for ended sessions (" +
                                                   QString::fromUtf8(PQerrorMessage(conn)).trimmed() +
                                                   "): every call reads its session from the database";
            warned = true;
        }
        PQfinish(conn);
        if (stopping_.load()) break;
        pollfd stop{wakeFd_, POLLIN, 0};
        ::poll(&stop, 1, kReconnectMs);
    }
}

void SessionListener::listen(PGconn* conn) {
    const int fd = PQsocket(conn);
    // Notifications that arrive while answering wait in libpq, not on the socket: read until none.
    auto readNotifications = [&] {
        for (;;) {
            std::vector<QByteArray> heard;
            while (PGnotify* n = PQnotifies(conn)) {
                heard.emplace_back(n->extra);
                PQfreemem(n);
            }
            if (heard.empty()) return true;
            // Moved on first: the answer tells the sender that this instance trusts nothing older.
            ++generation_;
            for (const QByteArray& payload : heard)
                if (!sendNotification(conn, kAnswerChannel, payload)) return false;
        }
    };
    while (!stopping_.load()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, kProbeMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents) return;
        // Moved on before the input is taken off the socket: a look-up that no longer sees it
        // waiting must already see the new generation.
        ++generation_;
        if (ready == 0) {
            if (!command(conn, "SELECT 1")) return;
        } else if (!PQconsumeInput(conn)) {
            return;
        }
        if (!readNotifications() || PQstatus(conn) != CONNECTION_OK) return;
    }
}

}  // namespace quenda::server
