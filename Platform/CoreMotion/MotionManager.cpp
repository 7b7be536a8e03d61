/*
 * Holds the one process-wide hardware record and answers sample queries from it, letting a sample
 * through only if this manager has started that sensor.
 */
#include "Platform/CoreMotion/MotionManager.h"

#include <atomic>

namespace coremotion
{
namespace
{
    std::atomic<int> s_Live{0};
}

MotionHardware& MotionHardware::Current()
{
    static MotionHardware hardware;
    return hardware;
}

void MotionHardware::Reset()
{
    // Assigns over the same object, so references from Current stay valid, while pointers to
    // earlier samples do not.
    Current() = MotionHardware{};
}

MotionManager::MotionManager()
{
    ++s_Live;
}

MotionManager::~MotionManager()
{
    --s_Live;
}

int MotionManager::LiveCount()
{
    return s_Live.load();
}

const AccelerometerData* MotionManager::LatestAccelerometerData() const
{
    const MotionHardware& h = MotionHardware::Current();
    // The pointer leads into the shared record and is no copy, so it must not be kept across a
    // Reset.
    return m_Accelerometer && h.accelerometer ? &*h.accelerometer : nullptr;
}

const GyroData* MotionManager::LatestGyroData() const
{
    const MotionHardware& h = MotionHardware::Current();
    return m_Gyro && h.gyro ? &*h.gyro : nullptr;
}

const DeviceMotion* MotionManager::LatestDeviceMotion() const
{
    const MotionHardware& h = MotionHardware::Current();
    return m_DeviceMotion && h.deviceMotion ? &*h.deviceMotion : nullptr;
}
} // namespace coremotion
