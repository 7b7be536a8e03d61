#pragma once
// Shadow map preparation for one shadowed light seen by one camera.
//
// PrepareShadowMaps (main thread) waits for the light's caster culling,
// extracts the casters into render nodes, picks the map's size and format
// and hands a ShadowMapJobHeader to PrepareShadowMapsGuardianJob, which
// (as one job) finds the casters' drawable parts, fits the shadow cameras
// (directional cascades in an atlas, six cube faces, or one spot frustum)
// and marks which splits each caster reaches.
//
// Ownership: the header is reference counted (GfxDeviceAsyncCommand::Arg).
// PrepareShadowMaps returns it with one reference for the caller; the
// guardian job holds another until it ends; draw commands add their own.
// The last release destroys it with its own label. The header holds one
// reference on its light.
//
// Threads: between PrepareShadowMaps returning and `fence` completing only
// the size, format and split fields set on the main thread may be read;
// everything else is valid once `fence` completes. The header is read-only
// from then on.
#include "Runtime/Camera/Shadows/ShadowCasterCullingJobs.h"
#include "Runtime/Camera/Shadows/ShadowCascadeFitting.h"
#include "Runtime/Camera/Shadows/ShadowJobData.h"
#include "Runtime/Camera/Shadows/ShadowMapLayout.h"
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Shader;
class SharedMaterialData;

struct ShadowCasterData
{
    uint32_t nodeIndex = 0;  // render node in the header's queue
    uint32_t partStart = 0;  // [partStart, partEnd) in the header's parts
    uint32_t partEnd = 0;
};

struct ShadowCasterPartData
{
    int32_t subMeshIndex = 0;
    int32_t subShaderIndex = 0;
    Shader* shader = nullptr;
    SharedMaterialData* material = nullptr;
};

// What shadow maps take from the quality level, graphics settings, build
// settings and the device. GetCurrentShadowMapSettings reads the globals.
struct ShadowMapSettings
{
    ShadowProjection projection = kShadowProjectionStableFit;
    int32_t qualityShadows = 2;
    float qualityShadowDistance = 15.0f;
    float nearPlaneOffset = 3.0f;
    ShadowCascadeSettings cascades;
    bool useCascades = false;
    bool prefer32Bit = false;
    bool buildHasShadows = true;
    bool buildHasSoftShadows = true;
    bool reversedZ = false;
    bool nativeShadowMaps = true;
    bool depthCubeShadowMaps = false;
    bool pointShadowsAs8BitColour = false;
    ShadowMapDeviceLimits limits;
};
ShadowMapSettings GetCurrentShadowMapSettings();

struct ShadowMapJobHeader : GfxDeviceAsyncCommand::Arg
{
    // Count 1 for the caller; one reference on `light`; jobData copied.
    ShadowMapJobHeader(MemLabelId label, const ShadowJobData* camera, const SharedLightData* light, const MinMaxAABB* receivers);
    ~ShadowMapJobHeader() override;

    const SharedLightData* light = nullptr;
    const MinMaxAABB* receiverBounds = nullptr;
    int32_t projection = kShadowProjectionStableFit;
    int32_t width = 0;
    int32_t height = 0;
    bool isCube = false;
    int32_t resolutionShift = 0;
    int32_t customResolution = -1;
    float nearPlaneOffset = 0.0f;
    int32_t format = kFormatShadowAuto;
    int32_t depthBitsChoice = 1;
    Matrix4x4f implicitProjection;
    Matrix4x4f cameraToWorld;
    ShadowJobData jobData;
    dynamic_array<ShadowCasterData> casters{kMemTempJobAlloc};
    dynamic_array<uint8_t> casterSplitMasks{kMemTempJobAlloc};
    dynamic_array<ShadowCasterPartData> casterParts{kMemTempJobAlloc};
    int32_t lightType = kLightDirectional;
    float lightRange = 0.0f;
    int32_t shadowType = 0;
    float shadowBias = 0.0f;
    float shadowNormalBias = 0.0f;
    float shadowNearPlane = 0.0f;
    Vector3f lightPosition = Vector3f(0, 0, 0);
    Vector3f lightDirection = Vector3f(0, 0, 1);
    RenderNodeQueue queue{kMemTempJobAlloc};
    JobFence fence;
    Matrix4x4f worldToShadow[kMaxShadowCascades];
    ShadowCascadeInfo cascades[kMaxShadowCascades];
    Vector4f splitSpheres[kMaxShadowCascades];
    float splitDistances[kMaxShadowCascades + 1] = {};
    float splitFractions[kMaxShadowCascades + 1] = {};
    int32_t atlasColumns = 1;
    int32_t atlasRows = 1;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t cascadeCount = 0;
    int32_t splitCount = 1;
    Matrix4x4f faceView[6];
    Matrix4x4f faceProjection[6];
    Vector3f faceDirection[6];
    Matrix4x4f spotView;
    Matrix4x4f spotProjection;
    bool useCascades = false;
    bool buildHasShadows = true;
    bool buildHasSoftShadows = true;
    bool reversedZ = false;
    int32_t qualityShadows = 0;
    float qualityShadowDistance = 0.0f;
};

// Drops one reference; the last one destroys the header.
void ReleaseShadowMapJobHeader(ShadowMapJobHeader* header);

// Prepares one light's shadow map. Null (and nothing left behind) when the
// receivers are empty, nothing casts, or no shadow format is usable.
// The light must be one of the context's shadowed lights.
ShadowMapJobHeader* PrepareShadowMaps(ShadowCullingContext& context, const ActiveLight& light, const MinMaxAABB& receiverBounds);
ShadowMapJobHeader* PrepareShadowMaps(ShadowCullingContext& context, const ActiveLight& light, const MinMaxAABB& receiverBounds,
    const ShadowMapSettings& settings);

// Splits, caster parts, shadow cameras and split masks; drops the job's reference.
void PrepareShadowMapsGuardianJob(ShadowMapJobHeader* header);

// Appends the node's shadow-casting parts (material slots with a shader
// that has a shadow-caster pass in the sub-shader used) and, when any, one
// caster; true when a caster was appended.
bool ExtractShadowCasterDataAndParts(dynamic_array<ShadowCasterData>& casters, dynamic_array<ShadowCasterPartData>& parts,
    const RenderNode& node, uint32_t nodeIndex, const ShaderReplaceData& replace);

// The first shadow-caster pass of a sub-shader, or -1.
int GetShadowCasterPassToUse(const Shader* shader, int subShaderIndex);

// Appends one sort entry per part of `caster` (depth under worldToClip).
void GenerateShadowCasterPartsSortData(const ShadowCasterData& caster, const RenderNodeQueue& queue,
    const ShadowCasterPartData* parts, const Matrix4x4f& worldToClip, uint32_t& count, ShadowCasterSortData* out,
    bool checkBatcher);
