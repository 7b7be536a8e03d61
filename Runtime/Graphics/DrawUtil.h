#pragma once
// Immediate draws for the render loops, command buffers and shadow passes:
// a mesh's sub-mesh with the device's current matrices or with an object
// matrix, procedural geometry (with or without an index buffer, directly or
// from indirect arguments), and a render node's per-renderer properties.
// The node callbacks of mesh render nodes live with the mesh renderer
// (MeshRenderer.h).
//
// Refusals: invalid procedural draws log one error each and draw nothing;
// a mesh without an index buffer, or a sub-mesh without vertices, draws
// nothing silently.
//
// Threads: the thread that owns the graphics device; every call needs a
// current device (without one they return at once).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>

class GfxBuffer;
class GfxDevice;
class Mesh;
class VertexDeclaration;
struct MeshBuffers;
struct RenderNode;

namespace DrawUtil
{
    // The node's sheet for the sub-mesh (its per-material list entry, or its
    // single sheet), handed to the device when there is one.
    void ApplySharedNodeCustomProps(GfxDevice& device, const RenderNode& node, int subMeshIndex);

    // One sub-mesh with the device's current state; `additional` (may be
    // null) brings extra vertex streams.
    void DrawMeshRaw(VertexInputMasks masks, Mesh& mesh, int subMeshIndex, Mesh* additional = nullptr);
    // The draw call of DrawMeshRaw: the index is clamped to the last
    // sub-mesh (a negative or too large index draws the last one).
    void DrawMeshBuffersRaw(const MeshBuffers& buffers, VertexDeclaration* declaration, Mesh& mesh, int subMeshIndex);
    // With an object matrix; sub-mesh -1 draws every sub-mesh in order. The
    // device's world matrix is restored afterwards.
    void DrawMesh(VertexInputMasks masks, Mesh& mesh, int subMeshIndex, const Matrix4x4f& matrix, int transformType);
    void DrawMesh(VertexInputMasks masks, Mesh& mesh, const Matrix4x4f& matrix, int subMeshIndex);

    // Quads on a device without quad topology are drawn as triangles
    // through the device's shared quad index buffer.
    void DrawProcedural(GfxPrimitiveType topology, int vertexCount, int instanceCount);
    void DrawProcedural(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int baseVertex);
    void DrawProceduralIndirect(GfxPrimitiveType topology, ComputeBufferID args, uint32_t argsOffset);
    void DrawProceduralIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID args, uint32_t argsOffset);
}
