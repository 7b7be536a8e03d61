#pragma once
// Shadow caster culling as jobs: per shadowed light, the light's caster
// culling planes and culling parameters (PrepareShadowedLight), then per
// renderer set up to 16 range jobs that test the set's nodes against them
// and a combine job that packs the survivors; the light's fence completes
// when every set is culled (and, when asked, the caster bounds are merged).
// Also the per-node caster tests those jobs run and the helper that splits a
// light's casters among its shadow splits.
//
// Ownership: job records come from the temporary job memory and are freed
// by the combine job of their set; caster lists belong to the light's
// culling output, which the culling results free after the light's fence.
//
// Threads: CullLocalLightShadowCasters and CullDirectionalShadowCasters run
// on the main thread and only schedule; the range jobs write only their own
// slice of a caster list and their own partial bounds, the combine job is
// the only writer of a list's size. The camera's ShadowCullData is written
// on the main thread only. The node tests are stateless.
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Shadows/ShadowJobData.h"

#include <cstdint>

// One shadowed light of a camera render: its caster culling parameters,
// one caster list per renderer set and the fence that completes when they
// are final. casterBounds is written only when the scene parameters ask for
// caster bounds. No occlusion kit exists, so shadowCuller stays null.
struct ShadowedLight
{
    int32_t activeLightIndex = -1;
    MinMaxAABB casterBounds;
    CullingOutput output;
    JobFence fence;
    CullingParameters cullingParameters;
    void* shadowCuller = nullptr;
};

// Waits for the light's fence, then frees its caster lists.
void DestroyShadowedLight(ShadowedLight& light);

// One camera render's shadow caster culling: the camera's record, its
// active lights, the shadowed lights (directional ones first) and the fence
// of the camera's scene culling. The caller owns all of them and keeps them
// alive until every light's fence has completed.
struct ShadowCullingContext
{
    ShadowCasterCullData* data = nullptr;
    const ActiveLights* activeLights = nullptr;
    ShadowedLight* shadowedLights = nullptr;
    int shadowedLightCount = 0;
    JobFence sceneCullingFence;
};

// What a caster test needs of the camera and the light.
struct ShadowCullContext
{
    const ShadowJobData* data = nullptr;
    const float* layerCullDistances = nullptr;  // 32 floats, 0 = no limit
    uint32_t cullingMask = 0xFFFFFFFFu;
    bool excludeLightmapped = false;
};

// Casts shadows at all, not a lightmapped caster when those are excluded,
// in the culling mask, and within its layer's cull distance (spherical
// around the camera, or planar along the camera's far-plane normal).
bool CullCastersCommon(const ShadowCullContext& context, const SceneNode& node, const AABB& bounds);
// The per-light caster tests: each keeps, in order, the entries of `list`
// that pass; point lights also need the box closer to the light than its
// range, spot lights need the world box and the renderer's oriented box
// inside or crossing all six spot planes.
void CullDirectionalShadows(IndexList& list, const SceneNode* nodes, const AABB* bounds, const ShadowCullContext& context);
void CullPointShadows(IndexList& list, const SceneNode* nodes, const AABB* bounds, const ShadowCullContext& context,
    const Vector3f& lightPosition, float range);
void CullSpotShadows(IndexList& list, const SceneNode* nodes, const AABB* bounds, const ShadowCullContext& context,
    const Plane spotPlanes[6]);
// Whether this light's casters that are already in a lightmap stay out.
bool ShouldExcludeLightmappedShadowCasters(const SharedLightData& light, bool excludeFlag);

// One light's caster planes (stored as split 0 of `data`), culling
// parameters and an empty caster list per renderer set of the scene.
void PrepareShadowedLight(const ActiveLight& light, ShadowCasterCullData& data, ShadowedLight& out);

// Schedules the caster culling of shadowed lights [first, end) (spot and
// point lights); their jobs start after the camera's scene culling.
void CullLocalLightShadowCasters(int first, int end, ShadowCullingContext& context);
// Schedules the caster culling of the first `count` shadowed lights (the
// directional ones); their jobs may start at once.
void CullDirectionalShadowCasters(int count, ShadowCullingContext& context);

// One caster list per split: the node index of every caster whose mask has
// the split's bit, in caster order. Each list is allocated at exactly its
// size (DestroyIndexList frees it).
void GeneratePerSplitVisibleList(IndexList* out, int splitCount, const uint8_t* masks, const int32_t* nodeIndices,
    int casterCount);
