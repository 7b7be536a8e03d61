#pragma once
// The sprite renderer group (renderer type 14): the intermediate sprite
// renderers cameras hand to culling as one renderer list, and the node
// preparation that turns culled ones into render nodes drawn by the sprite
// draws (SpriteDrawing.h).
//
// Seams: renderers, culling and the render-node queue do not exist yet. An
// intermediate sprite renderer is the small record below; preparation reads
// the culled renderers handed to it and appends SpriteRenderNode records
// (with a 64-byte SpriteNodeData from the preparing thread's page allocator)
// to a SpritePreparedNodes queue, which the render loop will replace with
// its own node queue. Whether a renderer's shared material data can be
// flattened on the preparing thread is asked of the renderer record.
//
// Ownership: the group is one process-wide instance made on first use; it
// does not own its renderers. Prepared nodes own one mesh reference each,
// dropped by CleanupSpriteNodes (the node clean-up callback).
//
// Threads: preparation runs in culling jobs (one SpritePreparedNodes and page
// allocator per thread) or on the main thread; it only reads renderer fields
// and takes counted mesh references.
#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/2D/Renderer/SpriteDrawing.h"
#include "Runtime/Geometry/AABB.h"

#include <cstdint>
#include <memory>
#include <vector>

enum : int32_t
{
    kRendererSpriteGroup = 14,
};

struct SpriteIntermediateRenderer
{
    int32_t rendererType = kRendererSpriteGroup;
    ColorRGBAf color{1, 1, 1, 1};
    uint32_t maskInteraction = 0;
    Sprite* sprite = nullptr;
    Matrix4x4f worldMatrix = Matrix4x4f::identity;
    bool skip = false;                 // the scene node's skip flag
    bool canFlattenOffMainThread = true;

    // One more reference to the sprite's mesh (the caller releases it), or null.
    SharedMeshData* GetSharedMeshData() const;
};

class SpriteRendererGroup
{
public:
    static SpriteRendererGroup& GetInstance();

    void Add(SpriteIntermediateRenderer& renderer, const AABB& bounds);
    void Clear();
    size_t GetRendererCount() const { return m_Renderers.size(); }
    SpriteIntermediateRenderer* const* GetRenderers() const { return m_Renderers.data(); }
    const AABB* GetBounds() const { return m_Bounds.data(); }

private:
    std::vector<SpriteIntermediateRenderer*> m_Renderers;
    std::vector<AABB> m_Bounds;
};

// 32 KiB pages cut into 64-byte node records; one per preparing thread.
class SpriteNodePageAllocator
{
public:
    enum : size_t { kPageSize = 32 * 1024, kRecordSize = 64 };
    SpriteNodePageAllocator() = default;
    SpriteNodePageAllocator(const SpriteNodePageAllocator&) = delete;
    SpriteNodePageAllocator& operator=(const SpriteNodePageAllocator&) = delete;
    void* Allocate();
    size_t GetPageCount() const { return m_Pages.size(); }

private:
    std::vector<std::unique_ptr<uint8_t[]>> m_Pages;
    size_t m_Used = kPageSize;
};

// Prepared nodes of one thread: the queue the draws read.
class SpritePreparedNodes : public SpriteRenderNodeQueue
{
public:
    const SpriteRenderNode& GetNode(uint32_t index) const override { return m_Nodes[index]; }
    size_t GetCount() const { return m_Nodes.size(); }
    std::vector<SpriteRenderNode>& Nodes() { return m_Nodes; }
    // Culled renderers the job variant handed back to the main thread.
    std::vector<SpriteIntermediateRenderer*>& QueuedToMainThread() { return m_QueuedToMainThread; }

private:
    std::vector<SpriteRenderNode> m_Nodes;
    std::vector<SpriteIntermediateRenderer*> m_QueuedToMainThread;
};

// Prepares nodes for the culled renderers, stopping at the first renderer
// that is not a sprite-group renderer. `onJob`: the job variant (renderers
// that cannot be flattened off the main thread are queued to it).
void PrepareSpriteGroupRenderNodes(SpriteIntermediateRenderer* const* renderers, size_t count, bool onJob, SpriteNodePageAllocator& pages,
                                   SpritePreparedNodes& out);
// Drops every prepared node's mesh reference and forgets the nodes.
void CleanupSpriteNodes(SpritePreparedNodes& nodes);
