#pragma once
// Comparing and hashing the short byte strings a packet is made of (attribute names and values of
// a few bytes), inline and without a library call: these run once or twice for every value read.
// Pure functions; safe on any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

namespace quenda {

namespace shortbytes {

inline std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint32_t load4(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace shortbytes

// Whether the `n` bytes at `a` and at `b` are the same (both readable for `n` bytes): two loads
// of each, overlapping, for up to 32 bytes.
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, std::size_t n) {
    using namespace shortbytes;
    if (n >= 8) {
        if (n <= 16)
            return ((load8(a) ^ load8(b)) | (load8(a + n - 8) ^ load8(b + n - 8))) == 0;
#if defined(__SSE2__)
        if (n <= 32) {
            const auto load16 = [](const char* p) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            };
            const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(load16(a), load16(b)),
                                               _mm_cmpeq_epi8(load16(a + n - 16), load16(b + n - 16)));
            return _mm_movemask_epi8(same) == 0xFFFF;
        }
#endif
        return std::memcmp(a, b, n) == 0;
    }
    if (n >= 4)
        return ((load4(a) ^ load4(b)) | (load4(a + n - 4) ^ load4(b + n - 4))) == 0;
    // One to three bytes: the first, the middle and the last cover them.
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

[[gnu::always_inline]] inline bool sameBytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

// The first sixteen bytes of a text, zero-padded, as two words (the first byte lowest), built
// in registers: a short copy to memory read back as one wide load would wait for the copy.
struct FirstBytes {
    std::uint64_t low = 0, high = 0;
    friend bool operator==(const FirstBytes&, const FirstBytes&) = default;
};
[[gnu::always_inline]] inline FirstBytes firstSixteen(std::string_view s) {
    using namespace shortbytes;
    const char* p = s.data();
    const std::size_t n = s.size();
    if (n >= 16)
        return {load8(p), load8(p + 8)};
    if (n >= 8)  // the last eight bytes, less the ones the first word has
        return {load8(p), n == 8 ? 0 : load8(p + n - 8) >> (8 * (16 - n))};
    if (n >= 4)  // two overlapping words of four: the shared bytes are the same
        return {load4(p) | (std::uint64_t(load4(p + n - 4)) << (8 * (n - 4))), 0};
    if (n == 0)
        return {};
    const auto byte = [p](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i); };
    return {byte(0) | byte(n / 2) | byte(n - 1), 0};
}

// The mask of the first `n` bytes of sixteen (n at most 16), for sameFirstBytes.
constexpr std::uint32_t firstBytesMask(std::size_t n) {
    return (std::uint32_t(1) << n) - 1;
}

// Whether the bytes at `a` and at `b` that `mask` selects (firstBytesMask) are the same, both
// readable for sixteen bytes: one comparison whatever the length, so that comparing values of
// varying length costs no guess of the length.
[[gnu::always_inline]] inline bool sameFirstBytes(const char* a, const char* b, std::uint32_t mask) {
#if defined(__SSE2__)
    const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    return (std::uint32_t(_mm_movemask_epi8(same)) & mask) == mask;
#else
    return std::memcmp(a, b, std::size_t(__builtin_popcount(mask))) == 0;
#endif
}

// A hash of the bytes for small tables: the length and at most sixteen bytes of each end,
// mixed so that its low bits depend on all of them.
[[gnu::always_inline]] inline std::size_t quickHash(std::string_view s) {
    using namespace shortbytes;
    const std::size_t n = s.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ULL * (n + 1);
    auto mix = [&h](std::uint64_t v) {
        h = (h ^ v) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    };
    if (n >= 8) {
        mix(load8(s.data()));
        mix(load8(s.data() + n - 8));
        if (n > 16) {
            mix(load8(s.data() + 8));
            mix(load8(s.data() + n - 16));
        }
    } else if (n >= 4) {
        mix((std::uint64_t(load4(s.data())) << 32) | load4(s.data() + n - 4));
    } else {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = (v << 8) | static_cast<unsigned char>(s[i]);
        mix(v);
    }
    // Every bit of the words into the low bits, which pick a table's entry.
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return std::size_t(h);
}

}  // namespace quenda
