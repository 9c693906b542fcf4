#pragma once
// Comparing and hashing the short byte strings a packet is made of (attribute names and values of
// a few bytes), inline and without a library call: these run once or twice for every value read.
// Pure functions; safe on any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Whether the `n` bytes at `a` and at `b` are the same (both readable for `n` bytes).
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, std::size_t n) {
    using namespace shortbytes;
    if (n >= 8) {
        if (n > 32)
            return std::memcmp(a, b, n) == 0;
        // Eight bytes at a time, the last eight overlapping the ones before.
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (load8(a + i) != load8(b + i))
                return false;
        }
        return load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4)
        return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

[[gnu::always_inline]] inline bool sameBytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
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
