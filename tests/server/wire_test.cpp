/*
 * Checks that variants survive the trip to the protocol message and back. Each value goes through
 * toWire, is serialised to bytes, parsed again and read with fromWire, so both the mapping and the
 * message definition are exercised. A second test feeds the decoder a number its declared type
 * cannot hold.
 */
#include <gtest/gtest.h>

#include "proto/variantcodec.h"

using quenda::Currency;
using quenda::VarType;
using quenda::Variant;

namespace {

TEST(WireVariant, EveryTypeComesBackWithItsOwnType) {
    // 250, 65535, 4000000000 and 18000000000000000000 exceed the signed type of the same width, so
    // a mix-up of signedness would show. The binary value has a zero byte inside, hence its
    // explicit length.
    const std::vector<Variant> values{
        Variant(),
        Variant::null(),
        Variant::fromInt8(-5),
        Variant::fromUInt8(250),
        Variant::fromInt16(-32768),
        Variant::fromUInt16(65535),
        Variant::fromInt32(-7),
        Variant::fromUInt32(4000000000u),
        Variant::fromInt64(-9000000000000000000LL),
        Variant::fromUInt64(18000000000000000000ULL),
        Variant(1.5f),
        Variant(2.25),
        Variant(Currency{123456}),
        Variant::fromDate(45777.5),
        Variant(true),
        Variant(QStringLiteral("Línea\r\nñandú €")),
        Variant::fromBinary(QByteArray("\x00\x01\xff", 3)),
        Variant::fromList({Variant::fromInt16(1), Variant(), Variant::fromList({Variant(QStringLiteral("anidado"))})}),
        Variant::array(0)};
    for (const Variant& v : values) {
        const quenda::wire::Variant w = quenda::wire::toWire(v);
        std::string bytes;
        ASSERT_TRUE(w.SerializeToString(&bytes));
        quenda::wire::Variant parsed;
        ASSERT_TRUE(parsed.ParseFromString(bytes));
        const Variant back = quenda::wire::fromWire(parsed);
        EXPECT_EQ(back.type(), v.type()) << v.describe().toStdString();
        // For null values only the type is compared.
        if (!v.isNull()) {
            EXPECT_TRUE(back == v) << v.describe().toStdString();
        }
    }
    // A date and a double of the same number stay apart, as do unassigned and null.
    EXPECT_EQ(quenda::wire::fromWire(quenda::wire::toWire(Variant::fromDate(2.0))).type(), VarType::Date);
    EXPECT_EQ(quenda::wire::fromWire(quenda::wire::toWire(Variant(2.0))).type(), VarType::Double);
}

TEST(WireVariant, OutOfRangeValueIsRefused) {
    quenda::wire::Variant w;
    // Protocol buffers have no 16-bit integers, so the message accepts 70000 although the limit is
    // 32767. Plain truncation would quietly yield 70000 - 65536 = 4464.
    w.set_int16(70000);
    EXPECT_THROW(quenda::wire::fromWire(w), quenda::VariantError);
}

}  // namespace
