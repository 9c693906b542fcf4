/*
 * Turns the server text of a connection into a gRPC channel target. Parsing fills either one URI
 * or a list of distinct entries, never both, and the other methods branch on which of the two is
 * set. Syntax is checked while parsing, without touching the network; host names are looked up
 * only when the target of a list of several entries is built. That step reduces the instances to
 * numeric addresses of a single family, so the authority is what still carries a host name.
 */
#include "host/connection/serveraddresslist.h"

#include <grpcpp/support/status.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QRegularExpression>

#include "host/connection/connectionerror.h"
#include "host/connection/sdcomconnection.h"

namespace quenda {
namespace {

bool isUri(const QString& text) {
    return text.startsWith(u"dns:") || text.startsWith(u"ipv4:") || text.startsWith(u"ipv6:") ||
           text.startsWith(u"unix:");
}

// "host:port" or "[v6]:port" into its two parts; false when it is neither.
bool splitEntry(const QString& entry, QString& host, QString& port) {
    // A plain host may hold no colon or bracket, so a bare "::1:5000" is refused instead of being
    // cut at a wrong colon. Five digits would still let 70000 through, hence the range check after
    // the match.
    static const QRegularExpression form(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[^\\s:\\[\\]]+):(\\d{1,5})$"));
    const auto m = form.match(entry);
    if (!m.hasMatch() || m.captured(2).toInt() > 65535) return false;
    host = m.captured(1);
    // The resolver wants the bare address: "[::1]:5000" gives host "::1" and port "5000".
    // resolve() puts the brackets back when it formats an IPv6 address.
    if (host.startsWith(u'[')) host = host.mid(1, host.size() - 2);
    port = m.captured(2);
    return true;
}

struct Resolved {
    QStringList v4, v6;
};

// Looks a host up in both families and keeps the addresses apart, each already joined to its port
// and listed once, in the resolver's order. It blocks during the lookup. A result is never
// empty-handed by error code: a failed lookup throws.
Resolved resolve(const QString& host, const QString& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = port.toLatin1();
    if (getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0 || !found)
        throw ConnectionError(static_cast<int>(grpc::StatusCode::UNAVAILABLE),
                              QStringLiteral("No se encontró la dirección del servidor de aplicaciones %1").arg(host));
    Resolved r;
    for (addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
            const QString address = QStringLiteral("%1:%2").arg(QString::fromLatin1(text), port);
            if (!r.v4.contains(address)) r.v4 << address;
        } else if (a->ai_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
            const QString address = QStringLiteral("[%1]:%2").arg(QString::fromLatin1(text), port);
            if (!r.v6.contains(address)) r.v6 << address;
        }
    }
    freeaddrinfo(found);
    return r;
}

}  // namespace

ServerAddressList ServerAddressList::parse(const QString& text) {
    ServerAddressList list;
    const QString trimmed = text.trimmed();
    if (isUri(trimmed)) {
        list.uri_ = trimmed;
        return list;
    }
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString& entry : trimmed.split(separators, Qt::SkipEmptyParts)) {
        QString host, port;
        if (!splitEntry(entry, host, port))
            throw ConnectionError(static_cast<int>(grpc::StatusCode::INVALID_ARGUMENT),
                                  QStringLiteral("La dirección del servidor de aplicaciones \"%1\" no tiene la forma "
                                                 "equipo:puerto")
                                      .arg(entry.left(200)));
        // Duplicates are compared as text: "a:1, b:2; a:1" leaves a:1 and b:2, so isList() counts
        // distinct entries. Blank text yields an empty list, not an error.
        if (!list.entries_.contains(entry)) list.entries_ << entry;
    }
    return list;
}

bool ServerAddressList::isLoopback() const {
    if (!uri_.isEmpty()) {
        if (!uri_.startsWith(u"ipv4:") && !uri_.startsWith(u"ipv6:") && !uri_.startsWith(u"dns:"))
            return uri_.startsWith(u"unix:");
        QString rest = uri_.mid(uri_.indexOf(u':') + 1);
        if (rest.startsWith(u"///")) rest = rest.mid(3);
        const QStringList parts = rest.split(u',', Qt::SkipEmptyParts);
        return !parts.isEmpty() &&
               std::all_of(parts.begin(), parts.end(), [](const QString& p) { return isLoopbackAddress(p); });
    }
    return !entries_.isEmpty() &&
           std::all_of(entries_.begin(), entries_.end(), [](const QString& e) { return isLoopbackAddress(e); });
}

std::string ServerAddressList::channelTarget() const {
    if (!uri_.isEmpty()) return uri_.toStdString();
    // A single name goes out unresolved, which leaves the lookup to gRPC.
    if (entries_.size() == 1) return entries_.front().toStdString();
    // gRPC's static address lists hold one family each: IPv4 when every instance has an IPv4
    // address, else IPv6.
    QStringList v4, v6;
    bool allV4 = true, allV6 = true;
    for (const QString& entry : entries_) {
        QString host, port;
        // The result needs no check, since parse() admitted only entries that split.
        splitEntry(entry, host, port);
        const Resolved r = resolve(host, port);
        // One instance without an address in a family rules that family out for all. If A has both
        // families and B only IPv6, the target is "ipv6:" with the addresses of both; if A has
        // only IPv4 and B only IPv6, neither flag survives and the call throws.
        allV4 = allV4 && !r.v4.isEmpty();
        allV6 = allV6 && !r.v6.isEmpty();
        v4 << r.v4;
        v6 << r.v6;
    }
    if (allV4) return ("ipv4:" + v4.join(u',')).toStdString();
    if (allV6) return ("ipv6:" + v6.join(u',')).toStdString();
    throw ConnectionError(static_cast<int>(grpc::StatusCode::INVALID_ARGUMENT),
                          QStringLiteral("Las instancias del servidor de aplicaciones mezclan direcciones IPv4 e IPv6: "
                                         "use nombres que den direcciones de una misma familia"));
}

QString ServerAddressList::authority() const { return isList() ? entries_.front() : QString(); }

}  // namespace quenda
