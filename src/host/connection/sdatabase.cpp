#include "host/connection/sdatabase.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>
#include <QVariant>

#include <sqlite3.h>

#include "platform/core/errors.h"

namespace quenda {
namespace {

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

bool installChr(const QSqlDatabase& db) {
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return false;
    sqlite3* handle = *static_cast<sqlite3* const*>(v.constData());
    return handle && sqlite3_create_function(handle, "CHR", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                             &chrFunction, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

SDatabase::SDatabase(QObject* parent)
    : QObject(parent), connectionName_(QStringLiteral("quenda-sdb-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

SDatabase::~SDatabase() {
    SetConnected(false);
    if (QSqlDatabase::contains(connectionName_)) QSqlDatabase::removeDatabase(connectionName_);
}

void SDatabase::SetDriverName(const QString& driver) {
    const QString upper = driver.trimmed().toUpper();
    if (upper != u"SQLITE" && upper != u"PG")
        throw Exception(QStringLiteral("Controlador de base de datos no admitido: %1").arg(driver));
    if (Connected()) SetConnected(false);
    driverName_ = upper;
}

QSqlDatabase SDatabase::connection() const {
    return QSqlDatabase::contains(connectionName_) ? QSqlDatabase::database(connectionName_, false) : QSqlDatabase();
}

bool SDatabase::Connected() const { return connection().isOpen(); }

void SDatabase::SetConnected(bool connected) {
    if (connected == Connected()) return;
    if (!connected) {
        connection().close();
        return;
    }
    if (QSqlDatabase::contains(connectionName_)) QSqlDatabase::removeDatabase(connectionName_);
    QSqlDatabase db = QSqlDatabase::addDatabase(driverName_ == u"PG" ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
                                                connectionName_);
    db.setDatabaseName(databaseName_);
    if (driverName_ == u"PG") {
        db.setHostName(server_);
        db.setPort(port_);
        db.setUserName(userName_);
        db.setPassword(password_);
    } else {
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    }
    if (!db.open())
        throw Exception(QStringLiteral("No se pudo conectar con la base de datos %1: %2").arg(databaseName_, db.lastError().text()));
    if (driverName_ == u"SQLITE" && !installChr(db))
        throw Exception(QStringLiteral("No se pudo preparar la base de datos %1").arg(databaseName_));
    emit afterConnect();
}

}  // namespace quenda
