#pragma once
// A profiler marker and, when a graphics device exists, a GPU profile event
// of the same marker for one scope (how every camera, render-loop and blit
// marker is opened). Main thread.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Profiler/ProfilerMarker.h"

class GpuProfileScope
{
public:
    explicit GpuProfileScope(profiling::Marker& marker, bool cpuMarker = true)
        : m_Marker(marker), m_Device(GetGfxDevice()), m_CpuMarker(cpuMarker)
    {
        if (m_CpuMarker)
            profiler_begin(&m_Marker);
        if (m_Device != nullptr)
            m_Device->BeginProfileEvent(&m_Marker);
    }
    ~GpuProfileScope()
    {
        if (m_Device != nullptr)
            m_Device->EndProfileEvent(&m_Marker);
        if (m_CpuMarker)
            profiler_end(&m_Marker);
    }
    GpuProfileScope(const GpuProfileScope&) = delete;
    GpuProfileScope& operator=(const GpuProfileScope&) = delete;

private:
    profiling::Marker& m_Marker;
    GfxDevice* m_Device;
    bool m_CpuMarker;
};
