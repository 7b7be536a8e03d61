#pragma once
// The dynamic-resolution scale: two global factors and the render surfaces
// created to follow them. While a factor differs from 1 the device resizes
// every registered surface to the scaled size. Nothing in this product
// changes the factors, so they stay 1 and registration never resizes; the
// set is kept all the same so that surfaces follow a future change.
//
// It also hands the device one frame record per frame (the factors and the
// vertical-sync count) for the device's frame timing.
//
// Threads: the thread that creates and destroys render surfaces (the main
// thread); no lock. Created by InitScalableBufferManager during graphics
// start-up or by the first GetInstance; destroyed at runtime clean-up.
#include "Runtime/Utilities/dynamic_array.h"
#include <cstdint>

struct RenderSurfaceBase;

struct ScalableBufferFrameData
{
    float widthScaleFactor = 1.0f;
    float heightScaleFactor = 1.0f;
    uint32_t vSyncCount = 0;
};

class ScalableBufferManager
{
public:
    using FrameData = ScalableBufferFrameData;
    // Only DestroyInstance destroys the process's manager.
    ~ScalableBufferManager() = default;
    enum { kFrameDataCount = 3 };

    // The process's manager, created on first call. Never null.
    static ScalableBufferManager& GetInstance();
    // Destroys the process's manager (runtime clean-up; tests).
    static void DestroyInstance();

    // Adds the surface (once; kept sorted by address); resizes it on the
    // calling thread's device when a factor differs from 1. Null is ignored.
    void RegisterRenderSurface(RenderSurfaceBase* surface);
    // Resizes the surface back to full size first when asked and a factor
    // differs from 1; then removes it. An unregistered surface is left alone.
    void UnregisterRenderSurface(RenderSurfaceBase* surface, bool resizeBack);
    bool IsRegistered(const RenderSurfaceBase* surface) const;
    size_t GetRegisteredCount() const { return m_Surfaces.size(); }

    float GetWidthScaleFactor() const { return m_WidthScaleFactor; }
    float GetHeightScaleFactor() const { return m_HeightScaleFactor; }

    // The vertical-sync count of the current quality level, copied into each
    // frame record (the quality settings own the value and set it here).
    void SetVSyncCount(uint32_t count) { m_VSyncCount = count; }

    // Fills the next of three records in a ring with the factors and the
    // vertical-sync count and returns it; the record stays valid until the
    // ring comes round to it again (three calls later).
    FrameData* GetCurrentFrameData();
    uint32_t GetFrameDataIndex() const { return m_FrameIndex; }

    ScalableBufferManager(const ScalableBufferManager&) = delete;
    ScalableBufferManager& operator=(const ScalableBufferManager&) = delete;

private:
    friend void InitScalableBufferManager();
    // Gives the calling thread's device the first frame record.
    ScalableBufferManager();
    static void ResizeOnDevice(RenderSurfaceBase* surface, float widthScale, float heightScale);

    float m_WidthScaleFactor = 1.0f;
    float m_HeightScaleFactor = 1.0f;
    uint32_t m_VSyncCount = 0;
    dynamic_array<RenderSurfaceBase*> m_Surfaces;
    FrameData m_FrameData[kFrameDataCount];
    uint32_t m_FrameIndex = 0;
};

// Creates the process's manager if missing (graphics start-up).
void InitScalableBufferManager();
