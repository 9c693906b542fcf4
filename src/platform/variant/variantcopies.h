#pragma once
// Many copies of one value at the cost of few. A text, binary or array value shares one
// reference-counted box, and every copy takes a reference with an atomic operation; a reader that
// hands the same value to many rows (a column of a data packet) pays that for each. VariantCopies
// takes the references in batches that grow with the copies handed out (1, 1, 2, 4, … up to
// kBatch: a value copied once costs what a plain copy does) and gives back the ones it did not
// hand out when its value changes or it goes. The copies are ordinary values.
// Not synchronised: one thread at a time (the copies may go to any thread).

#include <atomic>
#include <utility>

#include "platform/variant/variant.h"

namespace quenda {

class VariantCopies {
public:
    static constexpr int kBatch = 256;

    VariantCopies() = default;
    explicit VariantCopies(Variant value) : value_(std::move(value)) {}
    VariantCopies(const VariantCopies&) = delete;
    VariantCopies& operator=(const VariantCopies&) = delete;
    VariantCopies(VariantCopies&& other) noexcept
        : value_(std::move(other.value_)), spare_(std::exchange(other.spare_, 0)),
          handedOut_(std::exchange(other.handedOut_, 0)) {}
    VariantCopies& operator=(VariantCopies&& other) noexcept {
        if (this != &other) {
            giveBack();
            value_ = std::move(other.value_);
            spare_ = std::exchange(other.spare_, 0);
            handedOut_ = std::exchange(other.handedOut_, 0);
        }
        return *this;
    }
    ~VariantCopies() { giveBack(); }

    const Variant& value() const { return value_; }
    void assign(Variant value) {
        giveBack();
        value_ = std::move(value);
    }

    // A copy of the value, the same as Variant(value()).
    Variant copy() {
        std::atomic<int>* refs = value_.boxRefs();
        if (!refs)
            return value_;
        if (spare_ == 0) {
            spare_ = handedOut_ < 1 ? 1 : handedOut_ < kBatch ? handedOut_ : kBatch;
            refs->fetch_add(spare_, std::memory_order_relaxed);
        }
        --spare_;
        ++handedOut_;
        Variant copy;  // takes one of the references already counted
        copy.type_ = value_.type_;
        copy.p_ = value_.p_;
        return copy;
    }

private:
    // The value itself still holds its own reference, so the count does not reach zero here.
    void giveBack() {
        if (std::atomic<int>* refs = value_.boxRefs(); spare_ > 0 && refs)
            refs->fetch_sub(spare_, std::memory_order_relaxed);
        spare_ = 0;
        handedOut_ = 0;
    }

    Variant value_;
    int spare_ = 0;  // references counted for copies not yet handed out
    int handedOut_ = 0;
};

}  // namespace quenda
