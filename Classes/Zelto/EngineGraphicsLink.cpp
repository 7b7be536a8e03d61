#include "Classes/Zelto/EngineGraphicsLink.h"

#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/DisplaySurfaceGLES.h"
#include "Classes/Zelto/GLESFunctions.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

namespace
{
    // The engine context's framebuffer over the main display's buffers.
    GLuint s_EngineFramebuffer = 0;

    GfxDeviceGLES* DirectGLESDevice()
    {
        GfxDevice* real = GetUncheckedRealGfxDevice();
        if (real == nullptr || !IsRealGfxDeviceThread() || !IsGfxRendererOpenGLES(real->GetRenderer()))
            return nullptr;
        return static_cast<GfxDeviceGLES*>(real);
    }

    void LinkBackbuffer(ZeltoDisplaySurfaceBase* surface)
    {
        GfxDeviceGLES* device = DirectGLESDevice();
        if (surface == nullptr || surface->api == zelto::apiMetal || device == nullptr || ContextGLES::GetContext() == nullptr)
            return;
        auto* s = static_cast<ZeltoDisplaySurfaceGLES*>(surface);
        const zelto::GLESFunctions& gl = zelto::GL();
        eagl::ScopedCurrent engineContext(ContextGLES::GetContext());
        if (!engineContext.IsCurrent())
            return;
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
        else
            gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->systemColorRB);
        gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s->depthRB);
        gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                   s->depthFormat == GL_DEPTH24_STENCIL8 ? s->depthRB : 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
        gl.BindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
        device->SetBackBufferFramebuffer(gl::FramebufferHandle(s_EngineFramebuffer, device->GetApi().GetContext()),
                                         int(s->targetWidth), int(s->targetHeight));
        // The device's state cache learns the new default framebuffer.
        device->InvalidateState();
    }

    void OnPresentFrame(GfxDevice&, GfxDeviceCallbackThread)
    {
        // What the engine drew reaches the display's context: EGL flushes
        // the engine's context when the present switches contexts.
        ZeltoPresentContextCallback(nullptr);
    }

    // The engine's OpenGL ES back end, with contexts of its own.
    GfxDevice* MakeGLESDevice(GfxDeviceRenderer renderer)
    {
        return CreateGLESGfxDevice(renderer);
    }

    void OnEngineGfxInited()
    {
        if (GfxDevice* device = GetGfxDevice())
            device->AddPresentFrameCallback(&OnPresentFrame);
        if (DirectGLESDevice() != nullptr)
        {
            zelto::EngineBackbufferHooks hooks = zelto::GetEngineBackbufferHooks();
            hooks.backbufferChanged = &LinkBackbuffer;
            hooks.engineKeepsItsContext = true;
            zelto::SetEngineBackbufferHooks(hooks);
        }
        ZeltoInitMainScreenRenderingCallback();
        ZeltoGfxInitedCallback();
    }
} // namespace

namespace zelto
{
void InstallEngineGraphicsLink()
{
    SetSelectedRenderingAPIQuery(&ZeltoSelectedRenderingAPI);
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
    for (GfxDeviceRenderer renderer : {kGfxRendererOpenGLES20, kGfxRendererOpenGLES3x})
        if (GetRealGfxDeviceFactory(renderer) == &MakeGLESDevice)
            SetRealGfxDeviceFactory(renderer, nullptr);
}

eagl::Context* EngineDataContext()
{
    return ContextGLES::IsValid() ? ContextGLES::GetDataContext() : nullptr;
}
} // namespace zelto
