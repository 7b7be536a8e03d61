/*
 * Checks the per-module sets of property names, profiler markers and memory pools across a runtime
 * start and clean-up, and the constant tables the stripped modules carry. Each set has a spec that
 * can be read at any time, while its names, markers and pools exist only between building and
 * destroying. Tests open a block with a Started, compare the built contents with the spec and with
 * literal values, then look again after the block. Pool tests also watch the process-wide count of
 * registered pools, which must return to its earlier value.
 */
#include "Modules/SharedInternals/StrippedModuleStatics.h"
#include "Modules/Terrain/Public/SpeedTreeWindManager.h"
#include "Modules/Terrain/Public/TerrainStatics.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Math/RotationOrderTable.h"
#include "Modules/SharedInternals/StrippedModuleConstants.h"
#include "Runtime/Math/Random/Rand.h"
#include "Runtime/Pools/MemoryPool.h"
#include "Runtime/Profiler/ProfilerManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace StrippedModuleStaticsTestsFile
{
    // The started runtime, as the module manager's load starts it.
    struct Started
    {
        // Registration has to come first: the initializations run just the rows that are
        // registered by then.
        Started()
        {
            SetUpStrippedModules();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        }
        // Constructed before the constructor's body, so the scope covers the set-up as well; its
        // destruction is what triggers the clean-up the tests look for after their blocks.
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
    };

    // Every module gets its own start and clean-up, so the sets are built and destroyed seven
    // times over. This also shows that a set can be built again after it was destroyed.
    TEST(StrippedModuleStatics, NamesAreInternedAndMarkersMadeOnlyByTheRuntimeStart)
    {
        // A null firstName goes with a module that has no properties (UIElements), and a null
        // lastMarker with one that has no markers (ParticleSystem).
        const struct
        {
            const char* module;
            size_t properties;
            size_t markers;
            const char* firstName;
            const char* lastMarker;
            int lastMarkerCategory;
        } cases[] = {
            {"UI", 6, 14, "_MainTex", "CanvasRenderer.SyncClipRect", 0},
            {"IMGUI", 2, 3, "_Color", "GraphicsHelper.SetRayTracingGeometryShader", 0},
            {"VFX", 2, 28, "OnPlay", "VFX.ParticleSystem.RenderMeshIndirect", 28},
            {"Tilemap", 3, 7, "_MainTex", "TilemapRenderer.ScheduleIndividual", 0},
            {"ParticleSystem", 9, 0, "_MainTex", nullptr, 0},
            {"UIElements", 0, 3, nullptr, "UIR.ImmediateRenderer", 0},
            {"Terrain", 28, 6, "_Cutoff", "Terrain.GenerateBasemap", 0},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.module);
            ModuleStatics* statics = FindStrippedModuleStatics(c.module);
            ASSERT_NE(nullptr, statics);
            // Compared before the start: the spec is there whether or not the set is built. The
            // asserts also keep the loops below within the spec's arrays.
            ASSERT_EQ(c.properties, statics->GetSpec().propertyCount);
            ASSERT_EQ(c.markers, statics->GetSpec().markerCount);
            {
                Started started;
                ASSERT_TRUE(statics->IsBuilt());
                for (size_t i = 0; i < c.properties; ++i)
                {
                    const ZezadoDad::FastPropertyName name = statics->GetProperty(i);
                    ASSERT_TRUE(name.IsValid()) << i;
                    EXPECT_STREQ(statics->GetSpec().propertyNames[i], name.GetName());
                }
                if (c.firstName != nullptr)
                {
                    EXPECT_STREQ(c.firstName, statics->GetProperty(0).GetName());
                }
                // Without a profiler manager the marker checks are skipped, not failed; the
                // property checks still run.
                profiling::ProfilerManager* profiler = profiling::GetProfilerManagerPtr();
                for (size_t i = 0; i < c.markers && profiler != nullptr; ++i)
                {
                    profiling::Marker* marker = statics->GetMarker(i);
                    ASSERT_NE(nullptr, marker) << i;
                    EXPECT_EQ(ModuleStatics::kMarkerFlags, marker->flags);
                    // Looking the marker up by name must give the same pointer, which shows it is
                    // the one the profiler knows and not a second marker with an equal name.
                    EXPECT_EQ(marker, profiler->FindMarker(statics->GetSpec().markers[i].name));
                }
                if (c.lastMarker != nullptr && profiler != nullptr)
                {
                    // The guard on lastMarker matters here: for a module with no markers, the
                    // unsigned c.markers - 1 would wrap to a huge index.
                    profiling::Marker* last = statics->GetMarker(c.markers - 1);
                    EXPECT_STREQ(c.lastMarker, last->name);
                    EXPECT_EQ(c.lastMarkerCategory, last->category);
                }
            }
            EXPECT_FALSE(statics->IsBuilt()) << "the runtime clean-up destroyed them";
            // Also asked of UIElements, which has no property 0 at all; the answer there must be
            // an invalid name as well.
            EXPECT_FALSE(statics->GetProperty(0).IsValid());
        }
    }

    TEST(StrippedModuleStatics, PoolsHaveTheirBlockSizesAndWholePageBubbles)
    {
        // Taken before the start, so the checks compare against whatever pools the process already
        // had and do not depend on an absolute number.
        const size_t registeredBefore = MemoryPool::GetRegisteredPoolCount();
        {
            Started started;
            // These pointers are looked up once the runtime is started and die with it, which is
            // why the checks after the block ask for the pools anew.
            const struct
            {
                MemoryPool* pool;
                int block;
                int bubble;
            } cases[] = {
                {FindStrippedModuleStatics("UIPools")->GetPool(0), 352, 65536},
                {FindStrippedModuleStatics("TerrainRendererPools")->GetPool(0), 296, 4096},
                {FindStrippedModuleStatics("TerrainRendererPools")->GetPool(1), 352, 20480},
                {FindStrippedModuleStatics("IMGUIPools")->GetPool(0), 56, 32768},
                {FindStrippedModuleStatics("TerrainBlockPools")->GetPool(0), 232, 32768},
                {SpeedTreeWindManager::GetLocalWindPool(), 1904, 40960},
            };
            for (const auto& c : cases)
            {
                ASSERT_NE(nullptr, c.pool);
                EXPECT_EQ(c.block, c.pool->GetBlockSize());
                // Bubble sizes are multiples of the 4096-byte page, not of the block: 20480 is
                // five pages, though 352-byte blocks do not fill it evenly.
                EXPECT_EQ(c.bubble, c.pool->GetBubbleSize());
                void* block = c.pool->Allocate();
                EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 16);
                // Hands the block back while its pool still exists; the end of the scope destroys
                // the pool.
                c.pool->Deallocate(block);
            }
            EXPECT_EQ(registeredBefore + 2, MemoryPool::GetRegisteredPoolCount()) << "the two small-block pools are static pools";
        }
        EXPECT_EQ(nullptr, FindStrippedModuleStatics("UIPools")->GetPool(0));
        EXPECT_EQ(nullptr, SpeedTreeWindManager::GetLocalWindPool());
        EXPECT_EQ(registeredBefore, MemoryPool::GetRegisteredPoolCount()) << "taken off the static list again";
    }

    TEST(StrippedModuleStatics, AStaticPoolLeavesTheStaticListWhenItsSetIsDestroyed)
    {
        // The last field says whether the pool is a static one. Just TestPool sets it, so building
        // the set adds 1 to the registered count although it makes two pools.
        static const ModulePoolSpec kPools[] = {{"TestPool", kMemPoolAlloc, 24, 5000, true}, {"Plain", kMemPoolAlloc, 24, 100, false}};
        static const ModuleStaticsSpec kSpec = {"Test", nullptr, 0, nullptr, 0, kPools, 2};
        ModuleStatics statics(kSpec);
        const size_t before = MemoryPool::GetRegisteredPoolCount();
        statics.Build();
        // Building again must change nothing; a second TestPool would make the next check read
        // before + 2.
        statics.Build();  // once only
        EXPECT_EQ(before + 1, MemoryPool::GetRegisteredPoolCount());
        EXPECT_EQ(8192, statics.GetPool(0)->GetBubbleSize()) << "5000 bytes round up to two pages";
        // 100 bytes still take a whole page, so the smallest bubble here is 4096.
        EXPECT_EQ(4096, statics.GetPool(1)->GetBubbleSize());
        statics.Destroy();
        // A destroyed pool left on the static list would be a dangling entry for whatever walks
        // that list later.
        EXPECT_EQ(before, MemoryPool::GetRegisteredPoolCount()) << "no destroyed pool stays listed";
        EXPECT_EQ(nullptr, statics.GetPool(0));
    }

    TEST(StrippedModuleStatics, SplatStaticsAreBuiltWithTheirNamesAndTags)
    {
        Started started;
        const SplatStaticVars* splat = GetSplatStaticVars();
        ASSERT_NE(nullptr, splat);
        EXPECT_STREQ("_Control", splat->control.GetName());
        EXPECT_STREQ("_NumLayersCount", splat->numLayersCount.GetName());
        EXPECT_STREQ("_DstBlend", splat->dstBlend.GetName());
        // The per-layer names start out empty, unlike the single names above, which are filled
        // when the object is built.
        for (const auto& names : splat->layerNames)
            EXPECT_TRUE(names.empty());
        EXPECT_EQ("SplatCount", shadertag::GetShaderTagName(splat->splatCount));
        EXPECT_EQ("Size", shadertag::GetShaderTagName(splat->size));
        // Different tag names must get different values, or a lookup by one would find the other.
        EXPECT_NE(splat->name, splat->format);
    }

    TEST(StrippedModuleStatics, TheModulesMessagesAreInTheEnginesTable)
    {
        // A null parameter means the type is not compared. It does not say that the message has
        // none.
        const struct { const char* name; int options; const char* parameter; } cases[] = {
            {"OnCanvasGroupChanged", 1, nullptr}, {"OnCollisionEnter2D", 9, "Collision2D"}, {"OnJointBreak2D", 1, "Joint2D"},
            {"kOnTilemapTileChanged", 0, "TilemapChangeData"}, {"OnControllerColliderHit", 1, nullptr},
            {"OnTerrainChanged", 1, "int"}, {"OnGridDimensionsChanged", 0, nullptr}, {"OnDidDeleteMotion", 0, "AnimationClip"},
            {"OnDidModifyOverrideClip", 0, nullptr},
        };
        for (const auto& c : cases)
        {
            // No Started here: the messages have to be findable by name without this test starting
            // the runtime.
            const MessageIdentifier* message = MessageIdentifier::Find(c.name);
            ASSERT_NE(nullptr, message) << c.name;
            EXPECT_EQ(c.options, message->GetOptions()) << c.name;
            if (c.parameter != nullptr)
            {
                EXPECT_STREQ(c.parameter, message->GetParameterType()) << c.name;
            }
        }
    }

    // One constant table, there before anything runs.
    static_assert(math::kRotationOrderLUT[0][1][0] == -1 && math::kRotationOrderLUT[5][1][3] == -1, "the rotation-order signs");

    TEST(StrippedModuleStatics, SeededGeneratorsFollowTheEnginesRule)
    {
        using namespace strippedmodules;
        // Each word is the one before it times 0x6C078965 plus 1, kept to 32 bits: 0 gives 1, and
        // 1 gives 0x6C078966. The cloth state starts from 1, so its first three words are the last
        // three of the VFX state.
        const struct { RandomState state; uint32_t words[4]; } cases[] = {
            {kVFXRandomState, {0, 1, 0x6C078966u, 0x714ACB3Fu}},
            {kClothRandomState, {1, 0x6C078966u, 0x714ACB3Fu, 0xDBFFE6DCu}},
        };
        for (const auto& c : cases)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(c.words[i], c.state.words[i]) << i;
        // Seed 0 is the engine generator's own default state.
        const Rand engineDefault;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(engineDefault.GetState(i), kVFXRandomState.words[i]);
        // Compares the float's bit pattern, so a change in the last binary digit fails where a
        // decimal comparison might hide it. Copying the bytes avoids reading a float through an
        // integer pointer.
        uint32_t bits = 0;
        std::memcpy(&bits, &kLargestSafeSphereRadius, 4);
        EXPECT_EQ(0x5A60B17Fu, bits);
        // The 3D gradients: twelve cube edges of unit-length pairs, then four repeats.
        for (const auto& g : kNoiseGradients3D)
            EXPECT_EQ(2.0f, g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        // These get a tolerance because fractional components are rounded to float, so their
        // squares need not add up to exactly 1; the 3D sums come out at exactly 2.
        for (const auto& g : kNoiseGradients2D)
            EXPECT_NEAR(1.0f, g[0] * g[0] + g[1] * g[1], 1e-6f);
    }

    TEST(StrippedModuleStatics, TileOrientationsAreRotationsAndGridCellsHaveTheirCentres)
    {
        // Compared byte by byte, so a -0.0 in the table would fail even though it equals 0.
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        EXPECT_EQ(0, std::memcmp(kIdentity, kTileOrientationMatrices[0], sizeof(kIdentity)));
        for (int m = 0; m < 6; ++m)
        {
            SCOPED_TRACE(m);
            // Each 3x3 part is a signed permutation: one unit entry per row and column.
            for (int r = 0; r < 3; ++r)
            {
                float rowSum = 0, colSum = 0;
                for (int c = 0; c < 3; ++c)
                {
                    // The first index walks along row r and the second down column r: for r = 1
                    // they visit 4, 5, 6 and 1, 5, 9. Taking absolute values lets an entry be 1 or
                    // -1.
                    rowSum += std::abs(kTileOrientationMatrices[m][r * 4 + c]);
                    colSum += std::abs(kTileOrientationMatrices[m][c * 4 + r]);
                }
                EXPECT_EQ(1.0f, rowSum);
                EXPECT_EQ(1.0f, colSum);
            }
            EXPECT_EQ(1.0f, kTileOrientationMatrices[m][15]);
        }
        // The sums above ignore signs, so two entries are pinned: index 9 is row 2, column 1, and
        // index 8 is row 2, column 0.
        EXPECT_EQ(-1.0f, kTileOrientationMatrices[1][9]);
        EXPECT_EQ(-1.0f, kTileOrientationMatrices[5][8]);
        EXPECT_EQ(6, kGridCellShapes[1].pointCount);
        EXPECT_EQ(-0.25f, kGridCellShapes[1].points[2][1]);
        // The fourth float of a centre is real data that differs between shapes, 0.5 here and 0
        // for the next, whereas a point's fourth float is 0.
        EXPECT_EQ(0.5f, kGridCellShapes[0].centre[3]);
        EXPECT_EQ(0.0f, kGridCellShapes[1].centre[3]);
        // Compares all six point slots, 96 bytes, so slots beyond a shape's pointCount must match
        // too.
        EXPECT_EQ(0, std::memcmp(kGridCellShapes[2].points, kGridCellShapes[3].points, sizeof(kGridCellShapes[2].points)));
    }
}
