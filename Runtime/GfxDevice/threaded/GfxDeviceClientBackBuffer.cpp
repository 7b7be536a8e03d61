// The threaded client's back-buffer surfaces: two client surfaces (colour
// and depth) that stand for the real device's back buffers. Callers get
// them from GetBackBufferColorSurface/GetBackBufferDepthSurface and name
// them in render-target set-ups like any client surface; the real device
// sees its own back buffers. Switching contexts or displays re-points them.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/RenderSurface.h"

namespace
{
    // Copies a surface's description, keeping the target's link and
    // marking it as a back buffer.
    void CopyBackBufferDesc(RenderSurfaceBase& target, const RenderSurfaceBase* source)
    {
        if (source == nullptr)
            return;
        RenderSurfaceBase* link = target.wrapped;
        target = *source;
        target.wrapper = true;
        target.wrapped = link;
        target.backBuffer = true;
    }

    int LinkedSize(const RenderSurfaceBase* surface, bool width)
    {
        if (surface == nullptr)
            return 0;
        int size = width ? surface->width : surface->height;
        if (size == 0 && surface->wrapper && surface->wrapped != nullptr)
            size = width ? surface->wrapped->width : surface->wrapped->height;
        return size;
    }
}

void GfxDeviceClient::InitBackBufferSurfaces(bool linkToReal)
{
    m_ClientBackColor.colorSurface = true;
    m_ClientBackDepth.colorSurface = false;
    for (RenderSurfaceBase* s : { &m_ClientBackColor, &m_ClientBackDepth })
    {
        s->backBuffer = true;
        s->wrapper = true;
    }
    if (linkToReal)
        RelinkBackBufferSurfaces();
    m_BackBufferColor = &m_ClientBackColor;
    m_BackBufferDepth = &m_ClientBackDepth;
}

void GfxDeviceClient::RelinkBackBufferSurfaces()
{
    // Only on the thread driving the real device.
    m_ClientBackColor.wrapped = m_Real->GetBackBufferColorSurface().object;
    m_ClientBackDepth.wrapped = m_Real->GetBackBufferDepthSurface().object;
}

void GfxDeviceClient::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (m_Serialize)
    {
        // The worker sets the real surfaces and re-points the client's.
        m_Writer->SetBackBufferColorDepthSurface(color, depth, &m_ClientBackColor, &m_ClientBackDepth);
        m_Writer->Publish();
    }
    else
    {
        m_Real->SetBackBufferColorDepthSurface(GetRealRenderSurface(color), GetRealRenderSurface(depth));
        m_ClientBackColor.wrapped = GetRealRenderSurface(color);
        m_ClientBackDepth.wrapped = GetRealRenderSurface(depth);
    }
    CopyBackBufferDesc(m_ClientBackColor, color);
    CopyBackBufferDesc(m_ClientBackDepth, depth);
    m_ClientBackDepth.colorSurface = false;
}

void GfxDeviceClient::SetActiveContext(void* context)
{
    if (!m_Serialize)
    {
        m_Real->SetActiveContext(context);
        RelinkBackBufferSurfaces();
        return;
    }
    if (!CanWaitForWorker("SetActiveContext"))
        return;
    // The worker switches, re-points the back-buffer surfaces and replies.
    m_Writer->SetActiveContext(context, &m_ClientBackColor, &m_ClientBackDepth);
    m_Worker->WaitForSignal();
}

int GfxDeviceClient::SetDisplayTarget(unsigned int displayIndex)
{
    if (!m_Serialize)
    {
        const int result = m_Real->SetDisplayTarget(displayIndex);
        RelinkBackBufferSurfaces();
        return result;
    }
    m_Writer->SetDisplayTarget(displayIndex, &m_ClientBackColor, &m_ClientBackDepth);
    return 1;
}

int GfxDeviceClient::GetActiveRenderSurfaceWidth() const { return LinkedSize(m_ActiveColor[0], true); }
int GfxDeviceClient::GetActiveRenderSurfaceHeight() const { return LinkedSize(m_ActiveColor[0], false); }
bool GfxDeviceClient::IsRenderingToBackBuffer() const { return m_ActiveColor[0] != nullptr && m_ActiveColor[0]->backBuffer; }
