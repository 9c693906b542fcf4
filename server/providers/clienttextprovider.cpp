#include "server/providers/clienttextprovider.h"

#include <QSqlError>
#include <QSqlQuery>

#include <optional>

#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/database/schemacatalog.h"
#include "server/database/transaction.h"
#include "server/providers/rowsetreader.h"
#include "server/security/sqltext.h"
#include "server/service/appservercore.h"
#include "server/service/callcontext.h"

namespace quenda::server {

DataPacket ClientTextProvider::getRecords(CallContext& call, const QString& commandText, const NamedValues& params) {
    call.requireSession();
    const SelectStatementInfo info = checkReadOnlySelect(commandText);
    QString text = info.text;
    if (info.canAppendKeyOrder)
        if (const TableDef* table = SchemaCatalog::instance().table(info.mainTable))
            text += QStringLiteral("\nORDER BY ") + table->key.join(QStringLiteral(", "));
    for (const QString& name : info.placeholders) {
        const Variant* v = params.find(name);
        if (!v) throw ServerError::invalid(QStringLiteral("No se ha asignado el parámetro %1 de la consulta").arg(name));
        if (v->isArray())
            throw ServerError::invalid(QStringLiteral("El parámetro %1 de la consulta no admite un arreglo").arg(name));
    }
    Database& db = call.core.database();
    QSqlDatabase connection = db.readOnlyConnection();
    std::optional<Transaction> readOnly;
    if (!db.isSqlite()) {
        readOnly.emplace(connection, Transaction::Mode::ReadOnly);
        QSqlQuery setup(connection);
        if (!setup.exec(QStringLiteral("SET LOCAL ROLE quenda_lector")) ||
            !setup.exec(QStringLiteral("SET LOCAL statement_timeout = 300000")))
            throw ServerError::internal(QStringLiteral("No se pudo preparar la consulta de solo lectura: %1")
                                            .arg(setup.lastError().text()));
    }
    const PositionalSql positional = toPositionalPlaceholders(text);
    DataPacket packet;
    {
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        if (!query.prepare(positional.text))
            throw ServerError::sql(QStringLiteral("Error en la consulta del proveedor %1: %2")
                                       .arg(name_, query.lastError().text()));
        bindPositional(query, db.dialect(), positional.names, params);
        if (!query.exec())
            throw ServerError::sql(QStringLiteral("Error en la consulta del proveedor %1: %2")
                                       .arg(name_, query.lastError().text()));
        packet = readRowSet(query, db.dialect(), info.mainTable, commandText);
    }
    // The transaction ends by rolling back: nothing a read may have touched stays.
    return packet;
}

}  // namespace quenda::server
