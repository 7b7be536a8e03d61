/*
 * Turns a scene's stored lighting values into global shader state, and tracks which settings
 * objects are alive so that the manager slot can be checked before use. Loading the active
 * settings, or a change of active scene, leads to UpdateGlobalState, which runs the individual
 * steps in order: ambient probe, fog, halo texture, lights, default reflection, indirect specular
 * colour. The steps read the stored fields and write to the device's built-in vectors, the shared
 * property sheet, the fog keywords or cached members such as the final ambient probe. SetupAmbient
 * stands apart from that chain: it copies the ambient colours to the device when a caller asks for
 * it.
 */
#include "Runtime/Camera/RenderSettings.h"

#include "Runtime/Camera/ReflectionProbes/ReflectionProbes.h"

#include "Runtime/Graphics/AmbientProbeBaker.h"
#include "Runtime/Graphics/Image.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightProbeProxyVolumeManager.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/AmbientProbeBaker.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Threads/Mutex.h"

#include <algorithm>
#include <cmath>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(RenderSettings)
ZELTO_REGISTER_CLASS(RenderSettings, "RenderSettings", "", 104, kTypeIsSealed | kTypeHasInitializeClass | kTypeHasCleanupClass)

const Vector3f kCubemapOrthoBases[6][3] = {
    {Vector3f(0, 0, -1), Vector3f(0, -1, 0), Vector3f(-1, 0, 0)},
    {Vector3f(0, 0, 1), Vector3f(0, -1, 0), Vector3f(1, 0, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, 1, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, -1)},
    {Vector3f(-1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1)},
};

namespace
{
    // Built-in vector slots written here.
    enum : int32_t
    {
        kVecLightmodelAmbient = 33,
        kVecShadowColor = 63,
        kVecFogStart = 85,
        kVecFogEnd = 86,
        kVecFogDensity = 87,
        kVecFogColor = 88,
        kVecFogParams = 89,
        kVecAmbientSky = 96,
        kVecAmbientEquator = 97,
        kVecAmbientGround = 98,
        kVecIndirectSpecColor = 99,
    };

    bool Linear() { return GetActiveColorSpace() == 1; }

    // Alpha is passed through, since only the colour channels are gamma encoded.
    ColorRGBAf ToLinearRGB(const ColorRGBAf& c)
    {
        return ColorRGBAf(GammaToLinearSpace(c.r), GammaToLinearSpace(c.g), GammaToLinearSpace(c.b), c.a);
    }
    // The stored colours are gamma encoded, so they are converted only when the active space is
    // linear and are used as they are otherwise.
    ColorRGBAf ToActiveSpace(const ColorRGBAf& c) { return Linear() ? ToLinearRGB(c) : c; }
    Vector4f ToVector(const ColorRGBAf& c) { return Vector4f(c.r, c.g, c.b, c.a); }

    BuiltinShaderParamValues* DeviceValues()
    {
        GfxDevice* device = GetGfxDevice();
        return device != nullptr ? &device->GetBuiltinParamValues() : nullptr;
    }

    // Without a device the value is dropped, not kept for later, so the step that wrote it has to
    // run again once a device exists.
    void SetDeviceVector(int slot, const Vector4f& value)
    {
        if (BuiltinShaderParamValues* values = DeviceValues())
            values->SetVectorParam(BuiltinShaderVectorParam(slot), value);
    }

    // Every render settings object alive. The manager slot can be left
    // pointing at a destroyed one (a scene's managers are put there by
    // pointer), so the slot is only believed for a live object; the check
    // compares addresses and never touches the object. Objects are made on
    // loading threads too: guarded.
    Mutex s_LiveMutex;
    // One per loaded scene (and a few made by code): far fewer than this.
    RenderSettings* s_Live[256];
    // Entries 0 to s_LiveCount - 1 are the valid ones, in no particular order, because removal
    // moves the last entry into the gap. Read and written under s_LiveMutex.
    int s_LiveCount = 0;

    bool IsLive(const Object* object)
    {
        Mutex::AutoLock lock(s_LiveMutex);
        for (int i = 0; i < s_LiveCount; ++i)
            if (static_cast<const Object*>(s_Live[i]) == object)
                return true;
        return false;
    }

    // Neither scene argument is used: the settings come from the manager slot, so the slot must
    // already hold the new scene's object when this callback runs.
    void DidChangeActiveScene(ZeltoScene*, ZeltoScene*)
    {
        if (RenderSettings* settings = GetRenderSettingsPtr())
            settings->UpdateGlobalState();
    }

    // Adds one cube face of a uniform colour, as a 2 x 2 float image, to the
    // probe through the ambient probe baker.
    void AddAmbientFace(SphericalHarmonicsL2& probe, const Vector3f& axisU, const Vector3f& axisV, const Vector3f& faceDirection,
                        const ColorRGBAf& color)
    {
        float texels[4][4];
        for (float* texel : texels)
        {
            // Each texel is stored alpha first, to match the ARGB float format named below.
            texel[0] = color.a;
            texel[1] = color.r;
            texel[2] = color.g;
            texel[3] = color.b;
        }
        // The row size is two texels of four floats, 2 * 16 = 32 bytes. The image only refers to
        // the local texel array, so it has to be consumed before this function returns.
        const ImageReference face(2, 2, int32_t(sizeof(texels[0]) * 2), kTexFormatARGBFloat, texels);
        const AmbientProbeBaker::CalculateAmbientFaceProcessor processor(probe);
        processor(face, 0, axisU, axisV, faceDirection, false);
    }

    // Both branches matter: disabling clears a keyword that an earlier fog mode left on in the
    // shared context.
    void SetKeyword(ShaderPassContext& context, keywords::BuiltinKeyword keyword, bool on)
    {
        if (on)
            context.keywords.Enable(uint32_t(keyword));
        else
            context.keywords.Disable(uint32_t(keyword));
    }
}

RenderSettings* GetRenderSettingsPtr()
{
    Object* slot = GetManagerPtrFromContext(ManagerContext::kRenderSettings);
    // The liveness check comes before the downcast because the slot may hold the address of a
    // destroyed object, and it compares addresses without dereferencing.
    if (slot == nullptr || !IsLive(slot))
        return nullptr;
    return static_cast<RenderSettings*>(slot);
}

// Sets the members whose types get no initial value in the class definition; the plain numbers
// have theirs there. The colours must match those in Reset. The object enters the live list last,
// and if all 256 entries are taken it is not listed, so GetRenderSettingsPtr reports null for it.
RenderSettings::RenderSettings(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode)
{
    m_AmbientProbe.SetZero();
    m_FinalAmbientProbe.SetZero();
    m_AmbientSkyColor = ColorRGBAf(0.212f, 0.227f, 0.259f, 1);
    m_AmbientEquatorColor = ColorRGBAf(0.114f, 0.125f, 0.133f, 1);
    m_AmbientGroundColor = ColorRGBAf(0.047f, 0.043f, 0.035f, 1);
    m_SubtractiveShadowColor = ColorRGBAf(0.42f, 0.478f, 0.627f, 1);
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1);
    m_IndirectSpecularColor = ColorRGBAf(0, 0, 0, 1);
    Mutex::AutoLock lock(s_LiveMutex);
    if (s_LiveCount < int(sizeof(s_Live) / sizeof(s_Live[0])))
        s_Live[s_LiveCount++] = this;
}

RenderSettings::~RenderSettings()
{
    ThreadedCleanup();
    Mutex::AutoLock lock(s_LiveMutex);
    for (int i = 0; i < s_LiveCount; ++i)
        if (s_Live[i] == this)
        {
            // The last entry fills the gap: removing index 0 of 3 copies entry 2 to index 0 and
            // leaves a count of 2. If the removed entry is itself the last, it is copied onto
            // itself and the smaller count drops it.
            s_Live[i] = s_Live[--s_LiveCount];
            break;
        }
}

void RenderSettings::InitializeClass()
{
    // The last name of each pair is one that Transfer asks for: m_AmbientIntensity on every read,
    // m_AmbientLight only when converting version 1 data.
    RegisterAllowNameConversion("RenderSettings", "m_Ambient", "m_AmbientLight");
    RegisterAllowNameConversion("RenderSettings", "m_AmbientSkyboxAmount", "m_AmbientIntensity");
    GlobalCallbacks::Get().activeSceneChanged.Register(&DidChangeActiveScene);
    ReflectionProbes::InitializeClass();
    LightProbeProxyVolumeManager::InitializeClass();
}

void RenderSettings::CleanupClass()
{
    ReflectionProbes::CleanupClass();
    LightProbeProxyVolumeManager::CleanupClass();
    // Must name the same function that InitializeClass registered, or the callback would stay
    // registered after the class is cleaned up.
    GlobalCallbacks::Get().activeSceneChanged.Unregister(&DidChangeActiveScene);
}

// Restores defaults in the fields only; global shader state stays as it was until
// UpdateGlobalState or an Apply step runs. The ambient probe, the skybox material, the generated
// reflection and the sun keep their values.
void RenderSettings::Reset()
{
    Super::Reset();
    m_AmbientSkyColor = ColorRGBAf(0.212f, 0.227f, 0.259f, 1);
    m_AmbientEquatorColor = ColorRGBAf(0.114f, 0.125f, 0.133f, 1);
    m_AmbientGroundColor = ColorRGBAf(0.047f, 0.043f, 0.035f, 1);
    m_AmbientIntensity = 1.0f;
    m_AmbientMode = kAmbientSkybox;
    m_SubtractiveShadowColor = ColorRGBAf(0.42f, 0.478f, 0.627f, 1);
    m_UseRadianceAmbientProbe = false;
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_FlareFadeSpeed = 3.0f;
    m_Fog = false;
    m_FogMode = 3;
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1);
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_FogDensity = 0.01f;
    m_SpotCookie = PPtr<Texture2D>::FromInstanceID(GetBuiltinResourceManager().GetResourceInstanceID(TypeOf<Texture2D>(), "Soft.psd"));
    m_HaloTexture = PPtr<Texture2D>();
    m_ReflectionIntensity = 1.0f;
    m_DefaultReflectionMode = 0;
    m_DefaultReflectionResolution = 128;
    m_ReflectionBounces = 1;
    m_CustomReflection = PPtr<Cubemap>();
    m_IndirectSpecularColor = ColorRGBAf(0, 0, 0, 1);
}

void RenderSettings::CheckConsistency()
{
    Super::CheckConsistency();
    m_FogDensity = std::clamp(m_FogDensity, 0.0f, 1.0f);
    m_HaloStrength = std::clamp(m_HaloStrength, 0.0f, 1.0f);
    // Nearest power of two, ties up; then the baked cubemap limits.
    const uint32_t value = uint32_t(m_DefaultReflectionResolution);
    uint32_t p = 1;
    // p ends as the smallest power of two not below the value. The bound at the top bit stops the
    // shift from reaching zero, which would loop forever.
    while (p < value && p < 0x80000000u)
        p <<= 1;
    // Compares the distances to the powers below and above. For 90, p is 128 and 26 < 38 picks 64;
    // for 96, 32 < 32 fails and the tie goes to 128. For 0, p is 1 and the result 0 is raised to
    // 16 by the clamp.
    const uint32_t rounded = value - p / 2 < p - value ? p / 2 : p;
    m_DefaultReflectionResolution = int32_t(std::clamp<uint32_t>(rounded, 16u, 2048u));
    // Keeps the linear range from being empty or reversed: start 50 with end 10 becomes end 50.01.
    // ApplyFogParams divides by this range.
    if (m_LinearFogEnd < m_LinearFogStart + 0.01f)
        m_LinearFogEnd = m_LinearFogStart + 0.01f;
    m_ReflectionBounces = std::clamp(m_ReflectionBounces, 1, 5);
}

void RenderSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Other awake modes, and settings that are not in the manager slot, load their values without
    // touching global state.
    if (mode == kDefaultAwakeFromLoad && IsActiveRenderSettings())
        UpdateGlobalState();
}

bool RenderSettings::IsActiveRenderSettings() const { return GetManagerPtrFromContext(ManagerContext::kRenderSettings) == this; }

// Loads the material if needed, so asking can cost a load. A reference that cannot be resolved
// counts as no skybox.
bool RenderSettings::HasSkybox() const { return m_SkyboxMaterial.ForceLoadPtr() != nullptr; }

void RenderSettings::UpdateGlobalState()
{
    if (!IsActiveRenderSettings())
        return;
    // Gives the per-light properties neutral values: white textures, a black light colour and zero
    // lightmap decode vectors. A built-in texture that is not available leaves the earlier binding
    // in place.
    if (ShaderPropertySheet* globals = GetSharedGlobalProperties())
    {
        using ZezadoDad::FastPropertyName;
        using ZezadoDad::FastTexturePropertyName;
        if (Texture2D* attenuation = builtintex::GetAttenuationTexture())
            globals->SetTexture(FastTexturePropertyName(FastPropertyName("_LightTextureB0")), attenuation);
        if (Texture2D* white = builtintex::GetWhiteTexture())
        {
            globals->SetTexture(FastTexturePropertyName(FastPropertyName("_LightTexture0")), white);
            globals->SetTexture(FastTexturePropertyName(FastPropertyName("_ShadowMapTexture")), white);
        }
        globals->SetFloat(FastPropertyName("_LightAsQuad"), 0.0f, 0);
        globals->SetVector(FastPropertyName("_LightPos"), Vector4f(0, 0, 0, 1), 0);
        globals->SetVector(FastPropertyName("_LightDir"), Vector4f(0, 0, 1, 0), 0);
        globals->SetVector(FastPropertyName("_LightColor"), Vector4f(0, 0, 0, 0), 0);
        globals->SetVector(FastPropertyName("zelto_Lightmap_HDR"), Vector4f(0, 0, 0, 0), 0);
        globals->SetVector(FastPropertyName("zelto_DynamicLightmap_HDR"), Vector4f(0, 0, 0, 0), 0);
    }
    // The constructor does not set a cookie and a stored reference may fail to load, so the
    // built-in one is put in here. This changes the stored field itself.
    if (m_SpotCookie.ForceLoadPtr() == nullptr)
        m_SpotCookie = PPtr<Texture2D>::FromInstanceID(GetBuiltinResourceManager().GetResourceInstanceID(TypeOf<Texture2D>(), "Soft.psd"));
    UpdateFinalAmbientProbe();
    ApplyFogParams();
    ApplyHaloTexture();
    ApplyLightChanges(kUpdateHalosAndFlares);
    UpdateDefaultReflection();
    UpdateIndirectSpecularColor();
}

ColorRGBAf RenderSettings::GetFFAmbientDeviceColor() const
{
    const ColorRGBAf c = ToActiveSpace(m_AmbientSkyColor);
    return ColorRGBAf(c.r * 0.5f, c.g * 0.5f, c.b * 0.5f, c.a * 0.5f);
}

void RenderSettings::SetupAmbient() const
{
    SetDeviceVector(kVecLightmodelAmbient, ToVector(GetFFAmbientDeviceColor()));
    SetDeviceVector(kVecAmbientSky, ToVector(ToActiveSpace(m_AmbientSkyColor)));
    SetDeviceVector(kVecAmbientEquator, ToVector(ToActiveSpace(m_AmbientEquatorColor)));
    SetDeviceVector(kVecAmbientGround, ToVector(ToActiveSpace(m_AmbientGroundColor)));
    // Passed without conversion, because UpdateIndirectSpecularColor has already stored it in the
    // active colour space. That step has to run first for this value to be current.
    SetDeviceVector(kVecIndirectSpecColor, ToVector(m_IndirectSpecularColor));
    SetDeviceVector(kVecShadowColor, ToVector(ToActiveSpace(m_SubtractiveShadowColor)));
}

// An explicitly assigned sun wins and is returned without testing it against the culling mask; the
// mask only limits the search for the brightest directional light.
Light* RenderSettings::GetSun(uint64_t sceneCullingMask) const
{
    if (Light* sun = m_Sun.ForceLoadPtr())
        return sun;
    return FindBrightestDirectionalLight(false, sceneCullingMask);
}

// Squared exponential fog: 0 at distance 0, rising towards 1. Density 0.01 at distance 100 gives 1
// - exp(-1), about 0.63.
float RenderSettings::CalcFogFactor(float density, float distance) { return 1.0f - std::exp(-(density * density) * (distance * distance)); }

void RenderSettings::SetUseFogNoDirty(bool fog)
{
    m_Fog = fog;
    ApplyFogParams();
}

void RenderSettings::ApplyFogParams()
{
    const bool on = m_Fog && m_FogMode != 0;
    // With fog off, the range is far away and density and parameters are zero, so values from an
    // earlier scene do not linger on the device.
    float start = 10000.0f, end = 20000.0f, density = 0.0f;
    Vector4f params(0, 0, 0, 0);
    if (on)
    {
        start = m_LinearFogStart;
        end = m_LinearFogEnd;
        density = m_FogDensity;
        const bool linear = m_FogMode == 1;
        const float r = linear ? end - start : 0.0f;
        // A range near zero gives 0 instead of a division by zero. This can happen despite
        // CheckConsistency: at a start of 1000000 a float cannot represent an added 0.01, so start
        // and end stay equal.
        const float inv = std::fabs(r) > 0.0001f ? 1.0f / r : 0.0f;
        // The last two components form a ramp, distance * z + w, that is 1 at the start and 0 at
        // the end. Start 100 and end 300 give z = -0.005 and w = 1.5, so distance 200 yields 0.5.
        // They stay 0 in the other modes.
        params = Vector4f(density * 1.2011224f, density * 1.442695f, linear ? -inv : 0.0f, linear ? end * inv : 0.0f);
    }
    SetDeviceVector(kVecFogStart, Vector4f(start, start, start, start));
    SetDeviceVector(kVecFogEnd, Vector4f(end, end, end, end));
    SetDeviceVector(kVecFogDensity, Vector4f(density, density, density, density));
    SetDeviceVector(kVecFogParams, params);
    SetDeviceVector(kVecFogColor, ToVector(ToActiveSpace(m_FogColor)));
    if (ShaderPassContext* context = GetSharedPassContext())
    {
        // Mode 0 matches none of the three tests, so turning fog off disables all the fog
        // keywords. At most one is on afterwards.
        const int mode = on ? m_FogMode : 0;
        SetKeyword(*context, keywords::kFogLinear, mode == 1);
        SetKeyword(*context, keywords::kFogExp, mode == 2);
        SetKeyword(*context, keywords::kFogExp2, mode == 3);
    }
}

void RenderSettings::ApplyHaloTexture()
{
    ShaderPropertySheet* globals = GetSharedGlobalProperties();
    if (globals == nullptr)
        return;
    const Texture2D* halo = m_HaloTexture.ForceLoadPtr();
    if (halo == nullptr)
        halo = builtintex::GetHaloTexture();
    if (halo != nullptr)
        globals->SetTexture(ZezadoDad::FastTexturePropertyName(ZezadoDad::FastPropertyName("_HaloFalloff")), halo);
}

void RenderSettings::ApplyLightChanges(int type)
{
    LightManager* manager = GetLightManager();
    if (manager == nullptr || type < kUpdateHalosAndFlares || type > kUpdateFlares)
        return;
    for (Light* light = manager->First(); light != nullptr; light = manager->Next(light))
    {
        // Each test excludes only the opposite request, so kUpdateHalosAndFlares passes both and
        // refreshes each light's halo and flare.
        if (type != kUpdateFlares)
            light->SetupHalo();
        if (type != kUpdateHalos)
            light->SetupFlare();
    }
}

// Rebuilds the final probe from scratch, so calling it repeatedly does not accumulate light. The
// colours are made linear whatever the active colour space is, unlike those sent to the device.
void RenderSettings::UpdateFinalAmbientProbe()
{
    const bool skybox = HasSkybox();
    if (m_AmbientMode == kAmbientSkybox && skybox)
    {
        m_FinalAmbientProbe.SetZero();
        // Intensity is stored gamma encoded and applied as a linear factor; 1 leaves the probe
        // unchanged. The custom mode below copies the probe without applying intensity.
        m_FinalAmbientProbe.AddWeighted(m_AmbientProbe, GammaToLinearSpace(m_AmbientIntensity));
        return;
    }
    if (m_AmbientMode == kAmbientCustom)
    {
        m_FinalAmbientProbe = m_AmbientProbe;
        return;
    }
    const ColorRGBAf sky = ToLinearRGB(m_AmbientSkyColor);
    const ColorRGBAf equator = ToLinearRGB(m_AmbientEquatorColor);
    const ColorRGBAf ground = ToLinearRGB(m_AmbientGroundColor);
    m_FinalAmbientProbe.SetZero();
    // Skybox mode gets here only when there is no skybox material, and then falls back to the flat
    // sky colour.
    if (m_AmbientMode == kAmbientFlat || m_AmbientMode == kAmbientSkybox)
    {
        m_FinalAmbientProbe.AddAmbientLight(sky);
        return;
    }
    if (m_UseRadianceAmbientProbe)
    {
        m_FinalAmbientProbe.AddAmbientLight(equator);
        // The equator colour is already added in all directions, so the two lights add only the
        // difference towards sky and ground. A difference may be negative, which darkens that
        // side.
        m_FinalAmbientProbe.AddDirectionalLight(Vector3f(0, 1, 0),
                                                ColorRGBAf(sky.r - equator.r, sky.g - equator.g, sky.b - equator.b, sky.a - equator.a));
        m_FinalAmbientProbe.AddDirectionalLight(Vector3f(0, -1, 0), ColorRGBAf(ground.r - equator.r, ground.g - equator.g,
                                                                               ground.b - equator.b, ground.a - equator.a));
        return;
    }
    // Face order is +X, -X, +Y, -Y, +Z, -Z, so sky is the top face and ground the bottom. The
    // third basis vector is stored negated, hence the minus sign in the call: face 2 holds (0, -1,
    // 0) and is passed as (0, 1, 0).
    const ColorRGBAf faces[6] = {equator, equator, sky, ground, equator, equator};
    for (int f = 0; f < 6; ++f)
        AddAmbientFace(m_FinalAmbientProbe, kCubemapOrthoBases[f][0], kCubemapOrthoBases[f][1], -kCubemapOrthoBases[f][2], faces[f]);
}

void RenderSettings::UpdateDefaultReflection()
{
    if (!IsActiveRenderSettings())
        return;
    // Mode 0 selects the generated skybox reflection, any other value the custom cubemap. Only the
    // instance ID is kept, so nothing is loaded here.
    m_DefaultReflectionCubemap = m_DefaultReflectionMode != 0 ? m_CustomReflection.GetInstanceID() : m_GeneratedSkyboxReflection.GetInstanceID();
    if (ReflectionProbes* probes = GetReflectionProbes())
        probes->SetDefaultTexture(PPtr<Cubemap>::FromInstanceID(m_DefaultReflectionCubemap), m_ReflectionIntensity);
}

void RenderSettings::UpdateIndirectSpecularColor()
{
    if (!HasSkybox())
    {
        m_IndirectSpecularColor = ColorRGBAf(0, 0, 0, 1);
        return;
    }
    const float i = m_ReflectionIntensity;
    // The probe holds nine coefficients per channel, red first, so 0, 9 and 18 are the constant
    // terms of red, green and blue. The stored probe is used, not the final one, so ambient
    // intensity has no effect; reflection intensity scales the colour and is also kept in alpha.
    float r = m_AmbientProbe.sh[0] * i, g = m_AmbientProbe.sh[9] * i, b = m_AmbientProbe.sh[18] * i;
    if (!Linear())
    {
        r = LinearToGammaSpace(r);
        g = LinearToGammaSpace(g);
        b = LinearToGammaSpace(b);
    }
    m_IndirectSpecularColor = ColorRGBAf(r, g, b, i);
}
