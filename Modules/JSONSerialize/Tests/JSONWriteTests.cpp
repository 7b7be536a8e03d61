// The writer: member protocol, the value forms and the exact printed texts.
#include "Modules/JSONSerialize/Tests/JSONTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace JSONWriteTestsFile
{

using namespace jsontest;

namespace
{
    // The value most tests here write. Transfer names a before b, and that order is the order of
    // the printed members, so swapping the two calls would break each expected text that holds
    // them. The defaults 1 and "x" are spelled out in those texts too.
    struct IntAndString
    {
        int32_t a = 1;
        core::string b = core::string("x");
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(a, "a");
            transfer.Transfer(b, "b");
        }
        static const char* GetTypeString() { return "IntAndString"; }
    };
}

TEST(JSONWrite, CompactAndPrettyTexts)
{
    // The root form puts a and b directly into the outer braces, where WriteMember wraps its value
    // as the member "v".
    EXPECT_EQ("{\"a\":1,\"b\":\"x\"}", WriteRoot(IntAndString()));
    EXPECT_EQ("{\n    \"a\": 1,\n    \"b\": \"x\"\n}", WriteRoot(IntAndString(), true));
    JSONWrite empty;
    // The string starts out filled to show that printing replaces its content rather than
    // appending: "stale" has to be gone after the first call, and the first "{}" after the second.
    core::string text("stale");
    empty.OutputToString(text, false);
    EXPECT_EQ("{}", Str(text));
    empty.OutputToString(text, true);
    EXPECT_EQ("{}", Str(text));
}

TEST(JSONWrite, PrettyLayoutOfNestedAndEmptyValues)
{
    JSONWrite writer;
    IntAndString inner;
    // An empty list stays "[]" on one line even in the pretty form, while a filled one puts each
    // element on its own line, one level deeper than its name.
    std::vector<int32_t> none, two = {1, 2};
    writer.Transfer(inner, "o");
    writer.Transfer(none, "e");
    writer.Transfer(two, "l");
    core::string text;
    writer.OutputToString(text, true);
    EXPECT_EQ("{\n"
              "    \"o\": {\n"
              "        \"a\": 1,\n"
              "        \"b\": \"x\"\n"
              "    },\n"
              "    \"e\": [],\n"
              "    \"l\": [\n"
              "        1,\n"
              "        2\n"
              "    ]\n"
              "}", Str(text));
    // The same writer is printed a second time, now compact, so one built document serves both
    // layouts.
    writer.OutputToString(text, false);
    EXPECT_EQ("{\"o\":{\"a\":1,\"b\":\"x\"},\"e\":[],\"l\":[1,2]}", Str(text));
}

TEST(JSONWrite, IntegerAndBooleanForms)
{
    EXPECT_EQ("{\"v\":-5}", WriteMember<int8_t>(-5));
    EXPECT_EQ("{\"v\":-300}", WriteMember<int16_t>(-300));
    // This value has all 32 bits set; going through a signed 32-bit integer would turn it into -1.
    EXPECT_EQ("{\"v\":4294967295}", WriteMember<uint32_t>(4294967295u));
    // 65 is the code of 'A', yet the character flag leaves it a number in the text.
    EXPECT_EQ("{\"v\":65}", WriteMember<uint16_t>(65, kTransferCharacter));
    EXPECT_EQ("{\"v\":1}", WriteMember<uint8_t>(1));
    // A byte is a number unless the flag is given. With it, nonzero prints as true, so 1 and 7
    // give the same text and the exact byte cannot be recovered from it. A bool needs no flag.
    EXPECT_EQ("{\"v\":true}", WriteMember<uint8_t>(1, kTransferIntegerAsBoolean));
    EXPECT_EQ("{\"v\":true}", WriteMember<uint8_t>(7, kTransferIntegerAsBoolean));
    EXPECT_EQ("{\"v\":false}", WriteMember<bool>(false));
    // The flag is passed for the list but takes effect on its elements.
    EXPECT_EQ("{\"v\":[true,false]}", WriteMember(std::vector<uint8_t>{1, 0}, kTransferIntegerAsBoolean));
    // The minimum has no positive counterpart in int64_t, so printing it by negating first would
    // overflow. The unsigned maximum below lies outside the signed range.
    EXPECT_EQ("{\"v\":-9223372036854775808}", WriteMember<int64_t>(std::numeric_limits<int64_t>::min()));
    EXPECT_EQ("{\"v\":18446744073709551615}", WriteMember<uint64_t>(std::numeric_limits<uint64_t>::max()));
}

// Arrays of numbers printed in one run: the same text as one element at a
// time, commas only between elements, the extremes of each type, and the
// boolean form of bytes.
TEST(JSONWrite, NumberArraysPrintEveryElement)
{
    const auto ints = [](std::initializer_list<int32_t> list) {
        dynamic_array<int32_t> values(kMemTempAlloc);
        for (int32_t v : list)
            values.push_back(v);
        return values;
    };
    const auto bytes = [](std::initializer_list<uint8_t> list) {
        dynamic_array<uint8_t> values(kMemTempAlloc);
        for (uint8_t v : list)
            values.push_back(v);
        return values;
    };
    EXPECT_EQ("{\"v\":[]}", WriteMember(ints({})));
    EXPECT_EQ("{\"v\":[0]}", WriteMember(ints({0})));
    EXPECT_EQ("{\"v\":[-2147483648,-1,0,7,10,2147483647]}",
              WriteMember(ints({std::numeric_limits<int32_t>::min(), -1, 0, 7, 10, std::numeric_limits<int32_t>::max()})));
    // The values sit where the digit count changes: 9 to 10 and 99 to 100, plus both ends of the
    // byte range.
    EXPECT_EQ("{\"v\":[0,9,10,99,100,255]}", WriteMember(bytes({0, 9, 10, 99, 100, 255})));
    EXPECT_EQ("{\"v\":[true,false,true]}", WriteMember(bytes({1, 0, 200}), kTransferIntegerAsBoolean));
    EXPECT_EQ("{\n    \"v\": [\n        -3,\n        4\n    ]\n}", WriteMember(ints({-3, 4}), kNoTransferFlags, true));

    // Longer than the printer's first buffer: the run makes room for all of it.
    dynamic_array<int32_t> many(kMemTempAlloc);
    std::string expected = "{\"v\":[";
    for (int i = 0; i < 5000; ++i)
    {
        // Counting up from the minimum cannot overflow and keeps each number at 11 characters, so
        // the text is 5000 * 11 digits and signs, 4999 commas and 8 characters around them: 60007
        // in all.
        many.push_back(std::numeric_limits<int32_t>::min() + i);
        // The comma goes before each element but the first, which leaves none trailing.
        expected += (i ? "," : "") + std::to_string(std::numeric_limits<int32_t>::min() + i);
    }
    expected += "]}";
    EXPECT_EQ(expected, WriteMember(many));

    // Two arrays and a number after them in one object.
    JSONWrite writer;
    dynamic_array<int32_t> first = ints({1, 2});
    dynamic_array<uint8_t> second = bytes({3});
    int32_t last = 4;
    writer.Transfer(first, "a");
    writer.Transfer(second, "b");
    writer.Transfer(last, "c");
    core::string text;
    writer.OutputToString(text, false);
    EXPECT_EQ("{\"a\":[1,2],\"b\":[3],\"c\":4}", Str(text));
}

TEST(JSONWrite, SixtyFourBitHexFormIsBytesInMemoryOrder)
{
    // Two lowercase hex digits per byte, lowest byte first, inside quotes: 1 becomes 01 followed
    // by seven 00. The expected texts are those of a little-endian machine.
    EXPECT_EQ("{\"v\":\"0100000000000000\"}", WriteMember<uint64_t>(1, kTransferHex64));
    EXPECT_EQ("{\"v\":\"efcdab8967452301\"}", WriteMember<int64_t>(0x0123456789abcdefLL, kTransferHex64));
    EXPECT_EQ("{\"v\":[\"0200000000000000\"]}", WriteMember(std::vector<uint64_t>{2}, kTransferHex64));
    // Reading takes the same flag as writing. The start value 0 differs from the number written,
    // so a member left unread would fail the check.
    EXPECT_EQ(0x0123456789abcdefLL, ReadMember<int64_t>(WriteMember<int64_t>(0x0123456789abcdefLL, kTransferHex64), 0, kTransferHex64));
}

TEST(JSONWrite, NumberTexts)
{
    EXPECT_EQ("{\"v\":1.0}", WriteMember(1.0f));
    EXPECT_EQ("{\"v\":0.5}", WriteMember(0.5f));
    // The float is printed with the digits of its exact value as a double, hence the long tail;
    // the double 0.1 on the next line needs only "0.1".
    EXPECT_EQ("{\"v\":0.10000000149011612}", WriteMember(0.1f));
    EXPECT_EQ("{\"v\":0.1}", WriteMember(0.1));
    EXPECT_EQ("{\"v\":0.0}", WriteMember(0.0));
    // Negative zero loses its sign in the text.
    EXPECT_EQ("{\"v\":0.0}", WriteMember(-0.0f));
    EXPECT_EQ("{\"v\":1e21}", WriteMember(1e21));
    EXPECT_EQ("{\"v\":-1.5e-7}", WriteMember(-1.5e-7));
    // Infinity and NaN are bare words, which standard JSON does not have, so a strict parser
    // elsewhere would refuse such text.
    EXPECT_EQ("{\"v\":Infinity}", WriteMember(std::numeric_limits<float>::infinity()));
    EXPECT_EQ("{\"v\":-Infinity}", WriteMember(-std::numeric_limits<double>::infinity()));
    EXPECT_EQ("{\"v\":NaN}", WriteMember(std::numeric_limits<double>::quiet_NaN()));
}

// The comparisons are exact, with no tolerance. The literal 9007199254740993.0 is 2^53 + 1, which
// a double cannot hold, so the value really tested is 9007199254740992.
TEST(JSONWrite, NumbersReadBackExactlyNonFiniteIncluded)
{
    for (float f : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), 0.1f, -123.456f})
    {
        const float back = ReadMember<float>(WriteMember(f), 0.0f);
        // NaN is unequal to itself, so EXPECT_EQ would fail even on a correct result.
        if (std::isnan(f))
            EXPECT_TRUE(std::isnan(back));
        else
            EXPECT_EQ(f, back) << WriteMember(f);
    }
    // 1.1119999854234927e27 is one that an approximate number parse reads
    // back one unit in the last place off.
    for (double d : {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(), std::numeric_limits<double>::denorm_min(), 1.0 / 3.0,
                     1.1119999854234927e27, double(1.112e27f), 5e-324, 2.2250738585072011e-308, 9007199254740993.0})
        EXPECT_EQ(d, ReadMember<double>(WriteMember(d), 0.0)) << WriteMember(d);
}

TEST(JSONWrite, StringEscapes)
{
    // The space after \x7f ends the hex escape; without it the letters of "caf" would be taken as
    // further hex digits.
    static const char kRaw[] = "q\" b\\ s/ \b\t\n\f\r \x01\x1f \x7f caf\xC3\xA9";
    const std::string raw(kRaw, sizeof(kRaw) - 1);
    EXPECT_EQ("{\"v\":\"q\\\" b\\\\ s/ \\b\\t\\n\\f\\r \\u0001\\u001F \x7f caf\xC3\xA9\"}",
              WriteMember(core::string(raw.data(), raw.size())));
    EXPECT_EQ(raw, Str(ReadMember<core::string>(WriteMember(core::string(raw.data(), raw.size())), core::string())));
}

// Member names are copied whole when plain and escaped like any text
// otherwise, at either end of the name.
TEST(JSONWrite, MemberNamesAreEscapedLikeText)
{
    struct Case
    {
        const char* name;
        const char* printed;
    };
    const Case cases[] = {
        { "plain_Name9", "{\"plain_Name9\":1}" },
        { "", "{\"\":1}" },
        { "q\"", "{\"q\\\"\":1}" },
        { "\\b", "{\"\\\\b\":1}" },
        { "tab\there", "{\"tab\\there\":1}" },
        { "caf\xC3\xA9 \x7f", "{\"caf\xC3\xA9 \x7f\":1}" },
    };
    for (const Case& c : cases)
    {
        // A new writer for each case, so that the document holds just the one member.
        JSONWrite writer;
        int32_t one = 1;
        writer.Transfer(one, c.name);
        core::string text;
        writer.OutputToString(text, false);
        EXPECT_EQ(c.printed, Str(text)) << c.name;
    }
}

TEST(JSONWrite, EmbeddedNulSurvivesWriteAndRead)
{
    // The length is given because a plain C string would end at the NUL and leave only "a".
    const core::string withNul("a\0b", 3);
    const std::string text = WriteMember(withNul);
    EXPECT_EQ("{\"v\":\"a\\u0000b\"}", text);
    EXPECT_EQ(std::string("a\0b", 3), Str(ReadMember<core::string>(text, core::string())));
    EXPECT_EQ("{\"v\":\"\"}", WriteMember(core::string()));
}

TEST(JSONWrite, OmittableMembersAreLeftOutOnlyWhenTheInstructionSaysSo)
{
    int32_t a = 1, b = 2;
    JSONWrite omitting(kTransferOmitMarkedMembers);
    EXPECT_TRUE(omitting.Transfer(a, "a"));
    // The result tells whether the member was written. Leaving it out takes both the writer's
    // instruction and the mark on the member: a has no mark and stays, and the plain writer below
    // keeps b despite its mark.
    EXPECT_FALSE(omitting.Transfer(b, "b", kTransferOmittableMember));
    core::string text;
    omitting.OutputToString(text, false);
    EXPECT_EQ("{\"a\":1}", Str(text));

    JSONWrite plain;
    plain.Transfer(b, "b", kTransferOmittableMember);
    plain.OutputToString(text, false);
    EXPECT_EQ("{\"b\":2}", Str(text));
}

namespace
{
    // A value that writes itself as a number and then, wrongly, a member.
    struct Misplaced
    {
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // This turns the value's node into the number 3, so the Transfer of x that follows has
            // no object to add its member to.
            transfer.TransferBasicData(int32_t(3));
            int32_t x = 4;
            transfer.Transfer(x, "x");
        }
        static const char* GetTypeString() { return "Misplaced"; }
    };
}

TEST(JSONWrite, AMemberOfAValueThatIsNoContainerIsDroppedWithAnError)
{
    // The capture has to exist before the write, since the error is logged while the value is
    // being transferred.
    ScopedLogCapture log;
    EXPECT_EQ("{\"v\":3}", WriteMember(Misplaced()));
    EXPECT_TRUE(log.Contains("Unexpected node type."));
}

TEST(JSONWrite, EngineObjectReferencesAndVersions)
{
    JSONWrite writer;
    int32_t id = 0;
    // The two reference members go straight into the object being written, here the root, with no
    // name of their own around them. The version follows as a string, not a number.
    TransferPPtr(id, writer);
    writer.SetVersion(3);
    core::string text;
    writer.OutputToString(text, false);
    EXPECT_EQ("{\"m_FileID\":0,\"m_PathID\":0,\"serializedVersion\":\"3\"}", Str(text));
}

TEST(JSONWrite, TheDocumentIsUnchangedByPrinting)
{
    JSONWrite writer;
    IntAndString v;
    writer.TransferRoot(v);
    core::string first, second;
    writer.OutputToString(first, false);
    writer.OutputToString(second, false);
    // The two texts are compared with each other, so this holds whatever the layout is.
    EXPECT_EQ(Str(first), Str(second));
}
} // namespace JSONWriteTestsFile
