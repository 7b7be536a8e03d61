// The Settings bundle's defaults: the page reader (every default kind, and a
// table of refused pages), the walk of child panes (later entries win, a
// pane naming itself or an ancestor ends, a pane name leaving the bundle is
// refused), and the player preferences answering with those defaults.
#include "PlatformDependent/CommonApple/SettingsBundle.h"

#include "Platform/Foundation/HostFolders.h"
#include "PlatformDependent/CommonApple/PlayerPrefs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SettingsBundleTestsFile
{

namespace SettingsBundleTests
{
    using foundation::PreferenceValue;
    using settingsbundle::Specifier;

    // Builds one settings entry. A null key or value leaves its has-flag false, which is not the
    // same as an empty string or a zero: those count as present. `file` names the page a child
    // pane opens.
    Specifier Entry(const char* type, const char* key, const PreferenceValue* value, const char* file = "")
    {
        Specifier s;
        s.type = type;
        if (key != nullptr)
        {
            s.key = key;
            s.hasKey = true;
        }
        if (value != nullptr)
        {
            s.defaultValue = *value;
            s.hasDefault = true;
        }
        s.file = file;
        return s;
    }

    // Wraps raw entry markup in the smallest valid page. The text is inserted unescaped, so the
    // tests can place comments, entities and broken elements exactly where an entry would stand.
    std::string Page(const std::string& entries)
    {
        return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>PreferenceSpecifiers</key><array>" + entries +
               "</array></dict></plist>";
    }

    // Round trip: what WritePage produces, ParsePage must read back entry by entry in the same
    // order, with absent keys and absent defaults still absent.
    TEST(SettingsPage, EveryDefaultKindReadsBackFromTheWriter)
    {
        const PreferenceValue quality = PreferenceValue::Integer(-3, 'q');
        const PreferenceValue on = PreferenceValue::Boolean(true);
        const PreferenceValue off = PreferenceValue::Boolean(false);
        // 0.1 has no exact binary form, so the equality check below passes only if the writer
        // prints enough digits to restore the same double.
        const PreferenceValue ratio = PreferenceValue::Float(0.1);
        // The ampersand and angle brackets must be escaped by the writer and restored by the
        // reader. The last two bytes are one accented letter in UTF-8 and must pass through
        // unchanged.
        const PreferenceValue text = PreferenceValue::String("a & <b> caf\xc3\xa9");
        const std::vector<Specifier> written = {Entry("PSMultiValueSpecifier", "q", &quality), Entry("PSToggleSwitchSpecifier", "on", &on),
                                                Entry("PSToggleSwitchSpecifier", "off", &off), Entry("PSSliderSpecifier", "r", &ratio),
                                                Entry("PSTextFieldSpecifier", "t", &text), Entry("PSChildPaneSpecifier", nullptr, nullptr, "More")};
        const std::string bytes = settingsbundle::WritePage(written);
        std::vector<Specifier> read;
        ASSERT_TRUE(settingsbundle::ParsePage(bytes.data(), bytes.size(), read)) << bytes;
        // Fatal on a mismatch, because the loop indexes both vectors with the same i.
        ASSERT_EQ(read.size(), written.size());
        for (size_t i = 0; i < read.size(); ++i)
        {
            EXPECT_EQ(read[i].type, written[i].type) << i;
            EXPECT_EQ(read[i].key, written[i].key) << i;
            EXPECT_EQ(read[i].hasKey, written[i].hasKey) << i;
            EXPECT_EQ(read[i].file, written[i].file) << i;
            // Also fatal, so the values are compared only when both sides have one.
            ASSERT_EQ(read[i].hasDefault, written[i].hasDefault) << i;
            if (read[i].hasDefault)
            {
                EXPECT_TRUE(read[i].defaultValue == written[i].defaultValue) << i;
            }
        }
        EXPECT_EQ(read[1].defaultValue.typeCode, 'c') << "booleans keep the boolean type code";
    }

    TEST(SettingsPage, EntitiesCommentsAndOtherKindsOfDefault)
    {
        // The first key mixes reference forms: &#x41; is hexadecimal 65, the letter A, and &#66;
        // is decimal, the letter B. The two named entities follow, giving AB'" in all. The second
        // entry's <string/> is an empty default, which still counts as a default.
        const std::string page = Page(
            "<!-- a comment --><dict><key>Key</key><string>&#x41;&#66;&apos;&quot;</string>"
            "<key>DefaultValue</key><array><string>x</string></array></dict>"
            "<dict><key>Key</key><string>empty</string><key>DefaultValue</key><string/></dict>"
            "<dict><key>Key</key><string>nodefault</string></dict>");
        std::vector<Specifier> read;
        ASSERT_TRUE(settingsbundle::ParsePage(page.data(), page.size(), read));
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[0].key, "AB'\"");
        EXPECT_FALSE(read[0].hasDefault) << "an array default is not kept";
        EXPECT_TRUE(read[1].hasDefault);
        EXPECT_EQ(read[1].defaultValue.text, "");
        EXPECT_FALSE(read[2].hasDefault);
        const std::string noList = "<plist><dict><key>Title</key><string>x</string></dict></plist>";
        // Drops the three entries read above, so the emptiness check speaks for this call alone.
        read.clear();
        EXPECT_TRUE(settingsbundle::ParsePage(noList.data(), noList.size(), read)) << "a page without entries is not an error";
        EXPECT_TRUE(read.empty());
    }

    // Opens `depth` arrays and closes them again: Nested(2) gives <array><array></array></array>.
    // It is well formed at any depth, so only the nesting itself can get a page refused.
    std::string Nested(int depth)
    {
        std::string deep;
        for (int i = 0; i < depth; ++i)
            deep += "<array>";
        for (int i = 0; i < depth; ++i)
            deep += "</array>";
        return deep;
    }

    // Refusal is all or nothing. Most cases put a valid entry before the broken part, so the
    // parser has already met something usable when it fails, and `read` must still come back
    // empty.
    TEST(SettingsPage, MalformedPagesAreRefusedWhole)
    {
        const std::string good = "<dict><key>Key</key><string>k</string><key>DefaultValue</key><integer>1</integer></dict>";
        // Some rows turn on exact values. "</plist>" is 8 characters, so the cut page lacks just
        // its closing tag. The 20-digit integer is above even the unsigned 64-bit maximum of
        // 18446744073709551615. Character 0 is not allowed in XML, and D800 is half of a surrogate
        // pair, not a character.
        const std::string cases[] = {
            "",
            "bplist00\x01\x02",
            "<plist><array></array></plist>",                                     // root is no dictionary
            Page(good).substr(0, Page(good).size() - 8),                          // cut short
            Page(good) + "<dict/>",                                               // trailing element
            Page(good + "<dict><key>Key</key><string>a</string><key>DefaultValue</key><integer>1x</integer></dict>"),
            Page(good + "<dict><key>Key</key><string>a</string><key>DefaultValue</key><integer>99999999999999999999</integer></dict>"),
            Page(good + "<dict><key>Key</key><string>a</string><key>DefaultValue</key><integer></integer></dict>"),
            Page(good + "<dict><key>Key</key><string>a&bogus;</string></dict>"),
            Page(good + "<dict><key>Key</key><string>a&#0;</string></dict>"),
            Page(good + "<dict><key>Key</key><string>a&#xD800;</string></dict>"),
            Page(good + "<dict><string>no key</string></dict>"),
            Page(good + "<dict><key>Key</key><unknown>x</unknown></dict>"),
            Page(good + "<dict><key>Key</key><string>x</strong></dict>"),
            Page(good + Nested(100)),                                             // deeper than 64 levels
        };
        for (const std::string& page : cases)
        {
            // A fresh vector for each page, so entries from one case cannot hide or cause a
            // failure in another.
            std::vector<Specifier> read;
            EXPECT_FALSE(settingsbundle::ParsePage(page.data(), page.size(), read)) << page;
            EXPECT_TRUE(read.empty()) << page;
        }
        std::vector<Specifier> read;
        // Counterpart to the 100-level case: 60 arrays inside plist, dict and array make 63 open
        // elements at the deepest point, which is still accepted. The nested arrays are not
        // dictionaries and add no entry, so one entry is read.
        const std::string fine = Page(good + Nested(60));
        EXPECT_TRUE(settingsbundle::ParsePage(fine.data(), fine.size(), read)) << "the good page itself reads";
        EXPECT_EQ(read.size(), 1u);
    }

    // ---- the walk over a bundle ------------------------------------------------------------

    class SettingsBundleTest : public ::testing::Test
    {
    protected:
        // Creates an application folder with no settings in it. Settings.bundle appears only once
        // a test writes its first page.
        void SetUp() override
        {
            char pattern[] = "/tmp/tavrin-settingsbundle-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_Folder = pattern;
            m_App = m_Folder + "/App.app";
            ASSERT_EQ(mkdir(m_App.c_str(), 0755), 0);
        }
        void TearDown() override
        {
            // The preference file and the main bundle path are process-wide, so both are reset
            // before the folder they point into is deleted. Otherwise later tests would inherit
            // paths to a removed folder.
            PlayerPrefs::Cleanup();
            foundation::SetStandardUserDefaultsPath(nullptr);
            foundation::SetMainBundlePath(nullptr);
            const std::string command = "rm -rf '" + m_Folder + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
        // Writes one page into the bundle. `name` has no extension, in the same form a child pane
        // uses in its `file` field. The function returns void because the fatal assertions inside
        // it require that.
        void WritePage(const char* name, const std::vector<Specifier>& entries)
        {
            // The result is ignored on purpose: from the second page on, the folder already exists
            // and mkdir fails harmlessly.
            mkdir((m_App + "/Settings.bundle").c_str(), 0755);
            const std::string bytes = settingsbundle::WritePage(entries);
            FILE* file = std::fopen((m_App + "/Settings.bundle/" + name + ".plist").c_str(), "wb");
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
            ASSERT_EQ(std::fclose(file), 0);
        }
        std::string m_Folder;
        std::string m_App;
    };

    // The order of the walk decides each value. Visited in sequence, the entries are level=1 from
    // Root, level=2 and after=3 from Child, then after="top" back in Root. The last write for each
    // key stays, leaving 2 and "top".
    TEST_F(SettingsBundleTest, ChildPanesAreWalkedDepthFirstAndLaterEntriesWin)
    {
        const PreferenceValue one = PreferenceValue::Integer(1), two = PreferenceValue::Integer(2), three = PreferenceValue::Integer(3);
        const PreferenceValue top = PreferenceValue::String("top");
        WritePage("Root", {Entry("PSMultiValueSpecifier", "level", &one), Entry("PSChildPaneSpecifier", nullptr, nullptr, "Child"),
                           Entry("PSTextFieldSpecifier", "after", &top), Entry("PSTitleValueSpecifier", "nodefault", nullptr)});
        // The pane "Missing" has no page on disk. The walk passes over it and still returns to
        // Root's remaining entries.
        WritePage("Child", {Entry("PSMultiValueSpecifier", "level", &two), Entry("PSMultiValueSpecifier", "after", &three),
                            Entry("PSChildPaneSpecifier", nullptr, nullptr, "Missing")});
        const auto defaults = settingsbundle::ReadDefaults(m_App);
        // Checked fatally first, as `at` below throws for a key that is not there. Two keys remain
        // out of four keyed entries, because "level" appears twice, "after" twice and "nodefault"
        // carries no value.
        ASSERT_EQ(defaults.size(), 2u);
        EXPECT_EQ(defaults.at("level").integer, 2) << "the child's entry comes after the parent's";
        EXPECT_EQ(defaults.at("after").text, "top") << "the parent's later entry comes after the child pane";
        EXPECT_EQ(defaults.count("nodefault"), 0u);
    }

    // Loop names both itself and its parent Root, so a walk without a check on its ancestors would
    // never return. The entries "a" and "b" stand after the looping panes, which shows that a
    // refused pane is skipped without ending the page that names it.
    TEST_F(SettingsBundleTest, CyclesEndAndPaneNamesStayInsideTheBundle)
    {
        const PreferenceValue one = PreferenceValue::Integer(1), two = PreferenceValue::Integer(2);
        WritePage("Root", {Entry("PSChildPaneSpecifier", nullptr, nullptr, "Loop"), Entry("PSMultiValueSpecifier", "a", &one),
                           Entry("PSChildPaneSpecifier", nullptr, nullptr, "../Outside"),
                           Entry("PSChildPaneSpecifier", nullptr, nullptr, "..")});
        WritePage("Loop", {Entry("PSChildPaneSpecifier", nullptr, nullptr, "Loop"), Entry("PSChildPaneSpecifier", nullptr, nullptr, "Root"),
                           Entry("PSMultiValueSpecifier", "b", &two)});
        // A page outside the bundle that a name with ".." would reach.
        const std::string outside = settingsbundle::WritePage({Entry("PSMultiValueSpecifier", "escaped", &one)});
        // From inside Settings.bundle, "../Outside" leads to this very file. Because the page
        // exists and is valid, the absence of "escaped" proves that the name was refused, not that
        // the file was missing.
        FILE* file = std::fopen((m_App + "/Outside.plist").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(outside.data(), 1, outside.size(), file);
        std::fclose(file);
        const auto defaults = settingsbundle::ReadDefaults(m_App);
        EXPECT_EQ(defaults.size(), 2u);
        EXPECT_EQ(defaults.count("a"), 1u);
        EXPECT_EQ(defaults.count("b"), 1u);
        EXPECT_EQ(defaults.count("escaped"), 0u);
        // An application folder that does not exist and an empty path both give an empty result,
        // not an error.
        EXPECT_TRUE(settingsbundle::ReadDefaults(m_Folder + "/Nowhere.app").empty());
        EXPECT_TRUE(settingsbundle::ReadDefaults("").empty());
    }

    // Covers the two layers behind a read: values the application stored come first, then the
    // defaults registered from the bundle, and the caller's own default is used when neither has
    // an integer.
    TEST_F(SettingsBundleTest, PreferencesAnswerWithTheBundlesDefaultsUntilAValueIsStored)
    {
        const PreferenceValue quality = PreferenceValue::Integer(4);
        // Text that looks like a number is not converted, so the read of "name" falls through to
        // -1.
        const PreferenceValue name = PreferenceValue::String("2");
        const PreferenceValue at = PreferenceValue::Integer(9);
        WritePage("Root", {Entry("PSMultiValueSpecifier", "ZeltoGraphicsQuality", &quality), Entry("PSTextFieldSpecifier", "name", &name),
                           Entry("PSMultiValueSpecifier", "odd@key", &at)});
        // Both paths must be set before Init, which reads the bundle's defaults and registers them
        // with the current user defaults.
        foundation::SetMainBundlePath(m_App.c_str());
        foundation::SetStandardUserDefaultsPath((m_Folder + "/app.prefs").c_str());
        EXPECT_EQ(PlayerPrefs::GetInt("ZeltoGraphicsQuality", -1), -1) << "nothing registered before Init";
        PlayerPrefs::Init();
        EXPECT_EQ(PlayerPrefs::GetInt("ZeltoGraphicsQuality", -1), 4);
        EXPECT_EQ(PlayerPrefs::GetInt("name", -1), -1) << "a string default is not an integer";
        EXPECT_EQ(PlayerPrefs::GetInt("odd@key", -1), -1) << "read under odd_key, registered under odd@key";
        // Stored over the registered 4 without replacing it; the removal at the end of the test
        // brings the 4 back.
        foundation::StandardUserDefaults().SetObject("ZeltoGraphicsQuality", PreferenceValue::Integer(1, 'i'));
        EXPECT_EQ(PlayerPrefs::GetInt("ZeltoGraphicsQuality", -1), 1) << "a stored value wins";
        ASSERT_TRUE(PlayerPrefs::Sync());
        // A new process: the defaults are registered again, the stored value still wins.
        foundation::SetStandardUserDefaultsPath((m_Folder + "/app.prefs").c_str());
        // Registers 4 once more on the reopened preferences. The read still gives 1, so the stored
        // value came back from the file that Sync wrote.
        PlayerPrefs::Init();
        EXPECT_EQ(PlayerPrefs::GetInt("ZeltoGraphicsQuality", -1), 1);
        // Removes only the stored 1. The registered default under it is untouched, so the next
        // read answers 4 and not the caller's -1.
        foundation::StandardUserDefaults().RemoveObject("ZeltoGraphicsQuality");
        EXPECT_EQ(PlayerPrefs::GetInt("ZeltoGraphicsQuality", -1), 4);
    }
}

}
