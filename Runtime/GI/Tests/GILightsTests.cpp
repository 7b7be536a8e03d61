/*
 * Follows a light from its scene form through InitEnlightenLightData into the kit's form, and from
 * there through EnqueueEnlightenLight to the kit's update manager. Falloff tables are shared by
 * handles: a FalloffTableSet holds them, and queued commands can hold them too.
 * SharedFalloffTable::GetLiveCount counts live tables across tests, so the checks for zero also
 * need earlier tests to have let go of theirs. The last test enters at the other end, with engine
 * lights given to EnlightenRuntimeManager.
 */
#include "Platform/GIKit/Tests/GIKitTestSupport.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/GILights.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace GILightsTestsFile
{
    using Experimental::GlobalIllumination::LightDataGI;

    Hash128 gitestHash()
    {
        Hash128 h;
        h.hashData.u64[0] = 42;
        return h;
    }

    // Builds a light whose fields differ enough to show a mix-up in the conversion. The fourth
    // part of indirectColor is the intensity: with 2, the colours 0.5, 0.25 and 1 become 1, 0.5
    // and 2. An intensity of 0 makes the conversion refuse the light.
    LightDataGI Scene(uint8_t type, float indirectIntensity = 2.0f)
    {
        LightDataGI r;
        // Clears the whole struct, so the fields not set below are zero and the first three parts
        // of the orientation make an identity rotation.
        std::memset(&r, 0, sizeof(r));
        r.type = type;
        r.indirectColor = {0.5f, 0.25f, 1.0f, indirectIntensity};
        r.orientation[3] = 1.0f;   // identity: forward is +Z
        r.position[0] = 3.0f;
        r.range = 10.0f;
        r.coneAngle = 1.0f;
        r.innerConeAngle = 0.5f;
        r.shape0 = 0.75f;
        r.falloff = 2;
        return r;
    }

    TEST(GILights, SceneLightsBecomeKitLightsByType)
    {
        // Scene and kit number the types differently, so the number can't be copied across: scene
        // 0 becomes kit 1, 1 becomes 2 and 2 becomes 0. Scene type 4 is refused, and its kitType
        // is never compared.
        const struct
        {
            uint8_t sceneType;
            bool accepted;
            int32_t kitType;
        } cases[] = {{0, true, 1}, {1, true, 2}, {2, true, 0}, {3, true, 3}, {4, false, 0}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(int(c.sceneType));
            EnlightenLightData d;
            EXPECT_EQ(c.accepted, InitEnlightenLightData(d, Scene(c.sceneType)));
            if (!c.accepted)
                continue;
            EXPECT_EQ(c.kitType, d.type);
            EXPECT_FLOAT_EQ(1.0f, d.colour[0]) << "indirect colour times its intensity";
            EXPECT_FLOAT_EQ(0.5f, d.colour[1]);
            EXPECT_FLOAT_EQ(2.0f, d.colour[2]);
            EXPECT_FLOAT_EQ(1.0f, d.direction[2]) << "the rotation's third column";
            EXPECT_FLOAT_EQ(0.75f, d.shape);
            EXPECT_EQ(2, d.falloffType);
        }
        EnlightenLightData d;
        EXPECT_FALSE(InitEnlightenLightData(d, Scene(0, 0.0f))) << "no indirect light";
    }

    TEST(GILights, OnlySpotDirectionalAndPointReachTheKit)
    {
        Enlighten::MultithreadCpuUpdateManager* kit = Geo::New<Enlighten::MultithreadCpuUpdateManager>(gikit_test::Properties(nullptr));
        FalloffTableSet tables;
        EnlightenLightData d;
        // Scene type 3 passes the conversion but is turned away when it is queued, so a successful
        // InitEnlightenLightData doesn't mean the kit will receive the light.
        ASSERT_TRUE(InitEnlightenLightData(d, Scene(3)));
        EXPECT_FALSE(EnqueueEnlightenLight(gitestHash(), d, tables, kit)) << "kit type 3";
        ASSERT_TRUE(InitEnlightenLightData(d, Scene(1)));
        EXPECT_FALSE(EnqueueEnlightenLight(gitestHash(), d, tables, nullptr)) << "no manager";
        EXPECT_TRUE(EnqueueEnlightenLight(gitestHash(), d, tables, kit));
        EXPECT_EQ(1u, tables.size()) << "a point light brings its table";
        ASSERT_TRUE(InitEnlightenLightData(d, Scene(0)));
        EXPECT_TRUE(EnqueueEnlightenLight(gitestHash(), d, tables, kit));
        EXPECT_EQ(1u, tables.size()) << "a directional light has none";
        kit->Release();
    }

    TEST(GILights, TablesAreTrimmedOnlyPastTwiceTheLights)
    {
        // With three lights the limit is 2 * 3 = 6 tables. Six are left alone, though three of
        // them are unused, and the seventh triggers the trim down to the three in use.
        for (int tableCount : {6, 7})
        {
            SCOPED_TRACE(tableCount);
            FalloffTableSet tables;
            SortedHashArray<LightData> lights;
            for (int i = 0; i < tableCount; ++i)
                GetLightFalloffTable(tables, 0, float(i + 1));
            for (int i = 0; i < 3; ++i)
            {
                LightData l;
                // The hashes must differ, because sorting a SortedHashArray drops elements with
                // equal hashes and the three lights would shrink to one.
                l.hash.hashData.u64[0] = uint64_t(i + 1);
                l.light.falloffType = 0;
                // Type 0 with ranges 1 to 3 matches the first three tables made above, so those
                // are the ones a trim keeps.
                l.light.range = float(i + 1);
                lights.push_back(l);
            }
            TrimFalloffTables(tables, lights);
            EXPECT_EQ(tableCount == 7 ? 3u : 6u, tables.size());
        }
        EXPECT_EQ(0, SharedFalloffTable::GetLiveCount()) << "every table went with its last handle";
    }

    TEST(GILights, ARemovedLightsTableLivesUntilTheWorkerRanThePostRemoveCommand)
    {
        // With a single worker the commands run one after another, so a blocked first command
        // keeps the second waiting in the queue.
        auto* group = new gikit_test::ThreadGroup(1);
        Enlighten::MultithreadCpuUpdateManager* kit = Geo::New<Enlighten::MultithreadCpuUpdateManager>(gikit_test::Properties(group));
        kit->Update();   // working: commands go to the worker
        {
            FalloffTableSet tables;
            const FalloffTableHandle handle = GetLightFalloffTable(tables, 1, 5.0f);
            // Hold the worker in a command until the table set is gone.
            struct Gate : Enlighten::Command
            {
                std::atomic<bool>* open;
                void Execute(Enlighten::MultithreadCpuUpdateManager&) override
                {
                    while (!open->load())
                        std::this_thread::yield();
                }
            };
            // The worker reads this flag through a pointer to the stack, so the scope must not end
            // before FlushCommands has seen the gate finish.
            std::atomic<bool> open{false};
            Gate* gate = Geo::New<Gate>();
            gate->open = &open;
            kit->EnqueueCommand(gate);
            kit->EnqueueCommand(Geo::New<EnlightenCommandPostRemoveLight>(handle));
            tables.clear();
            EXPECT_EQ(1, SharedFalloffTable::GetLiveCount()) << "the handle and the queued command hold it";
            open.store(true);
            kit->FlushCommands();
            EXPECT_EQ(1, SharedFalloffTable::GetLiveCount()) << "this scope's handle still holds it";
        }
        // By now the set, the scope's handle and the command have all given up their references. A
        // command that kept its handle after running would leave the count at 1.
        EXPECT_EQ(0, SharedFalloffTable::GetLiveCount());
        kit->Release();
    }

    TEST(GILights, CustomLightsWithTheSameHashAndBakeModeAreAddedOnce)
    {
        EnlightenRuntimeManager manager;
        ActiveLights lights;
        // The first two lights are identical and so share a hash, while the third has no bounce
        // and adds no indirect light. One entry is left out of three.
        for (float bounce : {1.0f, 1.0f, 0.0f})
        {
            ActiveLight a;
            a.light = SharedLightData::Create(kMemTempAlloc);
            a.light->m_Type = kLightSpot;
            a.light->m_BounceIntensity = bounce;
            a.light->m_SpotAngle = 90.0f;
            lights.lights.push_back(a);
        }
        manager.AddCustomLights(lights);
        ASSERT_EQ(1u, manager.GetCustomLights().size()) << "twins once, no bounce never";
        const EnlightenLightData& d = manager.GetCustomLights()[0].light;
        EXPECT_EQ(0, d.type);
        EXPECT_EQ(3, d.falloffType);
        // The whole spot angle is converted, not half of it: 90 degrees gives pi/2, about 1.5708.
        EXPECT_NEAR(3.14159265f / 2.0f, d.coneAngle, 1e-5f) << "degrees to radians";
        // Changing only the range of the second twin gives it a different hash, so the next call
        // finds two separate lights.
        lights.lights[1].light->m_Range = 3.0f;
        manager.AddCustomLights(lights);
        EXPECT_EQ(2u, manager.GetCustomLights().size()) << "the range is part of the hash";
    }
}
