#include "Classes/Zelto/EngineGraphicsLink.h"

#include "Classes/Zelto/BackbufferSettings.h"
#include "Classes/Zelto/DeviceSettings.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/DisplaySurfaceGLES.h"
#include "Classes/Zelto/GLESFunctions.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/EAGL/EAGLContext.h"
#include "PlatformDependent/CommonApple/ExternalSurfaces.h"
#include "PlatformDependent/CommonApple/ExternalSurfacesMTL.h"
#include "PlatformDependent/iPhonePlayer/HostGraphicsInterface.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/ExternalSurfacesGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalHost.h"
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"
#include "Classes/Zelto/DisplaySurfaceMTL.h"
#include "Platform/Metal/Metal.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
    // The engine context's framebuffer over the main display's buffers, and
    // the engine's surfaces over those buffers (its back buffer), updated in
    // place at each surface recreation and destroyed with the device.
    GLuint s_EngineFramebuffer = 0;
    // Whether s_EngineFramebuffer was last given the flip-y parameter.
    bool s_EngineFramebufferFlipped = false;
    RenderSurfaceBase* s_BackbufferColor = nullptr;
    RenderSurfaceBase* s_BackbufferDepth = nullptr;

    // The engine's own OpenGL ES device (rendering on the calling thread or
    // on the render worker), or null.
    GfxDeviceGLES* EngineGLESDevice()
    {
        return ContextGLES::GetContext() != nullptr ? gles::GetRealDeviceGLES() : nullptr;
    }

    void LinkBackbuffer(ZeltoDisplaySurfaceBase* surface)
    {
        GfxDeviceGLES* device = EngineGLESDevice();
        if (surface == nullptr || surface->api == zelto::apiMetal || device == nullptr)
            return;
        auto* s = static_cast<ZeltoDisplaySurfaceGLES*>(surface);
        const zelto::GLESFunctions& gl = zelto::GL();
        // The link is made on the thread that owns the engine's context: with
        // a render worker, the worker hands it over for the link and takes it
        // back after.
        gles::ScopedThreadOwnership ownership;
        eagl::ScopedCurrent engineContext(ContextGLES::GetContext());
        if (!engineContext.IsCurrent())
        {
            // Without the link the engine draws where the display never
            // shows: every presented frame would be empty.
            ErrorString("The engine's back buffer is not linked to the display: the engine's OpenGL ES context cannot be made current");
            return;
        }
        GLint previousDraw = 0, previousRenderbuffer = 0;
        gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
        gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
        if (s_EngineFramebuffer == 0)
            gl.GenFramebuffers(1, &s_EngineFramebuffer);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_EngineFramebuffer);
        // The buffer the engine renders into, as the display chose it.
        if (s->msaaFB != 0)
            gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->msaaColorRB);
        else if (s->targetFB != 0)
            gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->targetColorRT, 0);
        else if (s->systemColorTex != 0)
            gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->systemColorTex, 0);
        else
            gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->systemColorRB);
        // Over the system buffer the engine's framebuffer stores rows as
        // the display's does; over the others (never flipped) it does not.
        if (gl.FramebufferParameteriMESA != nullptr && (s->systemRowsTopFirst || s_EngineFramebufferFlipped))
        {
            const bool flipped = s->systemRowsTopFirst && s->msaaFB == 0 && s->targetFB == 0;
            gl.FramebufferParameteriMESA(GL_DRAW_FRAMEBUFFER, zelto::kFramebufferFlipYMESA, flipped ? GL_TRUE : GL_FALSE);
            s_EngineFramebufferFlipped = flipped;
        }
        gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s->depthRB);
        gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                   s->depthFormat == GL_DEPTH24_STENCIL8 ? s->depthRB : 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
        gl.BindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
        // The engine's surfaces over the buffers it renders into, with the
        // framebuffer of its own context (framebuffer objects are not shared
        // between contexts) registered for them, reported as its back buffer.
        const RenderSurfaceDesc desc{int(s->targetWidth), int(s->targetHeight), 1, s->sampleCount > 1 ? s->sampleCount : 1, true};
        if (s->msaaFB != 0)
            s_BackbufferColor = ZeltoCreateExternalSurfaceGLES(s_BackbufferColor, 1, 0, s->msaaColorRB, GL_RGBA8, &desc);
        else if (s->targetFB != 0)
            s_BackbufferColor = ZeltoCreateExternalSurfaceGLES(s_BackbufferColor, 1, s->targetColorRT, 0, GL_RGBA8, &desc);
        else if (s->systemColorTex != 0)
            s_BackbufferColor = ZeltoCreateExternalSurfaceGLES(s_BackbufferColor, 1, s->systemColorTex, 0, s->colorFormat, &desc);
        else
            s_BackbufferColor = ZeltoCreateExternalSurfaceGLES(s_BackbufferColor, 1, 0, s->systemColorRB, s->colorFormat, &desc);
        s_BackbufferDepth = s->depthRB != 0 ? ZeltoCreateExternalSurfaceGLES(s_BackbufferDepth, 0, 0, s->depthRB, s->depthFormat, &desc)
                                            : ZeltoCreateDummySurface(s_BackbufferDepth, 0, &desc);
        ZeltoRegisterFBO(s_BackbufferColor, s_BackbufferDepth, s_EngineFramebuffer);
        ZeltoReportBackbufferChange(s_BackbufferColor, s_BackbufferDepth);
        // The device's state cache learns the new default framebuffer.
        device->InvalidateState();
    }

    // The Metal device's surfaces over the main display's buffers (its back
    // buffer), updated in place at each surface recreation.
    RenderSurfaceBase* s_BackbufferColorMTL = nullptr;
    RenderSurfaceBase* s_BackbufferDepthMTL = nullptr;

    void LinkBackbufferMTL(ZeltoDisplaySurfaceBase* surface)
    {
        if (surface == nullptr || surface->api != zelto::apiMetal || GetMetalGfxDeviceCore() == nullptr)
            return;
        auto* s = static_cast<ZeltoDisplaySurfaceMTL*>(surface);
        const RenderSurfaceDesc desc{int(s->targetWidth), int(s->targetHeight), 1, s->sampleCount > 1 ? s->sampleCount : 1, true};
        // Rendering straight into the display (no separate target), the
        // engine's first pass of a frame takes the drawable through the
        // record; a separate target is blitted into it at present.
        s_BackbufferColorMTL = ZeltoCreateExternalColorSurfaceMTL(s_BackbufferColorMTL, s->engineColorTexture, s->engineResolveTexture, &desc,
                                                                  s->engineColorRefersToRecord ? s : nullptr);
        if (s->depthRB != nullptr)
            s_BackbufferDepthMTL = ZeltoCreateExternalDepthSurfaceMTL(s_BackbufferDepthMTL, s->depthRB, s->stencilRB, &desc);
        else
        {
            gles::ScopedThreadOwnership ownership;
            s_BackbufferDepthMTL = metal::CreateDummySurface(*GetMetalGfxDeviceCore(), s_BackbufferDepthMTL, false, desc);
        }
        s->engineColorBuffer = s_BackbufferColorMTL;
        s->engineDepthBuffer = s_BackbufferDepthMTL;
    }

    void DestroyBackbufferMTL()
    {
        GfxDeviceMetal* device = GetMetalGfxDeviceCore();
        if (device == nullptr || (s_BackbufferColorMTL == nullptr && s_BackbufferDepthMTL == nullptr))
            return;
        gles::ScopedThreadOwnership ownership;
        // The device's own records are its back buffer again.
        device->SetBackBufferColorDepthSurface(metal::g_BackBufferColorSurface, metal::g_BackBufferDepthSurface);
        for (RenderSurfaceBase** surface : {&s_BackbufferColorMTL, &s_BackbufferDepthMTL})
        {
            if (*surface == nullptr)
                continue;
            const TextureID id = GetRealRenderSurface(*surface)->textureID;
            RenderSurfaceHandle handle(*surface);
            device->DestroyRenderSurface(handle);
            if (id.IsValid())
                device->FreeTextureID(id);
            *surface = nullptr;
        }
        if (ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface(); main != nullptr && main->api == zelto::apiMetal)
            main->engineColorBuffer = main->engineDepthBuffer = nullptr;
    }

    // Before the device goes: its surfaces over the display's buffers, and
    // the engine context's framebuffer.
    void OnDeviceDestroying()
    {
        DestroyBackbufferMTL();
        // A render worker still running hands the device over for this.
        gles::ScopedThreadOwnership ownership;
        ZeltoDestroyExternalSurface(s_BackbufferColor);
        ZeltoDestroyExternalSurface(s_BackbufferDepth);
        s_BackbufferColor = s_BackbufferDepth = nullptr;
        if (s_EngineFramebuffer != 0 && EngineGLESDevice() != nullptr)
        {
            eagl::ScopedCurrent engineContext(ContextGLES::GetContext());
            if (engineContext.IsCurrent())
                zelto::GL().DeleteFramebuffers(1, &s_EngineFramebuffer);
        }
        s_EngineFramebuffer = 0;
        s_EngineFramebufferFlipped = false;
    }

    // The back buffer the engine's settings ask for, for the display
    // surfaces' next recreation.
    void ReadBackbufferSettings()
    {
        zelto::BackbufferSettings& settings = zelto::GetBackbufferSettings();
        settings.msaaSampleCount = ZeltoGetDesiredMSAASampleCount(1);
        settings.sRGB = ZeltoGetSRGBRequested();
        settings.wideColor = ZeltoGetWideColorRequested();
        settings.wideColorSupported = ZeltoIsWideColorSupported();
        settings.metalFramebufferOnly = ZeltoMetalFramebufferOnly();
        settings.metalMemorylessDepth = ZeltoMetalMemorylessDepth();
        settings.disableDepthAndStencil = ZeltoDisableDepthAndStencilBuffers();
        settings.preserveFramebufferAlpha = ZeltoPreserveFramebufferAlpha();
    }

    int DeviceCanShowWideColor()
    {
        return ZeltoDeviceCanShowWideColor() ? 1 : 0;
    }

    void OnPresentFrame(GfxDevice&, GfxDeviceCallbackThread thread)
    {
        // Once a frame, where the frame's drawing is done: on the render
        // worker behind the frame's commands (directly, right after the
        // main-thread call). What the engine drew reaches the display's
        // context: EGL flushes the engine's context when the present
        // switches contexts.
        if (thread != kGfxDeviceCallbackRenderThread)
            return;
        ZeltoPresentContextCallback(nullptr);
    }

    // The engine's picture of its back buffer on the CPU, for the main
    // display's next present; where the engine renders into the system
    // buffer itself, that present fills the layer from it.
    bool ReceivePresentBase(void*, const PresentBaseImage* base, const GfxDeviceGLES::PresentBaseChangeBoxes* change)
    {
        ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface();
        if (main == nullptr || main->api == zelto::apiMetal)
            return false;
        auto* surface = static_cast<ZeltoDisplaySurfaceGLES*>(main);
        if (base == nullptr)
            return SetPresentBaseGLES(surface, nullptr);
        PresentBaseCPU cpu;
        cpu.pixels = base->pixels;
        cpu.width = base->width;
        cpu.height = base->height;
        cpu.blueFirst = base->format == kFormatBGRA8_UNorm;
        static_assert(PresentBaseCPU::kMaxRects == PresentBaseImage::kMaxRects, "the host reads every rect the engine gives");
        if (base->format != kFormatBGRA8_UNorm && base->format != kFormatRGBA8_UNorm)
            return SetPresentBaseGLES(surface, nullptr);
        cpu.rectCount = base->rectCount;
        for (int i = 0; i < base->rectCount && i < PresentBaseCPU::kMaxRects; ++i)
        {
            const RectInt& r = base->rects[i];
            cpu.rects[i][0] = r.x;
            cpu.rects[i][1] = r.y;
            cpu.rects[i][2] = r.width;
            cpu.rects[i][3] = r.height;
        }
        if (change == nullptr)
            return SetPresentBaseGLES(surface, &cpu);
        PresentChangeCPU computed;
        computed.sourceWidth = change->sourceWidth;
        computed.sourceHeight = change->sourceHeight;
        computed.chain = change->chain;
        computed.video = change->video;
        return SetPresentBaseGLES(surface, &cpu, &computed);
    }

    // The engine's OpenGL ES back end, with contexts of its own.
    GfxDevice* MakeGLESDevice(GfxDeviceRenderer renderer)
    {
        return CreateGLESGfxDevice(renderer);
    }

    void OnEngineGfxInited()
    {
        SetDeviceCanShowWideColorQuery(&DeviceCanShowWideColor);
        ReadBackbufferSettings();
        CallbackArray& destroying = GetGfxDeviceLifetimeCallbacks().deviceDestroying;
        if (!destroying.IsRegistered(&OnDeviceDestroying))
            destroying.Register(&OnDeviceDestroying);
        if (GfxDevice* device = GetGfxDevice())
            device->AddPresentFrameCallback(&OnPresentFrame);
        if (GfxDeviceGLES* gles = EngineGLESDevice())
        {
            gles->SetPresentBaseReceiver(&ReceivePresentBase, nullptr);
            zelto::EngineBackbufferHooks hooks = zelto::GetEngineBackbufferHooks();
            hooks.backbufferChanged = &LinkBackbuffer;
            hooks.engineKeepsItsContext = true;
            zelto::SetEngineBackbufferHooks(hooks);
        }
        else if (GetMetalGfxDeviceCore() != nullptr)
        {
            zelto::EngineBackbufferHooks hooks = zelto::GetEngineBackbufferHooks();
            hooks.backbufferChanged = &LinkBackbufferMTL;
            zelto::SetEngineBackbufferHooks(hooks);
            LinkBackbufferMTL(GetMainDisplaySurface());
        }
        ZeltoInitMainScreenRenderingCallback();
        ZeltoGfxInitedCallback();
    }
} // namespace

namespace
{
    // What the engine's Metal device calls of this layer.
    metal::HostFunctions MetalHost()
    {
        metal::HostFunctions f;
        f.getMetalDevice = [] { return ZeltoGetMetalDevice(); };
        f.getMetalBundle = []() -> const mtl::Bundle* { return &mtl::Bundle::Framework(); };
        f.initMainScreenRendering = [] { ZeltoInitMainScreenRenderingCallback(); };
        f.getCommandQueue = [] { return ZeltoGetMetalCommandQueue(); };
        f.getDrawableCommandQueue = [] { return ZeltoGetMetalDrawableCommandQueue(); };
        f.startFrameRendering = [] { ZeltoStartFrameRendering(); };
        f.backbufferColor = [] { return ZeltoBackbufferColor(); };
        f.backbufferDepth = [] { return ZeltoBackbufferDepth(); };
        f.presentContext = [](const ZeltoFrameStats* stats) { ZeltoPresentContextCallback(stats); };
        f.endFrameRendering = [] { DisplayManagerEndFrameRendering(); };
        f.acquireDrawable = [](void* record) { return AcquireDrawableMTL(static_cast<ZeltoDisplaySurfaceMTL*>(record)); };
        return f;
    }
} // namespace

namespace zelto
{
void InstallEngineGraphicsLink()
{
    SetSelectedRenderingAPIQuery(&ZeltoSelectedRenderingAPI);
    // The Metal device, when the rendering-API choice asks for it.
    metal::SetMetalHostFunctions(MetalHost());
    if (GetRealGfxDeviceFactory(kGfxRendererMetal) == nullptr)
        SetRealGfxDeviceFactory(kGfxRendererMetal, &MakeMetalGfxDevice);
    // The back end the chosen API needs, unless a tool or test put its own.
    for (GfxDeviceRenderer renderer : {kGfxRendererOpenGLES20, kGfxRendererOpenGLES3x})
        if (GetRealGfxDeviceFactory(renderer) == nullptr)
            SetRealGfxDeviceFactory(renderer, &MakeGLESDevice);
    SetGfxInitedCallback(&OnEngineGfxInited);
}

void UninstallEngineGraphicsLinkForTests()
{
    SetSelectedRenderingAPIQuery(nullptr);
    SetGfxInitedCallback(nullptr);
    SetDeviceCanShowWideColorQuery(nullptr);
    GetGfxDeviceLifetimeCallbacks().deviceDestroying.Unregister(&OnDeviceDestroying);
    for (GfxDeviceRenderer renderer : {kGfxRendererOpenGLES20, kGfxRendererOpenGLES3x})
        if (GetRealGfxDeviceFactory(renderer) == &MakeGLESDevice)
            SetRealGfxDeviceFactory(renderer, nullptr);
    if (GetRealGfxDeviceFactory(kGfxRendererMetal) == &MakeMetalGfxDevice)
        SetRealGfxDeviceFactory(kGfxRendererMetal, nullptr);
    metal::SetMetalHostFunctions(metal::HostFunctions());
}

eagl::Context* EngineDataContext()
{
    return ContextGLES::IsValid() ? ContextGLES::GetDataContext() : nullptr;
}
} // namespace zelto
