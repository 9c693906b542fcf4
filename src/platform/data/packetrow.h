#pragma once
// PacketRow: the values of one row of a data packet or a data set, one per field in field order
// (Null = an absent value). A row is a handle to a reference-counted block of values: copying a
// row shares the block, and the first write through one of the copies gives that copy a block of
// its own (copy on write). So a data set's packet and the data set opened from it hold the same
// rows until one of them writes one, at the cost of a pointer per row; for every caller a copy
// is still an independent value.
//
// The interface is the part of std::vector that rows need. The const functions only read and
// never copy; the non-const element access (operator[], front, back, data, begin, end) and every
// change first make the block the row's own, copying it when it is shared. Read through a const
// reference where nothing is written, or a read copies a shared row for nothing. As with any
// copy-on-write container, a reference or pointer from a non-const access is good for writing
// only until the row is next copied.
//
// Threading: one row object is used by one thread at a time, but copies of it may live on other
// threads: a block's reference count is atomic and a shared block is never written, so the rows
// of a data set can be read by worker threads while a data set sharing them is changed on its own
// thread.
//
// A block is allocated on its own or carved from a large chunk that holds the blocks of many rows
// (PacketRowChunks, for a decode's many rows at once); a chunk counts its live blocks and goes
// with the last of them, so such a row behaves like any other, on any thread.

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "platform/variant/variant.h"

namespace quenda {

class PacketRow {
public:
    using value_type = Variant;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Variant&;
    using const_reference = const Variant&;
    using iterator = Variant*;
    using const_iterator = const Variant*;

    PacketRow() noexcept = default;
    explicit PacketRow(size_type count) : PacketRow(count, Variant()) {}  // unassigned values
    PacketRow(size_type count, const Variant& value) { assign(count, value); }
    PacketRow(std::initializer_list<Variant> values) : PacketRow(values.begin(), values.end()) {}
    template <std::forward_iterator It>
    PacketRow(It first, It last) {
        reserve(size_type(std::distance(first, last)));
        for (; first != last; ++first)
            push_back(*first);
    }

    PacketRow(const PacketRow& other) noexcept : block_(other.block_) { retain(); }
    PacketRow(PacketRow&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    PacketRow& operator=(const PacketRow& other) noexcept {
        other.retain();
        release();
        block_ = other.block_;
        return *this;
    }
    PacketRow& operator=(PacketRow&& other) noexcept {
        if (this != &other) {
            release();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ~PacketRow() { release(); }

    size_type size() const noexcept { return block_ ? block_->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    size_type capacity() const noexcept { return block_ ? block_->capacity : 0; }

    // (No check for a row without values: an index within the size implies a block.)
    const Variant& operator[](size_type index) const noexcept { return valuesOf(block_)[index]; }
    const Variant& at(size_type index) const;  // throws std::out_of_range past the end
    const Variant& front() const noexcept { return values()[0]; }
    const Variant& back() const noexcept { return values()[size() - 1]; }
    const Variant* data() const noexcept { return values(); }
    const_iterator begin() const noexcept { return values(); }
    const_iterator end() const noexcept { return values() + size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    Variant& operator[](size_type index) { return mutableValues()[index]; }
    Variant& front() { return mutableValues()[0]; }
    Variant& back() { return mutableValues()[size() - 1]; }
    Variant* data() { return mutableValues(); }
    iterator begin() { return mutableValues(); }
    iterator end() { return mutableValues() + size(); }

    void reserve(size_type count);
    void resize(size_type count) { resize(count, Variant()); }
    void resize(size_type count, const Variant& value) {
        if (count > size() && ownsRoomFor(count)) {
            // Growing within its own room (the common case of a row being filled in): inline.
            std::uninitialized_fill(values() + block_->size, values() + count, value);
            block_->size = std::uint32_t(count);
        } else if (count != size()) {
            resizeElsewhere(count, value);
        }
    }
    void assign(size_type count, const Variant& value);
    void push_back(const Variant& value) { emplace_back(value); }
    void push_back(Variant&& value) { emplace_back(std::move(value)); }
    template <typename... Args>
    Variant& emplace_back(Args&&... args) {
        if (!ownsRoomFor(size() + 1)) {
            Variant value(std::forward<Args>(args)...);  // the arguments may be values of the row
            reallocate(grownCapacity(size() + 1));
            return *new (values() + block_->size++) Variant(std::move(value));
        }
        return *new (values() + block_->size++) Variant(std::forward<Args>(args)...);
    }
    void pop_back() { resize(size() - 1); }

    // Filling a row without the checks of push_back, for a reader that has just given it room of
    // its own (reserve, or a block carved for it) and writes values while nothing else touches
    // it: the reader constructs values in place in ownRoom() past size(), up to capacity(), and
    // then tells how many there are with ownRoomFilled (every one below that count constructed).
    // The count is written once, not with each value. A row given no room (none asked for) has
    // no values to write: ownRoom() is then null and the count 0.
    Variant* ownRoom() noexcept {
        assert(!block_ || unique());
        return block_ ? valuesOf(block_) : nullptr;
    }
    void ownRoomFilled(size_type count) noexcept {
        assert(count <= capacity() && (!block_ || (count >= block_->size && unique())));
        if (block_)
            block_->size = std::uint32_t(count);
    }
    void clear() noexcept { release(); }  // lets go of the values (and the capacity)

    // Value by value, by the variant's equality (as std::vector compares).
    friend bool operator==(const PacketRow& a, const PacketRow& b) {
        return a.block_ == b.block_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    // Whether both rows hold the same block of values (neither has written since one was copied
    // from the other).
    bool sharesValuesWith(const PacketRow& other) const noexcept {
        return block_ && block_ == other.block_;
    }

private:
    friend class PacketRowChunks;  // carves blocks from its chunks

    // The header of a block; `capacity` values follow it, the first `size` of them constructed.
    // `chunkOffset`: 0 for a block allocated on its own, else how far past the start of its
    // chunk it lies.
    struct Block {
        std::atomic<std::uint32_t> refs;
        std::uint32_t size;
        std::uint32_t capacity;
        std::uint32_t chunkOffset;
    };
    static constexpr std::size_t kValuesOffset =
        (sizeof(Block) + alignof(Variant) - 1) / alignof(Variant) * alignof(Variant);

    static Variant* valuesOf(Block* block) noexcept {
        return std::launder(reinterpret_cast<Variant*>(reinterpret_cast<char*>(block) + kValuesOffset));
    }
    Variant* values() const noexcept { return block_ ? valuesOf(block_) : nullptr; }
    bool unique() const noexcept { return block_->refs.load(std::memory_order_acquire) == 1; }
    // The row holds a block of its own with room for `count` values.
    bool ownsRoomFor(size_type count) const noexcept {
        return block_ && block_->capacity >= count && unique();
    }
    Variant* mutableValues() {
        if (block_ && !unique())
            reallocate(block_->capacity);
        return values();
    }
    size_type grownCapacity(size_type count) const noexcept {
        const size_type doubled = 2 * capacity();
        return doubled > count ? doubled : count;
    }
    void retain() const noexcept {
        if (block_)
            block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept {
        if (!block_)
            return;
        // The sole owner need not announce its release: nobody else can take a new reference.
        if (unique() || block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(block_);
        block_ = nullptr;
    }
    static void destroy(Block* block) noexcept;
    static std::size_t blockBytes(size_type capacity) noexcept {
        return kValuesOffset + capacity * sizeof(Variant);
    }
    explicit PacketRow(Block* block) noexcept : block_(block) {}
    void resizeElsewhere(size_type count, const Variant& value);  // shrinking, or a new block
    // Moves (own block) or copies (shared block) the values into a new block of `newCapacity`
    // (at least the size), which becomes the row's own.
    void reallocate(size_type newCapacity);

    Block* block_ = nullptr;
};

}  // namespace quenda
