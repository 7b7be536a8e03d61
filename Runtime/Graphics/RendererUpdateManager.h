#pragma once
// RendererUpdateManager: keeps renderers' matrices, transform types and
// world bounds (their SharedRendererData and the renderer scene's copy of
// the bounds) current without polling. Each renderer type that registers an
// update gets a transform change system; a renderer in the scene switches
// its type's system on for its transform, so moving the transform (or
// DirtyDispatchUpdate after a data change) sets change bits, and UpdateAll
// runs the type's update over exactly the changed transforms, in batched
// jobs. UpdateSingleRenderer brings one renderer up to date on the spot.
//
// The global manager (gRendererUpdateManager) is made and destroyed by the
// runtime start-up and clean-up registrars (order 0).
//
// Threads: registration, AddRenderer, RemoveRenderer, DirtyDispatchUpdate,
// UpdateAll and UpdateSingleRenderer run on the main thread. A type's
// `dispatch` runs on job workers, several batches at once, and may write
// only the renderers of its batch and the scene bounds at their handles;
// UpdateAll waits for every batch before the finalize step.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/RendererTypes.h"
#include "Runtime/Transform/TransformAccess.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class GfxDevice;
class Renderer;
class RendererScene;
struct DeviceStencilState;

// The header every type's job data starts with.
struct BoundsJobData
{
    AABB* boundingBoxes = nullptr;  // the scene's array; null when the renderer is not in the scene
    uint32_t frameIndex = 0xFFFFFFFF;
    uint64_t systemMask = 0;

    void Initialize(RendererScene& scene);
};

class RendererUpdateManager
{
public:
    typedef void (*OncePerFrameUpdateFunction)(RendererScene& scene, uint32_t frameIndex);
    typedef BoundsJobData* (*PrepareDispatchFunction)(RendererScene& scene, MemLabelId label);
    typedef BoundsJobData* (*PrepareSingleFunction)(RendererScene& scene, Renderer& renderer, MemLabelId label);
    typedef void (*FinalizeFunction)(BoundsJobData* data, MemLabelId label);
    typedef void (*DispatchFunction)(BoundsJobData* data, uint32_t batchIndex, const TransformAccessReadOnly* accesses,
                                     const uint64_t* changeMasks, uint32_t count);

    struct Entry
    {
        bool registered = false;
        OncePerFrameUpdateFunction oncePerFrameUpdate = nullptr;
        int32_t systemHandle = -1;
        uint64_t systemMask = 0;
        PrepareDispatchFunction prepareDispatch = nullptr;
        PrepareSingleFunction prepareSingle = nullptr;
        FinalizeFunction finalize = nullptr;
        DispatchFunction dispatch = nullptr;
    };

    RendererUpdateManager() = default;
    ~RendererUpdateManager();
    RendererUpdateManager(const RendererUpdateManager&) = delete;
    RendererUpdateManager& operator=(const RendererUpdateManager&) = delete;

    // Once per type at class initialisation. False (nothing changed) for an
    // out-of-range type, a type already registered or when no change
    // system is left.
    bool RegisterDispatchUpdate_Internal(RendererType type, uint64_t extraMask, DispatchFunction dispatch,
                                         PrepareDispatchFunction prepareDispatch, PrepareSingleFunction prepareSingle,
                                         FinalizeFunction finalize);
    // The type's class clean-up: its change system goes.
    void UnregisterDispatchUpdate_Internal(RendererType type);
    void SetOncePerFrameUpdate(RendererType type, OncePerFrameUpdateFunction function);

    void AddRenderer(Renderer& renderer);
    void RemoveRenderer(Renderer& renderer);
    void DirtyDispatchUpdate(Renderer& renderer);
    bool IsRendererUpToDate(Renderer& renderer) const;
    void UpdateSingleRenderer(Renderer& renderer, RendererScene& scene);
    void UpdateAll(RendererScene& scene);
    void OncePerFrameUpdate(RendererScene& scene);

    const Entry& GetEntry(RendererType type) const { return m_Entries[type]; }
    uint64_t GetDirtyMask() const { return m_DirtyMask; }
    uint32_t GetMotionVectorFrame() const { return m_MotionVectorFrame; }
    void IncrementMotionVectorFrame() { ++m_MotionVectorFrame; }

private:
    void RefreshDirtyMask();

    Entry m_Entries[kRendererTypeCount];
    uint64_t m_DirtyMask = 0;
    uint32_t m_MotionVectorFrame = 0;
};

extern RendererUpdateManager* gRendererUpdateManager;
// Null before start-up and after clean-up.
inline RendererUpdateManager* GetRendererUpdateManagerPtr() { return gRendererUpdateManager; }
// Create (when there is none) and destroy the global manager.
void InitializeRendererUpdateManager(void* = nullptr);
void CleanupRendererUpdateManager(void* = nullptr);

// The update a renderer type's dispatch runs for one renderer of a changed
// transform: world matrix and transform type from the transform, the
// previous matrix kept once per motion-vector frame (set to the new matrix
// right after entering the scene), world bounds from localAABB, and the
// scene's copy at the renderer's handle when `data.boundingBoxes` is set.
// Job-safe: reads the transform record, writes only this renderer.
void UpdateRendererTransformInfo(Renderer& renderer, TransformAccessReadOnly access, const BoundsJobData& data);

// Registers for `type` the plain update: each changed transform's renderers
// of that type (on its game object) get UpdateRendererTransformInfo. For
// renderer types whose update needs nothing more than matrices and bounds.
bool RegisterTransformInfoUpdate(RendererUpdateManager& manager, RendererType type);

// The bounds of `local` under `matrix` (centre transformed, extents through
// the absolute 3x3 part).
AABB TransformAABB(const AABB& local, const Matrix4x4f& matrix);

// Every live, non-persistent Renderer, appended after reserving for all.
void ExtractAllRenderersInScene(dynamic_array<Renderer*>& output);

// Sets `state` on the device with stencil reference 1 (sprite masking).
void SetupMaskingStencilState(GfxDevice& device, const DeviceStencilState* state);
