#include "Runtime/Graphics/MeshMaterialDraw.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshVertexDeclarationMemo.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"

bool DrawMeshWithMaterial(Mesh& mesh, int subMeshIndex, Material& material, int passIndex, ShaderPassContext& context, const Matrix4x4f& world)
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr || subMeshIndex < 0 || uint32_t(subMeshIndex) >= mesh.GetSubMeshCount() || mesh.GetVertexCount() == 0)
        return false;
    device->SetWorldMatrix(world);
    const int channels = material.SetPassSlow(passIndex, context);
    if (channels == -1)
        return false;
    MeshBuffers buffers;
    if (!mesh.GetMeshBuffers(buffers) || buffers.vertexBufferCount == 0)
        return false;
    MeshVertexFormat* format = mesh.GetMeshVertexFormat();
    // The declaration comes from the device's own cache, not the one the
    // interned format keeps: the format outlives devices, and a pointer it
    // cached from an earlier device would dangle once that device is gone.
    // A device without declarations of its own (null) decides itself. The
    // answer is remembered per device, format and channel mask
    // (MeshVertexDeclarationMemo.h), and void once any device is destroyed.
    VertexDeclaration* declaration = format != nullptr ? GetMeshVertexDeclaration(*device, *format, ShaderChannelMask(channels)) : nullptr;
    unsigned int strides[MeshBuffers::kMaxStreams] = {};
    const VertexData& vertices = mesh.GetVertexData();
    for (int stream = 0; stream < buffers.vertexBufferCount && stream < kMaxVertexStreams; ++stream)
        strides[stream] = vertices.GetStream(stream).stride;
    const DrawBuffersRange range = mesh.GetSubMeshDrawBuffersRange(uint32_t(subMeshIndex), false);
    device->DrawBuffers(buffers.indexBuffer, mesh.GetIndexSize(), buffers.vertexBuffers, strides, buffers.vertexBufferCount, &range, 1,
        declaration);
    return true;
}
