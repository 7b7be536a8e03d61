/*
 * Wraps the host's Metal textures in engine render surfaces, creating or updating them on the
 * process's Metal device. The colour and depth forms both go through
 * ZeltoCreateExternalSurfaceMTL, then hang their extra textures on the Metal surface behind its
 * result. Drawable resizing takes a separate path, through one host callback held in a file-wide
 * pointer, and does nothing until SetDrawableSizeUpdaterMTL has installed one.
 */
#include "PlatformDependent/CommonApple/ExternalSurfacesMTL.h"

#include "Runtime/GfxDevice/metal/ExternalSurfacesMTL.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
// The device-thread ownership guard serves every device, not only OpenGL ES.
#include "Runtime/GfxDevice/opengles/ExternalSurfacesGLES.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
    DrawableSizeUpdaterMTL s_DrawableSizeUpdater = nullptr;

    GfxDeviceMetalBase* DeviceFor(const char* operation)
    {
        // The process's one Metal device, whichever thread's device fronts it.
        GfxDeviceMetalBase* device = GetMetalGfxDeviceCore();
        if (device == nullptr)
            ErrorStringMsg("%s: no Metal graphics device", operation);
        return device;
    }
}

// The returned callback lets a caller put the earlier one back; passing null turns
// ZeltoUpdateDrawableSize into a no-op.
DrawableSizeUpdaterMTL SetDrawableSizeUpdaterMTL(DrawableSizeUpdaterMTL updater)
{
    const DrawableSizeUpdaterMTL previous = s_DrawableSizeUpdater;
    s_DrawableSizeUpdater = updater;
    return previous;
}

extern "C" RenderSurfaceBase* ZeltoCreateExternalSurfaceMTL(RenderSurfaceBase* surface, int isColor, const std::shared_ptr<mtl::Texture>& texture,
                                                            const RenderSurfaceDesc* desc)
{
    GfxDeviceMetalBase* device = DeviceFor("ZeltoCreateExternalSurfaceMTL");
    if (device == nullptr || desc == nullptr)
        return nullptr;
    // Held to the end of the function, so the id lookup and the create or update run under one
    // ownership. The refusals above return before it is taken.
    gles::ScopedThreadOwnership ownership;
    const TextureID id = metal::TextureIDFromSurface(*device, surface);
    return metal::CreateUpdateRenderSurface(*device, surface, isColor != 0, id, texture, desc);
}

extern "C" RenderSurfaceBase* ZeltoCreateExternalColorSurfaceMTL(RenderSurfaceBase* surface, const std::shared_ptr<mtl::Texture>& texture,
                                                                 const std::shared_ptr<mtl::Texture>& resolveTexture,
                                                                 const RenderSurfaceDesc* desc, void* displaySurface)
{
    RenderSurfaceBase* made = ZeltoCreateExternalSurfaceMTL(surface, 1, texture, desc);
    // Both fields are overwritten on each call that reaches them, so an update with a null resolve
    // texture drops the earlier one. Without a Metal surface here they are skipped and the result
    // is returned as it is.
    if (RenderSurfaceMetal* real = metal::RealSurfaceMTL(made))
    {
        real->resolveTexture = resolveTexture;
        real->displaySurface = displaySurface;
    }
    return made;
}

extern "C" RenderSurfaceBase* ZeltoCreateExternalDepthSurfaceMTL(RenderSurfaceBase* surface, const std::shared_ptr<mtl::Texture>& depthTexture,
                                                                 const std::shared_ptr<mtl::Texture>& stencilTexture, const RenderSurfaceDesc* desc)
{
    RenderSurfaceBase* made = ZeltoCreateExternalSurfaceMTL(surface, 0, depthTexture, desc);
    if (RenderSurfaceMetal* real = metal::RealSurfaceMTL(made))
        real->stencilTexture = stencilTexture;
    return made;
}

extern "C" void ZeltoUpdateDrawableSize(void* displaySurface)
{
    if (displaySurface == nullptr || s_DrawableSizeUpdater == nullptr)
        return;
    gles::ScopedThreadOwnership ownership;
    s_DrawableSizeUpdater(displaySurface);
}
