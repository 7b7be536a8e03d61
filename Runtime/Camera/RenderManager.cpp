#include "Runtime/Camera/RenderManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/BoundedDrawingMask.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ReflectionProbes/ReflectionProbeAnchorManager.h"
#include "Runtime/Camera/ReflectionProbes/ReflectionProbes.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/FlareGeometry.h"
#include "Runtime/Camera/HaloGeometry.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightProbeProxyVolumeManager.h"
#include "Runtime/Camera/ScriptableRenderLoop/ScriptableRenderContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/IntermediateRenderer.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <algorithm>

namespace
{
    RenderManager* gRenderManager = nullptr;

    // The engine's own services start installed, so the running product
    // reaches them without any set-up: the renderer scene's pending changes
    // around each camera, the renderer update once a frame (and whenever a
    // render asks for it), the device's graphics jobs when running without
    // rendering, and the intermediate renderers: each camera's per-frame
    // renderers are dropped after it rendered, all of them when running
    // without rendering, and a destroyed camera's list goes away. Cull and
    // render stay empty: the built-in ones run. The reflection probes'
    // frame goes to the current script-side reflection system.
    RenderManagerHooks MakeDefaultHooks()
    {
        RenderManagerHooks hooks;
        hooks.beginCameraRender = [] { GetRendererScene().BeginCameraRender(); };
        hooks.applyPendingAddRemoveNodes = [] {
            if (RendererScene* scene = GetRendererScenePtr())
                scene->ApplyPendingAddRemoveNodes();
        };
        hooks.updateAllRenderers = [] {
            if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
            {
                RendererScene& scene = GetRendererScene();
                manager->OncePerFrameUpdate(scene);
                manager->UpdateAll(scene);
            }
            if (LightManager* lights = GetLightManager())
                lights->UpdateAllLightTransformData();
            if (LightProbeProxyVolumeManager* volumes = GetLightProbeProxyVolumeManager())
                volumes->Update();
            if (ReflectionProbeAnchorManager* anchors = ReflectionProbeAnchorManager::Get())
                anchors->UpdateCachedReflectionProbes();
        };
        hooks.endGraphicsJobs = [] { GfxDevice::EndGraphicsJobs(kGfxJobsSyncEndOfFrame); };
        hooks.updateReflectionProbes = [] { ReflectionProbes::Update(); };
        hooks.clearIntermediateRenderers = [](int32_t cameraInstanceID) {
            if (IntermediateRendererManager* manager = GetIntermediateRendererManagerPtr())
                manager->ClearIntermediateRenderers(cameraInstanceID, 0);
        };
        hooks.clearAllIntermediateRenderers = [] {
            if (IntermediateRendererManager* manager = GetIntermediateRendererManagerPtr())
                manager->ClearAllIntermediateRenderers();
        };
        hooks.removeIntermediateRenderers = [](int32_t cameraInstanceID) {
            if (IntermediateRendererManager* manager = GetIntermediateRendererManagerPtr())
                manager->RemoveIntermediateRenderers(cameraInstanceID);
        };
        return hooks;
    }
    RenderManagerHooks s_Hooks = MakeDefaultHooks();

    profiling::Marker s_CameraRenderMarker(0, "Camera.Render", 8);
    // The whole off-screen camera walk of a frame, for a listener that
    // measures what the off-screen passes cost the main thread.
    profiling::Marker s_OffscreenCamerasMarker(0, "Camera.RenderOffscreen", 0);

    Camera* ResolveCamera(int32_t instanceID)
    {
        Object* object = InstanceIDToObject(instanceID);
        return object != nullptr && object->Is<Camera>() ? static_cast<Camera*>(object) : nullptr;
    }

    // The marker and, on a device, a GPU event of the same scope.
    class CameraRenderScope
    {
    public:
        CameraRenderScope() : m_Device(GetGfxDevice())
        {
            profiler_begin(&s_CameraRenderMarker);
            if (m_Device != nullptr)
                m_Device->BeginProfileEvent(&s_CameraRenderMarker);
        }
        ~CameraRenderScope()
        {
            if (m_Device != nullptr)
                m_Device->EndProfileEvent(&s_CameraRenderMarker);
            profiler_end(&s_CameraRenderMarker);
        }
        CameraRenderScope(const CameraRenderScope&) = delete;
        CameraRenderScope& operator=(const CameraRenderScope&) = delete;

    private:
        GfxDevice* m_Device;
    };

    // Sets the flag for the scope of a built-in loop.
    class InsideLoopScope
    {
    public:
        explicit InsideLoopScope(bool& flag) : m_Flag(flag) { m_Flag = true; }
        ~InsideLoopScope() { m_Flag = false; }
        InsideLoopScope(const InsideLoopScope&) = delete;
        InsideLoopScope& operator=(const InsideLoopScope&) = delete;

    private:
        bool& m_Flag;
    };
}

void RenderObjectCallbackNode::RemoveFromList()
{
    if (prev == nullptr)
        return;
    prev->next = next;
    next->prev = prev;
    prev = nullptr;
    next = nullptr;
}

// ---- life ------------------------------------------------------------------------------------------

void RenderManager::InitializeClass()
{
    if (gRenderManager == nullptr)
        gRenderManager = ZELTO_NEW(RenderManager, kMemManager)();
    InitializeHaloManager();
    InitializeFlareManager();
}

void RenderManager::CleanupClass()
{
    CleanupHaloManager();
    CleanupFlareManager();
    if (gRenderManager == nullptr)
        return;
    ZELTO_DELETE(gRenderManager, kMemManager);
    gRenderManager = nullptr;
}

RenderManager::RenderManager()
    : m_Cameras(kMemManager), m_OffScreenCameras(kMemManager), m_CamerasToAdd(kMemManager), m_CamerasToRemove(kMemManager)
{
    m_OnRenderObjectCallbacks.prev = &m_OnRenderObjectCallbacks;
    m_OnRenderObjectCallbacks.next = &m_OnRenderObjectCallbacks;
}

RenderManager::~RenderManager()
{
    // Nodes still linked are let go: their links become null.
    while (m_OnRenderObjectCallbacks.next != &m_OnRenderObjectCallbacks)
        m_OnRenderObjectCallbacks.next->RemoveFromList();
}

RenderManager& GetRenderManager()
{
    return *gRenderManager;
}

RenderManager* GetRenderManagerPtr()
{
    return gRenderManager;
}

void RenderManager::SetHooks(const RenderManagerHooks& hooks)
{
    s_Hooks = hooks;
}

const RenderManagerHooks& RenderManager::GetHooks()
{
    return s_Hooks;
}

// ---- the lists ------------------------------------------------------------------------------------------

void RenderManager::RemoveAll(CameraList& list, int32_t instanceID)
{
    list.erase(std::remove(list.begin(), list.end(), instanceID), list.end());
}

void RenderManager::AddCamera(Camera* camera)
{
    if (camera == nullptr)
        return;
    const int32_t id = camera->GetInstanceID();
    if (m_InsideRenderOrCull)
    {
        RemoveAll(m_CamerasToRemove, id);
        m_CamerasToAdd.push_back(id);
        return;
    }
    RemoveAll(m_CamerasToAdd, id);
    RemoveAll(m_CamerasToRemove, id);
    RemoveAll(m_Cameras, id);
    RemoveAll(m_OffScreenCameras, id);

    CameraList& list = camera->GetTargetTexture() != nullptr ? m_OffScreenCameras : m_Cameras;
    const float depth = camera->GetDepth();
    auto position = list.end();
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        const Camera* other = ResolveCamera(*it);
        if (other != nullptr && other->GetDepth() > depth)
        {
            position = it;
            break;
        }
    }
    list.insert(position, 1, id);
}

void RenderManager::RemoveCamera(Camera* camera)
{
    RemoveCameraByID(camera != nullptr ? camera->GetInstanceID() : 0);
}

void RenderManager::RemoveCameraByID(int32_t id)
{
    RemoveAll(m_CamerasToAdd, id);
    RemoveAll(m_CamerasToRemove, id);
    if (m_InsideRenderOrCull)
    {
        m_CamerasToRemove.push_back(id);
    }
    else
    {
        RemoveAll(m_Cameras, id);
        RemoveAll(m_OffScreenCameras, id);
    }
    if (!m_InsideRenderOrCull && m_CurrentCamera == id && id != 0)
        m_CurrentCamera = m_Cameras.empty() ? 0 : m_Cameras[0];
}

void RenderManager::AddRemoveCamerasDelayed()
{
    // The queues are taken first (their storage moves, nothing is copied):
    // the calls below queue nothing (the flag is clear), but they do edit
    // the queues. The storage goes back afterwards, emptied, to be reused.
    CameraList removals(kMemManager);
    removals.swap(m_CamerasToRemove);
    // By ID, not by resolving: a camera destroyed while cameras rendered
    // must leave the lists too, or its dead entry would stay there for good.
    for (int32_t id : removals)
        RemoveCameraByID(id);
    removals.clear();
    m_CamerasToRemove.swap(removals);
    CameraList additions(kMemManager);
    additions.swap(m_CamerasToAdd);
    for (int32_t id : additions)
        if (Camera* camera = ResolveCamera(id))
            AddCamera(camera);
    additions.clear();
    m_CamerasToAdd.swap(additions);
}

Camera& RenderManager::GetCurrentCamera() const
{
    return *ResolveCamera(m_CurrentCamera);
}

Camera* RenderManager::GetCurrentCameraPtr() const
{
    return ResolveCamera(m_CurrentCamera);
}

void RenderManager::SetCurrentCamera(Camera* camera)
{
    m_CurrentCamera = camera != nullptr ? camera->GetInstanceID() : 0;
}

// ---- the camera loops -------------------------------------------------------------------------------

void RenderManager::RenderCameraInLoop(Camera& camera, bool destroyResultsFirst, void (*firstCallback)(), void (*secondCallback)())
{
    (void)destroyResultsFirst;  // no intermediate renderers outlive the results here
    CameraRenderScope scope;
    if (s_Hooks.beginCameraRender != nullptr)
        s_Hooks.beginCameraRender();
    m_CurrentCamera = camera.GetInstanceID();
    const int32_t id = camera.GetInstanceID();
    if (m_CurrentCameraStackState != nullptr)
        m_CurrentCameraStackState->SetCurrentCamera(&camera);
    {
        CullResults results;
        if (camera.GetEnabled())
        {
            if (s_Hooks.cull != nullptr)
                s_Hooks.cull(camera);
            else
                camera.Cull(results, 0);
        }
        // The culling callbacks may have disabled (or destroyed) the camera.
        Camera* live = ResolveCamera(id);
        if (live != nullptr && live->GetEnabled())
        {
            if (s_Hooks.render != nullptr)
            {
                s_Hooks.render(*live, firstCallback, secondCallback);
            }
            else if (ShaderPassContext* passContext = GetSharedPassContext())
            {
                live->UpdateVelocity();
                live->CustomRender(results, *passContext, Camera::kRenderFlagSetRenderTarget, nullptr, firstCallback, secondCallback);
            }
        }
    }
    if (s_Hooks.clearIntermediateRenderers != nullptr)
        s_Hooks.clearIntermediateRenderers(id);
    if (s_Hooks.applyPendingAddRemoveNodes != nullptr)
        s_Hooks.applyPendingAddRemoveNodes();
}

void RenderManager::RenderStacks(const CameraList& cameras, bool onScreen, int displayIndex, void (*firstCallback)(),
                                 void (*secondCallback)())
{
    CameraStacks stacks(kMemTempAlloc);
    FindCameraStacks(cameras, stacks);
    for (size_t i = 0; i < stacks.size(); ++i)
    {
        // The state lives for this stack only.
        CameraStackRenderingState state;
        m_CurrentCameraStackState = &state;
        state.BeginRenderingStack(stacks[i], i == 0);
        for (const PPtr<Camera>& entry : stacks[i].cameras)
        {
            const int32_t id = entry.GetInstanceID();
            Camera* camera = ResolveCamera(id);
            if (camera == nullptr || !camera->GetEnabled())
                continue;
            if (onScreen && displayIndex != 0)
                continue;
            if (onScreen && camera->GetStereoEnabled())
            {
                // Stereo cameras need an XR device to draw; only the
                // per-frame clean-up runs for them.
                if (s_Hooks.clearIntermediateRenderers != nullptr)
                    s_Hooks.clearIntermediateRenderers(id);
                if (s_Hooks.applyPendingAddRemoveNodes != nullptr)
                    s_Hooks.applyPendingAddRemoveNodes();
                continue;
            }
            RenderCameraInLoop(*camera, onScreen, firstCallback, secondCallback);
        }
        state.EndStereoRendering();
        state.ReleaseResources();
        m_CurrentCameraStackState = nullptr;
    }
}

void RenderManager::HandCamerasToPipeline(const CameraList& cameras)
{
    // A camera gone since it was listed stays in as a null element: the
    // pipeline sees the list as it is.
    dynamic_array<Camera*> handed(kMemTempAlloc);
    handed.reserve(cameras.size());
    for (int32_t id : cameras)
    {
        CameraRenderScope scope;
        handed.push_back(ResolveCamera(id));
    }
    if (handed.empty())
        return;
    if (s_Hooks.beginCameraRender != nullptr)
        s_Hooks.beginCameraRender();
    {
        ScriptableRenderContext context;
        context.ExtractAndExecuteRenderPipeline(handed, nullptr, nullptr);
    }
    if (s_Hooks.applyPendingAddRemoveNodes != nullptr)
        s_Hooks.applyPendingAddRemoveNodes();
}

bool RenderManager::RenderCamerasWithScriptableRenderLoop(int displayIndex)
{
    if (!ScriptableRenderContext::ShouldUseRenderPipeline())
        return false;
    // Only display 0 draws; a pipeline asked for another display gets no
    // camera but still owns the frame.
    if (displayIndex == -1 || displayIndex == 0)
        HandCamerasToPipeline(m_Cameras);
    return true;
}

void RenderManager::RenderOffscreenCameras()
{
    ProfilerMarkerScope marker(s_OffscreenCamerasMarker);
    if (ScriptableRenderContext::ShouldUseRenderPipeline())
    {
        // The pipeline renders the off-screen cameras itself; no built-in
        // loop runs, so list changes apply at once meanwhile.
        if (s_Hooks.updateReflectionProbes != nullptr)
            s_Hooks.updateReflectionProbes();
        HandCamerasToPipeline(m_OffScreenCameras);
        return;
    }
    {
        InsideLoopScope inside(m_InsideRenderOrCull);
        const MaskedDrawingWalk masks;
        // The list does not change under the walk: every change requested
        // meanwhile waits for the loop's end.
        RenderStacks(m_OffScreenCameras, false, 0, nullptr, nullptr);
        if (s_Hooks.updateReflectionProbes != nullptr)
            s_Hooks.updateReflectionProbes();
    }
    AddRemoveCamerasDelayed();
}

void RenderManager::RenderCameras(int displayIndex, void (*firstCallback)(), void (*secondCallback)())
{
    if (RenderCamerasWithScriptableRenderLoop(displayIndex))
        return;
    {
        InsideLoopScope inside(m_InsideRenderOrCull);
        const MaskedDrawingWalk masks;
        // One pass: no XR device is registered. All on-screen cameras draw
        // to display 0 (their own target display is not consulted) and none
        // for another display.
        RenderStacks(m_Cameras, true, displayIndex, firstCallback, secondCallback);
    }
    AddRemoveCamerasDelayed();
}

// ---- per-frame services ----------------------------------------------------------------------------

void RenderManager::UpdateAllRenderers()
{
    if (s_Hooks.updateAllRenderers != nullptr)
        s_Hooks.updateAllRenderers();
}

void RenderManager::UpdatePreviousFrameMatrices()
{
    for (const CameraList* list : {&m_Cameras, &m_OffScreenCameras})
        for (int32_t id : *list)
            if (Camera* camera = ResolveCamera(id))
                camera->UpdatePreviousViewProjectionMatrix();
}

bool RenderManager::AreCamerasUsingMotionVectors() const
{
    for (const CameraList* list : {&m_Cameras, &m_OffScreenCameras})
        for (int32_t id : *list)
        {
            const Camera* camera = ResolveCamera(id);
            if (camera != nullptr && camera->GetEnabled() && (camera->GetDepthTextureMode() & kDepthTexMotionVectorsBit) != 0)
                return true;
        }
    return false;
}

void RenderManager::BatchModeUpdate()
{
    if (s_Hooks.clearAllIntermediateRenderers != nullptr)
        s_Hooks.clearAllIntermediateRenderers();
    if (s_Hooks.endGraphicsJobs != nullptr)
        s_Hooks.endGraphicsJobs();
}

void RenderManager::OnWindowSizeHasChanged()
{
    for (int32_t id : m_Cameras)
        if (Camera* camera = ResolveCamera(id))
            if (camera->GetImplicitAspect())
                camera->ResetAspect();
}

// ---- on-render-object callbacks ---------------------------------------------------------------------

void RenderManager::AddProjector(uint32_t key, const Projector* projector)
{
    if (projector == nullptr)
        return;
    for (ProjectorEntry& entry : m_Projectors)
        if (entry.projector == projector)
        {
            entry.key = key;
            return;
        }
    m_Projectors.push_back(ProjectorEntry{key, projector});
}

void RenderManager::RemoveProjector(const Projector* projector)
{
    for (size_t i = 0; i < m_Projectors.size(); ++i)
        if (m_Projectors[i].projector == projector)
        {
            m_Projectors.erase(m_Projectors.begin() + i);
            return;
        }
}

void RenderManager::AddOnRenderObjectCallback(RenderObjectCallbackNode& node)
{
    node.RemoveFromList();
    RenderObjectCallbackNode& head = m_OnRenderObjectCallbacks;
    node.prev = head.prev;
    node.next = &head;
    head.prev->next = &node;
    head.prev = &node;
}

void RenderManager::InvokeOnRenderObjectCallbacks()
{
    RenderObjectCallbackNode& head = m_OnRenderObjectCallbacks;
    if (head.next == &head)
        return;
    // The whole list moves onto the iterator's own head; each step takes
    // the next node off it, links it back at the end of the real list and
    // only then calls it. A node unlinked during a call (itself or another)
    // is simply gone from whichever list held it; nodes added during the
    // walk join the real list and wait for the next call.
    RenderObjectCallbackNode pending;
    pending.prev = head.prev;
    pending.next = head.next;
    head.next->prev = &pending;
    head.prev->next = &pending;
    head.prev = &head;
    head.next = &head;
    while (pending.next != &pending)
    {
        RenderObjectCallbackNode* node = pending.next;
        node->RemoveFromList();
        AddOnRenderObjectCallback(*node);
        if (node->invoke != nullptr)
            node->invoke(node->userData);
    }
}
