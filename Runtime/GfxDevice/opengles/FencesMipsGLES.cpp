// GPU fences, the queue of render surfaces whose mip chains are generated
// later, and draws without vertex buffers, for the OpenGL ES device.
#include "Runtime/GfxDevice/opengles/DrawGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/opengles/BufferGLES.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"

#include <algorithm>

// ---- GPU fences ----------------------------------------------------------------------------
// A fence is the buffer manager's frame counter when it was made: it has
// passed once the manager knows that frame is complete on the GPU (by its
// fence sync, or by the fixed lag without fences).

void* GfxDeviceGLES::CreateGPUFenceHandle() const
{
    const BufferManagerGLES* manager = GetBufferManagerGLES();
    const uint32_t frame = manager != nullptr ? manager->GetFrameCounter() : 0;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(frame));
}

bool GfxDeviceGLES::HasGPUFencePassedImpl(void* fence) const
{
    const BufferManagerGLES* manager = GetBufferManagerGLES();
    if (manager == nullptr)
        return true;
    const uint32_t frame = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fence));
    // A counter below the fence's frame has wrapped since: long passed.
    return manager->GetCompletedFrame() >= frame || manager->GetFrameCounter() < frame;
}

void GfxDeviceGLES::ReleaseGPUFenceImpl(void*) const
{
}

// ---- mip generation -----------------------------------------------------------------------

void GfxDeviceGLES::GenerateRenderSurfaceMips(RenderSurfaceBase* surface)
{
    surface = GetRealRenderSurface(surface);
    if (surface == nullptr)
        return;
    const TexturesGLES::Texture* texture = m_Textures.Find(surface->textureID);
    if (texture != nullptr && texture->name != 0 && texture->mipCount > 1)
        m_Api.GenerateMipmap(texture->name, texture->target);
}

void GfxDeviceGLES::AddPendingMipGen(RenderSurfaceBase* surface)
{
    if (surface != nullptr)
        m_PendingMipGens.push_back(surface);
}

void GfxDeviceGLES::CancelPendingMipGen(RenderSurfaceBase* surface)
{
    m_PendingMipGens.erase(std::remove(m_PendingMipGens.begin(), m_PendingMipGens.end(), surface), m_PendingMipGens.end());
}

void GfxDeviceGLES::ProcessPendingMipGens()
{
    for (RenderSurfaceBase* surface : m_PendingMipGens)
        GenerateRenderSurfaceMips(surface);
    m_PendingMipGens.clear();
    m_PendingMipGens.shrink_to_fit();
}

// ---- draws without vertex buffers ------------------------------------------------------

void GfxDeviceGLES::DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    if (vertexCount <= 0 || instanceCount <= 0)
        return;
    // A stereo draw multiplies the instances like any other draw.
    const int multiplier = GetInstanceCountMultiplier() > 0 ? GetInstanceCountMultiplier() : 1;
    BeforeDrawCall();
    m_Api.DrawArrays(topology, 0, vertexCount, instanceCount * multiplier);
    m_Stats.AddDrawCall(gles::PrimitiveCount(topology, static_cast<uint32_t>(vertexCount)), static_cast<uint32_t>(vertexCount),
                        static_cast<uint32_t>(instanceCount * multiplier));
    AfterDrawCall();
}

void GfxDeviceGLES::DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int firstIndex)
{
    if (indexBuffer == nullptr || indexCount <= 0 || instanceCount <= 0 || firstIndex < 0)
        return;
    const DataBufferGLES* data = static_cast<BufferGLES*>(indexBuffer)->GetDataBuffer();
    if (data == nullptr)
        return;
    const int32_t indexSize = indexBuffer->GetStride() == 4 ? 4 : 2;
    const int multiplier = GetInstanceCountMultiplier() > 0 ? GetInstanceCountMultiplier() : 1;
    BeforeDrawCall();
    m_Api.BindElementArrayBuffer(data->GetBuffer());
    m_Api.DrawElements(topology, reinterpret_cast<const void*>(static_cast<uintptr_t>(firstIndex) * indexSize), indexCount, 0,
                       instanceCount * multiplier, indexSize);
    m_Stats.AddDrawCall(gles::PrimitiveCount(topology, static_cast<uint32_t>(indexCount)), 0, static_cast<uint32_t>(instanceCount * multiplier));
    AfterDrawCall();
}
