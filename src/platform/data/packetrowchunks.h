#pragma once
// PacketRowChunks: new rows for a reader of many rows at once (a data packet's decode), their
// blocks of values carved one after another from large chunks instead of each allocated on its
// own: one allocation for a hundred rows of forty values, and the rows lie side by side.
//
// A chunk counts the blocks carved from it that are still in use and is freed with the last of
// them, after the reader has moved on to another chunk or gone: rows kept after their packet is
// gone stay valid, and a row copied from a chunk is an ordinary row (a write through a shared one
// gives that copy a block of its own, which is allocated on its own). A chunk lives as long as any
// of its rows, so a few rows kept out of many keep their whole chunk.
//
// Under AddressSanitizer every block is allocated on its own, so that the sanitizer sees each one.
//
// Threading: one object is used by one thread at a time; the rows it gives out, and so the chunks
// behind them, may be used and let go on any thread (the chunk's count is atomic).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/data/packetrow.h"

namespace quenda {

class PacketRowChunks {
public:
    // Below glibc's threshold for mapping an allocation on its own, so that chunks reuse the
    // heap's memory instead of taking fresh pages from the system each time.
    static constexpr std::size_t kChunkBytes = 64 << 10;

    // Chunks allocated ahead on one thread for carvers on others. glibc gives each thread a heap
    // of its own and hands a heap's memory back to the system once all of it is free, so a thread
    // started for one decode would take every page of its chunks fresh from the system (a page
    // fault each, every time); the calling thread's heap keeps the memory of the packet before.
    // Threading: made and freed on one thread; take() on any number at once.
    class Supply {
    public:
        // Chunks enough for `rows` rows of `capacity` values, at most `mostBytes` of them (none
        // when such a row has a block of its own). The count is a guess: carvers allocate
        // chunks of their own once these are taken.
        Supply(std::size_t rows, std::size_t capacity, std::size_t mostBytes);
        ~Supply();  // frees the chunks nobody took
        Supply(const Supply&) = delete;
        Supply& operator=(const Supply&) = delete;
        char* take() noexcept;  // one of the chunks, or nullptr once all are taken

    private:
        std::vector<char*> chunks_;
        std::atomic<std::size_t> next_{0};
    };

    PacketRowChunks() = default;
    // Takes its chunks from `supply` (which outlives it) while there are any.
    explicit PacketRowChunks(Supply* supply) : supply_(supply) {}
    PacketRowChunks(const PacketRowChunks&) = delete;
    PacketRowChunks& operator=(const PacketRowChunks&) = delete;
    ~PacketRowChunks() { closeChunk(); }  // the chunk itself stays while rows of it do

    // An empty row with room for `capacity` values (a row too large for a chunk gets a block of
    // its own).
    PacketRow row(std::size_t capacity);

private:
    friend class PacketRow;  // lets go of the blocks
    struct alignas(alignof(std::max_align_t)) ChunkHeader {
        // The blocks of the chunk in use, plus kOpen while the chunk is being carved.
        std::atomic<std::uint64_t> blocks;
    };
    static constexpr std::uint64_t kOpen = std::uint64_t(1) << 62;

    static bool carves(std::size_t capacity) noexcept;  // rows of `capacity` values from chunks
    static void releaseBlockOf(char* chunk) noexcept;  // a block of the chunk is gone
    static void freeChunk(char* chunk) noexcept;
    void openChunk();
    void closeChunk() noexcept;

    Supply* supply_ = nullptr;
    char* chunk_ = nullptr;
    std::size_t used_ = 0;        // bytes of the chunk taken, its header included
    std::uint64_t carved_ = 0;    // blocks carved from it
};

}  // namespace quenda
