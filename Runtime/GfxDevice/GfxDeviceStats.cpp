/*
 * Collects a device's per-frame counters and adds up the time spent in client and render frames.
 * BeginFrameStats stamps the start, and the matching end call adds the elapsed time to its own
 * total, so a begin must come before either end. The counters split into a client part and a
 * render part, each with its own copy method, so two objects can be merged into one. All objects
 * share one replaceable clock.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include "Runtime/Profiler/ProfilerMarker.h"

#include <atomic>
#include <cstring>

namespace
{
    // Null selects GetTimeSinceStartup.
    std::atomic<GfxDeviceStats::Clock> s_Clock{ nullptr };
}

GfxDeviceStats::GfxDeviceStats()
    : m_FrameStartTime(0.0)
    , m_ClientFrameTime(0.0f)
    , m_RenderFrameTime(0.0f)
    , m_InsideFrame(false)
{
    std::memset(&m_Uploads, 0, sizeof(m_Uploads));
    m_RenderTargetChanges = 0;
    std::memset(&m_Draw, 0, sizeof(m_Draw));
    std::memset(&m_Client, 0, sizeof(m_Client));
    std::memset(m_TextureUsage, 0, sizeof(m_TextureUsage));
    // Neither reset method touches these configuration words.
    const uint32_t words[5] = { 64, 64, 4, 4, 4 };
    std::memcpy(m_ConfigWords, words, sizeof(words));
    m_ConfigWideWords[0] = 49152;
    m_ConfigWideWords[1] = 0;
}

void GfxDeviceStats::SetClockForTests(Clock clock)
{
    // Relaxed order is enough because only the pointer itself is exchanged.
    s_Clock.store(clock, std::memory_order_relaxed);
}

double GfxDeviceStats::Now()
{
    Clock clock = s_Clock.load(std::memory_order_relaxed);
    return clock != nullptr ? clock() : GetTimeSinceStartup();
}

// Clears counters only; both accumulated frame times keep their values.
void GfxDeviceStats::ResetFrame()
{
    std::memset(&m_Uploads, 0, sizeof(m_Uploads));
    m_RenderTargetChanges = 0;
    std::memset(&m_Draw, 0, sizeof(m_Draw));
    std::memset(&m_Client, 0, sizeof(m_Client));
    std::memset(m_TextureUsage, 0, sizeof(m_TextureUsage));
}

void GfxDeviceStats::ResetClientStats()
{
    std::memset(&m_Client, 0, sizeof(m_Client));
    m_ClientFrameTime = 0.0f;
}

void GfxDeviceStats::BeginFrameStats()
{
    m_InsideFrame = true;
    m_FrameStartTime = Now();
}

void GfxDeviceStats::EndClientFrameStats()
{
    m_InsideFrame = false;
    // Adds to the total: frames of 0.010 and 0.012 give 0.022. The sum is formed in double and
    // then narrowed.
    m_ClientFrameTime = static_cast<float>(static_cast<double>(m_ClientFrameTime) + (Now() - m_FrameStartTime));
}

void GfxDeviceStats::EndRenderFrameStats()
{
    m_InsideFrame = false;
    m_RenderFrameTime = static_cast<float>(static_cast<double>(m_RenderFrameTime) + (Now() - m_FrameStartTime));
}

// Leaves out the client counters and client time, which CopyClientStats carries.
void GfxDeviceStats::CopyAllDrawStats(const GfxDeviceStats& other)
{
    m_Uploads = other.m_Uploads;
    m_RenderTargetChanges = other.m_RenderTargetChanges;
    m_Draw = other.m_Draw;
    std::memcpy(m_TextureUsage, other.m_TextureUsage, sizeof(m_TextureUsage));
    m_RenderFrameTime = other.m_RenderFrameTime;
}

void GfxDeviceStats::CopyClientStats(const GfxDeviceStats& other)
{
    m_Client = other.m_Client;
    m_ClientFrameTime = other.m_ClientFrameTime;
}

void GfxDeviceStats::AddUpload(bool indexBuffer, uint64_t bytes)
{
    if (indexBuffer)
    {
        m_Uploads.indexUploadBytes += bytes;
        ++m_Uploads.indexUploads;
    }
    else
    {
        m_Uploads.vertexUploadBytes += bytes;
        ++m_Uploads.vertexUploads;
    }
}

void GfxDeviceStats::AddDynamicBatch(uint32_t meshes, uint64_t primitives, uint64_t vertices, uint64_t ticks)
{
    // One call is one batch: merging 3 meshes raises the batch count by 1 and the mesh count by 3.
    ++m_Draw.dynamicBatches;
    m_Draw.dynamicBatchedMeshes += meshes;
    m_Draw.dynamicBatchedPrimitives += primitives;
    m_Draw.dynamicBatchedVertices += vertices;
    m_Draw.dynamicBatchingTicks += ticks;
}
