#pragma once
// Intermediate renderers: renderers that exist for one frame only, made by
// immediate draws (geometry to draw with a material, without a component).
// They join culling like ordinary renderers through lists of scene nodes
// with world bounds (IntermediateRenderers): one list in the renderer scene
// for draws every camera sees, and one per camera in the
// IntermediateRendererManager. Lists are emptied every frame: the camera's
// after it rendered, the scene's once a frame.
//
// Ownership: a list owns its renderers; Clear destroys them through
// IntermediateRenderer::Destroy, which gives each back to where its kind
// allocated it. The manager owns the per-camera lists.
//
// Threads: main thread. Culling jobs read a list's arrays while the camera
// waits; nothing may add to or clear a list meanwhile (the lock counter,
// raised with the renderer scene's, says so).
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/SceneNode.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

// The base of every intermediate renderer kind.
class IntermediateRenderer : public BaseRenderer
{
public:
    explicit IntermediateRenderer(uint32_t layer, RendererType type = kRendererIntermediate) : BaseRenderer(type), m_Layer(layer & 31) {}
    uint32_t GetLayer() const override { return m_Layer; }
    // Destroys the renderer and frees its memory the way its kind
    // allocated it (a pool, a label).
    virtual void Destroy() = 0;

protected:
    ~IntermediateRenderer() override = default;

private:
    uint32_t m_Layer;
};

class IntermediateRenderers
{
public:
    explicit IntermediateRenderers(MemLabelId label = kMemDynamicArray);
    // Frees the arrays; owners Clear first (renderers still listed leak
    // their kinds' memory otherwise).
    ~IntermediateRenderers();
    IntermediateRenderers(const IntermediateRenderers&) = delete;
    IntermediateRenderers& operator=(const IntermediateRenderers&) = delete;

    // Takes the renderer (not null) with its world bounds; returns its
    // index. Refused (false, the renderer destroyed, logged) while locked.
    bool Add(IntermediateRenderer* renderer, const AABB& worldBounds);
    // Destroys every renderer from `keep` on and resizes both arrays to
    // `keep` (growing their capacity first when it is smaller).
    void Clear(size_t keep);

    const SceneNode* GetSceneNodes() const { return m_SceneNodes.data(); }
    const AABB* GetBoundingBoxes() const { return m_BoundingBoxes.data(); }
    size_t GetCount() const { return m_SceneNodes.size(); }

    void AddLock(int delta) { m_LockCount += delta; }
    bool IsLocked() const { return m_LockCount > 0; }

private:
    dynamic_array<SceneNode> m_SceneNodes;
    dynamic_array<AABB> m_BoundingBoxes;
    int32_t m_LockCount = 0;
};

// The per-camera lists, by camera instance ID.
class IntermediateRendererManager
{
public:
    explicit IntermediateRendererManager(MemLabelId label);
    // Removes every camera's list, then returns the manager ID.
    ~IntermediateRendererManager();
    IntermediateRendererManager(const IntermediateRendererManager&) = delete;
    IntermediateRendererManager& operator=(const IntermediateRendererManager&) = delete;

    // The camera's list, made (empty) when it has none.
    IntermediateRenderers& GetIntermediateRenderers(int32_t cameraID);
    // The camera's list or null; never makes one.
    const IntermediateRenderers* FindIntermediateRenderers(int32_t cameraID) const;
    // Takes `list` (allocated with ZELTO_NEW under the manager's label)
    // unless the camera already has one: then false, and the caller keeps it.
    bool AddIntermediateRenderers(IntermediateRenderers* list, int32_t cameraID);
    // Clears, destroys and forgets the camera's list.
    void RemoveIntermediateRenderers(int32_t cameraID);
    // Clear(keep) on the camera's list when it has one.
    void ClearIntermediateRenderers(int32_t cameraID, size_t keep = 0);
    void ClearAllIntermediateRenderers();

    size_t GetCameraCount() const { return m_Renderers.size(); }
    int32_t GetManagerID() const { return m_ManagerID; }
    MemLabelId GetMemLabel() const { return m_MemLabel; }

private:
    core::hash_map<int32_t, IntermediateRenderers*> m_Renderers;
    int32_t m_ManagerID;
    MemLabelId m_MemLabel;
};

// The global manager, or null outside the runtime's life.
IntermediateRendererManager& GetIntermediateRendererManager();
IntermediateRendererManager* GetIntermediateRendererManagerPtr();
// Runtime start-up and shutdown (registered to run with the others).
void InitializeIntermediateRendererManager();
void CleanupIntermediateRendererManager();
