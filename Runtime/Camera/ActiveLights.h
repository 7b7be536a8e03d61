#pragma once
// Light culling for one camera: which directional light is the main one,
// which spot, point and rectangle lights touch the view (on screen) or lie
// just outside it (off screen, faded in), where each lands on screen, and
// the cap on visible lights. The result, ActiveLights, is what forward light
// set-up (ForwardLights.h), per-object light lists (PerObjectLights.h) and
// shadows read.
//
// Order of the array: the main directional light, the other directional
// lights in light-manager order, on-screen spot, point and area lights,
// then off-screen spot, point and area lights; the counts give the group
// boundaries. Disc lights are baked only and never active.
//
// Ownership: every ActiveLight holds one reference on its SharedLightData;
// the ActiveLights destructor (and Clear) drops them. A scene without lights
// allocates nothing.
//
// Custom lights: code outside the engine may register custom-light
// callbacks (GlobalCallbacks::customLightsCulling); CullLights asks them for
// spot lights, then point lights, and each on-screen group ends with the
// lights they added (one reference each). Nothing in this system registers
// one.
//
// Threads: CullLights runs on the main thread (so do the custom-light
// callbacks) and schedules the local-light tests as jobs (at least 16 lights
// each, at most 16 jobs); the combine job fills the local groups. Readers
// wait on the fence CullLights hands back.
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>

class CullResults;
class Light;
struct SceneCullingParameters;
struct ShadowCullData;

struct ActiveLight
{
    SharedLightData* light = nullptr;  // one reference held
    int32_t probeOcclusionLightIndex = -1;
    int32_t occlusionMaskChannel = -1;
    int32_t lightmapBakeType = kLightmapBakeTypeRealtime;
    int32_t mixedLightingMode = kMixedLightingModeShadowmask;
    uint8_t isBaked = 0;
    int32_t shadowedLightIndex = -1;
    uint8_t castsShadows = 0;
    uint8_t onScreen = 0;
    int32_t lightmapModeForRender = kLightmapModeForRenderNone;
    uint32_t cullingMask = 0;
    uint8_t intersectsNear = 0;
    uint8_t intersectsFar = 0;
    AABB bounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    Rectf screenRects[2] = {Rectf(0, 0, 0, 0), Rectf(0, 0, 0, 0)};
    uint8_t stereo = 0;
    uint8_t hasCookie = 0;  // the shared record's m_HasCookie
    TextureRef cookie;
    int32_t renderMode = kLightRenderModeAuto;
    int32_t lightType = kLightPoint;
    Vector4f boundingSphere = Vector4f(0, 0, 0, 0);
    Vector3f position = Vector3f(0, 0, 0);
    float range = 0.0f;
    float luminance = 0.0f;  // intensity x (0.3 r + 0.59 g + 0.11 b)
    uint8_t offScreen = 0;
    float fade = 1.0f;  // 1 on screen; near lights fade in
};

struct ActiveLights
{
    ActiveLights() : lights(kMemTempJobAlloc) {}
    ~ActiveLights() { Clear(); }
    ActiveLights(const ActiveLights&) = delete;
    ActiveLights& operator=(const ActiveLights&) = delete;

    // Drops the references and empties every group.
    void Clear();
    // Copies every light with one more reference each.
    void CopyFrom(const ActiveLights& other);

    size_t GetOnScreenEnd() const { return size_t(numDirLights + numOnScreenSpotLights + numOnScreenPointLights + numOnScreenAreaLights); }
    size_t GetOffScreenBegin() const { return GetOnScreenEnd(); }

    dynamic_array<ActiveLight> lights;
    uint8_t hasMainLight = 0;
    uint64_t numDirLights = 0;
    uint64_t numOnScreenSpotLights = 0;
    uint64_t numOnScreenPointLights = 0;
    uint64_t numOnScreenAreaLights = 0;
    uint64_t numOffScreenSpotLights = 0;
    uint64_t numOffScreenPointLights = 0;
    uint64_t numOffScreenAreaLights = 0;
    uint8_t hasShadowedDirLight = 0;
    uint8_t hasShadowMaskDirLight = 0;
    uint8_t hasShadowMaskLocalLight = 0;
};

// What the custom-light callbacks are told of the camera: view direction
// and offset (direction . p + offset is the depth of p), far plane, whether
// shadows are possible, the camera's culling mask.
struct LocalLightCullingParameters
{
    Vector3f viewDirection = Vector3f(0, 0, 1);
    float viewOffset = 0.0f;
    float farPlane = 0.0f;
    uint8_t shadowsPossible = 0;
    uint32_t cullingMask = 0xFFFFFFFFu;
};

// What light culling needs of the camera.
struct LightCullingCamera
{
    Vector3f position = Vector3f(0, 0, 0);
    Vector3f viewDirection = Vector3f(0, 0, 1);
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    float shadowDistance = 0.0f;
    Matrix4x4f worldToClip = Matrix4x4f::identity;
};

// False for a fully baked light, one whose mask misses `cullingMask`, one of
// intensity below 0.001, or one IsLightValidToRender refuses.
bool IsValidRealtimeLight(const SharedLightData& light, int type, uint32_t cullingMask);
// Brightest by intensity x luminance of the colour (x16 with shadows); a
// not-important light never wins; the first of equal scores wins; -1 when
// none qualifies.
int GetBrightestDirectionalLightIndex(const SharedLightData* const* lights, int count);
void SetupActiveDirectionalLight(const SharedLightData& light, ActiveLight& out);
// `lights` hold one reference each, which the active lights take over.
void AddDirectionalLights(SharedLightData* const* lights, int count, ActiveLights& out);
// The brightest directional light of the manager whose scene mask meets
// `sceneMask`; with realtimeOnly the light must be a valid realtime light.
Light* FindBrightestDirectionalLight(bool realtimeOnly, uint64_t sceneMask);
// The light's screen rectangle (viewport units) through `worldToClip`;
// false (rectangle zero) when nothing of its hull is in front of the eye.
bool CalculateLightScreenBounds(const Matrix4x4f& worldToClip, const Vector4f& sphere, const SharedLightData& light, Rectf& out);
void SetupActiveLocalLight(const LightCullingCamera& camera, const Vector4f& sphere, const Rectf& rect, bool onScreen,
                           const SharedLightData& light, float fade, ActiveLight& out);

// Culls the light manager's lights for one camera into `out` (which must be
// empty). Directional lights are added at once; local lights through jobs
// that complete `done`. Nothing is scheduled or allocated without lights.
// `results` (null: no custom lights) is what the custom-light callbacks get.
void CullLights(const SceneCullingParameters& parameters, const LightCullingCamera& camera, ActiveLights& out, JobFence& done,
                const CullResults* results = nullptr);
