/*
 * Checks the short byte comparisons against plain memcmp and memcpy. The tests sweep lengths and
 * positions, and the first two also shift the start address, because such helpers can go wrong at
 * one particular size or alignment. A single changed byte at a time shows which positions a
 * comparison really looks at.
 */
#include "platform/data/shortbytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace quenda {
namespace {

// Every length up to past the widest comparison, with a difference at every place (and none),
// agrees with memcmp; the bytes compared sit at every alignment.
TEST(ShortBytes, SameBytesAgreesWithMemcmpAtEveryLengthAndPlace) {
    std::string a(80, 'x'), b(80, 'x');
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = b[i] = char('A' + i % 50);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t n = 0; n + offset <= 72; ++n) {
            const char* pa = a.data() + offset;
            const char* pb = b.data() + offset;
            EXPECT_TRUE(sameBytes(pa, pb, n)) << n;
            for (std::size_t at = 0; at < n; ++at) {
                // Flips one bit so that exactly one byte differs; the same XOR afterwards restores
                // it for the next round.
                b[offset + at] ^= 0x20;
                ASSERT_FALSE(sameBytes(pa, pb, n)) << "length " << n << ", byte " << at;
                ASSERT_EQ(sameBytes(pa, pb, n), std::memcmp(pa, pb, n) == 0);
                b[offset + at] ^= 0x20;
            }
        }
    }
    EXPECT_TRUE(sameBytes(std::string_view("abc"), std::string_view("abc")));
    EXPECT_FALSE(sameBytes(std::string_view("abc"), std::string_view("abcd")));
}

TEST(ShortBytes, FirstSixteenAreTheBytesZeroPadded) {
    std::string text(48, 'x');
    // None of these bytes is zero, so text read from beyond length n would show up in the padding.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = char(0x80 + i * 7);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t n = 0; n + offset <= 40; ++n) {
            char padded[16] = {};
            std::memcpy(padded, text.data() + offset, std::min<std::size_t>(n, 16));
            // Low holds bytes 0 to 7 and high bytes 8 to 15, in memory order; past n = 16 the
            // result stops changing.
            FirstBytes expected;
            std::memcpy(&expected.low, padded, 8);
            std::memcpy(&expected.high, padded + 8, 8);
            const FirstBytes got = firstSixteen(std::string_view(text.data() + offset, n));
            ASSERT_EQ(got.low, expected.low) << "length " << n;
            ASSERT_EQ(got.high, expected.high) << "length " << n;
        }
    }
}

TEST(ShortBytes, SameFirstBytesComparesOnlyTheMaskedBytes) {
    char a[16], b[16];
    for (int i = 0; i < 16; ++i)
        a[i] = b[i] = char('a' + i);
    // With n = 5 a change in byte 4 must be noticed and one in byte 5 ignored; with n = 0 any two
    // blocks count as equal.
    for (std::size_t n = 0; n <= 16; ++n) {
        const std::uint32_t mask = firstBytesMask(n);
        EXPECT_TRUE(sameFirstBytes(a, b, mask)) << n;
        for (std::size_t at = 0; at < 16; ++at) {
            b[at] ^= 0x40;
            ASSERT_EQ(sameFirstBytes(a, b, mask), at >= n) << "length " << n << ", byte " << at;
            b[at] ^= 0x40;
        }
    }
}

}  // namespace
}  // namespace quenda
