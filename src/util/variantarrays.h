#pragma once
// Checks and construction of the one-dimension variant arrays exchanged with the server.
// Pure functions of their arguments; safe on any thread (each Variant on one thread at a time).

#include "platform/variant/variant.h"

namespace quenda {

// 0 for an unassigned, null or non-array value; otherwise the high bound + 1 (low bound is 0).
int LongitudArray(const Variant& pVrArray);

// LongitudArray(pVrArray) > 0.
bool EsArrayConDatos(const Variant& pVrArray);

// The value is unassigned or null.
bool EsVacio(const Variant& pVrValor);

// Both arrays have the same, non-zero length and equal elements (two nulls are equal).
// Two empty arrays are not equal.
bool ArraysIguales(const Variant& pVrArray1, const Variant& pVrArray2);

// A new array with bounds 0..pInAlto (pInAlto + 1 unassigned elements).
Variant CrearArrayVariant(int pInAlto);

}  // namespace quenda
