#pragma once
// The VR layer's stand-in between the engine and a VR device: three slots
// a device would fill. This library has no VR device, so the shim is built
// at runtime initialisation with every slot null, destroyed at clean-up,
// and read by nothing.
// Threads: main thread.
class IVRDeviceShim
{
public:
    IVRDeviceShim() = default;
    virtual ~IVRDeviceShim() = default;
    IVRDeviceShim(const IVRDeviceShim&) = delete;
    IVRDeviceShim& operator=(const IVRDeviceShim&) = delete;

    // The shim of the running runtime; null before its initialisation and
    // after its clean-up.
    static IVRDeviceShim* GetIfInitialized();

    void* m_Device = nullptr;
    void* m_DeviceFunctions = nullptr;
    void* m_UserData = nullptr;
};
