#pragma once
// The Metal device's faces to the outside: the IZeltoGraphicsMetal table
// native plug-ins reach the renderer's Metal objects through (registered at
// runtime start-up under both of its identifiers), the plug-in texture
// update (GfxDeviceMetalBase::InsertPluginTextureUpdateCallback, in the .cpp)
// and FrameTimingManagerMetal, which turns the device's present and GPU
// times into the per-frame timing record.
//
// Ownership: the tables are static; the timing manager is the main device's
// (made and freed with it) and reads the device it was made for.
// Threads: the table functions and the texture update run on the thread
// that drives the real device; FillFrame runs under the buffered manager's
// mutex on the presenting thread, reading GPU times that completion threads
// store whole (atomics).
#include "Runtime/GfxDevice/FrameTimingManagerBuffered.h"
#include "Runtime/PluginInterface/IZeltoGraphicsMetal.h"

#include <cstdint>

class GfxDeviceMetalBase;
struct RenderSurfaceMetal;

// Fills both tables and registers them (the registry must exist).
void StaticInitializeIZeltoGraphicsMetal();
const IZeltoGraphicsMetal& GetIZeltoGraphicsMetal();

namespace metal
{
// A host colour surface still waiting for its drawable takes the next one
// now (into its resolve texture when it has one); nothing otherwise.
void EnsureColorSurfaceIsReady(RenderSurfaceMetal& surface);
} // namespace metal

class FrameTimingManagerMetal : public FrameTimingManagerBuffered
{
public:
    explicit FrameTimingManagerMetal(const GfxDeviceMetalBase& device) : m_Device(device) {}
    // Present start and end of the frame just presented (Unix-epoch ticks,
    // 100 ns), then the record of that frame.
    void PresentedFrame(int64_t presentStart, int64_t presentEnd);
    // The primary display's refresh rate (60 without one).
    uint64_t GetVSyncsPerSecond() override;

    int64_t GetFrameStartTime() const { return m_FrameStart; }

protected:
    void FillFrame(FrameTiming& timing) override;

private:
    const GfxDeviceMetalBase& m_Device;
    int64_t m_FrameStart = 0;
    int64_t m_PresentStart = 0;
    int64_t m_PresentEnd = 0;
};
