#pragma once
// What the mesh batching paths read of a render node, and the queue that
// holds the nodes of a frame.
//
// Seam: the renderers and the render loop's node queue do not exist yet.
// Until they do, whoever builds a run (the render loop, tests, benchmarks)
// fills these records: per node its world matrix and transform type, its
// mesh rendering data (the mesh's shared CPU data, the buffers and the
// declaration of its main format), its single-draw callback, and the values
// the instanced fill reads (rendering layer, LOD fade, sprite flip and
// colour, custom properties).
//
// Ownership: a node does not own what it points at; the queue's owner keeps
// meshes, sheets and declarations alive while the run is drawn. Draws that
// keep a mesh past the call (dynamic batches) take their own reference.
//
// Threads: the queue is read by the thread that renders the run and by the
// jobs it schedules (fills, geometry jobs); nobody changes it meanwhile.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>

class BatchRenderNodeQueue;
class GfxDevice;
class ShaderPropertySheet;
class VertexDeclaration;
struct SharedMeshData;

// Transform-type bits a node carries.
enum BatchTransformType : int
{
    kBatchTransformNonUniformScale = 1 << 1,
    kBatchTransformOddNegativeScale = 1 << 2,
};

// A node's mesh as the draws see it.
struct BatchMeshRenderingData
{
    SharedMeshData* mesh = nullptr;              // the mesh's CPU data
    SharedMeshData* additionalStreams = nullptr; // a second vertex-streams mesh, or null
    ShaderChannelMask additionalChannels = 0;    // the channels of that second mesh's format
    MeshBuffers buffers;                         // the device buffers of the node's mesh
    VertexDeclaration* declaration = nullptr;    // the declaration of the main format for the pass's inputs
    uint64_t meshID = 0;                         // unique id of the mesh
};

struct BatchRenderNode
{
    typedef void (*DrawSingleFunction)(const BatchRenderNodeQueue& queue, uint32_t nodeIndex, VertexInputMasks masks, int subMeshIndex);

    Matrix4x4f worldMatrix = Matrix4x4f::identity;
    int transformType = 0;
    uint16_t staticBatchSubMeshCount = 0; // non-zero: a sub-range of a combined static mesh
    uint16_t staticBatchFirstSubMesh = 0;
    BatchMeshRenderingData meshData;
    DrawSingleFunction drawSingle = nullptr;

    // Values the render-loop instanced fill reads.
    uint32_t renderingLayerMask = 0;
    uint16_t lodFade = 0;
    uint8_t lodFadeMode = 0; // 3: cross-fade, values negated
    bool isSprite = false;
    bool spriteFlipX = false;
    bool spriteFlipY = false;
    ColorRGBAf spriteColor{1, 1, 1, 1};
    // The node's own per-instance properties (null: none) and their hash;
    // a node keeping one sheet per sub-mesh lists them in subMeshProperties.
    const ShaderPropertySheet* customProperties = nullptr;
    uint64_t customPropertiesHash = 0;
    const ShaderPropertySheet* const* subMeshProperties = nullptr;
    const uint64_t* subMeshPropertiesHashes = nullptr;
    uint32_t subMeshPropertiesCount = 0;
};

class BatchRenderNodeQueue
{
public:
    virtual ~BatchRenderNodeQueue() = default;
    virtual const BatchRenderNode& GetNode(uint32_t index) const = 0;
    // Applies the node's shared custom properties for a sub-mesh to the
    // device (the render loop's service); nothing by default.
    virtual void ApplySharedNodeCustomProps(GfxDevice& device, uint32_t nodeIndex, int subMeshIndex) const
    {
        (void)device;
        (void)nodeIndex;
        (void)subMeshIndex;
    }
    // Keeps the queue alive until `fence` is done (fill jobs read it).
    virtual void AddDependentJob(const JobFence& fence) const { SyncFenceNoClear(fence); }
};

// The custom property sheet of an instance (per sub-mesh when the node keeps
// one per sub-mesh), with its hash; null when the node has none.
inline const ShaderPropertySheet* GetInstanceProperties(const BatchRenderNode& node, int subMeshIndex, uint64_t& hash)
{
    if (node.subMeshProperties != nullptr)
    {
        const int64_t slot = int64_t(subMeshIndex) - node.staticBatchFirstSubMesh;
        if (slot >= 0 && uint64_t(slot) < node.subMeshPropertiesCount)
        {
            hash = node.subMeshPropertiesHashes ? node.subMeshPropertiesHashes[slot] : 0;
            return node.subMeshProperties[slot];
        }
        hash = 0;
        return nullptr;
    }
    hash = node.customPropertiesHash;
    return node.customProperties;
}
