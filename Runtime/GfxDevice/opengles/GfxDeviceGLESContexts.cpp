// The OpenGL ES device's context switching and render-target preparation.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

void GfxDeviceGLES::SetupDefaultFramebuffer()
{
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* depth = nullptr;
    GfxFramebufferGLES& framebuffer = GetFramebuffer();
    framebuffer.SetupDefaultFramebuffer(&color, &depth, m_Surfaces.GetBackBuffer());
    // The back buffer's size gives full-target viewports their extent.
    color->width = color->scaledWidth = static_cast<uint16_t>(m_BackBufferWidth);
    color->height = color->scaledHeight = static_cast<uint16_t>(m_BackBufferHeight);
    depth->width = depth->scaledWidth = color->width;
    depth->height = depth->scaledHeight = color->height;
}

void GfxDeviceGLES::SetActiveContext(gl::ContextHandle context)
{
    if (!m_Initialized || m_Contexts == nullptr)
        return;
    m_Contexts->MakeCurrent(context);
    // The gateway's reset also put the device's state objects out of date.
    gl::ContextDefaults defaults;
    defaults.framebuffer = m_Surfaces.GetBackBuffer();
    defaults.vertexArray = m_Contexts->GetDefaultVertexArray();
    m_State.Invalidate(defaults);
    m_State.SetUserBackfaceMode(m_UserBackface);
    GfxFramebufferGLES& framebuffer = GetFramebuffer();
    framebuffer.ActiveContextChanged(nullptr, nullptr);
    SetupDefaultFramebuffer();
    framebuffer.InvalidateActiveFramebufferState();
    framebuffer.FallbackToValidFramebufferState();
}

void GfxDeviceGLES::SetActiveContext(void* context)
{
    SetActiveContext(context == nullptr ? GfxContextGLES::kMasterContext : static_cast<gl::ContextHandle>(reinterpret_cast<uintptr_t>(context)));
}
