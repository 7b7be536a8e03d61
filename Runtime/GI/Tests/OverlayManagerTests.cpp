// The GI overlay manager: nothing without a target, the lightmapped
// objects stepped through (wrapping both ways, on its timer unless
// suspended), and the target's runtime texture kept while its data is
// unchanged and made again when it changes. Drawing itself is checked on
// the device in the debug-drawing tests.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/GIHashing.h"
#include "Runtime/GI/OverlayManager.h"
#include "Runtime/GI/Tests/GITestSupport.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace OverlayManagerTestsFile
{
    // Each system has two hashes. kInputs identify a target in the overlay, while kSystem is the
    // radiosity hash its loaded data is filed under, so finding the data means going through the
    // scene mapping.
    const Hash128 kSystem = gitest::HashOf(0xA1, 0xB2);
    const Hash128 kInputs[3] = {gitest::HashOf(0x15, 0x16), gitest::HashOf(0x25, 0x26), gitest::HashOf(0x35, 0x36)};

    // Three lightmapped objects, one per system of the settings in force;
    // the first system's data loaded (a 4 x 4 atlas).
    class OverlayManagerTest : public ::testing::Test
    {
    protected:
        // Order matters here: the settings are filled in and made current, then the runtime
        // manager is created, and the overlay comes last because it is given a pointer to that
        // manager. If the ASSERT fails, the test body is skipped but TearDown still runs, with
        // m_Overlay empty.
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            m_Settings = Object::Produce<LightmapSettings>();
            m_Settings->Reset();
            m_Settings->GetWritableGISettings().m_EnableRealtimeLightmaps = true;
            m_Settings->GetWritableGISettings().m_MaterialUpdateBudget = 0;
            // Remembered so that TearDown can put it back and later tests find the settings they
            // expect.
            m_Previous = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Settings);
            EnlightenSceneMapping& mapping = m_Settings->GetEnlightenSceneMapping();
            EnlightenSystemAtlasInformation atlas;
            atlas.atlasSize = 4;
            atlas.atlasHash = gitest::HashOf(0xA7, 0x100);
            mapping.m_SystemAtlases.push_back(atlas);
            for (int i = 0; i < 3; ++i)
            {
                EnlightenSystemInformation info;
                info.inputSystemHash = kInputs[i];
                // Only system 0 gets the hash whose data is loaded below. The other two point to
                // radiosity hashes with no data, which the texture tests rely on.
                info.radiositySystemHash = i == 0 ? kSystem : gitest::HashOf(0x40 + i, 0x41);
                // System i covers one entry of m_Renderers, starting at position i, so this index
                // must agree with the order in which the renderers are pushed below.
                info.rendererIndex = uint32_t(i);
                info.rendererSize = 1;
                mapping.m_Systems.push_back(info);
                // Any object stands for a renderer here.
                Texture2D* object = Object::Produce<Texture2D>();
                m_Objects.push_back(object);
                EnlightenRendererInformation renderer;
                renderer.renderer = PPtr<Object>(object);
                renderer.systemId = i;
                mapping.m_Renderers.push_back(renderer);
            }
            m_Manager.emplace();
            m_Manager->GetDataManager().AddSystemData(1, gitest::SampleSystemData(kSystem));
            // Data added for scene 1 can't be looked up until this call takes it over from the
            // pending list.
            m_Manager->GetDataManager().AppendPending(1);
            ASSERT_NE(nullptr, m_Manager->GetUpdateManager());
            m_Overlay.emplace(&*m_Manager);
        }
        void TearDown() override
        {
            // Takes things down in the reverse order of their making: the overlay before the
            // manager it points to, and both before the objects and settings. The former settings
            // go back into the context before these are destroyed, so the context is never left
            // with a dead pointer.
            m_Overlay.reset();
            m_Manager.reset();
            for (Object* o : m_Objects)
                DestroySingleObject(o);
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Previous);
            DestroySingleObject(m_Settings);
        }

        LightmapSettings* m_Settings = nullptr;
        Object* m_Previous = nullptr;
        std::vector<Object*> m_Objects;
        // Held in optionals so that construction can wait until the settings are in place, and so
        // that TearDown can choose the moment of destruction.
        std::optional<EnlightenRuntimeManager> m_Manager;
        std::optional<OverlayManager> m_Overlay;
    };

    TEST_F(OverlayManagerTest, WithoutATargetNothingIsDrawnOrMade)
    {
        m_Overlay->RenderOverlaysAt(100.0);
        EXPECT_EQ(nullptr, m_Overlay->GetTarget());
        EXPECT_EQ(nullptr, m_Overlay->GetCachedTexture());
        EXPECT_EQ(0, m_Overlay->GetCurrentIndex());
    }

    TEST_F(OverlayManagerTest, CyclingWrapsBothWaysAndTakesEachEntrysSystem)
    {
        dynamic_array<std::pair<Object*, Hash128>> instances(kMemTempAlloc);
        // Reads the settings the fixture made current and lists one pair per renderer, in mapping
        // order, with the input hash of its system. The cycling below steps through this same
        // order.
        GetLightmapInstances(instances);
        ASSERT_EQ(3u, instances.size());
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(m_Objects[size_t(i)], instances[size_t(i)].first);
            EXPECT_EQ(kInputs[i], instances[size_t(i)].second);
        }
        const struct
        {
            // The index is the old one plus the step, wrapped into 0 to 2. From 2, a step of -4
            // gives -2 and wraps to 1; from 1, a step of 5 gives 6 and wraps to 0. The % operator
            // alone would leave -2 negative, so backward steps need a correction.
            int step, index;
        } steps[] = {{1, 1}, {1, 2}, {1, 0}, {1, 1}, {-1, 0}, {-1, 2}, {-4, 1}, {5, 0}, {0, 0}};
        for (const auto& s : steps)
        {
            m_Overlay->DoCycleSkipInstances(s.step);
            // Stops at the first wrong index, since each row starts from the index the previous
            // one reached.
            ASSERT_EQ(s.index, m_Overlay->GetCurrentIndex()) << "step " << s.step;
            EXPECT_EQ(m_Objects[size_t(s.index)], m_Overlay->GetTarget());
            EXPECT_EQ(kInputs[s.index], m_Overlay->GetTargetSystemHash());
        }
    }

    TEST_F(OverlayManagerTest, TheTimerStepsOncePerIntervalUnlessSuspended)
    {
        m_Overlay->SetTextureType(kGITextureAlbedo);
        // The next due time is counted from the moment of the step, not from the old due time. A
        // step at 1.0 makes 3.0 the next one, and the step at 3.5 moves it to 5.5.
        m_Overlay->SetCycle(true, 2.0f);
        m_Overlay->RenderOverlaysAt(1.0);   // past the first due time (0)
        EXPECT_EQ(1, m_Overlay->GetCurrentIndex());
        m_Overlay->RenderOverlaysAt(2.5);   // next due at 3
        EXPECT_EQ(1, m_Overlay->GetCurrentIndex());
        m_Overlay->RenderOverlaysAt(3.5);
        EXPECT_EQ(2, m_Overlay->GetCurrentIndex());
        m_Overlay->SetCycleSuspended(true);
        m_Overlay->RenderOverlaysAt(10.0);
        EXPECT_EQ(2, m_Overlay->GetCurrentIndex());
        m_Overlay->SetCycleSuspended(false);
        // At 10.0 the due time of 5.5 is long past, yet only one step is taken, from 2 round to 0.
        // Time missed while suspended is not made up for.
        m_Overlay->RenderOverlaysAt(10.0);
        EXPECT_EQ(0, m_Overlay->GetCurrentIndex());
        EXPECT_EQ(m_Objects[0], m_Overlay->GetTarget());
        // Object 0 is the only one with loaded data, so the texture can be checked only after the
        // cycle has come back to it.
        EXPECT_NE(nullptr, m_Overlay->GetCachedTexture()) << "the first system's albedo is made on the way";
    }

    TEST_F(OverlayManagerTest, TheCachedTextureFollowsTheTargetsData)
    {
        m_Overlay->SetTarget(m_Objects[0], kInputs[0]);
        m_Overlay->SetTextureType(kGITextureAlbedo);
        m_Overlay->RenderOverlaysAt(1.0);
        Texture2D* first = m_Overlay->GetCachedTexture();
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(4, first->GetDataWidth());
        // The ID is kept because the texture is about to be destroyed. A new texture could be
        // given the same address, so comparing pointers would prove nothing.
        const int firstID = first->GetInstanceID();

        m_Overlay->UpdateCachedTexture();
        EXPECT_EQ(first, m_Overlay->GetCachedTexture()) << "unchanged data keeps its texture";

        // The albedo handed to the kit again: a new albedo version.
        m_Manager->SchedulePendingAlbedoUpdate(HashToGuid(kSystem));
        // Scheduling alone is not enough: the manager's update carries the work out and raises the
        // albedo version. The ASSERT makes sure of that before the overlay is asked to notice it.
        m_Manager->Update();
        ASSERT_EQ(1, m_Manager->GetAlbedoVersion());
        m_Overlay->RenderOverlaysAt(2.0);
        ASSERT_NE(nullptr, m_Overlay->GetCachedTexture());
        EXPECT_NE(firstID, m_Overlay->GetCachedTexture()->GetInstanceID()) << "changed data makes the texture again";
        EXPECT_EQ(nullptr, Object::IDToPointer(firstID)) << "the old texture is destroyed";

        // Destroyed elsewhere: not drawn from a dangling pointer, made again.
        DestroySingleObject(m_Overlay->GetCachedTexture());
        // The getter itself has to notice the destruction, as nobody told the overlay and no
        // update has run in between.
        EXPECT_EQ(nullptr, m_Overlay->GetCachedTexture());
        m_Overlay->UpdateCachedTexture();
        EXPECT_NE(nullptr, m_Overlay->GetCachedTexture());

        // A system with no data: no texture, and nothing left of the old one.
        m_Overlay->SetTarget(m_Objects[1], kInputs[1]);
        m_Overlay->UpdateCachedTexture();
        // The old texture showed object 0, so keeping it would display the wrong system's albedo
        // for object 1.
        EXPECT_EQ(nullptr, m_Overlay->GetCachedTexture());
    }

    TEST_F(OverlayManagerTest, WithoutTheRealtimeRuntimeNothingHappens)
    {
        OverlayManager none(nullptr);
        // The overlay was given no manager, so these expectations hold only while the process has
        // none either. Otherwise the test is skipped.
        if (EnlightenRuntimeManager::Get() != nullptr)
            GTEST_SKIP() << "the process's realtime GI runtime is up";
        none.SetTarget(m_Objects[0], kInputs[0]);
        none.SetTextureType(kGITextureAlbedo);
        none.SetCycle(true, 1.0f);
        // With an interval of 1 a step would be due by 5.0, as in the timer test, so an index of 0
        // shows that the timer does nothing without a runtime.
        none.RenderOverlaysAt(5.0);
        EXPECT_EQ(0, none.GetCurrentIndex());
        EXPECT_EQ(nullptr, none.GetCachedTexture());
    }
}
