/*
 * Builds a GfxDeviceMetal on the in-memory host, makes color and depth surfaces through its own
 * creation calls, and tears everything down again. The host rig comes up first and yields the
 * capability record the device is built from. A surface is allocated, filled in, created on the
 * platform and then kept in a list, so that the destructor can release it while the device still
 * exists. Pixels are read straight from a texture, so Run has to wait for the GPU before they mean
 * anything.
 */
#pragma once
// A Metal device over the test host, with render surfaces made through the
// device's own surface creation and read back after the GPU ran.
#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"
#include "Runtime/Graphics/Format.h"

#include <cstdint>
#include <vector>

namespace metaltestsurfaces
{
struct SurfaceDevice
{
    // `prepare` may change the capability record before the device is made.
    template <class Prepare>
    explicit SurfaceDevice(Prepare prepare) : caps(rig.Caps())
    {
        // Changes the global record only: caps was filled before this body runs and keeps what it
        // had.
        prepare(metal::g_MetalCaps);
        device = ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(caps);
    }
    SurfaceDevice() : SurfaceDevice([](metal::MetalCaps&) {}) {}
    ~SurfaceDevice()
    {
        // Resumed first, in case a test left the GPU paused. The surfaces go next, since
        // destroying them goes through the device, which is deleted last.
        rig.device->ResumeGpu();
        for (RenderSurfaceBase* s : surfaces)
        {
            device->DestroyRenderSurfacePlatform(s);
            device->DeallocRenderSurface(s);
        }
        ZELTO_DELETE(device, kMemGfxDevice);
    }
    SurfaceDevice(const SurfaceDevice&) = delete;
    SurfaceDevice& operator=(const SurfaceDevice&) = delete;

    // The fields are filled before the platform call, which is handed only the surface and the
    // format. This object keeps ownership of the returned surface; callers must not free it.
    RenderSurfaceMetal* Color(int width, int height, int samples = 1, GraphicsFormat format = kFormatRGBA8_UNorm, uint32_t flags = 0,
                              TextureDimension dim = kTexDim2D, uint16_t depth = 1)
    {
        auto* s = static_cast<RenderSurfaceMetal*>(device->AllocRenderSurface(true));
        Fill(*s, width, height, samples, flags, dim, depth);
        device->CreateColorRenderSurfacePlatform(s, format);
        surfaces.push_back(s);
        return s;
    }
    RenderSurfaceMetal* Depth(int width, int height, int samples = 1, DepthBufferFormat format = kDepthFormatMin24bits_Stencil, uint32_t flags = 0)
    {
        auto* s = static_cast<RenderSurfaceMetal*>(device->AllocRenderSurface(false));
        Fill(*s, width, height, samples, flags, kTexDim2D, 1);
        device->CreateDepthRenderSurfacePlatform(s, format);
        surfaces.push_back(s);
        return s;
    }
    static void Fill(RenderSurfaceBase& s, int width, int height, int samples, uint32_t flags, TextureDimension dim, uint16_t depth)
    {
        // Sizes are cut to 16 bits and the sample count to 8, so a width of 65536 would be stored
        // as 0.
        s.width = s.scaledWidth = uint16_t(width);
        s.height = s.scaledHeight = uint16_t(height);
        s.samples = uint8_t(samples);
        s.flags = flags;
        s.dim = dim;
        s.depth = depth;
    }
    static GfxRenderTargetSetup Setup(RenderSurfaceBase* color, RenderSurfaceBase* depth, uint8_t load = kGfxRTLoadActionLoad,
                                      uint8_t store = kGfxRTStoreActionStore)
    {
        GfxRenderTargetSetup setup;
        // A null color gives a depth-only setup; slot 0 then holds a null handle that the count
        // leaves out.
        setup.colorCount = color != nullptr ? 1 : 0;
        setup.color[0] = RenderSurfaceHandle(color);
        setup.depth = RenderSurfaceHandle(depth);
        setup.colorLoadAction[0] = load;
        setup.colorStoreAction[0] = store;
        setup.depthLoadAction = load;
        setup.depthStoreAction = store;
        return setup;
    }
    // Ends the pass and waits until the GPU ran everything recorded.
    void Run()
    {
        device->FinishCurrentRenderTarget(MetalContext::kCommit);
        device->GetContext().CommitCommandBuffer(MetalContext::kCommitAndWaitUntilCompleted);
        rig.device->WaitUntilIdle();
    }
    // Pixel (x, y) of level 0, slice 0, as 4 bytes.
    static std::vector<uint8_t> Pixel(const mtl::Texture& t, int x, int y, int level = 0, int slice = 0)
    {
        // The texel size is the row size over the width: a 256-byte row of 64 texels gives 4
        // bytes.
        std::vector<uint8_t> out(t.BytesPerRow(level) / size_t(t.width(level)));
        t.GetBytes(out.data(), out.size(), 0, mtl::Region::Make2D(uint32_t(x), uint32_t(y), 1, 1), level, slice);
        return out;
    }

    // Declared first, so it is ready when caps is initialized from it and is destroyed after the
    // other members.
    metaltestrig::MetalHostRig rig;
    GraphicsCaps caps;
    GfxDeviceMetal* device = nullptr;
    std::vector<RenderSurfaceBase*> surfaces;
};
} // namespace metaltestsurfaces
