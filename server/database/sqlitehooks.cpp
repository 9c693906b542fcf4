#include "server/database/sqlitehooks.h"

#include "platform/sql/sqlvalues.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>

namespace quenda::server {
namespace {

// The scope of the client text running on this thread (its read-only connection is this
// thread's own); read by the SQL functions quenda_empresa() and quenda_usuario().
struct ReadScope {
    bool set = false;
    int company = 0;
    QByteArray user;
};
thread_local ReadScope currentScope;

void scopeCompany(sqlite3_context* context, int, sqlite3_value**) {
    if (currentScope.set)
        sqlite3_result_int(context, currentScope.company);
    else
        sqlite3_result_null(context);
}

void scopeUser(sqlite3_context* context, int, sqlite3_value**) {
    if (currentScope.set)
        sqlite3_result_text(context, currentScope.user.constData(), int(currentScope.user.size()), SQLITE_TRANSIENT);
    else
        sqlite3_result_null(context);
}

struct ScopedTable {
    const char* name;
    const char* filter;
};

// Every table the read-only connection may read that holds rows of a company or of a user, and
// the rows a client text sees of it. A temporary view of the same name shadows each table.
const ScopedTable kScopedTables[] = {
    {"GN_EMPRE",
     "cod_empr = quenda_empresa() OR cod_empr IN (SELECT COD_EMPR FROM main.GN_USEMP WHERE COD_USUA = quenda_usuario())"},
    {"GN_USEMP", "COD_USUA = quenda_usuario()"},
    {"GN_USPRG", "COD_USUA = quenda_usuario()"},
    {"NM_NCIPR", nullptr}, {"NM_NCCON", nullptr}, {"NM_NCMOV", nullptr}, {"NM_DBCON", nullptr},
    {"GN_PARPR", nullptr}, {"GN_RGPRO", nullptr}, {"GN_DLOGE", nullptr}, {"GN_LOGPR", nullptr},
    {"GN_CORMT", nullptr}, {"GN_DLOGF", nullptr}, {"NM_TERCE", nullptr}, {"CT_LOTEC", nullptr},
    {"CT_LOTED", nullptr},
};

bool isScopedTable(const char* name) {
    if (!name) return false;
    for (const ScopedTable& t : kScopedTables)
        if (qstricmp(t.name, name) == 0) return true;
    return false;
}

int readOnlyAuthorizer(void*, int action, const char* arg1, const char* arg2, const char* database,
                       const char* view) {
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ: {
        if (!arg1) return SQLITE_OK;
        const QString table = QString::fromUtf8(arg1).toUpper();
        if (protectedTables().contains(table)) return SQLITE_DENY;
        // A company's table is read only through its scope view, never as main.TABLE directly.
        if (database && qstricmp(database, "main") == 0 && isScopedTable(arg1) && !isScopedTable(view))
            return SQLITE_DENY;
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
    static const QStringList tables{QStringLiteral("GN_USUAR"), QStringLiteral("GN_SESIO"),
                                      QStringLiteral("GN_INTEN")};
    return tables;
}

bool installSqliteReadScope(const QSqlDatabase& db) {
    sqlite3* handle = sqliteHandle(db);
    if (!handle) return false;
    if (sqlite3_create_function(handle, "quenda_empresa", 0, SQLITE_UTF8, nullptr, &scopeCompany, nullptr, nullptr) !=
            SQLITE_OK ||
        sqlite3_create_function(handle, "quenda_usuario", 0, SQLITE_UTF8, nullptr, &scopeUser, nullptr, nullptr) !=
            SQLITE_OK)
        return false;
    for (const ScopedTable& t : kScopedTables) {
        const QByteArray sql = QByteArray("CREATE TEMP VIEW ") + t.name + " AS SELECT * FROM main." + t.name +
                               " WHERE " + (t.filter ? t.filter : "COD_EMPR = quenda_empresa()");
        if (sqlite3_exec(handle, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    }
    return true;
}

void setSqliteReadScope(int company, const QString& user) {
    currentScope.set = true;
    currentScope.company = company;
    currentScope.user = user.toUtf8();
}

void clearSqliteReadScope() { currentScope = ReadScope{}; }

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
