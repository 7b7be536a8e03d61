/*
 * Collects the lights that matter to one camera into an ActiveLights list: directional lights
 * first, then on-screen local lights, then off-screen ones. CullLights walks the light manager
 * twice, adds the directional lights at once, and hands the local lights to range jobs that test
 * bounding spheres against the culling planes. A combine job then packs the ranges, applies the
 * visible-light limit and appends the results, so the list is complete only after the fence passed
 * to CullLights has finished. Entries hold references to shared light data, which Clear gives
 * back. The counters describe consecutive runs of the array, so the order of appending matters as
 * much as the numbers.
 */
#include "Runtime/Camera/ActiveLights.h"

#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Geometry/BoundingUtils.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Pools/BatchAllocator.h"

#include <algorithm>
#include <cmath>
#include <limits>

void ActiveLights::Clear()
{
    // The references have to be returned while the array still holds the pointers. An entry may
    // have a null light, so each one is checked.
    for (size_t i = 0; i < lights.size(); ++i)
        if (lights[i].light != nullptr)
            lights[i].light->Release();
    lights.clear_dealloc();
    hasMainLight = 0;
    numDirLights = numOnScreenSpotLights = numOnScreenPointLights = numOnScreenAreaLights = 0;
    numOffScreenSpotLights = numOffScreenPointLights = numOffScreenAreaLights = 0;
    hasShadowedDirLight = hasShadowMaskDirLight = hasShadowMaskLocalLight = 0;
}

void ActiveLights::CopyFrom(const ActiveLights& o)
{
    Clear();
    lights.assign(o.lights.begin(), o.lights.end());
    // The assignment copies bare pointers. Both lists will release them in their own Clear, so
    // this one needs a reference of its own for each.
    for (size_t i = 0; i < lights.size(); ++i)
        if (lights[i].light != nullptr)
            lights[i].light->AddRef();
    hasMainLight = o.hasMainLight;
    numDirLights = o.numDirLights;
    numOnScreenSpotLights = o.numOnScreenSpotLights;
    numOnScreenPointLights = o.numOnScreenPointLights;
    numOnScreenAreaLights = o.numOnScreenAreaLights;
    numOffScreenSpotLights = o.numOffScreenSpotLights;
    numOffScreenPointLights = o.numOffScreenPointLights;
    numOffScreenAreaLights = o.numOffScreenAreaLights;
    hasShadowedDirLight = o.hasShadowedDirLight;
    hasShadowMaskDirLight = o.hasShadowMaskDirLight;
    hasShadowMaskLocalLight = o.hasShadowMaskLocalLight;
}

namespace
{
    float Luminance(const SharedLightData& light)
    {
        // The weights add up to 1, so a white light of intensity 2 gives 2, while a pure green one
        // of the same intensity gives 1.18.
        const ColorRGBAf& c = light.m_Color;
        return light.m_Intensity * (0.3f * c.r + 0.59f * c.g + 0.11f * c.b);
    }

    bool IsShadowMaskLight(const SharedLightData& light)
    {
        // Both conditions are needed: the mixing mode counts only for a light whose bake type is
        // mixed.
        return light.m_BakingOutput.lightmapBakeMode.lightmapBakeType == kLightmapBakeTypeMixed &&
               light.m_BakingOutput.lightmapBakeMode.mixedLightingMode == kMixedLightingModeShadowmask;
    }

    // Fills the fields that directional and local lights share. Bounds, screen rectangles, fade
    // and shadow casting are left to the two setup functions that call this, and the light pointer
    // to their callers.
    void CopyCommon(const SharedLightData& light, ActiveLight& out)
    {
        out.probeOcclusionLightIndex = light.m_BakingOutput.probeOcclusionLightIndex;
        out.occlusionMaskChannel = light.m_BakingOutput.occlusionMaskChannel;
        out.lightmapBakeType = light.m_BakingOutput.lightmapBakeMode.lightmapBakeType;
        out.mixedLightingMode = light.m_BakingOutput.lightmapBakeMode.mixedLightingMode;
        out.isBaked = light.m_BakingOutput.isBaked ? 1 : 0;
        out.lightmapModeForRender = GetLightmapModeForRender(light);
        out.cullingMask = light.m_CullingMask;
        out.hasCookie = light.m_HasCookie ? 1 : 0;
        out.cookie = light.m_CookieTextureRef;
        out.renderMode = light.m_RenderMode;
        out.lightType = light.m_Type;
        out.luminance = Luminance(light);
        out.shadowedLightIndex = -1;
    }

    // The unit cube around a sphere: six quadrilaterals, -z, +z, -x, +x, -y, +y.
    int ComputeSphereHull(const Vector4f& s, uint8_t* counts, Vector3f* v)
    {
        const Vector3f c(s.x, s.y, s.z);
        const float r = s.w;
        const Vector3f lo = c - Vector3f(r, r, r), hi = c + Vector3f(r, r, r);
        const Vector3f quads[6][4] = {
            {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}},
            {{lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}},
            {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}},
            {{hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}},
            {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}},
            {{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
        };
        for (int f = 0; f < 6; ++f)
        {
            counts[f] = 4;
            for (int k = 0; k < 4; ++k)
                v[f * 4 + k] = quads[f][k];
        }
        return 6;
    }

    // Returns the world-space sphere used for culling, with the centre in xyz and the radius in w.
    // It reads the light's transform, so that must be up to date before the call.
    Vector4f LocalLightSphere(const SharedLightData& light)
    {
        // The override's centre is in the light's own space and is moved to world space, but its
        // radius is used as given, without applying the matrix's scale.
        if (light.m_UseBoundingSphereOverride)
        {
            const Vector4f& o = light.m_BoundingSphereOverride;
            const Vector3f c = light.m_LightToWorld.MultiplyPoint3(Vector3f(o.x, o.y, o.z));
            return Vector4f(c.x, c.y, c.z, o.w);
        }
        const Vector3f p = light.GetWorldPosition();
        float radius = GetLightRange(light);
        // The range is measured along the cone's axis, while the rim of the far cap lies further
        // from the apex, by 1 / cos(half angle). With range 10 and a half angle of 60 degrees the
        // radius becomes 20.
        if (light.m_Type == kLightSpot)
            radius *= light.m_InvCosHalfSpotAngle;
        return Vector4f(p.x, p.y, p.z, radius);
    }

    // The result indexes the three-entry counter tables in AddLocalLights and sets the order of
    // the groups: spot, point, then everything else.
    int GroupOf(int type) { return type == kLightSpot ? 0 : type == kLightPoint ? 1 : 2; }

    // One camera's local-light culling, from scheduling to the combine job.
    // The record and its per-light arrays are one block (temporary job
    // memory), freed by the combine job.
    struct LocalLightCulling
    {
        // Written by the combine job, so the caller's list must outlive the scheduled work.
        ActiveLights* out = nullptr;
        // Held by value, like the planes below, so that the jobs do not depend on the caller's
        // objects.
        LightCullingCamera camera;
        Plane planes[CullingParameters::kMaxCullingPlanes];
        int planeCount = 0;
        // A negative value means no limit, and zero drops all the visible local lights.
        int maximumVisibleLights = -1;
        size_t count = 0;
        SharedLightData** lights = nullptr;  // one reference each, released by the combine
        Vector4f* spheres = nullptr;
        Rectf* rects = nullptr;
        uint8_t* eyeMasks = nullptr;
        // Per job: its range's visible and near lights at the range's start.
        int32_t* visible = nullptr;
        int32_t* nearList = nullptr;
        float* fades = nullptr;
        // The three 16-entry arrays are indexed by job, so rangeCount must not exceed 16.
        BlockRange ranges[16];
        int32_t visibleCounts[16] = {};
        int32_t nearCounts[16] = {};
        int rangeCount = 0;
        // Lights of the custom-light callbacks: spot lights first, then
        // point lights.
        ActiveLights custom;
        int customSpotCount = 0;
        int customPointCount = 0;
    };

    // Tests one range of lights. Each job writes only to the slots of its own range and to its own
    // two counters, so the jobs need no locking between them.
    void CullLocalLightsJob(void* userData, unsigned index)
    {
        LocalLightCulling& c = *static_cast<LocalLightCulling*>(userData);
        const BlockRange& range = c.ranges[index];
        const size_t begin = size_t(range.startIndex), end = begin + size_t(range.rangeSize);
        int32_t visible = 0, nearCount = 0;
        for (size_t j = begin; j < end; ++j)
        {
            c.eyeMasks[j] = 0;
            const Vector4f& s = c.spheres[j];
            // The distance is compared with the radius: below one radius the light is visible,
            // from one up to two radii it is near, and beyond that it goes into neither list.
            const float d = PointDistanceToFrustum(s, c.planes, c.planeCount);
            if (d < s.w)
            {
                c.visible[begin + size_t(visible++)] = int32_t(j);
                // A light can pass the plane test and still have a hull that covers nothing on
                // screen. Its mask then stays 0, and AddLocalLights moves it to the off-screen
                // part.
                if (CalculateLightScreenBounds(c.camera.worldToClip, s, *c.lights[j], c.rects[j]))
                    c.eyeMasks[j] = 1;
            }
            else if (d < 2.0f * s.w)
            {
                c.nearList[begin + size_t(nearCount)] = int32_t(j);
                // The fade falls linearly from 1 at one radius to 0 at two. With radius 10 and
                // distance 15 it is 1 - 5 / 10 = 0.5. A zero radius cannot reach this division,
                // because no distance passes the second test without passing the first.
                c.fades[begin + size_t(nearCount)] = 1.0f - (d - s.w) / s.w;
                ++nearCount;
            }
        }
        c.visibleCounts[index] = visible;
        c.nearCounts[index] = nearCount;
    }

    // Appends the on-screen lights group by group, then the off-screen ones in the same group
    // order. Each group is a separate pass over the lists, which keeps its lights together and
    // preserves the list order within it. Every entry takes its own reference, since the combine
    // job releases the culling record's references afterwards.
    void AddLocalLights(LocalLightCulling& c, const int32_t* visible, int visibleCount, const int32_t* nearList, const float* fades,
                        int nearCount)
    {
        ActiveLights& out = *c.out;
        uint64_t* onCounts[3] = {&out.numOnScreenSpotLights, &out.numOnScreenPointLights, &out.numOnScreenAreaLights};
        uint64_t* offCounts[3] = {&out.numOffScreenSpotLights, &out.numOffScreenPointLights, &out.numOffScreenAreaLights};
        // Only scene lights added in the on-screen pass can set this flag. Custom and off-screen
        // lights do not affect it.
        out.hasShadowMaskLocalLight = 0;
        for (int group = 0; group < 3; ++group)
        {
            for (int k = 0; k < visibleCount; ++k)
            {
                const int32_t j = visible[k];
                const SharedLightData& light = *c.lights[size_t(j)];
                if (GroupOf(light.m_Type) != group)
                    continue;
                if (c.eyeMasks[size_t(j)] == 0)
                    continue;  // joins the near lights (below), fade 1
                ActiveLight& a = out.lights.emplace_back();
                light.AddRef();
                a.light = c.lights[size_t(j)];
                SetupActiveLocalLight(c.camera, c.spheres[size_t(j)], c.rects[size_t(j)], true, light, 1.0f, a);
                if (IsShadowMaskLight(light))
                    out.hasShadowMaskLocalLight = 1;
                ++*onCounts[group];
            }
            // The group's custom lights close it.
            const int customBegin = group == 0 ? 0 : c.customSpotCount;
            const int customCount = group == 0 ? c.customSpotCount : group == 1 ? c.customPointCount : 0;
            for (int k = customBegin; k < customBegin + customCount; ++k)
            {
                ActiveLight& a = out.lights.emplace_back(c.custom.lights[size_t(k)]);
                if (a.light != nullptr)
                    a.light->AddRef();
                ++*onCounts[group];
            }
        }
        // Off screen: each group's near lights, then its visible lights
        // whose hull missed the eye (fade 1), as if appended to the near list.
        auto addOffscreen = [&](int32_t j, float fade) {
            const SharedLightData& light = *c.lights[size_t(j)];
            ActiveLight& a = out.lights.emplace_back();
            light.AddRef();
            a.light = c.lights[size_t(j)];
            SetupActiveLocalLight(c.camera, c.spheres[size_t(j)], Rectf(0, 0, 0, 0), false, light, fade, a);
            ++*offCounts[GroupOf(light.m_Type)];
        };
        for (int group = 0; group < 3; ++group)
        {
            for (int k = 0; k < nearCount; ++k)
                if (GroupOf(c.lights[size_t(nearList[k])]->m_Type) == group)
                    addOffscreen(nearList[k], fades[k]);
            for (int k = 0; k < visibleCount; ++k)
                if (c.eyeMasks[size_t(visible[k])] == 0 && GroupOf(c.lights[size_t(visible[k])]->m_Type) == group)
                    addOffscreen(visible[k], 1.0f);
        }
    }

    // Runs once after all the ranges are done, or directly when there is nothing to test. It owns
    // the record and frees it at the end, so nothing may use the record after this call.
    void CullLocalLightsCombineJob(void* userData)
    {
        LocalLightCulling* c = static_cast<LocalLightCulling*>(userData);
        // Pack the ranges' parts, in range order.
        int visibleCount = 0, nearCount = 0;
        // Packing in place works because a range never yields more entries than it has lights, so
        // the write position cannot pass the read position. If ranges of 16 lights yield 5 and 3,
        // entries 16 to 18 move to 5 to 7.
        for (int r = 0; r < c->rangeCount; ++r)
        {
            const size_t start = size_t(c->ranges[r].startIndex);
            for (int k = 0; k < c->visibleCounts[r]; ++k)
                c->visible[size_t(visibleCount++)] = c->visible[start + size_t(k)];
            for (int k = 0; k < c->nearCounts[r]; ++k)
            {
                // The fade must move with its light and before nearCount advances, as both arrays
                // share the index.
                c->fades[size_t(nearCount)] = c->fades[start + size_t(k)];
                c->nearList[size_t(nearCount++)] = c->nearList[start + size_t(k)];
            }
        }
        const int max = c->maximumVisibleLights;
        if (max >= 0)
        {
            // Directional lights use up the limit first: a limit of 10 with 3 directional lights
            // leaves 7 local ones. Near lights and custom lights are not counted against it.
            const int allowed = max == 0 ? 0 : max - int(c->out->numDirLights);
            if (allowed <= 0)
                visibleCount = 0;
            else if (allowed < visibleCount)
            {
                // Lights that reach the screen first, then the nearest.
                const Vector3f eye = c->camera.position;
                // Sorting happens only when something has to be cut; otherwise the lights keep
                // their range order. Distance is measured to the centre of the bounding sphere,
                // and squared distances suffice for comparing. Lights past the cut are dropped
                // altogether, not moved to the off-screen part.
                std::sort(c->visible, c->visible + visibleCount, [&](int32_t a, int32_t b) {
                    const bool sa = c->eyeMasks[size_t(a)] != 0, sb = c->eyeMasks[size_t(b)] != 0;
                    if (sa != sb)
                        return sa;
                    const Vector4f& pa = c->spheres[size_t(a)];
                    const Vector4f& pb = c->spheres[size_t(b)];
                    return SqrMagnitude(Vector3f(pa.x, pa.y, pa.z) - eye) < SqrMagnitude(Vector3f(pb.x, pb.y, pb.z) - eye);
                });
                visibleCount = allowed;
            }
        }
        AddLocalLights(*c, c->visible, visibleCount, c->nearList, c->fades, nearCount);
        // The list has taken its own references by now, so these can go. This must come before the
        // free, because the pointer array lies in the same block as the record.
        for (size_t i = 0; i < c->count; ++i)
            c->lights[i]->Release();
        // The record was built with placement new, so its destructor has to be called by hand
        // before the memory is returned.
        c->~LocalLightCulling();
        ZELTO_FREE(kMemTempJobAlloc, c);
    }
}

// CullLights applies this test in both of its walks, so the answer for a light must not change
// between them.
bool IsValidRealtimeLight(const SharedLightData& light, int /*type*/, uint32_t cullingMask)
{
    if (GetLightmapModeForRender(light) == kLightmapModeForRenderFullyBaked)
        return false;
    if ((light.m_CullingMask & cullingMask) == 0)
        return false;
    if (light.m_Intensity < 0.001f)
        return false;
    return IsLightValidToRender(light);
}

// Returns -1 if the list is empty or every light is marked not important. Since the starting score
// is -1, a black light with score 0 can still be chosen, and on a tie the earlier light wins.
int GetBrightestDirectionalLightIndex(const SharedLightData* const* lights, int count)
{
    int best = -1;
    float bestScore = -1.0f;
    for (int i = 0; i < count; ++i)
    {
        const SharedLightData& light = *lights[i];
        if (light.m_RenderMode == kLightRenderModeNotImportant)
            continue;
        float score = Luminance(light);
        if (LightHasShadows(light))
            score *= 16.0f;
        if (score > bestScore)
        {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

void SetupActiveDirectionalLight(const SharedLightData& light, ActiveLight& out)
{
    CopyCommon(light, out);
    out.onScreen = 1;
    out.castsShadows = 1;
    const float inf = std::numeric_limits<float>::infinity();
    // A directional light reaches everywhere, so its box is infinite and its screen rectangle
    // covers the full 0 to 1 area.
    out.bounds = AABB(Vector3f(0, 0, 0), Vector3f(inf, inf, inf));
    out.screenRects[0] = out.screenRects[1] = Rectf(0, 0, 1, 1);
    out.offScreen = 0;
    out.fade = 1.0f;
    const Vector3f p = light.GetWorldPosition();
    out.position = p;
    out.range = GetLightRange(light);
    out.boundingSphere = Vector4f(p.x, p.y, p.z, out.range);
}

// Puts the brightest light first as the main light and the others after it in their given order.
// The pointers are stored without adding a reference, so the list takes over the ones the caller
// acquired.
void AddDirectionalLights(SharedLightData* const* lights, int count, ActiveLights& out)
{
    out.hasShadowedDirLight = 0;
    out.hasShadowMaskDirLight = 0;
    const int brightest = GetBrightestDirectionalLightIndex(lights, count);
    if (count > 0)
        out.lights.reserve(out.lights.size() + size_t(count));
    if (brightest >= 0)
    {
        ActiveLight& a = out.lights.emplace_back();
        a.light = lights[brightest];
        SetupActiveDirectionalLight(*a.light, a);
        out.hasMainLight = 1;
    }
    for (int i = 0; i < count; ++i)
    {
        SharedLightData* light = lights[i];
        if (LightHasShadows(*light))
            out.hasShadowedDirLight = 1;
        if (IsShadowMaskLight(*light))
            out.hasShadowMaskDirLight = 1;
        if (i == brightest)
            continue;
        ActiveLight& a = out.lights.emplace_back();
        a.light = light;
        SetupActiveDirectionalLight(*light, a);
    }
    // This is the size of the whole array, so the list must have been empty on entry and local
    // lights may be added only afterwards.
    out.numDirLights = out.lights.size();
}

// Scores lights as GetBrightestDirectionalLightIndex does, but over all the manager's lights, so
// the two rules should change together. Returns null if no light qualifies. The returned pointer
// carries no added reference.
Light* FindBrightestDirectionalLight(bool realtimeOnly, uint64_t /*sceneMask*/)
{
    // Game objects carry no scene culling mask in this build: every light's
    // scene is in every mask.
    LightManager* manager = GetLightManager();
    if (manager == nullptr)
        return nullptr;
    Light* best = nullptr;
    float bestScore = -1.0f;
    for (Light* light = manager->First(); light != nullptr; light = manager->Next(light))
    {
        if (realtimeOnly)
            light->EnsureLightDataTransformsUpToDate();
        const SharedLightData& data = light->GetLightData();
        if (data.m_Type != kLightDirectional)
            continue;
        // With every bit set in the mask, only a light whose own culling mask is zero fails the
        // layer test.
        if (realtimeOnly && !IsValidRealtimeLight(data, data.m_Type, 0xFFFFFFFFu))
            continue;
        if (data.m_RenderMode == kLightRenderModeNotImportant)
            continue;
        float score = Luminance(data);
        if (LightHasShadows(data))
            score *= 16.0f;
        if (score > bestScore)
        {
            bestScore = score;
            best = light;
        }
    }
    return best;
}

// Projects a hull around the light and returns its rectangle in 0 to 1 screen units. Returns false
// with an empty rectangle if no part of the hull yields bounds.
bool CalculateLightScreenBounds(const Matrix4x4f& worldToClip, const Vector4f& sphere, const SharedLightData& light, Rectf& out)
{
    uint8_t counts[6];
    // Sized for the larger hull, the cube with 6 x 4 corners. The spot pyramid needs 4 + 4 x 3 =
    // 16.
    Vector3f vertices[24];
    int faces = 0;
    if (light.m_UseBoundingSphereOverride || light.m_Type == kLightPoint || light.m_Type == kLightRectangle)
        faces = ComputeSphereHull(sphere, counts, vertices);
    else if (light.m_Type == kLightSpot)
    {
        SpotLightBounds spot;
        CalculateSpotLightBounds(light.m_Range, light.m_CotanHalfSpotAngle, light.m_LightToWorld, spot);
        // The far cap, then the four sides from the apex.
        counts[0] = 4;
        for (int k = 0; k < 4; ++k)
            vertices[k] = spot.points[1 + k];
        for (int s = 0; s < 4; ++s)
        {
            counts[1 + s] = 3;
            vertices[4 + s * 3 + 0] = spot.points[0];
            vertices[4 + s * 3 + 1] = spot.points[1 + s];
            // The modulo closes the pyramid: the last side joins points 4 and 1.
            vertices[4 + s * 3 + 2] = spot.points[1 + (s + 1) % 4];
        }
        faces = 5;
    }
    MinMaxAABB bounds;
    if (faces > 0)
        CalcHullBounds(vertices, counts, faces, worldToClip, bounds);
    const float inf = std::numeric_limits<float>::infinity();
    // Infinite limits mark a box that received no points. With no faces the box is never filled,
    // so that case is tested first.
    if (faces == 0 || bounds.m_Min.x == inf || bounds.m_Max.x == -inf)
    {
        out = Rectf(0, 0, 0, 0);
        return false;
    }
    // Maps clip coordinates from -1..1 to 0..1. Limits of -0.5 and 0.5 give a start of 0.25 and a
    // width of 0.5.
    out = Rectf((bounds.m_Min.x + 1.0f) * 0.5f, (bounds.m_Min.y + 1.0f) * 0.5f, (bounds.m_Max.x - bounds.m_Min.x) * 0.5f,
                (bounds.m_Max.y - bounds.m_Min.y) * 0.5f);
    return true;
}

void SetupActiveLocalLight(const LightCullingCamera& camera, const Vector4f& sphere, const Rectf& rect, bool onScreen,
                           const SharedLightData& light, float fade, ActiveLight& out)
{
    CopyCommon(light, out);
    out.onScreen = onScreen ? 1 : 0;
    out.stereo = 0;
    out.screenRects[0] = rect;
    out.screenRects[1] = Rectf(0, 0, 0, 0);
    out.fade = fade;
    out.boundingSphere = sphere;
    const Vector3f centre(sphere.x, sphere.y, sphere.z);
    out.position = light.GetWorldPosition();
    out.range = GetLightRange(light);
    out.offScreen = onScreen ? 0 : 1;

    const float viewOffset = -Dot(camera.viewDirection, camera.position);
    // Depth is the distance from the camera along its view direction. With a depth of 50 and a
    // radius of 10, the nearest point of the sphere is at 40.
    const float depth = Dot(camera.viewDirection, centre) + viewOffset;
    float nearest = depth - sphere.w;
    if (light.m_Type != kLightSpot)
    {
        out.bounds = AABB(centre, Vector3f(sphere.w, sphere.w, sphere.w));
        // The factors on the clip distances loosen both tests slightly, so a light that just
        // touches a plane counts as crossing it.
        out.intersectsNear = (depth - 1.27f * sphere.w) <= 1.001f * camera.nearClip ? 1 : 0;
        out.intersectsFar = (depth + 1.27f * sphere.w) >= 0.999f * camera.farClip ? 1 : 0;
    }
    else
    {
        SpotLightBounds spot;
        CalculateSpotLightBounds(light.m_Range, light.m_CotanHalfSpotAngle, light.m_LightToWorld, spot);
        float mn = std::numeric_limits<float>::infinity(), mx = -mn;
        MinMaxAABB box;
        for (const Vector3f& p : spot.points)
        {
            const float d = Dot(camera.viewDirection, p) + viewOffset;
            mn = std::min(mn, d);
            mx = std::max(mx, d);
            box.Encapsulate(p);
        }
        out.intersectsNear = mn <= 1.001f * camera.nearClip ? 1 : 0;
        out.intersectsFar = mx >= 0.999f * camera.farClip ? 1 : 0;
        // Sphere and pyramid both enclose the cone, so the larger of the two nearest depths is the
        // tighter bound.
        nearest = std::max(nearest, mn);
        if (camera.farClip < nearest)
        {
            // A spot that starts beyond the far plane leaves the screen here. This has to precede
            // the shadow test below, which reads onScreen.
            out.onScreen = 0;
            out.screenRects[0] = out.screenRects[1] = Rectf(0, 0, 0, 0);
        }
        out.bounds = AABB(box);
    }
    // Whether the light may cast shadows for this camera; the shadow step of
    // the cull then takes those with a shadow type.
    const bool shadowsPossible = camera.shadowDistance > camera.nearClip;
    out.castsShadows = out.onScreen != 0 && nearest < camera.shadowDistance && shadowsPossible ? 1 : 0;
}

namespace
{
    // Asks the custom-light callbacks for spot, then point lights. A
    // callback's count that disagrees with what it added is corrected to
    // the lights it added.
    void AddActiveCustomLights(const LightCullingCamera& camera, const SceneCullingParameters& parameters, const CullResults& results,
                               LocalLightCulling& c)
    {
        LocalLightCullingParameters custom;
        custom.viewDirection = camera.viewDirection;
        custom.viewOffset = -Dot(camera.viewDirection, camera.position);
        custom.farPlane = camera.farClip;
        custom.shadowsPossible = camera.shadowDistance > camera.nearClip ? 1 : 0;
        custom.cullingMask = parameters.cullingParameters.cullingMask;
        auto& callbacks = GlobalCallbacks::Get().customLightsCulling;
        const size_t before = c.custom.lights.size();
        int spots = 0;
        callbacks.Invoke(custom, results, c.custom, spots, kLightSpot);
        // Counts come from the growth of the list. The point count subtracts the spots, since both
        // are measured from the same start.
        c.customSpotCount = int(c.custom.lights.size() - before);
        int points = 0;
        callbacks.Invoke(custom, results, c.custom, points, kLightPoint);
        c.customPointCount = int(c.custom.lights.size() - before) - c.customSpotCount;
    }
}

// Expects an emptied list. Local lights may still be in progress on return, so the caller has to
// wait for the fence before reading the list. If there is neither a light nor a custom-light
// callback to ask, the list and the fence are left untouched.
void CullLights(const SceneCullingParameters& parameters, const LightCullingCamera& camera, ActiveLights& out, JobFence& done,
                const CullResults* results)
{
    LightManager* manager = GetLightManager();
    const bool customLights = results != nullptr && GlobalCallbacks::Get().customLightsCulling.GetNumRegistered() != 0;
    if ((manager == nullptr || manager->First() == nullptr) && !customLights)
        return;
    const uint32_t cullingMask = parameters.cullingParameters.cullingMask;
    const int maxDirectional = parameters.maximumVisibleLights;

    // First walk: the directional lights, and how many local lights there are.
    SharedLightData* directional[64];
    dynamic_array<SharedLightData*> moreDirectional(kMemTempJobAlloc);
    int directionalCount = 0;
    size_t n = 0;
    for (Light* l = manager != nullptr ? manager->First() : nullptr; l != nullptr; l = manager->Next(l))
    {
        const SharedLightData& data = l->GetLightData();
        if (!IsValidRealtimeLight(data, data.m_Type, cullingMask))
            continue;
        switch (data.m_Type)
        {
        case kLightDirectional:
            // This break leaves only the switch, so the walk goes on and still counts the local
            // lights after the directional limit is reached.
            if (maxDirectional >= 0 && directionalCount >= maxDirectional)
                break;
            if (directionalCount < 64)
                directional[directionalCount] = l->AcquireLightData();
            else
                moreDirectional.push_back(l->AcquireLightData());
            ++directionalCount;
            break;
        case kLightSpot:
        case kLightPoint:
        case kLightRectangle:
            ++n;
            break;
        default:
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, l->GetInstanceID(), "%s", "Unsupported light type");
            break;
        }
    }

    // The local-light record and its arrays, in one block.
    LocalLightCulling* local = nullptr;
    if (n != 0 || customLights)
    {
        BatchAllocator batch;
        batch.Allocate(local);
        // The array pointers are collected in locals because the record does not exist until the
        // commit, and its constructor would reset the fields to null.
        SharedLightData** lights = nullptr;
        Vector4f* spheres = nullptr;
        Rectf* rects = nullptr;
        uint8_t* eyeMasks = nullptr;
        int32_t *visible = nullptr, *nearList = nullptr;
        float* fades = nullptr;
        if (n != 0)
        {
            batch.Allocate(lights, n);
            batch.Allocate(spheres, n);
            batch.Allocate(rects, n);
            batch.Allocate(eyeMasks, n);
            batch.Allocate(visible, n);
            batch.Allocate(nearList, n);
            batch.Allocate(fades, n);
        }
        batch.Commit(kMemTempJobAlloc);
        new (local) LocalLightCulling();
        local->count = n;
        local->lights = lights;
        local->spheres = spheres;
        local->rects = rects;
        local->eyeMasks = eyeMasks;
        local->visible = visible;
        local->nearList = nearList;
        local->fades = fades;
        // Second walk: the local lights with their bounding spheres.
        size_t i = 0;
        // The filter must match the first walk, which determined the array sizes. The check on i
        // keeps the writes within them.
        for (Light* l = manager != nullptr ? manager->First() : nullptr; l != nullptr && i < n; l = manager->Next(l))
        {
            const SharedLightData& data = l->GetLightData();
            if (!IsValidRealtimeLight(data, data.m_Type, cullingMask) ||
                (data.m_Type != kLightSpot && data.m_Type != kLightPoint && data.m_Type != kLightRectangle))
                continue;
            // Must come before the data is acquired and the sphere computed, since the sphere
            // depends on the world transform.
            l->EnsureLightDataTransformsUpToDate();
            local->lights[i] = l->AcquireLightData();
            local->spheres[i] = LocalLightSphere(*local->lights[i]);
            local->rects[i] = Rectf(0, 0, 0, 0);
            local->eyeMasks[i] = 0;
            ++i;
        }
        local->count = i;
        n = i;
        if (customLights)
            AddActiveCustomLights(camera, parameters, *results, *local);
    }

    // Every active light of this camera fits the array as reserved here.
    const size_t total = size_t(directionalCount) + n + (local != nullptr ? local->custom.lights.size() : 0);
    if (total != 0)
        out.lights.reserve(total);
    if (directionalCount > 64)
    {
        // AddDirectionalLights needs one contiguous array. With 70 lights, the 64 from the fixed
        // array go in front of the 6 overflow entries, which restores the walk order.
        moreDirectional.insert(moreDirectional.begin(), directional, directional + 64);
        AddDirectionalLights(moreDirectional.data(), directionalCount, out);
    }
    else
        AddDirectionalLights(directional, directionalCount, out);
    if (local == nullptr)
        return;

    local->out = &out;
    local->camera = camera;
    local->planeCount = std::min(parameters.cullingParameters.cullingPlaneCount, int(CullingParameters::kMaxCullingPlanes));
    std::copy(parameters.cullingParameters.cullingPlanes, parameters.cullingParameters.cullingPlanes + local->planeCount, local->planes);
    local->maximumVisibleLights = parameters.maximumVisibleLights;
    if (n == 0)
    {
        // Custom lights alone: nothing to test.
        local->rangeCount = 0;
        CullLocalLightsCombineJob(local);
        return;
    }
    local->rangeCount = ConfigureBlockRangesWithMinIndicesPerJob(local->ranges, int(n), 16);
    if (GetJobQueue() != nullptr)
        ScheduleJobForEachInternal(done, &CullLocalLightsJob, local, local->rangeCount, &CullLocalLightsCombineJob);
    else
    {
        // Without a job queue the same steps run here in sequence, and the fence is not touched.
        for (int r = 0; r < local->rangeCount; ++r)
            CullLocalLightsJob(local, unsigned(r));
        CullLocalLightsCombineJob(local);
    }
}
