#include "server/database/connectionprobe.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>
#include <poll.h>

#include <cstring>

namespace quenda::server {

bool connectionStillUsable(const QSqlDatabase& db) {
    if (!db.isOpen()) return false;
    const QVariant handle = db.driver()->handle();
    // QPSQL's handle names libpq's struct ("pg_conn*"); older builds name the typedef.
    if (!handle.isValid() || !handle.typeName() ||
        (std::strcmp(handle.typeName(), "pg_conn*") != 0 && std::strcmp(handle.typeName(), "PGconn*") != 0))
        return true;
    PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
    if (!conn || PQstatus(conn) != CONNECTION_OK) return false;
    if (PQtransactionStatus(conn) != PQTRANS_IDLE) return true;
    const int fd = PQsocket(conn);
    if (fd < 0) return false;
    pollfd watched{fd, POLLIN, 0};
    // Nothing to read: the connection is as the last statement left it. Anything to read on an
    // idle connection is the server's farewell (or the end of the stream).
    return poll(&watched, 1, 0) == 0;
}

}  // namespace quenda::server
