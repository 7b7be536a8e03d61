/*
 * Follows the list of quality levels from its built-in defaults through repair, storage, awakening
 * and applying, and reads two older stored forms. Most tests fill a settings object through
 * SetQualityLevels, which takes the list and index as they are, and then either repair it directly
 * or pass it through Write, Read and AwakeFromLoad. The older forms are small structs that write
 * under the real type names with a lower version number. Awakening and applying reach process-wide
 * texture limits and hooks, which the fixture puts back. One further test covers the memoryless
 * depth request, which depends on the player settings and not on the levels.
 */
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/Tests/SettingsTestSupport.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Tools/DataFolderWriter/DataFolderSettings.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace QualitySettingsTestsFile
{

namespace quality_settings_tests
{
    using settings_test_support::Make;
    using settings_test_support::Owned;
    using settings_test_support::Read;
    using settings_test_support::Write;

    // The hooks are plain functions without a context argument, so tests pass values in and counts
    // out through these two statics.
    int s_Preference = 0;
    int s_Reapplied = 0;
    // Any other key answers -100, which would clamp to the first level, so a test expecting level
    // 1 or 2 fails if the wrong key is asked for.
    int ReadPreference(const char* key, int) { return std::string(key) == "ZeltoGraphicsQuality" ? s_Preference : -100; }
    void CountReapply() { ++s_Reapplied; }

    // The records keep their default values, among them the name "Very Low", which is how the
    // repair tests recognise a level nobody filled in. A count of 0 gives the empty list.
    dynamic_array<QualitySetting> Levels(size_t count)
    {
        dynamic_array<QualitySetting> levels(kMemTempAlloc);
        levels.resize_initialized(count);
        return levels;
    }

    // Puts back what loading quality settings changes process-wide.
    class QualitySettingsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Awakening applies the current level's texture limit to the whole process, so the old
            // one is kept for TearDown.
            m_MasterLimit = Texture::GetMasterTextureLimit();
            s_Reapplied = 0;
        }
        void TearDown() override
        {
            // Clearing both hooks keeps later tests from reading this file's preference or adding
            // to its counter.
            QualitySettings::SetPreferenceReader(nullptr);
            QualitySettings::SetResolutionReapplier(nullptr);
            Texture::SetMasterTextureLimit(m_MasterLimit, false);
            Texture::SetAnisoLimit(Texture::kAnisoEnable);
        }

    private:
        int32_t m_MasterLimit = 0;
    };

    // A level record of version 1: vertical sync was a switch.
    struct Version1Level
    {
        core::string name = "Old";
        int32_t pixelLightCount = 0;
        bool syncToVBL = false;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // The version travels with each record, apart from the manager's own, and tells the
            // reader that syncToVBL is to be turned into a vSyncCount.
            transfer.SetVersion(1);
            transfer.Transfer(name, "name");
            transfer.Transfer(pixelLightCount, "pixelLightCount");
            transfer.Transfer(syncToVBL, "syncToVBL");
            transfer.Align();
        }
        // The real type's name, so that the stored record is taken for a QualitySetting.
        static const char* GetTypeString() { return "QualitySetting"; }
    };

    // The manager at version 4: a level list, and the current level chosen
    // per platform.
    struct Version4Manager
    {
        // The three stored indices, 0, 1 and 3, all differ, so the index read back shows which
        // field was used.
        int32_t current = 0;
        std::vector<Version1Level> levels;
        int32_t mobile = 1;
        int32_t standalone = 3;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(4);
            transfer.Transfer(current, "m_CurrentQuality");
            transfer.Transfer(levels, "m_QualitySettings");
            transfer.Align();
            transfer.Transfer(mobile, "m_DefaultMobileQuality");
            transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
        }
        static const char* GetTypeString() { return "QualitySettings"; }
    };

    // The manager at version 2: six levels in named fields.
    struct Version2Manager
    {
        // Levels in the present layout, stored as six separate fields and not as a list, so their
        // number is fixed by the form.
        QualitySetting levels[6];
        int32_t mobile = 4;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // Keys of the stored fields, not the names the levels end up with: the one under
            // "Fantastic" reads back as "Ultra".
            static const char* const kNames[6] = { "Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic" };
            transfer.SetVersion(2);
            transfer.Transfer(mobile, "m_DefaultMobileQuality");
            for (int i = 0; i < 6; ++i)
                transfer.Transfer(levels[i], kNames[i]);
        }
        static const char* GetTypeString() { return "QualitySettings"; }
    };

    // Puts a manager into a context slot for the length of a scope and then restores what was
    // there. It owns neither object, so the manager has to be declared before it and thereby
    // outlive it.
    class ScopedSlot
    {
    public:
        // The previous manager is fetched in the initialiser list, before the body overwrites the
        // slot; the other way round the destructor would put the test's own manager back.
        ScopedSlot(int slot, Object* manager) : m_Slot(slot), m_Previous(GetManagerPtrFromContext(slot))
        {
            SetManagerPtrInContext(slot, manager);
        }
        ~ScopedSlot() { SetManagerPtrInContext(m_Slot, m_Previous); }
        ScopedSlot(const ScopedSlot&) = delete;
        ScopedSlot& operator=(const ScopedSlot&) = delete;

    private:
        int m_Slot;
        Object* m_Previous;
    };
}

using quality_settings_tests::QualitySettingsTest;

TEST_F(QualitySettingsTest, ResetBuildsTheSixBuiltInLevelsWithUltraCurrent)
{
    // Nothing is filled in afterwards, so all values below are the ones the object starts with.
    auto settings = quality_settings_tests::Make<QualitySettings>();
    ASSERT_EQ(6, settings->GetQualitySettingsCount());
    EXPECT_EQ(5, settings->GetCurrentIndex());
    const char* const names[] = { "Very Low", "Low", "Medium", "High", "Very High", "Ultra" };
    const int32_t antiAliasing[] = { 0, 0, 0, 0, 2, 2 };
    const int32_t skinWeights[] = { 1, 2, 2, 2, 4, 255 };
    const float lodBias[] = { 0.3f, 0.4f, 0.7f, 1.0f, 1.5f, 2.0f };
    const int32_t budgets[] = { 4, 16, 64, 256, 1024, 4096 };
    for (int i = 0; i < 6; ++i)
    {
        const QualitySetting& level = settings->GetQualityForIndex(i);
        EXPECT_STREQ(names[i], level.name.c_str());
        EXPECT_EQ(antiAliasing[i], level.antiAliasing) << i;
        EXPECT_EQ(skinWeights[i], level.skinWeights) << i;
        EXPECT_FLOAT_EQ(lodBias[i], level.lodBias) << i;
        EXPECT_EQ(budgets[i], level.particleRaycastBudget) << i;
        // The cascade split is the same in all six levels, unlike the values in the tables above.
        EXPECT_FLOAT_EQ(0.46666667f, level.shadowCascade4Split.z) << i;
    }
    EXPECT_EQ(4, settings->GetQualityForIndex(5).shadowCascades);
    // No temporary distance has been set, so the answer is that of the current level, Ultra.
    EXPECT_FLOAT_EQ(150.0f, settings->GetShadowDistanceForRendering());
}

TEST_F(QualitySettingsTest, CheckConsistencySnapsEveryLevelToSupportedValues)
{
    struct Case
    {
        int32_t antiAliasing, cascades, skinWeights;
        float lodBias;
        int32_t expectedAntiAliasing, expectedCascades, expectedSkinWeights;
        float expectedLodBias;
    };
    // Antialiasing drops to the nearest of 0, 2, 4 and 8, so 3 gives 2, 6 gives 4 and 1 gives 0.
    // Cascades drop to 1, 2 or 4 and never below 1. Skin weights go up instead: 3 gives 4, 100
    // gives 255 and -3 gives 0. The level-of-detail bias has a floor of 0.01, so 0.02 is kept.
    const Case cases[] = {
        { 3, 3, 3, 0.0f, 2, 2, 4, 0.01f },
        { 6, 0, 100, -1.0f, 4, 1, 255, 0.01f },
        { 16, 5, 4, 0.02f, 8, 4, 4, 0.02f },
        { 1, 1, -3, 0.3f, 0, 1, 0, 0.3f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.antiAliasing);
        auto settings = quality_settings_tests::Make<QualitySettings>();
        dynamic_array<QualitySetting> levels = quality_settings_tests::Levels(1);
        levels[0].antiAliasing = c.antiAliasing;
        levels[0].shadowCascades = c.cascades;
        levels[0].skinWeights = c.skinWeights;
        levels[0].lodBias = c.lodBias;
        // The values go in unchanged; only CheckConsistency on the next line snaps them.
        settings->SetQualityLevels(levels, 0);
        settings->CheckConsistency();
        const QualitySetting& level = settings->GetCurrent();
        EXPECT_EQ(c.expectedAntiAliasing, level.antiAliasing);
        EXPECT_EQ(c.expectedCascades, level.shadowCascades);
        EXPECT_EQ(c.expectedSkinWeights, level.skinWeights);
        EXPECT_FLOAT_EQ(c.expectedLodBias, level.lodBias);
    }
}

TEST_F(QualitySettingsTest, CheckConsistencyGivesAnEmptyListTheHighLevelAndClampsTheIndex)
{
    auto settings = quality_settings_tests::Make<QualitySettings>();
    // An empty list has no level for GetCurrent to return, so the repair has to add one before
    // anything reads it.
    settings->SetQualityLevels(quality_settings_tests::Levels(0), 0);
    settings->CheckConsistency();
    ASSERT_EQ(1, settings->GetQualitySettingsCount());
    EXPECT_STREQ("High", settings->GetCurrent().name.c_str());
    // Shows that the added level carries its own settings and is not just a record with the name
    // High.
    EXPECT_EQ(2, settings->GetCurrent().pixelLightCount);
    EXPECT_EQ(0, settings->GetCurrentIndex());

    // Index 9 in a list of three ends at 2, the last level.
    settings->SetQualityLevels(quality_settings_tests::Levels(3), 9);
    settings->CheckConsistency();
    EXPECT_EQ(2, settings->GetCurrentIndex());
}

TEST_F(QualitySettingsTest, ADamagedFileIsRepairedWithAWarningBeforeTheCurrentLevelIsRead)
{
    // Written with an empty list and a current index of 4, then with three
    // levels and an index of 9: both are read as stored and repaired on
    // awakening, never indexed as they are.
    struct Case
    {
        size_t levels;
        int current;
        int expectedCount, expectedCurrent;
        const char* expectedName;
    };
    // The third case covers the lower end, where -7 becomes 0. A list that has levels keeps them,
    // hence the default name "Very Low"; only the empty one receives "High".
    const Case cases[] = { { 0, 4, 1, 0, "High" }, { 3, 9, 3, 2, "Very Low" }, { 2, -7, 2, 0, "Very Low" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.levels);
        auto source = quality_settings_tests::Make<QualitySettings>();
        source->SetQualityLevels(quality_settings_tests::Levels(c.levels), c.current);
        // Starts as true, so the assertion passes only if Read reports success.
        bool failed = true;
        auto read = quality_settings_tests::Read<QualitySettings>(quality_settings_tests::Write(*source), &failed);
        ASSERT_FALSE(failed);
        // Opened after the read, so the warning has to come from awakening and not from reading.
        ScopedLogCapture log;
        read->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
        EXPECT_TRUE(log.Contains("The quality settings held an empty level list or values out of range"));
        EXPECT_EQ(c.expectedCount, read->GetQualitySettingsCount());
        EXPECT_EQ(c.expectedCurrent, read->GetCurrentIndex());
        EXPECT_STREQ(c.expectedName, read->GetCurrent().name.c_str());
    }
}

TEST_F(QualitySettingsTest, TheDataFolderWritersLevelLoadsWithoutRepairAndAppliesItsTextureValues)
{
    auto source = quality_settings_tests::Make<QualitySettings>();
    ASSERT_TRUE(DataFolderSettings::Configure(*source));
    auto read = quality_settings_tests::Read<QualitySettings>(quality_settings_tests::Write(*source));
    // A value the loaded level does not ask for: finding 0 at the end proves that awakening
    // applied the level.
    Texture::SetMasterTextureLimit(3, false);
    ScopedLogCapture log;
    read->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
    // A fragment of the repair warning, so its absence means that the writer's level was already
    // within range.
    EXPECT_FALSE(log.Contains("quality settings held"));
    ASSERT_EQ(1, read->GetQualitySettingsCount());
    EXPECT_EQ(0, read->GetCurrentIndex());
    EXPECT_STREQ("High", read->GetCurrent().name.c_str());
    EXPECT_EQ(0, read->GetCurrent().antiAliasing);
    EXPECT_EQ(0, Texture::GetMasterTextureLimit());
}

TEST_F(QualitySettingsTest, ThePreferenceChoosesTheLevelClampedToTheList)
{
    QualitySettings::SetPreferenceReader(&quality_settings_tests::ReadPreference);
    struct Case
    {
        int preference, expected;
    };
    // The stored index is 0 in every case, so the results 2 and 1 can only come from the
    // preference. With three levels, 7 is cut to 2 and -4 is raised to 0.
    for (const Case& c : { Case{ -4, 0 }, Case{ 7, 2 }, Case{ 1, 1 } })
    {
        SCOPED_TRACE(c.preference);
        // Set before awakening, since that is when the preference is read.
        quality_settings_tests::s_Preference = c.preference;
        auto settings = quality_settings_tests::Make<QualitySettings>();
        settings->SetQualityLevels(quality_settings_tests::Levels(3), 0);
        settings->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
        EXPECT_EQ(c.expected, settings->GetCurrentIndex());
    }
}

TEST_F(QualitySettingsTest, ExpensiveSettingsAreReappliedOnlyWhenAntialiasingOrVSyncChange)
{
    QualitySettings::SetResolutionReapplier(&quality_settings_tests::CountReapply);
    auto settings = quality_settings_tests::Make<QualitySettings>();
    // Level 1 changes only the shadow distance from level 0, which is cheap; level 2 changes the
    // vertical sync, which needs the resolution applied again.
    dynamic_array<QualitySetting> levels = quality_settings_tests::Levels(3);
    levels[1].shadowDistance = 99.0f;
    levels[2].vSyncCount = 1;
    settings->SetQualityLevels(levels, 0);
    settings->ApplySettings(1, true);
    EXPECT_EQ(0, quality_settings_tests::s_Reapplied);
    // The vertical sync changes here, but the false argument holds the expensive part back.
    settings->ApplySettings(2, false);
    EXPECT_EQ(0, quality_settings_tests::s_Reapplied);
    // Same index as before, yet the count goes up: the change held back by the previous call is
    // still due.
    settings->ApplySettings(2, true);
    EXPECT_EQ(1, quality_settings_tests::s_Reapplied);
    // No level has this index, so nothing is applied and the count stays at 1.
    settings->ApplySettings(-1, true);
    EXPECT_EQ(1, quality_settings_tests::s_Reapplied);
}

TEST_F(QualitySettingsTest, ATemporaryShadowDistanceIsNeverNegative)
{
    auto settings = quality_settings_tests::Make<QualitySettings>();
    // The temporary distance replaces the level's own, so the answer is 0 and neither -5 nor the
    // 150 of the built-in current level.
    settings->SetShadowDistanceTemporarily(-5.0f);
    EXPECT_EQ(0.0f, settings->GetShadowDistanceForRendering());
    settings->SetShadowDistanceTemporarily(12.5f);
    EXPECT_EQ(12.5f, settings->GetShadowDistanceForRendering());
}

TEST_F(QualitySettingsTest, LevelsReadBackFieldByField)
{
    auto source = quality_settings_tests::Make<QualitySettings>();
    // Only the second level is changed and made current, so levels read back in the wrong order,
    // or a lost index, would show.
    dynamic_array<QualitySetting> levels = quality_settings_tests::Levels(2);
    levels[1].name = "Try-on";
    levels[1].vSyncCount = 2;
    levels[1].particleRaycastBudget = 77;
    levels[1].asyncUploadPersistentBuffer = false;
    levels[1].resolutionScalingFixedDPIFactor = 1.5f;
    source->SetQualityLevels(levels, 1);
    auto read = quality_settings_tests::Read<QualitySettings>(quality_settings_tests::Write(*source));
    ASSERT_EQ(2, read->GetQualitySettingsCount());
    EXPECT_EQ(1, read->GetCurrentIndex());
    const QualitySetting& level = read->GetQualityForIndex(1);
    EXPECT_STREQ("Try-on", level.name.c_str());
    EXPECT_EQ(2, level.vSyncCount);
    EXPECT_EQ(77, level.particleRaycastBudget);
    EXPECT_FALSE(level.asyncUploadPersistentBuffer);
    EXPECT_EQ(1.5f, level.resolutionScalingFixedDPIFactor);
}

TEST_F(QualitySettingsTest, MemorylessDepthFollowsThePlayerSettingsModeAndSceneUnloadsResetTheRequest)
{
    auto player = quality_settings_tests::Make<PlayerSettings>();
    // The requester finds the mode through this manager slot, so changes made to the player object
    // below take effect at once.
    quality_settings_tests::ScopedSlot slot(ManagerContext::kPlayerSettings, player.get());
    MemorylessRequester& requester = GetMemorylessRequester();
    // Mode 2 follows the request, so asking for false gives false.
    player->framebufferDepthMemorylessMode = 2;
    requester.RequestFramebufferDepth(false);
    EXPECT_FALSE(requester.IsFramebufferDepthMemoryless());
    // A handle no scene has: only the requester acts on it.
    GlobalCallbacks::Get().sceneUnloaded.Invoke(0x7ffffff0);
    // Unloading a scene sets the request back to true, and mode 2 passes that on without counting
    // as forced.
    EXPECT_TRUE(requester.IsFramebufferDepthMemoryless());
    EXPECT_FALSE(requester.IsFramebufferDepthMemorylessModeForced());
    // Mode 1 wins over the request: the answer stays true although false was asked for, and it is
    // reported as forced.
    player->framebufferDepthMemorylessMode = 1;
    requester.RequestFramebufferDepth(false);
    EXPECT_TRUE(requester.IsFramebufferDepthMemoryless());
    EXPECT_TRUE(requester.IsFramebufferDepthMemorylessModeForced());
    // In mode 0 the depth buffer is not memoryless.
    player->framebufferDepthMemorylessMode = 0;
    EXPECT_FALSE(requester.IsFramebufferDepthMemoryless());
    // The requester is shared by the process and keeps its last request, so it is left as a scene
    // unload would leave it.
    requester.RequestFramebufferDepth(true);
}

TEST_F(QualitySettingsTest, Version4DataTakesTheMobileLevelAndTheSixLevelsGetTheirNames)
{
    quality_settings_tests::Version4Manager form;
    for (int i = 0; i < 6; ++i)
    {
        // Every level is written with the name "Old", so the names checked below must have been
        // given by position while reading.
        form.levels.emplace_back();
        form.levels.back().pixelLightCount = 10 + i;
        // Only the third level has the switch on, so it alone should read back with a vSyncCount
        // of 1.
        form.levels.back().syncToVBL = i == 2;
    }
    auto read = settings_test_support::SafeReadForm<QualitySettings>(form);
    ASSERT_EQ(6, read->GetQualitySettingsCount());
    // The mobile index, not the stored current index 0 or the standalone index 3.
    EXPECT_EQ(1, read->GetCurrentIndex());
    const char* const names[] = { "Very Low", "Low", "Medium", "High", "Very High", "Ultra" };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_STREQ(names[i], read->GetQualityForIndex(i).name.c_str());
        EXPECT_EQ(10 + i, read->GetQualityForIndex(i).pixelLightCount);
        EXPECT_EQ(i == 2 ? 1 : 0, read->GetQualityForIndex(i).vSyncCount);
    }
}

TEST_F(QualitySettingsTest, Version2DataReadsTheNamedLevelsOverTheBuiltInOnes)
{
    quality_settings_tests::Version2Manager form;
    for (int i = 0; i < 6; ++i)
    {
        form.levels[i].pixelLightCount = 20 + i;
        // Written as 1 but expected as 0 below: the projection stored in this old form is not
        // kept.
        form.levels[i].shadowProjection = 1;
    }
    auto read = settings_test_support::SafeReadForm<QualitySettings>(form);
    ASSERT_EQ(6, read->GetQualitySettingsCount());
    // This form stores no current index, so the mobile one, 4, takes its place.
    EXPECT_EQ(4, read->GetCurrentIndex());
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(20 + i, read->GetQualityForIndex(i).pixelLightCount);
        EXPECT_EQ(0, read->GetQualityForIndex(i).shadowProjection);
    }
    // The stored record carries only the default name, so "Ultra" has to come from the built-in
    // level.
    EXPECT_STREQ("Ultra", read->GetQualityForIndex(5).name.c_str());
}
} // namespace QualitySettingsTestsFile
