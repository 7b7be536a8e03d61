#pragma once
// Metal display surfaces: the Metal form of the display-surface record and
// the functions that set up its layer, create and destroy its buffers,
// acquire the drawable lazily and present it.
//
// Per display: record -> system surface (layer set-up and two purgeable
// drawable proxies of the drawable size) -> rendering surface (a separate
// target when the target size differs from the system size or the texture
// cache is asked for; a multisampled colour texture when sampleCount > 1,
// 4 samples when the device lacks the count asked for) -> shared depth
// (Depth32Float_Stencil8, memoryless when asked) -> engine buffers. Per
// frame: start on the proxy -> drawable acquired on first use -> prepare
// (blit a separate target to the drawable; the render delegate hears the
// frame is resolved) -> present after the target frame time -> end
// (secondary screens' command buffers committed, drawable released).
//
// On this machine the objects are our Metal's (Platform/Metal): textures
// have real storage and drawables come from the layer, so what is blitted
// into and presented can be read back. The engine's Metal render surfaces
// are not made here: the engine colour target is named by
// engineColorTexture (the texture the engine renders into), and the engine
// graphics link wraps it (and the depth buffer) in the record's engine
// surfaces once the Metal device exists; the engine's first pass of a frame
// then takes the drawable through AcquireDrawableMTL.
//
// Threads: creation and destruction on the main thread; the per-frame
// functions on the thread of the Metal device's frame begin, present and
// end.
#include "Classes/Zelto/DisplaySurface.h"

#include <memory>

struct ZeltoDisplaySurfaceMTL : ZeltoDisplaySurfaceBase
{
    std::shared_ptr<mtl::Layer> layer;
    std::shared_ptr<mtl::Device> device;
    std::shared_ptr<mtl::CommandQueue> commandQueue;
    std::shared_ptr<mtl::CommandQueue> drawableCommandQueue;
    std::shared_ptr<mtl::CommandBuffer> presentCommandBuffer;
    std::shared_ptr<mtl::Drawable> drawable;
    std::shared_ptr<mtl::Texture> drawableProxy[2];
    std::shared_ptr<mtl::Texture> systemColorRB;
    std::shared_ptr<mtl::Texture> targetColorRT;
    std::shared_ptr<mtl::Texture> targetAAColorRT;
    std::shared_ptr<mtl::Texture> depthRB;
    std::shared_ptr<mtl::Texture> stencilRB;
    uint32_t colorFormat = 0;
    int32_t framebufferOnly = 0;

    // What the engine colour buffer renders into and where it resolves
    // (null: no resolve); whether it takes the drawable lazily.
    std::shared_ptr<mtl::Texture> engineColorTexture;
    std::shared_ptr<mtl::Texture> engineResolveTexture;
    bool engineColorRefersToRecord = false;
    // The command buffer the engine's frame is encoded into (its present
    // schedules the drawable there).
    std::shared_ptr<mtl::CommandBuffer> currentFrameCommandBuffer;
};

void InitRenderingMTL();
void CreateSystemRenderingSurfaceMTL(ZeltoDisplaySurfaceMTL* surface);
void DestroySystemRenderingSurfaceMTL(ZeltoDisplaySurfaceMTL* surface);
void CreateRenderingSurfaceMTL(ZeltoDisplaySurfaceMTL* surface);
void DestroyRenderingSurfaceMTL(ZeltoDisplaySurfaceMTL* surface);
void CreateSharedDepthbufferMTL(ZeltoDisplaySurfaceMTL* surface);
void DestroySharedDepthbufferMTL(ZeltoDisplaySurfaceMTL* surface);
void CreateZeltoRenderBuffersMTL(ZeltoDisplaySurfaceMTL* surface);
void DestroyZeltoRenderBuffersMTL(ZeltoDisplaySurfaceMTL* surface);
void StartFrameRenderingMTL(ZeltoDisplaySurfaceMTL* surface);
std::shared_ptr<mtl::Texture> AcquireDrawableMTL(ZeltoDisplaySurfaceMTL* surface);
void PreparePresentMTL(ZeltoDisplaySurfaceMTL* surface);
void PresentMTL(ZeltoDisplaySurfaceMTL* surface);
void PreparePresentNonMainScreenMTL(ZeltoDisplaySurfaceMTL* surface);
void EndFrameRenderingMTL(ZeltoDisplaySurfaceMTL* surface);
void SetDrawableSizeMTL(ZeltoDisplaySurfaceMTL* surface, int width, int height);
int ZeltoCommandQueueMaxCommandBufferCountMTL();
// The pixel format for the record's sRGB and wide-colour wishes.
uint32_t GetColorFormatForSurface(const ZeltoDisplaySurfaceBase* surface);

// The Metal device the rendering-API probe found (null here: none exists;
// tests install a stand-in).
std::shared_ptr<mtl::Device> ZeltoGetMetalDevice();
void SetMetalDeviceForTests(std::shared_ptr<mtl::Device> device);
