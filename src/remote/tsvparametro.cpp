/*
 * Reads a parameter's value as text, integer, float, flag or date: each accessor hands a neutral
 * value and a conversion to one shared helper, which decides when the neutral value stands in.
 */
#include "remote/tsvparametro.h"

#include <exception>

namespace quenda {

namespace {

// An unset value returns before read is called. A std::exception from the conversion, as for text
// that is no number, also yields neutral.
template <typename T, typename Read>
T readOr(const Variant& value, T neutral, Read read) {
    if (value.isUnset())
        return neutral;
    try {
        return read(value);
    } catch (const std::exception&) {
        return neutral;
    }
}

}  // namespace

QString TsvParametro::AsString() const {
    return readOr(FValor, QString(), [](const Variant& v) { return v.toString(); });
}

qint32 TsvParametro::AsInteger() const {
    return readOr(FValor, qint32(0), [](const Variant& v) { return v.toInt(); });
}

double TsvParametro::AsFloat() const {
    return readOr(FValor, 0.0, [](const Variant& v) { return v.toDouble(); });
}

bool TsvParametro::AsBoolean() const {
    return readOr(FValor, false, [](const Variant& v) { return v.toBool(); });
}

TDateTime TsvParametro::AsDate() const {
    return readOr(FValor, TDateTime(0), [](const Variant& v) { return v.toDate(); });
}

}  // namespace quenda
