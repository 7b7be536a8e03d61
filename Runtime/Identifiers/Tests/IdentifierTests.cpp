#include "Runtime/Identifiers/CRC32.h"
#include "Runtime/Identifiers/DateTime.h"
#include "Runtime/Identifiers/GUID.h"
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Identifiers/SystemEntropy.h"
#include "Runtime/Identifiers/UTF16String.h"
#include "Runtime/Identifiers/ZeltoVersion.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace IdentifierTestsFile
{

TEST(StringToGUID, ParsesGroupsWithTheFirstDigitLeastSignificant)
{
    ZeltoGUID g = StringToGUID("10000000000000000000000000000000");
    EXPECT_EQ(g.data[0], 1u);
    EXPECT_EQ(g.data[1], 0u);

    ZeltoGUID lower = StringToGUID("0123456789abcdef0123456789abcdef");
    ZeltoGUID upper = StringToGUID("0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(lower.data[0], 0x76543210u);
    EXPECT_EQ(lower.data[1], 0xfedcba98u);
}

TEST(StringToGUID, MalformedTextGivesTheZeroGUID)
{
    const char* cases[] = {
        "1000000000000000000000000000000",     // 31 characters
        "100000000000000000000000000000000",   // 33 characters
        "1000000000000000000000000000000g",    // not a digit
        "10000000000000000000000000000\xc3\xa9",  // non-ASCII
        "",
    };
    for (const char* text : cases)
        EXPECT_FALSE(StringToGUID(text).IsValid()) << text;
    EXPECT_FALSE(StringToGUID(nullptr).IsValid());
}

TEST(Hash128, TextFormAndFolds)
{
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = uint8_t(i);
    Hash128 h(bytes, sizeof(bytes));
    EXPECT_STREQ(Hash128ToString(h).c_str(), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(h.PackToUInt32(), h.hashData.u32[0] ^ h.hashData.u32[1] ^ h.hashData.u32[2] ^ h.hashData.u32[3]);
    EXPECT_EQ(h.PackToUInt64(), 0x0f0e0d0c0b0a0908ull ^ 0x0706050403020100ull);

    Hash128 shortHash(bytes, 3);
    EXPECT_STREQ(Hash128ToString(shortHash).c_str(), "00010200000000000000000000000000");
    uint8_t longInput[40] = { 0xff };
    Hash128 longHash(longInput, sizeof(longInput));
    EXPECT_EQ(longHash.hashData.bytes[0], 0xff);
    longHash.Reset();
    EXPECT_FALSE(longHash.IsValid());
}

TEST(CRC32, BothFormsGiveTheStandardCheckValue)
{
    const char* digits = "123456789";
    EXPECT_EQ(CRCDone(CRCFeed(CRCBegin(), digits, 9)), 0xCBF43926u);

    crc32 acc;
    acc.process_block(digits, digits + 9);
    EXPECT_EQ(~acc.checksum(), 0xCBF43926u);

    // Fed in pieces, the result is the same.
    uint32_t r = CRCBegin();
    r = CRCFeed(r, digits, 4);
    r = CRCFeed(r, digits + 4, 5);
    EXPECT_EQ(CRCDone(r), 0xCBF43926u);
    EXPECT_EQ(CRCDone(CRCFeed(CRCBegin(), "", 0)), 0u);
}

TEST(DateTime, UnixConversionsRoundTripAndTruncateTowardZero)
{
    for (int64_t t : { int64_t(-1000000000), int64_t(-1), int64_t(0), int64_t(1), int64_t(1700000000) })
    {
        DateTime dt;
        UnixTimeToZeltoTime(t, dt);
        int64_t back = 42;
        ZeltoTimeToUnixTime(dt, back);
        EXPECT_EQ(back, t);
    }
    DateTime justBefore;
    justBefore.ticks = DateTime::kUnixEpochTicks - 5000000;
    int64_t seconds = 42;
    ZeltoTimeToUnixTime(justBefore, seconds);
    EXPECT_EQ(seconds, 0);

    DateTime now = GetCurrentTimeAsDateTime();
    int64_t nowSeconds = 0;
    ZeltoTimeToUnixTime(now, nowSeconds);
    EXPECT_GT(nowSeconds, 1700000000);
}

TEST(ZeltoVersion, ParsesTheTextForms)
{
    struct Case { const char* text; int32_t major, minor, patch, type, revision; };
    const Case cases[] = {
        { "3.1.2b5", 3, 1, 2, 1, 5 },
        { "3.1.2", 3, 1, 2, 2, 0 },
        { "7", 7, 0, 0, 2, 0 },
        { "2021.3.4f1", 2021, 3, 4, 2, 1 },
        { "1.2.3p7", 1, 2, 3, 3, 7 },
        { "1.2.3A2", 1, 2, 3, 0, 2 },
        { "1.2.3x9", 1, 2, 3, 4, 0 },   // "x" ends the parse
        { "1.2.3f4trailing", 1, 2, 3, 2, 4 },
    };
    for (const Case& c : cases)
    {
        ZeltoVersion v(c.text);
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.releaseType, c.type) << c.text;
        EXPECT_EQ(v.revision, c.revision) << c.text;
    }
}

TEST(ZeltoVersion, ErrorsLogTheExpectationAndKeepWhatWasRead)
{
    struct Case { const char* text; const char* message; int32_t major, minor, patch; };
    const Case cases[] = {
        { "3.1.2c5", "Invalid version provided - release type(a|b|f|p|x) or end of string expected, got c", 3, 1, 2 },
        { "3-1", "Invalid version provided - separator (.) or end of string expected, got -", 3, 0, 0 },
        { "3.q", "Invalid version provided - number digit(0 - 9) or end of string expected, got q", 3, 0, 0 },
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture capture;
        ZeltoVersion v(c.text);
        EXPECT_TRUE(capture.Contains(c.message)) << c.text;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.releaseType, 0) << c.text;
    }
}

TEST(ZeltoVersion, OrdersFieldByField)
{
    EXPECT_LT(ZeltoVersion("1.2.3f1"), ZeltoVersion("1.2.4a1"));
    EXPECT_LT(ZeltoVersion("1.2.3b9"), ZeltoVersion("1.2.3f1"));
    EXPECT_LT(ZeltoVersion("1.2.3f999"), ZeltoVersion("1.2.3x"));
    EXPECT_FALSE(ZeltoVersion("1.2.3f1") < ZeltoVersion("1.2.3f1"));
    EXPECT_FALSE(ZeltoVersion("2") < ZeltoVersion("1.9.9"));
    EXPECT_EQ(ZeltoVersion("99999999999999999999").major, 2147483647);
}

TEST(UTF16String, FreesOnlyWhatItOwns)
{
    uint16_t source[3] = { 'a', 'b', 'c' };
    {
        UTF16String borrowed(source, 3);
        EXPECT_FALSE(borrowed.owns);
    }
    EXPECT_EQ(source[0], 'a');
    UTF16String copy(source, 3, kMemTest);
    EXPECT_TRUE(copy.owns);
    EXPECT_NE(copy.text, source);
    EXPECT_EQ(copy.text[2], 'c');
}

TEST(GetSystemEntropy, FillsTheBufferWithFreshBytes)
{
    uint8_t a[64] = {}, b[64] = {};
    ASSERT_TRUE(GetSystemEntropy(a, sizeof(a)));
    ASSERT_TRUE(GetSystemEntropy(b, sizeof(b)));
    EXPECT_NE(0, std::memcmp(a, b, sizeof(a)));
    EXPECT_FALSE(GetSystemEntropy(nullptr, 4));
}
} // namespace IdentifierTestsFile
