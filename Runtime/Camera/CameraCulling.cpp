// The camera side of culling: the cull request, the per-camera culling
// parameters, the renderer sets handed to the culling jobs, the "OnPreCull"
// notification, the replacement-shader hand-off, the shadow-culling set-up
// and the recursion guard. The culling jobs are CullResults'.
//
// This build registers no occlusion kit, terrain manager or culling groups:
// their steps find nothing to do, and their renderer sets stay empty. LOD
// groups, intermediate renderers and batch renderer groups take part.
#include "Runtime/Camera/Camera.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingGroup.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Shadows/CameraShadowCulling.h"
#include "Runtime/Graphics/IntermediateRenderer.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderTags.h"

#include <algorithm>
#include <cstring>

namespace
{
    // The renderer sets of a cull: static scene, dynamic scene, the scene's
    // intermediate renderers, the camera's intermediate renderers, two
    // terrain sources, the sprite renderer group, and from 7 on one per batch
    // renderer group.
    enum { kRendererSetCount = 7 };

    // Clears the flag however the cull ends.
    class CullingFlagScope
    {
    public:
        explicit CullingFlagScope(bool& flag) : m_Flag(flag) { m_Flag = true; }
        ~CullingFlagScope() { m_Flag = false; }
        CullingFlagScope(const CullingFlagScope&) = delete;
        CullingFlagScope& operator=(const CullingFlagScope&) = delete;

    private:
        bool& m_Flag;
    };

    // The LOD groups' part of a cull: transform changes applied, then one
    // LODDataArray per LOD group manager for this camera (only the global
    // manager exists here), then stale camera data collected.
    void PrepareLODCullingData(CullResults& results, int32_t cameraID, const LODParameters& parameters)
    {
        LODGroupManager::UpdateLODGroupComponents();
        dynamic_array<LODDataArray>& arrays = results.GetLODDataArrays();
        arrays.resize_initialized(std::max<size_t>(GetLODGroupManagerIDPoolSize(), 1), LODDataArray());
        if (LODGroupManager* manager = GetLODGroupManagerPtr())
        {
            const TimeManager* time = GetTimeManagerPtr();
            arrays[manager->GetManagerIndex()] = manager->CalculateLODDataArray(cameraID, parameters, time != nullptr ? time->GetDeltaTime() : 0.0f);
            manager->GarbageCollectCameraLODData();
        }
        results.GetSceneCullParameters().lodDataArrays = arrays.data();
    }
}

void SendCameraMessageAndScriptCallback(Camera& camera, MessageIdentifierLookup& message, ScriptingMethodPtr (*method)(const CoreScriptingClasses&))
{
    if (GameObject* gameObject = camera.GetGameObjectPtr())
    {
        if (const MessageIdentifier* identifier = message.Get())
        {
            MessageData data;
            gameObject->SendMessageAny(*identifier, data);
        }
    }
    // Only while the script runtime is up: asking for the table before it
    // would build it empty and keep it so for the runtime that starts later.
    const MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr || manager->IsShuttingDown() || !IsCoreScriptingClassesBuilt())
        return;
    ScriptingMethodPtr scriptMethod = method(*GetCoreScriptingClassesPtr());
    if (scriptMethod == nullptr)
        return;
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(&camera);
    if (wrapper == nullptr)
        return;
    ScriptingInvocation invocation(scriptMethod);
    invocation.Arguments().AddObject(wrapper);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
}

void Camera::Cull(CullResults& results, uint32_t options)
{
    CameraCullingParameters request;
    request.camera = this;
    request.cullingOptions = options | kCullFlagNeedsLighting | kCullFlagNeedsReflectionProbes;
    if (m_State.m_OcclusionCulling)
        request.cullingOptions |= kCullFlagOcclusionCull;
    CustomCull(request, results, true);
}

void Camera::StandaloneCull(Shader* replacementShader, const char* replacementTag, CullResults& results)
{
    CameraCullingParameters request;
    request.camera = this;
    request.cullingOptions = kCullFlagForceEvenIfCameraIsNotActive | kCullFlagNeedsLighting | kCullFlagNeedsReflectionProbes;
    if (m_State.m_OcclusionCulling)
        request.cullingOptions |= kCullFlagOcclusionCull;
    if (replacementShader != nullptr)
    {
        request.replacementShader = replacementShader;
        request.replacementTag = replacementTag != nullptr && replacementTag[0] != '\0' ? shadertag::GetShaderTagID(replacementTag).id : 0;
    }
    CustomCull(request, results, true);
}

bool Camera::SendOnPreCullMessage(uint32_t cullingOptions)
{
    RenderManager* manager = GetRenderManagerPtr();
    Camera* previousCamera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    CameraStackRenderingState* previousState = manager != nullptr ? manager->GetCurrentCameraStackState() : nullptr;
    const int32_t id = GetInstanceID();
    static MessageIdentifierLookup s_OnPreCull("OnPreCull");
    SendCameraMessageAndScriptCallback(*this, s_OnPreCull, [](const CoreScriptingClasses& c) { return c.camera_FireOnPreCull; });
    // A handler may have destroyed the camera.
    Object* self = InstanceIDToObject(id);
    if (self != this)
        return false;
    if ((cullingOptions & kCullFlagForceEvenIfCameraIsNotActive) == 0)
    {
        GameObject* gameObject = GetGameObjectPtr();
        if (gameObject == nullptr || !gameObject->IsActive() || !GetEnabled())
            return false;
    }
    if (manager != nullptr && manager->GetCurrentCameraPtr() != previousCamera)
    {
        manager->SetCurrentCamera(previousCamera);
        manager->SetCurrentCameraStackState(previousState);
    }
    return true;
}

void Camera::CalculateCullingParameters(CullingParameters& parameters) const
{
    const Matrix4x4f& cullingMatrix = GetCullingMatrix();
    parameters.worldToClipMatrix = cullingMatrix;
    parameters.position = GetPosition();
    Vector4f planes[6];
    float baseFarDistance = 0.0f;
    CalculateFrustumPlanes(planes, cullingMatrix, m_State.m_FarClip, baseFarDistance, false);
    LODParameters lod;
    lod.cameraPosition = parameters.position;
    lod.fieldOfView = GetUsePhysicalProperties() ? m_GateFittedFieldOfView : m_State.m_FieldOfView;
    lod.isOrthographic = m_State.m_Orthographic ? 1 : 0;
    lod.orthoSize = m_State.m_OrthographicSize;
    lod.cameraPixelHeight = int32_t(GetCameraRect(true).height);
    Plane cullingPlanes[6];
    for (int i = 0; i < 6; ++i)
        cullingPlanes[i] = Plane(planes[i].x, planes[i].y, planes[i].z, planes[i].w);
    CalculateCustomCullingParameters(parameters, lod, m_State.m_CullingMask.m_Bits, GetSceneCullingMask(), cullingPlanes, 6);
    CalculateLayerCullDistances(parameters, m_State.m_LayerCullDistances, m_State.m_LayerCullSpherical, m_State.m_FarClip, baseFarDistance);
}

void Camera::CustomCull(const CameraCullingParameters& request, CullResults& results, bool sendOnPreCull)
{
    if (m_IsCulling)
    {
        GameObject* gameObject = GetGameObjectPtr();
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                   "Recursive culling with the same camera is not possible for camera with name '%s'.",
                                   gameObject != nullptr ? gameObject->GetName() : "");
        return;
    }
    const int32_t id = GetInstanceID();
    if (!IsValidToRender())
        return;
    if (sendOnPreCull && !SendOnPreCullMessage(request.cullingOptions))
        return;
    if (InstanceIDToObject(id) != this)
        return;
    CullingFlagScope culling(m_IsCulling);

    // Parameters: no occlusion tome without an occlusion kit.
    SceneCullingParameters& scene = results.GetSceneCullParameters();
    results.Init(nullptr);
    CalculateCullingParameters(scene.cullingParameters);
    scene.umbraTome = nullptr;
    scene.umbraGateState = nullptr;
    scene.cullLights = (request.cullingOptions & kCullFlagNeedsLighting) != 0;
    scene.cullReflectionProbes = (request.cullingOptions & kCullFlagNeedsReflectionProbes) != 0;
    scene.stereo = (request.cullingOptions & kCullFlagStereo) != 0;
    scene.renderPath = CalculateRenderingPath();
    // No lightmap settings with a shadow mask exist in this build.
    results.SetUseShadowMask(false);

    // The script side's culling groups of this camera learn what it sees
    // before the scene is culled.
    if (CullingGroupManager* groups = GetCullingGroupManager())
        groups->CullAndSendEvents(scene.cullingParameters, GetInstanceID());

    // The renderers are brought up to date before their bounds are read.
    RendererScene& rendererScene = GetRendererScene();
    if (RendererUpdateManager* updates = GetRendererUpdateManagerPtr())
        updates->UpdateAll(rendererScene);

    const int setCount = kRendererSetCount + BatchRendererGroup::GroupCount();
    RendererCullData* sets = static_cast<RendererCullData*>(
        ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(RendererCullData) * size_t(setCount), alignof(RendererCullData)));
    for (int i = 0; i < kRendererSetCount; ++i)
        sets[i] = RendererCullData();
    FillBatchRendererGroupSets(sets + kRendererSetCount);
    sets[1].bounds = rendererScene.GetDynamicBoundingBoxes();
    sets[1].nodes = rendererScene.GetDynamicSceneNodes();
    sets[1].count = uint64_t(std::max(0, rendererScene.GetDynamicObjectCount()));
    const IntermediateRenderers& sceneIntermediate = rendererScene.GetIntermediateRenderers();
    sets[2].bounds = sceneIntermediate.GetBoundingBoxes();
    sets[2].nodes = sceneIntermediate.GetSceneNodes();
    sets[2].count = sceneIntermediate.GetCount();
    if (IntermediateRendererManager* intermediate = GetIntermediateRendererManagerPtr())
    {
        // Looked up, not created: a camera that never drew anything keeps
        // no list.
        if (const IntermediateRenderers* own = intermediate->FindIntermediateRenderers(GetInstanceID()))
        {
            sets[3].bounds = own->GetBoundingBoxes();
            sets[3].nodes = own->GetSceneNodes();
            sets[3].count = own->GetCount();
        }
    }
    if (results.GetCullingOutput().visible == nullptr)
        CreateCullingOutput(sets, setCount, results.GetCullingOutput());
    results.InitDynamic(sets, setCount);
    PrepareLODCullingData(results, GetInstanceID(), scene.cullingParameters.lodParameters);

    // Replacement shader: the request's, else the camera's own.
    ShaderReplaceData& replace = results.GetShaderReplaceData();
    replace = ShaderReplaceData();
    if (request.replacementShader != nullptr)
    {
        replace.replacementShader = request.replacementShader;
        replace.replacementTag = ShaderTagID(request.replacementTag);
    }
    else if (Shader* own = GetReplacementShader())
    {
        replace.replacementShader = own;
        replace.replacementTag = m_State.m_ReplacementTag.empty() ? ShaderTagID() : shadertag::GetShaderTagID(m_State.m_ReplacementTag.c_str());
    }

    if (scene.cullLights)
    {
        ShadowCullData* shadow = ZELTO_NEW(ShadowCullData, kMemTempJobAlloc)();
        // Both are the camera's own clip matrix: worked out once.
        shadow->worldToClip = GetWorldToClipMatrix();
        shadow->cameraWorldToClip = shadow->worldToClip;
        shadow->position = GetPosition();
        shadow->farPlane = m_State.m_FarClip;
        const QualitySettings* quality = GetQualitySettingsPtr();
        shadow->shadowDistance = std::min(m_State.m_FarClip, quality != nullptr ? quality->GetShadowDistanceForRendering() : m_State.m_FarClip);
        shadow->projectionType = quality != nullptr ? quality->GetCurrent().shadowProjection : 1;
        shadow->sceneCullParameters = &scene;
        results.SetShadowCullData(shadow);

        LightCullingCamera lights;
        lights.position = shadow->position;
        // The camera looks down its -z: the view direction is minus the
        // camera z axis in world space.
        const Vector4f back = GetWorldToCameraMatrix().GetRow(2);
        lights.viewDirection = Vector3f(-back.x, -back.y, -back.z);
        lights.nearClip = m_State.m_NearClip;
        lights.farClip = m_State.m_FarClip;
        lights.shadowDistance = shadow->shadowDistance;
        lights.worldToClip = shadow->worldToClip;
        results.CullLights(lights);
    }

    results.CullScene();
    // After the lights: only lights that cast shadows here start caster culling.
    CullCameraShadowCasters(*this, results);
    results.SetCulled(true);
}
