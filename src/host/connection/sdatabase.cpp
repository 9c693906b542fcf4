/*
 * Wraps one QtSql connection registered under a unique name, so several instances never share one.
 * The open state is asked of QtSql each time; the other setters only store values that the next
 * opening uses.
 */
#include "host/connection/sdatabase.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>
#include <QVariant>

#include "platform/core/errors.h"
#include "platform/sql/sqlvalues.h"

namespace quenda {

SDatabase::SDatabase(QObject* parent)
    : QObject(parent), connectionName_(QStringLiteral("quenda-sdb-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

SDatabase::~SDatabase() {
    SetConnected(false);
    if (QSqlDatabase::contains(connectionName_)) QSqlDatabase::removeDatabase(connectionName_);
}

// " pg " is accepted as PG. An accepted name closes an open connection, even if the driver stays
// the same.
void SDatabase::SetDriverName(const QString& driver) {
    const QString upper = driver.trimmed().toUpper();
    if (upper != u"SQLITE" && upper != u"PG")
        throw Exception(QStringLiteral("Controlador de base de datos no admitido: %1").arg(driver));
    if (Connected()) SetConnected(false);
    driverName_ = upper;
}

QSqlDatabase SDatabase::connection() const {
    // The false argument matters: by default QSqlDatabase::database opens a closed connection, so
    // merely asking for the state would open it.
    return QSqlDatabase::contains(connectionName_) ? QSqlDatabase::database(connectionName_, false) : QSqlDatabase();
}

bool SDatabase::Connected() const { return connection().isOpen(); }

void SDatabase::SetConnected(bool connected) {
    if (connected == Connected()) return;
    if (!connected) {
        connection().close();
        return;
    }
    // A registration left by an earlier close is dropped, so the new one takes the current driver.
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
        // A statement that meets a lock waits up to 15 seconds before it fails as busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    }
    if (!db.open())
        throw Exception(QStringLiteral("No se pudo conectar con la base de datos %1: %2").arg(databaseName_, db.lastError().text()));
    if (driverName_ == u"SQLITE" && !installSqliteChr(db))
        throw Exception(QStringLiteral("No se pudo preparar la base de datos %1").arg(databaseName_));
    emit afterConnect();
}

}  // namespace quenda
