#include "platform/variant/variantcopies.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quenda {
namespace {

// Copies handed out in batches are ordinary values: equal to the original, independent of the
// source and of each other, alive after the source moved on, on any thread (the sanitizer builds
// check that every reference is given back exactly once).
TEST(VariantCopies, CopiesAreOrdinaryValuesThatOutliveTheirSource) {
    const Variant values[] = {Variant(QStringLiteral("texto")), Variant::fromLatin1("latino", 6),
                              Variant::fromBinary(QByteArray("\x01\x02", 2)),
                              Variant::fromList({Variant(1), Variant("a")}), Variant(7), Variant::null()};
    for (const Variant& value : values) {
        SCOPED_TRACE(value.describe().toStdString());
        std::vector<Variant> copies;
        {
            VariantCopies source(value);
            for (int i = 0; i < 3 * VariantCopies::kBatch + 5; ++i)
                copies.push_back(source.copy());
            source.assign(Variant(QStringLiteral("otro")));
            EXPECT_TRUE(source.copy() == Variant(QStringLiteral("otro")));
            VariantCopies moved(std::move(source));
            copies.push_back(moved.copy());
            // Let go of while copies are out, and as the value's last holder.
            VariantCopies other(value);
            copies.push_back(other.copy());
            other = std::move(moved);
            EXPECT_TRUE(other.copy() == Variant(QStringLiteral("otro")));
            VariantCopies alone(value);
            alone.assign(Variant(QStringLiteral("solo")));
            alone.assign(Variant(QStringLiteral("otro")));
            copies.push_back(alone.copy());
        }
        const Variant last = copies.back();
        copies.pop_back();
        EXPECT_TRUE(last == Variant(QStringLiteral("otro")));
        EXPECT_TRUE(copies.back() == value);
        copies.pop_back();
        for (std::size_t i = 0; i + 1 < copies.size(); ++i)
            ASSERT_TRUE(copies[i] == value && copies[i].type() == value.type());
        EXPECT_TRUE(copies.back() == Variant(QStringLiteral("otro")));
        if (value.isArray()) {
            copies[0].setAt(0, Variant(2));  // copy on write: the others keep theirs
            EXPECT_TRUE(copies[1] == value);
        }
        // Copies dropped on other threads, the way rows travel.
        std::thread([moved = std::move(copies)]() mutable { moved.clear(); }).join();
    }
}

}  // namespace
}  // namespace quenda
