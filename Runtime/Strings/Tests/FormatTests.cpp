#include "Runtime/Strings/Format.h"
#include "Runtime/Strings/StringBuilder.h"

#include <gtest/gtest.h>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace FormatTestsFile
{

namespace
{
    std::string S(const core::string& s) { return std::string(s.c_str(), s.size()); }
}

TEST(CoreFormat, PlaceholdersBracesAndAlignment)
{
    struct Case { std::string got; const char* expected; };
    const Case cases[] = {
        { S(core::Format("{{0}}", 1)), "{0}" },
        { S(core::Format("a}b", 1)), "a}b" },
        { S(core::Format("abc{0", 1)), "abc{0" },
        { S(core::Format("{1}", 1)), "{1}" },
        { S(core::Format("{name}", 1)), "{name}" },
        { S(core::Format("{0,5}", 42)), "   42" },
        { S(core::Format("{0,-5}|", 42)), "42   |" },
        { S(core::Format("{0,1}", 42)), "42" },
        { S(core::Format("{0} and {1} and {0}", 1, 2)), "1 and 2 and 1" },
        { S(core::Format("{0}{1}{2}", "lit", core::string("str"), core::string_ref("ref"))), "litstrref" },
        { S(core::Format("{who} is {age}", core::Arg("who", "Ana"), core::Arg("age", 7))), "Ana is 7" },
        { S(core::Format("{Who}", core::Arg("who", "Ana"))), "{Who}" },
        { S(core::Format("x{0:d3,7}y", 5)), "x      5y" },  // a colon before the comma stays in the name
        { S(core::Format("{a{{b}", core::Arg("a{b", 3))), "3" },
        { S(core::Format("plain text")), "plain text" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(CoreFormat, IntegerSpecs)
{
    struct Case { std::string got; const char* expected; };
    const Case cases[] = {
        { S(core::Format("{0:x}", 255)), "ff" },
        { S(core::Format("{0:x}", 256)), "0100" },
        { S(core::Format("{0:X8}", 255)), "000000FF" },
        { S(core::Format("{0:x}", -1)), "ffffffff" },
        { S(core::Format("{0:x}", 0)), "00" },
        { S(core::Format("{0:x}", 0x123456789ull)), "0123456789" },
        { S(core::Format("{0:d5}", -42)), "-00042" },
        { S(core::Format("{0:D}", 7u)), "7" },
        { S(core::Format("{0:f}", 3)), "3.00" },
        { S(core::Format("{0:f0}", 3)), "3" },
        { S(core::Format("{0:e2}", 1999)), "2.00e+003" },
        { S(core::Format("{0:E}", 123456)), "1.234560E+005" },
        { S(core::Format("{0:e2}", 123456)), "1.23e+005" },
        { S(core::Format("{0:e1}", 999)), "1.0e+003" },
        { S(core::Format("{0:e0}", 5)), "5e+000" },
        { S(core::Format("{0}", -2147483647 - 1)), "-2147483648" },
        { S(core::Format("{0}", 18446744073709551615ull)), "18446744073709551615" },
        { S(core::Format("{0:G3}", 123456u)), "1.235E+05" },
        { S(core::Format("{0:g3}", 1000u)), "1000" },
        { S(core::Format("{0:g3}", 1001u)), "1.001e+03" },
        { S(core::Format("{0:g2}", -5000)), "-5000" },
        { S(core::Format("{0:z}", 12)), "12" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(CoreFormat, FormatToAppendsToExistingText)
{
    core::string out("value: ");
    core::FormatTo(out, "{0,4:x}!", 171);
    EXPECT_EQ(S(out), "value:   ab!");
}

TEST(StringBuilder, JoinsBlocksInOrder)
{
    core::StringBuilder builder(512, kMemTempAlloc);
    std::string expected;
    for (int i = 0; i < 1300; ++i)
    {
        char c = char('a' + i % 26);
        builder.append(&c, 1);
        expected.push_back(c);
    }
    EXPECT_EQ(builder.block_count(), 3u);
    EXPECT_EQ(builder.size(), 1300u);
    EXPECT_EQ(S(builder.ToString()), expected);

    core::StringBuilder small(4, kMemTempAlloc);
    small.append("hello, ").append(-42).append(nullptr).append("!");
    EXPECT_EQ(S(small.ToString()), "hello, -42!");
    EXPECT_EQ(S(core::StringBuilder(16, kMemTempAlloc).ToString()), "");
}
} // namespace FormatTestsFile
