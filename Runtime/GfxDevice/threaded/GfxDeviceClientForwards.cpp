// The threaded client's operations that only keep a shadow value (if any)
// and forward: written when serialising, else called on the real device.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClientForward.h"

namespace
{
    RenderSurfaceHandle Real(RenderSurfaceHandle surface) { return RenderSurfaceHandle(GetRealRenderSurface(surface.object)); }
}

void GfxDeviceClient::SetGlobalDepthBias(float factor, float units)
{
    GfxDevice::SetGlobalDepthBias(factor, units);
    CLIENT_FORWARD(SetGlobalDepthBias(factor, units));
}

void GfxDeviceClient::UpdateViewProjectionMatrix()
{
    GfxDevice::UpdateViewProjectionMatrix();
    CLIENT_FORWARD(UpdateViewProjectionMatrix());
}

void GfxDeviceClient::SetSamplers(ShaderType shaderType, int count, const GfxSamplerParam* samplers) { CLIENT_FORWARD(SetSamplers(shaderType, count, samplers)); }

void GfxDeviceClient::UpdateConstantBuffer(CbKey key, const void* data, size_t size) { CLIENT_FORWARD(UpdateConstantBuffer(key, data, size)); }

void GfxDeviceClient::Flush() { CLIENT_FORWARD(Flush()); }

void GfxDeviceClient::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth, GraphicsFormat format,
                                           int mipCount, TextureUploadFlags uploadFlags)
{
    MarkNotReusable();
    CLIENT_FORWARD(UploadTexture2DArray(texture, data, elementSize, width, height, depth, format, mipCount, uploadFlags));
}

void GfxDeviceClient::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count, GraphicsFormat format,
                                             int mipCount, TextureUploadFlags uploadFlags)
{
    MarkNotReusable();
    CLIENT_FORWARD(UploadTextureCubeArray(texture, data, faceDataSize, width, count, format, mipCount, uploadFlags));
}

void GfxDeviceClient::CopyTexture(TextureID source, TextureID destination)
{
    MarkNotReusable();
    CLIENT_FORWARD(CopyTexture(source, destination));
}

void GfxDeviceClient::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination, int destinationElement,
                                  int destinationMip, int destinationMipCount)
{
    MarkNotReusable();
    CLIENT_FORWARD(CopyTexture(source, sourceElement, sourceMip, sourceMipCount, destination, destinationElement, destinationMip, destinationMipCount));
}

void GfxDeviceClient::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int sourceZ, int width,
                                  int height, int depth, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount,
                                  int destinationX, int destinationY, int destinationZ)
{
    MarkNotReusable();
    CLIENT_FORWARD(CopyTexture(source, sourceElement, sourceMip, sourceMipCount, sourceX, sourceY, sourceZ, width, height, depth, destination, destinationElement,
                               destinationMip, destinationMipCount, destinationX, destinationY, destinationZ));
}

void GfxDeviceClient::SetTextureName(TextureID texture, const char* name)
{
    MarkNotReusable();
    CLIENT_FORWARD(SetTextureName(texture, name));
}

void GfxDeviceClient::ResolveDepthIntoTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth)
{
    if (m_Serialize)
        m_Writer->ResolveDepthIntoTexture(color, depth);
    else
        m_Real->ResolveDepthIntoTexture(Real(color), Real(depth));
}

void GfxDeviceClient::GenerateRenderSurfaceMips(RenderSurfaceBase* surface)
{
    if (m_Serialize)
        m_Writer->GenerateRenderSurfaceMips(surface);
    else
        m_Real->GenerateRenderSurfaceMips(GetRealRenderSurface(surface));
}

void GfxDeviceClient::SetSurfaceFlags(RenderSurfaceHandle surface, uint32_t flags)
{
    if (m_Serialize)
        m_Writer->SetSurfaceFlags(surface, flags);
    else
        m_Real->SetSurfaceFlags(Real(surface), flags);
}

void GfxDeviceClient::InsertCustomMarker(int eventId) { CLIENT_FORWARD(InsertCustomMarker(eventId)); }

void GfxDeviceClient::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    m_HasRandomWriteTarget = true;
    CLIENT_FORWARD(SetRandomWriteTargetTexture(index, texture));
}

void GfxDeviceClient::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    m_HasRandomWriteTarget = true;
    CLIENT_FORWARD(SetRandomWriteTargetBuffer(index, buffer));
}

void GfxDeviceClient::ClearRandomWriteTargets()
{
    m_HasRandomWriteTarget = false;
    CLIENT_FORWARD(ClearRandomWriteTargets());
}
