/*
 * Carves row blocks from 64 KiB chunks and settles when a chunk is freed. A row takes the next
 * bytes of the current chunk, or of a new one when it no longer fits; new chunks come from the
 * Supply while it has some, then from the heap. A chunk's count starts at kOpen, released blocks
 * subtract from it on whatever thread they end, and closeChunk corrects it by the number carved,
 * so carving never touches the count.
 */
#include "platform/data/packetrowchunks.h"

#include <algorithm>
#include <limits>
#include <new>

namespace quenda {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCarveBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCarveBlocks = false;
#else
constexpr bool kCarveBlocks = true;
#endif
#else
constexpr bool kCarveBlocks = true;
#endif

}  // namespace

bool PacketRowChunks::carves(std::size_t capacity) noexcept {
    // The bound on capacity comes first so that blockBytes cannot overflow. The quarter limit lets
    // at least three blocks fit in a chunk, so perChunk in Supply is never 0.
    return kCarveBlocks && capacity > 0 && capacity <= kChunkBytes &&
           PacketRow::blockBytes(capacity) <= kChunkBytes / 4;
}

PacketRowChunks::Supply::Supply(std::size_t rows, std::size_t capacity, std::size_t mostBytes) {
    if (!carves(capacity) || rows == 0)
        return;
    const std::size_t perChunk = (kChunkBytes - sizeof(ChunkHeader)) / PacketRow::blockBytes(capacity);
    const std::size_t count = std::min(rows / perChunk + 1, mostBytes / kChunkBytes);
    chunks_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        chunks_.push_back(static_cast<char*>(::operator new(kChunkBytes)));
}

PacketRowChunks::Supply::~Supply() {
    for (std::size_t i = next_.load(std::memory_order_relaxed); i < chunks_.size(); ++i)
        ::operator delete(chunks_[i]);
}

char* PacketRowChunks::Supply::take() noexcept {
    if (next_.load(std::memory_order_relaxed) >= chunks_.size())
        return nullptr;
    // Threads racing for the last chunk can all pass the check above, so the index is tested
    // again; next_ may end past the size, and the destructor's loop then frees nothing.
    const std::size_t at = next_.fetch_add(1, std::memory_order_relaxed);
    return at < chunks_.size() ? chunks_[at] : nullptr;
}

PacketRow PacketRowChunks::row(std::size_t capacity) {
    const std::size_t bytes = PacketRow::blockBytes(capacity);
    if (!carves(capacity)) {
        PacketRow row;
        row.reserve(capacity);
        return row;
    }
    if (!chunk_ || used_ + bytes > kChunkBytes) {
        closeChunk();
        openChunk();
    }
    static_assert(sizeof(ChunkHeader) % alignof(PacketRow::Block) == 0 &&
                  PacketRow::kValuesOffset % alignof(PacketRow::Block) == 0 &&
                  sizeof(Variant) % alignof(PacketRow::Block) == 0);
    // The chunk header comes first, so used_ is never 0 here and the stored offset cannot be
    // confused with that of a block allocated on its own.
    auto* block = new (chunk_ + used_)
        PacketRow::Block{{1}, 0, std::uint32_t(capacity), std::uint32_t(used_)};
    used_ += bytes;
    ++carved_;
    return PacketRow(block);
}

void PacketRowChunks::openChunk() {
    static_assert(kChunkBytes <= std::numeric_limits<std::uint32_t>::max());
    chunk_ = supply_ ? supply_->take() : nullptr;
    if (!chunk_)
        chunk_ = static_cast<char*>(::operator new(kChunkBytes));
    new (chunk_) ChunkHeader{{kOpen}};
    used_ = sizeof(ChunkHeader);
    carved_ = 0;
}

void PacketRowChunks::closeChunk() noexcept {
    if (!chunk_)
        return;
    // The carved blocks take over from the reader; those already gone are counted off.
    const std::uint64_t unused = kOpen - carved_;
    auto* header = std::launder(reinterpret_cast<ChunkHeader*>(chunk_));
    // With 100 blocks carved and 30 gone, the count is kOpen - 30 and drops to 70. Had all 100
    // gone, the old count would equal unused and the chunk is freed here; otherwise the last
    // releaseBlockOf frees it.
    if (header->blocks.fetch_sub(unused, std::memory_order_acq_rel) == unused)
        freeChunk(chunk_);
    chunk_ = nullptr;
}

void PacketRowChunks::releaseBlockOf(char* chunk) noexcept {
    auto* header = std::launder(reinterpret_cast<ChunkHeader*>(chunk));
    if (header->blocks.fetch_sub(1, std::memory_order_acq_rel) == 1)
        freeChunk(chunk);
}

void PacketRowChunks::freeChunk(char* chunk) noexcept {
    std::launder(reinterpret_cast<ChunkHeader*>(chunk))->~ChunkHeader();
    ::operator delete(chunk);
}

}  // namespace quenda
