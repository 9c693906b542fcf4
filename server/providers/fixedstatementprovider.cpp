/*
 * Runs the SQL of a provider's own definition with values given by the client, whose command text
 * is ignored. Parameters are checked first, then the company is tied to the session and the run to
 * the caller, all before the database is used. As the statement comes from the definition, it runs
 * on the ordinary connection and not on the read-only one.
 */
#include "server/providers/fixedstatementprovider.h"

#include <QSqlQuery>

#include "server/common/servererror.h"
#include "server/database/database.h"
#include "server/providers/rowsetreader.h"
#include "server/security/sqltext.h"
#include "server/service/appservercore.h"
#include "server/service/callcontext.h"

namespace quenda::server {

DataPacket FixedStatementProvider::getRecords(CallContext& call, const QString&, const NamedValues& given) {
    const Session& session = call.requireSession();
    // A copy, because the company value is overwritten below.
    NamedValues params = given;
    for (const QString& name : definition_.required) {
        const Variant* v = params.find(name);
        // Missing and unset are treated alike, and this test comes before the company is filled
        // in: a company parameter that is also listed as required must be sent by the client.
        if (!v || v->isUnset())
            throw ServerError::invalid(
                QStringLiteral("El parámetro %1 del proveedor %2 no tiene valor").arg(name, definition_.name));
        if (v->isArray())
            throw ServerError::invalid(QStringLiteral("El parámetro %1 del proveedor %2 no admite un arreglo")
                                           .arg(name, definition_.name));
    }
    if (!definition_.companyParam.isEmpty()) {
        const Variant* company = params.find(definition_.companyParam);
        // The client may leave the company out, but a different one is refused and not silently
        // corrected. In a session of company 3, sending 4 is denied, while 3 or nothing both run
        // with 3.
        if (company && !company->isUnset()) {
            bool same = false;
            try {
                same = company->toInt() == session.company;
            } catch (const VariantError&) {
                throw ServerError::invalid(QStringLiteral("El parámetro %1 del proveedor %2 debe ser un número")
                                               .arg(definition_.companyParam, definition_.name));
            }
            if (!same)
                throw ServerError::denied(QStringLiteral("La empresa %1 no es la de la sesión")
                                              .arg(company->toString()));
        }
        // Set even when the value matched, so that the query gets the session's number as a 16-bit
        // integer whatever form the client used. The company must fit that range, at most 32767.
        params.set(definition_.companyParam, Variant::fromInt16(static_cast<std::int16_t>(session.company)));
    }
    if (!definition_.runParam.isEmpty()) {
        int run = 0;
        try {
            run = params.value(definition_.runParam).toInt();
        } catch (const VariantError&) {
            throw ServerError::invalid(
                QStringLiteral("El parámetro %1 del proveedor %2 debe ser un número").arg(definition_.runParam, definition_.name));
        }
        // Done before the query is prepared, so a run that is not the caller's never reaches the
        // statement.
        call.requireOwnRun(run);
    }
    Database& db = call.core.database();
    const PositionalSql positional = toPositionalPlaceholders(definition_.sql);
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    prepareOrThrow(query, positional.text, QStringLiteral("Proveedor %1").arg(definition_.name));
    // The names follow the order of the positional placeholders, so they must come from the same
    // conversion as the prepared text.
    bindPositional(query, db.dialect(), positional.names, params);
    execOrThrow(query, QStringLiteral("Proveedor %1").arg(definition_.name));
    return readRowSet(query, db.dialect(), definition_.mainTable, definition_.sql);
}

}  // namespace quenda::server
