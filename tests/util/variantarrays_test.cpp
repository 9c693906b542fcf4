/*
 * Checks the helpers that measure, create, test and compare Variant arrays, including how they
 * treat values that are not arrays. Arrays come from CrearArrayVariant, Variant::array or
 * Variant::fromList, and the comparison cases run from a named table.
 */
#include "util/variantarrays.h"

#include <gtest/gtest.h>

#include "qstringprinter.h"

using namespace quenda;

namespace {

TEST(LongitudArray, CountsElementsOfArraysOnly) {
    // CrearArrayVariant takes the highest index, so 4 gives elements 0 to 4, five in all;
    // Variant::array takes a count, so 0 there means no elements.
    EXPECT_EQ(LongitudArray(CrearArrayVariant(4)), 5);
    EXPECT_EQ(LongitudArray(CrearArrayVariant(0)), 1);
    EXPECT_EQ(LongitudArray(Variant::array(0)), 0);
    EXPECT_EQ(LongitudArray(Variant::null()), 0);
    EXPECT_EQ(LongitudArray(Variant()), 0);
    EXPECT_EQ(LongitudArray(Variant(12)), 0);
    EXPECT_EQ(LongitudArray(Variant("abc")), 0);
}

TEST(CrearArrayVariant, ElementsStartUnassigned) {
    const Variant array = CrearArrayVariant(2);
    // Must stop the test on a wrong length, since the loop below would pass on an empty array
    // without checking anything.
    ASSERT_EQ(array.arrayLength(), 3);
    for (const Variant& element : array.elements()) EXPECT_EQ(element.type(), VarType::Empty);
}

TEST(EsArrayConDatos, NeedsAtLeastOneElement) {
    EXPECT_TRUE(EsArrayConDatos(CrearArrayVariant(0)));
    EXPECT_FALSE(EsArrayConDatos(Variant::array(0)));
    EXPECT_FALSE(EsArrayConDatos(Variant(1)));
}

TEST(EsVacio, UnassignedAndNullAreUnset) {
    EXPECT_TRUE(EsVacio(Variant()));
    EXPECT_TRUE(EsVacio(Variant::null()));
    // Zero, empty text and an empty array still count as assigned values.
    EXPECT_FALSE(EsVacio(Variant(0)));
    EXPECT_FALSE(EsVacio(Variant("")));
    EXPECT_FALSE(EsVacio(Variant::array(0)));
}

struct ArraysCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    Variant a, b;
    bool equal;
};

class ArraysIgualesTest : public testing::TestWithParam<ArraysCase> {};

TEST_P(ArraysIgualesTest, ComparesElementByElement) {
    const ArraysCase& c = GetParam();
    EXPECT_EQ(ArraysIguales(c.a, c.b), c.equal);
}

// Two empty arrays compare as different, as do two equal plain values. Null matches null but not
// 0, while 1 matches the text "1".
INSTANTIATE_TEST_SUITE_P(
    Cases, ArraysIgualesTest,
    testing::Values(
        ArraysCase{"OneNullEach", Variant::fromList({Variant::null()}),
                   Variant::fromList({Variant::null()}), true},
        ArraysCase{"BothEmpty", Variant::array(0), Variant::array(0), false},
        ArraysCase{"SameValues", Variant::fromList({1, "A"}), Variant::fromList({1, "A"}), true},
        ArraysCase{"NumberAndNumericText", Variant::fromList({1}), Variant::fromList({"1"}), true},
        ArraysCase{"LastDiffers", Variant::fromList({1, "A"}), Variant::fromList({1, "B"}), false},
        ArraysCase{"NullAgainstValue", Variant::fromList({Variant::null()}), Variant::fromList({0}),
                   false},
        ArraysCase{"LengthsDiffer", Variant::fromList({1}), Variant::fromList({1, 2}), false},
        ArraysCase{"NotArrays", Variant(1), Variant(1), false}),
    [](const testing::TestParamInfo<ArraysCase>& param) { return param.param.name; });

}  // namespace
