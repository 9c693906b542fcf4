/*
 * Length-based helpers for Variant arrays, in which a value that is not an array counts as having
 * length 0.
 */
#include "util/variantarrays.h"

#include <algorithm>

namespace quenda {

int LongitudArray(const Variant& pVrArray) {
    return pVrArray.isArray() ? pVrArray.arrayLength() : 0;
}

bool EsArrayConDatos(const Variant& pVrArray) {
    return LongitudArray(pVrArray) > 0;
}

bool EsVacio(const Variant& pVrValor) {
    return pVrValor.isUnset();
}

bool ArraysIguales(const Variant& pVrArray1, const Variant& pVrArray2) {
    const int length = LongitudArray(pVrArray1);
    // Two empty arrays, or two values that are not arrays, do not count as equal.
    if (length == 0 || length != LongitudArray(pVrArray2))
        return false;
    for (int i = 0; i < length; ++i) {
        if (!(pVrArray1.at(i) == pVrArray2.at(i)))
            return false;
    }
    return true;
}

// pInAlto is the highest index, not the count: 4 gives five elements, -1 or less gives none.
Variant CrearArrayVariant(int pInAlto) {
    return Variant::array(std::max(0, pInAlto + 1));
}

}  // namespace quenda
