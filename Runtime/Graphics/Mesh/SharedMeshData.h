#pragma once
// The CPU data of a mesh in one reference-counted record: vertex data, index
// bytes, sub-meshes, bind poses, bone weights in the forms skinning asks for
// (filled on demand and cached), variable-count weights and blend shapes.
//
// Ownership and threads: created with a count of 1 for its mesh. Render jobs,
// command buffers and the graphics device take further references with
// AcquireSharedMeshData and drop them with ReleaseSharedMeshData; the last
// release destroys the record under its memory label. A shared record is
// read-only for everybody: a writer first calls UnshareMeshData, which gives
// it a private copy when anybody else still holds the record (copy-on-write,
// no locks). Only the reference count is synchronised.
//
// Failures: an unknown bone-weight form logs "Unknown bonesPerVertex in
// GetBoneWeights()" and returns null; missing bone data returns null.
#include "Runtime/Graphics/Mesh/BlendShapeData.h"
#include "Runtime/Graphics/Mesh/SubMesh.h"
#include "Runtime/Graphics/Mesh/VariableBoneCountWeights.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"
#include <atomic>
#include <cstdint>

enum BonesPerVertex : uint32_t
{
    kBonesPerVertex1 = 1,
    kBonesPerVertex2 = 2,
    kBonesPerVertex4 = 4,
    kBonesPerVertexVariable = 255,
};

struct SharedMeshData
{
public:
    explicit SharedMeshData(MemLabelId label);
    // A private copy with its own count of 1; blend shapes are deep-copied.
    SharedMeshData(MemLabelId label, const SharedMeshData& source);
    ~SharedMeshData();
    SharedMeshData(const SharedMeshData&) = delete;
    SharedMeshData& operator=(const SharedMeshData&) = delete;

    MemLabelId GetMemoryLabel() const { return m_Label; }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    void AddRef() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // `count` more references in one step (count >= 0), for a taker that
    // hands the record to many holders at once (SharedMeshReferenceBatch).
    void AddRefs(int count) const { m_RefCount.fetch_add(count, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys and frees the record.
    void Release() const;

    bool HasBoneWeights() const;
    // Per-vertex bone data in the requested form, or null; `byteSize`
    // receives its size.
    const void* GetBoneWeights(uint32_t bonesPerVertex, size_t& byteSize);
    const void* GetBoneWeights(uint32_t bonesPerVertex);
    void ClearCachedBoneWeights();

    void SetBlendShapes(const BlendShapeData& shapes);
    void ClearBlendShapes();
    const BlendShapeData* GetBlendShapes() const { return m_BlendShapes; }

    VertexData& GetVertexData() { return m_VertexData; }
    const VertexData& GetVertexData() const { return m_VertexData; }

    dynamic_array<uint8_t> m_IndexBuffer;
    int32_t m_IndexFormat = 0;  // 0: 16-bit indices, 1: 32-bit indices
    dynamic_array<SubMesh> m_SubMeshes;
    dynamic_array<Matrix4x4f> m_BindPoses;
    VariableBoneCountWeights m_VariableBoneCountWeights;

private:
    const BoneWeights4* GetBoneWeights4Source();

    MemLabelId m_Label;
    mutable std::atomic<int> m_RefCount{1};
    VertexData m_VertexData;
    dynamic_array<uint32_t> m_CachedBoneIndices;
    dynamic_array<BoneWeights2> m_CachedBoneWeights2;
    dynamic_array<BoneWeights4> m_CachedBoneWeights4;
    BlendShapeData* m_BlendShapes = nullptr;
};

// Fills `out` (one BoneWeights4 a vertex) from the blend channels of any
// layout; without a blend-weights channel the first weight is 1.
void ExtractBoneWeightsFromCompressedData(const VertexData& vertexData, dynamic_array<BoneWeights4>& out);

// The reference protocol of meshes and their readers.
SharedMeshData* AcquireSharedMeshData(SharedMeshData* data);
void ReleaseSharedMeshData(const SharedMeshData* data);
// Before a write: when another holder shares `data`, replaces it by a private
// copy made under `label` and drops one reference of the shared record.
void UnshareMeshData(SharedMeshData*& data, MemLabelId label);
