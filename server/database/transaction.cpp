#include "server/database/transaction.h"

#include <QSqlError>
#include <QSqlQuery>

#include "server/common/servererror.h"
#include "server/database/sqlitehooks.h"

namespace quenda::server {

Transaction::Transaction(QSqlDatabase db, Mode mode) : db_(std::move(db)) {
    const bool sqlite = db_.driverName() == u"QSQLITE";
    QSqlQuery q(db_);
    QString begin;
    if (sqlite)
        begin = mode == Mode::ReadOnly ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
    else
        begin = mode == Mode::ReadOnly ? QStringLiteral("START TRANSACTION READ ONLY")
                                       : QStringLiteral("START TRANSACTION");
    // SQLite reports a writer's start busy when another connection kept the write lock for the
    // whole busy timeout, or at once when this connection's read snapshot is stale: a few tries.
    for (int attempt = 1; !q.exec(begin); ++attempt) {
        if (!sqlite || attempt >= kBeginAttempts || !isSqliteBusy(q.lastError()))
            throw ServerError::sql(QStringLiteral("No se pudo iniciar la transacción: %1").arg(q.lastError().text()));
    }
    active_ = true;
}

Transaction::~Transaction() { rollback(); }

void Transaction::commit() {
    if (!active_) return;
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QString error = q.lastError().text();
        rollback();
        throw ServerError::sql(QStringLiteral("No se pudo confirmar la transacción: %1").arg(error));
    }
    active_ = false;
}

void Transaction::rollback() noexcept {
    if (!active_) return;
    active_ = false;
    try {
        QSqlQuery q(db_);
        q.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}

}  // namespace quenda::server
