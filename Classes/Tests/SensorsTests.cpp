/*
 * Feeds the sensors unit made-up motion hardware, controllers, device version and clock, then
 * checks what it passes on to the engine. The fixture swaps the unit's engine calls for lambdas
 * that write into one record, and the unit asks that same record for orientation, accelerometer
 * frequency and time. A test sets the simulated inputs, runs a start or update call, and compares
 * the record or a getter. The hardware, the controller framework and the unit's own state are
 * shared across tests, so they are reset both before and after each one.
 */
#include "Classes/Zelto/DeviceSettings.h"
#include "Classes/Zelto/ZeltoSensors.h"
#include "Platform/CoreMotion/MotionManager.h"
#include "Platform/GameController/GameController.h"
#include "Platform/UIKit/Application.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SensorsTestsFile
{
// What the sensors unit sends to the engine.
struct Recorded
{
    // Holds one poll's changes when read through Frame(), which empties it first.
    std::vector<std::string> keys;  // "+name" / "-name"
    // Keyed by (joystick, axis) and keeps the last value written. Frame() does not clear it, so a
    // value from an earlier poll stays until the unit writes that axis again.
    std::map<std::pair<int, int>, float> axes;
    std::vector<std::vector<float>> accelerations;
    std::vector<std::string> sensorCalls;
    std::vector<float> lastRate, lastGravity, lastAttitude;
    // From here down the fields are inputs: the unit reads them through the installed calls, and a
    // test changes them to turn the device or move time.
    int orientation = 1;
    int frequency = 60;
    double now = 100.0;

    // The lambdas capture nothing, so they find the running test's record through this pointer.
    // Returning a reference lets SetUp and TearDown assign it; outside a test it is null.
    static Recorded*& Current()
    {
        static Recorded* r = nullptr;
        return r;
    }
};

// Works backwards by building each candidate name and asking ZeltoStringToKey for its code. Slot 0
// stands for the aggregated "joystick button N", slots 1 to 8 for a single controller, so slot 2
// with b = 14 tries "joystick 2 button 14". A code that matches no candidate comes back as its
// number, which still shows up in a failed expectation.
std::string KeyName(int key)
{
    // Names back from codes, for readable expectations.
    for (int slot = 0; slot <= 8; ++slot)
        for (int b = 0; b < 20; ++b)
        {
            const std::string name = slot == 0 ? "joystick button " + std::to_string(b)
                                               : "joystick " + std::to_string(slot) + " button " + std::to_string(b);
            if (ZeltoStringToKey(name.c_str()) == key)
                return name;
        }
    return std::to_string(key);
}

class SensorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Reset();
        // Must be set before the calls are installed, as every one of them dereferences it.
        Recorded::Current() = &rec;
        zelto::SensorEngineCalls c;
        c.didAccelerate = [](float x, float y, float z, double) { Recorded::Current()->accelerations.push_back({x, y, z}); };
        c.setGyroRotationRate = [](int, float x, float y, float z) {
            Recorded::Current()->sensorCalls.push_back("rate");
            Recorded::Current()->lastRate = {x, y, z};
        };
        // For this call and the user acceleration only the fact and order of the call are
        // recorded, not the values.
        c.setGyroRotationRateUnbiased = [](int, float, float, float) { Recorded::Current()->sensorCalls.push_back("unbiased"); };
        c.setUserAcceleration = [](int, float, float, float) { Recorded::Current()->sensorCalls.push_back("user"); };
        c.setGravity = [](int, float x, float y, float z) {
            Recorded::Current()->sensorCalls.push_back("gravity");
            Recorded::Current()->lastGravity = {x, y, z};
        };
        c.setAttitude = [](int, float x, float y, float z, float w) {
            Recorded::Current()->sensorCalls.push_back("attitude");
            Recorded::Current()->lastAttitude = {x, y, z, w};
        };
        c.setKeyState = [](int key, bool down) { Recorded::Current()->keys.push_back((down ? "+" : "-") + KeyName(key)); };
        c.setJoystickPosition = [](int j, int a, float v) { Recorded::Current()->axes[{j, a}] = v; };
        c.currentOrientation = [] { return Recorded::Current()->orientation; };
        c.accelerometerFrequency = [] { return Recorded::Current()->frequency; };
        c.now = [] { return Recorded::Current()->now; };
        m_Previous = zelto::SetSensorEngineCalls(c);
    }
    // The order matters: cleanup runs while the recording calls and the record are still in place,
    // so a call it might make has somewhere to go. The pointer is cleared only once the previous
    // calls are back.
    void TearDown() override
    {
        SensorsCleanup();
        zelto::SetSensorEngineCalls(m_Previous);
        Recorded::Current() = nullptr;
        Reset();
    }
    static void Reset()
    {
        zelto::ResetSensorsForTests();
        coremotion::MotionHardware::Reset();
        gamecontroller::Framework::Reset();
        uikit::Device::Reset();
        zelto::ResetDeviceSettingsForTests();
    }
    // Gives the controller exactly one of the two profiles. The returned pointer shares the
    // connected object, so a test can change its inputs between polls. Joystick numbers in the
    // expectations follow the order of connection, starting at 1.
    static std::shared_ptr<gamecontroller::Controller> Connect(bool extended, const std::string& vendor = "Pad Co")
    {
        auto c = std::make_shared<gamecontroller::Controller>();
        c->vendorName = vendor;
        if (extended)
            c->extendedGamepad.emplace();
        else
            c->gamepad.emplace();
        gamecontroller::Framework::Connect(c);
        return c;
    }
    // One poll; keys in the order the engine gets them (by key code).
    std::vector<std::string> Frame()
    {
        rec.keys.clear();
        ZeltoUpdateJoystickData();
        return rec.keys;
    }

    Recorded rec;

private:
    zelto::SensorEngineCalls m_Previous;
};

// The vector turns about z by swapping and negating x and y, so exact comparison works: (1, 2, 3)
// becomes (-y, x, z) = (-2, 1, 3) for orientation 3 and (y, -x, z) = (2, -1, 3) for 4. Orientation
// 0 is expected to behave like 1. The quaternion passes through a square root and is compared with
// a tolerance.
TEST_F(SensorsTest, VectorsAndQuaternionsFollowTheInterfaceOrientation)
{
    // Sine and cosine of 45 degrees, the half angle a quaternion stores for a quarter turn.
    const double h = std::sqrt(2.0) / 2.0;
    struct Row
    {
        int orientation;
        zelto::SensorVec v;
        zelto::SensorQuat q;
    };
    const Row rows[] = {
        {1, {1, 2, 3}, {0, 0, 0, 1}},
        {2, {-1, -2, 3}, {0, 0, 1, 0}},
        {3, {-2, 1, 3}, {0, 0, h, -h}},
        {4, {2, -1, 3}, {0, 0, -h, -h}},
        {0, {1, 2, 3}, {0, 0, 0, 1}},
    };
    for (const Row& row : rows)
    {
        rec.orientation = row.orientation;
        const zelto::SensorVec v = zelto::ZeltoReorientVector3({1, 2, 3});
        EXPECT_EQ(v.x, row.v.x) << row.orientation;
        EXPECT_EQ(v.y, row.v.y) << row.orientation;
        EXPECT_EQ(v.z, row.v.z) << row.orientation;
        const zelto::SensorQuat q = zelto::ZeltoReorientQuaternion({});
        EXPECT_NEAR(q.z, row.q.z, 1e-12) << row.orientation;
        EXPECT_NEAR(q.w, row.q.w, 1e-12) << row.orientation;
    }
    SetCompensatingSensors(false);
    EXPECT_FALSE(IsCompensatingSensors());
    rec.orientation = 3;
    // With compensation on, orientation 3 would give x = -2; the untouched 1 shows that the
    // orientation is ignored.
    EXPECT_EQ(zelto::ZeltoReorientVector3({1, 2, 3}).x, 1.0);
}

TEST_F(SensorsTest, AccelerometerRunsAtTheSettingsFrequencyAndIsReoriented)
{
    coremotion::MotionHardware& hw = coremotion::MotionHardware::Current();
    hw.accelerometerAvailable = true;
    hw.accelerometer = coremotion::AccelerometerData{{1, 0, 0}, 5.0};
    rec.orientation = 3;

    rec.frequency = 0;
    ZeltoCoreMotionStart();
    ZeltoUpdateAccelerometerData();
    EXPECT_TRUE(rec.accelerations.empty()) << "a frequency of 0 leaves the accelerometer off";
    // The first start has to be undone before the second, which is to pick up the new frequency.
    // The live count of 0 shows that cleanup also let go of the motion manager.
    SensorsCleanup();
    EXPECT_EQ(coremotion::MotionManager::LiveCount(), 0);

    rec.frequency = 50;
    ZeltoCoreMotionStart();
    ZeltoUpdateAccelerometerData();
    ASSERT_EQ(rec.accelerations.size(), 1u);
    // (1, 0, 0) through orientation 3's (-y, x, z) gives (0, 1, 0).
    EXPECT_EQ(rec.accelerations[0], (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(ZeltoMaxQueuedAccelerationEvents(), 120);
}

TEST_F(SensorsTest, GyroscopeStartsWhenEnabledAndPassesValuesEveryFrame)
{
    coremotion::MotionHardware& hw = coremotion::MotionHardware::Current();
    hw.gyroAvailable = true;
    hw.deviceMotionAvailable = true;

    // Nothing read: zero vectors and the identity still go out, in order.
    ZeltoUpdateGyroData();
    EXPECT_EQ(rec.sensorCalls, (std::vector<std::string>{"rate", "unbiased", "user", "gravity", "attitude"}));
    EXPECT_EQ(rec.lastAttitude, (std::vector<float>{0, 0, 0, 1}));

    // Kept for the later start, where the getter reports 1: intervals above one second are cut to
    // it.
    ZeltoSetGyroUpdateInterval(0, 5.0f);
    EXPECT_EQ(ZeltoGetGyroUpdateInterval(0), 0.0f) << "no manager yet: only recorded";
    ZeltoCoreMotionStart();
    EXPECT_FALSE(ZeltoIsGyroEnabled(0)) << "the gyroscope is off unless enabled";
    EXPECT_TRUE(ZeltoIsGyroAvailable());
    SensorsCleanup();

    // Enabling comes before the start, as the start is what turns the gyroscope on.
    ZeltoEnableGyroscope(true);
    ZeltoCoreMotionStart();
    EXPECT_TRUE(ZeltoIsGyroEnabled(0));
    EXPECT_EQ(ZeltoGetGyroUpdateInterval(0), 1.0f) << "the interval asked for earlier applies at start";
    ZeltoSetGyroUpdateInterval(0, 0.001f);
    // The lower limit: 0.001 is raised to 1/60 of a second.
    EXPECT_FLOAT_EQ(ZeltoGetGyroUpdateInterval(0), 0.016666668f);

    hw.gyro = coremotion::GyroData{{0.5, 0, 0}, 1};
    hw.deviceMotion = coremotion::DeviceMotion{{0, 0, 0, 1}, {}, {}, {0, -1, 0}, 1};
    rec.orientation = 4;
    ZeltoUpdateGyroData();
    // Orientation 4 maps (x, y, z) to (y, -x, z): the rate (0.5, 0, 0) becomes (0, -0.5, 0) and
    // gravity (0, -1, 0) becomes (-1, 0, 0).
    EXPECT_EQ(rec.lastRate, (std::vector<float>{0, -0.5f, 0}));
    EXPECT_EQ(rec.lastGravity, (std::vector<float>{-1, 0, 0}));
    ZeltoCoreMotionStop();
    EXPECT_FALSE(ZeltoIsGyroEnabled(0));
}

TEST_F(SensorsTest, HeldButtonsArePressedOnceAndReleasedOnce)
{
    auto pad = Connect(false);
    pad->gamepad->buttonA = {true, 1.0f};
    pad->gamepad->dpad.up = {true, 1.0f};
    pad->gamepad->dpad.x = 0.25f;
    pad->gamepad->dpad.y = 0.5f;
    // Each press goes out twice, once for the aggregated joystick and once for the controller's
    // own. The aggregated codes come first because keys arrive in code order.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"+joystick button 4", "+joystick button 14", "+joystick 1 button 4",
                                                 "+joystick 1 button 14"}));
    // The basic profile's d-pad is also axes 0 and 1, y negated.
    EXPECT_EQ((rec.axes[{1, 0}]), 0.25f);
    EXPECT_EQ((rec.axes[{1, 1}]), -0.5f);
    // A button's analog value is also written to the axis with the button's own number, here 14.
    EXPECT_EQ((rec.axes[{1, 14}]), 1.0f);
    EXPECT_TRUE(Frame().empty()) << "held: no release and no press";
    EXPECT_TRUE(Frame().empty());
    pad->gamepad->buttonA = {false, 0.0f};
    // The d-pad is still held, so only button 14 is released.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"-joystick button 14", "-joystick 1 button 14"}));
}

TEST_F(SensorsTest, TwoControllersShareTheAggregatedButtonAndPauseLastsOneFrame)
{
    auto first = Connect(true);
    auto second = Connect(true);
    first->extendedGamepad->buttonA = {true, 1.0f};
    second->extendedGamepad->buttonA = {true, 1.0f};
    // Both controllers hold button 14, yet the aggregated key is pressed once.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"+joystick button 14", "+joystick 1 button 14", "+joystick 2 button 14"}));

    Frame();  // installs the pause handlers
    second->PressPause();
    // Button 14 is still held on both controllers and adds nothing here, so the lists show the
    // pause alone: pressed in one poll, released in the next without any input from the test.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"+joystick button 0", "+joystick 2 button 0"}));
    EXPECT_EQ(Frame(), (std::vector<std::string>{"-joystick button 0", "-joystick 2 button 0"}));

    // Controllers after the fourth report buttons but never a pause.
    for (int i = 0; i < 3; ++i)
        Connect(false);
    // Index 4 is the fifth controller, joystick 5 in the expectations.
    auto fifth = gamecontroller::Framework::Controllers()[4];
    fifth->gamepad->buttonB = {true, 0.5f};
    // Takes the button's own press out of the way, so the next poll would show a pause and nothing
    // else.
    Frame();
    fifth->PressPause();
    EXPECT_EQ(Frame(), std::vector<std::string>{}) << "held keys stay, no pause for slot 5";
    // The limit concerns the pause only: the fifth controller's button value still reaches its
    // axis.
    EXPECT_EQ((rec.axes[{5, 13}]), 0.5f);
}

TEST_F(SensorsTest, ExtendedProfileAxesAndVersionGatedButtons)
{
    auto pad = Connect(true);
    auto& e = *pad->extendedGamepad;
    e.leftThumbstick = {0.5f, 0.25f};
    e.rightThumbstick = {-1.0f, 1.0f};
    e.buttonOptions = gamecontroller::ButtonInput{true, 1.0f};
    e.leftThumbstickButton = gamecontroller::ButtonInput{true, 1.0f};
    e.rightTrigger = {true, 0.75f};

    uikit::Device::Current().systemVersion = "12.0";
    zelto::ResetDeviceSettingsForTests();
    // Options and the stick button are already down but stay unreported on 12.0; only the trigger,
    // button 11, comes through.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"+joystick button 11", "+joystick 1 button 11"}));

    uikit::Device::Current().systemVersion = "13.0";
    zelto::ResetDeviceSettingsForTests();
    // The same held inputs now count as new presses on 13.0, while the trigger, reported before,
    // stays silent.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"+joystick button 0", "+joystick button 17", "+joystick 1 button 0",
                                                 "+joystick 1 button 17"}));
    // The stick's axis 0 is written after the options button's value.
    EXPECT_EQ((rec.axes[{1, 0}]), 0.5f);
    // Stick y values are negated, x values are not: left y 0.25 gives -0.25, right y 1 gives -1 on
    // axis 3, and right x stays -1 on axis 2.
    EXPECT_EQ((rec.axes[{1, 1}]), -0.25f);
    EXPECT_EQ((rec.axes[{1, 2}]), -1.0f);
    EXPECT_EQ((rec.axes[{1, 3}]), -1.0f);
    // The axis carries the trigger's analog 0.75, not a plain 1 for pressed.
    EXPECT_EQ((rec.axes[{1, 11}]), 0.75f);

    // A pause writes no axis: the stick's x stays.
    Frame();
    pad->PressPause();
    Frame();
    EXPECT_EQ((rec.axes[{1, 0}]), 0.5f);
}

TEST_F(SensorsTest, GravityOnlyControllersGetASimulatedAttitudeWithFiniteRates)
{
    zelto::SensorQuat q;
    zelto::SensorVec rate;
    zelto::SimulateAttitudeViaGravityVector({0, 0, -1}, q, rate);
    EXPECT_EQ(q.w, 1.0);
    // Opposite directions have a zero cross product and so no turn axis of their own; the expected
    // result is a half turn with z = 1 and w = 0.
    zelto::SimulateAttitudeViaGravityVector({0, 0, 1}, q, rate);
    EXPECT_EQ(q.z, 1.0);
    EXPECT_EQ(q.w, 0.0);
    EXPECT_TRUE(std::isfinite(rate.x) && std::isfinite(rate.y) && std::isfinite(rate.z)) << "no time passed";
    EXPECT_EQ(rate.x, 0.0);

    // A quarter turn about x in half a second.
    rec.now += 1.0;
    // Sets the starting attitude and time for the measured turn, since the rate comes from the
    // difference to the previous call.
    zelto::SimulateAttitudeViaGravityVector({0, 0, -1}, q, rate);
    rec.now += 0.5;
    zelto::SimulateAttitudeViaGravityVector({0, 1, 0}, q, rate);
    // A quarter turn is pi/2 radians; over 0.5 seconds that makes a rate of size pi.
    EXPECT_NEAR(rate.y, -M_PI / 2.0 / 0.5, 1e-9) << "positive time, the rate's sign follows the turn";
    rec.now -= 2.0;
    zelto::SimulateAttitudeViaGravityVector({0, 0, -1}, q, rate);
    EXPECT_EQ(rate.y, 0.0) << "a clock that went back gives no rate";

    auto pad = Connect(false);
    // The rate of 9 is there to be told apart from the simulated one: gravity has not turned, so
    // axis 21 must read 0, and axis 27 holds the identity's w of 1.
    pad->motion = gamecontroller::Motion{{0, 0, -1}, {1, 2, 3}, {9, 9, 9}, {}, false};
    Frame();
    EXPECT_EQ((rec.axes[{1, 17}]), -1.0f);
    EXPECT_EQ((rec.axes[{1, 20}]), 3.0f);
    EXPECT_EQ((rec.axes[{1, 27}]), 1.0f);
    EXPECT_EQ((rec.axes[{1, 21}]), 0.0f) << "simulated, not the record's rate";

    const zelto::SensorQuat same = zelto::QuatRotationFromTo({1e-9, 0, 0}, {0, 0, 1});
    EXPECT_EQ(same.w, 1.0) << "a vector too short gives the identity";
}

TEST_F(SensorsTest, ControllerNamesAndAMissingFramework)
{
    auto wireless = Connect(true, "Acme");
    auto wired = Connect(false, "Wired Inc");
    wired->attachedToDevice = true;
    Connect(true, "Forwarded Pad");
    // The third controller is set up like the first except for its vendor name, and that alone
    // changes "wireless" to "unknown". "Wired" comes from attachedToDevice, not from the name.
    EXPECT_EQ(ZeltoGetJoystickNames(), (std::vector<std::string>{"[extended,wireless] joystick 1 by Acme",
                                                                 "[basic,wired] joystick 2 by Wired Inc",
                                                                 "[extended,unknown] joystick 3 by Forwarded Pad"}));
    gamecontroller::Framework::SetAvailable(false);
    // Makes the unit start afresh after the framework is gone. The controllers stay connected and
    // a button is held, so an empty poll is not just a lack of input.
    zelto::ResetSensorsForTests();
    wireless->extendedGamepad->buttonA = {true, 1.0f};
    EXPECT_TRUE(Frame().empty()) << "without the framework no controller is ever seen";
    EXPECT_TRUE(ZeltoGetJoystickNames().empty());
    EXPECT_FALSE(LocationService::IsServiceEnabledByUser());
    // NaN compares unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(LocationService::GetDesiredAccuracy()));
    EXPECT_EQ(LocationService::GetLocationStatus(), 3);
}
} // namespace SensorsTestsFile
