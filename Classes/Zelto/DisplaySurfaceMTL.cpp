/*
 * Builds and runs the Metal buffers of one display record, which carries all state between the
 * calls here. Set-up goes from layer and proxies to optional target and multisample textures, then
 * depth, then the choice of engine textures, which reads what the earlier steps left behind. Each
 * frame starts on a proxy texture, swaps in a drawable on first demand, and hands it to a command
 * buffer for presentation. Ending the frame commits the record's own command buffers and drops the
 * drawable, so the next frame acquires a fresh one.
 */
#include "Classes/Zelto/DisplaySurfaceMTL.h"

#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/Zelto/BackbufferSettings.h"
#include "Classes/Zelto/CVTextureCache.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/Metal/MetalLayer.h"

#include <algorithm>

#include "PlatformDependent/iPhonePlayer/PlayerPlatformUtilities.h"
#include "Runtime/GfxDevice/metal/ExternalSurfacesMTL.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"

namespace
{
    constexpr uint32_t kUsageShaderReadRenderTarget = 5;

    // The holder is allocated once on first use and not freed, so the device reference stays
    // usable while other static objects are being destroyed at exit.
    std::shared_ptr<mtl::Device>& MetalDevice()
    {
        static std::shared_ptr<mtl::Device>* device = new std::shared_ptr<mtl::Device>();
        return *device;
    }

    // The colour and depth textures both take their count from here, because Metal needs the
    // attachments of one pass to agree. A request for 8 on a device that supports only 1, 2 and 4
    // gives 4 for both.
    int SupportedSampleCount(const ZeltoDisplaySurfaceMTL* surface)
    {
        return surface->device != nullptr && surface->device->SupportsTextureSampleCount(surface->sampleCount) ? surface->sampleCount : 4;
    }

    // Gives null without a device, so callers must accept an empty texture; the proxy loop, for
    // one, checks before touching the result.
    std::shared_ptr<mtl::Texture> NewTexture(ZeltoDisplaySurfaceMTL* surface, const mtl::TextureDescriptor& d,
                                                   const char* label)
    {
        if (surface->device == nullptr)
            return nullptr;
        std::shared_ptr<mtl::Texture> texture = surface->device->NewTexture(d);
        texture->label = label;
        return texture;
    }

    // Picks what the engine draws into and where that resolves. With a separate target and
    // multisampling, it draws into targetAAColorRT and resolves into targetColorRT; with the
    // target alone, it draws there and resolves nowhere. Without a target, systemColorRB takes the
    // target's place in both cases.
    void RebuildEngineColor(ZeltoDisplaySurfaceMTL* surface)
    {
        if (surface->targetColorRT != nullptr)
        {
            surface->engineColorTexture = surface->targetAAColorRT != nullptr ? surface->targetAAColorRT : surface->targetColorRT;
            surface->engineResolveTexture = surface->targetAAColorRT != nullptr ? surface->targetColorRT : nullptr;
            surface->engineColorRefersToRecord = false;
        }
        else
        {
            // systemColorRB changes during a frame, so this choice holds only for the texture it
            // names now; StartFrameRenderingMTL therefore repeats it each frame when there is no
            // separate target.
            surface->engineColorTexture = surface->targetAAColorRT != nullptr ? surface->targetAAColorRT : surface->systemColorRB;
            surface->engineResolveTexture = surface->targetAAColorRT != nullptr ? surface->systemColorRB : nullptr;
            surface->engineColorRefersToRecord = true;
        }
    }

    // The engine's back buffer: the Metal device's surfaces over the
    // texture the engine renders into and the shared depth, remade when
    // those textures change. Only once the device exists (the buffers are
    // made while it is being created).
    void LinkEngineBuffers(ZeltoDisplaySurfaceMTL* surface)
    {
        GfxDeviceMetal* device = GetMetalGfxDeviceCore();
        if (device == nullptr || surface->engineColorTexture == nullptr)
            return;
        const std::shared_ptr<mtl::Texture>& color = surface->engineColorTexture;
        // A single-sampled texture must still report one sample, hence the lower bound of 1. Depth
        // shares this description, which relies on both textures being created with the target's
        // size.
        const RenderSurfaceDesc desc{color->width(), color->height(), 1, std::max(color->desc.sampleCount, 1), true};
        RenderSurfaceMetal* current = metal::RealSurfaceMTL(surface->engineColorBuffer);
        // Comparing textures first makes this cheap to call every frame: a surface is updated only
        // when it is missing or wraps another texture. The old surface and its texture ID are
        // passed in for the update.
        if (current == nullptr || current->texture != color)
            surface->engineColorBuffer = metal::CreateUpdateRenderSurface(*device, surface->engineColorBuffer, true,
                                                                          metal::TextureIDFromSurface(*device, surface->engineColorBuffer), color, &desc);
        RenderSurfaceMetal* depth = metal::RealSurfaceMTL(surface->engineDepthBuffer);
        if (surface->depthRB != nullptr && (depth == nullptr || depth->texture != surface->depthRB))
            surface->engineDepthBuffer = metal::CreateUpdateRenderSurface(*device, surface->engineDepthBuffer, false,
                                                                          metal::TextureIDFromSurface(*device, surface->engineDepthBuffer),
                                                                          surface->depthRB, &desc);
    }
} // namespace

std::shared_ptr<mtl::Device> ZeltoGetMetalDevice()
{
    return MetalDevice();
}

// Replaces only the shared reference; a display record that already holds a device in its own
// field keeps that one.
void SetMetalDeviceForTests(std::shared_ptr<mtl::Device> device)
{
    MetalDevice() = std::move(device);
}

int ZeltoCommandQueueMaxCommandBufferCountMTL()
{
    return 256;
}

// Wide colour needs both the record's wish and the device's support. With wideColor 1, support 0
// and sRGB 1, the result is the 8-bit sRGB format. The layer, proxies, target and multisample
// texture all use this function, which keeps resolves between equal formats, as Metal requires.
uint32_t GetColorFormatForSurface(const ZeltoDisplaySurfaceBase* surface)
{
    if (surface->wideColor != 0 && zelto::GetBackbufferSettings().wideColorSupported != 0)
        return surface->sRGB != 0 ? mtl::kPixelFormatBGR10_XR_sRGB : mtl::kPixelFormatBGR10_XR;
    return surface->sRGB != 0 ? mtl::kPixelFormatBGRA8Unorm_sRGB : mtl::kPixelFormatBGRA8Unorm;
}

// Multisampling is announced for Metal as a whole; whether a particular count works is settled
// later, per texture, by SupportedSampleCount.
void InitRenderingMTL()
{
    extern bool _supportsMSAA;
    _supportsMSAA = true;
}

// Changes the layer alone. The proxies keep their size until CreateSystemRenderingSurfaceMTL makes
// them again.
void SetDrawableSizeMTL(ZeltoDisplaySurfaceMTL* surface, int width, int height)
{
    if (surface->layer == nullptr)
        return;
    surface->layer->drawableWidth = width;
    surface->layer->drawableHeight = height;
}

void CreateSystemRenderingSurfaceMTL(ZeltoDisplaySurfaceMTL* surface)
{
    const uint32_t format = GetColorFormatForSurface(surface);
    mtl::Layer* layer = surface->layer.get();
    if (layer == nullptr)
        return;
    layer->presentsWithTransaction = false;
    layer->drawsAsynchronously = true;
    if (zelto::GetBackbufferSettings().preserveFramebufferAlpha != 0)
    {
        // A layer that keeps the framebuffer's alpha must not be treated as opaque, or the content
        // behind it could not show through. The background is therefore fully transparent too.
        layer->opaque = false;
        layer->background[0] = layer->background[1] = layer->background[2] = 1;
        layer->background[3] = 0;
    }
    SetDrawableSizeMTL(surface, int(surface->systemWidth), int(surface->systemHeight));
    layer->device = surface->device;
    layer->pixelFormat = mtl::PixelFormat(format);
    layer->framebufferOnly = surface->framebufferOnly != 0;
    surface->colorFormat = format;

    mtl::TextureDescriptor d;
    d.format = mtl::PixelFormat(format);
    d.width = int(surface->systemWidth);
    d.height = int(surface->systemHeight);
    d.usage = kUsageShaderReadRenderTarget;
    // The layer stays locked while both proxies are swapped, so code taking the same lock does not
    // see one old and one new.
    layer->Lock();
    for (std::shared_ptr<mtl::Texture>& proxy : surface->drawableProxy)
    {
        proxy = NewTexture(surface, d, "DrawableProxy");
        if (proxy != nullptr)
            proxy->purgeableState = 4;
    }
    layer->Unlock();
}

void DestroySystemRenderingSurfaceMTL(ZeltoDisplaySurfaceMTL*)
{
    // The proxies are replaced by the next creation.
}

// Starts by clearing the old textures, because a null target or multisample texture is how
// RebuildEngineColor knows that none is wanted. CreateZeltoRenderBuffersMTL must follow, since the
// engine fields still refer to the earlier textures.
void CreateRenderingSurfaceMTL(ZeltoDisplaySurfaceMTL* surface)
{
    DestroyRenderingSurfaceMTL(surface);
    const uint32_t format = GetColorFormatForSurface(surface);
    // A difference in either dimension is enough: a 1000x500 target on a 2000x1000 system surface
    // gets its own texture, while equal sizes let the engine draw straight to the display.
    const bool separate = surface->targetWidth != surface->systemWidth || surface->targetHeight != surface->systemHeight;
    if (separate || surface->useTextureCache != 0)
    {
        // No Metal texture cache exists here (CreateCVTextureCache reports
        // it); the target is a plain texture then.
        if (surface->useTextureCache != 0)
            surface->textureCache = CreateCVTextureCache();
        mtl::TextureDescriptor d;
        d.format = mtl::PixelFormat(format);
        d.width = int(surface->targetWidth);
        d.height = int(surface->targetHeight);
        d.usage = kUsageShaderReadRenderTarget;
        surface->targetColorRT = NewTexture(surface, d, "targetColorRT");
    }
    if (surface->sampleCount > 1)
    {
        mtl::TextureDescriptor d;
        d.type = mtl::kTextureType2DMultisample;
        d.format = mtl::PixelFormat(format);
        d.width = int(surface->targetWidth);
        d.height = int(surface->targetHeight);
        d.sampleCount = SupportedSampleCount(surface);
        d.usage = kUsageShaderReadRenderTarget;
        surface->targetAAColorRT = NewTexture(surface, d, "targetAAColorRT");
    }
}

void DestroyRenderingSurfaceMTL(ZeltoDisplaySurfaceMTL* surface)
{
    surface->targetColorRT = nullptr;
    surface->targetAAColorRT = nullptr;
    // The shared pointers above release by assignment, but the CoreVideo objects are released by
    // hand before their fields are cleared. The texture and pixel buffer go before the cache.
    ReleaseCVObject(surface->readableTexture);
    surface->readableTexture = nullptr;
    ReleaseCVObject(surface->readablePixelBuffer);
    surface->readablePixelBuffer = nullptr;
    ReleaseCVObject(surface->textureCache);
    surface->textureCache = nullptr;
}

void CreateSharedDepthbufferMTL(ZeltoDisplaySurfaceMTL* surface)
{
    DestroySharedDepthbufferMTL(surface);
    if (surface->noDepthStencil != 0)
        return;
    mtl::TextureDescriptor d;
    d.format = mtl::kPixelFormatDepth32Float_Stencil8;
    d.width = int(surface->targetWidth);
    d.height = int(surface->targetHeight);
    d.usage = kUsageShaderReadRenderTarget;
    if (surface->memorylessDepth != 0)
    {
        // A memoryless texture is never sampled: render-target usage only.
        d.storage = mtl::kStorageMemoryless;
        d.usage = mtl::kTextureUsageRenderTarget;
    }
    if (surface->sampleCount > 1)
    {
        d.type = mtl::kTextureType2DMultisample;
        d.sampleCount = SupportedSampleCount(surface);
    }
    surface->depthRB = NewTexture(surface, d, "depthRB");
    // The format combines depth and stencil, so both fields share one texture and must be replaced
    // or cleared together.
    surface->stencilRB = surface->depthRB;
}

void DestroySharedDepthbufferMTL(ZeltoDisplaySurfaceMTL* surface)
{
    surface->depthRB = nullptr;
    surface->stencilRB = nullptr;
}

void CreateZeltoRenderBuffersMTL(ZeltoDisplaySurfaceMTL* surface)
{
    surface->systemColorRB = surface->drawableProxy[0];
    RebuildEngineColor(surface);
}

// Engine surfaces are returned to the Metal device only while it exists; the record's fields are
// cleared either way.
void DestroyZeltoRenderBuffersMTL(ZeltoDisplaySurfaceMTL* surface)
{
    if (GfxDeviceMetal* device = GetMetalGfxDeviceCore())
        for (RenderSurfaceBase* engine : {surface->engineColorBuffer, surface->engineDepthBuffer})
            if (engine != nullptr)
                device->DeallocRenderSurface(engine);
    surface->engineColorTexture = nullptr;
    surface->engineResolveTexture = nullptr;
    surface->engineColorRefersToRecord = false;
    surface->engineColorBuffer = surface->engineDepthBuffer = nullptr;
    surface->systemColorBuffer = surface->systemDepthBuffer = nullptr;
}

// Must run before the engine draws: the previous frame's end left systemColorRB null, and this
// puts the proxy back. Linking comes last because it reads the texture just chosen.
void StartFrameRenderingMTL(ZeltoDisplaySurfaceMTL* surface)
{
    surface->drawable = nullptr;
    surface->systemColorRB = surface->drawableProxy[0];
    if (surface->targetColorRT == nullptr)
        RebuildEngineColor(surface);
    LinkEngineBuffers(surface);
}

// Safe to call repeatedly within a frame: the first success is stored and later calls return the
// same drawable's texture. Null means no record, no layer or no drawable available, and
// systemColorRB then keeps its value.
std::shared_ptr<mtl::Texture> AcquireDrawableMTL(ZeltoDisplaySurfaceMTL* surface)
{
    if (surface == nullptr)
        return nullptr;
    if (surface->drawable == nullptr && surface->layer != nullptr)
        surface->drawable = surface->layer->NextDrawable();
    if (surface->drawable == nullptr)
        return nullptr;
    surface->systemColorRB = surface->drawable->texture;
    return surface->systemColorRB;
}

void PreparePresentMTL(ZeltoDisplaySurfaceMTL* surface)
{
    if (surface->targetColorRT != nullptr)
    {
        // The blit's destination is the drawable, acquired now.
        std::shared_ptr<mtl::Texture> destination = AcquireDrawableMTL(surface);
        // The source is stored as a raw pointer, so the record must keep targetColorRT alive until
        // the blit has been carried out.
        if (destination != nullptr)
            destination->blitSources.push_back(surface->targetColorRT.get());
    }
    // The delegate is told even when there was no separate target or no drawable could be
    // acquired.
    if (ZeltoAppController* controller = GetAppController())
        if (RenderPluginDelegate* delegate = controller->renderDelegate().get(); delegate != nullptr && delegate->onFrameResolved)
            delegate->onFrameResolved();
}

void PresentMTL(ZeltoDisplaySurfaceMTL* surface)
{
    if (surface->drawable == nullptr)
        return;
    // The rate becomes a minimum display time in seconds: 60 gives about 0.0167. Values below 1
    // are replaced by 30, which also avoids dividing by zero.
    int fps = ZeltoGetTargetFPS();
    if (fps < 1)
        fps = 30;
    // With the engine's Metal device the drawable is presented by the
    // frame's own command buffer, which the device commits itself.
    if (GetMetalGfxDeviceCore() != nullptr)
    {
        if (std::shared_ptr<mtl::CommandBuffer> engine = ZeltoCurrentMTLCommandBuffer())
        {
            engine->PresentDrawable(surface->drawable, 1.0 / fps);
            return;
        }
    }
    std::shared_ptr<mtl::CommandBuffer> buffer = surface->currentFrameCommandBuffer;
    // A newly made buffer is kept in the record because EndFrameRenderingMTL is what commits it;
    // until then the presentation is only scheduled.
    if (buffer == nullptr && surface->commandQueue != nullptr)
        buffer = surface->currentFrameCommandBuffer = surface->commandQueue->NewCommandBuffer();
    if (buffer != nullptr)
        buffer->PresentDrawable(surface->drawable, 1.0 / fps);
}

// Does nothing unless a drawable was acquired this frame. The buffer is only prepared here and
// waits for EndFrameRenderingMTL.
void PreparePresentNonMainScreenMTL(ZeltoDisplaySurfaceMTL* surface)
{
    if (surface->drawable == nullptr || surface->drawableCommandQueue == nullptr)
        return;
    surface->presentCommandBuffer = surface->drawableCommandQueue->NewCommandBuffer();
    surface->presentCommandBuffer->PresentDrawable(surface->drawable);
}

void EndFrameRenderingMTL(ZeltoDisplaySurfaceMTL* surface)
{
    if (surface->presentCommandBuffer != nullptr)
    {
        // Enqueueing fixes the buffer's place in its queue before the commit. Clearing each field
        // afterwards matters, as a command buffer can be committed only once.
        surface->presentCommandBuffer->Enqueue();
        surface->presentCommandBuffer->Commit();
        surface->presentCommandBuffer = nullptr;
    }
    if (surface->currentFrameCommandBuffer != nullptr)
    {
        surface->currentFrameCommandBuffer->Commit();
        surface->currentFrameCommandBuffer = nullptr;
    }
    surface->systemColorRB = nullptr;
    surface->drawable = nullptr;
}
