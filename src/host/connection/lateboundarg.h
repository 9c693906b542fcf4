#pragma once
// One argument of a late-bound call: by value (a copy travels) or by reference (the variable
// receives the value the server leaves in it). The referenced variable must outlive the call.

#include "platform/variant/variant.h"

namespace quenda {

class LateBoundArg {
public:
    static LateBoundArg byRef(Variant& variable) { return LateBoundArg(&variable, {}); }
    static LateBoundArg byValue(Variant value) { return LateBoundArg(nullptr, std::move(value)); }

    bool isByRef() const { return ref_ != nullptr; }
    const Variant& value() const { return ref_ ? *ref_ : value_; }
    Variant* target() const { return ref_; }

private:
    LateBoundArg(Variant* ref, Variant value) : ref_(ref), value_(std::move(value)) {}
    Variant* ref_;
    Variant value_;
};

}  // namespace quenda
