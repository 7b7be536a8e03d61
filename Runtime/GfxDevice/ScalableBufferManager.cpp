/*
 * Keeps one process-wide list of render surfaces together with the two factors they are scaled by.
 * Registration, removal and lookup use binary search, so the list must stay sorted by address and
 * free of duplicates. A surface is resized, through the current device, only while a factor
 * differs from 1. Separately, a ring of frame records is filled from the same factors, and the
 * constructor hands the first record to the device if there is one.
 */
#include "Runtime/GfxDevice/ScalableBufferManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include <algorithm>

namespace
{
    ScalableBufferManager* gScalableBufferManager = nullptr;

    void CleanupScalableBufferManager(void*) { ScalableBufferManager::DestroyInstance(); }
    RegisterRuntimeInitializeAndCleanup s_ScalableBufferManagerCleanup(nullptr, CleanupScalableBufferManager);
}

void InitScalableBufferManager()
{
    if (gScalableBufferManager == nullptr)
        gScalableBufferManager = ZELTO_NEW(ScalableBufferManager, kMemGfxDevice)();
}

ScalableBufferManager& ScalableBufferManager::GetInstance()
{
    InitScalableBufferManager();
    return *gScalableBufferManager;
}

void ScalableBufferManager::DestroyInstance()
{
    if (gScalableBufferManager != nullptr)
        ZELTO_DELETE(gScalableBufferManager, kMemGfxDevice);
}

ScalableBufferManager::ScalableBufferManager()
    : m_Surfaces(kMemGfxDevice)
{
    // Uses up record 0, so the next call to GetCurrentFrameData fills record 1.
    FrameData* first = GetCurrentFrameData();
    if (GfxDevice* device = GetGfxDevice())
        device->SetScalableBufferFrameData(first);
}

ScalableBufferManager::FrameData* ScalableBufferManager::GetCurrentFrameData()
{
    FrameData& data = m_FrameData[m_FrameIndex];
    data.widthScaleFactor = m_WidthScaleFactor;
    data.heightScaleFactor = m_HeightScaleFactor;
    data.vSyncCount = m_VSyncCount;
    // The indices run 0, 1, 2, 0, so the fourth call overwrites the record returned by the first.
    m_FrameIndex = (m_FrameIndex + 1) % kFrameDataCount;
    return &data;
}

void ScalableBufferManager::ResizeOnDevice(RenderSurfaceBase* surface, float widthScale, float heightScale)
{
    if (GfxDevice* device = GetGfxDevice())
        device->ResizeRenderSurface(surface, widthScale, heightScale);
}

void ScalableBufferManager::RegisterRenderSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    auto it = std::lower_bound(m_Surfaces.begin(), m_Surfaces.end(), surface);
    if (it == m_Surfaces.end() || *it != surface)
        m_Surfaces.insert(it, surface);
    // Also runs for a surface that was already in the list, which is then resized again.
    if (m_WidthScaleFactor != 1.0f || m_HeightScaleFactor != 1.0f)
        ResizeOnDevice(surface, m_WidthScaleFactor, m_HeightScaleFactor);
}

void ScalableBufferManager::UnregisterRenderSurface(RenderSurfaceBase* surface, bool resizeBack)
{
    auto it = std::lower_bound(m_Surfaces.begin(), m_Surfaces.end(), surface);
    if (it == m_Surfaces.end() || *it != surface)
        return;
    // An unregistered surface has returned above, so it is never resized.
    if (resizeBack && (m_WidthScaleFactor != 1.0f || m_HeightScaleFactor != 1.0f))
        ResizeOnDevice(surface, 1.0f, 1.0f);
    m_Surfaces.erase(it);
}

bool ScalableBufferManager::IsRegistered(const RenderSurfaceBase* surface) const
{
    return std::binary_search(m_Surfaces.begin(), m_Surfaces.end(), const_cast<RenderSurfaceBase*>(surface));
}
