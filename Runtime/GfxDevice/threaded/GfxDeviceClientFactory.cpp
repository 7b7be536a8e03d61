/*
 * Creates the real graphics device, publishes it, and returns either that device or a client built
 * on top of it, as the global threading mode decides.
 */
#include "Runtime/GfxDevice/threaded/GfxDeviceClientFactory.h"

#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

GfxDevice* CreateClientGfxDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags)
{
    (void)flags;
    GfxDevice* real = CreateRealGfxDevice(renderer);
    // A failed creation leaves before SetRealGfxDevice, so null is not published as the real
    // device.
    if (real == nullptr)
        return nullptr;
    SetRealGfxDevice(real);
    const GfxThreadingMode mode = g_GfxThreadingMode;
    if (mode == kGfxThreadingModeDirect || mode == kGfxThreadingModeNativeJobsWithoutRenderThread)
        return real;
    return ZELTO_NEW(GfxDeviceClient, kMemGfxDevice)(*real, mode != kGfxThreadingModeNonThreaded);
}

void InstallClientGfxDeviceFactory()
{
    SetClientGfxDeviceFactory(&CreateClientGfxDevice);
}

void UninstallClientGfxDeviceFactory()
{
    SetClientGfxDeviceFactory(nullptr);
}
