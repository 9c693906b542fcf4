#pragma once
// Helpers shared by the fuzz targets: the input as text, a strict variant comparison for
// round trips, and the stop that turns a broken invariant into a crash libFuzzer records.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/variant/variant.h"

namespace quenda::fuzz {

// The input read as UTF-8 (invalid sequences become replacement characters, as a client's text
// would after its own decoding).
inline QString inputText(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

[[noreturn]] inline void broken(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// Same type and same value, element by element for arrays; doubles by their bits (a NaN that
// went out must come back).
inline bool sameVariant(const Variant& a, const Variant& b) {
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case VarType::Array: {
        if (a.arrayLength() != b.arrayLength())
            return false;
        for (int i = 0; i < a.arrayLength(); ++i)
            if (!sameVariant(a.at(i), b.at(i)))
                return false;
        return true;
    }
    case VarType::Single:
    case VarType::Double:
    case VarType::Date: {
        const double x = a.toDouble(), y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case VarType::String: return a.stringRef() == b.stringRef();
    case VarType::Binary: return a.toBinary() == b.toBinary();
    default: return a == b;
    }
}

}  // namespace quenda::fuzz
