/*
 * Keeps recent frame timings in a ring filled backwards, so a capture reading forwards from the
 * newest index gets the newest first; one mutex guards both.
 */
#include "Runtime/GfxDevice/FrameTimingManagerBuffered.h"

#include <algorithm>

void FrameTimingManagerBuffered::NextFrame()
{
    Mutex::AutoLock lock(m_Mutex);
    // Adding kRingSize - 1 steps back without going below zero: 0, 2, 1, 0.
    m_NewestIndex = (m_NewestIndex + kRingSize - 1) % kRingSize;
    m_Ring[m_NewestIndex] = FrameTiming();
    FillFrame(m_Ring[m_NewestIndex]);
    m_ValidCount = std::min<uint32_t>(m_ValidCount + 1, kRingSize);
}

void FrameTimingManagerBuffered::CaptureFrameTimings(unsigned int frameCount)
{
    Mutex::AutoLock lock(m_Mutex);
    for (uint32_t i = 0; i < kRingSize; ++i)
        m_Captured[i] = m_Ring[(m_NewestIndex + i) % kRingSize];
    m_CapturedCount = std::min<uint32_t>(m_ValidCount, frameCount);
}

void FrameTimingManagerBuffered::SetFrameData(float widthScaleFactor, float heightScaleFactor, uint32_t vSyncCount)
{
    m_FrameWidthScale = widthScaleFactor;
    m_FrameHeightScale = heightScaleFactor;
    m_FrameVSyncCount = vSyncCount;
}
