/*
 * Checks number formatting and parsing, composite formatting, boxing, and the typed handles over
 * script strings, arrays, lists, dictionaries and sets. The plain tests call the conversion
 * functions directly, while the fixture tests run their code through pelmar::CallScript, which
 * returns the exception that the callable raised, or null. Expected failures are caught by a
 * nested CallScript and compared by class name, so a null result from an outer one shows that
 * nothing else escaped. One table of format rows drives both the formatting test and the
 * parse-back test.
 */
#include "Platform/Pelmar/Authoring/Tests/AuthoringTestFixture.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>


namespace authoringtest
{
namespace
{
using pelmar::FormatInvariant;

// A locale whose decimal separator is a comma, built into a temporary
// folder when the system has the locale sources but not the locale.
class CommaLocale
{
public:
    // Tries the installed locale first and builds one only if that fails. Every failure ends
    // quietly with Active() false, so a test must ask before it relies on the comma.
    CommaLocale()
    {
        // A null name only queries. The answer is copied into a string because later setlocale
        // calls may overwrite the buffer it points to.
        m_Previous = std::setlocale(LC_ALL, nullptr);
        if (Use("de_DE.UTF-8"))
            return;
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pelmar-locale-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_Folder = pattern;
        const std::string command = "localedef -i de_DE -f UTF-8 " + m_Folder + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0)
        {
            // glibc looks for locales in the folder named by LOCPATH, so it has to be set before
            // the second attempt to switch.
            setenv("LOCPATH", m_Folder.c_str(), 1);
            Use("de_DE.UTF-8");
        }
    }
    ~CommaLocale()
    {
        // Puts the process back under the locale that the constructor found, since setlocale
        // affects all code that runs after the test.
        std::setlocale(LC_ALL, m_Previous.c_str());
        unsetenv("LOCPATH");
        // Empty when the system's own locale was used or no folder could be made, and then there
        // is nothing to delete.
        if (!m_Folder.empty())
            std::filesystem::remove_all(m_Folder);
    }
    bool Active() const { return m_Active; }

private:
    bool Use(const char* name)
    {
        // localeconv describes the current locale, so it is asked only after the switch succeeded.
        // A locale that loads but has another separator also counts as not active.
        m_Active = std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',';
        return m_Active;
    }
    std::string m_Previous;
    std::string m_Folder;
    bool m_Active = false;
};

// One expected text for one value. The value is held as a double even for float rows and is
// narrowed only when it is formatted.
struct FormatRow
{
    double value;
    bool single;
    const char* text;
};

// Float rows keep 7 significant digits and double rows 15. Scientific form starts when the
// exponent reaches that digit count or falls below -4: 1234567 has exponent 6 and stays plain,
// 12345678 has exponent 7 and becomes 1.234568E+07, 0.0001 stays plain and 0.00001 becomes 1E-05.
// Negative zero loses its sign.
const FormatRow kFormats[] = {
    {1.5, true, "1.5"},
    {0.1, true, "0.1"},
    {1.0 / 3.0, true, "0.3333333"},
    {-2.25, true, "-2.25"},
    {1234567, true, "1234567"},
    {12345678, true, "1.234568E+07"},
    {1e8, true, "1E+08"},
    {0.0001, true, "0.0001"},
    {0.00001, true, "1E-05"},
    {2.5e-7, true, "2.5E-07"},
    {0, true, "0"},
    {-0.0, true, "0"},
    {100, false, "100"},
    {0.1, false, "0.1"},
    {1.0 / 3.0, false, "0.333333333333333"},
    {123456789012345, false, "123456789012345"},
    {1e15, false, "1E+15"},
    {1e-300, false, "1E-300"},
    {std::numeric_limits<double>::quiet_NaN(), false, "NaN"},
    {std::numeric_limits<double>::infinity(), true, "Infinity"},
    {-std::numeric_limits<double>::infinity(), false, "-Infinity"},
};

std::string Format(const FormatRow& row)
{
    // The cast selects the float overload. One third gives 0.3333333 through it and fifteen threes
    // through the double one.
    return row.single ? FormatInvariant(static_cast<float>(row.value)) : FormatInvariant(row.value);
}

TEST(ScriptCoreText, FloatsUseTheInvariantGeneralFormatUnderACommaDecimalLocale)
{
    // Must outlive every check below, since its destructor restores the earlier locale.
    const CommaLocale locale;
    if (locale.Active())
    {
        char probe[16];
        std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5"); // the C library does follow the locale
    }
    else
    {
        // The table is still checked in this case, but the run then says nothing about a comma
        // locale.
        std::printf("no comma-decimal locale available; formatting checked under the current one\n");
    }
    for (const FormatRow& row : kFormats)
        EXPECT_EQ(Format(row), row.text) << row.value << (row.single ? " as float" : " as double");
    // The magnitude is 2^53 + 1, which a double cannot hold. Formatting that went through a double
    // would end in 992 instead of 993.
    EXPECT_EQ(FormatInvariant(int64_t{-9007199254740993}), "-9007199254740993");

    double parsed = 0;
    ASSERT_TRUE(pelmar::TryParseInvariant("2.5", parsed));
    EXPECT_EQ(parsed, 2.5);
    // The comma is refused even while the C library itself would read it as the decimal separator.
    EXPECT_FALSE(pelmar::TryParseInvariant("2,5", parsed));
}

TEST(ScriptCoreText, ParsingAcceptsInvariantNumbersOnly)
{
    struct Row
    {
        const char* text;
        bool ok;
        double value;
    };
    // Surrounding white space, a leading plus and a missing integer part are accepted. "inf" is
    // refused although strtod takes it, and 1e400 counts as parsed, with infinity as its value.
    const Row rows[] = {
        {"1.5", true, 1.5},       {" -2.25\t", true, -2.25}, {"+3", true, 3},      {"1e3", true, 1000},
        {".5", true, 0.5},        {"-Infinity", true, -INFINITY}, {"1,5", false, 0}, {"", false, 0},
        {"abc", false, 0},        {"1.5x", false, 0},        {"--1", false, 0},    {"inf", false, 0},
        {"1e400", true, INFINITY},
    };
    for (const Row& row : rows)
    {
        double value = 0;
        EXPECT_EQ(pelmar::TryParseInvariant(row.text, value), row.ok) << '"' << row.text << '"';
        if (row.ok)
        {
            // Compared only for accepted text; the zero in the other rows is just a filler.
            EXPECT_EQ(value, row.value) << '"' << row.text << '"';
        }
    }
    // Beyond the range: below one underflows to zero whether the text has a
    // negative exponent or a long run of zeros; above one overflows.
    const std::string zeros(400, '0');
    // The size of the number decides, not the length of its parts. A one with 400 zeros and e-800
    // is 1e-400 and underflows, while 0.0001e400 is 1e396 and overflows. 4.9e-324 is the smallest
    // subnormal double and must survive, and the last exponent does not fit in 64 bits yet must
    // still give zero.
    const std::pair<std::string, double> extremes[] = {
        {"0." + zeros + "1", 0.0},      {"-0." + zeros + "1", -0.0}, {"1e-400", 0.0},
        {"1" + zeros, INFINITY},        {"-1" + zeros + ".5", -INFINITY}, {"0.0001e400", INFINITY},
        {"1" + zeros + "e-800", 0.0},   {"4.9e-324", 4.9e-324},      {"1e-99999999999999999999", 0.0},
    };
    for (const auto& [text, expected] : extremes)
    {
        // Starts at a value that no row expects, so a parser that reports success without writing
        // its output fails.
        double value = 1;
        ASSERT_TRUE(pelmar::TryParseInvariant(text, value)) << text;
        EXPECT_EQ(value, expected) << text;
        // Negative and positive zero compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
    }
    // The float overload has its own range: 1e39 fits a double but lies above the largest float,
    // about 3.4e38, and becomes infinity.
    float single = 1;
    ASSERT_TRUE(pelmar::TryParseInvariant("0.00000000000000000000000000000000000000000000000001", single));
    EXPECT_EQ(single, 0.0f);
    ASSERT_TRUE(pelmar::TryParseInvariant("1e39", single));
    EXPECT_EQ(single, INFINITY);

    // The texts are compared and not the values, because formatting drops digits: 12345678 prints
    // as 1.234568E+07, which reads back as 12345680 and prints the same again. This also lets the
    // NaN row pass, as NaN never equals itself.
    for (const FormatRow& row : kFormats)
    {
        // What is formatted parses back to a value that formats the same.
        if (row.single)
        {
            float value = 0;
            ASSERT_TRUE(pelmar::TryParseInvariant(row.text, value)) << row.text;
            EXPECT_EQ(FormatInvariant(value), row.text);
        }
        else
        {
            double value = 0;
            ASSERT_TRUE(pelmar::TryParseInvariant(row.text, value)) << row.text;
            EXPECT_EQ(FormatInvariant(value), row.text);
        }
    }
}

// Adds nothing to AuthoringTest but a suite name for the cases below.
class ScriptCoreTest : public AuthoringTest
{
};

TEST_F(ScriptCoreTest, CompositeFormattingIsInvariantUnderACommaDecimalLocale)
{
    // Declared outside the script call so that every format in it runs under the comma locale
    // where one is available.
    const CommaLocale locale;
    PelmarObject* exc = pelmar::CallScript([&] {
        using pelmar::Box;
        struct Row
        {
            const char* format;
            std::vector<PelmarObject*> args;
            const char* text;
        };
        // Halves round away from zero on the decimal digits: 1.25 gives 1.3, and 2.675 gives 2.68
        // although its binary value lies slightly below the half. A value that rounds to zero
        // drops its minus sign, as -0.04 does. D counts digits without the sign, so -7 with D3 is
        // -007. A positive width pads on the left and a negative one on the right, doubled braces
        // give one brace, and a null argument gives empty text.
        const Row rows[] = {
            {"{0}", {Box(1.5)}, "1.5"},
            {"({0:F1}, {1:F1}, {2:F1})", {Box(1.25f), Box(-0.04f), Box(2.5f)}, "(1.3, 0.0, 2.5)"},
            {"{0:F2} {1:F2} {2:F1} {3:F0} {4:f3}", {Box(2.675), Box(0.005), Box(9.96), Box(123.5), Box(-1.0)},
             "2.68 0.01 10.0 124 -1.000"},
            {"{0:F2}", {Box(1e20)}, "100000000000000000000.00"},
            {"{0:F}|{1:F1}|{2:D4}|{3:D3}|{4:G}", {Box(0.5f), Box(int32_t{7}), Box(int32_t{42}), Box(int32_t{-7}),
                                                  Box(int64_t{-12})},
             "0.50|7.0|0042|-007|-12"},
            {"{0,5}|{1,-5}|{0}", {Box(int32_t{1}), &pelmar::NewString("ab")->object}, "    1|ab   |1"},
            {"{{{0}}} {1} {2}", {Box(uint8_t{3}), Box(true), nullptr}, "{3} True "},
            {"{0} {1}", {Box(Vector3{1, 2, 3}), Box(uint64_t{18446744073709551615ull})},
             "ZeltoEngine.Vector3 18446744073709551615"},
            {"{0:G3} {1}", {Box(3.14159), Box(0.1f)}, "3.14 0.1"},
            // Long precisions give the exact digits of the binary value.
            {"{0:G70}", {Box(1.0 / 3.0)}, "0.333333333333333314829616256247390992939472198486328125"},
            {"{0:D} {0:D22} {0:F1}", {Box(uint64_t{18446744073709551615ull})},
             "18446744073709551615 0018446744073709551615 18446744073709551615.0"},
            // Widths count UTF-16 units, not UTF-8 bytes.
            {"[{0,3}|{0,-3}|{1,3}]", {&pelmar::NewString("\xC3\xA9")->object, &pelmar::NewString("\xF0\x9F\x98\x80")->object},
             "[  \xC3\xA9|\xC3\xA9  | \xF0\x9F\x98\x80]"},
        };
        for (const Row& row : rows)
            EXPECT_EQ(pelmar::FormatComposite(row.format, row.args), row.text) << row.format;

        // The same formatting through the entry that takes a script string and a script array
        // instead of native ones.
        auto args = pelmar::ArrayRef<PelmarObject*>::New(1);
        args.Set(0, Box(0.25f));
        EXPECT_EQ(pelmar::ToUtf8(pelmar::StringFormat(pelmar::NewString("v={0}"), args)), "v=0.25");

        // In order: an index past the arguments, an unclosed and a stray brace, an index that is
        // no number, an unsupported specifier, D on a float, too large a precision and an empty
        // width. Of the oversize widths, -2147483648 cannot be negated in 32 bits and 99999999999
        // does not fit in them at all.
        const std::pair<const char*, PelmarObject*> bad[] = {
            {"{1}", Box(1)}, {"{0", Box(1)}, {"}", Box(1)}, {"{x}", Box(1)}, {"{0:X}", Box(1)},
            {"{0:D2}", Box(1.5f)}, {"{0:F100}", Box(1.5)}, {"{0,}", Box(1)},
            // Oversize widths are refused before any padding is made.
            {"{0,1000000}", Box(1)}, {"{0,-2147483648}", Box(1)}, {"{0,99999999999}", Box(1)},
        };
        for (const auto& row : bad)
        {
            // Exactly one argument, which is what makes {1} out of range.
            PelmarObject* args1[] = {row.second};
            // The nested call keeps the exception from ending the outer one, so the remaining rows
            // still run.
            EXPECT_EQ(ClassName(pelmar::CallScript([&] { pelmar::FormatComposite(row.first, args1); })),
                      "System.FormatException")
                << row.first;
        }
        // A null format string is reported as an argument error, unlike the malformed texts above.
        EXPECT_EQ(ClassName(pelmar::CallScript([] { pelmar::StringFormat(nullptr, {}); })),
                  "System.ArgumentNullException");
    });
    EXPECT_EQ(exc, nullptr);
}

TEST_F(ScriptCoreTest, IntegerParsingRaisesFormatAndOverflowErrors)
{
    struct Row
    {
        const char* text;
        const char* exception; // null: parses to value
        int32_t value;
    };
    // Both limits are probed: -2147483648 is the smallest int32 and parses, while 2147483648 is
    // one above the largest and overflows. Text that is no integer, "1.0" included, is a format
    // error instead.
    const Row rows[] = {
        {"42", nullptr, 42},
        {" -2147483648 ", nullptr, INT32_MIN},
        {"+7", nullptr, 7},
        {"2147483648", "System.OverflowException", 0},
        {"4x", "System.FormatException", 0},
        {"", "System.FormatException", 0},
        {"1.0", "System.FormatException", 0},
    };
    for (const Row& row : rows)
    {
        // A raised exception skips the assignment in the lambda, so the failing rows expect this
        // zero to remain.
        int32_t value = 0;
        PelmarObject* exc = pelmar::CallScript([&] { value = pelmar::ParseInt32(row.text); });
        EXPECT_EQ(ClassName(exc), row.exception ? row.exception : "(none)") << '"' << row.text << '"';
        EXPECT_EQ(value, row.value) << '"' << row.text << '"';
    }
}

TEST_F(ScriptCoreTest, BoxingKeepsValueAndTypeAndRefusesOtherTypes)
{
    PelmarObject* exc = pelmar::CallScript([&] {
        PelmarObject* boxed = pelmar::Box(1.25f);
        EXPECT_EQ(ClassName(boxed), "System.Single");
        EXPECT_EQ(pelmar::Unbox<float>(boxed), 1.25f);
        PelmarObject* vector = pelmar::Box(Vector3{1, 2, 3});
        EXPECT_EQ(ClassName(vector), "ZeltoEngine.Vector3");
        EXPECT_EQ(pelmar::Unbox<Vector3>(vector).z, 3);
        // Unboxing demands the boxed type itself and does not convert, so a boxed float is refused
        // as an int32. A null reference raises a different exception.
        EXPECT_EQ(ClassName(pelmar::CallScript([&] { pelmar::Unbox<int32_t>(boxed); })),
                  "System.InvalidCastException");
        EXPECT_EQ(ClassName(pelmar::CallScript([] { pelmar::Unbox<int32_t>(nullptr); })),
                  "System.NullReferenceException");
    });
    EXPECT_EQ(exc, nullptr);
}

TEST_F(ScriptCoreTest, DictionaryEnumeratesInInsertionOrder)
{
    PelmarObject* exc = pelmar::CallScript([&] {
        auto dictionary = pelmar::DictionaryRef<PelmarString*, int32_t>::New();
        const char* names[] = {"zeta", "alpha", "mid", "omega", "beta", "kappa"};
        for (int32_t i = 0; i < 6; ++i) // grows past its first capacity
            dictionary.Add(pelmar::NewString(names[i]), i);
        // Removing leaves a gap in second place. It must not be filled by the later Add, or alpha
        // would be enumerated second instead of last.
        EXPECT_TRUE(dictionary.Remove(pelmar::NewString("alpha")));
        EXPECT_FALSE(dictionary.Remove(pelmar::NewString("alpha")));
        dictionary.Set(pelmar::NewString("zeta"), 10); // replacing keeps the place
        dictionary.Add(pelmar::NewString("alpha"), 11);    // re-adding goes last

        std::vector<std::string> keys;
        for (PelmarString* key : dictionary.Keys())
            keys.push_back(pelmar::ToUtf8(key));
        EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "mid", "omega", "beta", "kappa", "alpha"}));
        // Values follow the order of the keys: zeta shows its replaced 10 in first place and alpha
        // its new 11 at the end.
        EXPECT_EQ(std::vector<int32_t>(dictionary.Values().begin(), dictionary.Values().end()),
                  (std::vector<int32_t>{10, 2, 3, 4, 5, 11}));
        EXPECT_EQ(dictionary[pelmar::NewString("kappa")], 5);

        struct Case
        {
            const char* what;
            std::function<void()> call;
            const char* exception;
        };
        // Add refuses a key that is present, where Set replaces its value. Indexing a missing key
        // raises and does not insert it as std::map would. A default-made handle refers to no
        // dictionary, so using it is a null reference.
        const Case cases[] = {
            {"duplicate", [&] { dictionary.Add(pelmar::NewString("mid"), 0); }, "System.ArgumentException"},
            {"missing", [&] { dictionary[pelmar::NewString("none")]; },
             "System.Collections.Generic.KeyNotFoundException"},
            {"null key", [&] { dictionary.ContainsKey(nullptr); }, "System.ArgumentNullException"},
            {"null dictionary", [] { pelmar::DictionaryRef<int32_t, int32_t>().Count(); },
             "System.NullReferenceException"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ClassName(pelmar::CallScript(c.call)), c.exception) << c.what;

        // Integer keys, deliberately unsorted, show that the order comes from insertion and not
        // from key value.
        auto numbers = pelmar::DictionaryRef<int32_t, double>::New();
        for (int32_t key : {50, 7, 1000, -3})
            numbers.Set(key, key * 0.5);
        EXPECT_EQ(std::vector<int32_t>(numbers.Keys().begin(), numbers.Keys().end()),
                  (std::vector<int32_t>{50, 7, 1000, -3}));
        double value = 0;
        EXPECT_TRUE(numbers.TryGetValue(1000, value));
        EXPECT_EQ(value, 500);
    });
    EXPECT_EQ(exc, nullptr);
}

TEST_F(ScriptCoreTest, HandlesViewScriptStorageWithoutCopies)
{
    PelmarObject* exc = pelmar::CallScript([&] {
        // Length counts UTF-16 units: the text has 5 of them but takes 7 bytes in UTF-8.
        pelmar::StringRef text = pelmar::StringRef::New("Grüße");
        EXPECT_EQ(text.Length(), 5);
        EXPECT_EQ(text.View(), u"Grüße");
        // Equal addresses prove that the view reads the script string's own characters; equal
        // contents alone would also pass for a copy.
        EXPECT_EQ(static_cast<const void*>(text.View().data()),
                  static_cast<const void*>(pelmar_string_data(text.Get())));
        EXPECT_EQ(text.Utf8(), "Grüße");

        auto array = pelmar::ArrayRef<float>::New(3);
        array.MutableElements()[1] = 4.5f;
        EXPECT_EQ(array[1], 4.5f);
        // The elements start directly after the array header, at a fixed distance from the object
        // itself.
        EXPECT_EQ(static_cast<const void*>(array.Elements().data()),
                  static_cast<const void*>(reinterpret_cast<char*>(array.Get()) + PELMAR_ARRAY_HEADER_SIZE));

        auto list = pelmar::ListRef<PelmarString*>::New();
        for (const char* item : {"a", "b", "c", "d", "e"})
            list.Add(pelmar::NewString(item));
        EXPECT_EQ(list.Count(), 5);
        EXPECT_EQ(list.Elements().size(), 5u);
        EXPECT_EQ(pelmar::ToUtf8(list[4]), "e");
        EXPECT_EQ(ClassName(&list.Get()->object), "System.Collections.Generic.List`1");

        // Index 3 is the first one past an array of three. Arrays and lists report this with
        // different exception classes.
        EXPECT_EQ(ClassName(pelmar::CallScript([&] { array[3]; })), "System.IndexOutOfRangeException");
        EXPECT_EQ(ClassName(pelmar::CallScript([&] { list[5]; })), "System.ArgumentOutOfRangeException");
        EXPECT_EQ(ClassName(pelmar::CallScript([] { pelmar::StringRef().View(); })),
                  "System.NullReferenceException");
    });
    EXPECT_EQ(exc, nullptr);
}

TEST_F(ScriptCoreTest, EnumeratingAChangedCollectionRaises)
{
    PelmarObject* exc = pelmar::CallScript([&] {
        auto list = pelmar::ListRef<int32_t>::New();
        auto dictionary = pelmar::DictionaryRef<PelmarString*, int32_t>::New();
        auto set = pelmar::HashSetRef<int32_t>::New();
        for (int32_t i = 0; i < 4; ++i)
        {
            list.Add(i);
            dictionary.Add(pelmar::NewString(std::string(1, static_cast<char>('a' + i))), i);
            set.Add(i);
        }
        struct Case
        {
            const char* what;
            std::function<void()> call;
        };
        // The cases share the three collections and run in this order, so each sees what the
        // earlier ones left. The list is 0, 1, 2, 3, 9 after the first case and 1, 2, 3, 9 after
        // the second. Replacing a dictionary value counts as a change even when the same value is
        // written back, as happens here with key b and value 1.
        const Case cases[] = {
            {"list add", [&] { for (int32_t item : list.Elements()) if (item == 1) list.Add(9); }},
            {"list remove", [&] { for (int32_t item : list.Elements()) if (item == 0) list.RemoveAt(0); }},
            {"list set in the last step", [&] {
                 // The change comes while the last element is visited, when no further element
                 // will be read, so the check has to happen as the loop ends too.
                 const int32_t last = list[list.Count() - 1];
                 for (int32_t item : list.Elements())
                     if (item == last)
                         list.Set(0, 5);
             }},
            {"dictionary remove", [&] {
                 for (PelmarString* key : dictionary.Keys())
                     dictionary.Remove(key);
             }},
            {"dictionary value replaced", [&] { for (int32_t value : dictionary.Values()) dictionary.Set(dictionary.Keys()[0], value); }},
            {"set clear", [&] { for (int32_t item : set.Elements()) if (item == 2) set.Clear(); }},
            {"view read after a change", [&] {
                 // No loop is involved: reading an element through an outdated view must raise by
                 // itself.
                 auto view = list.Elements();
                 list.Add(1);
                 (void)view[0];
             }},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ClassName(pelmar::CallScript(c.call)), "System.InvalidOperationException") << c.what;

        // Reading without changing raises nothing, and neither does a change
        // once the enumeration is over.
        auto numbers = pelmar::ListRef<int32_t>::New();
        for (int32_t i = 1; i <= 3; ++i)
            numbers.Add(i);
        int32_t sum = 0;
        for (int32_t item : numbers.Elements())
            sum += item;
        // Allowed because the loop above has finished with its view. The Elements() call below
        // takes a new one, which sees all four items.
        numbers.Add(4);
        EXPECT_EQ(sum, 6);
        EXPECT_EQ(numbers.Elements().Span().size(), 4u);
    });
    EXPECT_EQ(exc, nullptr);
}

TEST_F(ScriptCoreTest, FloatingKeysCompareAsEqualsDoes)
{
    PelmarObject* exc = pelmar::CallScript([&] {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        auto dictionary = pelmar::DictionaryRef<double, int32_t>::New();
        // Enough distinct keys that both zeros would land in different chains.
        for (int32_t i = 1; i <= 40; ++i)
            dictionary.Set(i * 0.25, i);
        // Both zeros are one key and all NaNs are another, whatever their sign, so the four calls
        // add two entries to the 40 and the count is 42. The later Set of each pair wins, which
        // leaves 2 and 4.
        dictionary.Set(0.0, 1);
        dictionary.Set(-0.0, 2);
        dictionary.Set(nan, 3);
        dictionary.Set(-nan, 4);
        EXPECT_EQ(dictionary.Count(), 42);
        EXPECT_EQ(dictionary[0.0], 2);
        EXPECT_EQ(dictionary[nan], 4);
        // Add must find the entry stored under positive zero and treat negative zero as a
        // duplicate.
        EXPECT_EQ(ClassName(pelmar::CallScript([&] { dictionary.Add(-0.0, 5); })), "System.ArgumentException");

        auto set = pelmar::HashSetRef<float>::New();
        EXPECT_TRUE(set.Add(std::numeric_limits<float>::quiet_NaN()));
        EXPECT_FALSE(set.Add(std::numeric_limits<float>::quiet_NaN()));
        EXPECT_TRUE(set.Contains(std::numeric_limits<float>::quiet_NaN()));

        auto list = pelmar::ListRef<float>::New();
        list.Add(1.0f);
        list.Add(std::numeric_limits<float>::quiet_NaN());
        // A search with the == operator would never find NaN, so this shows that lists use the
        // same equality as the keyed collections.
        EXPECT_EQ(list.IndexOf(std::numeric_limits<float>::quiet_NaN()), 1);
    });
    EXPECT_EQ(exc, nullptr);
}
} // namespace
} // namespace authoringtest
