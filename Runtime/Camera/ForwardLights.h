#pragma once
// The forward renderer's per-object lighting decisions and the code that
// turns lights into shader state.
//
// FindForwardLightsForObject takes an object's candidate lights, sorted by
// importance (PerObjectLights.h), and appends one ForwardLightsBlock: the
// main directional light, the pixel lights (one additive pass each), up to
// four vertex lights of the base pass, the spherical harmonics with the
// lights folded into it, the fades at the pixel/vertex and vertex/SH
// boundaries and each light's baked occlusion. The draw side turns a block
// into constants with SetupForwardBaseLights, SetupForwardAddLight and
// SetupVertexLights.
//
// Blocks are variable-length records appended to one byte array per loop:
// no per-object allocation. An object without candidates (every object of a
// scene without lights) gets only the header: ambient SH, no lights.
//
// Built-in values are written into the block the caller hands over (the
// device's, or a batch renderer's); keywords into the given pass context.
//
// Threads: FindForwardLightsForObject only appends to its array and reads
// the active lights and light records (immutable while referenced); the
// set-up functions only read blocks. Each drawing thread uses its own
// built-in block and pass context.
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

struct LightProbeContext;
struct RenderNode;
struct ShaderPassContext;
class ShaderPropertySheet;
class GfxDevice;

// The built-in vector and matrix slots written here.
enum : int32_t
{
    kBuiltinVecLightColor0 = 0,      // .. 7
    kBuiltinVecLightPosition0 = 8,   // .. 15
    kBuiltinVecSpotDirection0 = 16,  // .. 23
    kBuiltinVecLightAtten0 = 24,     // .. 31
    kBuiltinVecVertexLightParams = 32,
    kBuiltinVecWorldSpaceLightPos0 = 34,
    kBuiltinVecLightColor0Forward = 35,  // "_LightColor0"
    kBuiltinVec4LightPosX0 = 81,
    kBuiltinVec4LightPosY0 = 82,
    kBuiltinVec4LightPosZ0 = 83,
    kBuiltinVec4LightAtten0 = 84,
    kBuiltinMatWorldToLight = 15,
    kBuiltinMatMatrixV = 1,
};

// One candidate light of an object: its index in the active lights and its
// importance; greater importance sorts first.
struct CulledLight
{
    uint32_t lightIndex;
    float importance;

    bool operator<(const CulledLight& o) const { return importance > o.importance; }
};

// Flags of FindForwardLightsParams.
enum : uint8_t
{
    kForwardLightsLightmapped = 1 << 0,
    kForwardLightsLightListPass = 1 << 1,
    kForwardLightsSHModeShift = 2,  // bits 2..4
    kForwardLightsNoPixelLights = 1 << 5,
    kForwardLightsNoLights = 1 << 6,
};

struct FindForwardLightsParams
{
    uint8_t flags = 0;
    int32_t maxPixelLights = 4;
    const LightProbeContext* probes = nullptr;  // ambient probe and occlusion data; null: black ambient
};

struct ForwardLightsBlock
{
    Vector4f sh[7];
    int32_t shMode;
    const ActiveLight* mainLight;
    float mainLightOcclusion;
    int32_t pixelLightCount;
    int32_t vertexLightCount;
    float pixelToVertexFade;
    float lastVertexFade;
    // Followed by pixelLightCount + vertexLightCount light pointers, then as
    // many occlusion floats.

    int32_t TotalLightCount() const { return pixelLightCount + vertexLightCount; }
    const ActiveLight* const* GetLights() const { return reinterpret_cast<const ActiveLight* const*>(this + 1); }
    const float* GetOcclusions() const { return reinterpret_cast<const float*>(GetLights() + TotalLightCount()); }
    size_t GetByteSize() const { return sizeof(ForwardLightsBlock) + size_t(TotalLightCount()) * (sizeof(void*) + sizeof(float)); }
};

// The byte array of one loop's blocks; every block starts 16-byte aligned.
typedef dynamic_array<uint8_t, 16> ForwardLightsBlockArray;

// Appends one block to `blocks` and returns its offset. `customProperties`
// may be null. Allocates only when the array grows, and a temporary list
// when off-screen candidates are to be dropped.
size_t FindForwardLightsForObject(ForwardLightsBlockArray& blocks, const CulledLight* lights, unsigned count, const ActiveLights& active,
                                  const RenderNode& node, const ShaderPropertySheet* customProperties, bool dropOffscreenLights,
                                  const FindForwardLightsParams& params, float occlusionFade);
inline const ForwardLightsBlock& GetForwardLightsBlock(const ForwardLightsBlockArray& blocks, size_t offset)
{
    return *reinterpret_cast<const ForwardLightsBlock*>(blocks.data() + offset);
}

void AddLightToSH(const AABB& objectBounds, const SharedLightData& light, SphericalHarmonicsL2& sh, float weight);
// The seven SH constants stored on a renderer's property sheet (zero where
// missing).
void ExtractSHCoefficientsFromPropertySheet(Vector4f out[7], const ShaderPropertySheet& sheet);

// The light texture ("_LightTexture0") goes to `sheet` when one is given
// and the chosen texture exists.
void SetupForwardBaseLights(const ForwardLightsBlock& block, BuiltinShaderParamValues& values, ShaderPassContext& context,
                            ShaderPropertySheet* sheet, const TextureRef& spotDefault, const TextureRef& pointDefault);
void SetupForwardAddLight(const SharedLightData& light, float fade, BuiltinShaderParamValues& values, ShaderPassContext& context,
                          ShaderPropertySheet* sheet, const TextureRef& cookie, const TextureRef& spotDefault, const TextureRef& pointDefault);
void SetupVertexLights(const ForwardLightsBlock& block, BuiltinShaderParamValues& values, ShaderPassContext& context);
void SetupVertexLightShaderParams(int count, const GfxVertexLight* lights, BuiltinShaderParamValues& values, ShaderPassContext& context);
void SetupLightShaderKeyword(const SharedLightData& light, ShaderPassContext& context);
void SetupLightShaderProperties(const SharedLightData& light, float fade, BuiltinShaderParamValues& values, ShaderPropertySheet* sheet,
                                const TextureRef& cookie, const TextureRef& spotDefault, const TextureRef& pointDefault);
// Leaves `out` untouched for area lights and for a directional light
// without a cookie.
void CalculateLightMatrix(const SharedLightData& light, Matrix4x4f* out);

bool IsLightValidToRender(const SharedLightData& light);
float LightAttenuateNormalized(float normalizedSquaredDistance);
float LightAttenuateApprox(float squaredDistance, float squaredRange);
float GetRenderModeSortBias(int renderMode);

// The light's rectangle (viewport units) in pixels of `viewport`.
RectInt CalcLightScissorRect(const Rectf& rect, const Rectf& viewport, bool addViewportOffset);
void SetLightScissorRect(const Rectf& rect, const Rectf& viewport, bool addViewportOffset, GfxDevice& device);
void ClearScissorRect(bool restore, const RectInt& rect, GfxDevice& device);

// The falloff lookup of the global-illumination side: 16 floats per table.
enum FalloffType : int32_t
{
    kFalloffInverseSquared = 0,
    kFalloffInverseSquaredNoRangeAttenuation = 1,
    kFalloffLinear = 2,
    kFalloffLegacy = 3,
    kFalloffLegacyB = 4,
};

class ZeltoInputLightFalloffTable
{
public:
    enum { kTableSize = 16 };
    ZeltoInputLightFalloffTable(MemLabelId label, FalloffType type, float range);
    ~ZeltoInputLightFalloffTable() { Deallocate(); }
    ZeltoInputLightFalloffTable(const ZeltoInputLightFalloffTable&) = delete;
    ZeltoInputLightFalloffTable& operator=(const ZeltoInputLightFalloffTable&) = delete;

    void Deallocate();
    const float* GetTable() const { return m_Table; }
    FalloffType GetType() const { return m_Type; }
    float GetRange() const { return m_Range; }
    Hash128 GetHash() const;

private:
    float* m_Table = nullptr;
    FalloffType m_Type;
    float m_Range;
    MemLabelId m_Label;
};

Hash128 CalculateFalloffHash(FalloffType type, float range);
