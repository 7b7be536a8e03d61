/*
 * Forwards calls from the host app to the engine's graphics device, view information, audio
 * manager and log system. The framebuffer entries unwrap the surfaces they get to the real ones,
 * build a render target setup from the colour and depth pair, and hand it to the OpenGL ES device
 * while holding its thread ownership. The host's log handler is the one piece of state kept here;
 * it can be read on a logging thread while another thread replaces it.
 */
#include "PlatformDependent/iPhonePlayer/HostGraphicsInterface.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Platform/UIKit/Screen.h"
#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/ExternalSurfacesGLES.h"
#include "Runtime/GfxDevice/opengles/FramebufferGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace
{
    // The value of GetSelectedRenderingAPI for which ZeltoReportBackbufferChange leaves the OpenGL
    // ES device alone.
    constexpr int kRenderingAPIMetal = 4;

    // Atomic because log entries can arrive on a thread other than the one that installs the
    // handler. The release store pairs with the acquire load in ForwardLogEntry.
    std::atomic<ZeltoLogEntryHandler> s_HostLogHandler{nullptr};

    // Formats the entry in two passes, first to measure and then to write, and gives the host the
    // finished text. Returning true leaves the entry to the engine's console, so a missing handler
    // or a format error does not lose it.
    bool ForwardLogEntry(LogType type, const char* format, va_list args)
    {
        // Loaded once into a local: the host may clear the handler between the null test and the
        // call.
        ZeltoLogEntryHandler handler = s_HostLogHandler.load(std::memory_order_acquire);
        if (handler == nullptr)
            return true;
        va_list sizing;
        // The measuring pass uses up a va_list, so it works on a copy and leaves args intact for
        // the second pass.
        va_copy(sizing, args);
        const int length = std::vsnprintf(nullptr, 0, format, sizing);
        va_end(sizing);
        if (length < 0)
            return true;
        dynamic_array<char> message(kMemTempAlloc);
        // One more than the measured length for the terminator: "abc" measures 3 and needs 4
        // chars.
        message.resize_uninitialized(size_t(length) + 1);
        std::vsnprintf(message.data(), message.size(), format, args);
        return handler(int(type), message.data(), "");
    }
}

extern "C" int ZeltoGetSelectedRenderingAPI()
{
    return GetSelectedRenderingAPI();
}

extern "C" int ZeltoGetSelectedGLESVersion()
{
    return GetSelectedRenderingAPI();
}

// A missing device and a null or empty name all answer false before the driver is queried.
extern "C" bool ZeltoHasRenderingAPIExtension(const char* extension)
{
    GfxDeviceGLES* device = gles::GetRealDeviceGLES();
    return device != nullptr && extension != nullptr && extension[0] != '\0' && device->GetApi().QueryExtensionSlow(extension);
}

extern "C" void ZeltoFinishRendering()
{
    if (GfxDevice* device = GetGfxDevice())
        device->FinishRendering();
}

// Ties a framebuffer the host made to its colour and depth pair, so that
// ZeltoReportBackbufferChange can later look the name up from the same pair. It should therefore
// be called before that pair is reported.
extern "C" void ZeltoRegisterFBO(RenderSurfaceBase* color, RenderSurfaceBase* depth, unsigned framebuffer)
{
    GfxDeviceGLES* device = gles::GetRealDeviceGLES();
    if (device == nullptr)
        return;
    gles::ScopedThreadOwnership ownership;
    GfxRenderTargetSetup setup;
    gles::FillRenderTargetSetup(&setup, GetRealRenderSurface(color), GetRealRenderSurface(depth));
    device->GetFramebuffer().RegisterExternalFBO(setup, gl::FramebufferHandle(framebuffer, device->GetApi().GetContext()));
}

extern "C" void ZeltoReportBackbufferChange(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    // Held to the end of the function, so the back buffer, the default framebuffer and the render
    // target change together with no render worker using the device in between.
    gles::ScopedThreadOwnership ownership;
    RenderSurfaceBase* realColor = GetRealRenderSurface(color);
    RenderSurfaceBase* realDepth = GetRealRenderSurface(depth);
    GfxDeviceGLES* device = GetSelectedRenderingAPI() != kRenderingAPIMetal ? gles::GetRealDeviceGLES() : nullptr;
    if (device != nullptr)
    {
        GfxRenderTargetSetup setup;
        gles::FillRenderTargetSetup(&setup, realColor, realDepth);
        GfxFramebufferGLES& framebuffers = device->GetFramebuffer();
        const gl::FramebufferHandle framebuffer = framebuffers.GetFramebufferName(setup);
        // The device's back buffer, which every context switch and state
        // reset returns to, with its size for full-target viewports.
        device->SetBackBufferFramebuffer(framebuffer, realColor != nullptr ? realColor->width : 0, realColor != nullptr ? realColor->height : 0);
        device->GetFramebuffer().UpdateDefaultFramebuffer(realColor, realDepth, framebuffer);
    }
    // A size the view information already has changes nothing: the render
    // manager is told only of a real change.
    if (realColor != nullptr && (g_ViewInfo.renderingWidth != realColor->width || g_ViewInfo.renderingHeight != realColor->height))
        ViewInfo_OnBackbufferResized(realColor->width, realColor->height);
    // Done last, once the default framebuffer and the view size describe the new surfaces, so the
    // device binds a target that is already known to it.
    if (device != nullptr)
    {
        GfxRenderTargetSetup current;
        gles::FillRenderTargetSetup(&current, realColor, realDepth);
        current.cubemapFace = -1;
        device->SetRenderTargets(current);
    }
}

extern "C" void ZeltoBindFramebuffer(int target, unsigned framebuffer)
{
    if (GfxDeviceGLES* device = gles::GetRealDeviceGLES())
        device->GetApi().BindFramebuffer(target == 1 ? gl::kReadFramebuffer : gl::kDrawFramebuffer,
                                         gl::FramebufferHandle(framebuffer, device->GetApi().GetContext()));
}

extern "C" void ZeltoOnSetCurrentGLContext(eagl::Context* context)
{
    GfxDeviceGLES* device = gles::GetRealDeviceGLES();
    // The active context is changed only from the thread that really drives the device; a call on
    // another thread is ignored, as is a null context.
    if (device == nullptr || context == nullptr || !IsRealGfxDeviceThread())
        return;
    device->SetActiveContext(static_cast<gl::ContextHandle>(reinterpret_cast<uintptr_t>(context)));
}

extern "C" void ZeltoOnDeleteGLTexture(unsigned texture)
{
    if (GfxDeviceGLES* device = gles::GetRealDeviceGLES())
        device->GetApi().OnDeleteTexture(texture);
}

extern "C" float ZeltoCalculateScalingFactorFromTargetDPI(const uikit::Screen* screen)
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr || settings->resolutionScalingMode != 1 || settings->targetPixelDensity <= 0)
        return -1.0f;
    const QualitySettings* quality = GetQualitySettingsPtr();
    const float factor = quality != nullptr ? quality->GetCurrent().resolutionScalingFixedDPIFactor : 1.0f;
    const float target = factor * float(settings->targetPixelDensity);
    const ScreenManager* manager = GetScreenManagerPtr();
    const float dpi = manager != nullptr ? manager->GetDPI() : 0.0f;
    // Without a screen manager dpi is 0, which also ends here, so the division below never sees a
    // zero for a target of 0 or more.
    if (screen == nullptr || dpi <= target)
        return -1.0f;
    // With a native scale of 3, a target of 230 and a screen of 460 DPI the result is 3 x (230 /
    // 460) = 1.5.
    return float(screen->NativeScale()) * (target / dpi);
}

extern "C" void ZeltoUpdateMuteState(int mute)
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->MuteStateChanged(mute != 0);
}

extern "C" void ZeltoUpdateAudioOutputState()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->UpdateOutputState();
}

extern "C" void ZeltoSetLogEntryHandler(ZeltoLogEntryHandler handler)
{
    // Stored before the forwarder is installed, so the first forwarded entry already finds the
    // handler. On removal an entry still in the forwarder reads null and goes to the console.
    s_HostLogHandler.store(handler, std::memory_order_release);
    SetLogEntryHandler(handler != nullptr ? &ForwardLogEntry : nullptr);
}
