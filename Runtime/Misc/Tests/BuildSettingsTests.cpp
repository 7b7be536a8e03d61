/*
 * Checks how build settings survive a write and read, and what start-up accepts of them. Most
 * tests build an object in memory, send it through Write and Read, and judge the copy, so the
 * stored layout is tested together with the getters. The start-up test also puts an object in the
 * global build settings slot, because CheckBuildSettingsForStartup takes no settings argument and
 * finds them there. Log text counts as part of the result: refused data has to leave its message
 * as well as a false answer.
 */
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Tests/SettingsTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Tools/DataFolderWriter/DataFolderSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BuildSettingsTestsFile
{

namespace build_settings_tests
{
    using settings_test_support::Make;
    using settings_test_support::Owned;
    using settings_test_support::Read;
    using settings_test_support::Write;

    // Builds settings in memory without touching the manager slot. The default version is the
    // lowest one the case table below expects to be accepted, so a test that is not about versions
    // gets compatible data.
    Owned<BuildSettings> WithScenes(std::initializer_list<const char*> scenes, const char* version = "5.0.0a1")
    {
        Owned<BuildSettings> settings = Make<BuildSettings>();
        for (const char* scene : scenes)
            settings->m_Scenes.emplace_back(scene);
        settings->m_Version = version;
        return settings;
    }

    // Puts a build settings object in slot 10 for the test's duration.
    class ScopedSlot
    {
    public:
        // The old pointer is read in the initializer list, before the body overwrites the slot;
        // the other way round the destructor would put the test's own object back. Passing null
        // stands for a player without build settings.
        explicit ScopedSlot(Object* manager) : m_Previous(GetManagerPtrFromContext(ManagerContext::kBuildSettings))
        {
            SetManagerPtrInContext(ManagerContext::kBuildSettings, manager);
        }
        ~ScopedSlot() { SetManagerPtrInContext(ManagerContext::kBuildSettings, m_Previous); }
        // A copy would write the remembered pointer back a second time, possibly after another
        // scope had filled the slot.
        ScopedSlot(const ScopedSlot&) = delete;
        ScopedSlot& operator=(const ScopedSlot&) = delete;

    private:
        // Not owned, and neither is the installed object: the caller's Owned pointer has to
        // outlive this scope, as the inner blocks in the start-up test ensure.
        Object* m_Previous;
    };
}

TEST(BuildSettingsTest, ScenesGetRuntimeNamesAndOutOfRangeIndexesGiveNothing)
{
    auto settings = build_settings_tests::WithScenes({ "Assets/A.zelto", "Assets/B.zelto", "Assets/C.zelto" });
    // The runtime names come from the position in the list, not from the stored path: entry 2,
    // Assets/C.zelto, is expected as level2. m_Scenes itself keeps the authored paths after
    // AwakeFromLoad, which the check on entry 1 pins down.
    auto read = build_settings_tests::Read<BuildSettings>(build_settings_tests::Write(*settings));
    read->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
    EXPECT_STREQ("level0", read->GetScenePathName(0).c_str());
    EXPECT_STREQ("level2", read->GetScenePathName(2).c_str());
    // Three scenes give the valid indexes 0 to 2, so 3 is the first one past the end and -1 lies
    // just below the range. Both must give an empty name.
    EXPECT_STREQ("", read->GetScenePathName(3).c_str());
    EXPECT_STREQ("", read->GetScenePathName(-1).c_str());
    EXPECT_STREQ("Assets/B.zelto", read->m_Scenes[1].c_str());

    // With no scenes even index 0 is out of range.
    auto empty = build_settings_tests::WithScenes({});
    empty->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
    EXPECT_STREQ("", empty->GetScenePathName(0).c_str());
}

TEST(BuildSettingsTest, DataOlderThanTheOldestCompatibleVersionIsRefusedAndNotReadFurther)
{
    struct Case
    {
        const char* version;
        bool compatible;
    };
    // The rows sit on both sides of the limit. 2019.4.1f1 shows that versions must be compared as
    // numbers: compared as text, its leading 2 would sort before the 5 of 5.0.0a1 and the data
    // would be refused.
    const Case cases[] = { { "4.6.9", false }, { "5.0.0a1", true }, { "2019.4.1f1", true }, { "5.0.0", true }, { "1.6.0", false } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        auto settings = build_settings_tests::WithScenes({ "level0" }, c.version);
        // A marker for how far reading got. One entry is written for each version, so a count of 0
        // in the copy means reading stopped before this list.
        settings->m_GraphicsAPIs.push_back(11);
        // Created anew for each row and before the read, so a message logged for 4.6.9 cannot
        // satisfy or spoil a later row.
        ScopedLogCapture log;
        auto read = build_settings_tests::Read<BuildSettings>(build_settings_tests::Write(*settings));
        EXPECT_EQ(c.compatible, read->IsCompatible());
        EXPECT_EQ(!c.compatible, log.Contains("Incompatible build settings."));
        // Nothing after the version is read from older data.
        EXPECT_EQ(c.compatible ? 1u : 0u, read->m_GraphicsAPIs.size());
    }
}

TEST(BuildSettingsTest, AStoredLayoutWithoutTheVersionKeepsTheOldDefaultAndIsRefused)
{
    auto settings = build_settings_tests::WithScenes({ "level0" });
    ScopedLogCapture log;
    // The object being written holds 5.0.0a1, but the altered layout lacks that field. The reader
    // then keeps the value its own object started with, 1.6.0, which is below the limit, so data
    // of unknown version counts as too old.
    auto read = settings_test_support::SafeReadAltered(*settings, { "BuildSettings:drop:m_Version" });
    EXPECT_STREQ("1.6.0", read->m_Version.c_str());
    EXPECT_FALSE(read->IsCompatible());
    EXPECT_TRUE(log.Contains("Incompatible build settings."));
}

TEST(BuildSettingsTest, ClassHashesReadBackSortedWithUnknownClassesUnderTheirStub)
{
    auto settings = build_settings_tests::WithScenes({ "level0" });
    const Zelto::Type* build = TypeOf<BuildSettings>();
    // A type that stands in for a stored class ID, so that a hash for a class this program does
    // not know still has a key.
    const Zelto::Type* stub = Zelto::Type::GetDeserializationStubForPersistentTypeID(987654);
    ASSERT_NE(nullptr, stub);
    // Each literal is exactly 16 characters, matching the length passed. The two differ, so a hash
    // that ends up under the wrong class is noticed.
    StoredHash128 first{ Hash128("first-hash-bytes", 16) };
    StoredHash128 second{ Hash128("other-hash-bytes", 16) };
    // The stub goes in first on purpose. The copy is expected to list the BuildSettings type
    // first, which shows that reading sorts the entries instead of keeping the written order.
    settings->m_RuntimeClassHashes.emplace_back(stub, second.hash);
    settings->m_RuntimeClassHashes.emplace_back(build, first.hash);
    settings->m_ScriptHashes.emplace_back(first, second);
    auto read = build_settings_tests::Read<BuildSettings>(build_settings_tests::Write(*settings));
    ASSERT_EQ(2u, read->m_RuntimeClassHashes.size());
    EXPECT_EQ(build, read->m_RuntimeClassHashes[0].first);
    EXPECT_EQ(stub, read->m_RuntimeClassHashes[1].first);
    ASSERT_NE(nullptr, read->FindRuntimeClassHash(build));
    EXPECT_EQ(first.hash, *read->FindRuntimeClassHash(build));
    EXPECT_EQ(second.hash, *read->FindRuntimeClassHash(stub));
    // A class that was never stored gives null, not an empty hash, so callers have to test the
    // pointer before reading it.
    EXPECT_EQ(nullptr, read->FindRuntimeClassHash(TypeOf<TestAsset>()));
    ASSERT_EQ(1u, read->m_ScriptHashes.size());
    EXPECT_EQ(second, read->m_ScriptHashes[0].second);
}

TEST(BuildSettingsTest, StartupNeedsCompatibleSettingsThatNameAFirstScene)
{
    core::string scene;
    core::string error;
    {
        // No settings at all: the check must fail with an error that names BuildSettings instead
        // of reading through the null pointer.
        build_settings_tests::ScopedSlot slot(nullptr);
        EXPECT_FALSE(CheckBuildSettingsForStartup(scene, error));
        EXPECT_NE(std::string::npos, std::string(error.c_str()).find("BuildSettings"));
    }
    // An empty scene list is a start-up error, never entry 0 read anyway.
    auto empty = build_settings_tests::Read<BuildSettings>(build_settings_tests::Write(*build_settings_tests::WithScenes({})));
    {
        build_settings_tests::ScopedSlot slot(empty.get());
        EXPECT_FALSE(CheckBuildSettingsForStartup(scene, error));
        EXPECT_STREQ("The build settings list no scene: there is no first scene to load.", error.c_str());
    }
    ScopedLogCapture log;
    auto old = build_settings_tests::Read<BuildSettings>(build_settings_tests::Write(*build_settings_tests::WithScenes({ "level0" }, "4.6.9")));
    {
        build_settings_tests::ScopedSlot slot(old.get());
        EXPECT_FALSE(CheckBuildSettingsForStartup(scene, error));
        EXPECT_STREQ("Incompatible build settings.", error.c_str());
    }
    // Used as built, without a round trip or AwakeFromLoad. The expected scene is therefore the
    // stored entry 0, Assets/First.zelto, and not a name such as level0.
    auto good = build_settings_tests::WithScenes({ "Assets/First.zelto", "Assets/Second.zelto" });
    {
        build_settings_tests::ScopedSlot slot(good.get());
        // The text still holds the refusal from the block above. Without clearing it, the last
        // check could not show that success leaves the error empty.
        error.clear();
        EXPECT_TRUE(CheckBuildSettingsForStartup(scene, error));
        EXPECT_STREQ("Assets/First.zelto", scene.c_str());
        EXPECT_TRUE(error.empty());
    }
}

TEST(BuildSettingsTest, TheDataFolderWritersSettingsAreAcceptedAtStartup)
{
    auto settings = build_settings_tests::Make<BuildSettings>();
    // Ties two components together: what the data folder writer fills in has to pass the same
    // version limit after a round trip, or a folder it wrote would be refused at start-up.
    ASSERT_TRUE(DataFolderSettings::Configure(*settings));
    auto read = build_settings_tests::Read<BuildSettings>(build_settings_tests::Write(*settings));
    EXPECT_TRUE(read->IsCompatible());
    ASSERT_EQ(1u, read->m_Scenes.size());
    EXPECT_STREQ("level0", read->m_Scenes[0].c_str());
    ASSERT_EQ(1u, read->m_GraphicsAPIs.size());
    EXPECT_EQ(11, read->m_GraphicsAPIs[0]);
}
} // namespace BuildSettingsTestsFile
