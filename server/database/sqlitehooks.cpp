#include "server/database/sqlitehooks.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>

namespace quenda::server {
namespace {

sqlite3* sqliteHandle(const QSqlDatabase& db) {
    if (!db.isOpen() || !db.driver()) return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

void chrFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const sqlite3_int64 code = sqlite3_value_int64(argv[0]);
    if (code < 0 || code > 0x10FFFF) {
        sqlite3_result_null(context);
        return;
    }
    const char32_t ucs4 = static_cast<char32_t>(code);
    const QByteArray utf8 = QString::fromUcs4(&ucs4, 1).toUtf8();
    sqlite3_result_text(context, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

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

bool installSqliteChr(const QSqlDatabase& db) {
    sqlite3* handle = sqliteHandle(db);
    if (!handle) return false;
    return sqlite3_create_function(handle, "CHR", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   &chrFunction, nullptr, nullptr) == SQLITE_OK;
}

bool installSqliteReadOnlyAuthorizer(const QSqlDatabase& db) {
    sqlite3* handle = sqliteHandle(db);
    if (!handle) return false;
    return sqlite3_set_authorizer(handle, &readOnlyAuthorizer, nullptr) == SQLITE_OK;
}

}  // namespace quenda::server
