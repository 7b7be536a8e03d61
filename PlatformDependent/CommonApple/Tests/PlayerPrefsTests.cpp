// The player's preference reads: integer type codes, "@" in keys, defaults,
// and a value written before a restart read after it.
#include "PlatformDependent/CommonApple/PlayerPrefs.h"

#include "Platform/Foundation/UserDefaults.h"
#include "Runtime/Misc/Player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace PlayerPrefsTestsFile
{

namespace PlayerPrefsTests
{
    using foundation::PreferenceValue;

    // Gives each test a temporary folder and preference file of its own, so a value stored by one
    // test cannot answer a read in another.
    class PlayerPrefsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // mkdtemp writes the folder's real name over the X's, so this has to be a writable
            // array and is copied to m_Folder only after the call.
            char pattern[] = "/tmp/tavrin-playerprefs-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_Folder = pattern;
            foundation::SetStandardUserDefaultsPath((m_Folder + "/app.prefs").c_str());
        }
        void TearDown() override
        {
            // Takes back the sync hook that Init installs, so a test that called Init does not
            // leave it to the next one. The default path is then reset before the folder is
            // deleted.
            PlayerPrefs::Cleanup();
            foundation::SetStandardUserDefaultsPath(nullptr);
            const std::string command = "rm -rf '" + m_Folder + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
        std::string m_Folder;
    };

    TEST_F(PlayerPrefsTest, OnlyIntegerValuesAreReadAsIntegers)
    {
        // `read` is what GetInt must return when asked with the default 99, so 99 in a row means
        // the stored value was passed over.
        struct Case { const char* key; PreferenceValue value; int read; };
        const Case cases[] = {
            {"int64", PreferenceValue::Integer(1, 'q'), 1},
            {"char", PreferenceValue::Boolean(true), 1},
            {"false", PreferenceValue::Boolean(false), 0},
            {"short", PreferenceValue::Integer(-7, 's'), -7},
            {"wide", PreferenceValue::Integer(0x100000005LL, 'Q'), 5},
            {"float", PreferenceValue::Float(2.5), 99},
            {"string", PreferenceValue::String("2"), 99},
        };
        for (const Case& c : cases)
            foundation::StandardUserDefaults().SetObject(c.key, c.value);
        for (const Case& c : cases)
            EXPECT_EQ(PlayerPrefs::GetInt(c.key, 99), c.read) << c.key;
        EXPECT_EQ(PlayerPrefs::GetInt("absent", 42), 42);
    }

    TEST_F(PlayerPrefsTest, AtSignsInKeysAreReadAsUnderscores)
    {
        EXPECT_EQ(GetPreferencesKey("a@b@c"), "a_b_c");
        foundation::StandardUserDefaults().SetObject("user_level", PreferenceValue::Integer(8, 'i'));
        EXPECT_EQ(PlayerPrefs::GetInt("user@level", 0), 8);
        // Stored past the key conversion, under the literal key. GetInt looks for "odd_key", finds
        // nothing and returns -1.
        foundation::StandardUserDefaults().SetObject("odd@key", PreferenceValue::Integer(3, 'i'));
        EXPECT_EQ(PlayerPrefs::GetInt("odd@key", -1), -1) << "a stored key with '@' is never found";
    }

    TEST_F(PlayerPrefsTest, AValueSyncedAtPauseIsReadAfterARestart)
    {
        PlayerPrefs::Init();
        foundation::StandardUserDefaults().SetObject("ZeltoGraphicsQuality", PreferenceValue::Integer(2, 'i'));
        SyncPlayerPrefs();  // what ZeltoPause runs
        foundation::SetStandardUserDefaultsPath((m_Folder + "/app.prefs").c_str());  // a new process
        EXPECT_EQ(PlayerPrefs::GetInt("ZeltoGraphicsQuality", 0), 2);
        PlayerPrefs::Cleanup();
        // The setter returns the services it replaces, so swapping in an empty set is how the test
        // reads the current ones. They are put back below.
        PlayerLifecycleServices services = SetPlayerLifecycleServices(PlayerLifecycleServices());
        EXPECT_EQ(services.syncPlayerPrefs, nullptr) << "Cleanup removes the write-back";
        SetPlayerLifecycleServices(services);
    }
}
} // namespace PlayerPrefsTestsFile
