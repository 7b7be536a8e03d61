#include "Classes/Zelto/ZeltoSensors.h"

#include "Classes/Zelto/DeviceSettings.h"
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/CoreMotion/MotionManager.h"
#include "Platform/GameController/GameController.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformUtilities.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace zelto
{
namespace
{
    constexpr int kAggregatedButtons = 19;
    constexpr int kPausableControllers = 4;

    double SteadySeconds()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    SensorEngineCalls DefaultSensorCalls()
    {
        SensorEngineCalls c;
        c.didAccelerate = &ZeltoDidAccelerate;
        c.setGyroRotationRate = &ZeltoSensorsSetGyroRotationRate;
        c.setGyroRotationRateUnbiased = &ZeltoSensorsSetGyroRotationRateUnbiased;
        c.setUserAcceleration = &ZeltoSensorsSetUserAcceleration;
        c.setGravity = &ZeltoSensorsSetGravity;
        c.setAttitude = &ZeltoSensorsSetAttitude;
        c.setKeyState = &ZeltoSetKeyState;
        c.setJoystickPosition = &ZeltoSetJoystickPosition;
        c.stringToKey = &ZeltoStringToKey;
        c.currentOrientation = &ZeltoCurrentOrientation;
        c.accelerometerFrequency = &ZeltoGetAccelerometerFrequency;
        c.now = &SteadySeconds;
        return c;
    }

    SensorEngineCalls& Calls()
    {
        static SensorEngineCalls calls = DefaultSensorCalls();
        return calls;
    }

    struct SensorState
    {
        std::unique_ptr<coremotion::MotionManager> motionManager;
        bool queueCreated = false;
        bool enableGyroscope = false;
        bool compensateSensors = true;
        float updateInterval = 0.0f;
        float userUpdateInterval = 1.0f / 30.0f;

        bool joysticksInited = false;
        bool frameworkAvailable = false;
        // The keys this unit holds down, sorted.
        std::vector<int> pressedKeys;
        std::array<int, kAggregatedButtons> aggregatedKeys{};
        std::array<bool, kPausableControllers> pausedJoysticks{};

        SensorQuat lastAttitude;
        double lastSimulationTime = 0.0;
        bool simulated = false;
    };
    SensorState& S()
    {
        static SensorState state;
        return state;
    }

    float F(double v) { return static_cast<float>(v); }

    double SystemVersionNumber()
    {
        const char* version = ZeltoSystemVersion();
        return version != nullptr ? std::strtod(version, nullptr) : 0.0;
    }

    int KeyFor(const char* name) { return Calls().stringToKey(name); }

    int SlotButtonKey(int slot, int button)
    {
        char name[48];
        std::snprintf(name, sizeof(name), "joystick %d button %d", slot, button);
        return KeyFor(name);
    }

    // One frame's pressed keys and aggregated buttons.
    struct FrameKeys
    {
        std::vector<int> keys;
        std::array<bool, kAggregatedButtons> aggregated{};
    };

    void ReportButton(FrameKeys& frame, int slot, int button, bool pressed, float value)
    {
        if (button < 0 || button >= kAggregatedButtons)
        {
            ReportAssertion("joystick button number out of range");
            return;
        }
        if (pressed)
        {
            frame.keys.push_back(SlotButtonKey(slot, button));
            frame.aggregated[size_t(button)] = true;
        }
        Calls().setJoystickPosition(slot, button, value);
    }
    void ReportButton(FrameKeys& frame, int slot, int button, const gamecontroller::ButtonInput& input)
    {
        ReportButton(frame, slot, button, input.pressed, input.value);
    }

    void ReportDpad(FrameKeys& frame, int slot, const gamecontroller::DirectionPad& dpad)
    {
        ReportButton(frame, slot, 4, dpad.up);
        ReportButton(frame, slot, 5, dpad.right);
        ReportButton(frame, slot, 6, dpad.down);
        ReportButton(frame, slot, 7, dpad.left);
    }

    void ReportExtended(FrameKeys& frame, int slot, const gamecontroller::ExtendedGamepad& pad)
    {
        ReportDpad(frame, slot, pad.dpad);
        ReportButton(frame, slot, 14, pad.buttonA);
        ReportButton(frame, slot, 13, pad.buttonB);
        ReportButton(frame, slot, 12, pad.buttonY);
        ReportButton(frame, slot, 15, pad.buttonX);
        ReportButton(frame, slot, 8, pad.leftShoulder);
        ReportButton(frame, slot, 9, pad.rightShoulder);
        ReportButton(frame, slot, 10, pad.leftTrigger);
        ReportButton(frame, slot, 11, pad.rightTrigger);
        const double version = SystemVersionNumber();
        if (version >= 12.1)
        {
            if (pad.leftThumbstickButton)
                ReportButton(frame, slot, 17, *pad.leftThumbstickButton);
            if (pad.rightThumbstickButton)
                ReportButton(frame, slot, 18, *pad.rightThumbstickButton);
        }
        if (version >= 13.0)
        {
            if (pad.buttonMenu)
                ReportButton(frame, slot, 16, *pad.buttonMenu);
            if (pad.buttonOptions)
                ReportButton(frame, slot, 0, *pad.buttonOptions);
        }
        Calls().setJoystickPosition(slot, 0, pad.leftThumbstick.x);
        Calls().setJoystickPosition(slot, 1, -pad.leftThumbstick.y);
        Calls().setJoystickPosition(slot, 2, pad.rightThumbstick.x);
        Calls().setJoystickPosition(slot, 3, -pad.rightThumbstick.y);
    }

    void ReportBasic(FrameKeys& frame, int slot, const gamecontroller::Gamepad& pad)
    {
        ReportDpad(frame, slot, pad.dpad);
        Calls().setJoystickPosition(slot, 0, pad.dpad.x);
        Calls().setJoystickPosition(slot, 1, -pad.dpad.y);
        ReportButton(frame, slot, 14, pad.buttonA);
        ReportButton(frame, slot, 13, pad.buttonB);
        ReportButton(frame, slot, 12, pad.buttonY);
        ReportButton(frame, slot, 15, pad.buttonX);
        ReportButton(frame, slot, 8, pad.leftShoulder);
        ReportButton(frame, slot, 9, pad.rightShoulder);
    }

    void ReportMotion(int slot, const gamecontroller::Motion& motion)
    {
        const SensorVec gravity{motion.gravity.x, motion.gravity.y, motion.gravity.z};
        SensorQuat attitude{motion.attitude.x, motion.attitude.y, motion.attitude.z, motion.attitude.w};
        SensorVec rate{motion.rotationRate.x, motion.rotationRate.y, motion.rotationRate.z};
        if (!motion.hasAttitudeAndRotationRate)
            SimulateAttitudeViaGravityVector(gravity, attitude, rate);
        auto axes = [&](int first, double x, double y, double z) {
            Calls().setJoystickPosition(slot, first, F(x));
            Calls().setJoystickPosition(slot, first + 1, F(y));
            Calls().setJoystickPosition(slot, first + 2, F(z));
        };
        axes(15, gravity.x, gravity.y, gravity.z);
        axes(18, motion.userAcceleration.x, motion.userAcceleration.y, motion.userAcceleration.z);
        axes(21, rate.x, rate.y, rate.z);
        axes(24, attitude.x, attitude.y, attitude.z);
        Calls().setJoystickPosition(slot, 27, F(attitude.w));
    }

    void PassVector(void (*sink)(int, float, float, float), SensorVec v)
    {
        v = ZeltoReorientVector3(v);
        sink(0, F(v.x), F(v.y), F(v.z));
    }

    SensorVec FromMotion(const coremotion::Vector3& v) { return SensorVec{v.x, v.y, v.z}; }
} // namespace

SensorEngineCalls SetSensorEngineCalls(const SensorEngineCalls& calls)
{
    const SensorEngineCalls previous = Calls();
    const SensorEngineCalls defaults = DefaultSensorCalls();
    SensorEngineCalls next = calls;
#define TAVRIN_SENSOR_DEFAULT(member) \
    if (next.member == nullptr)       \
        next.member = defaults.member;
    TAVRIN_SENSOR_DEFAULT(didAccelerate)
    TAVRIN_SENSOR_DEFAULT(setGyroRotationRate)
    TAVRIN_SENSOR_DEFAULT(setGyroRotationRateUnbiased)
    TAVRIN_SENSOR_DEFAULT(setUserAcceleration)
    TAVRIN_SENSOR_DEFAULT(setGravity)
    TAVRIN_SENSOR_DEFAULT(setAttitude)
    TAVRIN_SENSOR_DEFAULT(setKeyState)
    TAVRIN_SENSOR_DEFAULT(setJoystickPosition)
    TAVRIN_SENSOR_DEFAULT(stringToKey)
    TAVRIN_SENSOR_DEFAULT(currentOrientation)
    TAVRIN_SENSOR_DEFAULT(accelerometerFrequency)
    TAVRIN_SENSOR_DEFAULT(now)
#undef TAVRIN_SENSOR_DEFAULT
    Calls() = next;
    return previous;
}

void ResetSensorsForTests()
{
    S() = SensorState{};
}

SensorQuat QuatMultiply(const SensorQuat& a, const SensorQuat& b)
{
    return SensorQuat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

SensorQuat QuatDifference(const SensorQuat& a, const SensorQuat& b)
{
    const double n = b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w;
    if (n == 0.0)
        return SensorQuat{};
    const SensorQuat inverse{-b.x / n, -b.y / n, -b.z / n, b.w / n};
    return QuatMultiply(inverse, a);
}

SensorQuat QuatRotationFromTo(const SensorVec& fromIn, const SensorVec& toIn)
{
    constexpr double kEpsilon = 1.1920929e-7;
    const double lf = std::sqrt(fromIn.x * fromIn.x + fromIn.y * fromIn.y + fromIn.z * fromIn.z);
    const double lt = std::sqrt(toIn.x * toIn.x + toIn.y * toIn.y + toIn.z * toIn.z);
    if (lf < kEpsilon || lt < kEpsilon)
        return SensorQuat{};
    const SensorVec from{fromIn.x / lf, fromIn.y / lf, fromIn.z / lf};
    const SensorVec to{toIn.x / lt, toIn.y / lt, toIn.z / lt};
    const double d = from.x * to.x + from.y * to.y + from.z * to.z;
    if (d >= 0.999999)
        return SensorQuat{};
    if (d < -0.999999)
        return SensorQuat{0, 0, 1, 0};
    const double s = std::sqrt((1.0 + d) * 2.0);
    const SensorVec c{from.y * to.z - from.z * to.y, from.z * to.x - from.x * to.z, from.x * to.y - from.y * to.x};
    SensorQuat q{c.x / s, c.y / s, c.z / s, s / 2.0};
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return SensorQuat{q.x / n, q.y / n, q.z / n, q.w / n};
}

SensorVec QuatToEuler(const SensorQuat& q)
{
    const double s = std::clamp(2.0 * (q.w * q.x - q.z * q.y), -1.0, 1.0);
    return SensorVec{std::atan2(2.0 * (q.w * q.y + q.x * q.z), 1.0 - 2.0 * (q.y * q.y + q.x * q.x)), std::asin(s),
                     std::atan2(2.0 * (q.w * q.z + q.y * q.x), 1.0 - 2.0 * (q.x * q.x + q.z * q.z))};
}

SensorVec ZeltoReorientVector3(SensorVec v)
{
    if (!S().compensateSensors)
        return v;
    switch (Calls().currentOrientation())
    {
    case 2:
        return SensorVec{-v.x, -v.y, v.z};
    case 3:
        return SensorVec{-v.y, v.x, v.z};
    case 4:
        return SensorVec{v.y, -v.x, v.z};
    default:
        return v;
    }
}

SensorQuat ZeltoReorientQuaternion(SensorQuat q)
{
    if (!S().compensateSensors)
        return q;
    const double h = std::sqrt(2.0) / 2.0;
    switch (Calls().currentOrientation())
    {
    case 2:
        return QuatMultiply(q, SensorQuat{0, 0, 1, 0});
    case 3:
        return QuatMultiply(q, SensorQuat{0, 0, h, -h});
    case 4:
        return QuatMultiply(q, SensorQuat{0, 0, -h, -h});
    default:
        return q;
    }
}

void SimulateAttitudeViaGravityVector(const SensorVec& gravity, SensorQuat& attitude, SensorVec& rotationRate)
{
    SensorState& s = S();
    const double now = Calls().now();
    attitude = QuatRotationFromTo(gravity, SensorVec{0, 0, -1});
    rotationRate = SensorVec{};
    // The rate over the time since the last call; nothing to divide by on
    // the first call or when the clock has not moved.
    const double dt = now - s.lastSimulationTime;
    if (s.simulated && dt > 0.0)
    {
        const SensorVec euler = QuatToEuler(QuatDifference(attitude, s.lastAttitude));
        rotationRate = SensorVec{euler.x / dt, euler.y / dt, euler.z / dt};
    }
    s.lastAttitude = attitude;
    s.lastSimulationTime = now;
    s.simulated = true;
}
} // namespace zelto

using zelto::Calls;
using zelto::S;

float LocationService::GetDesiredAccuracy()
{
    return std::numeric_limits<float>::quiet_NaN();
}

float LocationService::GetDistanceFilter()
{
    return std::numeric_limits<float>::quiet_NaN();
}

std::vector<std::string> ZeltoGetJoystickNames()
{
    std::vector<std::string> names;
    if (!gamecontroller::Framework::IsAvailable())
        return names;
    const auto& list = gamecontroller::Framework::Controllers();
    for (size_t i = 0; i < list.size(); ++i)
    {
        const gamecontroller::Controller* c = list[i].get();
        if (c == nullptr)
        {
            names.emplace_back("unknown");
            continue;
        }
        const char* connection = c->vendorName.find("Forwarded") != std::string::npos ? "unknown"
                                 : c->attachedToDevice                                 ? "wired"
                                                                                       : "wireless";
        char text[512];
        std::snprintf(text, sizeof(text), "[%s,%s] joystick %d by %s", c->extendedGamepad ? "extended" : "basic", connection,
                      int(i) + 1, c->vendorName.c_str());
        names.emplace_back(text);
    }
    return names;
}

extern "C" void ZeltoEnableGyroscope(bool enabled)
{
    S().enableGyroscope = enabled;
}

extern "C" int ZeltoMaxQueuedAccelerationEvents()
{
    return 120;
}

extern "C" bool IsCompensatingSensors()
{
    return S().compensateSensors;
}

extern "C" void SetCompensatingSensors(bool compensate)
{
    S().compensateSensors = compensate;
}

extern "C" void ZeltoCoreMotionStart()
{
    zelto::SensorState& s = S();
    s.queueCreated = true;
    const bool created = !s.motionManager;
    if (created)
        s.motionManager = std::make_unique<coremotion::MotionManager>();
    coremotion::MotionManager& m = *s.motionManager;
    // The interval last asked for applies, also when it was asked for
    // before any manager existed.
    s.updateInterval = s.userUpdateInterval;
    if (s.enableGyroscope && m.IsGyroAvailable())
    {
        m.StartGyroUpdates();
        m.SetGyroUpdateInterval(s.updateInterval);
    }
    if (s.enableGyroscope && m.IsDeviceMotionAvailable())
    {
        m.StartDeviceMotionUpdates();
        m.SetDeviceMotionUpdateInterval(s.updateInterval);
    }
    if (created && m.IsAccelerometerAvailable())
    {
        const int frequency = Calls().accelerometerFrequency();
        if (frequency > 0)
        {
            m.SetAccelerometerUpdateInterval(1.0 / frequency);
            m.StartAccelerometerUpdates();
        }
    }
}

extern "C" void ZeltoCoreMotionStop()
{
    if (coremotion::MotionManager* m = S().motionManager.get())
    {
        m->StopGyroUpdates();
        m->StopDeviceMotionUpdates();
    }
}

extern "C" void SensorsCleanup()
{
    zelto::SensorState& s = S();
    if (s.motionManager)
    {
        s.motionManager->StopGyroUpdates();
        s.motionManager->StopDeviceMotionUpdates();
        s.motionManager->StopAccelerometerUpdates();
        s.motionManager.reset();
    }
    s.queueCreated = false;
}

extern "C" void ZeltoUpdateAccelerometerData()
{
    const coremotion::MotionManager* m = S().motionManager.get();
    const coremotion::AccelerometerData* data = m != nullptr ? m->LatestAccelerometerData() : nullptr;
    if (data == nullptr)
        return;
    const zelto::SensorVec a = zelto::ZeltoReorientVector3(zelto::FromMotion(data->acceleration));
    Calls().didAccelerate(zelto::F(a.x), zelto::F(a.y), zelto::F(a.z), data->timestamp);
}

extern "C" void ZeltoUpdateGyroData()
{
    zelto::SensorVec rate, unbiased, user, gravity;
    zelto::SensorQuat attitude;
    if (const coremotion::MotionManager* m = S().motionManager.get())
    {
        if (const coremotion::GyroData* gyro = m->LatestGyroData())
            rate = zelto::FromMotion(gyro->rotationRate);
        if (const coremotion::DeviceMotion* motion = m->LatestDeviceMotion())
        {
            attitude = zelto::SensorQuat{motion->attitude.x, motion->attitude.y, motion->attitude.z, motion->attitude.w};
            unbiased = zelto::FromMotion(motion->rotationRate);
            user = zelto::FromMotion(motion->userAcceleration);
            gravity = zelto::FromMotion(motion->gravity);
        }
    }
    zelto::PassVector(Calls().setGyroRotationRate, rate);
    zelto::PassVector(Calls().setGyroRotationRateUnbiased, unbiased);
    zelto::PassVector(Calls().setUserAcceleration, user);
    zelto::PassVector(Calls().setGravity, gravity);
    const zelto::SensorQuat q = zelto::ZeltoReorientQuaternion(attitude);
    Calls().setAttitude(0, zelto::F(q.x), zelto::F(q.y), zelto::F(q.z), zelto::F(q.w));
}

extern "C" void ZeltoSetGyroUpdateInterval(int, float seconds)
{
    // NaN goes to the shortest interval rather than through the clamp.
    if (!(seconds == seconds))
        seconds = 0.016666668f;
    seconds = std::clamp(seconds, 0.016666668f, 1.0f);
    zelto::SensorState& s = S();
    s.userUpdateInterval = seconds;
    if (s.motionManager)
    {
        s.updateInterval = seconds;
        s.motionManager->SetGyroUpdateInterval(seconds);
        s.motionManager->SetDeviceMotionUpdateInterval(seconds);
    }
}

extern "C" float ZeltoGetGyroUpdateInterval(int)
{
    return S().updateInterval;
}

extern "C" bool ZeltoIsGyroEnabled(int)
{
    const coremotion::MotionManager* m = S().motionManager.get();
    return m != nullptr && m->IsGyroAvailable() && m->IsGyroActive();
}

extern "C" bool ZeltoIsGyroAvailable()
{
    const coremotion::MotionManager* m = S().motionManager.get();
    return m != nullptr && m->IsGyroAvailable();
}

extern "C" void ZeltoInitJoysticks()
{
    zelto::SensorState& s = S();
    if (s.joysticksInited)
        return;
    s.joysticksInited = true;
    s.frameworkAvailable = gamecontroller::Framework::IsAvailable();
    for (int i = 0; i < zelto::kAggregatedButtons; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "joystick button %d", i);
        s.aggregatedKeys[size_t(i)] = zelto::KeyFor(name);
    }
    s.pressedKeys.clear();
}

extern "C" void ZeltoUpdateJoystickData()
{
    ZeltoInitJoysticks();
    zelto::SensorState& s = S();
    zelto::FrameKeys frame;
    if (s.frameworkAvailable)
    {
        const auto list = gamecontroller::Framework::Controllers();
        for (size_t i = 0; i < list.size(); ++i)
        {
            gamecontroller::Controller* c = list[i].get();
            if (c == nullptr)
                continue;
            const int slot = int(i) + 1;
            if (!c->ControllerPausedHandler())
            {
                c->SetControllerPausedHandler([](gamecontroller::Controller& paused) {
                    const auto& controllers = gamecontroller::Framework::Controllers();
                    for (size_t p = 0; p < controllers.size(); ++p)
                        if (controllers[p].get() == &paused && p < size_t(zelto::kPausableControllers))
                            S().pausedJoysticks[p] = !S().pausedJoysticks[p];
                });
            }
            if (c->extendedGamepad)
                zelto::ReportExtended(frame, slot, *c->extendedGamepad);
            else if (c->gamepad)
                zelto::ReportBasic(frame, slot, *c->gamepad);
            if (c->motion)
                zelto::ReportMotion(slot, *c->motion);
            // The pause request is a key press for one frame; it writes no
            // axis, so the left stick's x (axis 0) keeps its value.
            if (i < size_t(zelto::kPausableControllers) && s.pausedJoysticks[i])
            {
                frame.keys.push_back(zelto::SlotButtonKey(slot, 0));
                frame.aggregated[0] = true;
                s.pausedJoysticks[i] = false;
            }
        }
    }
    for (int b = 0; b < zelto::kAggregatedButtons; ++b)
        if (frame.aggregated[size_t(b)])
            frame.keys.push_back(s.aggregatedKeys[size_t(b)]);
    std::sort(frame.keys.begin(), frame.keys.end());
    frame.keys.erase(std::unique(frame.keys.begin(), frame.keys.end()), frame.keys.end());
    // Only changes reach the engine: a key held over frames is neither
    // released nor pressed again.
    for (int key : s.pressedKeys)
        if (!std::binary_search(frame.keys.begin(), frame.keys.end(), key))
            Calls().setKeyState(key, false);
    for (int key : frame.keys)
        if (!std::binary_search(s.pressedKeys.begin(), s.pressedKeys.end(), key))
            Calls().setKeyState(key, true);
    s.pressedKeys = std::move(frame.keys);
}

extern "C" void ZeltoGetJoystickAxisName(int, int)
{
}

extern "C" void ZeltoGetNiceKeyname(int)
{
}
