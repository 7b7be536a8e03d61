// The reader: member protocol, conversion of every JSON kind into every field
// kind, containers, data versions, former names, parse results and limits.
#include "Modules/JSONSerialize/Tests/JSONTestSupport.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cmath>
#include <pthread.h>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace JSONReadTestsFile
{

using namespace jsontest;

namespace
{
    // The smallest type with members of its own. It asks for a before b, so a text listing b first
    // shows that lookup goes by name and not by position.
    struct TwoInts
    {
        int32_t a = 0;
        int32_t b = 0;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(a, "a");
            transfer.Transfer(b, "b");
        }
        static const char* GetTypeString() { return "TwoInts"; }
    };

    // One table row: json is the bare value text, which CheckTable wraps as the member "v".
    template<class T>
    struct Case
    {
        const char* json;
        T expected;
    };

    // Reads every row from the same initial value and compares with ==. Choose an initial that no
    // converting row expects, so that a field left untouched is told apart from one set to 0. NaN
    // cannot be a row, as it never equals itself.
    template<class T>
    void CheckTable(const std::vector<Case<T> >& cases, T initial, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        for (const Case<T>& c : cases)
        {
            bool found = false;
            const T value = ReadMember<T>(std::string("{\"v\":") + c.json + "}", initial, metaFlags, &found);
            // Found means that the member exists, not that its value could be converted, so this
            // holds for rows such as {} read into a number too.
            EXPECT_TRUE(found) << c.json;
            EXPECT_EQ(c.expected, value) << "from " << c.json;
        }
    }

    const int32_t kIntMax = std::numeric_limits<int32_t>::max();
    const int32_t kIntMin = std::numeric_limits<int32_t>::min();
}

TEST(JSONRead, MembersAreFoundByNameWhateverTheirOrder)
{
    // The member "unused" is never asked for; unknown members must not disturb the read.
    TwoInts v = ReadRoot<TwoInts>("{\"b\":2,\"a\":1,\"unused\":[1,2]}", TwoInts());
    EXPECT_EQ(1, v.a);
    EXPECT_EQ(2, v.b);

    TwoInts kept;
    kept.b = 9;
    // Starting from b = 9 shows that a missing member is left alone rather than reset to 0.
    v = ReadRoot<TwoInts>("{\"a\":1}", kept);
    EXPECT_EQ(1, v.a);
    EXPECT_EQ(9, v.b);

    v = ReadRoot<TwoInts>("{\"a\":1,\"a\":5}", TwoInts());
    EXPECT_EQ(1, v.a) << "the first of two equal names is read";
}

TEST(JSONRead, AnAbsentMemberLeavesTheValueAndReportsNotFound)
{
    JSONRead reader("{\"a\":3}", kTransferInMemory);
    int32_t a = 0, missing = 42;
    EXPECT_TRUE(reader.Transfer(a, "a"));
    EXPECT_TRUE(reader.DidReadLastMember());
    // The miss comes after a hit on purpose: the flag must describe the latest call, not stay true
    // from the one before.
    EXPECT_FALSE(reader.Transfer(missing, "b"));
    EXPECT_FALSE(reader.DidReadLastMember());
    EXPECT_EQ(42, missing);
}

TEST(JSONRead, AFoundMemberIsReportedEvenWhenItsOwnMembersAreMissing)
{
    // The nested reads of a and b miss, then the outer call finds its member.
    JSONRead reader("{\"pair\":{}}", kTransferInMemory);
    TwoInts pair;
    EXPECT_TRUE(reader.Transfer(pair, "pair"));
    EXPECT_TRUE(reader.DidReadLastMember());
    // A value that is not an object counts as found but reads no part.
    JSONRead reader2("{\"pair\":7}", kTransferInMemory);
    // A marker value: if the reader treated 7 as an object with no members or reset the pair, 5
    // would not be enough to tell, but any write to a would show.
    pair.a = 5;
    EXPECT_TRUE(reader2.Transfer(pair, "pair"));
    EXPECT_EQ(5, pair.a);
}

TEST(JSONRead, OmittableMembersAreSkippedOnlyWhenTheInstructionSaysSo)
{
    int32_t value = 0;
    JSONRead plain("{\"v\":3}", kTransferInMemory);
    // The member is marked as omittable here, but the reader was not told to omit such members, so
    // it is read like any other.
    EXPECT_TRUE(plain.Transfer(value, "v", kTransferOmittableMember));
    EXPECT_EQ(3, value);
    // Reset so that a 3 left from the first reader cannot pass for a value read by the second.
    value = 0;
    JSONRead omitting("{\"v\":3}", TransferInstructionFlags(kTransferInMemory) | kTransferOmitMarkedMembers);
    // Both halves are needed: the mark on the member and the instruction on the reader. Then the
    // member counts as not found although the JSON has it.
    EXPECT_FALSE(omitting.Transfer(value, "v", kTransferOmittableMember));
    EXPECT_EQ(0, value);
}

// Integers truncate toward zero and saturate at the field's limits.
TEST(JSONRead, IntConversions)
{
    // The initial 77 makes the zeros meaningful: booleans, null, objects and arrays overwrite the
    // field with 0 instead of leaving it. Text is read up to the first character that does not
    // fit, so "42abc" gives 42 and "abc" gives 0.
    CheckTable<int32_t>({
        {"2", 2}, {"-5", -5}, {"2.9", 2}, {"-2.9", -2},
        {"3000000000", kIntMax}, {"1e10", kIntMax}, {"-1e10", kIntMin}, {"-3000000000", kIntMin},
        {"18446744073709551615", kIntMax}, {"1.7e308", kIntMax},
        {"\"42abc\"", 42}, {"\" -7\"", -7}, {"\"abc\"", 0}, {"\"\"", 0}, {"\"99999999999\"", kIntMax}, {"\"-99999999999\"", kIntMin},
        {"true", 0}, {"false", 0}, {"null", 0}, {"{}", 0}, {"[1]", 0},
        {"NaN", 0}, {"Infinity", kIntMax}, {"-Infinity", kIntMin},
    }, 77);
}

// Where a number or text does not fit the field, the reader saturates and
// truncates toward zero instead of keeping the low bits of an unsigned
// conversion: the value read is the nearest one the field can hold, never
// one of the other sign or a distant value. Each row also names what
// wrapping would have given, which is what the reader must not give.
TEST(JSONRead, OutOfRangeNumbersSaturateInsteadOfWrapping)
{
    // Names the field type of a row. The type is a template argument of ReadMember and cannot be
    // picked from a table at run time, so the switch below maps each kind to its call.
    enum Kind { kSInt8, kSInt16, kInt, kUInt8, kUInt16, kSInt64, kUInt64 };
    struct Row
    {
        Kind kind;
        const char* json;
        int64_t saturated;  // what the reader gives
        int64_t wrapped;    // what keeping the low bits would give
    };
    const int64_t kInt64Max = std::numeric_limits<int64_t>::max();
    // Sample rows: 3000000000 - 4294967296 = -1294967296, 200 - 256 = -56 and 70000 - 65536 =
    // 4464. A wrapped value of -1 is 4294967295 seen as a signed 32-bit integer.
    const Row rows[] = {
        {kInt, "3000000000", kIntMax, -1294967296},
        {kInt, "-2.9", -2, 0},
        {kInt, "1e10", kIntMax, -1},
        {kInt, "-1e10", kIntMin, 0},
        {kInt, "\"99999999999\"", kIntMax, 1215752191},
        {kSInt8, "200", 127, -56},
        {kSInt16, "70000", 32767, 4464},
        {kUInt8, "300", 255, 44},
        {kUInt16, "70000", 65535, 4464},
        {kSInt64, "1e10", 10000000000LL, 4294967295LL},
        {kSInt64, "-2.5", -2, 0},
        {kSInt64, "1e30", kInt64Max, 4294967295LL},
        {kUInt64, "1e19", int64_t(10000000000000000000ULL), 4294967295LL},
    };
    for (const Row& row : rows)
    {
        const std::string json = std::string("{\"v\":") + row.json + "}";
        int64_t read = 0;
        switch (row.kind)
        {
        // The initial 9 is neither the saturated nor the wrapped value of any row, so a field that
        // was not written fails the first check.
        case kSInt8: read = ReadMember<int8_t>(json, 9); break;
        case kSInt16: read = ReadMember<int16_t>(json, 9); break;
        case kInt: read = ReadMember<int32_t>(json, 9); break;
        case kUInt8: read = ReadMember<uint8_t>(json, 9); break;
        case kUInt16: read = ReadMember<uint16_t>(json, 9); break;
        case kSInt64: read = ReadMember<int64_t>(json, 9); break;
        // 1e19 exceeds the int64_t range, so both the table and this line cast it the same way and
        // the comparison is of the same 64 bits.
        case kUInt64: read = int64_t(ReadMember<uint64_t>(json, 9)); break;
        }
        EXPECT_EQ(read, row.saturated) << row.json;
        EXPECT_NE(read, row.wrapped) << row.json;
    }
}

TEST(JSONRead, NarrowSignedIntegerConversionsSaturate)
{
    // Numbers and texts saturate alike: 200 and "300" both stop at 127. Fractions drop toward
    // zero, so -1.5 gives -1 and not -2.
    CheckTable<int8_t>({{"5", 5}, {"200", 127}, {"-200", -128}, {"\"300\"", 127}, {"-1.5", -1}, {"null", 0}}, int8_t(9));
    CheckTable<int16_t>({{"70000", 32767}, {"-70000", -32768}, {"\"-12\"", -12}, {"true", 0}}, int16_t(9));
}

TEST(JSONRead, UnsignedIntegerConversionsSaturate)
{
    // Negative input stops at 0 rather than turning into a large number: -1 gives 0, not 255. The
    // fraction is dropped before the limit matters, so 255.9 is 255.
    CheckTable<uint8_t>({{"44", 44}, {"300", 255}, {"255.9", 255}, {"-1", 0}, {"\"128\"", 128}, {"\"-5\"", 0},
                         {"true", 0}, {"false", 0}, {"null", 0}, {"[]", 0}}, uint8_t(9));
    CheckTable<uint16_t>({{"65", 65}, {"70000", 65535}, {"\"A\"", 0}, {"-3", 0}}, uint16_t(9));
    // 4294967295 is the largest value that fits; one more must give the same result and not start
    // again at 0.
    CheckTable<uint32_t>({{"4294967295", 4294967295u}, {"4294967296", 4294967295u}, {"1e10", 4294967295u},
                          {"-5", 0u}, {"-0.5", 0u}, {"\"-5\"", 0u}, {"\"TRUE\"", 0u}, {"{}", 0u}}, 9u);
}

TEST(JSONRead, BooleanFlagReadsWordsAndLiteralsAsOneAndZero)
{
    // Without the flag the literal true gives 0 in this field; with it, true and the word in any
    // letter case give 1. Plain numbers are not reduced to 0 or 1: 2 stays 2.
    CheckTable<uint8_t>({{"true", 1}, {"false", 0}, {"\"TRUE\"", 1}, {"\"False\"", 0}, {"1", 1}, {"2", 2}, {"\"yes\"", 0}},
                        uint8_t(9), kTransferIntegerAsBoolean);
    // In a 32-bit field the flag covers only the words: "TrUe" gives 1, but the literal true still
    // gives 0.
    CheckTable<uint32_t>({{"\"TrUe\"", 1u}, {"\"false\"", 0u}, {"true", 0u}, {"\"7\"", 7u}}, 9u, kTransferIntegerAsBoolean);
    // The flag reaches the elements of a container through the stack.
    const std::vector<uint8_t> flags = ReadMember<std::vector<uint8_t> >("{\"v\":[true,false,\"true\"]}", {}, kTransferIntegerAsBoolean);
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 1}), flags);
}

TEST(JSONRead, CharacterFieldsReadNumbersNotLetters)
{
    // The results match those of a plain uint16_t: the character flag does not turn "A" into 65,
    // and "65" is read as a number.
    CheckTable<uint16_t>({{"65", 65}, {"\"A\"", 0}, {"\"65\"", 65}}, uint16_t(9), kTransferCharacter);
}

TEST(JSONRead, SixtyFourBitConversionsAreExactAndSaturate)
{
    // 64-bit fields differ from the narrower ones here: null, booleans, objects and arrays leave
    // the value as it was instead of writing 0.
    const int64_t kKeep = 77;
    // 10000000000 does not fit in 32 bits and shows that no narrower step lies on the way. Both
    // limits of the type are covered, the lowest value being read exactly.
    CheckTable<int64_t>({
        {"10000000000", 10000000000LL}, {"1e10", 10000000000LL}, {"-2.5", -2}, {"\"-12\"", -12},
        {"1e30", std::numeric_limits<int64_t>::max()}, {"18446744073709551615", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()}, {"\"99999999999999999999\"", std::numeric_limits<int64_t>::max()},
        {"null", kKeep}, {"true", kKeep}, {"{}", kKeep}, {"[]", kKeep},
    }, kKeep);
    // Negative numbers and texts stop at 0, and a text with too many digits stops at the maximum.
    // The false row keeps its 77.
    CheckTable<uint64_t>({
        {"18446744073709551615", std::numeric_limits<uint64_t>::max()}, {"1e19", 10000000000000000000ULL},
        {"-1", 0u}, {"\"-1\"", 0u}, {"\"18446744073709551615\"", std::numeric_limits<uint64_t>::max()},
        {"\"99999999999999999999\"", std::numeric_limits<uint64_t>::max()}, {"false", 77u},
    }, uint64_t(77));
}

TEST(JSONRead, HexadecimalFormNeedsExactlySixteenDigits)
{
    // The digits are bytes with the lowest first: "01" followed by zeros is 1, and a final "A0"
    // lands in the top byte. Letters count in either case.
    CheckTable<uint64_t>({
        {"\"0100000000000000\"", 1u}, {"\"ffffffffffffffff\"", std::numeric_limits<uint64_t>::max()},
        {"\"00000000000000A0\"", 0xA000000000000000ULL},
        // Shorter, longer or not hexadecimal: refused, the value stays.
        {"\"01\"", 77u}, {"\"\"", 77u}, {"\"010000000000000000\"", 77u}, {"\"01000000000000zz\"", 77u},
        {"\"0100000\\u0000000000\"", 77u},
        // Not a text: the number rules.
        {"5", 5u}, {"null", 77u},
    }, uint64_t(77), kTransferHex64);
    // The signed field takes the same 64 bits, so sixteen f digits are -1.
    CheckTable<int64_t>({{"\"ffffffffffffffff\"", -1}, {"\"0200000000000000\"", 2}}, int64_t(77), kTransferHex64);
}

TEST(JSONRead, FloatConversions)
{
    // Text and number differ here: the text "1e3" gives 1, as reading stops at the e, and " 2"
    // gives 0 because a leading space is not skipped, unlike in the integer conversions.
    CheckTable<float>({{"1.5", 1.5f}, {"\"1.5\"", 1.5f}, {"\"1e3\"", 1.0f}, {"\" 2\"", 0.0f}, {"\"-0.25x\"", -0.25f},
                       {"3", 3.0f}, {"null", 0.0f}, {"true", 0.0f}, {"[]", 0.0f}, {"Infinity", std::numeric_limits<float>::infinity()},
                       {"-Infinity", -std::numeric_limits<float>::infinity()}}, 9.0f);
    // Checked outside the table because NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(ReadMember<float>("{\"v\":NaN}", 1.0f)));
    CheckTable<double>({{"0.1", 0.1}, {"\"2.5\"", 2.5}, {"12345678901", 12345678901.0}, {"{}", 0.0}}, 9.0);
}

TEST(JSONRead, NumberTextsAreConvertedExactly)
{
    // Too small becomes zero and too large becomes infinity, without a parse error. Other rows sit
    // at the edges of the type: the smallest subnormal, the largest finite value, and
    // 2.2250738585072011e-308, just below the smallest normal double. 9007199254740993 is 2^53 +
    // 1, which no double can hold, so it rounds to 9007199254740992.
    CheckTable<double>({
        {"1e-400", 0.0}, {"-1e-400", -0.0}, {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"1.7976931348623157e308", 1.7976931348623157e308}, {"1.8e308", std::numeric_limits<double>::infinity()},
        {"-1.8e308", -std::numeric_limits<double>::infinity()},
        {"123456789012345678901234567890", 1.2345678901234568e29}, {"-9223372036854775809", -9223372036854775808.0},
        {"0.000000000000000000000000000000000000000000000000000000000000001e-300", 0.0},
        {"2.2250738585072011e-308", 2.2250738585072011e-308}, {"9007199254740993", 9007199254740992.0},
        {"1E+2", 100.0}, {"-0.0", -0.0},
    }, 9.0);
    // Integers keep their exact 64-bit value and size marks.
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), ReadMember<int64_t>("{\"v\":-9223372036854775808}", 0));
    // The same 2^53 + 1 as in the table, now exact: the integer must reach the field without
    // passing through a double.
    EXPECT_EQ(9007199254740993ULL, ReadMember<uint64_t>("{\"v\":9007199254740993}", 0));
    EXPECT_EQ("0", Str(ReadMember<core::string>("{\"v\":-0}", core::string()))) << "an integer, not a double";
    // 2^32, the first value beyond 32 unsigned bits.
    EXPECT_EQ("4294967296", Str(ReadMember<core::string>("{\"v\":4294967296}", core::string())));
}

TEST(JSONRead, BoolConversions)
{
    // Each row runs from both starting values, since with only two possible results a field left
    // untouched could match by chance. Any nonzero number is true, 0.5 included, so it is not
    // truncated first; a word must match whole, so "true " with a space is false.
    for (bool initial : {false, true})
        CheckTable<bool>({{"true", true}, {"false", false}, {"0", false}, {"2", true}, {"0.5", true}, {"-1", true},
                          {"\"TRUE\"", true}, {"\"true \"", false}, {"\"yes\"", false}, {"null", false}, {"{}", false}, {"[]", false}}, initial);
}

TEST(JSONRead, StringConversions)
{
    // Starting from "old" shows that null, objects and arrays really empty the string instead of
    // leaving it.
    auto read = [](const char* json) { return Str(ReadMember<core::string>(std::string("{\"v\":") + json + "}", core::string("old"))); };
    EXPECT_EQ("12", read("12"));
    EXPECT_EQ("-7", read("-7"));
    EXPECT_EQ("3000000000", read("3000000000"));
    EXPECT_EQ("-3000000000", read("-3000000000"));
    EXPECT_EQ("18446744073709551615", read("18446744073709551615"));
    // Doubles are written with six decimals, while integers keep their digits, up to the 64-bit
    // limit.
    EXPECT_EQ("1.500000", read("1.5"));
    EXPECT_EQ("false", read("false"));
    EXPECT_EQ("true", read("true"));
    EXPECT_EQ("", read("null"));
    EXPECT_EQ("", read("{\"a\":1}"));
    EXPECT_EQ("", read("[1]"));
    EXPECT_EQ("caf\xC3\xA9 \"q\" /", read("\"caf\\u00e9 \\\"q\\\" \\/\""));
    // Every byte survives, embedded NULs included.
    EXPECT_EQ(std::string("a\0b", 3), read("\"a\\u0000b\""));
}

TEST(JSONRead, ContainersFollowNullArrayOrRefuse)
{
    dynamic_array<int32_t> values(kMemTempAlloc);
    values.push_back(1);
    values.push_back(2);
    {
        JSONRead reader("{\"null\":null,\"empty\":[],\"number\":5,\"three\":[7,\"8\",9.5]}", kTransferInMemory);
        // Four separate copies of {1, 2}, so that each case starts from the same two elements and
        // none sees the result of another.
        dynamic_array<int32_t> a(values), b(values), c(values), d(values);
        EXPECT_TRUE(reader.Transfer(a, "null"));
        EXPECT_TRUE(a.empty());
        EXPECT_TRUE(reader.Transfer(b, "empty"));
        EXPECT_TRUE(b.empty());
        // Set up just before the refused read, the one case here expected to log.
        ScopedLogCapture log;
        EXPECT_TRUE(reader.Transfer(c, "number")) << "a refused container still counts as found";
        EXPECT_TRUE(log.Contains("Unexpected node type."));
        // Stops the test on a wrong size, because the next line indexes the array.
        ASSERT_EQ(2u, c.size());
        EXPECT_EQ(1, c[0]);
        // The array grows from two elements to three, and each element follows the integer rules:
        // "8" is converted and 9.5 truncates to 9.
        EXPECT_TRUE(reader.Transfer(d, "three"));
        ASSERT_EQ(3u, d.size());
        EXPECT_EQ(7, d[0]);
        EXPECT_EQ(8, d[1]);
        EXPECT_EQ(9, d[2]);
    }
}

TEST(JSONRead, GrownContainersKeepTheirFirstElementsAndDefaultTheRest)
{
    std::vector<TwoInts> pairs(1);
    pairs[0].a = 5;
    pairs[0].b = 6;
    // The first element starts as {5, 6} and the JSON names only a, giving {1, 6}. The second is
    // new, so it starts from zeros and becomes {0, 2}.
    pairs = ReadMember<std::vector<TwoInts> >("{\"v\":[{\"a\":1},{\"b\":2}]}", pairs);
    ASSERT_EQ(2u, pairs.size());
    EXPECT_EQ(1, pairs[0].a);
    EXPECT_EQ(6, pairs[0].b) << "the element already there keeps what the JSON lacks";
    EXPECT_EQ(0, pairs[1].a);
    EXPECT_EQ(2, pairs[1].b);

    // Elements use the string conversions: the number 1 becomes "1" and null becomes an empty
    // string.
    const std::vector<core::string> texts = ReadMember<std::vector<core::string> >("{\"v\":[\"x\",1,null]}", {});
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ("x", Str(texts[0]));
    EXPECT_EQ("1", Str(texts[1]));
    EXPECT_EQ("", Str(texts[2]));
}

namespace
{
    // Reads no members; it only records the version the reader reports while inside this value. It
    // starts at 0, which no case expects, so a Transfer that never ran would show.
    struct Versioned
    {
        int version = 0;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { version = transfer.GetDataVersion(); }
        static const char* GetTypeString() { return "Versioned"; }
    };
}

TEST(JSONRead, DataVersionComesFromTheValueAndDefaultsToOne)
{
    EXPECT_EQ(1, ReadMember<Versioned>("{\"v\":{}}", Versioned()).version);
    EXPECT_EQ(2, ReadMember<Versioned>("{\"v\":{\"serializedVersion\":\"2\"}}", Versioned()).version);
    EXPECT_EQ(2, ReadMember<Versioned>("{\"v\":{\"serializedVersion\":2}}", Versioned()).version);
    EXPECT_EQ(1, ReadMember<Versioned>("{\"v\":[]}", Versioned()).version) << "only an object has a version";
    // Within one array the first element that asks decides for those after it.
    const std::vector<Versioned> list = ReadMember<std::vector<Versioned> >(
        "{\"v\":[{\"serializedVersion\":\"3\"},{},{\"serializedVersion\":\"5\"}]}", {});
    // The third element carries its own "5" but still reports 3, so the elements of one array are
    // expected to share a version.
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(3, list[0].version);
    EXPECT_EQ(3, list[1].version);
    EXPECT_EQ(3, list[2].version);
}

namespace
{
    // Has one member whose former names are registered by the test below. The string from
    // GetTypeString is the key of that registration, so the two must stay identical.
    struct Renamed
    {
        int32_t speed = 0;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { transfer.Transfer(speed, "speed"); }
        static const char* GetTypeString() { return "JSONTestRenamed"; }
    };
}

TEST(JSONRead, FormerNamesAreTriedInsideTypesButNeverAtTheRoot)
{
    RegisterAllowNameConversion("JSONTestRenamed", "velocity", "speed");
    // Registered after "velocity" but tried before it: with both present, 5 from "aaa" wins over
    // 4. The order comes from the names, not from the calls.
    RegisterAllowNameConversion("JSONTestRenamed", "aaa", "speed");
    EXPECT_EQ(4, ReadMember<Renamed>("{\"v\":{\"velocity\":4}}", Renamed()).speed);
    EXPECT_EQ(5, ReadMember<Renamed>("{\"v\":{\"velocity\":4,\"aaa\":5}}", Renamed()).speed) << "former names in ascending order";
    EXPECT_EQ(6, ReadMember<Renamed>("{\"v\":{\"velocity\":4,\"speed\":6}}", Renamed()).speed) << "the current name wins";
    // The same type and member as above, but its members now sit in the root object, so "velocity"
    // is not tried and speed stays 0.
    EXPECT_EQ(0, ReadRoot<Renamed>("{\"velocity\":4}", Renamed()).speed) << "root members only under their own names";
}

TEST(JSONRead, EngineObjectReferencesCarryTheInstanceID)
{
    JSONRead reader("{\"r\":{\"m_FileID\":1234,\"m_PathID\":0},\"s\":{\"m_PathID\":5}}", kTransferInMemory);
    int32_t r = 0, s = 9;
    // Checks only that the member is found under the reference type name; the ID itself is checked
    // with the next reader.
    ASSERT_TRUE(reader.TransferWithTypeName(r, "r", "PPtr<$>", kNoTransferFlags));
    // The reference's own members are read by TransferPPtr.
    JSONRead reader2("{\"m_FileID\":1234,\"m_PathID\":0}", kTransferInMemory);
    // Called with the reader still at the root, so the root object plays the part of the
    // reference.
    TransferPPtr(r, reader2);
    EXPECT_EQ(1234, r);
    JSONRead reader3("{\"m_PathID\":5}", kTransferInMemory);
    TransferPPtr(s, reader3);
    EXPECT_EQ(9, s) << "no m_FileID leaves the ID as it was";
}

TEST(JSONRead, ParseResultsAreReportedNotThrown)
{
    // One text with the code expected for it, 0 meaning success. rootObject is compared only in
    // rows that parse.
    struct Expectation
    {
        const char* text;
        int code;
        bool rootObject;
    };
    // The same mistake gets a code by what was due next: after a trailing comma an object needs a
    // name, giving 4 as for {1:2}, while an array needs a value, giving 3 as for the misspelt tru.
    // A comment is refused as well.
    const Expectation cases[] = {
        {"{}", 0, true}, {"   ", 1, false}, {"", 1, false}, {"{}{}", 2, true}, {"{\"a\":tru}", 3, false},
        {"{1:2}", 4, false}, {"{\"a\" 1}", 5, false}, {"{\"a\":1 \"b\":2}", 6, false}, {"[1 2]", 7, false},
        {"\"\\u00zz\"", 8, false}, {"\"\\x\"", 10, false}, {"\"abc", 11, false}, {"{\"a\":1,}", 4, false},
        {"[1,]", 3, false}, {"// c\n{}", 3, false}, {"[]", 0, false}, {"7", 0, false},
    };
    for (const Expectation& e : cases)
    {
        JSONRead reader(e.text, kTransferInMemory);
        EXPECT_EQ(e.code, reader.GetParseErrorCode()) << e.text;
        EXPECT_EQ(e.code != 0, reader.HasParseError()) << e.text;
        // A refused text has no root worth asking about, so the root kind is checked only after a
        // successful parse.
        if (e.code == 0)
        {
            EXPECT_EQ(e.rootObject, reader.IsRootObject()) << e.text;
        }
        // Reading a refused text finds nothing and touches nothing.
        int32_t value = 5;
        // Holds for the rows that parse too: {} has no member "a", and an array or a number as
        // root has no members at all.
        EXPECT_FALSE(reader.Transfer(value, "a"));
        EXPECT_EQ(5, value);
    }
}

TEST(JSONRead, NonFiniteLiteralsWrittenByTheWriterParse)
{
    // Standard JSON has no such literals. The reader must take them, or values the writer produced
    // could not be read back.
    JSONRead reader("{\"a\":NaN,\"b\":Infinity,\"c\":-Infinity}", kTransferInMemory);
    // Stops here on a parse error, since the reads below would then find nothing and leave zeros.
    ASSERT_FALSE(reader.HasParseError());
    double a = 0, b = 0, c = 0;
    reader.Transfer(a, "a");
    reader.Transfer(b, "b");
    reader.Transfer(c, "c");
    EXPECT_TRUE(std::isnan(a));
    EXPECT_EQ(std::numeric_limits<double>::infinity(), b);
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), c);
}

TEST(JSONRead, ParsingInPlaceOverwritesTheBufferAndKeepsWholeStrings)
{
    // An array and not a pointer to a literal, because the parse writes into these bytes.
    char text[] = "{\"s\":\"a\\u0000b\\n\"}";
    const std::string before = text;
    // The last argument selects parsing in place. The buffer is declared before the reader and so
    // outlives it.
    JSONRead reader(text, kTransferInMemory, kMemTempAlloc, true);
    ASSERT_FALSE(reader.HasParseError());
    // Compares by explicit length, without the final terminator, because the decoded text may
    // place a NUL in the middle of the buffer.
    EXPECT_NE(before, std::string(text, sizeof(text) - 1));
    core::string s;
    reader.Transfer(s, "s");
    EXPECT_EQ(std::string("a\0b\n", 4), Str(s));

    char untouched[] = "{\"s\":\"x\\ty\"}";
    // With false the reader leaves the caller's text alone, even though the \t escape has to be
    // decoded.
    JSONRead copying(untouched, kTransferInMemory, kMemTempAlloc, false);
    EXPECT_STREQ("{\"s\":\"x\\ty\"}", untouched);
}

namespace
{
    // Builds depth levels around inner: depth 2 with "1" gives [[1]] or {"a":{"a":1}}. The closing
    // character must match the opening one. An object needs a non-empty inner to be valid JSON, as
    // "a": must be followed by a value.
    std::string Nested(int depth, char open, char close, const char* inner = "")
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open == '{' ? "{\"a\":" : "[";
        text += inner;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    }
}

TEST(JSONRead, DeepNestingIsAParseErrorNotAStackOverflow)
{
    // Arrays and objects are both tried, so that the limit is shown to count either kind of level.
    for (char kind : {'[', '{'})
    {
        const char close = kind == '[' ? ']' : '}';
        {
            JSONRead reader(Nested(10000, kind, close, "1").c_str(), kTransferInMemory);
            EXPECT_TRUE(reader.HasParseError());
            EXPECT_TRUE(reader.IsNestingTooDeep());
            // Excess depth has a code of its own, apart from those for malformed text: this text
            // is well formed and is refused only for its depth.
            EXPECT_EQ(16, reader.GetParseErrorCode());
        }
        {
            // One level over is the shortest text that must fail; with the accepted text below it
            // pins the limit from both sides.
            JSONRead reader(Nested(JSONRead::kMaxNestingDepth + 1, kind, close, "1").c_str(), kTransferInMemory);
            EXPECT_TRUE(reader.IsNestingTooDeep());
        }
        {
            std::string limit = Nested(JSONRead::kMaxNestingDepth, kind, close, "1");
            // Parsing in place needs writable characters, hence a named string and the address of
            // its first one. The limit itself must still be accepted in this mode.
            JSONRead reader(&limit[0], kTransferInMemory, kMemTempAlloc, true);
            EXPECT_FALSE(reader.HasParseError());
            EXPECT_FALSE(reader.IsNestingTooDeep());
        }
    }
    // Unterminated nesting: the parse stops at the limit, not at the end.
    JSONRead open(std::string(200000, '[').c_str(), kTransferInMemory);
    EXPECT_TRUE(open.IsNestingTooDeep());
}

// The parse recurses once per level, and the limit bounds the recursion:
// text at the limit, and text far beyond it, parse on a thread whose stack
// is a sixteenth of the usual eight megabytes.
TEST(JSONRead, NestingUpToTheLimitFitsASmallThreadStack)
{
    // Carries the outcome out of the thread. Both flags start as false, so a thread that did no
    // work fails the test.
    struct Result
    {
        bool limitParsed = false;
        bool beyondRefused = false;
    } result;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // 512 << 10 is 524288 bytes. The size has to be set before the thread is created, and
    // std::thread offers no way to set it, hence the pthread calls.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, size_t(512) << 10), 0);
    pthread_t thread;
    // The lambda captures nothing, so that it converts to the plain function pointer
    // pthread_create takes; the result travels through the void pointer instead.
    ASSERT_EQ(pthread_create(&thread, &attributes,
                             [](void* argument) -> void* {
                                 Result& r = *static_cast<Result*>(argument);
                                 for (char kind : {'[', '{'})
                                 {
                                     const char close = kind == '[' ? ']' : '}';
                                     JSONRead limit(Nested(JSONRead::kMaxNestingDepth, kind, close, "1").c_str(), kTransferInMemory);
                                     JSONRead beyond(Nested(100000, kind, close, "1").c_str(), kTransferInMemory);
                                     // The first round, for arrays, sets the flag; the second, for
                                     // objects, can only keep or clear it. If arrays pass and
                                     // objects fail, the result is false.
                                     r.limitParsed = !limit.HasParseError() && (kind == '[' || r.limitParsed);
                                     r.beyondRefused = beyond.IsNestingTooDeep() && (kind == '[' || r.beyondRefused);
                                 }
                                 return nullptr;
                             },
                             &result),
              0);
    // Must come before the flags are read: the thread writes to a local of this function, and the
    // join ensures that it has finished.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(result.limitParsed);
    EXPECT_TRUE(result.beyondRefused);
}

TEST(JSONRead, ManyShallowValuesNeedNoDepth)
{
    // Width is not depth: a long flat array at the limit's depth parses.
    std::string text = "{\"v\":[";
    // Adds 20000 elements of the form [1]. The deepest point is three levels, the object and two
    // arrays, however many elements there are.
    for (int i = 0; i < 20000; ++i)
        text += i ? ",[1]" : "[1]";
    text += "]}";
    JSONRead reader(text.c_str(), kTransferInMemory);
    EXPECT_FALSE(reader.HasParseError());
    std::vector<std::vector<int32_t> > v;
    reader.Transfer(v, "v");
    // Every element must arrive, so the count is compared and not just the success of the parse.
    EXPECT_EQ(20000u, v.size());
}

TEST(JSONRead, ReadersOnSeveralThreadsAreIndependent)
{
    // Each thread parses and reads its own documents (temporary memory is per
    // thread); the results must not mix.
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes only its own slot, so no lock is needed.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        // t is captured by value because the loop changes it while the threads run; failures is
        // shared by reference.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i)
            {
                // The text depends on both thread and round, so data from another reader would
                // show. For t = 2 and i = 41 it is {"v":[2,41],"s":"x"}; every fortieth round has
                // an empty string.
                const std::string text = "{\"v\":[" + std::to_string(t) + "," + std::to_string(i) + "],\"s\":\"" + std::string(size_t(i % 40), 'x') + "\"}";
                JSONRead reader(text.c_str(), kTransferInMemory);
                std::vector<int32_t> v;
                core::string s;
                reader.Transfer(v, "v");
                reader.Transfer(s, "s");
                // Mismatches are counted here and judged on the main thread. The size is tested
                // first, so that v[0] and v[1] are read only when they exist.
                if (v.size() != 2 || v[0] != t || v[1] != i || s.size() != size_t(i % 40))
                    ++failures[size_t(t)];
            }
        });
    }
    // All threads must be joined before the counters are read, and before the vector of threads is
    // destroyed.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), failures);
}
} // namespace JSONReadTestsFile
