#pragma once
// The kinds of intermediate renderer and the pools they come from: a mesh's
// sub-mesh drawn with a material, procedural geometry (a vertex and instance
// count) and procedural geometry whose counts a buffer holds. Each kind is
// allocated from a pool of its own (16-byte aligned blocks of the kind's
// size, carved from bubbles of the kind's pool size), so the many one-frame
// renderers of immediate draws cost no allocation of their own once the
// pool has grown; Destroy gives a renderer back to its kind's pool.
//
// No immediate draw call of this build makes one: the kinds are the records
// such a producer fills, and they make no render node of their own (their
// AddAsRenderNode adds none) until a producer that draws them exists.
//
// Lifetime: the pools live from the runtime's start to its clean-up
// (registered with order -1, before the renderer scene's lists exist and
// after they are gone). Create returns null outside that span or when the
// pool cannot grow. A pool whose renderers are not all given back by the
// clean-up is kept (with an error) rather than freed under them.
//
// Threads: Create and Destroy may be called from any thread (the pools are
// locked); the renderers themselves are main-thread objects like any other.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/IntermediateRenderer.h"

#include <cstdint>

class Material;
class Mesh;

enum IntermediateRendererKind : int
{
    kMeshIntermediateRendererKind = 0,
    kProceduralIntermediateRendererKind,
    kProceduralIndirectIntermediateRendererKind,
    kIntermediateRendererKindCount
};

namespace IntermediateRendererPools
{
    // Runtime start and clean-up; a second Initialize changes nothing.
    void StaticInitialize();
    void StaticDestroy();
    bool IsCreated(IntermediateRendererKind kind);
    // The pool's name ("MeshIntermediateRenderer", ...), its block size (the
    // kind's size) and its bubble size (the kind's pool size).
    const char* GetName(IntermediateRendererKind kind);
    int GetBlockSize(IntermediateRendererKind kind);
    int GetPoolSize(IntermediateRendererKind kind);
    // Blocks handed out and not yet given back.
    int GetLiveCount(IntermediateRendererKind kind);
}

// Shared by the three kinds: the layer and the one material they draw with.
class PooledIntermediateRenderer : public IntermediateRenderer
{
public:
    int GetMaterialCount() const override { return 1; }
    PPtr<Material> GetMaterial(int index) const override { return index == 0 ? m_Material : PPtr<Material>(); }
    uint32_t AddAsRenderNode(RenderNodeQueue&, const DeprecatedSourceData&) override { return 0xFFFFFFFFu; }

protected:
    PooledIntermediateRenderer(uint32_t layer, PPtr<Material> material) : IntermediateRenderer(layer), m_Material(material) {}
    ~PooledIntermediateRenderer() override = default;

private:
    PPtr<Material> m_Material;
};

class MeshIntermediateRenderer final : public PooledIntermediateRenderer
{
public:
    static constexpr int s_PoolSize = 65536;
    static MeshIntermediateRenderer* Create(uint32_t layer, PPtr<Mesh> mesh, int subMeshIndex, PPtr<Material> material);
    void Destroy() override;

    PPtr<Mesh> GetMesh() const { return m_Mesh; }
    int GetSubMeshIndex() const { return m_SubMeshIndex; }

private:
    MeshIntermediateRenderer(uint32_t layer, PPtr<Mesh> mesh, int subMeshIndex, PPtr<Material> material)
        : PooledIntermediateRenderer(layer, material), m_Mesh(mesh), m_SubMeshIndex(subMeshIndex) {}
    ~MeshIntermediateRenderer() override = default;

    PPtr<Mesh> m_Mesh;
    int m_SubMeshIndex;
};

class ProceduralIntermediateRenderer final : public PooledIntermediateRenderer
{
public:
    static constexpr int s_PoolSize = 16384;
    static ProceduralIntermediateRenderer* Create(uint32_t layer, PPtr<Material> material, GfxPrimitiveType topology, int vertexCount,
                                                  int instanceCount);
    void Destroy() override;

    GfxPrimitiveType GetTopology() const { return m_Topology; }
    int GetVertexCount() const { return m_VertexCount; }
    int GetInstanceCount() const { return m_InstanceCount; }

private:
    ProceduralIntermediateRenderer(uint32_t layer, PPtr<Material> material, GfxPrimitiveType topology, int vertexCount, int instanceCount)
        : PooledIntermediateRenderer(layer, material), m_Topology(topology), m_VertexCount(vertexCount), m_InstanceCount(instanceCount) {}
    ~ProceduralIntermediateRenderer() override = default;

    GfxPrimitiveType m_Topology;
    int m_VertexCount;
    int m_InstanceCount;
};

class ProceduralIndirectIntermediateRenderer final : public PooledIntermediateRenderer
{
public:
    static constexpr int s_PoolSize = 4096;
    static ProceduralIndirectIntermediateRenderer* Create(uint32_t layer, PPtr<Material> material, GfxPrimitiveType topology,
                                                          ComputeBufferID arguments, uint32_t argumentsOffset);
    void Destroy() override;

    GfxPrimitiveType GetTopology() const { return m_Topology; }
    ComputeBufferID GetArguments() const { return m_Arguments; }
    uint32_t GetArgumentsOffset() const { return m_ArgumentsOffset; }

private:
    ProceduralIndirectIntermediateRenderer(uint32_t layer, PPtr<Material> material, GfxPrimitiveType topology, ComputeBufferID arguments,
                                           uint32_t argumentsOffset)
        : PooledIntermediateRenderer(layer, material), m_Topology(topology), m_Arguments(arguments), m_ArgumentsOffset(argumentsOffset) {}
    ~ProceduralIndirectIntermediateRenderer() override = default;

    GfxPrimitiveType m_Topology;
    ComputeBufferID m_Arguments;
    uint32_t m_ArgumentsOffset;
};
