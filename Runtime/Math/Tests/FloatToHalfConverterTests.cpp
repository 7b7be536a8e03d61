#include "Runtime/Math/FloatToHalfConverter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

// Its own namespace: test files share translation units in unity builds.
namespace FloatToHalfConverterTestsFile
{

namespace
{
    float FromBits(uint32_t bits)
    {
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

    // Independent reference: exact arithmetic in double, rounding half up.
    uint16_t ReferenceHalf(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
        if (std::isnan(f))
            return uint16_t(sign | 0x7C00 | 0x100 | ((bits & 0x7FFFFF) >> 13));
        const double a = std::fabs(double(f));
        if (a >= 65520.0)
            return uint16_t(sign | 0x7C00);
        if (a < std::ldexp(1.0, -14))
            return uint16_t(sign | uint16_t(std::floor(a / std::ldexp(1.0, -24) + 0.5)));
        int e;
        const double m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
        // Half bits = (biased exponent << 10) + rounded mantissa; a carry out
        // of the mantissa bumps the exponent, as in the packed form.
        const uint32_t q = uint32_t(std::floor((m * 2.0 - 1.0) * 1024.0 + 0.5));
        return uint16_t(sign | ((uint32_t(e - 1 + 15) << 10) + q));
    }

    class FloatToHalfConverterTests : public ::testing::Test
    {
    protected:
        void SetUp() override { FloatToHalfConverter::InitializePrecomputeTables(); }
    };
}

TEST_F(FloatToHalfConverterTests, TableEntries)
{
    struct Row { int e; uint16_t base; uint8_t shift; };
    const Row rows[] = {{0, 0, 24}, {101, 0, 24}, {102, 1, 23}, {112, 0x400, 13}, {113, 0x800, 12},
                        {127, 15 << 11, 12}, {142, 30 << 11, 12}, {143, 0xF800, 24}, {254, 0xF800, 24}, {255, 0xF800, 12}};
    for (const Row& r : rows)
    {
        EXPECT_EQ(FloatToHalfConverter::m_ExponentTable[r.e].base, r.base) << r.e;
        EXPECT_EQ(FloatToHalfConverter::m_ExponentTable[r.e].shift, r.shift) << r.e;
    }
}

TEST_F(FloatToHalfConverterTests, KnownBitPatterns)
{
    struct Case { float in; uint16_t out; };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.5f, 0x3800}, {65504.0f, 0x7BFF}, {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00}, {1e6f, 0x7C00}, {-1e6f, 0xFC00}, {inf, 0x7C00}, {-inf, 0xFC00},
        {0.0f, 0x0000}, {-0.0f, 0x8000},
        {std::ldexp(1.0f, -14), 0x0400},       // smallest normal
        {std::ldexp(1.0f, -24), 0x0001},       // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0001},       // half of it rounds up
        {std::ldexp(1.0f, -26), 0x0000},       // below 2^-25: zero
        {std::ldexp(1023.0f, -24), 0x03FF},    // largest subnormal
        {FromBits(0x00000001), 0x0000},        // float subnormal
        {1.0f + std::ldexp(1.0f, -11), 0x3C01}, // halfway: rounds up
        {0.1f, 0x2E66},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalfConverter::Convert(c.in), c.out) << c.in;

    // NaNs keep their sign and top payload bits, and a forced mantissa bit
    // keeps a NaN whose payload is all in the dropped bits from becoming infinity.
    EXPECT_EQ(FloatToHalfConverter::Convert(FromBits(0x7FC00000)), 0x7F00);
    EXPECT_EQ(FloatToHalfConverter::Convert(FromBits(0x7F802000)), 0x7D01);
    EXPECT_EQ(FloatToHalfConverter::Convert(FromBits(0x7F800001)), 0x7D00);
    EXPECT_EQ(FloatToHalfConverter::Convert(FromBits(0xFFC00000)), 0xFF00);
}

TEST_F(FloatToHalfConverterTests, MatchesReferenceOverAllExponents)
{
    std::mt19937 rng(1234);
    for (uint32_t e = 0; e < 256; ++e)
    {
        for (int i = 0; i < 400; ++i)
        {
            const uint32_t bits = (rng() & 0x80000000u) | (e << 23) | (rng() & 0x7FFFFFu);
            const float f = FromBits(bits);
            ASSERT_EQ(FloatToHalfConverter::Convert(f), ReferenceHalf(f)) << std::hex << bits;
        }
    }
}
} // namespace FloatToHalfConverterTestsFile
