#pragma once
// Conversion between the system's Variant and its wire message. Every variant type maps to its
// own wire case, so a value comes back with the type it left with (unassigned stays unassigned,
// a 16-bit integer stays 16-bit, a date stays a date, arrays nest). Pure functions; any thread.

#include "platform/variant/variant.h"
#include "proto/quenda.pb.h"

namespace quenda::wire {

void toWire(const quenda::Variant& value, Variant* out);
Variant toWire(const quenda::Variant& value);
// Throws quenda::VariantError for a wire value outside its type's range (an int16 case holding
// 70000) or nested deeper than the codec accepts.
quenda::Variant fromWire(const Variant& value);

}  // namespace quenda::wire
