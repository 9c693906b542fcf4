#include "server/accounting/postingparameters.h"

#include "platform/core/errors.h"

namespace quenda::server {
namespace {

const Variant& required(const NamedValues& params, const QString& name) {
    const Variant* v = params.find(name);
    if (!v || v->isUnset())
        throw Exception(QStringLiteral("Falta el parámetro %1 del proceso de contabilización").arg(name));
    return *v;
}

template <typename Read>
auto converted(const NamedValues& params, const QString& name, Read read) {
    try {
        return read(required(params, name));
    } catch (const VariantError&) {
        throw Exception(QStringLiteral("El parámetro %1 del proceso de contabilización no es válido").arg(name));
    }
}

bool optionalFlag(const NamedValues& params, const QString& name) {
    const Variant* v = params.find(name);
    if (!v || v->isUnset()) return false;
    try {
        return v->toBool();
    } catch (const VariantError&) {
        throw Exception(QStringLiteral("El parámetro %1 del proceso de contabilización no es válido").arg(name));
    }
}

}  // namespace

PostingParameters PostingParameters::from(const NamedValues& params) {
    PostingParameters p;
    p.processDate = converted(params, QStringLiteral("gDtFecProc"), [](const Variant& v) { return v.toDouble(); });
    p.accountingCode = converted(params, QStringLiteral("gSmCodCont"), [](const Variant& v) { return qint16(v.toInt()); });
    p.processId = converted(params, QStringLiteral("gSmCodIpro"), [](const Variant& v) { return qint16(v.toInt()); });
    p.lotName = converted(params, QStringLiteral("gStNumLote"), [](const Variant& v) { return v.toString().trimmed(); });
    p.lotRemark = converted(params, QStringLiteral("gStObserva"), [](const Variant& v) { return v.toString().trimmed(); });
    p.reprocessMarked = optionalFlag(params, QStringLiteral("gBoRepMarc"));
    p.checkOnly = optionalFlag(params, QStringLiteral("gBoValidar"));
    if (p.lotName.isEmpty()) throw Exception(QStringLiteral("No ha establecido un lote válido."));
    if (p.lotName.size() > 15)
        throw Exception(QStringLiteral("El nombre del lote '%1' tiene más de 15 caracteres").arg(p.lotName));
    return p;
}

}  // namespace quenda::server
