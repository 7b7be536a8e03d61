/*
 * Checks the option store from text to typed value: how lines split, how parameters replace the
 * text, how defaults apply, and which path values resolve. Most tests fill a local Data and read
 * it back through GetValue, ParameterData or PathParameter, so they share no state. The file test
 * writes a real file in the test temp folder and loads it twice. The last test uses the
 * process-wide options and leaves them empty for whatever runs next.
 */
#include "Runtime/Bootstrap/BootConfig.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BootConfigTestsFile
{

using BootConfig::Data;
using BootConfig::ParameterData;

namespace
{
    struct Expect { const char* key; int index; const char* value; };  // value null: absent

    // The process ID keeps test runs that go on at the same time from overwriting each other's
    // file.
    std::string TempPath(const char* name)
    {
        return std::string(::testing::TempDir()) + "/" + name + "_" + std::to_string(getpid());
    }
}

// Each row is loaded without parameters, so the results come from the text alone.
TEST(BootConfig, ParsesTheTextForms)
{
    struct Case { const char* name; const char* text; std::vector<Expect> expects; };
    const Case cases[] = {
        { "key with value and bare key at the end", "job-worker-count = 3\n\nforce-gfx-st\n",
          { { "job-worker-count", 0, "3" }, { "force-gfx-st", 0, nullptr }, { "job-worker-count", 1, nullptr } } },
        { "keys match without regard to case", "Job-Worker-Count=5",
          { { "job-worker-count", 0, "5" }, { "JOB-WORKER-COUNT", 0, "5" } } },
        { "indented lines, blank lines, CRLF, trailing blanks", "  \t a = one  \r\n\r\n\tb=two\t\r\n",
          { { "a", 0, "one" }, { "b", 0, "two" } } },
        { "empty value", "gfx-enable-gfx-jobs=\n", { { "gfx-enable-gfx-jobs", 0, "" } } },
        { "same key twice keeps both values", "k=first\nk=second\n", { { "k", 0, "first" }, { "k", 1, "second" }, { "k", 2, nullptr } } },
        { "bare key does not swallow the next line", "headless\nnext = 1\n",
          { { "headless", 0, nullptr }, { "next", 0, "1" } } },
        { "bare key with trailing blanks", "headless   \n", { { "headless", 0, nullptr } } },
        { "bare key at the very end", "a=1\nheadless", { { "a", 0, "1" }, { "headless", 0, nullptr } } },
        { "line starting with = gives the empty key", "=orphan\n", { { "", 0, "orphan" } } },
        { "'#' is not a comment", "# note\n", { { "# note", 0, nullptr } } },
        { "value keeps inner blanks and '='", "k = a = b c \n", { { "k", 0, "a = b c" } } },
        { "vertical tab and form feed end values", "a=1\vb=2\fc=3", { { "a", 0, "1" }, { "b", 0, "2" }, { "c", 0, "3" } } },
    };
    for (const Case& c : cases)
    {
        Data config;
        config.InitFromString(nullptr, 0, c.text);
        for (const Expect& e : c.expects)
        {
            if (e.value == nullptr)
            {
                EXPECT_EQ(config.GetValue(e.key, e.index), nullptr) << c.name << ": " << e.key << "[" << e.index << "]";
            }
            else
            {
                const char* got = config.GetValue(e.key, e.index);
                // A missing value ends the whole test here, so the rows after it are not run.
                ASSERT_NE(got, nullptr) << c.name << ": " << e.key << "[" << e.index << "]";
                EXPECT_STREQ(got, e.value) << c.name;
            }
        }
        for (const Expect& e : c.expects)
        {
            // GetValue returns null for a bare key and for an absent one, so the rows for index 0
            // also require the key to exist. Rows with a higher index only probe for the end of
            // the value list.
            if (e.index == 0)
            {
                EXPECT_TRUE(config.HasKey(e.key)) << c.name << ": " << e.key;
            }
        }
    }
}

TEST(BootConfig, CommandLineParametersOverrideTheFile)
{
    Data config;
    // "stray" comes before any key and goes to the empty key. "-job-worker-count" then drops 3 and
    // 4 and collects "7" and "-5"; "-force-gfx-st" drops "false" and takes the lone "-". The last
    // entry starts with a byte that is not ASCII after its minus, which still makes it a key.
    const char* params[] = { "stray", "-job-worker-count", "7", "-5", "-force-gfx-st", "-", "-\xc3\xa9t\xc3\xa9" };
    config.InitFromString(params, 7, "job-worker-count=3\njob-worker-count=4\nforce-gfx-st=false\nother=1   ");

    // A command-line key replaces every value the file gave it; numbers and a
    // lone minus are values of the current key.
    EXPECT_STREQ(config.GetValue("job-worker-count", 0), "7");
    EXPECT_STREQ(config.GetValue("job-worker-count", 1), "-5");
    EXPECT_EQ(config.GetValue("job-worker-count", 2), nullptr);
    EXPECT_TRUE(config.HasKey("force-gfx-st"));
    EXPECT_STREQ(config.GetValue("force-gfx-st", 0), "-");
    EXPECT_STREQ(config.GetValue("", 0), "stray");
    EXPECT_TRUE(config.HasKey("\xc3\xa9t\xc3\xa9"));
    // This line ends the text with blanks and no line break, so it also checks trimming at the
    // terminator.
    EXPECT_STREQ(config.GetValue("other", 0), "1");

    // A key from the command line with no value is present without a value:
    // true for bool options, the default for numbers.
    Data bare;
    const char* params2[] = { "-force-gfx-st", "-job-worker-count" };
    bare.InitFromString(params2, 2, "force-gfx-st=no\njob-worker-count=2\n");
    // The file says "no" and the default is false, so true can only come from the bare key on the
    // command line.
    EXPECT_TRUE((ParameterData<bool>(bare, "force-gfx-st", false).Get()));
    // A result of 2 would mean that the file's value had survived.
    EXPECT_EQ((ParameterData<int>(bare, "job-worker-count", -1).Get()), -1);
}

TEST(BootConfig, TypedParametersParseWithDefaults)
{
    Data config;
    config.InitFromString(nullptr, 0,
        "b-empty=\nb-yes=YES\nb-off=Off\nb-junk=maybe\nb-bare\n"
        "i-good=-12\ni-junk=abc\nu-good=42\nu-junk=x1\ntext=hello\nmulti=1\nmulti=2\n");

    struct BoolCase { const char* key; bool defaultValue; bool expected; };
    // Where the text decides, the default is the opposite of the expected result, so a wrong
    // fallback shows up. "b-junk" appears with both defaults because an unknown word has to follow
    // the default.
    const BoolCase bools[] = {
        { "b-empty", false, true }, { "b-yes", false, true }, { "b-off", true, false },
        { "b-junk", true, true }, { "b-junk", false, false }, { "b-bare", false, true }, { "b-missing", true, true },
    };
    for (const BoolCase& c : bools)
        EXPECT_EQ((ParameterData<bool>(config, c.key, c.defaultValue).Get()), c.expected) << c.key;

    EXPECT_EQ((ParameterData<int>(config, "i-good", 0).Get()), -12);
    // The key exists, so this default comes from the parser after a failed conversion. The next
    // check gets its default from ParameterData, which finds no key and never calls the parser.
    EXPECT_EQ((ParameterData<int>(config, "i-junk", 9).Get()), 9);
    EXPECT_EQ((ParameterData<int>(config, "i-missing", 10).Get()), 10);
    EXPECT_EQ((ParameterData<unsigned int>(config, "u-good", 0).Get()), 42u);
    EXPECT_EQ((ParameterData<unsigned int>(config, "u-junk", 5).Get()), 5u);
    EXPECT_STREQ((ParameterData<const char*>(config, "text", nullptr).Get()), "hello");
    EXPECT_EQ((ParameterData<const char*>(config, "b-bare", nullptr).Get()), nullptr);
    // One object reads any index, and each access looks the key up again.
    ParameterData<int> multi(config, "multi", 0);
    EXPECT_EQ(multi[0], 1);
    EXPECT_EQ(multi[1], 2);
}

TEST(BootConfig, AppendSetAndRemove)
{
    Data config;
    config.Append(nullptr, "x");
    // A null key must be ignored, not stored as the empty key.
    EXPECT_FALSE(config.HasKey(""));
    config.Append("k", nullptr);
    EXPECT_TRUE(config.HasKey("k"));
    EXPECT_EQ(config.GetValue("k", 0), nullptr);
    config.Append("k", "a");
    // The capital "K" has to land on the existing entry, which makes "b" the second value of "k".
    config.Append("K", "b");
    EXPECT_STREQ(config.GetValue("k", 1), "b");
    config.Set("k", "c");
    EXPECT_STREQ(config.GetValue("k", 0), "c");
    // Set dropped both "a" and "b", so only index 0 is left.
    EXPECT_EQ(config.GetValue("k", 1), nullptr);
    EXPECT_EQ(config.GetValue("k", -1), nullptr);
    // A stored key that is only the beginning of the name asked for must not match.
    EXPECT_FALSE(config.HasKey("kk"));
    config.RemoveAll();
    EXPECT_FALSE(config.HasKey("k"));
}

TEST(BootConfig, ReadsFilesSmallAndLargeAndStopsAtAZeroByte)
{
    Data config;
    // This value tells the two outcomes apart: it survives the failed load below and is gone after
    // the successful one.
    config.Append("kept", "yes");
    EXPECT_FALSE(config.InitFromFile(nullptr, 0, "/nonexistent/boot.config"));
    EXPECT_STREQ(config.GetValue("kept", 0), "yes") << "a missing file leaves the options as they were";

    // Larger than the stack buffer, so the temp-memory path is used.
    std::string big;
    // The shortest line, "key0=0" with its line break, has 7 bytes, so 400 lines make at least
    // 2800, well above the 1999 bytes of the stack buffer.
    for (int i = 0; i < 400; ++i)
        big += "key" + std::to_string(i) + "=" + std::to_string(i * 3) + "\n";
    // The length is given because the literal holds a zero byte, at which a plain conversion would
    // stop: 8 bytes of "cut=here", the zero, and 11 bytes for the rest.
    big += std::string("cut=here\0after=gone\n", 20);
    std::string path = TempPath("boot.config");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);

    const char* params[] = { "-key7", "override" };
    ASSERT_TRUE(config.InitFromFile(params, 2, path.c_str()));
    EXPECT_FALSE(config.HasKey("kept"));
    // 399 * 3 = 1197. This key stands near the end of the file, so finding it shows that the text
    // was read well past the stack buffer's size.
    EXPECT_STREQ(config.GetValue("key399", 0), "1197");
    EXPECT_STREQ(config.GetValue("key7", 0), "override");
    EXPECT_STREQ(config.GetValue("cut", 0), "here");
    EXPECT_FALSE(config.HasKey("after"));

    // Opening with "wb" empties the large file first, so the second load sees 7 bytes and goes
    // through the stack buffer.
    f = std::fopen(path.c_str(), "wb");
    std::fputs("small=1", f);
    std::fclose(f);
    ASSERT_TRUE(config.InitFromFile(nullptr, 0, path.c_str()));
    EXPECT_STREQ(config.GetValue("small", 0), "1");
    std::remove(path.c_str());
}

TEST(BootConfig, PathOptionsStayInsideTheDataFolder)
{
    struct Case { const char* value; bool accepted; };
    const Case cases[] = {
        { "profiler.log", true },
        { "Plugins/libxr.so", true },
        { "/etc/passwd", false },
        { "../outside.log", false },
        { "a/../../b", false },
        { "./x", false },
        { "a//b", false },
        { "dir/", false },
        { "", false },
        { "\\\\server\\share", false },
    };
    // Every value is stored with Set, so even the empty one is a present value and is refused for
    // its form, not for being absent.
    for (const Case& c : cases)
    {
        Data config;
        config.Set("profiler-log-file", c.value);
        BootConfig::PathParameter option(config, "profiler-log-file");
        char out[256];
        EXPECT_EQ(option.Resolve("/data", out, sizeof(out)), c.accepted) << c.value;
        if (c.accepted)
        {
            EXPECT_EQ(std::string(out), std::string("/data/") + c.value);
        }
    }
    Data config;
    // A bare key has no value to resolve, so this refusal comes from the null that GetValue
    // returns.
    config.Append("profiler-log-file", nullptr);
    char out[8];
    EXPECT_FALSE(BootConfig::PathParameter(config, "profiler-log-file").Resolve("/data", out, sizeof(out)));
    // The form of this name is accepted, so only its length can fail: "/data/" and the name make
    // 28 characters, and with the terminator 29 bytes would have to fit in 8.
    config.Set("profiler-log-file", "a-rather-long-name.log");
    EXPECT_FALSE(BootConfig::PathParameter(config, "profiler-log-file").Resolve("/data", out, sizeof(out))) << "too long for the buffer";
}

TEST(BootConfig, GlobalConfigurationInitialisesFromParametersAlone)
{
    const char* params[] = { "-headless" };
    BootConfig::Init(params, 1);
    EXPECT_TRUE(BootConfig::HasKey("headless"));
    EXPECT_FALSE(BootConfig::InitFromFileFormatted(nullptr, 0, "%s/%s/%s", "/nonexistent", "Data", "boot.config"));
    // A failed load returns before the store is emptied, so the option set by Init is still there.
    EXPECT_TRUE(BootConfig::HasKey("headless"));
    // Null parameters add nothing, but Init empties the options first. This also keeps "headless"
    // from leaking into other tests in the process.
    BootConfig::Init(nullptr, 0);
    EXPECT_FALSE(BootConfig::HasKey("headless"));
}
} // namespace BootConfigTestsFile
