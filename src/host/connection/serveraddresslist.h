#pragma once
// ServerAddressList: where a connection finds its application server. A company that runs
// several server instances on one database names them all, and every connection (the form's and
// each worker thread's) spreads its calls over the instances that answer:
//   "host:port"                      one server (a name that resolves to several addresses counts
//                                    as several instances)
//   "host1:port1,host2:port2,..."    several instances (commas, semicolons or blanks between)
//   "dns:///name:port", "ipv4:...", "ipv6:..."
//                                    a gRPC target, passed on as it is
// Each channel balances its calls round robin over the instances it can reach, so an instance
// that is down is skipped and the connection carries on with the others.
//
// A value type; parse() and channelTarget() may run on any thread.

#include <QString>
#include <QStringList>

#include <string>

namespace quenda {

class ServerAddressList {
public:
    // Throws ConnectionError (invalid argument) for an entry that is not "host:port".
    static ServerAddressList parse(const QString& text);

    bool isEmpty() const { return entries_.isEmpty() && uri_.isEmpty(); }
    // The "host:port" entries, or the target URI as the only entry.
    QStringList entries() const { return uri_.isEmpty() ? entries_ : QStringList{uri_}; }
    bool isList() const { return entries_.size() > 1; }
    // True when every instance is on this machine.
    bool isLoopback() const;

    // The target of a gRPC channel: the entry or URI as it is for one server; for a list, every
    // entry's addresses in one "ipv4:" (or "ipv6:") target. Resolves host names (blocking);
    // throws ConnectionError (unavailable) when a name does not resolve.
    std::string channelTarget() const;
    // The authority the channel presents (and checks a server certificate against): the first
    // entry, for a list; empty otherwise (gRPC takes it from the target).
    QString authority() const;

    static constexpr char kLoadBalancingPolicy[] = "round_robin";

private:
    QStringList entries_;
    QString uri_;
};

}  // namespace quenda
