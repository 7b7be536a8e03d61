// What the OpenGL ES device does around code that changes GL behind its
// caches (native plug-ins) and after its context was found invalid.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/ConstantBuffersGLES.h"

#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"

void GfxDeviceGLES::BeforePluginRender()
{
    // The plug-in draws into what is bound: carry out the pending target.
    if (m_Contexts != nullptr && m_Contexts->HasCurrent())
        GetFramebuffer().Prepare();
    CheckErrorGLES(&m_Api, "OPENGL NATIVE PLUG-IN ERROR", __FILE__, __LINE__);
}

void GfxDeviceGLES::AfterPluginRender()
{
    CheckErrorGLES(&m_Api, "OPENGL NATIVE PLUG-IN ERROR", __FILE__, __LINE__);
    // The plug-in may have changed any state: forget the caches.
    InvalidateState();
}

bool GfxDeviceGLES::IsValidState()
{
    if (!m_Initialized)
        return false;
    if (m_OwnsContexts)
        return ContextGLES::IsValid();
    return gl::GetCurrentContext() != gl::kInvalidContext;
}

bool GfxDeviceGLES::HandleInvalidState()
{
    if (!IsValidState())
        return false;
    // Contexts here are never lost: only the caches can be stale.
    InvalidateState();
    return true;
}

void GfxDeviceGLES::ReloadResources()
{
    // Buffers are forgotten (their GL objects went with the context), the
    // engine's resources upload again, and every cache starts over.
    // The constant buffers' GL buffers went too: given back first, they are
    // forgotten with the rest.
    if (m_ConstantBuffers != nullptr)
        m_ConstantBuffers->Clear();
    if (BufferManagerGLES* manager = GetBufferManagerGLES())
        manager->InvalidateAll();
    CommonReloadResources(7);
    InvalidateState();
}
