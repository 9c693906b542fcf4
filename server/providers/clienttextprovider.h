#pragma once
// A provider that runs the command text the client data set sends, because that is its job
// ("DtsPTemporal", "DtsPQBE"): exactly one read-only SELECT, with its ":NAME" parameters bound,
// never spliced. The text is checked first; it then runs under the database's own read-only
// guard (a read-only SQLite connection with an authorizer; a READ ONLY PostgreSQL transaction
// on a connection of the reader login role, which cannot read credentials), sees only the rows
// of the session's company, is ended from outside at the server's time limit or when its client
// has gone, and leaves nothing on the connection (ClientTextGuard). Rows of a single-table query
// without an ORDER BY come in the table's key order.

#include "server/providers/provider.h"

namespace quenda::server {

class ClientTextProvider final : public Provider {
public:
    explicit ClientTextProvider(QString name) : name_(std::move(name)) {}
    QString name() const override { return name_; }
    DataPacket getRecords(CallContext& call, const QString& commandText, const NamedValues& params) override;

private:
    QString name_;
};

}  // namespace quenda::server
