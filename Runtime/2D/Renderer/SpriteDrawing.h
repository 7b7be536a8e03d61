#pragma once
// CPU sprite drawing: every draw copies a sprite mesh's vertices, transformed
// and completed with the channels the shader reads, into the per-frame
// dynamic vertex memory and draws from there: one sprite at a time
// (DrawSprite, DrawSpriteRawFromNodeQueue) or a run of sprites in one chunk
// and one draw (PrepareSpriteBatched / DrawSpriteBatched).
//
// Seams: render nodes, their queue and the render loop's per-node services
// do not exist yet. The draws read what they need of a node through
// SpriteRenderNode (world matrix, node data, custom properties) held by a
// SpriteRenderNodeQueue, and reach the render loop through SpriteDrawHooks
// (applying a node's shared custom properties, the stencil state of a mask
// interaction). Both are filled by the render loop when it arrives.
//
// Batching: a batch holds at most 65535 vertices and 32000 indices, and
// sprites whose meshes carry the same channels (one vertex declaration per
// draw); each instance is read with its own mesh's channel placement and
// strides. A sprite too large for any batch is drawn alone.
//
// Threads: draws run on the thread that renders the queue, with its device
// and its dynamic vertex memory. Failures: when no chunk can be had the
// sprite or batch is not drawn; nothing else changes. Nothing throws.
#include "Runtime/2D/Common/SpriteRenderData.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Batching/StaticBatch.h"
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>
#include <vector>

class GfxDevice;
class MeshVertexFormat;
class ShaderPropertySheet;
class VertexDeclaration;
struct DeviceStencilState;

// Per-node record of an intermediate sprite (the node owns one mesh reference).
struct SpriteNodeData
{
    SharedMeshData* mesh = nullptr;
    ColorRGBAf color{1, 1, 1, 1};
    uint32_t maskInteraction = 0;
};
static_assert(sizeof(SpriteNodeData) <= 64, "sprite node records come in 64-byte slots");

// Per-node record of a sprite-renderer node (filled by sprite renderer components).
struct SpriteRawNodeData
{
    SharedMeshData* mesh = nullptr;
    const uint8_t* deformedPositions = nullptr; // same stride and layout as the mesh's positions
    ColorRGBAf color{1, 1, 1, 1};
    uint32_t maskInteraction = 0;
    const ShaderPropertySheet* sharedProperties = nullptr;
    bool flipX = false;
    bool flipY = false;
};

// What a draw reads of a render node.
struct SpriteRenderNode
{
    Matrix4x4f worldMatrix = Matrix4x4f::identity;
    const void* nodeData = nullptr; // SpriteNodeData or SpriteRawNodeData
};

class SpriteRenderNodeQueue
{
public:
    virtual ~SpriteRenderNodeQueue() = default;
    virtual const SpriteRenderNode& GetNode(uint32_t index) const = 0;
};

// The render loop's services to sprite draws.
class SpriteDrawHooks
{
public:
    virtual ~SpriteDrawHooks() = default;
    virtual void ApplySharedNodeCustomProps(GfxDevice& device, const SpriteRenderNodeQueue& queue, uint32_t nodeIndex, int subsetIndex) = 0;
    // The stencil state of a mask interaction (reference 1), or null.
    virtual const DeviceStencilState* GetMaskInteractionStencilState(GfxDevice& device, uint32_t maskInteraction) = 0;
};

// The vertex layout one draw writes for a mesh and a shader's input mask.
struct SpriteVertexSetup
{
    ShaderChannelMask meshChannels = 0; // without blend channels
    ShaderChannelMask addChannels = 0;
    VertexChannelsInfo records;
    uint32_t stride = 0;
    uint32_t flags = 0;                 // GfxTransformVerticesFlags
    GfxTransformVerticesParams params;  // where the copied block and positions are in the source
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
};

// Fills `setup` for `mesh`; false when the mesh cannot be drawn this way
// (no vertex data, not 16-bit indices, or a layout the transform cannot write).
bool BuildSpriteVertexSetup(const SharedMeshData& mesh, ShaderChannelMask shaderChannels, uint32_t extraFlags, SpriteVertexSetup& setup);

// One intermediate sprite node. `hooks` may be null (no custom properties, no stencil).
void DrawSprite(GfxDevice& device, const SpriteRenderNodeQueue& queue, uint32_t nodeIndex, ShaderChannelMask shaderChannels, int subsetIndex,
                SpriteDrawHooks* hooks);
// A run of intermediate sprite nodes, cut into batches.
void PrepareSpriteBatched(GfxDevice& device, const SpriteRenderNodeQueue& queue, const BatchInstanceData* instances, size_t instanceCount,
                          ShaderChannelMask shaderChannels, SpriteDrawHooks* hooks);
// One batch: the instances' totals must be what PrepareSpriteBatched counted.
void DrawSpriteBatched(GfxDevice& device, const SpriteRenderNodeQueue& queue, const BatchInstanceData* instances, size_t instanceCount, uint32_t indexTotal,
                       uint32_t vertexTotal, ShaderChannelMask shaderChannels);
// One sprite-renderer node (flips, deformed positions, shared properties).
void DrawSpriteRawFromNodeQueue(GfxDevice& device, const SpriteRenderNodeQueue& queue, uint32_t nodeIndex, ShaderChannelMask shaderChannels,
                                int subsetIndex, SpriteDrawHooks* hooks);

// A sprite mesh's own device buffers for a direct draw (the splash logo):
// appends default streams and returns the declaration and the first
// sub-mesh's range. False when the mesh cannot be drawn.
bool PrepareSpriteMeshBuffersAndDrawRange(GfxDevice& device, const SharedMeshData& mesh, MeshVertexFormat* format, ShaderChannelMask shaderChannels,
                                          MeshBuffers& buffers, VertexDeclaration*& declaration, DrawBuffersRange& range, bool floatNormals);

namespace SpriteBatching
{
    enum : uint32_t
    {
        kMaxVertices = 65535,
        kMaxIndices = 32000,
    };
}
