/*
 * Answers the host's back-buffer questions from engine settings and moves its display surfaces in
 * and out of the OpenGL ES device. The queries turn settings, capabilities and colour space into
 * plain ints and change nothing. The surface calls fetch the real device through one logging
 * helper, then create, empty, destroy or bind surfaces on it. Two kinds of surface pointer
 * circulate: the one the host holds and the one GetRealRenderSurface gives for device work. The
 * final blit lends the host's texture to the screen manager's blit texture for a single draw, then
 * takes the record back.
 */
#include "PlatformDependent/CommonApple/ExternalSurfaces.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/ColorGamut.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/BlitQuadGLES.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/ExternalSurfacesGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ActiveColorSpace.h"

namespace
{
    constexpr int kGamutSRGB = 0;
    constexpr int kGamutDisplayP3 = 3;
    constexpr int kColorSpaceLinear = 1;

    // Null until a host installs a query, and wide colour then counts as unsupported. It is a
    // plain static without locking, so install it before other threads ask.
    DeviceCanShowWideColorQuery s_CanShowWideColor = nullptr;

    // Logs under the caller's name when there is no device. The null still comes back, so each
    // caller has to test it before use.
    GfxDeviceGLES* DeviceFor(const char* operation)
    {
        GfxDeviceGLES* device = gles::GetRealDeviceGLES();
        if (device == nullptr)
            ErrorStringMsg("%s: no OpenGL ES graphics device", operation);
        return device;
    }

    // A null colour surface gives a colour count of 0, so the setup describes a depth-only target.
    // Load actions keep the setup's defaults here; the blit overrides them afterwards.
    GfxRenderTargetSetup SetupFor(RenderSurfaceBase* color, RenderSurfaceBase* depth)
    {
        GfxRenderTargetSetup setup;
        setup.color[0] = RenderSurfaceHandle(color);
        setup.colorCount = color != nullptr ? 1 : 0;
        setup.depth = RenderSurfaceHandle(depth);
        setup.mipLevel = 0;
        setup.cubemapFace = -1;
        return setup;
    }
}

DeviceCanShowWideColorQuery SetDeviceCanShowWideColorQuery(DeviceCanShowWideColorQuery query)
{
    const DeviceCanShowWideColorQuery previous = s_CanShowWideColor;
    s_CanShowWideColor = query;
    return previous;
}

// The fallback passes through the same limits as the quality level: 8 gives 4, 2 stays 2, and 0
// gives 1, so the host never receives a zero count.
extern "C" int ZeltoGetDesiredMSAASampleCount(int fallback)
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    int samples = quality != nullptr ? quality->GetCurrent().antiAliasing : fallback;
    if (samples > 4)
        samples = 4;
    return samples < 2 ? 1 : samples;
}

extern "C" int ZeltoGetSRGBRequested()
{
    return GetActiveColorSpace() == kColorSpaceLinear ? 1 : 0;
}

extern "C" int ZeltoGetWideColorRequested()
{
    return GetActiveColorGamut() == kGamutDisplayP3 ? 1 : 0;
}

extern "C" int ZeltoIsWideColorSupported()
{
    // The order matters: the pointer is tested before it is called, and the host is asked only
    // when the device has the capability. The host's answer is read afresh each time, so a change
    // of display shows up at the next call.
    return GetGraphicsCaps().hasWideColor && s_CanShowWideColor != nullptr && s_CanShowWideColor() != 0 ? 1 : 0;
}

extern "C" int PlatformIsColorGamutSupported(int gamut)
{
    if (gamut == kGamutSRGB)
        return 1;
    return gamut == kGamutDisplayP3 ? ZeltoIsWideColorSupported() : 0;
}

extern "C" int ZeltoDisableDepthAndStencilBuffers()
{
    // Without player settings the answer is 0, which keeps the depth and stencil buffers.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->disableDepthAndStencilBuffers ? 1 : 0;
}

extern "C" int ZeltoPreserveFramebufferAlpha()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->preserveFramebufferAlpha ? 1 : 0;
}

extern "C" int ZeltoMetalFramebufferOnly()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->metalFramebufferOnly ? 1 : 0;
}

extern "C" int ZeltoMetalMemorylessDepth()
{
    if (!GetMemorylessRequester().IsFramebufferDepthMemoryless())
        return 0;
    return GetGraphicsCaps().hasMemorylessRenderTargets ? 1 : 0;
}

extern "C" int ZeltoIsCaptureScreenshotRequested()
{
    return 0;
}

extern "C" void ZeltoCaptureScreenshot()
{
}

extern "C" RenderSurfaceBase* ZeltoCreateExternalSurfaceGLES(RenderSurfaceBase* surface, int isColor, unsigned texture, unsigned renderbuffer,
                                                             unsigned glFormat, const RenderSurfaceDesc* desc)
{
    GfxDeviceGLES* device = DeviceFor("ZeltoCreateExternalSurfaceGLES");
    if (device == nullptr || desc == nullptr)
        return nullptr;
    // Taken only after the early returns and held until the function returns, so the texture
    // lookup and the surface update happen under one ownership.
    gles::ScopedThreadOwnership ownership;
    const TextureID id = gles::TextureIDFromSurface(*device, GetRealRenderSurface(surface), texture);
    return gles::CreateUpdateRenderSurface(*device, surface, isColor != 0, id, renderbuffer, glFormat, 0, *desc);
}

extern "C" RenderSurfaceBase* ZeltoCreateDummySurface(RenderSurfaceBase* surface, int isColor, const RenderSurfaceDesc* desc)
{
    GfxDeviceGLES* device = DeviceFor("ZeltoCreateDummySurface");
    if (device == nullptr || desc == nullptr)
        return nullptr;
    gles::ScopedThreadOwnership ownership;
    // With no surface given, a new one is made. Otherwise the existing record is emptied in place,
    // so pointers the host already holds stay valid.
    if (surface == nullptr)
        return gles::CreateDummySurface(*device, isColor != 0, *desc);
    // Whatever it held goes (the device never deletes a host's buffer);
    // the record stays, now without storage.
    RenderSurfaceBase* real = GetRealRenderSurface(surface);
    // Runs before the fields below are cleared, because it still has to see the texture ID,
    // renderbuffer and external flag that say what the surface held.
    device->DestroyRenderSurfacePlatform(real);
    static_cast<RenderSurfaceGLES*>(real)->sharedCount = nullptr;
    static_cast<RenderSurfaceGLES*>(real)->external = false;
    static_cast<RenderSurfaceGLES*>(real)->renderbuffer = 0;
    real->textureID = TextureID();
    // The host's surface and the real one may be separate objects, so both get the new size and
    // flags; if they are the same, the second pass rewrites equal values. Sizes are stored in 16
    // bits, so the description must stay within 65535.
    for (RenderSurfaceBase* s : {surface, real})
    {
        s->width = s->scaledWidth = static_cast<uint16_t>(desc->width);
        s->height = s->scaledHeight = static_cast<uint16_t>(desc->height);
        s->backBuffer = desc->backBuffer;
        s->flags = kSurfaceCreateNeverUsed;
    }
    return surface;
}

extern "C" void ZeltoDestroyExternalSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    GfxDeviceGLES* device = DeviceFor("ZeltoDestroyExternalSurface");
    if (device == nullptr)
        return;
    // An external surface forgets its texture record instead of deleting
    // the texture: the GL texture is the host's.
    RenderSurfaceHandle handle(GetRealRenderSurface(surface));
    device->DestroyRenderSurface(handle);
}

extern "C" void ZeltoSetRenderTarget(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDeviceGLES* device = DeviceFor("ZeltoSetRenderTarget");
    if (device == nullptr)
        return;
    device->SetRenderTargets(SetupFor(GetRealRenderSurface(color), GetRealRenderSurface(depth)));
}

extern "C" void ZeltoDisableRenderBuffers(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    // Fetches the device directly, not through DeviceFor, so a missing device is not logged and
    // the cameras are still released.
    if (GfxDeviceGLES* device = gles::GetRealDeviceGLES())
        device->FinishRendering();
    dynamic_array<Object*> cameras(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Camera>(), cameras);
    for (Object* object : cameras)
    {
        Camera& camera = *static_cast<Camera*>(object);
        // Compares with the pointers as passed in, not with the real surfaces. The null tests keep
        // a null argument from matching a camera whose own buffer is null. Only colour buffer 0 is
        // looked at.
        const bool usesColor = color != nullptr && camera.GetTargetColorBufferCount() > 0 && camera.GetTargetColorBuffer(0).object == color;
        const bool usesDepth = depth != nullptr && camera.GetTargetDepthBuffer().object == depth;
        if (usesColor || usesDepth)
            camera.SetTargetTexture(nullptr);
    }
}

extern "C" void ZeltoBlitToBackbuffer(RenderSurfaceBase* source, RenderSurfaceBase* destinationColor, RenderSurfaceBase* destinationDepth)
{
    GfxDeviceGLES* device = DeviceFor("ZeltoBlitToBackbuffer");
    ScreenManager* screen = GetScreenManagerPtr();
    RenderSurfaceBase* src = GetRealRenderSurface(source);
    if (device == nullptr || screen == nullptr || src == nullptr)
        return;
    LowerResBlitTexture* blit = screen->GetBlitTexture();
    // An invalid texture ID is never looked up; it ends in the same error as a missing record or a
    // GL name of 0.
    const TexturesGLES::Texture* sourceTexture = src->textureID.IsValid() ? device->GetTextures().Find(src->textureID) : nullptr;
    if (blit == nullptr || sourceTexture == nullptr || sourceTexture->name == 0)
    {
        ErrorString("ZeltoBlitToBackbuffer: the source surface has no texture to sample");
        return;
    }
    const TextureID blitID = blit->GetTextureID();
    // Copied out before Wrap changes the texture table, so sourceTexture is not needed after that
    // call.
    const uint32_t name = sourceTexture->name;
    device->GetTextures().Wrap(blitID, name, GL_TEXTURE_2D, sourceTexture->format, src->width, src->height);
    blit->UpdateFromNative(GetSelectedRenderingAPI(), intptr_t(name), src->width, src->height);

    GfxRenderTargetSetup setup = SetupFor(GetRealRenderSurface(destinationColor), GetRealRenderSurface(destinationDepth));
    // The old contents need not be loaded, since the colour is cleared and drawn over. The clear
    // must follow SetRenderTargets, or it would hit the previously bound target. It covers colour
    // only, so depth is left undefined.
    setup.colorLoadAction[0] = kGfxRTLoadActionDontCare;
    setup.depthLoadAction = kGfxRTLoadActionDontCare;
    device->SetRenderTargets(setup);
    device->GetFramebuffer().Clear(kGfxClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0);
    // The quad depends on whether the colour space is linear. If there is none, the destination
    // just stays cleared, and the texture record is still dropped below.
    if (BlitQuadGLES* quad = ContextGLES::GetBlitFramebuffer(GetActiveColorSpace() == kColorSpaceLinear))
        gles::BlitFramebuffer(*quad, *device, blitID);
    // The record named the host's texture for this draw only: the device
    // deletes the textures it records when it goes, and this one is the
    // host's.
    device->GetTextures().Forget(blitID);
}
