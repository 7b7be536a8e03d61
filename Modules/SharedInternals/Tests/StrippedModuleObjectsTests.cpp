/*
 * Checks the objects the stripped modules create at runtime start, together with the fixed tables
 * and constants that need no start. A test that needs the runtime opens a block with a Started in
 * it, reads the objects through their getters, and leaves the block to have them cleaned up.
 * Pointers taken from the getters are therefore good only inside that block. The trail vertex
 * formats follow a separate life cycle, driven by the mesh vertex format manager.
 */
#include "Modules/Animation/Registrations/AnimationModuleStatics.h"
#include "Modules/SharedInternals/StrippedModuleConstants.h"
#include "Modules/SharedInternals/StrippedModuleObjects.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Threads/Thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace StrippedModuleObjectsTestsFile
{
    // A runtime start tied to a scope: construction registers the modules' rows and runs their
    // initializations, and destruction ends the kept scope, which takes away what this start
    // added.
    struct Started
    {
        Started()
        {
            SetUpStrippedModules();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        }
        // Members are constructed before the constructor's body runs, so this scope is already
        // open when SetUpStrippedModules is called, although it is declared below it.
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
    };

    // Made by their rows at runtime start, empty, and gone after clean-up.
    TEST(StrippedModuleObjects, TheModuleObjectsLiveFromRuntimeStartToCleanUp)
    {
        // Asked before Started exists. If the process had already started the modules, their
        // objects outlive the block, so the null checks at the end apply only when this test made
        // them.
        const bool startedBefore = AssetBundleManager::GetIfInitialized() != nullptr;
        {
            Started started;
            AssetBundleManager* bundles = AssetBundleManager::GetIfInitialized();
            ASSERT_NE(nullptr, bundles);
            EXPECT_STREQ("Managers", AssetBundleManager::kAreaName);
            EXPECT_STREQ("AssetBundleManager", AssetBundleManager::kObjectName);
            EXPECT_TRUE(bundles->loadedBundles.empty());
            EXPECT_TRUE(bundles->pendingLoadAssetOperations.empty());
            EXPECT_TRUE(bundles->bundlesByName.empty());
            EXPECT_TRUE(bundles->bundlesByAssetName.empty());
            EXPECT_EQ(0, bundles->loadingCount);
            EXPECT_EQ(0, bundles->unloadingCount);
            // With a count of 0, a first wait on either semaphore would block until something
            // signals it.
            EXPECT_EQ(0, bundles->loadSemaphore.GetCount());
            EXPECT_EQ(0, bundles->unloadSemaphore.GetCount());

            IMGUIState* gui = GetIMGUIState();
            ASSERT_NE(nullptr, gui);
            // The constant and the array's length are stated in two places; changing one without
            // the other fails here.
            ASSERT_EQ(strippedmodules::kTempGUIContentCount, int(sizeof(gui->tempContents) / sizeof(gui->tempContents[0])));
            for (const GUIContent& content : gui->tempContents)
            {
                EXPECT_TRUE(content.text.empty());
                EXPECT_TRUE(content.tooltip.empty());
                EXPECT_EQ(nullptr, content.image);
            }
            EXPECT_EQ(nullptr, gui->defaultFont);
            EXPECT_EQ(nullptr, gui->builtinFont);
            EXPECT_EQ(nullptr, gui->skin);
            EXPECT_EQ(nullptr, gui->clipTexture);

            VFXBindingStrings* vfx = GetVFXBindingStrings();
            ASSERT_NE(nullptr, vfx);
            // Pinned to a literal, so adding or removing a binding string has to be matched here.
            ASSERT_EQ(10, int(VFXBindingStrings::kCount));
            for (const core::string& s : vfx->values)
                EXPECT_TRUE(s.empty());

            Thread* capture = GetScreenCaptureThread();
            ASSERT_NE(nullptr, capture);
            EXPECT_FALSE(capture->IsRunning()) << "the capture thread is constructed idle";

            ASSERT_NE(nullptr, GetTextMeshGenerators());
            EXPECT_TRUE(GetTextMeshGenerators()->empty());

            HumanTraitArrays* human = GetHumanTraitArrays();
            ASSERT_NE(nullptr, human);
            EXPECT_TRUE(human->muscleNames.empty() && human->boneNames.empty() && human->monoBoneNames.empty());
            EXPECT_TRUE(human->hierarchyMassArray.empty() && human->boneIndexFromMono.empty() && human->boneIndexToMono.empty());
            EXPECT_TRUE(human->clipMuscleNameArray.empty());
            // An array can be empty and still carry the wrong memory label, so labels are checked
            // separately, by identifier. The arrays don't all share one: clipMuscleNameArray uses
            // the dynamic-array label, while the two sampled before it use the animation label.
            EXPECT_EQ(kMemAnimation.identifier, human->muscleNames.get_memory_label().identifier);
            EXPECT_EQ(kMemAnimation.identifier, human->boneIndexToMono.get_memory_label().identifier);
            EXPECT_EQ(kMemDynamicArray.identifier, human->clipMuscleNameArray.get_memory_label().identifier);

            StrippedModuleGlobals* globals = GetStrippedModuleGlobals();
            ASSERT_NE(nullptr, globals);
            EXPECT_TRUE(globals->particlePreMappedBuffers[0].empty() && globals->particlePreMappedBuffers[1].empty());
            EXPECT_EQ(kMemDynamicArray.identifier, globals->particlePreMappedBuffers[1].get_memory_label().identifier);
            // The release list is labelled for particles, unlike the pre-mapped buffers beside it,
            // which use the dynamic-array label.
            EXPECT_EQ(kMemParticles.identifier, globals->particleDelayedReleaseList.get_memory_label().identifier);
            EXPECT_TRUE(globals->particleDelayedReleaseList.empty());
            // A lock that was already held would make this call block, so a fault here shows as a
            // hang and not as a failed check. The unlock leaves it free again before clean-up
            // destroys the globals.
            globals->particlePreMappedBuffersLock.WriteLock();  // starts unlocked
            globals->particlePreMappedBuffersLock.WriteUnlock();
            // TryLock returns at once, so a lock that is already held is reported as a failure and
            // does not stall the test.
            EXPECT_TRUE(globals->clothMutex.TryLock()) << "the cloth lock starts free";
            globals->clothMutex.Unlock();
            EXPECT_TRUE(globals->clothActiveSkinnedMeshes.empty());
            EXPECT_TRUE(globals->physicsBroadphaseRegions.empty());
            EXPECT_TRUE(globals->vfxEmptyCPUBufferDesc.empty() && globals->vfxEmptySystemDesc.empty());
            EXPECT_EQ(nullptr, globals->tilemapProxy);
            EXPECT_EQ(nullptr, globals->spriteMaskDefaultMaterial);
        }
        if (!startedBefore)
        {
            EXPECT_EQ(nullptr, AssetBundleManager::GetIfInitialized());
            EXPECT_EQ(nullptr, GetIMGUIState());
            EXPECT_EQ(nullptr, GetVFXBindingStrings());
            EXPECT_EQ(nullptr, GetScreenCaptureThread());
            EXPECT_EQ(nullptr, GetTextMeshGenerators());
            EXPECT_EQ(nullptr, GetHumanTraitArrays());
            EXPECT_EQ(nullptr, GetStrippedModuleGlobals());
        }
    }

    // The attribute map is in the list exactly once, however often the
    // runtime starts, and the type registry still finds it there.
    TEST(StrippedModuleObjects, TheObjectHostAttributeMapIsListedExactlyOnce)
    {
        EXPECT_EQ(1, CountManagedObjectHostAttributeMaps()) << "linked from load";
        // Two rounds, because one start cannot show what a repeat does. A start that linked the
        // map again would raise the count to 2, and a clean-up that unlinked it would leave 0.
        for (int i = 0; i < 2; ++i)
        {
            Started started;
            EXPECT_EQ(1, CountManagedObjectHostAttributeMaps());
        }
        EXPECT_EQ(1, CountManagedObjectHostAttributeMaps());
        EXPECT_EQ(TypeOf<ManagedObjectHostAttribute>(), detail::AttributeMapContainer<ManagedObjectHostAttribute>::s_map.type);
    }

    // Every handle the absent module systems would fill reads -1 (unset)
    // before anything starts, and every slot belongs to one named handle.
    TEST(StrippedModuleObjects, EveryUnsetHandleReadsMinusOne)
    {
        size_t count = 0;
        const UnsetModuleHandle* handles = GetUnsetModuleHandles(count);
        // Listed in the table's own order, since rows are compared by index. The counts add up to
        // 63, which must equal kStrippedModuleHandleCount.
        const struct { const char* name; int count; } expected[] = {
            {"CanvasGroupHierarchySystem", 1}, {"CanvasHierarchySystems", 3}, {"CanvasRendererChangeSystems", 3},
            {"VFXIndirectRenderArgumentMaxima", 18}, {"VFXParameterIndices", 3}, {"VFXSystemParameterIndices", 3},
            {"VFXSourceAttributeBufferIndices", 16}, {"NavMeshAgentInterests", 2}, {"NavMeshObstacleTransformInterest", 1},
            {"TilemapParentHierarchySystem", 1}, {"ColliderChangeHandles", 7}, {"ParticleSystemInterests", 2},
            {"TrailRendererAddPointSystem", 1}, {"SkinnedMeshInvalidationSystems", 2},
        };
        // Ends the test on a mismatch, as the loop below indexes both tables with the same count.
        ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), count);
        int total = 0;
        for (size_t i = 0; i < count; ++i)
        {
            EXPECT_STREQ(expected[i].name, handles[i].name);
            EXPECT_EQ(expected[i].count, handles[i].count) << handles[i].name;
            // A row owns the slots from offset to offset + count - 1 of the one shared array; with
            // a count of 3 those are offset, offset + 1 and offset + 2.
            for (int k = 0; k < handles[i].count; ++k)
                EXPECT_EQ(-1, gStrippedModuleHandles[size_t(handles[i].offset + k)]) << handles[i].name << " " << k;
            total += handles[i].count;
        }
        // Catches a slot added to the array without a row that names it: the sum would then fall
        // short of the array's size.
        EXPECT_EQ(kStrippedModuleHandleCount, total);
    }

    TEST(StrippedModuleObjects, GUIClipsVisualDebuggerAddressAndEmptyLightmaps)
    {
        using namespace strippedmodules;
        // The root clip runs from -10000 to 30000 on both axes (-10000 + 40000), so it reaches
        // well past the origin on every side. Adding the first offset, 10000, to its position
        // gives 0.
        EXPECT_EQ(-10000.0f, kRootGUIClipRect.x);
        EXPECT_EQ(-10000.0f, kRootGUIClipRect.y);
        EXPECT_EQ(40000.0f, kRootGUIClipRect.width);
        EXPECT_EQ(40000.0f, kRootGUIClipRect.height);
        EXPECT_EQ(-kRootGUIClipRect.x, kRootGUIClipOffset[0]) << "the offset undoes the root clip's position";
        EXPECT_EQ(-kRootGUIClipRect.y, kRootGUIClipOffset[1]);
        EXPECT_EQ(0.0f, kRootGUIClipSecondOffset[0]);
        EXPECT_EQ(0.0f, kRootGUIClipSecondOffset[1]);
        EXPECT_EQ(0.0f, kGUIClipRect.x);
        EXPECT_EQ(1.0f, kGUIClipRect.width);
        EXPECT_EQ(1.0f, kGUIClipRect.height);
        EXPECT_STREQ("127.0.0.1", kPhysicsVisualDebuggerAddress);
        EXPECT_STREQ("Invalid Game Id", kInvalidGameId);

        // Checked at compile time because the comparisons below read exactly 12 bytes from each
        // constant; a smaller type would be read past its end.
        static_assert(sizeof(kEmptyLightmapData) == 12 && sizeof(kEmptyRealtimeLightmapData) == 12, "three texture IDs each");
        const unsigned char zero[12] = {};
        EXPECT_EQ(0, std::memcmp(zero, &kEmptyLightmapData, 12));
        EXPECT_EQ(0, std::memcmp(zero, &kEmptyRealtimeLightmapData, 12));
    }

    // The trail layouts are fixed formats interned at graphics start, with
    // exactly their channels, and released at graphics stop.
    TEST(StrippedModuleObjects, ParticleTrailVertexFormatsInternWithTheirChannels)
    {
        // The test starts and stops the format manager itself, so it has to begin with the manager
        // not initialized; in a process where it is already running, this check fails.
        EXPECT_EQ(nullptr, gParticleTrailVertexFormat.GetVertexFormat());
        InitializeMeshVertexFormatManager();
        MeshVertexFormat* trail = gParticleTrailVertexFormat.GetVertexFormat();
        MeshVertexFormat* lit = gParticleTrailLitVertexFormat.GetVertexFormat();
        ASSERT_NE(nullptr, trail);
        ASSERT_NE(nullptr, lit);
        // Read as bit masks, 0x19 sets bits 0, 3 and 4, and 0x1f sets bits 0 to 4. The lit layout
        // thus has the plain trail's channels plus the two at bits 1 and 2.
        EXPECT_EQ(0x19u, trail->GetAvailableChannels());
        EXPECT_EQ(0x1fu, lit->GetAvailableChannels());
        EXPECT_NE(trail, lit);
        // From here on trail and lit must not be used; the formats are asked for their pointers
        // again, and both have to answer null.
        CleanupMeshVertexFormatManager();
        EXPECT_EQ(nullptr, gParticleTrailVertexFormat.GetVertexFormat());
        EXPECT_EQ(nullptr, gParticleTrailLitVertexFormat.GetVertexFormat());
    }
}
