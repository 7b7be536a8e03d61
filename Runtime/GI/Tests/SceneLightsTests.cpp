#include "Runtime/GI/SceneLights.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SceneLightsTestsFile
{
    using Experimental::GlobalIllumination::LightDataGI;

    LightDataGI Record(int id, uint8_t mode, float red = 1.0f)
    {
        LightDataGI r;
        std::memset(&r, 0, sizeof(r));
        r.instanceID = id;
        r.mode = mode;
        r.color.m_red = red;
        r.indirectColor.m_intensity = 1.0f;
        return r;
    }

    TEST(SceneLights, HashesSayOffEmptyOrWhichLights)
    {
        SceneLights lights("SceneLightsTests", true);
        Hash128 h;
        EXPECT_TRUE(lights.GetLights(h, true).empty());
        EXPECT_EQ(SceneLights::EmptySceneHash(), h) << "on with no lights";
        const LightDataGI records[] = {Record(1, 0), Record(2, 0, 0.5f)};
        lights.ApplyRecords(records, 2);
        EXPECT_EQ(2u, lights.GetLights(h, true).size());
        const Hash128 two = h;
        EXPECT_NE(SceneLights::EmptySceneHash(), two);
        EXPECT_TRUE(lights.GetLights(h, false).empty());
        EXPECT_EQ(Hash128(), h) << "off, whatever the map holds";
        lights.GetLights(h, true);
        EXPECT_EQ(two, h);
    }

    TEST(SceneLights, LightsDifferingOnlyInInstanceAreOneElement)
    {
        SceneLights lights("SceneLightsTests", true);
        const LightDataGI records[] = {Record(1, 0), Record(2, 0)};
        EXPECT_EQ(records[0].ContentHash(), records[1].ContentHash());
        lights.ApplyRecords(records, 2);
        EXPECT_EQ(2u, lights.GetLightCount());
        Hash128 h;
        EXPECT_EQ(1u, lights.GetLights(h, true).size());
    }

    TEST(SceneLights, ModesAreKeptOrDroppedByTheInstanceKind)
    {
        struct Case
        {
            uint8_t mode;
            bool realtimeOnlyKeeps, otherKeeps;
        } cases[] = {{0, true, false}, {1, false, true}, {2, false, true}, {3, false, false}, {4, true, true}, {200, true, true}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(int(c.mode));
            SceneLights realtime("SceneLightsTests", true), other("SceneLightsTests", false);
            // Present first, then converted with the mode: dropped means removed.
            const LightDataGI present[] = {Record(7, 4)};
            realtime.ApplyRecords(present, 1);
            other.ApplyRecords(present, 1);
            const LightDataGI converted[] = {Record(7, c.mode, 0.25f)};
            realtime.ApplyRecords(converted, 1);
            other.ApplyRecords(converted, 1);
            EXPECT_EQ(c.realtimeOnlyKeeps ? 1u : 0u, realtime.GetLightCount());
            EXPECT_EQ(c.otherKeeps ? 1u : 0u, other.GetLightCount());
        }
    }

    TEST(SceneLights, AnUnchangedRecordLeavesTheHashAlone)
    {
        SceneLights lights("SceneLightsTests", true);
        const LightDataGI records[] = {Record(1, 0)};
        lights.ApplyRecords(records, 1);
        Hash128 before, after;
        lights.GetLights(before, true);
        EXPECT_FALSE(lights.IsDirty());
        lights.ApplyRecords(records, 1);
        EXPECT_FALSE(lights.IsDirty());
        lights.GetLights(after, true);
        EXPECT_EQ(before, after);
        const LightDataGI brighter[] = {Record(1, 0, 2.0f)};
        lights.ApplyRecords(brighter, 1);
        EXPECT_TRUE(lights.IsDirty());
        lights.GetLights(after, true);
        EXPECT_NE(before, after);
    }
}
