#include "server/database/sqlitehooks.h"

#include "platform/sql/sqlvalues.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>

namespace quenda::server {
namespace {

int readOnlyAuthorizer(void*, int action, const char* arg1, const char* arg2, const char*, const char*) {
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ: {
        if (!arg1) return SQLITE_OK;
        const QString table = QString::fromUtf8(arg1).toUpper();
        if (protectedTables().contains(table)) return SQLITE_DENY;
        // A stored connection password reads as null.
        if (arg2 && table == u"NM_DBCON" && qstricmp(arg2, "CON_PASS") == 0) return SQLITE_IGNORE;
        return SQLITE_OK;
    }
    default:
        return SQLITE_DENY;
    }
}

}  // namespace

const QStringList& protectedTables() {
    static const QStringList tables{QStringLiteral("GN_USUAR"), QStringLiteral("GN_SESIO")};
    return tables;
}

void setSqliteBusyTimeout(const QSqlDatabase& db, int milliseconds) {
    if (sqlite3* handle = sqliteHandle(db)) sqlite3_busy_timeout(handle, milliseconds);
}

bool isSqliteBusy(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (!ok) return false;
    const int primary = code & 0xff;  // extended codes carry the primary one in the low byte
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool installSqliteReadOnlyAuthorizer(const QSqlDatabase& db) {
    sqlite3* handle = sqliteHandle(db);
    if (!handle) return false;
    return sqlite3_set_authorizer(handle, &readOnlyAuthorizer, nullptr) == SQLITE_OK;
}

}  // namespace quenda::server
