/*
 * Checks the wind maths of a single zone first, then the manager's sums over several. The zone
 * tests run tables of cases against hand-worked directions and a separate copy of the pulse
 * formula. The manager tests link zones into a local WindManager, compare its sums, swap in a
 * manual clock to check which time is used, and exercise unlinking and the start and clean-up
 * pair. The manager tests share a fixture that puts the registered IWind back afterwards.
 */
#include "Modules/Wind/Public/WindManager.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Misc/TimeManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace WindTestsFile
{
    // Built from centre and extent, so it spans -1 to 1 on each axis. A spherical zone aims at (0,
    // 0.5, 0) in it, which is why several cases place the zone at height 0.5 to get a purely
    // horizontal direction.
    const AABB kUnitBoxAtOrigin(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));

    // Repeats the formula of WindZone::ComputeWindForce instead of calling it, so a change to the
    // constants there has to be made here as well. Magnitude 0 gives exactly 1, which takes the
    // pulse out of a case.
    float Pulse(float magnitude, float frequency, const AABB& box, float time)
    {
        const float phase = (0.1f * box.m_Center.x + time * 3.1415927f * frequency) + 0.1f * box.m_Center.z;
        return 1.0f + magnitude * (0.333f * (std::cos(phase) + std::cos(0.375f * phase) + std::cos(0.05f * phase)));
    }

    void ExpectNear(const Vector4f& expected, const Vector4f& actual)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(expected[i], actual[i], 1e-5f) << "component " << i;
    }

    // Returns the zone it was given so that a caller can set a further field in the same
    // statement.
    WindZone& Spherical(WindZone& zone, const Vector3f& position, float radius)
    {
        zone.m_Mode = kWindZoneSpherical;
        zone.m_Position = position;
        zone.m_Radius = radius;
        return zone;
    }

    TEST(WindZone, VectorTable)
    {
        struct Case
        {
            const char* what;
            WindZoneMode mode;
            Vector3f position;
            Vector3f forward;
            AABB box;
            bool reaches;
            Vector4f out;
        };
        const Case cases[] = {
            // A directional zone reaches everywhere, along its normalised forward axis.
            {"directional", kWindZoneDirectional, Vector3f(50, 50, 50), Vector3f(0, 0, 3), kUnitBoxAtOrigin, true, Vector4f(0, 0, 1, 2)},
            {"directional far", kWindZoneDirectional, Vector3f(0, 0, 0), Vector3f(3, 4, 0),
             AABB(Vector3f(1000, 0, 0), Vector3f(1, 1, 1)), true, Vector4f(0.6f, 0.8f, 0, 2)},
            // Spherical: aimed at the point half the extent above the centre,
            // full strength whatever the falloff.
            {"spherical below", kWindZoneSpherical, Vector3f(0, -5, 0), Vector3f(0, 0, 1),
             AABB(Vector3f(0, 0, 0), Vector3f(1, 2, 1)), true, Vector4f(0, 1, 0, 2)},
            {"spherical beside", kWindZoneSpherical, Vector3f(-3, 0.5f, 0), Vector3f(0, 0, 1), kUnitBoxAtOrigin, true, Vector4f(1, 0, 0, 2)},
            // The box's nearest point lies exactly at the radius: falloff 0, no reach.
            {"spherical at radius", kWindZoneSpherical, Vector3f(11, 0, 0), Vector3f(0, 0, 1), kUnitBoxAtOrigin, false, Vector4f(9, 9, 9, 9)},
            {"spherical beyond", kWindZoneSpherical, Vector3f(0, 0, 30), Vector3f(0, 0, 1), kUnitBoxAtOrigin, false, Vector4f(9, 9, 9, 9)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            WindZone zone;
            zone.m_Mode = c.mode;
            zone.m_Position = c.position;
            zone.m_Forward = c.forward;
            zone.m_Radius = 10.0f;
            zone.m_WindMain = 2.0f;
            // Filled with nines so that the rows without reach, which expect nines, prove that a
            // refused query leaves out untouched.
            Vector4f out(9, 9, 9, 9);
            EXPECT_EQ(c.reaches, zone.ComputeWindVector(c.box, out));
            ExpectNear(c.out, out);
        }
    }

    TEST(WindZone, ForceTable)
    {
        // Off the origin in both x and z, so the position terms of the phase count: 0.1 * 4 - 0.1
        // * 2 = 0.2. With a box at the origin a mistake in them would go unnoticed.
        const AABB offCentre(Vector3f(4, 1, -2), Vector3f(1, 1, 1));
        struct Case
        {
            const char* what;
            WindZoneMode mode;
            Vector3f position;
            float magnitude;
            AABB box;
            float time;
            float falloff;  // expected falloff factor, 0 for no reach
            Vector3f direction;
        };
        const Case cases[] = {
            {"directional, no pulse", kWindZoneDirectional, Vector3f(0, 0, 0), 0.0f, kUnitBoxAtOrigin, 3.0f, 1.0f, Vector3f(0, 0, 1)},
            {"directional, pulsing", kWindZoneDirectional, Vector3f(0, 0, 0), 0.5f, offCentre, 7.25f, 1.0f, Vector3f(0, 0, 1)},
            // Position inside the box: falloff 1.
            {"spherical inside", kWindZoneSpherical, Vector3f(0, -0.5f, 0), 0.5f, kUnitBoxAtOrigin, 2.0f, 1.0f, Vector3f(0, 1, 0)},
            // Distance 4 to the box, radius 10: falloff 1 - 16/100.
            {"spherical falloff", kWindZoneSpherical, Vector3f(-5, 0.5f, 0), 0.5f, kUnitBoxAtOrigin, 2.0f, 0.84f, Vector3f(1, 0, 0)},
            {"spherical at radius", kWindZoneSpherical, Vector3f(0, 0, -11), 0.5f, kUnitBoxAtOrigin, 2.0f, 0.0f, Vector3f(0, 0, 0)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            WindZone zone;
            zone.m_Mode = c.mode;
            zone.m_Position = c.position;
            // Length 5, while the directional rows expect (0, 0, 1), so they pass only if the axis
            // is normalised before it is scaled.
            zone.m_Forward = Vector3f(0, 0, 5);
            zone.m_Radius = 10.0f;
            zone.m_WindMain = 2.0f;
            zone.m_WindTurbulence = 0.75f;
            zone.m_WindPulseMagnitude = c.magnitude;
            zone.m_WindPulseFrequency = 0.2f;
            // Pulse and falloff scale strength and turbulence alike, so one factor serves all four
            // components. A falloff of 0 makes the whole expected vector zero.
            const float s = Pulse(c.magnitude, 0.2f, c.box, c.time) * c.falloff;
            ExpectNear(Vector4f(c.direction * (2.0f * s), 0.75f * s), zone.ComputeWindForce(c.box, c.time));
        }
        // The factor is 0.333, not a third: at phase 0 the pulse is 1 + 0.999 m.
        WindZone zone;
        zone.m_WindPulseMagnitude = 1.0f;
        zone.m_WindMain = 1.0f;
        zone.m_WindTurbulence = 1.0f;
        EXPECT_FLOAT_EQ(1.999f, zone.ComputeWindForce(kUnitBoxAtOrigin, 0.0f).w);
    }

    // Saves the registered IWind and restores it after each test, because DestroyWindManager
    // clears the registration and later tests in the process could otherwise find none.
    class WindManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override { m_Saved = GetIWind(); }
        void TearDown() override { SetIWind(m_Saved); }
        IWind* m_Saved = nullptr;
    };

    TEST_F(WindManagerTest, SumsByModeAndForceOverAllZones)
    {
        WindManager manager;
        EXPECT_EQ(Vector3f(0, 0, 0), manager.ComputeWindVector(kUnitBoxAtOrigin, 0));
        ExpectNear(Vector4f(0, 0, 0, 0), manager.ComputeWindForceAt(kUnitBoxAtOrigin, 1.0f));

        // Declared after the manager and therefore destroyed before it: each zone unlinks itself
        // while the list head still exists.
        WindZone directional, sphere, farSphere;
        directional.m_Forward = Vector3f(0, 0, 2);
        directional.m_WindMain = 3.0f;
        directional.m_WindPulseMagnitude = 0.0f;
        directional.m_WindTurbulence = 0.5f;
        Spherical(sphere, Vector3f(-3, 0.5f, 0), 10.0f).m_WindMain = 2.0f;
        sphere.m_WindPulseMagnitude = 0.0f;
        sphere.m_WindTurbulence = 0.25f;
        // The box's nearest point is 99 away with radius 10, so the falloff is far below zero. The
        // zone keeps its default strength and turbulence of 1, which would show up in the sums if
        // it were counted.
        Spherical(farSphere, Vector3f(100, 0, 0), 10.0f);
        for (WindZone* zone : {&directional, &sphere, &farSphere})
            zone->m_Node.InsertBefore(manager.GetWindZoneList());

        // The forward axis (0, 0, 2) is normalised and multiplied by the strength 3. Asking for
        // one mode leaves out the zones of the other.
        EXPECT_EQ(Vector3f(0, 0, 3), manager.ComputeWindVector(kUnitBoxAtOrigin, kWindZoneDirectional));
        // The sphere counts with its full strength 2 here; its falloff of 0.96 affects only the
        // force sum below.
        EXPECT_EQ(Vector3f(2, 0, 0), manager.ComputeWindVector(kUnitBoxAtOrigin, kWindZoneSpherical));
        // Falloff of the sphere: distance 2, radius 10 -> 0.96.
        ExpectNear(Vector4f(2.0f * 0.96f, 0, 3, 0.5f + 0.25f * 0.96f), manager.ComputeWindForceAt(kUnitBoxAtOrigin, 5.0f));

        // The far sphere is still linked and has the requested mode, so the zero shows that a zone
        // out of reach adds nothing.
        sphere.m_Node.Unlink();
        EXPECT_EQ(Vector3f(0, 0, 0), manager.ComputeWindVector(kUnitBoxAtOrigin, kWindZoneSpherical));
        EXPECT_EQ(nullptr, manager.QueryWindZoneComponent(nullptr));
    }

    TEST_F(WindManagerTest, ForceReadsTheTimeSinceTheSceneLoaded)
    {
        ManualTimeManager clock;
        clock.BeginFrame(12.5);
        TimeManager* previous = SetTimeManager(&clock);
        WindManager manager;
        WindZone zone;
        zone.m_Node.InsertBefore(manager.GetWindZoneList());
        const Vector4f expected = manager.ComputeWindForceAt(kUnitBoxAtOrigin, float(12.5 + clock.GetLevelLoadOffset()));
        const Vector4f actual = manager.ComputeWindForce(kUnitBoxAtOrigin);
        // The previous clock goes back before the local one leaves scope, so later code does not
        // read a destroyed object.
        SetTimeManager(previous);
        ExpectNear(expected, actual);
        // The zone keeps its default pulse, so turbulence changes with time. Without this check
        // the test would also pass if the time had no effect at all.
        EXPECT_NE(manager.ComputeWindForceAt(kUnitBoxAtOrigin, 0.0f).w, actual.w);
    }

    TEST_F(WindManagerTest, DestroyingTheManagerUnlinksItsZonesAndTheRuntimePairRegistersIt)
    {
        // Declared outside the manager's block on purpose: here the manager dies first, and its
        // destructor has to clear the zone's links. Otherwise ~WindZone would write through
        // pointers into the dead list head.
        WindZone zone;
        {
            WindManager manager;
            zone.m_Node.InsertBefore(manager.GetWindZoneList());
            EXPECT_TRUE(zone.m_Node.IsLinked());
        }
        EXPECT_FALSE(zone.m_Node.IsLinked());

        // Runs the pair only when no manager exists yet. Otherwise InitializeWindManager would do
        // nothing and DestroyWindManager would tear down a manager this test did not create.
        if (WindManager::GetIfInitialized() == nullptr)
        {
            InitializeWindManager();
            EXPECT_EQ(static_cast<IWind*>(WindManager::GetIfInitialized()), GetIWind());
            DestroyWindManager();
            EXPECT_EQ(nullptr, WindManager::GetIfInitialized());
            EXPECT_EQ(nullptr, GetIWind());
        }
    }
}
