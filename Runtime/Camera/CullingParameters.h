#pragma once
// What the per-node culling tests read: the LOD inputs of the camera, the
// culling planes, the layer and scene masks and the layer cull distances
// (CullingParameters), the per-LOD-group masks of the current camera
// (LODDataArray), and the parameters of one camera's scene culling
// (SceneCullingParameters).
//
// Threads: plain data. The camera fills them on the main thread; culling
// jobs only read them while they run.
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Graphics/LODData.h"
#include "Runtime/Graphics/SceneNode.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>

struct CullingParameters
{
    enum { kMaxCullingPlanes = 10, kNumLayers = 32 };
    enum LayerCull : int32_t { kLayerCullNone = 0, kLayerCullPlanar = 1, kLayerCullSpherical = 2 };
    // For a camera: four side planes, then near (4) and far (5).
    enum { kNearPlane = 4, kFarPlane = 5 };

    LODParameters lodParameters;
    Plane cullingPlanes[kMaxCullingPlanes] = {};
    int32_t cullingPlaneCount = 0;
    uint32_t cullingMask = 0xFFFFFFFFu;
    uint64_t sceneCullingMask = ~uint64_t(0);
    // Planar: already offset plane distances along the far-plane normal.
    // Spherical: radii around `position`, 0 = the layer is not distance-culled.
    float layerCullDistances[kNumLayers] = {};
    LayerCull layerCull = kLayerCullNone;
    Matrix4x4f worldToClipMatrix;
    Vector3f position = Vector3f(0, 0, 0);
};

struct CullingOutput;

// Called after the node tests of one range; may shrink `visible` in place.
typedef void (*CullingNodeFilter)(const SceneNode* nodes, const AABB* bounds, IndexList& visible, void* userData);

struct SceneCullingParameters
{
    CullingParameters cullingParameters;
    RendererCullData* renderers = nullptr;  // owned by the culling results
    int32_t rendererCount = 0;
    const LODDataArray* lodDataArrays = nullptr;
    uint8_t excludeLightmappedShadowCasters = 0;
    uint8_t cullLights = 0;
    uint8_t cullReflectionProbes = 0;
    uint8_t stereo = 0;
    uint8_t computeShadowCasterBounds = 0;
    uint8_t cullPerObjectLights = 1;
    uint8_t cullShadowCasters = 1;
    int32_t renderPath = 0;
    CullingOutput* cullingOutput = nullptr;
    // No occlusion kit is registered in this system: these stay null.
    void* umbraTome = nullptr;
    void* umbraGateState = nullptr;
    void* umbraOverride = nullptr;
    int32_t umbraQueryFlags = 0;
    int32_t umbraJobCount = 6;
    CullingNodeFilter nodeFilter = nullptr;
    void* nodeFilterUserData = nullptr;
    int32_t maximumVisibleLights = -1;
};

// The builder used for cameras and scripted culling requests: copies the
// LOD parameters and the first planeCount planes (clamped to the capacity),
// turns layer culling off and stores the masks.
void CalculateCustomCullingParameters(CullingParameters& parameters, const LODParameters& lodParameters,
    uint32_t cullingMask, uint64_t sceneCullingMask, const Plane* planes, int planeCount);

// A camera's layer cull distances into the parameters. Spherical: the stored
// radii unchanged (0 = not distance-culled). Planar: each layer's plane
// distance is baseDistance + (its stored distance, or farPlane when 0), so
// that with the far-plane normal it lies that far from the camera.
void CalculateLayerCullDistances(CullingParameters& parameters, const float storedDistances[CullingParameters::kNumLayers],
    bool spherical, float farPlane, float baseDistance);
