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
#include <deque>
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
constexpr std::size_t kHeardKept = 256;

PGconn* connectTo(const DatabaseSettings& s) {
    std::vector<QByteArray> keys{"host", "port", "dbname", "user", "password", "connect_timeout", "application_name",
                                 "keepalives"};
    std::vector<QByteArray> values{s.host.toUtf8(), QByteArray::number(s.port), s.databaseName.toUtf8(), s.user.toUtf8(),
                                   s.password.toUtf8(), "5", "quenda-sesiones", "1"};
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

bool SessionListener::waitToHear(const QString& payload, int timeoutMs) {
    std::unique_lock lock(heardMutex_);
    return heardChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return !listening_.load() || std::find(heard_.begin(), heard_.end(), payload) != heard_.end();
    }) && listening_.load();
}

void SessionListener::notify(const QSqlDatabase& connection, const QString& payload) {
    QSqlQuery q(connection);
    prepareOrThrow(q, QStringLiteral("SELECT pg_notify(:C, :P)"), QStringLiteral("Aviso de cierre de sesiones"));
    q.bindValue(QStringLiteral(":C"), QString::fromLatin1(kChannel));
    q.bindValue(QStringLiteral(":P"), payload);
    execOrThrow(q, QStringLiteral("Aviso de cierre de sesiones"));
}

void SessionListener::run() {
    bool warned = false;
    while (!stopping_.load()) {
        PGconn* conn = connectTo(settings_);
        if (PQstatus(conn) == CONNECTION_OK && command(conn, "LISTEN quenda_sesiones")) {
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
            heardChanged_.notify_all();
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
    auto readNotifications = [&] {
        bool any = false;
        while (PGnotify* n = PQnotifies(conn)) {
            std::lock_guard lock(heardMutex_);
            heard_.push_back(QString::fromUtf8(n->extra));
            if (heard_.size() > kHeardKept) heard_.pop_front();
            PQfreemem(n);
            any = true;
        }
        if (any) {
            ++generation_;
            heardChanged_.notify_all();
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
        readNotifications();
        if (PQstatus(conn) != CONNECTION_OK) return;
    }
}

}  // namespace quenda::server
