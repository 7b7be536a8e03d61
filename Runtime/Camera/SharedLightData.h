#pragma once
// Everything the renderer needs of one light, in a reference-counted record
// apart from the Light component (Light.h): the component holds one
// reference, and a frame's culling results take more, so a frame that is
// being culled or drawn reads a stable snapshot while the main thread edits
// the light. The owner never writes a record another holder references: it
// copies it first (Light::UnshareLightData).
//
// Besides the stored settings the record keeps values worked out from them
// once per edit (Precalc): the linear final colour, the vertex-light record,
// the spot cone's cotangent and inverse cosine, the reach of area lights,
// the cookie's texture reference and the transform matrices. Per-frame code
// reads only these.
//
// A light's "range" throughout the lighting code is its area range for the
// two area-light types and m_Range otherwise (GetLightRange).
//
// Threads: written on the main thread only, and only while the count is 1;
// any thread holding a reference reads it. The count changes atomically;
// the thread that drops it to 0 destroys the record.
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <atomic>
#include <cstdint>

class Transform;

enum LightType : int32_t
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    kLightRectangle = 3,
    kLightDisc = 4,
    kLightTypeCount = 5,
};

enum LightRenderMode : int32_t
{
    kLightRenderModeAuto = 0,
    kLightRenderModeImportant = 1,
    kLightRenderModeNotImportant = 2,
};

enum LightmapBakeType : int32_t
{
    kLightmapBakeTypeMixed = 1,
    kLightmapBakeTypeBaked = 2,
    kLightmapBakeTypeRealtime = 4,
};

enum MixedLightingMode : int32_t
{
    kMixedLightingModeIndirectOnly = 0,
    kMixedLightingModeSubtractive = 1,
    kMixedLightingModeShadowmask = 2,
};

enum LightmapModeForRender : int32_t
{
    kLightmapModeForRenderNone = 0,
    kLightmapModeForRenderDirectInLightmap = 1,
    kLightmapModeForRenderFullyBaked = 2,
};

// The six command-buffer events of a light.
enum LightEvent : int32_t
{
    kLightEventBeforeShadowMap = 0,
    kLightEventAfterShadowMap,
    kLightEventBeforeScreenspaceMask,
    kLightEventAfterScreenspaceMask,
    kLightEventBeforeShadowMapPass,
    kLightEventAfterShadowMapPass,
    kLightEventCount
};

struct ShadowSettings
{
    int32_t m_Type = 0;  // 0: no shadows
    int32_t m_Resolution = -1;  // -1: the quality level's
    int32_t m_CustomResolution = -1;
    float m_Strength = 1.0f;
    float m_Bias = 0.05f;
    float m_NormalBias = 0.4f;
    float m_NearPlane = 0.2f;
    bool m_UseCullingMatrixOverride = false;
    Matrix4x4f m_CullingMatrixOverride = Matrix4x4f::identity;

    void Reset() { *this = ShadowSettings(); }

    static const char* GetTypeString() { return "ShadowSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_Resolution, "m_Resolution");
        transfer.Transfer(m_CustomResolution, "m_CustomResolution");
        transfer.Transfer(m_Strength, "m_Strength");
        transfer.Transfer(m_Bias, "m_Bias");
        transfer.Transfer(m_NormalBias, "m_NormalBias");
        transfer.Transfer(m_NearPlane, "m_NearPlane");
        transfer.Transfer(m_CullingMatrixOverride, "m_CullingMatrixOverride");
        transfer.Transfer(m_UseCullingMatrixOverride, "m_UseCullingMatrixOverride");
        transfer.Align();
    }
};

struct LightmapBakeMode
{
    int32_t lightmapBakeType = kLightmapBakeTypeRealtime;
    int32_t mixedLightingMode = kMixedLightingModeShadowmask;

    static const char* GetTypeString() { return "LightmapBakeMode"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(lightmapBakeType, "lightmapBakeType");
        transfer.Transfer(mixedLightingMode, "mixedLightingMode");
    }
};

// Stored with version 2. Version-1 data carried one bit mask
// ("lightmapBakeMask") instead; it is converted on reading.
struct LightBakingOutput
{
    int32_t probeOcclusionLightIndex = -1;
    int32_t occlusionMaskChannel = -1;
    LightmapBakeMode lightmapBakeMode;
    bool isBaked = false;

    static const char* GetTypeString() { return "LightBakingOutput"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // The version-1 conversion of the old bake mask.
    void ConvertOldBakeMask(int32_t mask);
};

// The record per-vertex lighting reads.
struct GfxVertexLight
{
    Vector4f position = Vector4f(0, 0, 0, 1);
    Vector4f spotDirection = Vector4f(0, 0, 1, 1);
    ColorRGBAf color = ColorRGBAf(0, 0, 0, 1);
    float range = 0.0f;
    float quadAtten = 0.0f;
    float spotAngle = 0.0f;  // degrees; -1: not a spot light
    int32_t type = kLightDirectional;
};

class SharedLightData
{
public:
    // The constructor's values only; Reset gives every default.
    explicit SharedLightData(MemLabelId label);
    // A copy with count 1, its own layer distances and command-buffer lists,
    // and the bounding-sphere override kept.
    SharedLightData(const SharedLightData& other);
    virtual ~SharedLightData();
    SharedLightData& operator=(const SharedLightData&) = delete;

    // Allocates (16-byte aligned, under `label`) a new record, count 1.
    static SharedLightData* Create(MemLabelId label);
    static SharedLightData* CreateCopy(const SharedLightData& other, MemLabelId label);
    void AddRef() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys and frees the record with its own label.
    void Release() const;
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetMemoryLabel() const { return m_MemLabel; }

    virtual int32_t GetShadowCacheInstanceID() const { return m_LightInstanceID; }

    void Reset();
    void CheckConsistency();
    // The final colour with the graphics settings' linear-intensity flag,
    // the spot trigonometry and the area range.
    void Precalc();
    void PrecalcLightColor(bool linearIntensity);
    void CalculateAreaRange();
    float DefaultInnerSpotAngle() const;
    void UpdateTransform(const Transform& transform);
    void UpdateCookieTextureRef();
    // Null frees the array; otherwise 32 floats are copied.
    void SetLayerShadowCullDistances(const float* distances);
    int GetFinalShadowResolution() const;
    LightmapBakeMode GetLightmappingMaskForRuntime() const;
    void MainThreadCleanup();

    Vector3f GetWorldPosition() const { return m_LightToWorld.GetPosition(); }
    Vector3f GetForward() const { return m_LightToWorld.GetAxisZ(); }
    bool IsAreaLight() const { return m_Type == kLightRectangle || m_Type == kLightDisc; }

    // Stored and precalculated values, read freely; written only by the
    // owning light while unshared.
    int32_t m_LightInstanceID = 0;
    ColorRGBAf m_Color = ColorRGBAf(1, 1, 1, 1);
    uint32_t m_CullingMask = 0xFFFFFFFFu;
    uint32_t m_RenderingLayerMask = 1;
    int32_t m_Type = kLightPoint;
    int32_t m_Shape = 0;
    float m_Intensity = 1.0f;
    float m_Range = 10.0f;
    Vector2f m_AreaSize = Vector2f(1, 1);
    float m_SpotAngle = 30.0f;
    float m_InnerSpotAngle = 21.80208f;
    float m_CookieSize = 10.0f;
    float m_CotanHalfSpotAngle = 3.7320507f;
    float m_InvCosHalfSpotAngle = 1.0352762f;
    int32_t m_RenderMode = kLightRenderModeAuto;
    LightBakingOutput m_BakingOutput;
    int32_t m_Lightmapping = kLightmapBakeTypeRealtime;
    int32_t m_LightShadowCasterMode = 0;
    bool m_HasCookie = false;
    bool m_DrawHalo = false;
    PPtr<Texture> m_Cookie;
    TextureRef m_CookieTextureRef;
    float m_ColorTemperature = 6570.0f;
    bool m_UseColorTemperature = false;
    ShadowSettings m_Shadows;
    float* m_LayerShadowCullDistances = nullptr;  // 32 floats or null, owned
    GfxVertexLight m_VertexLight;
    ColorRGBAf m_FinalColor = ColorRGBAf(1, 1, 1, 1);
    float m_AreaRange = 0.0f;
    RenderEventsContext m_RenderEvents;
    Matrix4x4f m_LightToWorld = Matrix4x4f::identity;
    Matrix4x4f m_WorldToLight = Matrix4x4f::identity;
    bool m_UseBoundingSphereOverride = false;
    Vector4f m_BoundingSphereOverride = Vector4f(0, 0, 0, 0);
    float m_BounceIntensity = 1.0f;

private:
    MemLabelId m_MemLabel;
    mutable std::atomic<int32_t> m_RefCount{1};
};

// The light's reach: the area range for area lights, else m_Range.
inline float GetLightRange(const SharedLightData& light) { return light.IsAreaLight() ? light.m_AreaRange : light.m_Range; }
void CalculateVertexLightData(const SharedLightData& light, GfxVertexLight& out);
LightmapModeForRender GetLightmapModeForRender(const SharedLightData& light);
inline bool HasBakedDirectLightInLightmap(LightmapModeForRender mode) { return mode != kLightmapModeForRenderNone; }
// Whether the light's shadows are stronger than nothing.
inline bool LightHasShadows(const SharedLightData& light) { return light.m_Shadows.m_Type != 0; }

template<class TransferFunction>
void LightBakingOutput::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(probeOcclusionLightIndex, "probeOcclusionLightIndex");
    transfer.Transfer(occlusionMaskChannel, "occlusionMaskChannel");
    transfer.Transfer(lightmapBakeMode, "lightmapBakeMode");
    transfer.Transfer(isBaked, "isBaked");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            probeOcclusionLightIndex = -1;
            occlusionMaskChannel = -1;
            lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeRealtime;
            isBaked = false;
            int32_t mask = 0;
            if (transfer.Transfer(mask, "lightmapBakeMask"))
                ConvertOldBakeMask(mask);
        }
    }
}
