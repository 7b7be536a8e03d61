#pragma once
// The frame-timing manager of devices that record timings: the device fills
// one FrameTiming per presented frame into a ring of three, and a capture
// copies the ring, newest first, into the captured array.
//
// Threads: NextFrame on the presenting thread (the render thread when
// threaded), captures on the main thread; the mutex makes a capture see whole
// records. SetFrameData and FillFrame run on the device's own thread (the
// frame data is read only there, so it takes no lock).
#include "Runtime/GfxDevice/FrameTimingManager.h"
#include "Runtime/Threads/Mutex.h"
#include <cstdint>

class FrameTimingManagerBuffered : public FrameTimingManager
{
public:
    enum { kRingSize = 3 };

    // Records the next frame: the newest index moves back by one (0 to 2),
    // FillFrame fills that record, and the valid count grows up to 3.
    void NextFrame();
    // Copies min(valid, frameCount) records, newest first.
    void CaptureFrameTimings(unsigned int frameCount) override;
    void CaptureFrameTimings() override { CaptureFrameTimings(kRingSize); }
    // The dynamic-resolution frame data the next FillFrame reads (see
    // ScalableBufferManager's frame records).
    void SetFrameData(float widthScaleFactor, float heightScaleFactor, uint32_t vSyncCount);

    uint32_t GetNewestIndex() const { return m_NewestIndex; }
    uint32_t GetValidCount() const { return m_ValidCount; }

protected:
    FrameTimingManagerBuffered() = default;

    // The concrete device fills a record for the frame just presented; it
    // may read the frame data below. Called under the mutex.
    virtual void FillFrame(FrameTiming& timing) = 0;

    float GetFrameDataWidthScale() const { return m_FrameWidthScale; }
    float GetFrameDataHeightScale() const { return m_FrameHeightScale; }
    uint32_t GetFrameDataVSyncCount() const { return m_FrameVSyncCount; }

private:
    FrameTiming m_Ring[kRingSize];
    uint32_t m_NewestIndex = 0;
    uint32_t m_ValidCount = 0;
    Mutex m_Mutex;
    float m_FrameWidthScale = 1.0f;
    float m_FrameHeightScale = 1.0f;
    uint32_t m_FrameVSyncCount = 0;
};
