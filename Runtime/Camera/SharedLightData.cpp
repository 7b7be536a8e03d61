/*
 * Keeps one light's settings together with the values derived from them: spot angle terms, area
 * range, final colour and the vertex light. Setters and loaders may leave odd values behind, so
 * CheckConsistency should bring the settings into range before Precalc derives anything from them.
 * Precalc ends in PrecalcLightColor, which fills the vertex light through
 * CalculateVertexLightData. Objects are reference counted and freed by the last Release, and each
 * copy owns its own array of layer cull distances. The baking output is read separately, to decide
 * how the light takes part in rendering with lightmaps.
 */
#include "Runtime/Camera/SharedLightData.h"

#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr int kLayerCount = 32;
    constexpr float kPi = 3.14159265358979323846f;

    float DegToRad(float degrees) { return degrees / 360.0f * 2.0f * kPi; }
    float RadToDeg(float radians) { return radians * 360.0f / (2.0f * kPi); }

    bool LinearColorSpace() { return GetActiveColorSpace() == 1; }

    // Without graphics settings this answers false, which selects the gamma-style intensity in
    // PrecalcLightColor.
    bool LinearIntensityFromSettings()
    {
        const GraphicsSettings* settings = GetGraphicsSettingsPtr();
        return settings != nullptr && settings->GetLightsUseLinearIntensity();
    }
}

// The lowest of the four tested bits wins, so 6 is treated as 2 and becomes Baked. 0x20000 counts
// only together with bit 1: 0x20001 gives Mixed with IndirectOnly, while 0x20000 alone changes
// nothing. The Realtime and Baked branches leave mixedLightingMode as it was.
void LightBakingOutput::ConvertOldBakeMask(int32_t mask)
{
    if ((mask & 1) != 0)
    {
        isBaked = true;
        if ((mask & 0x20000) != 0)
        {
            lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeMixed;
            lightmapBakeMode.mixedLightingMode = kMixedLightingModeIndirectOnly;
        }
        else
        {
            lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeRealtime;
        }
    }
    else if ((mask & 2) != 0)
    {
        lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeBaked;
        isBaked = true;
    }
    else if ((mask & 4) != 0)
    {
        lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeMixed;
        lightmapBakeMode.mixedLightingMode = kMixedLightingModeSubtractive;
        isBaked = true;
    }
    else if ((mask & 8) != 0)
    {
        lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeMixed;
        lightmapBakeMode.mixedLightingMode = kMixedLightingModeShadowmask;
        isBaked = true;
    }
}

SharedLightData::SharedLightData(MemLabelId label)
    : m_RenderEvents(label, kLightEventCount), m_MemLabel(label)
{
}

// A field missing from this list silently takes its default in the copy, so a new setting must be
// added here. The reference count is left out on purpose of the rule that a new object has its own
// owners.
SharedLightData::SharedLightData(const SharedLightData& o)
    : m_LightInstanceID(o.m_LightInstanceID), m_Color(o.m_Color), m_CullingMask(o.m_CullingMask),
      m_RenderingLayerMask(o.m_RenderingLayerMask), m_Type(o.m_Type), m_Shape(o.m_Shape), m_Intensity(o.m_Intensity),
      m_Range(o.m_Range), m_AreaSize(o.m_AreaSize), m_SpotAngle(o.m_SpotAngle), m_InnerSpotAngle(o.m_InnerSpotAngle),
      m_CookieSize(o.m_CookieSize), m_CotanHalfSpotAngle(o.m_CotanHalfSpotAngle), m_InvCosHalfSpotAngle(o.m_InvCosHalfSpotAngle),
      m_RenderMode(o.m_RenderMode), m_BakingOutput(o.m_BakingOutput), m_Lightmapping(o.m_Lightmapping),
      m_LightShadowCasterMode(o.m_LightShadowCasterMode), m_HasCookie(o.m_HasCookie), m_DrawHalo(o.m_DrawHalo),
      m_Cookie(o.m_Cookie), m_CookieTextureRef(o.m_CookieTextureRef), m_ColorTemperature(o.m_ColorTemperature),
      m_UseColorTemperature(o.m_UseColorTemperature), m_Shadows(o.m_Shadows), m_VertexLight(o.m_VertexLight),
      m_FinalColor(o.m_FinalColor), m_AreaRange(o.m_AreaRange), m_RenderEvents(o.m_RenderEvents), m_LightToWorld(o.m_LightToWorld),
      m_WorldToLight(o.m_WorldToLight),
      // The override is part of the light's settings: a copy made to edit
      // the light must not lose it.
      m_UseBoundingSphereOverride(o.m_UseBoundingSphereOverride), m_BoundingSphereOverride(o.m_BoundingSphereOverride),
      m_BounceIntensity(o.m_BounceIntensity), m_MemLabel(o.m_MemLabel)
{
    // Copies the array's contents rather than its pointer; a shared pointer would be freed by both
    // destructors.
    SetLayerShadowCullDistances(o.m_LayerShadowCullDistances);
}

SharedLightData::~SharedLightData()
{
    SetLayerShadowCullDistances(nullptr);
}

SharedLightData* SharedLightData::Create(MemLabelId label)
{
    return ZELTO_NEW_ALIGNED(SharedLightData, label, 16)(label);
}

SharedLightData* SharedLightData::CreateCopy(const SharedLightData& other, MemLabelId label)
{
    SharedLightData* copy = ZELTO_NEW_ALIGNED(SharedLightData, label, 16)(other);
    copy->m_MemLabel = label;
    return copy;
}

void SharedLightData::Release() const
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The release order and the acquire fence make the other owners' earlier writes visible before
    // destruction.
    if (m_RefCount.fetch_sub(1, std::memory_order_release) == 1)
    {
        std::atomic_thread_fence(std::memory_order_acquire);
        SharedLightData* self = const_cast<SharedLightData*>(this);
        // Read before the delete, because the label lives inside the object being destroyed.
        const MemLabelId label = m_MemLabel;
        ZELTO_DELETE(self, label);
    }
}

// The vertex light is not rebuilt here; that takes a later Precalc.
void SharedLightData::Reset()
{
    m_Shadows.Reset();
    SetLayerShadowCullDistances(nullptr);
    m_Color = ColorRGBAf(1, 1, 1, 1);
    m_CullingMask = 0xFFFFFFFFu;
    m_RenderingLayerMask = 1;
    m_Type = kLightPoint;
    m_Shape = 0;
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_AreaSize = Vector2f(1, 1);
    m_SpotAngle = 30.0f;
    // Derived from m_SpotAngle, so it must follow the line above; 30 degrees gives about 21.8.
    m_InnerSpotAngle = DefaultInnerSpotAngle();
    m_CookieSize = 10.0f;
    // This and the next value match what Precalc derives for a 30 degree spot: the cotangent of 15
    // degrees and 1 / cos of 15 degrees.
    m_CotanHalfSpotAngle = 3.7320507f;
    m_InvCosHalfSpotAngle = 1.0352762f;
    m_RenderMode = kLightRenderModeAuto;
    m_Lightmapping = kLightmapBakeTypeRealtime;
    m_LightShadowCasterMode = 0;
    m_HasCookie = false;
    m_DrawHalo = false;
    m_CookieTextureRef = TextureRef();
    m_ColorTemperature = 6570.0f;
    m_UseColorTemperature = false;
    m_FinalColor = ColorRGBAf(1, 1, 1, 1);
    m_UseBoundingSphereOverride = false;
    m_BoundingSphereOverride = Vector4f(0, 0, 0, 0);
    m_BounceIntensity = 1.0f;
    CalculateAreaRange();
}

void SharedLightData::CheckConsistency()
{
    // A cookie must fit the light's type: a cube map for point lights, no cube map for the others,
    // and a square one for spots. A misfit is dropped, and only the non-square case logs an error.
    if (const Texture* cookie = m_Cookie)
    {
        const bool cube = cookie->GetDimension() == kTexDimCUBE;
        if (m_Type == kLightPoint && !cube)
            m_Cookie = PPtr<Texture>();
        else if (m_Type != kLightPoint && cube)
            m_Cookie = PPtr<Texture>();
        else if (m_Type == kLightSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, m_LightInstanceID, "%s", "Spotlight cookies must be square (width and height must be equal)");
            m_Cookie = PPtr<Texture>();
        }
    }
    m_Type = std::clamp<int32_t>(m_Type, kLightSpot, kLightDisc);
    // An unknown mode falls back to Realtime; a disc light is then forced to Baked whatever was
    // set.
    if (m_Lightmapping != kLightmapBakeTypeMixed && m_Lightmapping != kLightmapBakeTypeBaked && m_Lightmapping != kLightmapBakeTypeRealtime)
        m_Lightmapping = kLightmapBakeTypeRealtime;
    if (m_Type == kLightDisc)
        m_Lightmapping = kLightmapBakeTypeBaked;
    m_Range = std::max(m_Range, 0.0f);
    m_Intensity = std::max(m_Intensity, 0.0f);
    m_AreaSize.x = std::max(m_AreaSize.x, 0.0f);
    m_AreaSize.y = std::max(m_AreaSize.y, 0.0f);
    // Keeps the half angle between 0.5 and 89.5 degrees, so neither the sine nor the cosine that
    // Precalc divides by reaches 0.
    m_SpotAngle = std::max(std::min(m_SpotAngle, 179.0f), 1.0f);
    // Uses the spot angle just clamped: an outer angle of 200 with an inner one of 190 ends as 179
    // and 179.
    m_InnerSpotAngle = std::max(std::min(m_InnerSpotAngle, m_SpotAngle), 0.0f);
    m_CookieSize = std::max(m_CookieSize, 0.0f);
    ShadowSettings& s = m_Shadows;
    s.m_Bias = s.m_Bias < 0.0f ? 0.0f : std::min(s.m_Bias, 10.0f);
    s.m_NormalBias = s.m_NormalBias < 0.0f ? 0.0f : std::min(s.m_NormalBias, 3.0f);
    // The smallest near plane follows the range, which must already be clamped: range 5 allows
    // 0.05, and from range 10 upwards the bound stays at 0.1.
    const float nearBound = std::min(0.01f * m_Range, 0.1f);
    s.m_NearPlane = s.m_NearPlane < nearBound ? nearBound : std::min(s.m_NearPlane, 10.0f);
    s.m_Strength = s.m_Strength < 0.0f ? 0.0f : std::min(s.m_Strength, 1.0f);
    m_BounceIntensity = std::max(m_BounceIntensity, 0.0f);
}

void SharedLightData::Precalc()
{
    // The reach first: the vertex light made with the colour carries the
    // range, which for area lights is the area range.
    const float h = DegToRad(m_SpotAngle / 2.0f);
    // For a 90 degree spot h is 45 degrees, giving a cotangent of 1 and an inverse cosine of about
    // 1.414.
    m_CotanHalfSpotAngle = std::cos(h) / std::sin(h);
    m_InvCosHalfSpotAngle = 1.0f / std::cos(h);
    CalculateAreaRange();
    PrecalcLightColor(LinearIntensityFromSettings());
}

// Both branches leave linear colour in m_FinalColor, but they apply intensity at different points.
// With a channel of 1 and intensity 2, the linear branch gives 2, while the other converts the
// product and gives more than 4. Colour temperature counts only in the linear branch, and alpha is
// never converted.
void SharedLightData::PrecalcLightColor(bool linearIntensity)
{
    const ColorRGBAf& c = m_Color;
    if (linearIntensity)
    {
        const ColorRGBAf t = m_UseColorTemperature ? CorrelatedColorTemperatureToRGB(m_ColorTemperature) : ColorRGBAf(1, 1, 1, 1);
        m_FinalColor = ColorRGBAf(t.r * GammaToLinearSpace(c.r) * m_Intensity, t.g * GammaToLinearSpace(c.g) * m_Intensity,
                                  t.b * GammaToLinearSpace(c.b) * m_Intensity, t.a * c.a * m_Intensity);
    }
    else
    {
        const float i = m_Intensity;
        m_FinalColor = ColorRGBAf(GammaToLinearSpace(i * c.r), GammaToLinearSpace(i * c.g), GammaToLinearSpace(i * c.b), i * c.a);
    }
    // The vertex light takes its colour from m_FinalColor, so it has to be refreshed after it.
    CalculateVertexLightData(*this, m_VertexLight);
}

// A rectangle reaches its range beyond half its diagonal: size 3 by 4 with range 10 gives 12.5. A
// disc uses only the x size. For other types m_AreaRange keeps its last value.
void SharedLightData::CalculateAreaRange()
{
    if (m_Type == kLightRectangle)
        m_AreaRange = std::sqrt(m_AreaSize.x * m_AreaSize.x + m_AreaSize.y * m_AreaSize.y) * 0.5f + m_Range;
    else if (m_Type == kLightDisc)
        m_AreaRange = m_AreaSize.x * 0.5f + m_Range;
}

float SharedLightData::DefaultInnerSpotAngle() const
{
    // Scales the tangent of the half angle rather than the angle, so at any distance the inner
    // cone's radius is 0.71875 of the outer one's.
    return RadToDeg(2.0f * std::atan(std::tan(DegToRad(m_SpotAngle / 2.0f)) * 0.71875f));
}

// Updates only the matrices; m_VertexLight keeps its earlier position and direction until it is
// calculated again.
void SharedLightData::UpdateTransform(const Transform& transform)
{
    m_LightToWorld = transform.GetLocalToWorldMatrixNoScale();
    m_WorldToLight = transform.GetWorldToLocalMatrixNoScale();
}

void SharedLightData::UpdateCookieTextureRef()
{
    if (const Texture* cookie = m_Cookie)
        m_CookieTextureRef.Init(cookie, true);
    else
        m_CookieTextureRef.texture = TextureID();
}

// Null frees the array; otherwise distances must point to 32 floats, one per layer. The buffer is
// allocated on first use and then overwritten in place.
void SharedLightData::SetLayerShadowCullDistances(const float* distances)
{
    if (distances == nullptr)
    {
        if (m_LayerShadowCullDistances != nullptr)
            ZELTO_FREE(m_MemLabel, m_LayerShadowCullDistances);
        m_LayerShadowCullDistances = nullptr;
        return;
    }
    if (m_LayerShadowCullDistances == nullptr)
        m_LayerShadowCullDistances = static_cast<float*>(ZELTO_MALLOC_ALIGNED(m_MemLabel, sizeof(float) * kLayerCount, alignof(float)));
    // memmove also allows the light's own array to be passed in.
    std::memmove(m_LayerShadowCullDistances, distances, sizeof(float) * kLayerCount);
}

// A resolution of -1 on the light defers to the current quality level, and 0 is returned when
// there are no quality settings.
int SharedLightData::GetFinalShadowResolution() const
{
    if (m_Shadows.m_Resolution != -1)
        return m_Shadows.m_Resolution;
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().shadowResolution : 0;
}

LightmapBakeMode SharedLightData::GetLightmappingMaskForRuntime() const
{
    LightmapBakeMode mode;
    // Until the light has been baked its stored bake type is ignored and it counts as Realtime.
    // The mixed mode is still copied below, so callers should read it only when the type is Mixed.
    mode.lightmapBakeType = m_BakingOutput.isBaked ? m_BakingOutput.lightmapBakeMode.lightmapBakeType : int32_t(kLightmapBakeTypeRealtime);
    // Realtime rectangle lights are never enabled in this build.
    if (m_Type == kLightRectangle || m_Type == kLightDisc)
        mode.lightmapBakeType = kLightmapBakeTypeBaked;
    mode.mixedLightingMode = m_BakingOutput.lightmapBakeMode.mixedLightingMode;
    return mode;
}

void SharedLightData::MainThreadCleanup()
{
    // Only the command buffers go here; the object itself lives on until its last Release.
    m_RenderEvents.RemoveAllCommandBuffers();
}

// Position has w = 1 for lights with a place in the world and w = 0 for directional ones, where
// xyz holds the forward direction instead. A spotAngle of -1 marks a light that is not a spot.
void CalculateVertexLightData(const SharedLightData& light, GfxVertexLight& v)
{
    v.type = light.m_Type;
    switch (light.m_Type)
    {
    case kLightSpot:
    {
        const Vector3f p = light.GetWorldPosition(), f = light.GetForward();
        const float r = GetLightRange(light);
        v.position = Vector4f(p.x, p.y, p.z, 1.0f);
        v.spotDirection = Vector4f(f.x, f.y, f.z, 0.0f);
        v.spotAngle = light.m_SpotAngle;
        // Scaled so that quadAtten times the squared distance reaches 25 at the edge of the range,
        // whatever the range is; range 10 gives 0.25.
        v.quadAtten = 25.0f / (r * r);
        break;
    }
    case kLightDirectional:
    {
        const Vector3f f = light.GetForward();
        v.position = Vector4f(f.x, f.y, f.z, 0.0f);
        v.spotDirection = Vector4f(1, 0, 0, 0);
        v.quadAtten = 0.0f;
        v.spotAngle = -1.0f;
        break;
    }
    case kLightPoint:
    {
        const Vector3f p = light.GetWorldPosition();
        const float r = GetLightRange(light);
        v.position = Vector4f(p.x, p.y, p.z, 1.0f);
        v.spotDirection = Vector4f(1, 0, 0, 0);
        v.quadAtten = 25.0f / (r * r);
        v.spotAngle = -1.0f;
        break;
    }
    case kLightRectangle:
    case kLightDisc:
        // Area lights set no position, direction or attenuation, so those fields keep what v held
        // before.
        v.spotAngle = -1.0f;
        break;
    default:
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, light.m_LightInstanceID, "%s", "Unsupported light type");
        break;
    }
    ColorRGBAf c = light.m_FinalColor;
    // m_FinalColor is linear, so it is converted back when the active colour space is not; alpha
    // passes through unchanged.
    if (!LinearColorSpace())
        c = ColorRGBAf(LinearToGammaSpace(c.r), LinearToGammaSpace(c.g), LinearToGammaSpace(c.b), c.a);
    v.color = c;
    v.range = GetLightRange(light);
}

// Rectangle lights also end as fully baked, because GetLightmappingMaskForRuntime forces that type
// for them. Of the mixed modes only Subtractive has direct light in the lightmap; Mixed with
// Shadowmask gives None, as does a Mixed light that has not been baked.
LightmapModeForRender GetLightmapModeForRender(const SharedLightData& light)
{
    if (light.m_Type == kLightDisc)
        return kLightmapModeForRenderFullyBaked;
    const LightmapBakeMode mode = light.GetLightmappingMaskForRuntime();
    if (mode.lightmapBakeType == kLightmapBakeTypeBaked)
        return kLightmapModeForRenderFullyBaked;
    if (mode.lightmapBakeType == kLightmapBakeTypeMixed && mode.mixedLightingMode == kMixedLightingModeSubtractive)
        return kLightmapModeForRenderDirectInLightmap;
    return kLightmapModeForRenderNone;
}
