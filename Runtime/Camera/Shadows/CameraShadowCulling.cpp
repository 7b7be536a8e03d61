/*
 * Decides whether a camera needs shadow work and, if so, gathers its shadow casting lights and
 * culls casters for them. CullCameraShadowCasters drives this: after a series of early exits it
 * derives the cull data from the scriptable culling parameters and passes it to a
 * CameraShadowCulling object, which it then attaches to the cull results. That object keeps one
 * array of light records, directional lights first and local lights after them, and the two
 * culling stages are given their parts by index. The keyword and range helpers work only on what
 * their callers pass in.
 */
#include "Runtime/Camera/Shadows/CameraShadowCulling.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/ScriptableRenderLoop/ScriptableRenderContext.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/QualitySettings.h"

#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <algorithm>
#include <cmath>

bool ShouldUseShadows()
{
    // Missing quality settings mean no shadows, whereas missing build settings count as a build
    // that kept them.
    const QualitySettings* quality = GetQualitySettingsPtr();
    if (quality == nullptr || quality->GetCurrent().shadows == 0 || quality->GetShadowDistanceForRendering() <= 0.0f)
        return false;
    const BuildSettings* build = GetBuildSettingsPtr();
    return build == nullptr || build->m_HasShadows;
}

bool GetSoftShadowsEnabled()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Shadow level 1 allows shadows but not soft ones; those need a level above 1.
    if (quality == nullptr || quality->GetCurrent().shadows <= 1 || quality->GetCurrent().shadowDistance <= 0.0f)
        return false;
    const BuildSettings* build = GetBuildSettingsPtr();
    return build == nullptr || (build->m_HasShadows && build->m_HasSoftShadows);
}

void SetShadowsKeywords(ShaderPassContext& passContext, int lightType, int shadowType, int projection, bool screenSpace, bool soft)
{
    // Each keyword is either enabled or disabled explicitly, so nothing set for a previous light
    // lingers in the pass context.
    ShaderKeywordSet& k = passContext.keywords;
    if (shadowType == 2 && soft)
        k.Enable(keywords::kShadowsSoft);
    else
        k.Disable(keywords::kShadowsSoft);
    if (projection == kShadowProjectionStableFit && shadowType != 0 && lightType == kLightDirectional)
        k.Enable(keywords::kShadowsSplitSpheres);
    else
        k.Disable(keywords::kShadowsSplitSpheres);
    // Screen space wins over the light type, and exactly one of the three keywords ends up
    // enabled. A point light without screen space gets the cube keyword.
    const uint32_t chosen = screenSpace ? keywords::kShadowsScreen : lightType == kLightPoint ? keywords::kShadowsCube : keywords::kShadowsDepth;
    for (uint32_t keyword : {uint32_t(keywords::kShadowsScreen), uint32_t(keywords::kShadowsCube), uint32_t(keywords::kShadowsDepth)})
    {
        if (keyword == chosen)
            k.Enable(keyword);
        else
            k.Disable(keyword);
    }
}

bool IsObjectWithinShadowRange(const ShadowJobData& data, const AABB& bounds)
{
    const Vector3f& c = bounds.GetCenter();
    const Vector3f& e = bounds.GetExtent();
    const Vector3f& v = data.viewDirection;
    const float depth = Dot(v, c - data.cameraPosition);
    // Half the box's size measured along the view direction, so depth - reach is its nearest
    // point. A box centred at depth 55 with reach 10 starts at 45 and is kept for a shadow
    // distance of 50.
    const float reach = std::abs(v.x) * e.x + std::abs(v.y) * e.y + std::abs(v.z) * e.z;
    if (depth - reach > data.shadowDistance)
        return false;
    if (!data.useShadowCullSphere)
        return true;
    // The squared distance from the sphere centre to the box.
    float d2 = 0.0f;
    // Only the part outside the box counts on each axis: a centre 8 away with extent 3 adds 5 * 5
    // = 25. A sphere centre inside the box gives 0, and comparing squares avoids a root.
    for (int i = 0; i < 3; ++i)
    {
        const float excess = std::abs(data.shadowCullCentre[i] - c[i]) - e[i];
        if (excess > 0.0f)
            d2 += excess * excess;
    }
    return d2 <= data.shadowCullRadiusSq;
}

int FindShadowCastingLights(ActiveLights& lights, dynamic_array<ShadowedLight>& shadowed, size_t begin, size_t end)
{
    // The end is clamped to the list, so a caller may pass a larger bound.
    end = std::min(end, lights.lights.size());
    int added = 0;
    for (size_t i = begin; i < end; ++i)
    {
        ActiveLight& light = lights.lights[i];
        if (light.onScreen != 0 && light.castsShadows != 0 && light.light != nullptr && LightHasShadows(*light.light))
        {
            // Read before the record is appended, so it is that record's index. Light and record
            // then point at each other; after two directional casters, the first local one gets
            // index 2.
            light.shadowedLightIndex = int32_t(shadowed.size());
            ShadowedLight& record = shadowed.emplace_back();
            record.activeLightIndex = int32_t(i);
            ++added;
        }
        else
        {
            light.shadowedLightIndex = -1;
        }
    }
    return added;
}

CameraShadowCulling::CameraShadowCulling() : m_Lights(kMemTempJobAlloc) {}

CameraShadowCulling::~CameraShadowCulling()
{
    for (ShadowedLight& light : m_Lights)
        DestroyShadowedLight(light);
}

void CameraShadowCulling::Cull(ActiveLights& active, bool localLights, const JobFence& sceneCullingFence)
{
    // The records are found first and the pointer handed to the jobs last:
    // the array must not move once a job may read it.
    m_Lights.reserve(active.lights.size());
    // Relies on directional lights coming first in the active list, so that their records also
    // come first.
    const size_t directionalEnd = size_t(active.numDirLights);
    const int directional = FindShadowCastingLights(active, m_Lights, 0, directionalEnd);
    // When local lights are left out, their indices are reset to -1 so that none refers to a stale
    // record.
    if (localLights)
        FindShadowCastingLights(active, m_Lights, directionalEnd, active.GetOnScreenEnd());
    else
        for (size_t i = directionalEnd; i < active.lights.size(); ++i)
            active.lights[i].shadowedLightIndex = -1;

    // The context holds pointers to this object's data and to the caller's light list, so both
    // must stay alive and in place while jobs use them.
    m_Context.data = &m_Data;
    m_Context.activeLights = &active;
    m_Context.shadowedLights = m_Lights.data();
    m_Context.shadowedLightCount = int(m_Lights.size());
    m_Context.sceneCullingFence = sceneCullingFence;
    // Records 0 to directional - 1 go to the first stage and the rest to the second; with 2
    // directional casters out of 5, the local range is 2 to 5, end excluded.
    CullDirectionalShadowCasters(directional, m_Context);
    CullLocalLightShadowCasters(directional, m_Context.shadowedLightCount, m_Context);
}

namespace
{
    // Whether any light of the manager has shadows at all: without one, the
    // cull need not wait for its local-light jobs here.
    bool AnyLightWithShadows()
    {
        const LightManager* manager = GetLightManager();
        if (manager == nullptr)
            return false;
        for (const Light* light = manager->First(); light != nullptr; light = manager->Next(light))
            if (LightHasShadows(light->GetLightData()))
                return true;
        return false;
    }

    // Applies the same test as FindShadowCastingLights and must stay in step with it, but stops at
    // the first match and records nothing.
    bool AnyShadowCastingLight(const ActiveLights& active)
    {
        const size_t end = std::min(active.GetOnScreenEnd(), active.lights.size());
        for (size_t i = 0; i < end; ++i)
        {
            const ActiveLight& light = active.lights[i];
            if (light.onScreen != 0 && light.castsShadows != 0 && light.light != nullptr && LightHasShadows(*light.light))
                return true;
        }
        return false;
    }
}

void CullCameraShadowCasters(const Camera& camera, CullResults& results)
{
    SceneCullingParameters& scene = results.GetSceneCullParameters();
    // The tests that need no light list come first, and each early return leaves the results
    // without a shadow culling object.
    if (!scene.cullLights || !scene.cullShadowCasters || !ShouldUseShadows() || !AnyLightWithShadows())
        return;
    ActiveLights& active = results.GetActiveLightsForShadows();
    if (!AnyShadowCastingLight(active))
        return;
    ScriptableCullingParameters parameters;
    if (!GetScriptableCullingParameters(camera, false, parameters))
        return;

    // Dereferenced without a test because ShouldUseShadows has already returned false for missing
    // quality settings.
    const QualitySettings& quality = *GetQualitySettingsPtr();
    const float shadowDistance = std::min(camera.GetFar(), quality.GetShadowDistanceForRendering());
    // Allocated on the heap because it outlives this function: the results receive the pointer at
    // the end.
    CameraShadowCulling* culling = ZELTO_NEW(CameraShadowCulling, kMemTempJobAlloc)();
    // The data must be filled before Cull, which hands its address to the culling stages.
    SetupShadowCullData(parameters, results.GetShaderReplaceData(), &scene, shadowDistance,
        ShadowProjection(quality.GetCurrent().shadowProjection), culling->GetData());
    // Local lights are searched for casters only off the vertex-lit path
    // and when the build keeps their shadows.
    const BuildSettings* build = GetBuildSettingsPtr();
    const bool localLights = scene.renderPath != 0 && (build == nullptr || build->m_HasLocalLightShadows);
    culling->Cull(active, localLights, results.GetCullingFence());
    results.SetShadowCulling(culling);
}
