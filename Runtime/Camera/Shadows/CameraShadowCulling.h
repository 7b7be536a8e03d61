#pragma once
// The shadow side of one camera's cull: which active lights cast shadows
// (FindShadowCastingLights), the camera's shadow culling record and the
// caster culling jobs of those lights, kept together in one
// CameraShadowCulling that the culling results own.
//
// Cost: nothing is allocated or scheduled unless shadows are in use
// (ShouldUseShadows) and some on-screen active light casts shadows, so a
// scene without shadow-casting lights (the makeup scenes are unlit) does no
// shadow work at all.
//
// Ownership: CullCameraShadowCasters hands a new record to the results
// (CullResults::SetShadowCulling), which destroy it before their own
// outputs; its destructor waits for every light's caster culling.
//
// Threads: everything here runs on the main thread during the camera's
// cull; the caster culling jobs read the record and write only the lights'
// caster lists. Readers wait on a light's fence (PrepareShadowMaps does).
#include "Runtime/Camera/Shadows/ShadowCasterCullingJobs.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>

class Camera;
class CullResults;

// Whether shadows are drawn at all: the quality level asks for them, its
// shadow distance is positive and the build keeps them.
bool ShouldUseShadows();

// Soft shadows are drawn: the build keeps shadows and soft shadows, the
// quality level asks for soft ones (shadows above 1) within a positive distance.
bool GetSoftShadowsEnabled();

// The shadow keywords of one light: SHADOWS_SOFT for a soft shadow type
// when `soft`; SHADOWS_SPLIT_SPHERES for a shadowed directional light under
// stable fit; then exactly one of SHADOWS_SCREEN (screenSpace),
// SHADOWS_CUBE (a point light) or SHADOWS_DEPTH. SHADOWS_SINGLE_CASCADE is
// left as it is.
void SetShadowsKeywords(ShaderPassContext& passContext, int lightType, int shadowType, int projection, bool screenSpace, bool soft);

// Whether a receiver's bounds reach into the shadowed part of the view:
// in front of the shadow distance along the view and, with a cull sphere,
// touching it.
bool IsObjectWithinShadowRange(const ShadowJobData& data, const AABB& bounds);

// Lights [begin, end) of `lights` that are on screen, may cast shadows here
// and have a shadow type get the next shadowed-light index and a
// ShadowedLight record (its caster bounds inverted-infinite); the others
// get index -1. Returns how many were appended.
int FindShadowCastingLights(ActiveLights& lights, dynamic_array<ShadowedLight>& shadowed, size_t begin, size_t end);

class CameraShadowCulling
{
public:
    CameraShadowCulling();
    // Waits for every light's caster culling, then frees their lists.
    ~CameraShadowCulling();
    CameraShadowCulling(const CameraShadowCulling&) = delete;
    CameraShadowCulling& operator=(const CameraShadowCulling&) = delete;

    ShadowCasterCullData& GetData() { return m_Data; }
    const ShadowCasterCullData& GetData() const { return m_Data; }
    // The context shadow map preparation reads (data, lights, fences).
    ShadowCullingContext& GetContext() { return m_Context; }
    const ShadowCullingContext& GetContext() const { return m_Context; }
    const dynamic_array<ShadowedLight>& GetShadowedLights() const { return m_Lights; }

    // Finds the shadow-casting lights of `active` (directional first, then
    // local ones when `localLights`) and schedules their caster culling.
    // The active lights must outlive this record.
    void Cull(ActiveLights& active, bool localLights, const JobFence& sceneCullingFence);

private:
    ShadowCasterCullData m_Data;
    dynamic_array<ShadowedLight> m_Lights;
    ShadowCullingContext m_Context;
};

// The camera's shadow caster culling, after its light culling: with shadows
// in use and a shadow-casting light on screen, builds the record from the
// camera and hands it to `results`; otherwise leaves the results without one.
void CullCameraShadowCasters(const Camera& camera, CullResults& results);
