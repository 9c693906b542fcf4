/*
 * Checks that a BSTR carries its own length, so that text with zeros inside survives, and that
 * null text is accepted. Each string allocated here is freed by the test that made it.
 */
#include "platform/bstr/bstr.h"

#include <gtest/gtest.h>

TEST(Bstr, KeepsLengthAndEmbeddedZeros) {
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    // Index 3 is one past the counted text: a terminating zero is kept there, but SysStringLen
    // leaves it out.
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(quenda::fromBstr(s), QString::fromUtf16(text, 3));
    SysFreeString(s);
}

TEST(Bstr, AllocStringCopiesUpToZero) {
    BSTR s = SysAllocString(u"Año");
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(quenda::fromBstr(s), QStringLiteral("Año"));
    SysFreeString(s);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, NullTextGivesZeroedString) {
    BSTR s = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(SysStringLen(s), 2u);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 0);
    SysFreeString(s);
    BSTR q = quenda::toBstr(QStringLiteral("GESTIÓN"));
    EXPECT_EQ(quenda::fromBstr(q), QStringLiteral("GESTIÓN"));
    SysFreeString(q);
}
