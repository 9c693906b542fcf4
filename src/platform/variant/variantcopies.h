#pragma once
// Many copies of one value at the cost of few. A text, binary or array value shares one
// reference-counted box, and every copy takes a reference with an atomic operation; a reader that
// hands the same value to many rows (a column of a data packet) pays that for each. VariantCopies
// takes the references in batches that grow with the copies handed out (1, 1, 2, 4, … up to
// kBatch: a value copied once costs what a plain copy does) and gives back the ones it did not
// hand out when its value changes or it goes. The copies are ordinary values.
// Threading: made for a reader that fills rows other threads see only once it is done (a packet
// decode, joined before its rows are handed on). While copies are handed out and given back, and
// while the value is let go of (assign, a move onto it), no other thread may hold a copy of the
// value or one made from it: the count is then changed with a plain load and store, not a locked
// operation (which would wait for every store before it).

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
            letGo();
            value_ = std::move(other.value_);
            spare_ = std::exchange(other.spare_, 0);
            handedOut_ = std::exchange(other.handedOut_, 0);
        }
        return *this;
    }
    ~VariantCopies() { giveBack(); }

    const Variant& value() const { return value_; }
    // Asks the processor for the value's box, to be written soon (giving back, letting go).
    void prefetchBox() const {
        if (std::atomic<int>* refs = value_.boxRefs())
            __builtin_prefetch(refs, 1);
    }
    void assign(Variant value) {
        letGo();
        value_ = std::move(value);
    }

    // A copy of the value, the same as Variant(value()).
    Variant copy() {
        std::atomic<int>* refs = value_.boxRefs();
        if (!refs)
            return value_;
        if (spare_ == 0) {
            spare_ = handedOut_ < 1 ? 1 : handedOut_ < kBatch ? handedOut_ : kBatch;
            refs->store(refs->load(std::memory_order_relaxed) + spare_, std::memory_order_relaxed);
        }
        --spare_;
        ++handedOut_;
        Variant copy;  // takes one of the references already counted
        copy.type_ = value_.type_;
        copy.p_ = value_.p_;
        return copy;
    }

private:
    // Gives back and lets go of the value's own reference with one plain store, as the copies
    // are counted, unless that is the last reference (the box then goes the usual way).
    void letGo() {
        std::atomic<int>* const refs = value_.boxRefs();
        const int count = refs ? refs->load(std::memory_order_relaxed) - spare_ : 0;
        spare_ = 0;
        handedOut_ = 0;
        if (count > 1) {
            refs->store(count - 1, std::memory_order_relaxed);
            value_.type_ = VarType::Empty;
            return;
        }
        if (refs)
            refs->store(count, std::memory_order_relaxed);
        value_ = Variant();
    }
    // The value itself still holds its own reference, so the count does not reach zero here.
    void giveBack() {
        if (std::atomic<int>* refs = value_.boxRefs(); spare_ > 0 && refs)
            refs->store(refs->load(std::memory_order_relaxed) - spare_, std::memory_order_relaxed);
        spare_ = 0;
        handedOut_ = 0;
    }

    Variant value_;
    int spare_ = 0;  // references counted for copies not yet handed out
    int handedOut_ = 0;
};

}  // namespace quenda
