#pragma once
// The device's motion sensors as the host layer polls them: which sensors
// the device has, and a motion manager that starts and stops each one's
// updates, keeps their update intervals and answers with the latest sample
// of every sensor it has started.
//
// This machine has no motion sensors: MotionHardware is what the device
// would report, set by a host that has sensors of its own or by a test
// (availability, and the latest sample of each sensor, pushed in).
//
// Threads: main thread only (the host layer polls once per frame).
#include <optional>

namespace coremotion
{
struct Vector3
{
    double x = 0, y = 0, z = 0;
};
struct Quaternion
{
    double x = 0, y = 0, z = 0, w = 1;
};
struct AccelerometerData
{
    Vector3 acceleration;  // in g
    double timestamp = 0;
};
struct GyroData
{
    Vector3 rotationRate;  // radians per second
    double timestamp = 0;
};
struct DeviceMotion
{
    Quaternion attitude;
    Vector3 rotationRate;
    Vector3 userAcceleration;
    Vector3 gravity;
    double timestamp = 0;
};

// What the device has and what its sensors last measured.
struct MotionHardware
{
    bool accelerometerAvailable = false;
    bool gyroAvailable = false;
    bool deviceMotionAvailable = false;
    std::optional<AccelerometerData> accelerometer;
    std::optional<GyroData> gyro;
    std::optional<DeviceMotion> deviceMotion;

    static MotionHardware& Current();
    // No sensors, no samples (tests).
    static void Reset();
};

class MotionManager
{
public:
    MotionManager();
    ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    bool IsAccelerometerAvailable() const { return MotionHardware::Current().accelerometerAvailable; }
    bool IsGyroAvailable() const { return MotionHardware::Current().gyroAvailable; }
    bool IsDeviceMotionAvailable() const { return MotionHardware::Current().deviceMotionAvailable; }

    // Starting a sensor the device lacks does nothing.
    void StartAccelerometerUpdates() { m_Accelerometer = IsAccelerometerAvailable(); }
    void StopAccelerometerUpdates() { m_Accelerometer = false; }
    bool IsAccelerometerActive() const { return m_Accelerometer; }
    void StartGyroUpdates() { m_Gyro = IsGyroAvailable(); }
    void StopGyroUpdates() { m_Gyro = false; }
    bool IsGyroActive() const { return m_Gyro; }
    void StartDeviceMotionUpdates() { m_DeviceMotion = IsDeviceMotionAvailable(); }
    void StopDeviceMotionUpdates() { m_DeviceMotion = false; }
    bool IsDeviceMotionActive() const { return m_DeviceMotion; }

    double AccelerometerUpdateInterval() const { return m_AccelerometerInterval; }
    void SetAccelerometerUpdateInterval(double seconds) { m_AccelerometerInterval = seconds; }
    double GyroUpdateInterval() const { return m_GyroInterval; }
    void SetGyroUpdateInterval(double seconds) { m_GyroInterval = seconds; }
    double DeviceMotionUpdateInterval() const { return m_DeviceMotionInterval; }
    void SetDeviceMotionUpdateInterval(double seconds) { m_DeviceMotionInterval = seconds; }

    // The latest sample of a started sensor; null when the sensor is not
    // running or has measured nothing yet.
    const AccelerometerData* LatestAccelerometerData() const;
    const GyroData* LatestGyroData() const;
    const DeviceMotion* LatestDeviceMotion() const;

    // Managers alive in the process (tests check that clean-up released).
    static int LiveCount();

private:
    bool m_Accelerometer = false;
    bool m_Gyro = false;
    bool m_DeviceMotion = false;
    double m_AccelerometerInterval = 0.01;
    double m_GyroInterval = 0.01;
    double m_DeviceMotionInterval = 0.01;
};
} // namespace coremotion
