/*
 * Keeps a light's settings, its place in the light manager's list and its halo and flare in step
 * with each other. Settings live in a shared record that may also be held elsewhere, so an edit
 * first calls UnshareLightData, then writes, then calls SetLightDirty to tell the manager's
 * listeners, and Precalc where derived values depend on the field. Enabling goes through
 * AddToManager, which fills the record before the light is listed and sets up the effects last;
 * RemoveFromManager undoes both. Precalc ends in SetupHalo and SetupFlare, which create, update or
 * release the effect according to the light's current state.
 */
#include "Runtime/Camera/Light.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareGeometry.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/HaloGeometry.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Light)
ZELTO_REGISTER_CLASS(Light, "Light", "", 108, kTypeIsSealed | kTypeHasInitializeClass | kTypeHasCleanupClass)

namespace
{
    // Null when the light has no game object or that object has no transform; the matrix updates
    // are then skipped.
    Transform* TransformOf(const Light& light)
    {
        GameObject* gameObject = light.GetGameObjectPtr();
        return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    }

    // The graphics settings recompute every light's colour when their
    // linear-intensity flag changes.
    void UpdateAllLightColors(bool linearIntensity)
    {
        // Reaches listed lights only. A light enabled later gets its colour from the Precalc call
        // in AddToManager.
        LightManager* manager = GetLightManager();
        if (manager == nullptr)
            return;
        for (Light* light = manager->First(); light != nullptr; light = manager->Next(light))
            light->PrecalcLightColor(linearIntensity);
    }

    // Holds the hook that was installed before InitializeClass, so that CleanupClass can put it
    // back.
    GraphicsSettings::UpdateAllLightColorsFunction s_PreviousColorHook = nullptr;
}

Light::Light(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
    // The light's one reference to its record starts here. Most methods use m_LightData without a
    // null check, relying on it staying set until MainThreadCleanup.
    m_LightData = SharedLightData::Create(label);
}

Light::~Light()
{
    // Objects destroyed without main-thread clean-up (a failed load) still
    // drop their reference.
    if (m_LightData != nullptr)
        m_LightData->Release();
    m_LightData = nullptr;
}

void Light::InitializeClass()
{
    RegisterAllowNameConversion("Light", "m_IndirectIntensity", "m_BounceIntensity");
    // The colour is stored as "m_Color"; data that called it "m_ColorFilter"
    // is read into it.
    RegisterAllowNameConversion("Light", "m_ColorFilter", "m_Color");
    s_PreviousColorHook = GraphicsSettings::SetUpdateAllLightColorsHook(&UpdateAllLightColors);
}

void Light::CleanupClass()
{
    GraphicsSettings::SetUpdateAllLightColorsHook(s_PreviousColorHook);
    s_PreviousColorHook = nullptr;
}

void Light::UnshareLightData()
{
    // A count of 1 means the light is the sole holder and can write in place. If a culling result
    // holds a second reference, the light moves to a copy and the old record, its count back to 1,
    // keeps its values for that reader.
    if (m_LightData->GetRefCount() == 1)
        return;
    SharedLightData* copy = SharedLightData::CreateCopy(*m_LightData, GetMemoryLabel());
    // The old reference is dropped only after the copy is made, because other holders may have let
    // go meanwhile and this could be the last one.
    m_LightData->Release();
    m_LightData = copy;
}

void Light::MainThreadCleanup()
{
    if (m_LightData != nullptr)
    {
        m_LightData->MainThreadCleanup();
        m_LightData->Release();
        // Nulling the pointer keeps the destructor from releasing the same reference a second
        // time.
        m_LightData = nullptr;
    }
    Super::MainThreadCleanup();
}

void Light::Reset()
{
    Super::Reset();
    UnshareLightData();
    m_LightData->Reset();
}

void Light::CheckConsistency()
{
    Super::CheckConsistency();
    UnshareLightData();
    m_LightData->CheckConsistency();
}

void Light::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    UnshareLightData();
    m_LightData->m_LightInstanceID = GetInstanceID();
    // Skipped for a load from disk; AddToManager reads the transform itself once such a light is
    // enabled.
    if ((mode & kDidLoadFromDisk) == 0 && GetEnabled() && IsActive())
        if (Transform* transform = TransformOf(*this))
            m_LightData->UpdateTransform(*transform);
    Precalc();
    m_LightData->UpdateCookieTextureRef();
    SetLightDirty();
}

void Light::AddToManager()
{
    UnshareLightData();
    // The matrices and derived values are brought up to date before AddLight, which calls the
    // listeners' LightAdded at once, so they find a current record.
    if (Transform* transform = TransformOf(*this))
        m_LightData->UpdateTransform(*transform);
    m_LightData->Precalc();
    // AddLight would move a light that is already listed to the end and announce it again, so a
    // repeated call stops here.
    if (!IsInList())
        if (LightManager* manager = GetLightManager())
            manager->AddLight(this);
    SetupHalo();
    SetupFlare();
}

void Light::RemoveFromManager()
{
    if (IsInList())
        if (LightManager* manager = GetLightManager())
            manager->RemoveLight(this);
    // The effects are released even when the light was not listed, since their handles are
    // independent of list membership.
    ReleaseHalo();
    ReleaseFlare();
}

void Light::Precalc()
{
    UnshareLightData();
    // Loads the cookie if need be, and sets the flag before the record's own Precalc runs.
    m_LightData->m_HasCookie = m_LightData->m_Cookie.ForceLoadPtr() != nullptr;
    m_LightData->Precalc();
    SetupHalo();
    SetupFlare();
}

void Light::PrecalcLightColor(bool linearIntensity)
{
    UnshareLightData();
    m_LightData->PrecalcLightColor(linearIntensity);
}

void Light::SetLightDirty()
{
    if (LightManager* manager = GetLightManager())
        manager->DirtyDispatchUpdate(*this);
}

void Light::EnsureLightDataTransformsUpToDate()
{
    // The refresh covers all lights with a pending transform change, not just this one. It can
    // also replace this light's record through UnshareLightData, so a reference obtained from
    // GetLightData before this call must be fetched again.
    LightManager* manager = GetLightManager();
    if (manager != nullptr && !manager->IsLightTransformDataUpToDate(this))
        manager->UpdateAllLightTransformData();
}

void Light::UpdateLightDataTransforms()
{
    UnshareLightData();
    if (Transform* transform = TransformOf(*this))
        m_LightData->UpdateTransform(*transform);
    m_LightData->Precalc();
}

// SetupHalo and SetupFlare rely on the game object test here when they later read the layer
// without a check of their own.
bool Light::IsLiveForEffects() const { return GetGameObjectPtr() != nullptr && IsActive() && GetEnabled(); }

void Light::ReleaseHalo()
{
    if (m_HaloHandle != 0)
        if (HaloManager* halos = GetHaloManager())
            halos->DeleteHalo(m_HaloHandle);
    // The handle is cleared even if the halo manager is already gone, so a stale handle cannot be
    // used later. 0 stands for no halo, while flares use -1.
    m_HaloHandle = 0;
}

void Light::ReleaseFlare()
{
    if (m_FlareHandle != -1)
        if (FlareManager* flares = GetFlareManager())
            flares->ReleaseFlare(m_FlareHandle);
    m_FlareHandle = -1;
}

void Light::SetupHalo()
{
    if (!m_LightData->m_DrawHalo || !IsLiveForEffects())
    {
        ReleaseHalo();
        return;
    }
    HaloManager* halos = GetHaloManager();
    if (halos == nullptr)
        return;
    const RenderSettings* settings = GetRenderSettingsPtr();
    const float strength = settings != nullptr ? settings->m_HaloStrength : 0.5f;
    // An existing halo is reused and merely updated. If AddHalo gives 0, the method leaves and the
    // next SetupHalo tries again.
    if (m_HaloHandle == 0)
        m_HaloHandle = halos->AddHalo(HaloManager::kLight);
    if (m_HaloHandle == 0)
        return;
    // Halo colours are gamma bytes; the strength scales them in gamma space
    // in both colour spaces.
    ColorRGBAf color = m_LightData->m_VertexLight.color;
    if (GetActiveColorSpace() == 1)
        color = ColorRGBAf(LinearToGammaSpace(color.r), LinearToGammaSpace(color.g), LinearToGammaSpace(color.b), color.a);
    const float k = LinearToGammaSpace(strength);
    // Clamps before scaling so that bright lights cannot overflow a byte, and adds 0.5 to round to
    // nearest: with k = 1, v = 0.5 gives 128 and v = 3 gives 255.
    auto toByte = [k](float v) { return uint8_t(std::clamp(v * k, 0.0f, 1.0f) * 255.0f + 0.5f); };
    const ColorRGBA32 bytes(toByte(color.r), toByte(color.g), toByte(color.b), toByte(color.a));
    const SharedLightData& d = *m_LightData;
    // Area lights are sized by their longer side, others by their range: at strength 0.5 a range
    // of 10 gives a halo size of 5, and an area of 2 by 3 gives 1.5.
    const float reach = d.IsAreaLight() ? std::max(d.m_AreaSize.x, d.m_AreaSize.y) : d.m_Range;
    GameObject* gameObject = GetGameObjectPtr();
    // The layer becomes a one-bit mask, so layer 5 gives 32. Masking with 31 keeps the shift
    // within the 32 bits of the type.
    halos->UpdateHalo(m_HaloHandle, TransformOf(*this), bytes, strength * reach, 1u << (gameObject->GetLayer() & 31u));
}

void Light::SetupFlare()
{
    // The asset is looked up again on each call, so an ID that resolves to nothing, or to an
    // object that is not a Flare, releases the flare entry instead of updating it.
    Object* asset = m_Flare.instanceID != 0 ? Object::IDToPointer(m_Flare.instanceID) : nullptr;
    if (asset == nullptr || !asset->Is<Flare>() || !IsLiveForEffects())
    {
        ReleaseFlare();
        return;
    }
    FlareManager* flares = GetFlareManager();
    if (flares == nullptr)
        return;
    // This may swap m_LightData for a copy, so the colour and type are read from it afterwards.
    EnsureLightDataTransformsUpToDate();
    if (m_FlareHandle == -1)
        m_FlareHandle = flares->AddFlare(FlareManager::kLight);
    ColorRGBAf color = m_LightData->m_VertexLight.color;
    if (GetActiveColorSpace() == 1)
        color = ColorRGBAf(LinearToGammaSpace(color.r), LinearToGammaSpace(color.g), LinearToGammaSpace(color.b), color.a);
    const RenderSettings* settings = GetRenderSettingsPtr();
    // Without render settings the flare uses strength 1 and fade speed 3.
    const float strength = settings != nullptr ? settings->m_FlareStrength : 1.0f;
    const float fadeSpeed = settings != nullptr ? settings->m_FlareFadeSpeed : 3.0f;
    GameObject* gameObject = GetGameObjectPtr();
    // Layers 1 and 2 (transparent effects, ignore raycast) never hide a
    // light's flare.
    flares->UpdateFlare(m_FlareHandle, m_Flare.instanceID, TransformOf(*this), m_LightData->m_Type == kLightDirectional, strength, color, fadeSpeed,
                        1u << (gameObject->GetLayer() & 31u), 6u);
}

void Light::SetFlare(int32_t flareInstanceID)
{
    // The flare reference belongs to the light and not to the shared record, so neither unsharing
    // nor a dirty call is involved.
    m_Flare.instanceID = flareInstanceID;
    SetupFlare();
}

// ---- setters ----------------------------------------------------------------------------------

void Light::SetType(LightType type)
{
    UnshareLightData();
    m_LightData->m_Type = type;
    // The record's own check runs on the new value before listeners hear of the change.
    // Light::CheckConsistency would run the base class check as well.
    m_LightData->CheckConsistency();
    SetLightDirty();
    Precalc();
}

void Light::SetColor(const ColorRGBAf& color)
{
    UnshareLightData();
    m_LightData->m_Color = color;
    SetLightDirty();
    Precalc();
}

void Light::SetIntensity(float intensity)
{
    UnshareLightData();
    m_LightData->m_Intensity = intensity < 0.0f ? 0.0f : intensity;
    SetLightDirty();
    Precalc();
}

void Light::SetRange(float range)
{
    UnshareLightData();
    // Written as a test for greater than zero so that NaN, which fails the comparison, is stored
    // as 0 just like -2.
    m_LightData->m_Range = range > 0.0f ? range : 0.0f;
    SetLightDirty();
    Precalc();
}

void Light::SetSpotAngle(float angle)
{
    UnshareLightData();
    m_LightData->m_SpotAngle = angle;
    m_LightData->CheckConsistency();
    SetLightDirty();
    Precalc();
}

void Light::SetCookieSize(float size)
{
    UnshareLightData();
    m_LightData->m_CookieSize = size;
    m_LightData->CheckConsistency();
    SetLightDirty();
    Precalc();
}

void Light::SetColorTemperature(float kelvin)
{
    UnshareLightData();
    m_LightData->m_ColorTemperature = kelvin;
    SetLightDirty();
    Precalc();
}

void Light::SetUseColorTemperature(bool use)
{
    UnshareLightData();
    m_LightData->m_UseColorTemperature = use;
    SetLightDirty();
    Precalc();
}

void Light::SetDrawHalo(bool draw)
{
    UnshareLightData();
    m_LightData->m_DrawHalo = draw;
    SetLightDirty();
    // The flag affects nothing but the halo, so SetupHalo alone creates or releases it without a
    // full Precalc.
    SetupHalo();
}

void Light::SetRenderMode(LightRenderMode mode)
{
    UnshareLightData();
    m_LightData->m_RenderMode = mode;
    SetLightDirty();
}

void Light::SetCullingMask(uint32_t mask)
{
    UnshareLightData();
    // Like the render mode, shadow, baking and bounding sphere setters, this one reports the
    // change but recomputes no derived values.
    m_LightData->m_CullingMask = mask;
    SetLightDirty();
}

void Light::SetAreaSize(const Vector2f& size)
{
    UnshareLightData();
    m_LightData->m_AreaSize = size;
    m_LightData->CheckConsistency();
    SetLightDirty();
    // Precalc also resizes the halo, whose size follows the longer side of an area light.
    Precalc();
}

void Light::SetShadowType(int type)
{
    UnshareLightData();
    m_LightData->m_Shadows.m_Type = type;
    SetLightDirty();
}

void Light::SetShadowStrength(float strength)
{
    UnshareLightData();
    m_LightData->m_Shadows.m_Strength = strength;
    SetLightDirty();
}

void Light::SetShadowBias(float bias)
{
    UnshareLightData();
    m_LightData->m_Shadows.m_Bias = bias;
    SetLightDirty();
}

void Light::SetShadowNormalBias(float bias)
{
    UnshareLightData();
    m_LightData->m_Shadows.m_NormalBias = bias;
    SetLightDirty();
}

void Light::SetShadowNearPlane(float nearPlane)
{
    UnshareLightData();
    m_LightData->m_Shadows.m_NearPlane = nearPlane;
    SetLightDirty();
}

void Light::SetBakingOutput(const LightBakingOutput& output)
{
    UnshareLightData();
    m_LightData->m_BakingOutput = output;
    SetLightDirty();
}

void Light::SetBoundingSphereOverride(bool use, const Vector4f& sphere)
{
    UnshareLightData();
    m_LightData->m_UseBoundingSphereOverride = use;
    // The sphere is stored even when the override is switched off.
    m_LightData->m_BoundingSphereOverride = sphere;
    SetLightDirty();
}

void Light::SetCookie(Texture* cookie)
{
    UnshareLightData();
    m_LightData->m_Cookie = PPtr<Texture>(cookie);
    m_LightData->CheckConsistency();
    m_LightData->UpdateCookieTextureRef();
    SetLightDirty();
    // Needed here because Precalc is what refreshes m_HasCookie.
    Precalc();
}
