/*
 * Turns a call's named values into a checked PostingParameters, or throws Exception with a Spanish
 * message. Mandatory values pass through required(), which refuses an absent or unset one, and the
 * helpers built on it turn a VariantError into a message that names the parameter. The flags are
 * optional and read as false when they are not given.
 */
#include "server/accounting/postingparameters.h"

#include "platform/core/errors.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quenda::server {
namespace {

// The reference points into `params`, so it is good only while the caller keeps that array.
const Variant& required(const NamedValues& params, const QString& name) {
    const Variant* v = params.find(name);
    if (!v || v->isUnset())
        throw Exception(QStringLiteral("Falta el parámetro %1 del proceso de contabilización").arg(name));
    return *v;
}

// The missing-parameter Exception of required() passes through as it is; only a conversion that
// fails inside `read` gets the message below.
template <typename Read>
auto converted(const NamedValues& params, const QString& name, Read read) {
    try {
        return read(required(params, name));
    } catch (const VariantError&) {
        throw Exception(QStringLiteral("El parámetro %1 del proceso de contabilización no es válido").arg(name));
    }
}

// A whole number that fits in [minimum, maximum]; a number outside it is refused, never wrapped
// into the narrower type.
template <typename Int>
Int ranged(const NamedValues& params, const QString& name) {
    constexpr auto minimum = std::numeric_limits<Int>::min();
    constexpr auto maximum = std::numeric_limits<Int>::max();
    const Variant& v = required(params, name);
    std::int64_t n = 0;
    try {
        n = v.toInt64();
    } catch (const VariantError&) {
        // A number too large for any integer is out of range too; anything else is malformed.
        if (!v.isNumeric()) throw Exception(QStringLiteral("El parámetro %1 del proceso de contabilización no es válido").arg(name));
        // Saturates so that the range check below refuses the number: 1e20 becomes the largest
        // int64, far above 32767. This works only while Int is narrower than 64 bits.
        n = v.toDouble() < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    // Compared in 64 bits, before the narrowing: for qint16, 40000 is refused here, where a bare
    // cast would give -25536.
    if (n < minimum || n > maximum)
        throw Exception(QStringLiteral("El parámetro %1 del proceso de contabilización está fuera de rango: %2 (admite de %3 a %4)")
                            .arg(name, v.toString())
                            .arg(minimum)
                            .arg(maximum));
    return Int(n);
}

// A date the date-time number can hold: the years 1 to 9999.
TDateTime dateParameter(const NamedValues& params, const QString& name) {
    const double value = converted(params, name, [](const Variant& v) { return v.toDouble(); });
    static const TDateTime first = encodeDate(1, 1, 1);
    // The midnight after the last day, as an exclusive limit, so that a time of day on 31 December
    // 9999 still passes.
    static const TDateTime last = encodeDate(9999, 12, 31) + 1;
    // NaN compares false with both limits, so it needs the isfinite test.
    if (!std::isfinite(value) || value < first || value >= last)
        throw Exception(QStringLiteral("El parámetro %1 del proceso de contabilización está fuera de rango: %2")
                            .arg(name)
                            .arg(value));
    return value;
}

// Only an absent or unset flag means false; one that is present but unreadable is an error.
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
    p.processDate = dateParameter(params, QStringLiteral("gDtFecProc"));
    p.accountingCode = ranged<qint16>(params, QStringLiteral("gSmCodCont"));
    p.processId = ranged<qint16>(params, QStringLiteral("gSmCodIpro"));
    p.lotName = converted(params, QStringLiteral("gStNumLote"), [](const Variant& v) { return v.toString().trimmed(); });
    // The remark must be given, but unlike the lot name it may be empty.
    p.lotRemark = converted(params, QStringLiteral("gStObserva"), [](const Variant& v) { return v.toString().trimmed(); });
    p.reprocessMarked = optionalFlag(params, QStringLiteral("gBoRepMarc"));
    p.checkOnly = optionalFlag(params, QStringLiteral("gBoValidar"));
    // Checked after trimming: a name of blanks counts as empty, and surrounding blanks do not
    // count towards the 15 characters.
    if (p.lotName.isEmpty()) throw Exception(QStringLiteral("No ha establecido un lote válido."));
    if (p.lotName.size() > 15)
        throw Exception(QStringLiteral("El nombre del lote '%1' tiene más de 15 caracteres").arg(p.lotName));
    return p;
}

}  // namespace quenda::server
