/*
 * Checks that a ModuleSetupList starts its rows by ascending order and cleans them up in reverse,
 * first with made-up rows and then with the library's own list. The made-up rows append to one
 * shared trace, so what ran and in which sequence can be compared as plain strings. Tests on
 * made-up rows register inside a ScopedListIsolation, while the library's list runs inside a
 * ScopedStartedRegistrarsKept. Either way the scope has to be open before anything is registered
 * or initialized.
 */
#include "Modules/Physics/PhysicsKitAdapters.h"
#include "Modules/Animation/Registrations/AnimationModuleStatics.h"
#include "Modules/SharedInternals/ModuleSetupList.h"
#include "Modules/SharedInternals/StrippedModuleObjects.h"
#include "Modules/Terrain/Public/SpeedTreeWindManager.h"
#include "Modules/Terrain/Public/TerrainStatics.h"
#include "Modules/Wind/Public/WindManager.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Misc/PlayerLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ModuleSetupListTestsFile
{
    // Built at the first call, so it needs no static initialization order, and shared by all
    // instantiations of Up and Down.
    std::vector<std::string>& Trace()
    {
        static std::vector<std::string> trace;
        return trace;
    }
    // N is part of the recorded text, so each instantiation is a separate plain function that can
    // sit in a row: Up<4> records "up 4".
    template<int N>
    void Up() { Trace().push_back("up " + std::to_string(N)); }
    template<int N>
    void Down() { Trace().push_back("down " + std::to_string(N)); }

    // Rows of equal order start in the order they are written, not by where
    // the linker put them; clean-up is the exact reverse.
    TEST(ModuleSetupList, RowsStartInOrderThenInWrittenOrderAndCleanUpInReverse)
    {
        // Sorted by order, these are d (-1), a and f (0), then b, c and e (1), which gives up 4,
        // 2, 6, 1, 3, 5. Row f has a null clean-up, which must be skipped, so six starts are
        // followed by five clean-ups and no "down 6".
        const ModuleSetupRow rows[] = {
            {"b", 1, &Up<1>, &Down<1>}, {"a", 0, &Up<2>, &Down<2>}, {"c", 1, &Up<3>, &Down<3>},
            {"d", -1, &Up<4>, &Down<4>}, {"e", 1, &Up<5>, &Down<5>}, {"f", 0, &Up<6>, nullptr},
        };
        Trace().clear();
        {
            // Declared before the list, so the list is destroyed first, while the isolation is
            // still in force.
            RegisterRuntimeInitializeAndCleanup::ScopedListIsolation isolation;
            ModuleSetupList list(rows, 6);
            ASSERT_TRUE(list.Register());
            ASSERT_TRUE(list.Register());  // a second registration adds nothing
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();  // nothing starts twice
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
        }
        const std::vector<std::string> expected = {"up 4", "up 2", "up 6", "up 1", "up 3", "up 5",
                                                   "down 5", "down 3", "down 1", "down 2", "down 4"};
        EXPECT_EQ(expected, Trace());
        Trace().clear();
    }

    TEST(ModuleSetupList, TooManyRowsRegisterNothing)
    {
        // One row past the limit. The rows carry real functions, so a list that registered just
        // the rows that fit would show up as "up 1" in the trace.
        std::vector<ModuleSetupRow> rows(ModuleSetupList::kMaxRows + 1, ModuleSetupRow{"x", 0, &Up<1>, &Down<1>});
        Trace().clear();
        {
            RegisterRuntimeInitializeAndCleanup::ScopedListIsolation isolation;
            ModuleSetupList list(rows.data(), rows.size());
            EXPECT_FALSE(list.Register());
            EXPECT_FALSE(list.IsRegistered());
            // Gives the empty trace its meaning: without this run nothing could have been
            // recorded, whether or not rows were registered.
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        }
        EXPECT_TRUE(Trace().empty());
    }

    // The library's own list: the wind service starts before the tree wind
    // manager that asks it for wind, and the runtime start builds both.
    TEST(ModuleSetupList, TheStrippedModulesStartThroughTheRuntimeStart)
    {
        // The sequence below matters beyond the names: the checks after the loop pick rows by
        // position, so inserting a row shifts the indices they use.
        const ModuleSetupList& list = GetStrippedModuleSetupList();
        const char* const expected[] = {"UIPools", "TerrainRendererPools", "ManagedObjectHostAttributeMap", "PhysicsStatics",
                                        "ClothStatics", "WindManager", "CachedTriLists", "GenericAnimationBindingCache",
                                        "AnimationBinder", "HumanTraitArrays", "UI", "IMGUI", "VFX", "Tilemap", "ParticleSystem",
                                        "UIElements", "Terrain", "AssetBundleManager", "IMGUIState", "VFXBindingStrings",
                                        "ScreenCaptureThread", "TextMeshGenerators", "StrippedModuleGlobals", "SpeedTreeWindManager",
                                        "SplatStaticVars", "IMGUIPools", "TerrainBlockPools"};
        // Must stop the test on a mismatch, because the loop runs to the list's count and would
        // read past the end of a shorter table.
        ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), list.GetCount());
        for (size_t i = 0; i < list.GetCount(); ++i)
        {
            EXPECT_STREQ(expected[i], list.GetRows()[i].name);
            if (i > 0)
            {
                EXPECT_LE(list.GetRows()[i - 1].order, list.GetRows()[i].order) << "rows are written in start order";
            }
        }
        // Strict, unlike the check in the loop: with equal orders the pair would depend on written
        // position alone. Row 5 is WindManager and row 23 SpeedTreeWindManager.
        EXPECT_LT(list.GetRows()[5].order, list.GetRows()[23].order) << "the wind service starts before the tree wind manager";
        EXPECT_LT(list.GetRows()[1].order, list.GetRows()[16].order) << "the node-renderer pools start before the rest of the terrain";
        EXPECT_LT(list.GetRows()[2].order, list.GetRows()[3].order) << "the attribute map is in place before any module object";

        // Read before the scope opens, since an earlier start in the same process may already have
        // set both; the end state is compared with these and not with null.
        IWind* savedWind = GetIWind();
        const PlayerLoopCallbacks::NativeCallback savedEntry = GetPlayerLoopEntryCallback(PlayerLoopEntry::kWindUpdate);
        {
            RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
            SetUpStrippedModules();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            ASSERT_NE(nullptr, WindManager::GetIfInitialized());
            ASSERT_NE(nullptr, SpeedTreeWindManager::GetIfInitialized());
            // The cast converts to the interface base first, so both sides are pointers to the
            // same subobject.
            EXPECT_EQ(static_cast<IWind*>(WindManager::GetIfInitialized()), GetIWind());
            EXPECT_NE(nullptr, GetPlayerLoopEntryCallback(PlayerLoopEntry::kWindUpdate));
            EXPECT_NE(nullptr, GetPhysXStatics());
            EXPECT_NE(nullptr, GetClothStatics());
            for (int slot = 0; slot < kCachedTriListCount; ++slot)
            {
                ASSERT_NE(nullptr, GetCachedTriList(slot)) << slot;
                EXPECT_EQ(0u, GetCachedTriList(slot)->count);
            }
            // One past the last slot gives null instead of reading beyond the lists.
            EXPECT_EQ(nullptr, GetCachedTriList(kCachedTriListCount));
            EXPECT_NE(SpeedTreeWindManager::GetEmptyWindPropertyHash(false), SpeedTreeWindManager::GetEmptyWindPropertyHash(true));
            EXPECT_NE(nullptr, AssetBundleManager::GetIfInitialized());
            EXPECT_NE(nullptr, GetIMGUIState());
            EXPECT_NE(nullptr, GetVFXBindingStrings());
            EXPECT_NE(nullptr, GetScreenCaptureThread());
            EXPECT_NE(nullptr, GetTextMeshGenerators());
            EXPECT_NE(nullptr, GetHumanTraitArrays());
            EXPECT_NE(nullptr, GetStrippedModuleGlobals());
            EXPECT_EQ(1, CountManagedObjectHostAttributeMaps());
        }
        // Whatever the process had started before stays; what this test
        // started is gone again.
        EXPECT_EQ(savedWind, GetIWind());
        EXPECT_EQ(savedEntry, GetPlayerLoopEntryCallback(PlayerLoopEntry::kWindUpdate));
    }
}
