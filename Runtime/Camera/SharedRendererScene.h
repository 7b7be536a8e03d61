#pragma once
// SharedRendererScene: the render nodes of one camera render. After a cull,
// the renderers the camera sees are flattened once into a RenderNodeQueue
// (RenderNode.h) so that the render loops, their jobs and the graphics jobs
// read plain copies and never the components. A second, separate queue is
// handed to the command buffers fired at the camera events.
//
// Sorting groups: a renderer whose sorting-group ID is below the group count
// is sorted by its group's bounds and layering key. This build registers no
// sorting-group manager, so the list stays empty unless a caller (tests, a
// future group manager) adds groups before the render loop runs.
//
// Ownership: reference counted; Create returns one reference (the cull
// results'). Render-loop contexts and jobs take more and drop them on any
// thread; the last Release destroys the queues (dropping the nodes' material
// and property references) and frees the scene with its own label.
//
// Threads: extraction and group registration on the main thread before any
// job reads the scene; AddRef/Release from any thread.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

struct CullingOutput;
struct LODDataArray;
struct RendererCullData;

class SharedRendererScene
{
public:
    struct SortingGroup
    {
        AABB bounds;
        uint32_t layerAndOrder = 0x80008000u;
    };

    // A new, empty scene with one reference.
    static SharedRendererScene* Create(MemLabelId label);

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys and frees the scene.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // Flattens every renderer of the visible lists into the node queue, set
    // by set in list order (nodes without a renderer, waiting for removal,
    // or whose renderer declines to produce a node are skipped). Replaces
    // what the queue held. With the camera's LOD data, renderers of LOD
    // groups carry their cross-fade.
    void ExtractVisibleRenderers(const RendererCullData* sets, int setCount, const CullingOutput& output, const LODDataArray* lodData = nullptr);

    RenderNodeQueue& GetRenderNodes() { return m_RenderNodes; }
    RenderNodeQueue& GetCommandBufferNodes() { return m_CommandBufferNodes; }

    uint32_t GetSortingGroupCount() const { return uint32_t(m_SortingGroups.size()); }
    const SortingGroup& GetSortingGroup(uint32_t id) const { return m_SortingGroups[id]; }
    // Appends a group; its ID is the previous count.
    uint32_t AddSortingGroup(const SortingGroup& group);

    // Only Release destroys a scene (public for the allocator's delete).
    ~SharedRendererScene() = default;
    SharedRendererScene(const SharedRendererScene&) = delete;
    SharedRendererScene& operator=(const SharedRendererScene&) = delete;

private:
    explicit SharedRendererScene(MemLabelId label);

    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount{1};
    RenderNodeQueue m_RenderNodes;
    RenderNodeQueue m_CommandBufferNodes;
    dynamic_array<SortingGroup> m_SortingGroups;
};
