/*
 * Holds the paths of a row that build, refill or free its block of values. Growing and unsharing
 * both go through reallocate, which fills a new block, lets go of the old one and leaves the row
 * as sole owner. A block's size must match the values constructed in it, since destroy runs
 * exactly that many destructors.
 */
#include "platform/data/packetrow.h"

#include "platform/data/packetrowchunks.h"

#include <limits>
#include <stdexcept>

namespace quenda {

void PacketRow::destroy(Block* block) noexcept {
    std::destroy_n(valuesOf(block), block->size);
    // Read before the header is destroyed, because it decides how the memory goes back: to the
    // heap, or as one block fewer in the chunk starting that many bytes earlier.
    const std::uint32_t chunkOffset = block->chunkOffset;
    block->~Block();
    if (chunkOffset == 0)
        ::operator delete(block);
    else
        PacketRowChunks::releaseBlockOf(reinterpret_cast<char*>(block) - chunkOffset);
}

void PacketRow::reallocate(size_type newCapacity) {
    const size_type count = size();
    if (newCapacity < count)
        newCapacity = count;
    if (newCapacity > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("PacketRow: too many values");
    void* storage = ::operator new(blockBytes(newCapacity));
    // The size stays 0 until the values are in place, so destroy in the catch below frees the
    // memory without running destructors on values that uninitialized_copy_n has already cleaned
    // up.
    Block* block = new (storage) Block{{1}, 0, std::uint32_t(newCapacity), 0};
    Variant* target = valuesOf(block);
    if (count > 0) {
        Variant* source = values();
        if (unique()) {
            std::uninitialized_move_n(source, count, target);
        } else {
            try {
                std::uninitialized_copy_n(source, count, target);
            } catch (...) {
                destroy(block);
                throw;
            }
        }
    }
    block->size = std::uint32_t(count);
    release();
    block_ = block;
}

const Variant& PacketRow::at(size_type index) const {
    if (index >= size())
        throw std::out_of_range("PacketRow: no value at that index");
    return values()[index];
}

void PacketRow::reserve(size_type count) {
    if (count > capacity())
        reallocate(count);
}

void PacketRow::resizeElsewhere(size_type count, const Variant& value) {
    const size_type current = size();
    if (count < current) {
        // Other rows still read a shared block, so the kept values are copied out: cutting 5
        // values to 2 copies 2, and the other rows still see 5.
        if (!unique()) {
            const Variant* first = values();
            *this = PacketRow(first, first + count);
            return;
        }
        std::destroy(values() + count, values() + current);
        block_->size = std::uint32_t(count);
        return;
    }
    const Variant fill = value;  // `value` may be one of the row's own
    if (!ownsRoomFor(count))
        reallocate(count);
    std::uninitialized_fill(values() + current, values() + count, fill);
    block_->size = std::uint32_t(count);
}

void PacketRow::assign(size_type count, const Variant& value) {
    const Variant fill = value;
    if (ownsRoomFor(count)) {
        std::destroy_n(values(), size());
        block_->size = 0;
    } else {
        // With the old block gone first, reallocate has no values to carry over; a count of 0
        // leaves the row without a block.
        release();
        if (count == 0)
            return;
        reallocate(count);
    }
    std::uninitialized_fill_n(values(), count, fill);
    block_->size = std::uint32_t(count);
}

}  // namespace quenda
