/*
 * Copies a variant into its wire message and back with two mirrored recursive functions, encode
 * and decode, which the public toWire and fromWire start at depth 0. The wire case carries the
 * type, so a new variant type needs a branch in both. Both directions share one depth limit, and
 * decode also checks the range of the 8- and 16-bit integers, which travel in wider wire fields.
 */
#include "proto/variantcodec.h"

#include <limits>

namespace quenda::wire {
namespace {

// The outermost value is at depth 0 and depth 64 is still accepted, so 64 arrays around a plain
// value pass, while a value inside a 65th is refused.
constexpr int kMaxDepth = 64;

template <typename T>
T checkedRange(std::int64_t v, const char* typeName) {
    // The comparison is made on the 64-bit value, before the cast could wrap it: 200 as a Shortint
    // is refused instead of becoming -56.
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        throw VariantError(QStringLiteral("Valor %1 fuera del rango del tipo %2 en el mensaje")
                               .arg(v)
                               .arg(QLatin1String(typeName)));
    return static_cast<T>(v);
}

template <typename T>
T checkedURange(std::uint64_t v, const char* typeName) {
    // An unsigned value needs only the upper check: 255 passes as a Byte and 256 throws.
    if (v > std::numeric_limits<T>::max())
        throw VariantError(QStringLiteral("Valor %1 fuera del rango del tipo %2 en el mensaje")
                               .arg(v)
                               .arg(QLatin1String(typeName)));
    return static_cast<T>(v);
}

void encode(const quenda::Variant& v, Variant* out, int depth) {
    // Checked before the message is touched. An array refused deeper down, though, leaves `out`
    // partly filled.
    if (depth > kMaxDepth)
        throw VariantError(QStringLiteral("Arreglo anidado demasiado profundo para enviarlo"));
    // A reused message must not keep its earlier value, above all for Empty, which sets no case
    // and is read back as unassigned because of that.
    out->Clear();
    switch (v.type()) {
    case VarType::Empty: break;
    // Asking for the mutable member is enough to select the null case; there is no content to set.
    case VarType::Null: out->mutable_null(); break;
    case VarType::Int8: out->set_int8(static_cast<std::int32_t>(v.toInt64())); break;
    case VarType::UInt8: out->set_uint8(static_cast<std::uint32_t>(v.toInt64())); break;
    case VarType::Int16: out->set_int16(static_cast<std::int32_t>(v.toInt64())); break;
    case VarType::UInt16: out->set_uint16(static_cast<std::uint32_t>(v.toInt64())); break;
    case VarType::Int32: out->set_int32(static_cast<std::int32_t>(v.toInt64())); break;
    case VarType::UInt32: out->set_uint32(static_cast<std::uint32_t>(v.toInt64())); break;
    case VarType::Int64: out->set_int64(v.toInt64()); break;
    case VarType::UInt64:
        // toInt64 refuses values above the signed range; the decimal text is exact.
        out->set_uint64(v.toString().toULongLong());
        break;
    // The detour through double loses nothing, as a double holds every finite float exactly.
    case VarType::Single: out->set_single(static_cast<float>(v.toDouble())); break;
    case VarType::Double: out->set_double_(v.toDouble()); break;
    // The scaled integer itself travels, so no amount is rounded through a floating-point number.
    case VarType::Currency: out->set_currency(v.toCurrency().scaled); break;
    case VarType::Date: out->set_date(v.toDate()); break;
    case VarType::Boolean: out->set_boolean(v.toBool()); break;
    case VarType::String: out->set_string(v.stringRef().toStdString()); break;
    case VarType::Binary: {
        const QByteArray bytes = v.toBinary();
        // The explicit length keeps zero bytes inside the data.
        out->set_binary(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        break;
    }
    case VarType::Array: {
        auto* array = out->mutable_array();
        const auto& elements = v.elements();
        array->mutable_elements()->Reserve(static_cast<int>(elements.size()));
        // Elements are encoded straight into the array's own messages, in order, each one level
        // deeper.
        for (const auto& element : elements) encode(element, array->add_elements(), depth + 1);
        break;
    }
    }
}

quenda::Variant decode(const Variant& w, int depth) {
    // The check comes before any recursion, so the nesting of a received message cannot take the
    // stack deeper than the limit.
    if (depth > kMaxDepth)
        throw VariantError(QStringLiteral("Arreglo anidado demasiado profundo en el mensaje"));
    switch (w.value_case()) {
    case Variant::VALUE_NOT_SET: return {};
    case Variant::kNull: return quenda::Variant::null();
    case Variant::kInt8: return quenda::Variant::fromInt8(checkedRange<std::int8_t>(w.int8(), "Shortint"));
    case Variant::kUint8:
        return quenda::Variant::fromUInt8(checkedURange<std::uint8_t>(w.uint8(), "Byte"));
    case Variant::kInt16:
        return quenda::Variant::fromInt16(checkedRange<std::int16_t>(w.int16(), "Smallint"));
    case Variant::kUint16:
        return quenda::Variant::fromUInt16(checkedURange<std::uint16_t>(w.uint16(), "Word"));
    // From here on the integers need no range check, because the wire field is as wide as the type
    // it fills.
    case Variant::kInt32: return quenda::Variant::fromInt32(w.int32());
    case Variant::kUint32: return quenda::Variant::fromUInt32(w.uint32());
    case Variant::kInt64: return quenda::Variant::fromInt64(w.int64());
    case Variant::kUint64: return quenda::Variant::fromUInt64(w.uint64());
    case Variant::kSingle: return quenda::Variant(w.single());
    case Variant::kDouble: return quenda::Variant(w.double_());
    case Variant::kCurrency: return quenda::Variant(Currency{w.currency()});
    case Variant::kDate: return quenda::Variant::fromDate(w.date());
    case Variant::kBoolean: return quenda::Variant(w.boolean());
    // QString and std::string convert through UTF-8 in both directions.
    case Variant::kString: return quenda::Variant(QString::fromStdString(w.string()));
    case Variant::kBinary:
        // Built from pointer and length, the byte array owns a copy and does not depend on the
        // message afterwards.
        return quenda::Variant::fromBinary(
            QByteArray(w.binary().data(), static_cast<qsizetype>(w.binary().size())));
    case Variant::kArray: {
        VariantList elements;
        elements.reserve(static_cast<std::size_t>(w.array().elements_size()));
        for (const auto& element : w.array().elements()) elements.push_back(decode(element, depth + 1));
        return quenda::Variant::fromList(std::move(elements));
    }
    }
    return {};
}

}  // namespace

// Replaces whatever `out` held; the caller keeps the message, for instance one element of a larger
// message.
void toWire(const quenda::Variant& value, Variant* out) { encode(value, out, 0); }

Variant toWire(const quenda::Variant& value) {
    Variant out;
    encode(value, &out, 0);
    return out;
}

quenda::Variant fromWire(const Variant& value) { return decode(value, 0); }

}  // namespace quenda::wire
