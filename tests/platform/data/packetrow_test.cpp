#include "platform/data/packetrow.h"
#include "platform/data/packetrowchunks.h"

#include <malloc.h>

#include <algorithm>
#include <random>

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

// Bytes in use on the heap (0 under the sanitizers, which keep their own books).
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Rows carved from chunks outlive their carver and behave as any row: filled, copied, written
// through a copy, grown past their room, shrunk, let go in any order. When the last goes, so
// do the chunks (a chunk kept or freed twice shows in the heap's bytes or to the sanitizers).
TEST(PacketRowChunks, RowsOutliveTheirCarverAndFreeTheChunksWithTheLast) {
    const std::size_t before = heapInUse();
    {
        std::vector<PacketRow> rows;
        {
            PacketRowChunks chunks;
            for (int r = 0; r < 3000; ++r) {
                PacketRow row = chunks.row(40);
                EXPECT_TRUE(row.empty());
                EXPECT_GE(row.capacity(), 40u);
                for (int i = 0; i < 40; ++i)
                    row.push_back(i == 1 ? Variant(QStringLiteral("fila %1").arg(r)) : Variant(r * 100 + i));
                rows.push_back(std::move(row));
            }
            EXPECT_EQ(chunks.row(0).capacity(), 0u);
            // Too large for a chunk: a block of its own.
            PacketRow large = chunks.row(100000);
            EXPECT_GE(large.capacity(), 100000u);
            large.resize(100000, Variant(1));
            rows.push_back(std::move(large));
        }
        std::vector<PacketRow> copies(rows.begin(), rows.begin() + 10);
        copies[0][1] = Variant("otra");                // a block of its own, the row kept
        copies[1].resize(41, Variant::null());         // past the room: moved elsewhere
        rows[2].resize(2);                             // shrunk in place
        rows[3].push_back(Variant(7));                 // grown past the room
        EXPECT_EQ(rows[0][1].toString(), "fila 0");
        EXPECT_EQ(copies[0][1].toString(), "otra");
        EXPECT_EQ(copies[1].size(), 41u);
        EXPECT_EQ(rows[1].size(), 40u);
        EXPECT_EQ(rows[2].size(), 2u);
        EXPECT_EQ(rows[3][40].toInt(), 7);
        EXPECT_EQ(rows[3][39].toInt(), 339);
        EXPECT_TRUE(copies[4].sharesValuesWith(rows[4]));

        std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
        while (rows.size() > 5)
            rows.pop_back();
        for (const PacketRow& row : rows)
            EXPECT_TRUE(row.size() == 100000u || row.size() == 2u || row[1].toString().startsWith("fila"));
    }
    EXPECT_LE(heapInUse(), before + 4096);
}

// A supply holds chunks for the rows it is told of, up to its bound, and frees those nobody took.
TEST(PacketRowChunks, SupplyKeepsToItsBoundAndFreesWhatIsLeft) {
    const std::size_t before = heapInUse();
    {
        PacketRowChunks::Supply supply(100000000, 40, 4 * PacketRowChunks::kChunkBytes);
        std::vector<PacketRow> rows;
        {
            PacketRowChunks chunks(&supply);
            for (int r = 0; r < 2000; ++r) {  // more than the supply holds
                rows.push_back(chunks.row(40));
                rows.back().assign(40, Variant(r));
            }
        }
        EXPECT_EQ(supply.take(), nullptr);
        EXPECT_EQ(rows[1999][39].toInt(), 1999);
        if (heapInUse() > 0) {
            EXPECT_LE(heapInUse(), before + 2000 * 700 + 64 * 1024);
        }
    }
    {
        PacketRowChunks::Supply untaken(1000, 40, 1 << 30);
        PacketRowChunks chunks(&untaken);
        const PacketRow row = chunks.row(40);  // one chunk taken, the rest freed with the supply
    }
    EXPECT_LE(heapInUse(), before + 4096);
}

// Rows of one chunk, shared between threads, copied, written and let go on all of them at once
// while the carver goes on carving (the tsan run sees a race on a chunk's count).
TEST(PacketRowChunks, SharedRowsOfAChunkWrittenOnSeveralThreads) {
    std::vector<PacketRow> rows;
    PacketRowChunks chunks;
    for (int r = 0; r < 400; ++r) {
        PacketRow row = chunks.row(8);
        row.assign(8, Variant(QStringLiteral("v%1").arg(r)));
        rows.push_back(std::move(row));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, mine = rows] {
            std::vector<PacketRow> copies = mine;
            for (std::size_t r = 0; r < copies.size(); ++r) {
                if ((r + std::size_t(t)) % 3 == 0)
                    copies[r][0] = Variant(t);  // this thread's own block
                ASSERT_EQ(std::as_const(copies[r])[7].toString(), QStringLiteral("v%1").arg(r));
            }
            for (std::size_t r = 0; r < copies.size(); ++r) {
                if ((r + std::size_t(t)) % 3 == 0)
                    ASSERT_EQ(std::as_const(copies[r])[0].toInt(), t);
                else
                    ASSERT_TRUE(copies[r].sharesValuesWith(mine[r]));
            }
        });
    }
    rows.erase(rows.begin(), rows.begin() + 200);  // let go here meanwhile
    for (int r = 0; r < 400; ++r)
        rows.push_back(chunks.row(8));
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(std::as_const(rows[0])[0].toString(), "v200");
}

}  // namespace
}  // namespace quenda
