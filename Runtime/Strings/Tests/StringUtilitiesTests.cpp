#include "Runtime/Strings/StringUtilities.h"

#include <gtest/gtest.h>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace StringUtilitiesTestsFile
{

namespace
{
    std::string S(const core::string& s) { return std::string(s.c_str(), s.size()); }
    std::string S(core::string_ref s) { return std::string(s.data(), s.size()); }
}

TEST(StringUtilities, ComparisonsTreatBytesAsUnsigned)
{
    EXPECT_TRUE(BeginsWith("hello", ""));
    EXPECT_TRUE(BeginsWith("hello", "he"));
    EXPECT_FALSE(BeginsWith("he", "hello"));
    EXPECT_TRUE(BeginsWithCaseInsensitive("HeLLo", "hel"));
    EXPECT_TRUE(EndsWith("file.PNG", 8, ".PNG", 4));
    EXPECT_FALSE(EndsWith("png", 3, ".png", 4));
    EXPECT_TRUE(EndsWithCaseInsensitive("file.PNG", 8, ".png", 4));
    EXPECT_LT(StrCmp("a", "\xe9"), 0) << "0xE9 is above 'a' as an unsigned byte";
    EXPECT_EQ(StrCmp("abc", "abc"), 0);
    EXPECT_GT(StrCmp("abd", "abc"), 0);
    EXPECT_EQ(StrNCmp("abcX", "abcY", 3), 0);
    EXPECT_EQ(StrICmp("HeLLo", "hello"), 0);
    EXPECT_NE(StrICmp("\xc9", "\xe9"), 0) << "only ASCII letters fold";
    EXPECT_EQ(StrNICmp("ABCx", "abcy", 3), 0);
    EXPECT_LT(StrNICmp("ab", "abc", 5), 0);
}

TEST(StringUtilities, IsURL)
{
    EXPECT_TRUE(IsURL("http://x"));
    EXPECT_TRUE(IsURL("file:///tmp"));
    EXPECT_FALSE(IsURL("C:/dir"));
    EXPECT_FALSE(IsURL("1http://x"));
    EXPECT_FALSE(IsURL("://x"));
    EXPECT_FALSE(IsURL("http:/"));
}

TEST(StringUtilities, ParsesNumbers)
{
    struct Case { const char* text; int32_t expected; };
    const Case cases[] = {
        { "  -42abc", -42 }, { "+7", 7 }, { "abc", 0 }, { " \t\n ", 0 }, { "", 0 },
        { "4294967297", 1 },  // wraps, no overflow check
        { "-2147483648", INT32_MIN },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringToInt(c.text), c.expected) << c.text;
    EXPECT_EQ(StringToSInt64(" 9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StringToSInt64("-12"), -12);

    int consumed = 0;
    EXPECT_FLOAT_EQ(SimpleStringToFloat("-1.25x", &consumed), -1.25f);
    EXPECT_EQ(consumed, 5);
    EXPECT_FLOAT_EQ(SimpleStringToFloat("3.", &consumed), 3.0f);
    EXPECT_EQ(consumed, 2);
    EXPECT_FLOAT_EQ(SimpleStringToFloat("1e5", &consumed), 1.0f);
    EXPECT_EQ(consumed, 1);
}

TEST(StringUtilities, PrintsNumbersWithoutOverflowForAnyDouble)
{
    EXPECT_EQ(S(IntToString(-5)), "-5");
    EXPECT_EQ(S(UnsignedIntToString(4000000000u)), "4000000000");
    EXPECT_EQ(S(Int64ToString(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(S(UnsignedInt64ToString(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(S(DoubleToString(1.5)), "1.500000");
    core::string huge = DoubleToString(-DBL_MAX);
    EXPECT_GT(huge.size(), 300u);
    EXPECT_EQ(huge[0], '-');
    EXPECT_EQ(S(DoubleToString(INFINITY)), "inf");
}

TEST(StringUtilities, FormatBufferAlwaysTerminates)
{
    char buffer[8];
    EXPECT_EQ(FormatBuffer(buffer, sizeof(buffer), "%d", 123), 3);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(FormatBuffer(buffer, sizeof(buffer), "%s", "much too long"), 8);
    EXPECT_STREQ(buffer, "much to");
    EXPECT_EQ(S(Format("%s-%d", "a", 1)), "a-1");

    std::string longText(20000, 'x');
    EXPECT_EQ(Format("%s", longText.c_str()).size(), 10239u);
    EXPECT_EQ(FormatString("%s", longText.c_str()).size(), 10240u);
    EXPECT_EQ(FormatString("%s", "").size(), 0u);
}

TEST(StringUtilities, FormatOrdered)
{
    EXPECT_EQ(S(FormatOrdered("{1} and {0}", "a", "b", nullptr)), "b and a");
    EXPECT_EQ(S(FormatOrdered("{5}", "a", nullptr)), "{5}");
    EXPECT_EQ(S(FormatOrdered("x{x}y", "a", nullptr)), "xy");
    EXPECT_EQ(S(FormatOrdered("{{0}}", nullptr)), "{{0}}");
    EXPECT_EQ(S(FormatOrdered("{{0}}", "a", nullptr)), "{0}");
    EXPECT_EQ(S(FormatOrdered("a}b{0", "z", nullptr)), "a}b");
    EXPECT_EQ(S(FormatOrdered("{0}{1}{2}{3}{4}{5}{6}{7}{8}{9}", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", nullptr)), "0123456789");
    std::string big(3000, 'q');
    EXPECT_EQ(S(FormatOrdered("<{0}>", big.c_str(), nullptr)), "<" + big + ">");
}

TEST(StringUtilities, HexAndBytes)
{
    uint8_t bytes[3];
    HexStringToBytes("0aFf10", 3, bytes);
    EXPECT_EQ(bytes[0], 0x0a);
    EXPECT_EQ(bytes[1], 0xff);
    EXPECT_EQ(bytes[2], 0x10);
    char hex[7] = {};
    BytesToHexString(bytes, 3, hex);
    EXPECT_STREQ(hex, "0aff10");

    struct Case { int64_t count; const char* expected; };
    const Case cases[] = {
        { 511, "511 B" }, { 512, "0.5 KB" }, { 1048576, "1.0 MB" }, { 1073741824, "1.00 GB" }, { -1, "Unknown" }, { 0, "0 B" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(FormatBytes(c.count)), c.expected) << c.count;

    char dst[4];
    strcpy_truncate(dst, "abcdef", sizeof(dst), 6);
    EXPECT_STREQ(dst, "abc");
    strcpy_truncate(dst, "abcdef", sizeof(dst), 1);
    EXPECT_STREQ(dst, "a");
    EXPECT_EQ(S(Append("abc", "def")), "abcdef");
    EXPECT_EQ(S(Append(core::string("0123456789"), "0123456789")), "01234567890123456789");
}

TEST(StringUtilities, TrimSplitReplace)
{
    EXPECT_EQ(S(Trim(core::string("  a b  "), " ")), "a b");
    EXPECT_EQ(S(Trim(core::string("    "), " ")), "");
    EXPECT_EQ(S(Trim(core::string(" x "), "")), " x ");
    EXPECT_EQ(S(core::Trim(core::string_ref("xxhixx"), "x")), "hi");

    struct Case { const char* text; size_t maxParts; std::vector<std::string> expected; };
    const Case cases[] = {
        { ",a,,b,", 0, { "a", "b" } },
        { "a,b,c", 2, { "a", "b,c" } },
        { "a,b,c", 1, { "a,b,c" } },
        { ",,a,b", 2, { "a", "b" } },
        { "", 0, {} },
        { ",,,", 0, {} },
    };
    for (const Case& c : cases)
    {
        std::vector<core::string> parts;
        Split(c.text, ',', parts, c.maxParts);
        std::vector<std::string> got;
        for (const core::string& p : parts)
            got.push_back(S(p));
        EXPECT_EQ(got, c.expected) << c.text << " max " << c.maxParts;

        dynamic_array<core::string_ref> views;
        core::Split(c.text, ',', views, c.maxParts);
        ASSERT_EQ(views.size(), c.expected.size()) << c.text;
        for (size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ(S(views[i]), c.expected[i]);

        std::vector<std::string> viaCallback;
        core::Split(c.text, ',', [](core::string_ref piece, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(std::string(piece.data(), piece.size()));
        }, &viaCallback, c.maxParts);
        EXPECT_EQ(viaCallback, c.expected);
    }

    core::string s("aXbXc");
    replace_string(s, "X", "YY");
    EXPECT_EQ(S(s), "aYYbYYc");
    s = "aXbXc";
    replace_string(s, "X", "YY", 2);
    EXPECT_EQ(S(s), "aXbYYc");
    s = "aXbXc";
    replace_string(s, "X", "Z");
    EXPECT_EQ(S(s), "aZbZc");
    s = "abcabc";
    replace_string(s, "bc", "XY");
    EXPECT_EQ(S(s), "aXYaXY");
    s = "abc";
    replace_string(s, "", "Q");
    EXPECT_EQ(S(s), "abc");
    s = "aaa";
    replace_string(s, core::string(s), core::string("b"));
    EXPECT_EQ(S(s), "b") << "replacing the text with itself as the pattern";
    core::string_with_label<kMemTempAllocId> labelled("one two");
    replace_string(labelled, "two", "three");
    EXPECT_EQ(S(labelled), "one three");
}
} // namespace StringUtilitiesTestsFile
