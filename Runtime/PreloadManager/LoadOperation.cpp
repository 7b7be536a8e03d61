/*
 * Loads the listed objects in Perform on the loading thread, feeding an awake queue that
 * IntegrateTimeSliced then works through on the main thread and IntegrateMainThread clears.
 */
#include "Runtime/PreloadManager/LoadOperation.h"
#include "Runtime/PreloadManager/LoadProgress.h"
#include "Runtime/PreloadManager/PreloadObjectServices.h"

LoadOperation::LoadOperation(MemLabelId label)
    : PreloadManagerOperation(label)
    , m_InstanceIDs(label)
    , m_LoadFlag(true)
{
}

void LoadOperation::Perform()
{
    PreloadObjectServices* services = GetPreloadObjectServices();
    if (services != nullptr)
    {
        // With four IDs, the first object moves the progress to 0.9 × 1 / 4 = 0.225.
        LoadProgress progress(&GetProgressField(), kReadProgressCeiling, static_cast<float>(m_InstanceIDs.size()));
        progress.AddCallback(&AddToTimeSliceAwakeFromLoadQueueProgressCallback, &m_AwakeQueue);
        services->LoadObjectsThreaded(m_InstanceIDs.data(), static_cast<int>(m_InstanceIDs.size()), progress, !m_LoadFlag, 0);
        services->ExtractTimeSliceAwakeFromLoadQueue(m_AwakeQueue, 0);
    }
    m_InstanceIDs.clear_dealloc();
    // Reached without services too, so the progress still ends at 1.
    SetProgress(1.0f);
}

bool LoadOperation::IntegrateTimeSliced(int budgetMs)
{
    return m_AwakeQueue.IntegrateTimeSliced(budgetMs);
}

void LoadOperation::IntegrateMainThread()
{
    m_AwakeQueue.Clear();
}
