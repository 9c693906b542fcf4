/*
 * Brings the database schema up to date from numbered SQL scripts embedded as resources, one
 * folder per database kind. Each script runs in its own transaction together with the GN_ESQUE row
 * that records its version, so a failure keeps the earlier scripts and a later run resumes at the
 * one that failed. Versions already recorded are skipped, which makes repeated runs harmless.
 */
#include "server/database/schemamigrator.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/database/transaction.h"
#include "server/security/sqltext.h"

// Q_INIT_RESOURCE must be expanded outside any namespace, hence this function at global scope.
static void initSchemaResources() { Q_INIT_RESOURCE(schema); }

namespace quenda::server {

SchemaMigrator::SchemaMigrator(Database& db) : db_(db) { initSchemaResources(); }

QList<SchemaMigrator::Script> SchemaMigrator::scripts() const {
    const QString folder = db_.isSqlite() ? QStringLiteral(":/quenda/schema/sqlite")
                                          : QStringLiteral(":/quenda/schema/pg");
    QList<Script> list;
    // Sorting by name gives version order only while the numbers are zero-padded to four digits;
    // latestVersion() relies on it by taking the last entry.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        Script s;
        // Four digits, one separator, the name, then ".sql": "0012_lotes.sql" gives version 12 and
        // name "lotes".
        s.version = file.left(4).toInt();
        s.name = file.mid(5).chopped(4);
        s.path = folder + u'/' + file;
        list.push_back(s);
    }
    return list;
}

int SchemaMigrator::latestVersion() const {
    const auto list = scripts();
    return list.isEmpty() ? 0 : list.back().version;
}

int SchemaMigrator::currentVersion() {
    QSqlDatabase c = db_.connection();
    if (!c.tables().contains(QStringLiteral("GN_ESQUE"), Qt::CaseInsensitive)) return 0;
    QSqlQuery q(c);
    if (!q.exec(QStringLiteral("SELECT MAX(NUM_VERS) FROM GN_ESQUE")) || !q.next()) return 0;
    // MAX over an empty table is NULL, which converts to 0, the same answer as for a missing
    // table.
    return q.value(0).toInt();
}

int SchemaMigrator::migrate() {
    QSqlDatabase c = db_.connection();
    {
        QSqlQuery q(c);
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS GN_ESQUE (NUM_VERS INTEGER NOT NULL PRIMARY KEY, "
                                   "NOM_VERS VARCHAR(100), FEC_APLI VARCHAR(30))"))) {
            // Another instance may have created it at the same moment on PostgreSQL.
            if (!c.tables().contains(QStringLiteral("GN_ESQUE"), Qt::CaseInsensitive))
                throw ServerError::sql(QStringLiteral("No se pudo crear la tabla de versiones: %1").arg(q.lastError().text()));
        }
    }
    int applied = 0;
    for (const Script& script : scripts()) {
        Transaction trx(c);
        QSqlQuery q(c);
        // Held until the transaction ends, so it must come before the version check: a second
        // instance waits here, then finds the row the first one committed and skips the script.
        if (!db_.isSqlite()) q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7411001)"));
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM GN_ESQUE WHERE NUM_VERS = :V"));
        q.bindValue(QStringLiteral(":V"), script.version);
        execOrThrow(q, QStringLiteral("Versión del esquema"));
        q.next();
        if (q.value(0).toInt() > 0) continue;
        QFile file(script.path);
        if (!file.open(QIODevice::ReadOnly))
            throw ServerError::internal(QStringLiteral("Falta el script de esquema %1").arg(script.path));
        const QString text = QString::fromUtf8(file.readAll());
        // Statements run one by one because the SQLite driver refuses several in a single exec.
        for (const QString& statement : splitSqlScript(text)) {
            QSqlQuery s(c);
            if (!s.exec(statement))
                throw ServerError::sql(QStringLiteral("Error en la migración %1 (%2): %3")
                                           .arg(script.version)
                                           .arg(script.name, s.lastError().text()));
        }
        // Recorded before the commit, so that the script's changes and its version row take effect
        // together.
        QSqlQuery rec(c);
        rec.prepare(QStringLiteral("INSERT INTO GN_ESQUE (NUM_VERS, NOM_VERS, FEC_APLI) VALUES (:V, :N, :F)"));
        rec.bindValue(QStringLiteral(":V"), script.version);
        rec.bindValue(QStringLiteral(":N"), script.name);
        rec.bindValue(QStringLiteral(":F"), SqlDialect::dateTimeText(now()));
        execOrThrow(rec, QStringLiteral("Registro de la migración"));
        trx.commit();
        ++applied;
    }
    return applied;
}

}  // namespace quenda::server
