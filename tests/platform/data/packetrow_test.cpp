#include "platform/data/packetrow.h"

#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quenda {
namespace {

PacketRow sample() {
    return PacketRow{Variant::fromInt32(1), Variant("uno"), Variant::null(), Variant(2.5)};
}

TEST(PacketRow, CopiesShareUntilOneWrites) {
    const PacketRow original = sample();
    PacketRow copy = original;
    EXPECT_TRUE(copy.sharesValuesWith(original));

    // Reads through a const view leave the block shared.
    const PacketRow& view = copy;
    EXPECT_EQ(view[1].toString(), "uno");
    EXPECT_EQ(view.back().toDouble(), 2.5);
    EXPECT_EQ(view, original);
    EXPECT_TRUE(copy.sharesValuesWith(original));

    copy[1] = Variant("otro");
    EXPECT_FALSE(copy.sharesValuesWith(original));
    EXPECT_EQ(original[1].toString(), "uno");
    EXPECT_EQ(copy[1].toString(), "otro");
    EXPECT_EQ(copy[0].toInt(), 1);
    EXPECT_NE(copy, original);
}

// Every change of a shared row leaves the other holders as they were.
TEST(PacketRow, EveryChangeOfASharedRowIsItsOwn) {
    const struct {
        const char* name;
        void (*change)(PacketRow&);
        std::size_t size;
    } cases[] = {
        {"push_back", [](PacketRow& r) { r.push_back(Variant("más")); }, 5},
        {"push_back of its own value", [](PacketRow& r) { r.push_back(r[1]); }, 5},
        {"emplace_back", [](PacketRow& r) { r.emplace_back(7); }, 5},
        {"resize larger", [](PacketRow& r) { r.resize(6, Variant::null()); }, 6},
        {"resize smaller", [](PacketRow& r) { r.resize(2); }, 2},
        {"pop_back", [](PacketRow& r) { r.pop_back(); }, 3},
        {"assign", [](PacketRow& r) { r.assign(3, Variant("x")); }, 3},
        {"clear", [](PacketRow& r) { r.clear(); }, 0},
        {"reserve", [](PacketRow& r) { r.reserve(100); }, 4},
        {"write through an iterator", [](PacketRow& r) { *(r.begin() + 2) = Variant(9); }, 4},
        {"write through data", [](PacketRow& r) { r.data()[0] = Variant(8); }, 4},
        {"assignment", [](PacketRow& r) { r = PacketRow(1, Variant("z")); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PacketRow original = sample();
        PacketRow copy = original;
        c.change(copy);
        EXPECT_EQ(copy.size(), c.size);
        EXPECT_EQ(original, sample());
        EXPECT_FALSE(copy.sharesValuesWith(original));
    }
}

TEST(PacketRow, GrowsAndShrinksLikeAVector) {
    PacketRow row;
    EXPECT_TRUE(row.empty());
    for (int i = 0; i < 100; ++i)
        row.push_back(row.empty() ? Variant(0) : Variant(row.back().toInt() + 1));
    ASSERT_EQ(row.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(row[std::size_t(i)].toInt(), i);
    row.resize(10);
    row.resize(12, Variant::null());
    EXPECT_EQ(row.size(), 12u);
    EXPECT_EQ(row[9].toInt(), 9);
    EXPECT_TRUE(row[11].isNull());
    EXPECT_EQ(PacketRow(3).size(), 3u);
    EXPECT_TRUE(PacketRow(3)[2].isEmpty());

    PacketRow moved = std::move(row);
    EXPECT_EQ(moved.size(), 12u);
    EXPECT_TRUE(row.empty());  // NOLINT(bugprone-use-after-move): a moved-from row is empty
}

// Holders on several threads copy and let go of one block at once; the last one frees it
// (the sanitizer runs see a double free or a leak).
TEST(PacketRow, CopiesOnSeveralThreadsCountTheirReferences) {
    PacketRow shared = sample();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([copy = shared] {
            for (int i = 0; i < 20000; ++i) {
                PacketRow mine = copy;
                if (i % 100 == 0)
                    mine[0] = Variant(i);  // a copy of its own, the others untouched
                ASSERT_EQ(std::as_const(copy)[1].toString(), "uno");
            }
        });
    }
    shared[1] = Variant("cambiado");
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared[1].toString(), "cambiado");
}

}  // namespace
}  // namespace quenda
