#pragma once
// How a run of mesh instances that share one material pass is drawn:
// instanced (when the run's settings hold an instancing batcher), as static
// batches (sub-meshes of one combined mesh, one device call), as dynamic
// batches (small CPU-readable meshes transformed on jobs into shared
// chunks) or one by one through each node's own draw callback.
//
// Threads: the thread that renders the run, with the device it is given.
// Nothing throws and nothing is logged: instances that cannot be batched
// are drawn alone, instances whose mesh has no sub-meshes are skipped.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Batching/InstancingProps.h"
#include "Runtime/Graphics/Batching/StaticBatch.h"

#include <cstdint>

class BatchRenderNodeQueue;
class BatchRendererCullingOutputs;
class GfxDevice;
class InstancingBatcher;
class VertexDeclaration;
struct MeshBuffers;
struct SharedMeshData;

// The batch renderer's settings for one run.
struct BatchingSettings
{
    bool dynamicBatching = true;
    const InstancingBatcher* instancing = nullptr; // set: the run is drawn instanced
};

struct RenderMultipleData
{
    const BatchInstanceData* instances = nullptr;
    uint32_t count = 0;
    const BatchingSettings* settings = nullptr;
    // The run as 16-byte records (each instance's node and sub-mesh first,
    // then its light-probe and lightmap records): read by the instanced path.
    const Instancing::BatchInstanceRecord* records = nullptr;
    uint32_t recordCount = 0;
    // A shadow split's instance culling of the batch renderer groups (not
    // owned): instanced group draws take their visible instances from it
    // rather than from the nodes. Null for camera draws.
    const BatchRendererCullingOutputs* batchOutputs = nullptr;
};

// The channels of `masks` plus every extra channel (colour, texture
// coordinates) between the lowest and the highest extra channel they hold.
ShaderChannelMask BatchChannelSet(VertexInputMasks masks);

// The mesh preparation handed to the instancing batcher: the node's
// declaration and buffers (completed with default streams) and the draw
// range of its sub-mesh (clamped); false when the node has no mesh or the
// sub-mesh's indices do not lie inside the mesh.
bool ExtractNodeMesh(const void* meshRenderingData, VertexInputMasks masks, int subMeshIndex, VertexDeclaration*& declaration, MeshBuffers& buffers,
                     DrawBuffersRange& range, int& unused);

void RenderMultipleMeshes(GfxDevice& device, const BatchRenderNodeQueue& queue, const RenderMultipleData& data, VertexInputMasks masks);
