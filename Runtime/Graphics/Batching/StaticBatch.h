#pragma once
// Drawing a static batch: consecutive instances that are sub-meshes of one
// combined mesh, drawn with one device call whose index ranges are merged
// where they follow each other.
//
// Threads: the thread that renders the run (it uses that device). Nothing
// throws; instances whose sub-mesh lies outside the index buffer are left out.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class GfxDevice;
class Matrix4x4f;
class VertexDeclaration;
struct MeshBuffers;
struct SubMesh;

// One instance of a batch: the node it comes from and its sub-mesh index.
struct BatchInstanceData
{
    uint32_t nodeIndex;
    int32_t subMeshIndex;
};

// The merged draw ranges of the instances. A sub-mesh index past the array
// (or negative) takes the last sub-mesh. With `tessellation` a strip is drawn
// from its triangle-list copy; without it a quad list is. A sub-mesh whose
// indices do not lie wholly inside `indexByteCount` bytes is left out.
void BuildStaticBatchRanges(const SubMesh* subMeshes, size_t subMeshCount, const BatchInstanceData* instances, size_t instanceCount, bool tessellation,
                            uint32_t indexByteCount, dynamic_array<DrawBuffersRange>& ranges);

// Sets the batch's matrix and draws all instances with one DrawBuffers.
void RenderStaticBatch(GfxDevice& device, const Matrix4x4f& matrix, const SubMesh* subMeshes, size_t subMeshCount, uint32_t indexByteCount,
                       const MeshBuffers& buffers, const BatchInstanceData* instances, size_t instanceCount, VertexDeclaration* declaration);
