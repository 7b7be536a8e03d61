#pragma once
// Per-object lighting inputs of the built-in render loops: the per-frame
// snapshot of the light probes (LightProbeContext), the sampling arithmetic
// (coefficients and baked occlusion at a point), the choice of an object's
// coefficient type, and the setters and small caches that hand the results
// to shaders as built-in constants through a batch renderer
// (BatchRenderer.h), so that a changed value ends the current batch.
//
// Probe data: the light probes manager's published record
// (SharedLightProbeData, LightProbes.h) with the merged tetrahedralization,
// baked coefficients and occlusion of every loaded scene's probes; a
// context holds one reference on it for its frame. A scene without probes
// (the makeup scene) publishes none, so its contexts take no reference and
// every object takes the no-probe paths (ambient or no probe lighting,
// occlusion 1).
//
// Threads: sampling only reads the context and may run on several render
// jobs at once; the data's count changes atomically. Setters and caches
// belong to one batch renderer and run on its thread.
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/LightProbes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class BatchRenderer;
class BuiltinShaderParamValues;
class GfxDevice;
struct RenderNode;
struct ShaderPassContext;
struct LightProbeSamplingCoordinates;

// Built-in keyword and parameter slots written here.
enum : int32_t
{
    kBuiltinVecLODFade = 64,
    kBuiltinVecSHAr = 68, // .. 74: SHAr, SHAg, SHAb, SHBr, SHBg, SHBb, SHC
    kBuiltinVecSpecCube0HDR = 100,
    kBuiltinVecSpecCube0BoxMax = 101,
    kBuiltinVecSpecCube0BoxMin = 102,
    kBuiltinVecSpecCube0ProbePosition = 103,
    kBuiltinVecSpecCube1HDR = 104, // .. 107 like probe 0
    kBuiltinVecProbeVolumeMin = 111,
    kBuiltinVecProbeVolumeSizeInv = 112,
    kBuiltinVecProbeVolumeParams = 113,
    kBuiltinMatProbeVolumeWorldToObject = 18,
    kBuiltinTexSpecCube0 = 23,
    kBuiltinTexSpecCube1 = 24,
    kBuiltinTexProbeVolumeSH = 25,
};

enum LightProbeCoefficientType : int32_t
{
    kLightProbeCoefficientNone = 0,
    kLightProbeCoefficientAmbient = 1,
    kLightProbeCoefficientBaked = 2,
    kLightProbeCoefficientRealtime = 3,
    kLightProbeCoefficientBakedAndRealtime = 4,
    kLightProbeCoefficientCustom = 5,
};

struct LightProbeContext
{
    LightProbeContext();
    LightProbeContext(const LightProbeContext& other);
    // Copies ambient, constants, scale and flags and takes its own
    // reference on the other's data.
    LightProbeContext& operator=(const LightProbeContext& other);
    virtual ~LightProbeContext();

    // The ambient probe and its shader constants, the realtime scale, then
    // the probe data (null: none).
    void Init(const SphericalHarmonicsL2& ambientProbe, float indirectOutputScale, SharedLightProbeData* data,
              const SphericalHarmonicsL2* realtimeCoefficients = nullptr, uint32_t realtimeCount = 0);
    // Init with the light probes manager's current record and realtime
    // coefficients (none while the manager does not exist).
    void InitFromLightProbesManager(const SphericalHarmonicsL2& ambientProbe, float indirectOutputScale);
    void InitSharedLightProbeData(SharedLightProbeData* data, const SphericalHarmonicsL2* realtimeCoefficients, uint32_t realtimeCount);
    void Clear();

    bool HasProbes() const { return (m_Flags & 1) != 0; }
    bool CanBlendProbes() const { return (m_Flags & 2) != 0; }
    bool HasOcclusionData() const { return m_SharedData != nullptr && !m_SharedData->m_Data.m_BakedLightOcclusion.empty(); }

    SphericalHarmonicsL2 m_AmbientProbe;
    Vector4f m_AmbientSHConstants[7];
    float m_IndirectOutputScale = 1.0f;
    SharedLightProbeData* m_SharedData = nullptr;  // one reference held
    const SphericalHarmonicsL2* m_RealtimeCoefficients = nullptr;
    uint32_t m_RealtimeCount = 0;
    uint8_t m_Flags = 0;  // bit 0 has probes, bit 1 can blend
};

// ---- sampling ----------------------------------------------------------------------
bool CalculateLightProbeSamplingCoordinates(const LightProbeContext& context, const Vector3f& position, int hintTetrahedron,
                                            LightProbeSamplingCoordinates& out);
void CalculateExplicitLightProbeCoordinates(int probeIndex, LightProbeSamplingCoordinates& out);
void GetCombinedProbe(const LightProbeContext& context, int probe, LightProbeCoefficientType type, SphericalHarmonicsL2& out);
void CalculateLightProbeCoefficients(const LightProbeContext& context, const LightProbeSamplingCoordinates& coordinates,
                                     LightProbeCoefficientType type, SphericalHarmonicsL2& out);
float CalculateLightOcclusion(const LightProbeContext& context, const LightProbeSamplingCoordinates& coordinates, int lightIndex);
Vector4f CalculateLightOcclusionMask(const LightProbeContext& context, const LightProbeSamplingCoordinates& coordinates);
LightProbeCoefficientType GetLightProbesCoefficientType(const LightProbeContext& context, const RenderNode& node, bool realtimeLightmapsEnabled);

// ---- reflection samples --------------------------------------------------------------
struct ReflectionProbeSample
{
    AABB bounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    TextureID texture;
    Vector4f hdr = Vector4f(0, 0, 0, 0);
    Vector4f position = Vector4f(0, 0, 0, 0);  // w: box projection
};

struct ReflectionSample
{
    ReflectionProbeSample probe[2];
    float blendFactor = 0.0f;

    bool operator==(const ReflectionSample& o) const;
    bool operator!=(const ReflectionSample& o) const { return !(*this == o); }
};

// One registered cube probe as culling sees it.
struct ReflectionProbeCubeInfo
{
    TextureID texture;
    Vector4f hdr = Vector4f(0, 0, 0, 0);
    Vector3f boxOffset = Vector3f(0, 0, 0);
    float blendDistance = 0.0f;
    Matrix4x4f probeToWorld;  // without scale
    int32_t importance = 0;
    int32_t textureInstanceID = 0;
    bool boxProjection = false;
    bool anchorCached = false;
    int32_t probeInstanceID = 0;
    uint64_t sceneCullMask = 0;
    uint32_t cullingMask = 0;
};

// The environment sample objects without reflection probes take, and the
// registered cube probes' boxes and infos (parallel arrays) that the
// reflection-probe manager publishes each frame. Writers and readers of the
// arrays take `mutex`.
struct ReflectionProbesContext
{
    ReflectionSample defaultSample;
    dynamic_array<AABB> boxes;
    dynamic_array<ReflectionProbeCubeInfo> infos;
    mutable Mutex mutex;
};

// The node's sample: the default one (per-object probe selection is not
// wired into the render loops yet).
void GetReflectionSample(const ReflectionProbesContext& context, const RenderNode& node, ReflectionSample& out);

// ---- setters -------------------------------------------------------------------------
void SetSHConstants(BuiltinShaderParamValues& values, ShaderPassContext& context, const Vector4f constants[7], bool keywordOn);
void SetSHConstants(BatchRenderer& renderer, ShaderPassContext& context, const Vector4f constants[7], bool keywordOn);
void ApplyReflectionProbeVectorParams(BuiltinShaderParamValues& values, const ReflectionSample& sample);
void SetReflections(BatchRenderer& renderer, const ReflectionSample& sample);
void SetupLODFadeKeyword(ShaderPassContext& context, bool on);
// The vector of a LOD fade: (fade, top 4 bits of fade) / 65535, negated in
// mode 3.
Vector4f CalculateLODFadeVector(uint16_t fade, uint8_t mode);
void SetupLODFade(GfxDevice& device, ShaderPassContext& context, uint16_t fade, uint8_t mode);

struct LODFadeValue
{
    uint16_t fade = 0;
    uint8_t mode = 0;
    // Modes 2 and 3 compare the top 4 bits of the fade, mode 1 the top 12,
    // other modes nothing; different modes always differ.
    bool IsDifferent(const LODFadeValue& other) const;
};

// ---- caches --------------------------------------------------------------------------
class SHConstantCache
{
public:
    SHConstantCache(BatchRenderer& renderer, ShaderPassContext& context);
    // Writes the constants when they (or the keyword flag) differ from the
    // last ones, drawing the pending batch first.
    void Apply(const Vector4f constants[7], bool keywordOn);
    const Vector4f* GetCached() const { return m_Cached; }

private:
    BatchRenderer& m_Renderer;
    ShaderPassContext& m_Context;
    Vector4f m_Cached[7];
    bool m_KeywordOff = true;
    bool m_Valid = false;
};

class LODFadeCache
{
public:
    explicit LODFadeCache(BatchRenderer& renderer);
    void ApplyValueOnly(uint16_t fade, uint8_t mode);

private:
    BatchRenderer& m_Renderer;
    LODFadeValue m_Last;
};

class ReflectionProbeCache
{
public:
    explicit ReflectionProbeCache(BatchRenderer& renderer);
    void Apply(const ReflectionSample& sample);

private:
    BatchRenderer& m_Renderer;
    ReflectionSample m_Last;
};
