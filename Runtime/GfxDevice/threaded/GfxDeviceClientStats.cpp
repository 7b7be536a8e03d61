// The threaded client's frame statistics: the client's own block counts the
// main thread's work; the real device's block (kept by the worker) counts
// the draws, and SynchronizeStats brings the worker's copy of the last
// frame's draw statistics over.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/threaded/GfxDeviceClientForward.h"

void GfxDeviceClient::ResetFrameStats()
{
    m_Stats.ResetClientStats();
    CLIENT_FORWARD(ResetFrameStats());
}

void GfxDeviceClient::BeginFrameStats()
{
    ResetBackBufferTracking();
    m_GatheringStats = true;
    m_Stats.BeginFrameStats();
    CLIENT_FORWARD(BeginFrameStats());
}

void GfxDeviceClient::EndFrameStats()
{
    m_GatheringStats = false;
    m_Stats.EndClientFrameStats();
    CLIENT_FORWARD(EndFrameStats());
}

void GfxDeviceClient::SaveDrawStats()
{
    m_SavedStats.CopyClientStats(m_Stats);
    CLIENT_FORWARD(SaveDrawStats());
}

void GfxDeviceClient::RestoreDrawStats()
{
    m_Stats.CopyClientStats(m_SavedStats);
    CLIENT_FORWARD(RestoreDrawStats());
}

void GfxDeviceClient::SynchronizeStats()
{
    // Passing through (or holding the device): the real device's own block.
    if (!m_Threaded || !m_Serialize)
    {
        m_Stats.CopyAllDrawStats(m_Real->GetFrameStats());
        return;
    }
    // The copy the worker made at the previous SynchronizeStats (the last
    // frame's); this command asks for the next one.
    m_Worker->GetLastFrameStats(m_Stats);
    m_Writer->SynchronizeStats();
    m_Writer->Publish();
}
