// The preference store's file: values of every kind survive a restart, a
// torn write leaves the previous file whole, and a damaged file is refused.
#include "Platform/Foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace UserDefaultsTestsFile
{

namespace UserDefaultsTests
{
    using foundation::PreferenceValue;
    using foundation::UserDefaults;

    // Gives each test its own temporary folder. The store's path lies in a Preferences subfolder
    // that is not created here, so tests can see whether the store makes it.
    class UserDefaultsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/tavrin-prefs-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_Folder = pattern;
            m_Path = m_Folder + "/Preferences/app.prefs";
        }
        void TearDown() override
        {
            const std::string command = "rm -rf '" + m_Folder + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
        // Stream buffer iterators read raw bytes without skipping whitespace. A file that cannot
        // be opened gives an empty vector.
        std::vector<uint8_t> ReadFile(const std::string& path)
        {
            std::ifstream in(path, std::ios::binary);
            return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Replaces the file's content but makes no folders, so the parent folder has to exist
        // first.
        void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::string m_Folder;
        std::string m_Path;
    };

    // The first store goes out of scope before the second is made, so what the second one finds
    // can only come from the file.
    TEST_F(UserDefaultsTest, EveryKindOfValueSurvivesARestart)
    {
        {
            UserDefaults store(m_Path);
            EXPECT_FALSE(store.Load()) << "no file yet";
            store.SetObject("quality", PreferenceValue::Integer(3, 'i'));
            // Below the 32-bit minimum of -2147483648, so a value cut to 32 bits on the way would
            // not compare equal.
            store.SetObject("wide", PreferenceValue::Integer(-5000000000LL, 'q'));
            store.SetObject("flag", PreferenceValue::Boolean(true));
            // 2.5 has an exact binary form, so the comparison after the restart can be exact.
            store.SetObject("ratio", PreferenceValue::Float(2.5));
            // The last two bytes are one UTF-8 character, which checks that bytes above 127 come
            // back unchanged.
            store.SetObject("name", PreferenceValue::String("caf\xc3\xa9"));
            store.SetObject("gone", PreferenceValue::String("x"));
            store.RemoveObject("gone");
            ASSERT_TRUE(store.Synchronize()) << "the folder is made on the first write";
        }
        UserDefaults restarted(m_Path);
        ASSERT_TRUE(restarted.Load());
        // Checks the pointer first, since a missing key gives null and the next line dereferences
        // it.
        ASSERT_NE(restarted.ObjectForKey("quality"), nullptr);
        EXPECT_EQ(*restarted.ObjectForKey("quality"), PreferenceValue::Integer(3, 'i'));
        EXPECT_EQ(*restarted.ObjectForKey("wide"), PreferenceValue::Integer(-5000000000LL, 'q'));
        EXPECT_EQ(*restarted.ObjectForKey("flag"), PreferenceValue::Boolean(true));
        EXPECT_EQ(*restarted.ObjectForKey("ratio"), PreferenceValue::Float(2.5));
        EXPECT_EQ(*restarted.ObjectForKey("name"), PreferenceValue::String("caf\xc3\xa9"));
        EXPECT_EQ(restarted.ObjectForKey("gone"), nullptr);
    }

    TEST_F(UserDefaultsTest, ATornWriteLeavesThePreviousFileWhole)
    {
        UserDefaults store(m_Path);
        store.SetObject("quality", PreferenceValue::Integer(2, 'i'));
        ASSERT_TRUE(store.Synchronize());
        const std::vector<uint8_t> before = ReadFile(m_Path);

        // A crash in the middle of the next write leaves half a temporary
        // file beside the store; the store itself is untouched.
        std::vector<uint8_t> next = UserDefaults::Serialize({{"quality", PreferenceValue::Integer(5, 'i')}});
        // Half of a valid image stands for the write that was cut off.
        next.resize(next.size() / 2);
        // This is the temporary name the store itself uses, so the leftover sits where the next
        // write has to go.
        WriteFile(m_Path + ".tmp", next);

        // Loading must take the old value 2 from the main file and pay no attention to the
        // leftover.
        UserDefaults restarted(m_Path);
        ASSERT_TRUE(restarted.Load());
        EXPECT_EQ(*restarted.ObjectForKey("quality"), PreferenceValue::Integer(2, 'i'));

        // The next write replaces the leftover and the file.
        restarted.SetObject("quality", PreferenceValue::Integer(5, 'i'));
        ASSERT_TRUE(restarted.Synchronize());
        UserDefaults again(m_Path);
        ASSERT_TRUE(again.Load());
        EXPECT_EQ(*again.ObjectForKey("quality"), PreferenceValue::Integer(5, 'i'));
        struct stat info;
        EXPECT_NE(::stat((m_Path + ".tmp").c_str(), &info), 0) << "no temporary file is left";
        // The bytes differ because the value went from 2 to 5, so the main file really was
        // replaced.
        EXPECT_NE(ReadFile(m_Path), before);
    }

    TEST_F(UserDefaultsTest, ADamagedFileIsRefusedWhole)
    {
        const std::vector<uint8_t> good = UserDefaults::Serialize(
            {{"a", PreferenceValue::Integer(1, 'i')}, {"b", PreferenceValue::String("text")}});
        std::map<std::string, PreferenceValue> values;
        // Leaves two entries in the map. The first refused call below must therefore empty it, not
        // merely add nothing.
        ASSERT_TRUE(UserDefaults::Deserialize(good.data(), good.size(), values));
        EXPECT_EQ(values.size(), 2u);

        // Every truncation and every single flipped byte is refused, leaving
        // nothing half-read.
        for (size_t size = 0; size < good.size(); ++size)
        {
            EXPECT_FALSE(UserDefaults::Deserialize(good.data(), size, values)) << "truncated to " << size;
            EXPECT_TRUE(values.empty());
        }
        for (size_t at = 0; at < good.size(); ++at)
        {
            // A fresh copy each round keeps the damage to a single byte.
            std::vector<uint8_t> bad = good;
            // Flips one bit, so the byte is sure to change. In "text" the first t (0x74) becomes T
            // (0x54), still a well-formed string, so checking the structure alone would not catch
            // it.
            bad[at] ^= 0x20;
            EXPECT_FALSE(UserDefaults::Deserialize(bad.data(), bad.size(), values)) << "byte " << at;
        }
        EXPECT_FALSE(UserDefaults::Deserialize(nullptr, 0, values));

        ::mkdir((m_Folder + "/Preferences").c_str(), 0700);
        // Drops the last three bytes, to check that Load refuses a damaged file on disk just as
        // Deserialize refuses it in memory.
        WriteFile(m_Path, std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() - 3)));
        UserDefaults store(m_Path);
        EXPECT_FALSE(store.Load());
        // A refused file leaves the store without values, not even the intact first entry.
        EXPECT_EQ(store.ObjectForKey("a"), nullptr);
    }

    TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerOnlyForMissingKeysAndAreNeverWritten)
    {
        UserDefaults store(m_Path);
        // Both keys get a default, but only "mode" is also set, so "volume" answers 7 from the
        // defaults and "mode" answers 4 rather than 1.
        store.RegisterDefaults({{"volume", PreferenceValue::Integer(7, 'i')}, {"mode", PreferenceValue::Integer(1, 'i')}});
        store.SetObject("mode", PreferenceValue::Integer(4, 'i'));
        EXPECT_EQ(store.ObjectForKey("volume")->integer, 7);
        EXPECT_EQ(store.ObjectForKey("mode")->integer, 4);
        ASSERT_TRUE(store.Synchronize());
        UserDefaults restarted(m_Path);
        ASSERT_TRUE(restarted.Load());
        // This store has no defaults registered, so null shows that "volume" did not reach the
        // file, although setting "mode" caused one to be written.
        EXPECT_EQ(restarted.ObjectForKey("volume"), nullptr);
    }

    TEST_F(UserDefaultsTest, NothingChangedWritesNothing)
    {
        UserDefaults store(m_Path);
        // With nothing to write, Synchronize still reports success.
        EXPECT_TRUE(store.Synchronize());
        struct stat info;
        // Looks for the folder rather than the file, since the folder would be the first trace of
        // a write.
        EXPECT_NE(::stat((m_Folder + "/Preferences").c_str(), &info), 0) << "not even the folder is made";
    }
}
} // namespace UserDefaultsTestsFile
