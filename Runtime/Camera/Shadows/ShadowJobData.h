#pragma once
// The camera's view of shadows for one camera render (ShadowJobData): its
// matrices, frustum planes cut at the shadow distance, cull sphere, layer
// distances and the caster culling planes of every split. Shadow culling
// fills it on the main thread; every shadow map job gets its own copy, so
// later writes to the camera's record never reach a job already prepared.
//
// ShadowCasterCullData is the same record plus the camera's scene culling
// parameters: what caster culling reads and writes (the light planes of
// split 0) on the main thread.
//
// Threads: SetupShadowCullData runs on the main thread; the record is plain
// data read by jobs afterwards. Nothing here allocates or throws.
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"
#include "Runtime/Camera/Shadows/ShadowSplitCulling.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>

class Shader;
struct SceneCullingParameters;
struct ScriptableCullingParameters;
struct ShaderReplaceData;

struct ShadowJobData
{
    Matrix4x4f cameraToWorld;
    Matrix4x4f clipToWorld;
    Matrix4x4f cullingWorldToClip;   // the matrix the shadow frustum planes come from
    Matrix4x4f worldToClip;
    Matrix4x4f stereoWorldToClip[2]; // only with stereo
    Matrix4x4f implicitProjection;   // from fov/aspect/near/far, ignoring a set projection
    Matrix4x4f shadowClipToWorld;    // the camera frustum cut at the shadow distance
    Matrix4x4f cullingMatrix;
    uint32_t cullingMask = 0xFFFFFFFFu;
    Vector3f cameraPosition = Vector3f(0, 0, 0);
    Vector3f viewDirection = Vector3f(0, 0, 1);
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    bool stereo = false;
    bool isOrthographic = false;
    float orthographicSize = 0.0f;
    float cameraPixelHeight = 0.0f;
    float nearPlaneBaseDistance = 0.0f;  // dot(view direction, camera position)
    Plane cameraFrustumPlanes[6] = {};   // shadow planes with the far plane at the camera far
    Plane shadowFrustumPlanes[6] = {};   // left, right, bottom, top, near, far (at the shadow distance)
    Vector3f shadowCullCentre = Vector3f(0, 0, 0);
    float shadowCullRadius = 1e15f;
    float shadowCullRadiusSq = 1e30f;
    bool useShadowCullSphere = false;
    float shadowDistance = 0.0f;
    float projectionNear = 0.0f;
    float projectionFar = 0.0f;
    float cameraNear = 0.0f;
    float cameraFar = 0.0f;
    float fieldOfView = 60.0f;
    float aspect = 1.0f;
    float shadowFarPlane = 0.0f;
    float farPlaneWorldLength = 0.0f;
    float layerCullDistances[32] = {};   // 0 = no limit
    bool layerCullSpherical = false;
    // Caster culling planes per split (cascade or cube face); split 0 holds
    // the light's whole-frustum planes.
    ShadowSplitPlanes casterCullPlanes;
    bool obliqueProjection = false;
    Shader* replacementShader = nullptr;
    int32_t replacementTag = 0;
};

struct ShadowCasterCullData : ShadowJobData
{
    const SceneCullingParameters* sceneCullParameters = nullptr;
};

// Fills `out` from the camera's culling parameters. shadowDistance is
// min(camera far, the quality's shadow distance); stable fit culls against
// a sphere ahead of the camera, close fit against everything.
void SetupShadowCullData(const ScriptableCullingParameters& camera, const ShaderReplaceData& replace,
    const SceneCullingParameters* scene, float shadowDistance, ShadowProjection projection, ShadowCasterCullData& out);
