/*
 * Compares DecimalText with known strings, from a lone zero through inner and trailing zeros up to
 * 4294967295, the largest value a std::uint32_t holds.
 */
#include "win/decimal.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

TEST(DecimalText, WritesEveryDigitInOrderWithoutLeadingZeros)
{
    struct Case {
        std::uint32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {10, "10"},
        {109, "109"},
        {1000, "1000"},
        {123456789, "123456789"},
        {4294967295u, "4294967295"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(DecimalText(c.value)), c.text);
}

} // namespace
