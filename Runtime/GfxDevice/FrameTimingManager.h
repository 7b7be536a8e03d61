#pragma once
// Per-GPU-frame timing, captured by a manager the concrete device creates.
// This base captures nothing; the buffered manager derives from it.
#include <cstdint>

struct FrameTiming
{
    uint64_t cpuTimePresentCalled = 0;
    double cpuFrameTime = 0.0;
    uint64_t cpuTimeFrameComplete = 0;
    double gpuFrameTime = 0.0;
    float heightScale = 0.0f;
    float widthScale = 0.0f;
    uint32_t syncInterval = 0;
};

class FrameTimingManager
{
public:
    FrameTimingManager() = default;
    virtual ~FrameTimingManager() = default;
    FrameTimingManager(const FrameTimingManager&) = delete;
    FrameTimingManager& operator=(const FrameTimingManager&) = delete;

    virtual void CaptureFrameTimings() {}
    virtual void CaptureFrameTimings(unsigned int frameCount) { (void)frameCount; }
    virtual uint64_t GetVSyncsPerSecond() { return 0; }
    virtual uint64_t GetGpuTimerFrequency() { return 0; }
    virtual uint64_t GetCpuTimerFrequency() { return 0; }

    uint32_t GetCapturedCount() const { return m_CapturedCount; }
    // Newest first; the first GetCapturedCount() records are valid.
    const FrameTiming* GetCaptured() const { return m_Captured; }

protected:
    enum { kCapturedCount = 3 };
    FrameTiming m_Captured[kCapturedCount];
    uint32_t m_CapturedCount = 0;
};
