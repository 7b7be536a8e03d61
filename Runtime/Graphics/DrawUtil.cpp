/*
 * Turns mesh and procedural draw requests into calls on the current graphics device. A draw with a
 * matrix saves the world matrix, sets the object matrix and runs the raw path per sub-mesh; the
 * raw path gathers buffers, adds default streams, finds a vertex declaration and issues one range.
 * Procedural draws bind no mesh, so they check capabilities first and then record themselves in
 * the frame statistics. Nothing is kept here between calls: the state lives in the device, so
 * shaders must be active before a draw is requested.
 */
#include "Runtime/Graphics/DrawUtil.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

namespace
{
    GfxDevice* CurrentDevice()
    {
        // The device is fetched only once one is known to exist, so callers have just null to test
        // for.
        return IsGfxDevice() ? GetGfxDevice() : nullptr;
    }

    // Either stage is enough. The answer steers two choices below: which range a sub-mesh yields,
    // and whether procedural quads keep their topology.
    bool IsTessellating(const GfxDevice& device)
    {
        return device.IsShaderActive(kShaderHull) || device.IsShaderActive(kShaderDomain);
    }

    // Indirect arguments live in compute buffers: a device without them
    // has no indirect draws either.
    bool HasIndirectDraw()
    {
        return GetGraphicsCaps().hasComputeShaders;
    }

    // Called after the draw is issued, so refused draws leave the statistics alone. An instance
    // count of 0 or less is recorded as 1.
    void CountDraw(GfxDevice& device, uint64_t count, int instanceCount)
    {
        GfxDeviceStats& stats = device.GetFrameStats();
        stats.AddDrawOperation();
        stats.AddDrawCall(count, count, uint32_t(std::max(instanceCount, 1)));
    }
}

void DrawUtil::ApplySharedNodeCustomProps(GfxDevice& device, const RenderNode& node, int subMeshIndex)
{
    const ShaderPropertySheet* sheet = nullptr;
    if (const CustomPropsAndHash* list = node.customProps.GetList())
    {
        // Lists are indexed by material slot, but a statically batched node's sub-meshes start at
        // firstSubMesh: with firstSubMesh 5, sub-mesh 7 reads slot 2. Sub-mesh 4 gives slot -1,
        // fails the test and leaves the device's properties untouched.
        const int slot = subMeshIndex - int(node.staticBatchInfo.firstSubMesh);
        if (slot >= 0 && slot < node.materialCount)
            sheet = list[slot].GetSheet();
    }
    else
    {
        sheet = node.customProps.GetSheet();
    }
    if (sheet != nullptr)
        device.SetShaderPropertiesShared(*sheet);
}

void DrawUtil::DrawMeshRaw(VertexInputMasks masks, Mesh& mesh, int subMeshIndex, Mesh* additional)
{
    GfxDevice* device = CurrentDevice();
    if (device == nullptr)
        return;
    MeshBuffers buffers;
    if (!mesh.GetMeshBuffers(buffers, additional))
        return;
    // Channels of both meshes are joined before defaults are added, so a channel that only the
    // additional mesh brings is still reported as present.
    ShaderChannelMask available = mesh.GetAvailableChannels();
    if (additional != nullptr)
        available |= additional->GetAvailableChannels();
    AddDefaultStreamsToMeshBuffers(*device, buffers, mesh.GetVertexCount(), ShaderChannelMask(masks), available);
    MeshVertexFormat* format = mesh.GetMeshVertexFormat();
    // The additional mesh's format takes part too, because its streams are in the same buffer set.
    // Without a format the declaration stays null and is passed on as such.
    VertexDeclaration* declaration = format != nullptr
        ? format->GetVertexDeclaration(*device, ShaderChannelMask(masks), additional != nullptr ? additional->GetMeshVertexFormat() : nullptr)
        : nullptr;
    if (buffers.indexBuffer == nullptr)
        return;
    DrawMeshBuffersRaw(buffers, declaration, mesh, subMeshIndex);
}

void DrawUtil::DrawMeshBuffersRaw(const MeshBuffers& buffers, VertexDeclaration* declaration, Mesh& mesh, int subMeshIndex)
{
    GfxDevice* device = CurrentDevice();
    const uint32_t subMeshCount = mesh.GetSubMeshCount();
    if (device == nullptr || subMeshCount == 0)
        return;
    // With three sub-meshes, -1 and 7 both select 2; here -1 does not mean all of them, as it does
    // in DrawMesh. The subtraction cannot wrap because a count of 0 has already returned.
    const uint32_t index = subMeshIndex < 0 || uint32_t(subMeshIndex) >= subMeshCount ? subMeshCount - 1 : uint32_t(subMeshIndex);
    const DrawBuffersRange range = mesh.GetSubMeshDrawBuffersRange(index, IsTessellating(*device));
    if (range.vertexCount == 0)
        return;
    // The mesh's own streams carry its strides; appended default streams
    // are read with stride 0.
    unsigned int strides[MeshBuffers::kMaxStreams] = {};
    // The buffer set can hold more streams than the mesh owns, so GetStream is asked only for
    // those in both. With two own streams and one appended, strides[2] keeps its 0.
    const int own = std::min<int>(buffers.vertexBufferCount, int(mesh.GetVertexData().GetStreamCount()));
    for (int s = 0; s < own && s < MeshBuffers::kMaxStreams; ++s)
        strides[s] = mesh.GetVertexData().GetStream(s).stride;
    device->DrawBuffers(buffers.indexBuffer, mesh.GetIndexSize(), buffers.vertexBuffers, strides, buffers.vertexBufferCount, &range, 1, declaration);
}

void DrawUtil::DrawMesh(VertexInputMasks masks, Mesh& mesh, int subMeshIndex, const Matrix4x4f& matrix, int transformType)
{
    GfxDevice* device = CurrentDevice();
    if (device == nullptr)
        return;
    // Copied before SetupObjectMatrix replaces it; every path below reaches the restore.
    const Matrix4x4f saved = device->GetWorldMatrix();
    SetupObjectMatrix(matrix, transformType);
    // Only exactly -1 loops. Another negative such as -2 goes on to the raw path, where it is
    // clamped to the last sub-mesh.
    if (subMeshIndex == -1)
    {
        for (uint32_t i = 0; i < mesh.GetSubMeshCount(); ++i)
            DrawMeshRaw(masks, mesh, int(i));
    }
    else
    {
        DrawMeshRaw(masks, mesh, subMeshIndex);
    }
    device->SetWorldMatrix(saved);
}

void DrawUtil::DrawMesh(VertexInputMasks masks, Mesh& mesh, const Matrix4x4f& matrix, int subMeshIndex)
{
    // The overloads differ in where the matrix stands; this one fixes the transform type to 1.
    DrawMesh(masks, mesh, subMeshIndex, matrix, 1);
}

void DrawUtil::DrawProcedural(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    GfxDevice* device = CurrentDevice();
    if (device == nullptr)
        return;
    if (instanceCount > 1 && !Instancing::IsEnabled())
    {
        ErrorString("Can't do instanced Graphics.DrawProcedural");
        return;
    }
    // Only quads without native support and without tessellation need converting; everything else
    // goes out with its own topology.
    if (topology != kPrimitiveQuads || GetGraphicsCaps().hasNativeQuads || IsTessellating(*device))
    {
        device->DrawNullGeometry(topology, vertexCount, instanceCount);
        // A negative count becomes 0 before widening, since -1 as a uint64_t would be enormous.
        CountDraw(*device, uint64_t(std::max(vertexCount, 0)), instanceCount);
        return;
    }
    // Quads as triangles: six indices per four vertices.
    if (vertexCount < 4)
        return;
    // 65539 vertices make 16384 quads with highest index 65535, the last that fits in 16 bits;
    // 65540 make one more quad and need index 65539.
    if (vertexCount >= 65540 && !GetGraphicsCaps().has32BitIndexBuffer)
    {
        ErrorString("Too much quads for DrawProcedural (platform does not support 32bits index buffer)");
        return;
    }
    // Leftover vertices are dropped: 10 vertices give 2 quads, drawn with 12 indices.
    const int quads = vertexCount / 4;
    GfxBuffer* indices = device->GetProceduralQuadIndexBuffer(quads);
    if (indices == nullptr)
    {
        ErrorString("Unable to create ProceduralQuad Index Buffer");
        return;
    }
    device->DrawIndexedNullGeometry(kPrimitiveTriangles, indices, quads * 6, instanceCount, 0);
    CountDraw(*device, uint64_t(vertexCount), instanceCount);
}

void DrawUtil::DrawProcedural(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int baseVertex)
{
    GfxDevice* device = CurrentDevice();
    if (device == nullptr)
        return;
    if (instanceCount > 1 && !Instancing::IsEnabled())
    {
        ErrorString("Can't do instanced Graphics.DrawProcedural");
        return;
    }
    device->DrawIndexedNullGeometry(topology, indexBuffer, indexCount, instanceCount, baseVertex);
    // Indexed draws are counted by their indices, whatever the base vertex.
    CountDraw(*device, uint64_t(std::max(indexCount, 0)), instanceCount);
}

void DrawUtil::DrawProceduralIndirect(GfxPrimitiveType topology, ComputeBufferID args, uint32_t argsOffset)
{
    GfxDevice* device = CurrentDevice();
    if (device == nullptr)
        return;
    // The tests form one chain, so a call failing several of them logs only the first.
    if (!Instancing::IsEnabled() || !HasIndirectDraw())
        ErrorString("Can't do indirect Graphics.DrawProcedural");
    else if (args == 0)
        ErrorString("Graphics.DrawProceduralIndirect with invalid buffer");
    else if (topology == kPrimitiveQuads && !GetGraphicsCaps().hasNativeQuads)
        ErrorString("DrawProceduralIndirect can't draw quads if platform does not support quad topology");
    else
    {
        device->DrawNullGeometryIndirect(topology, args, argsOffset);
        // The real counts sit in the argument buffer and are not read back, so the draw is
        // recorded as a nominal 1 and 1.
        CountDraw(*device, 1, 1);
    }
}

void DrawUtil::DrawProceduralIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID args, uint32_t argsOffset)
{
    GfxDevice* device = CurrentDevice();
    if (device == nullptr)
        return;
    if (!Instancing::IsEnabled() || !HasIndirectDraw())
        ErrorString("Can't do indirect Graphics.DrawProcedural");
    else if (args == 0)
        ErrorString("Graphics.DrawProceduralIndirect with invalid buffer");
    else
    {
        device->DrawIndexedNullGeometryIndirect(topology, indexBuffer, args, argsOffset);
        // Recorded with the same nominal figures as the non-indexed form.
        CountDraw(*device, 1, 1);
    }
}
