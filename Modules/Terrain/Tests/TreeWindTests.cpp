/*
 * Checks the tree wind simulation, the manager that feeds it, the calm property sets and the
 * terrain sort directions. The wind tests fill a model with straight-line curves, set a target,
 * advance with chosen times and compare the public state, so expected values can mostly be worked
 * out by hand. The generator is process-wide, and the fixture resets it around each wind test,
 * because gusts draw from it. The manager tests also replace the global wind interface, first with
 * null and then, where zones are needed, with a local WindManager.
 */
#include "Modules/Terrain/Public/SpeedTreeWindManager.h"
#include "Modules/Terrain/Public/TerrainStatics.h"
#include "Modules/Wind/Public/WindManager.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace TreeWindTestsFile
{
    // Every test starts the shared generator from its first state and leaves
    // it there, so tests do not depend on which ran before.
    class TreeWindTest : public ::testing::Test
    {
    protected:
        void SetUp() override { SpeedTreeWind::ResetRandom(); }
        void TearDown() override { SpeedTreeWind::ResetRandom(); }
    };

    // A ramp makes evaluation a straight line: at strength e the curve gives first + 9 x step x e,
    // because the ten samples lie 1/9 apart. That lets the stored table be checked by hand.
    void Ramp(SpeedTreeWind::Curve& curve, float first, float step)
    {
        for (int i = 0; i < SpeedTreeWind::kCurveSamples; ++i)
            curve[i] = first + step * float(i);
    }

    // A tree model's wind as its importer would fill it: every curve a ramp,
    // gusts on.
    void FillModel(SpeedTreeWind& wind)
    {
        SpeedTreeWind::Params& p = wind.m_Params;
        p.strengthResponse = 2.0f;
        p.directionResponse = 3.0f;
        p.anchorOffset = 0.5f;
        p.anchorDistanceScale = 2.0f;
        // Neighbouring oscillators differ by 0.1 at every strength, so after two seconds their
        // times differ by 0.2. This shows in the stored table, where the global row's x is 3.863
        // and the branch row's x is 4.063.
        for (int k = 0; k < SpeedTreeWind::kOscillators; ++k)
            Ramp(p.frequencies[k], 0.5f + 0.1f * float(k), 0.2f);
        p.globalDivisor = 4.0f;
        p.globalW = 0.25f;
        Ramp(p.global, 0.0f, 0.1f);
        Ramp(p.branchAdherence1, 1.0f, 0.05f);
        Ramp(p.branch1.branch, 0.2f, 0.1f);
        Ramp(p.branch1.adherence, 0.3f, 0.1f);
        Ramp(p.branch1.whip, 0.4f, 0.1f);
        Ramp(p.branch2.branch, 0.5f, 0.1f);
        Ramp(p.branch2.adherence, 0.6f, 0.1f);
        Ramp(p.branch2.whip, 0.7f, 0.1f);
        p.branch1.turbulence = 0.11f;
        p.branch2.turbulence = 0.22f;
        p.branch1.twitch[0] = 1.0f;
        p.branch1.twitch[1] = 2.0f;
        p.branch2.twitch[0] = 3.0f;
        p.branch2.twitch[1] = 4.0f;
        for (SpeedTreeWind::LeafGroup* leaf : {&p.leaf1, &p.leaf2})
        {
            Ramp(leaf->ripple, 0.1f, 0.1f);
            for (auto& tumble : leaf->tumble)
                Ramp(tumble, 0.2f, 0.1f);
            Ramp(leaf->twitch, 0.3f, 0.1f);
            leaf->twitchSharpness = 0.5f;
            leaf->rippleValue = 0.75f;
        }
        // The one falling ramp, from 0.9 to 0: at strength 0.99113 it gives 0.9 - 0.892017 =
        // 0.007983, the y of the stored frond row.
        Ramp(p.frondRipple, 0.9f, -0.1f);
        p.frondRipplePair[0] = 5.0f;
        p.frondRipplePair[1] = 6.0f;
        p.globalMotionScale = 1.5f;
        p.gustFrequency = 40.0f;
        p.gustStrengthMin = 0.2f;
        p.gustStrengthMax = 0.6f;
        p.gustDurationMin = 0.5f;
        p.gustDurationMax = 1.5f;
        p.gustRiseScalar = 1.0f;
        p.gustFallScalar = 1.5f;
        p.anchorPosition[0] = 0.0f;
        p.anchorPosition[1] = 1.0f;
        p.anchorPosition[2] = 0.0f;
        // With option 4 set below, this doubles the first level's adherence. At strength 0.99113
        // the curve gives 0.3 + 0.892017 = 1.192017, and the stored adherence row holds 2.384034
        // as its y.
        p.sizeScale = 2.0f;
        p.options[3] = true;  // option 4: scale the first level's adherence
        wind.m_GustingEnabled = true;
    }

    TEST_F(TreeWindTest, TheGeneratorStartsFromItsFixedSeed)
    {
        // xorshift-128 from (0, 1, 1812433254, 1900727103): low 23 bits / (2^23 - 1).
        EXPECT_FLOAT_EQ(4900118.0f / 8388607.0f, SpeedTreeWind::RandomDraw());
        EXPECT_FLOAT_EQ(4899638.0f / 8388607.0f, SpeedTreeWind::RandomDraw());
        EXPECT_FLOAT_EQ(5650624.0f / 8388607.0f, SpeedTreeWind::RandomDraw());
        // Uses up draws four to seven, so the next check reads the eighth.
        for (int i = 3; i < 7; ++i)
            SpeedTreeWind::RandomDraw();
        // The first draw whose word has bit 23 set: only the low 23 bits count.
        EXPECT_FLOAT_EQ(4209690.0f / 8388607.0f, SpeedTreeWind::RandomDraw());
    }

    TEST_F(TreeWindTest, CurvesInterpolateBetweenNeighbourSamples)
    {
        SpeedTreeWind::Curve curve;
        Ramp(curve, 1.0f, 1.0f);  // 1 .. 10
        EXPECT_FLOAT_EQ(1.0f, SpeedTreeWind::EvaluateCurve(curve, 0.0f));
        // Strength 0.5 lies at sample position 4.5, half-way between the samples 5 and 6.
        EXPECT_FLOAT_EQ(5.5f, SpeedTreeWind::EvaluateCurve(curve, 0.5f));
        EXPECT_FLOAT_EQ(10.0f, SpeedTreeWind::EvaluateCurve(curve, 1.0f));
        // Strengths outside 0 to 1 give the nearest end sample instead of reading past the array.
        EXPECT_FLOAT_EQ(10.0f, SpeedTreeWind::EvaluateCurve(curve, 3.0f));
        EXPECT_FLOAT_EQ(1.0f, SpeedTreeWind::EvaluateCurve(curve, -0.5f));
    }

    TEST_F(TreeWindTest, TheFirstAdvanceAccumulatesNothingAndADisabledOneWritesTheCalmTable)
    {
        SpeedTreeWind wind;
        FillModel(wind);
        wind.SetDirectionAndStrength(Vector4f(1, 0, 0, 0.5f));
        // The wind has no earlier time yet (m_LastTime starts at -1), so this step counts as zero
        // seconds long, not eleven.
        wind.Advance(true, 10.0);
        for (float t : wind.m_OscillatorTimes)
            EXPECT_EQ(0.0f, t);
        EXPECT_EQ(0.0f, wind.m_GlobalOffset[0]);
        EXPECT_EQ(0.0f, wind.m_Gust);  // dt 0: no gust can start

        // Marker values in two components that must survive the calm write: the checks below
        // expect the 7 and the 8 unchanged, while the other components of those rows become zero.
        wind.m_Table[SpeedTreeWind::kWindBranchAnchor].w = 7.0f;
        wind.m_Table[SpeedTreeWind::kWindTurbulences].z = 8.0f;  // not written by a step
        wind.Advance(false, 12.0);
        // A disabled step still records its time, so enabling the wind again does not add the
        // disabled period to the next step.
        EXPECT_EQ(12.0, wind.m_LastTime);
        EXPECT_EQ(Vector4f(1, 0, 0, 0), wind.m_Table[SpeedTreeWind::kWindVector]);
        EXPECT_EQ(Vector4f(0, 0, 1, 1), wind.m_Table[SpeedTreeWind::kWindGlobal]);
        EXPECT_EQ(Vector4f(0, 0, 0, 7), wind.m_Table[SpeedTreeWind::kWindBranchAnchor]);
        EXPECT_EQ(Vector4f(0, 0, 8, 0), wind.m_Table[SpeedTreeWind::kWindTurbulences]);
        EXPECT_EQ(1.0f, wind.m_Table[SpeedTreeWind::kWindLeaf1Ripple].z);
        EXPECT_EQ(1.0f, wind.m_Table[SpeedTreeWind::kWindLeaf2Ripple].z);
        EXPECT_EQ(Vector4f(0, 0, 0, 1), wind.m_Table[SpeedTreeWind::kWindFrondRipple]);
        EXPECT_EQ(Vector4f(0, 0, 0, 0), wind.m_Table[SpeedTreeWind::kWindBranch]);
    }

    TEST_F(TreeWindTest, AnOppositeTurnTakesTheFullResponseTimeThroughCalm)
    {
        SpeedTreeWind wind;
        wind.m_Params.directionResponse = 4.0f;
        wind.SetDirectionAndStrength(Vector4f(1, 0, 0, 0));
        wind.Advance(true, 0.0);
        // Far beyond the end of the first transition, so the turn below starts from a settled
        // direction.
        wind.Advance(true, 100.0);
        ASSERT_EQ(Vector3f(1, 0, 0), wind.m_Direction);
        wind.SetDirectionAndStrength(Vector4f(-1, 0, 0, 0));
        // The transition starts at the last recorded time, not at the time of the next step.
        EXPECT_EQ(100.0, wind.m_DirectionStart);
        EXPECT_EQ(104.0, wind.m_DirectionEnd);
        // The middle of two opposite directions is their sum, zero, which has no direction to
        // normalise. The wind therefore passes through a zero vector on its way round.
        EXPECT_EQ(Vector3f(0, 0, 0), wind.m_MiddleDirection);
        wind.Advance(true, 102.0);  // smoothed progress 0.5: the middle
        EXPECT_EQ(Vector3f(0, 0, 0), wind.m_Direction);
        // The same target again changes nothing, mid-transition.
        wind.SetDirectionAndStrength(Vector4f(-1, 0, 0, 0));
        // Had the repeated target restarted the transition from 102, the end would have moved away
        // from 104.
        EXPECT_EQ(104.0, wind.m_DirectionEnd);
        wind.Advance(true, 104.0);
        EXPECT_EQ(Vector3f(-1, 0, 0), wind.m_Direction);
    }

    // A quarter turn eases through the half-way direction: a quarter of the
    // time in, the smoothed progress is 0.5 p + 0.5 p^2 (3 - 2p).
    TEST_F(TreeWindTest, AQuarterTurnEasesThroughTheMiddleDirection)
    {
        SpeedTreeWind wind;
        wind.m_Params.directionResponse = 4.0f;
        wind.SetDirectionAndStrength(Vector4f(1, 0, 0, 0));
        wind.Advance(true, 0.0);
        wind.Advance(true, 10.0);
        wind.SetDirectionAndStrength(Vector4f(0, 0, 1, 0));
        EXPECT_DOUBLE_EQ(13.0, wind.m_DirectionEnd);  // 4 x 0.5 + 4 x 0.5 x 0.5
        // A quarter of the three seconds: p = 0.75 / 3 = 0.25, and the smoothed progress is 0.125
        // + 0.078125 = 0.203125. That is 0.40625 of the way from (1, 0, 0) to the middle (0.7071,
        // 0, 0.7071), giving (0.8810, 0, 0.2873), which normalises to the values below.
        wind.Advance(true, 10.75);
        EXPECT_NEAR(0.95074f, wind.m_Direction.x, 1e-4f);
        EXPECT_NEAR(0.30999f, wind.m_Direction.z, 1e-4f);
    }

    TEST_F(TreeWindTest, GustFrequencyDecidesTheChance)
    {
        struct Case { float frequency; bool starts; };
        for (const Case c : {Case{101.0f, true}, Case{0.0f, false}})
        {
            SCOPED_TRACE(c.frequency);
            // Both cases must see the same draws, so that the frequency alone decides the outcome.
            SpeedTreeWind::ResetRandom();
            SpeedTreeWind wind;
            FillModel(wind);
            wind.m_Params.gustFrequency = c.frequency;
            // Gust is called directly here, so the previous time is set by hand to agree with the
            // step passed in: 1.5 - 0.5 = 1.0.
            wind.m_LastTime = 1.0;
            wind.Gust(1.5, 0.5);
            // The gust times start at 0 in a new wind. A start time equal to the time passed in
            // thus means a gust began in this call, and without one both checks compare zeros and
            // come out false.
            EXPECT_EQ(c.starts, wind.m_GustStart == 1.5);
            EXPECT_EQ(c.starts, wind.m_GustFallEnd > wind.m_GustHoldEnd);
        }
    }

    // Stored values of a fixed model advanced with the fixed seed: catches any
    // change in the step's order, easing, gusts or table layout.
    TEST_F(TreeWindTest, AdvanceMatchesStoredValues)
    {
        SpeedTreeWind wind;
        FillModel(wind);
        // The direction has unit length (0.36 + 0.64 = 1), so the stored first row can show it
        // unchanged once the turn is over.
        wind.SetDirectionAndStrength(Vector4f(0.6f, 0.0f, 0.8f, 0.7f));
        // Frames 0 to 20 cover the first second. The second loop continues the same wind from
        // frame 21, so the final table depends on every earlier step and on the order of the
        // random draws.
        for (int frame = 0; frame <= 20; ++frame)
            wind.Advance(true, 0.05 * frame);
        // Mid-way: the direction is still turning, a gust is under way.
        EXPECT_NEAR(0.778191686f, wind.m_Table[SpeedTreeWind::kWindVector].w, 2e-5f);
        // The strength has already reached its target by now: 0.7 + 0.0781917 is the 0.7781917
        // checked above.
        EXPECT_NEAR(0.0781916678f, wind.m_Gust, 2e-5f);
        for (int frame = 21; frame <= 40; ++frame)
            wind.Advance(true, 0.05 * frame);
        // Curve values here use the effective strength in the first row's w. For example, the
        // global curve at 0.991130 is sample position 8.92017, and with a step of 0.1 that gives
        // the 0.892017 in the second row. The last row stays zero because a step leaves it alone.
        const Vector4f stored[SpeedTreeWind::kTableSize] = {
            {0.600000024f, 0.0f, 0.800000012f, 0.991130114f},
            {3.8632493f, 0.892017126f, 0.25f, 0.25f},
            {4.06325054f, 1.09201705f, 4.2632494f, 1.39201725f},
            {1.0f, 2.0f, 3.0f, 4.0f},
            {1.2920171f, 1.59201705f, 0.0f, 0.0f},
            {0.473214179f, 0.614790738f, 0.630952239f, 4.53626585f},
            {1.44600856f, 2.3840344f, 1.49201703f, 0.0f},
            {0.109999999f, 0.219999999f, 0.0f, 0.0f},
            {4.46325064f, 0.99201709f, 0.75f, 0.0f},
            {4.66324997f, 1.09201705f, 1.09201705f, 1.09201705f},
            {1.1920172f, 1.7959547f, 4.86324978f, 0.0f},
            {5.06324959f, 0.99201709f, 0.75f, 0.0f},
            {5.26325035f, 1.09201705f, 1.09201705f, 1.09201705f},
            {1.1920172f, 1.62125325f, 5.46325016f, 0.0f},
            {5.66324854f, 0.00798286404f, 5.0f, 6.0f},
            {0.0f, 0.0f, 0.0f, 0.0f},
        };
        for (int row = 0; row < SpeedTreeWind::kTableSize; ++row)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(stored[row][c], wind.m_Table[row][c], 2e-5f) << SpeedTreeWind::kPropertyNames[row] << " component " << c;
        // The effective strength is strength plus gust: 0.7 + 0.291130 = 0.991130, the w of the
        // first row.
        EXPECT_NEAR(0.291130155f, wind.m_Gust, 1e-6f);
        EXPECT_NEAR(0.699999988f, wind.m_Strength, 1e-6f);
    }

    class TreeWindManagerTest : public TreeWindTest
    {
    protected:
        void SetUp() override
        {
            TreeWindTest::SetUp();
            // The wind interface is shared by the whole process, so the previous one is kept and
            // put back in TearDown. Starting from null means a test sees no wind unless it
            // installs its own.
            m_Saved = GetIWind();
            SetIWind(nullptr);
        }
        void TearDown() override
        {
            SetIWind(m_Saved);
            TreeWindTest::TearDown();
        }
        IWind* m_Saved = nullptr;
    };

    TEST_F(TreeWindManagerTest, WithoutWindDirtyWindsKeepTheirDirectionAtStrengthZero)
    {
        SpeedTreeWindManager manager;
        SpeedTreeWind global;
        // A direction and strength set by hand, to tell apart what a calm update keeps (the
        // direction) from what it overwrites (the strength).
        global.m_TargetDirection = Vector3f(0, 0, 1);
        global.m_TargetStrength = 0.5f;
        SpeedTreeWind quiet;
        SpeedTreeLocalWind local;
        local.m_Dirty = true;
        manager.m_GlobalWinds.push_back({&global, true});
        manager.m_GlobalWinds.push_back({&quiet, false});
        manager.m_LocalWinds.push_back(&local);
        manager.Update(3.0f);
        // With no interface the wind vector is zero, so the manager passes on the old target
        // direction with strength 0.
        EXPECT_EQ(Vector3f(0, 0, 1), global.m_TargetDirection);
        EXPECT_EQ(0.0f, global.m_TargetStrength);
        EXPECT_FALSE(manager.m_GlobalWinds[0].dirty);
        EXPECT_FALSE(local.m_Dirty);
        EXPECT_EQ(3.0, global.m_LastTime);
        // This wind was not dirty: it records the time but gets no step and no new target.
        EXPECT_EQ(3.0, quiet.m_LastTime);
        EXPECT_EQ(3.0, local.m_Wind.m_LastTime);
        EXPECT_EQ(3.0f, manager.m_CurrentTime);
    }

    TEST_F(TreeWindManagerTest, ZonesDriveGlobalAndLocalWindsAndTheGlobalVectorIsCachedPerTime)
    {
        WindManager zones;
        SetIWind(&zones);
        WindZone directional, sphere;
        directional.m_Forward = Vector3f(0, 0, 1);
        directional.m_WindMain = 2.0f;
        sphere.m_Mode = kWindZoneSpherical;
        // The sphere lies on the negative x side, at a height inside the box's range, so its push
        // on the box has only an x part.
        sphere.m_Position = Vector3f(-3, 0.5f, 0);
        sphere.m_WindMain = 1.0f;
        directional.m_Node.InsertBefore(zones.GetWindZoneList());
        sphere.m_Node.InsertBefore(zones.GetWindZoneList());

        SpeedTreeWindManager manager;
        SpeedTreeWind global;
        SpeedTreeLocalWind local;
        local.m_Bounds = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
        local.m_Dirty = true;
        manager.m_GlobalWinds.push_back({&global, true});
        manager.m_LocalWinds.push_back(&local);
        manager.Update(1.0f);
        EXPECT_EQ(Vector3f(0, 0, 1), global.m_TargetDirection);
        // The global wind gets the directional zone alone: (0, 0, 2) splits into direction (0, 0,
        // 1) and strength 2.
        EXPECT_EQ(2.0f, global.m_TargetStrength);
        // The local wind adds (1, 0, 0) from the sphere to the global (0, 0, 2). The sum (1, 0, 2)
        // has length sqrt(5), which becomes the strength and divides the direction.
        const float root5 = std::sqrt(5.0f);
        EXPECT_FLOAT_EQ(1.0f / root5, local.m_Wind.m_TargetDirection.x);
        EXPECT_FLOAT_EQ(2.0f / root5, local.m_Wind.m_TargetDirection.z);
        EXPECT_FLOAT_EQ(root5, local.m_Wind.m_TargetStrength);

        // Three updates at one time: the first two recompute (the cache was
        // for the update before), only the third reuses.
        directional.m_WindMain = 3.0f;
        // The first update cleared the dirty flags, so from here on only the cached vector is
        // checked; the winds keep their old targets.
        manager.Update(2.0f);
        EXPECT_EQ(Vector3f(0, 0, 3), manager.m_CachedGlobalWindVector);
        directional.m_WindMain = 4.0f;
        manager.Update(2.0f);
        EXPECT_EQ(Vector3f(0, 0, 4), manager.m_CachedGlobalWindVector);
        directional.m_WindMain = 5.0f;
        // The cached time and the manager's current time are now both 2, so the change to 5 goes
        // unseen until the time moves on.
        manager.Update(2.0f);
        EXPECT_EQ(Vector3f(0, 0, 4), manager.m_CachedGlobalWindVector);
    }
}

namespace TreeWindTestsFile
{
    TEST(TreeWindProperties, TheCalmSetsHoldTheirPropertiesAllZero)
    {
        struct Case { bool reduced; int count; };
        for (const Case c : {Case{true, 4}, Case{false, 16}})
        {
            SCOPED_TRACE(c.reduced);
            ShaderPropertySheet sheet(kMemTempAlloc);
            // A property that belongs to neither set; if filling did not clear the sheet, both the
            // count and the name check would fail.
            sheet.SetFloat(ZezadoDad::FastPropertyName("_Leftover"), 3.0f, 0);  // cleared first
            SpeedTreeWindManager::PrepareWindProperties(sheet, c.reduced);
            ASSERT_EQ(c.count, sheet.GetPropertyCount());
            std::set<std::string> names;
            for (int i = 0; i < sheet.GetPropertyCount(); ++i)
                names.insert(sheet.GetName(i).GetName());
            EXPECT_EQ(1u, names.count("_WindEnabled"));
            EXPECT_EQ(1u, names.count("_ST_WindBranchAdherences"));
            // The animation vector belongs to neither set, while the frond ripple, checked below,
            // is only in the full one.
            EXPECT_EQ(0u, names.count("_ST_WindAnimation"));
            EXPECT_EQ(0u, names.count("_Leftover"));
            EXPECT_EQ(c.reduced ? 0u : 1u, names.count("_ST_WindFrondRipple"));
            // 1 float and the rest four-float vectors, every byte zero.
            const size_t bytes = sizeof(float) * size_t(1 + 4 * (c.count - 1));
            // The loop covers 4 + 3 x 16 = 52 bytes for the reduced set and 4 + 15 x 16 = 244 for
            // the full one, reading the values as one packed block.
            const uint8_t* values = sheet.GetValueData();
            for (size_t i = 0; i < bytes; ++i)
                ASSERT_EQ(0, values[i]) << "byte " << i;
        }
    }
}

namespace TreeWindTestsFile
{
    TEST(TerrainStatics, SortDirectionsRunOverZOuterAndXInner)
    {
        // Counts through the table alongside the loops. EXPECT_EQ evaluates its arguments once, so
        // each comparison moves on by exactly one entry, nine in total.
        int i = 0;
        for (float z : {1.0f, 0.0f, -1.0f})
            for (float x : {-1.0f, 0.0f, 1.0f})
                EXPECT_EQ(Vector3f(x, 0, z), TreeRendererUtils::SortUtility::sortDirections[i++]) << i;
    }
}
