#pragma once
// The render manager: the process-wide registry of cameras and the entry of
// camera rendering. It keeps two lists in render order, the on-screen
// cameras (no target texture: they draw to display 0's back buffer) and the
// off-screen cameras (they draw into a render texture), each ordered by
// depth, ascending, cameras of equal depth in the order they were added.
// Lists hold cameras by instance ID, so a camera that no longer exists is
// simply skipped.
//
// While a built-in camera loop runs (RenderOffscreenCameras, RenderCameras)
// additions and removals are queued and applied when the loop ends,
// removals first; outside a loop they change the lists at once. A camera
// enabled and then destroyed inside one loop is therefore never added, and
// one disabled and enabled again ends up listed once, at its sorted place.
// Each loop is also a walk of the masked bounded drawings
// (BoundedDrawingMask.h): a marked renderer's mesh is compared with its last
// read bytes once per loop, not once per camera that asks.
//
// One instance exists from the graphics settings' class initialisation to
// its clean-up (GraphicsSettings.h creates and destroys it).
//
// Each loop splits its list into camera stacks (CameraStack.h) and, per
// camera, culls it (Camera::Cull) and renders it (Camera::CustomRender with
// the shared pass context, render flag 4). The renderer scene's services
// reach the manager through the narrow seam RenderManagerHooks; its cull and
// render entries, when installed, replace the built-in cull and render (a
// test seam); the others start installed with the engine's services.
//
// Threads: main thread only, without locks.
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Camera;
class CameraStackRenderingState;
class Projector;

// The services of the floors the render manager drives. Any entry may be
// null (the service does not exist in this build).
struct RenderManagerHooks
{
    // The renderer scene: pending renderer additions and removals applied
    // (and occlusion data set up again when invalidated) before a camera
    // renders, and the changes queued while it rendered applied after.
    void (*beginCameraRender)() = nullptr;
    void (*applyPendingAddRemoveNodes)() = nullptr;
    // The per-frame renderers queued for one camera are dropped; all of them.
    void (*clearIntermediateRenderers)(int32_t cameraInstanceID) = nullptr;
    void (*clearAllIntermediateRenderers)() = nullptr;
    // The camera forgets its queued renderers for good (it is being destroyed).
    void (*removeIntermediateRenderers)(int32_t cameraInstanceID) = nullptr;
    // Replace the built-in cull and render: culls the camera; then, when it
    // is still enabled, renders it with the two callbacks the caller passed
    // (either may be null).
    void (*cull)(Camera& camera) = nullptr;
    void (*render)(Camera& camera, void (*firstCallback)(), void (*secondCallback)()) = nullptr;
    // The renderer update manager, lights and probe volumes, once a frame.
    void (*updateAllRenderers)() = nullptr;
    // Reflection probes of the frame, after the off-screen cameras.
    void (*updateReflectionProbes)() = nullptr;
    // The device's graphics jobs are ended (running without rendering).
    void (*endGraphicsJobs)() = nullptr;
};

// A behaviour's entry in the on-render-object list: the owner links and
// unlinks its node; the manager calls `invoke` with `userData`.
struct RenderObjectCallbackNode
{
    RenderObjectCallbackNode* prev = nullptr;
    RenderObjectCallbackNode* next = nullptr;
    void (*invoke)(void* userData) = nullptr;
    void* userData = nullptr;

    bool IsInList() const { return prev != nullptr; }
    // Unlinks the node from whichever list holds it.
    void RemoveFromList();
};

class RenderManager
{
public:
    typedef dynamic_array<int32_t> CameraList;

    static void InitializeClass();
    static void CleanupClass();

    RenderManager();
    ~RenderManager();
    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;

    // Lists the camera (not null), on-screen or off-screen by whether its
    // target texture resolves, behind every camera of its depth.
    void AddCamera(Camera* camera);
    void RemoveCamera(Camera* camera);
    // Applies the changes queued during a loop: removals, then additions.
    void AddRemoveCamerasDelayed();

    const CameraList& GetOnscreenCameras() const { return m_Cameras; }
    const CameraList& GetOffscreenCameras() const { return m_OffScreenCameras; }
    const CameraList& GetCamerasToAdd() const { return m_CamerasToAdd; }
    const CameraList& GetCamerasToRemove() const { return m_CamerasToRemove; }
    bool IsInsideRenderOrCull() const { return m_InsideRenderOrCull; }

    // The camera being (or last) rendered: the reference form must exist.
    Camera& GetCurrentCamera() const;
    Camera* GetCurrentCameraPtr() const;
    void SetCurrentCamera(Camera* camera);
    CameraStackRenderingState* GetCurrentCameraStackState() const { return m_CurrentCameraStackState; }
    void SetCurrentCameraStackState(CameraStackRenderingState* state) { m_CurrentCameraStackState = state; }

    // The per-frame render step: off-screen cameras once, then the
    // on-screen ones for each active display (only display 0 draws). With
    // an active scriptable pipeline both hand their list to it instead.
    void RenderOffscreenCameras();
    void RenderCameras(int displayIndex, void (*firstCallback)(), void (*secondCallback)());
    // True when a scriptable pipeline is active (it then rendered the
    // on-screen cameras of display 0, or -1 for all displays).
    bool RenderCamerasWithScriptableRenderLoop(int displayIndex);

    void UpdateAllRenderers();
    void UpdatePreviousFrameMatrices();
    bool AreCamerasUsingMotionVectors() const;
    void BatchModeUpdate();
    // Implicit-aspect on-screen cameras follow the back buffer's new size.
    void OnWindowSizeHasChanged();

    // Behaviours with an on-render-object method; called once per camera
    // render after the scene. Nodes may unlink themselves or others during
    // the call; nodes linked during it wait for the next call.
    void AddOnRenderObjectCallback(RenderObjectCallbackNode& node);
    void InvokeOnRenderObjectCallbacks();

    // The projectors every camera's render-node extraction asks for a node,
    // in the order they were added, each under the key its node carries.
    // No projector component exists in this build, so at run time the list
    // stays empty. Not owned; a projector must be removed before it dies.
    struct ProjectorEntry
    {
        uint32_t key;
        const Projector* projector;
    };
    // A projector already listed keeps its place and takes the new key; a
    // null projector is refused.
    void AddProjector(uint32_t key, const Projector* projector);
    void RemoveProjector(const Projector* projector);
    const dynamic_array<ProjectorEntry>& GetProjectors() const { return m_Projectors; }

    // Installs (copies) the hooks; the default value removes them. At
    // start the engine's own services are installed: the renderer scene
    // (BeginCameraRender, ApplyPendingAddRemoveNodes), the renderer update
    // manager and the lights (updateAllRenderers), the device's graphics
    // jobs and the intermediate renderer manager; cull, render and
    // updateReflectionProbes start empty.
    static void SetHooks(const RenderManagerHooks& hooks);
    static const RenderManagerHooks& GetHooks();

private:
    // The list's cameras to the pipeline, with the renderer scene's pending
    // changes applied before and after.
    void HandCamerasToPipeline(const CameraList& cameras);
    void RemoveCameraByID(int32_t instanceID);
    void RenderCameraInLoop(Camera& camera, bool destroyResultsFirst, void (*firstCallback)(), void (*secondCallback)());
    // Splits the list into camera stacks and renders them in order, each
    // with its own stack state as the current one.
    void RenderStacks(const CameraList& cameras, bool onScreen, int displayIndex, void (*firstCallback)(), void (*secondCallback)());
    static void RemoveAll(CameraList& list, int32_t instanceID);

    int32_t m_CurrentCamera = 0;
    CameraStackRenderingState* m_CurrentCameraStackState = nullptr;
    CameraList m_Cameras;
    CameraList m_OffScreenCameras;
    CameraList m_CamerasToAdd;
    CameraList m_CamerasToRemove;
    bool m_InsideRenderOrCull = false;
    // The head of the on-render-object list (a sentinel).
    RenderObjectCallbackNode m_OnRenderObjectCallbacks;
    dynamic_array<ProjectorEntry> m_Projectors;
};

// The instance; it must exist.
RenderManager& GetRenderManager();
// The instance or null.
RenderManager* GetRenderManagerPtr();
