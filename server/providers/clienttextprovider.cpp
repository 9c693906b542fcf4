/*
 * Takes a client's SELECT from text to data packet in a fixed order: check the text and its
 * parameters, set up the guard, run and read the query, roll back, and only then report errors.
 * Bad input is therefore refused before a connection is taken. The inner block makes the query and
 * the transaction end before the guard, which resets the connection they use.
 */
#include "server/providers/clienttextprovider.h"

#include <QSqlError>
#include <QSqlQuery>

#include <optional>

#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/database/schemacatalog.h"
#include "server/database/transaction.h"
#include "server/providers/clienttextguard.h"
#include "server/providers/rowsetreader.h"
#include "server/security/sqltext.h"
#include "server/service/appservercore.h"
#include "server/service/callcontext.h"

namespace quenda::server {

DataPacket ClientTextProvider::getRecords(CallContext& call, const QString& commandText, const NamedValues& params) {
    call.requireSession();
    const SelectStatementInfo info = checkReadOnlySelect(commandText);
    QString text = info.text;
    // A table with key columns K1 and K2 gets "ORDER BY K1, K2"; one that the catalog does not
    // know keeps its text as it is. The clause starts on a new line, so a "--" comment at the end
    // could not swallow it.
    if (info.canAppendKeyOrder)
        if (const TableDef* table = SchemaCatalog::instance().table(info.mainTable))
            text += QStringLiteral("\nORDER BY ") + table->key.join(QStringLiteral(", "));
    for (const QString& name : info.placeholders) {
        // Only a missing parameter or an array is refused here; one that is present but unset goes
        // on to the binding.
        const Variant* v = params.find(name);
        if (!v) throw ServerError::invalid(QStringLiteral("No se ha asignado el parámetro %1 de la consulta").arg(name));
        if (v->isArray())
            throw ServerError::invalid(QStringLiteral("El parámetro %1 de la consulta no admite un arreglo").arg(name));
    }
    const Session& session = call.requireSession();
    Database& db = call.core.database();
    QSqlDatabase connection = db.readOnlyConnection();
    ClientTextGuard guard(db, connection, session, call.rpc, call.core.options().clientTextTimeLimitMs);
    const PositionalSql positional = toPositionalPlaceholders(text);
    DataPacket packet;
    {
        std::optional<Transaction> readOnly;
        if (!db.isSqlite()) readOnly.emplace(connection, Transaction::Mode::ReadOnly);
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        // Errors are kept as text instead of being thrown at once, so that the rollback and the
        // guard's verdict come first.
        QString failure;
        if (!query.prepare(positional.text)) {
            failure = query.lastError().text();
        } else {
            bindPositional(query, db.dialect(), positional.names, params);
            guard.start();
            // Rows are read while the guard still watches, because fetching can take as long as
            // executing. An error during the fetch is picked up by the lastError() test after
            // stop().
            if (query.exec()) packet = readRowSet(query, db.dialect(), info.mainTable, commandText);
            guard.stop();
            if (query.lastError().isValid()) failure = query.lastError().text();
        }
        // Rolled back before the statement is freed: a failed statement leaves the transaction
        // unable to run anything else, its own clean-up included.
        readOnly.reset();
        // A text ended by the guard also leaves a SQL error; asking the guard first reports the
        // time limit or the cancellation instead.
        guard.throwIfEnded();
        if (!failure.isEmpty())
            throw ServerError::sql(QStringLiteral("Error en la consulta del proveedor %1: %2").arg(name_, failure));
        // The transaction ends by rolling back: nothing a read may have touched stays.
    }
    return packet;
}

}  // namespace quenda::server
