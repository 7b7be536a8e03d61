#pragma once
// Motion sensors and game controllers, polled once per frame and pushed into
// the engine's legacy input: accelerometer samples, gyroscope and
// device-motion vectors and the attitude, re-oriented to the interface
// orientation; controller buttons as key states and sticks, triggers and
// motion as joystick axes, one joystick slot per controller (slot i + 1 for
// the controller at list position i; slot 0 is every joystick at once).
// Also the controllers' names for the engine's joystick list, an attitude
// simulated from gravity for controllers that report only gravity, and a
// location service that is never enabled.
//
// Sensors come from Platform/CoreMotion, controllers from
// Platform/GameController. What reaches the engine goes through
// SensorEngineCalls (the legacy input's host entry points by default), so
// tests record it.
//
// Keys: a controller button held over several frames is pressed once, when
// it goes down, and released once, when it comes up; a pause press holds
// button 0 of its slot (and "joystick button 0") down for exactly one frame.
//
// Threads: main thread only.
#include <string>
#include <vector>

namespace zelto
{
struct SensorEngineCalls
{
    void (*didAccelerate)(float x, float y, float z, double timestamp) = nullptr;
    void (*setGyroRotationRate)(int sensor, float x, float y, float z) = nullptr;
    void (*setGyroRotationRateUnbiased)(int sensor, float x, float y, float z) = nullptr;
    void (*setUserAcceleration)(int sensor, float x, float y, float z) = nullptr;
    void (*setGravity)(int sensor, float x, float y, float z) = nullptr;
    void (*setAttitude)(int sensor, float x, float y, float z, float w) = nullptr;
    void (*setKeyState)(int key, bool down) = nullptr;
    void (*setJoystickPosition)(int joystick, int axis, float value) = nullptr;
    int (*stringToKey)(const char* name) = nullptr;
    // The interface orientation (engine numbers 1-4).
    int (*currentOrientation)() = nullptr;
    // The player settings' accelerometer frequency in Hz.
    int (*accelerometerFrequency)() = nullptr;
    // Seconds on a monotonic clock (the gravity-only attitude's rates).
    double (*now)() = nullptr;
};
// Installs calls (null members: the engine's own); returns the previous
// table.
SensorEngineCalls SetSensorEngineCalls(const SensorEngineCalls& calls);
// Stops and forgets every sensor and controller state (tests).
void ResetSensorsForTests();

// Quaternions and vectors are (x, y, z, w) and (x, y, z).
struct SensorQuat
{
    double x = 0, y = 0, z = 0, w = 1;
};
struct SensorVec
{
    double x = 0, y = 0, z = 0;
};
SensorQuat QuatMultiply(const SensorQuat& a, const SensorQuat& b);
// inverse(b) x a.
SensorQuat QuatDifference(const SensorQuat& a, const SensorQuat& b);
SensorQuat QuatRotationFromTo(const SensorVec& from, const SensorVec& to);
SensorVec QuatToEuler(const SensorQuat& q);
// Re-oriented to the current interface orientation when compensation is on.
SensorVec ZeltoReorientVector3(SensorVec v);
SensorQuat ZeltoReorientQuaternion(SensorQuat q);
// The attitude of a gravity-only controller and its rotation rate since the
// last call (zero on the first call and when no time has passed).
void SimulateAttitudeViaGravityVector(const SensorVec& gravity, SensorQuat& attitude, SensorVec& rotationRate);
} // namespace zelto

// One identifier per connected controller, in list order.
std::vector<std::string> ZeltoGetJoystickNames();

// A location service this system does not provide.
class LocationService
{
public:
    static bool IsServiceEnabledByUser() { return false; }
    static void SetDesiredAccuracy(float) {}
    static float GetDesiredAccuracy();
    static void SetDistanceFilter(float) {}
    static float GetDistanceFilter();
    static void SetHeadingUpdatesEnabled(bool) {}
    static bool IsHeadingUpdatesEnabled() { return false; }
    static bool IsHeadingAvailable() { return false; }
    static void StartUpdatingLocation() {}
    static void StopUpdatingLocation() {}
    static int GetLocationStatus() { return 3; }
    static int GetHeadingStatus() { return 3; }
};

extern "C"
{
    void ZeltoEnableGyroscope(bool enabled);
    int ZeltoMaxQueuedAccelerationEvents();
    bool IsCompensatingSensors();
    void SetCompensatingSensors(bool compensate);
    void ZeltoCoreMotionStart();
    void ZeltoCoreMotionStop();
    void SensorsCleanup();
    void ZeltoUpdateAccelerometerData();
    void ZeltoUpdateGyroData();
    void ZeltoSetGyroUpdateInterval(int sensor, float seconds);
    float ZeltoGetGyroUpdateInterval(int sensor);
    bool ZeltoIsGyroEnabled(int sensor);
    bool ZeltoIsGyroAvailable();
    void ZeltoInitJoysticks();
    void ZeltoUpdateJoystickData();
    void ZeltoGetJoystickAxisName(int joystick, int axis);
    void ZeltoGetNiceKeyname(int key);
}
