#pragma once
// RenderSettings: a scene's environment lighting (persistent type 104, a
// level game manager; the active scene's one sits in manager slot 21): the
// ambient light (three colours or a spherical-harmonics probe), fog, the
// skybox material, the sun, halo and flare strengths, the default
// reflection and the subtractive-shadow colour. It draws nothing; it turns
// its values into global shader state: the device's built-in vectors, the
// shared pass context's global properties and fog keywords, and the final
// ambient probe that light-probe sampling starts from.
//
// Only the instance in slot 21 writes global state (UpdateGlobalState and
// the steps it runs do nothing on another instance, except the Apply steps
// a caller runs directly). The makeup scene's settings have no lights,
// skybox or fog: ambient is the flat or trilight colours.
//
// Stored form: version 9. The reader that checks type trees converts
// versions 1 to 8 after reading (see Transfer).
//
// Reflection probes: none exist in this build, so the default reflection is
// computed but handed to no one.
//
// Threads: main thread only.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Shaders/ActiveColorSpace.h"

class Cubemap;
class Light;
class Material;
class Texture2D;

// The six cube faces: first axis, second axis, and the negated face direction.
extern const Vector3f kCubemapOrthoBases[6][3];

class RenderSettings final : public LevelGameManager
{
    ZELTO_DECLARE_OBJECT(RenderSettings, LevelGameManager)
public:
    enum { kClassVersion = 9 };
    enum AmbientMode : int32_t { kAmbientSkybox = 0, kAmbientTrilight = 1, kAmbientFlat = 3, kAmbientCustom = 4 };
    enum LightsUpdateType : int32_t { kUpdateHalosAndFlares = 0, kUpdateHalos = 1, kUpdateFlares = 2 };

    RenderSettings(MemLabelId label, ObjectCreationMode mode);
    ~RenderSettings() override;

    static void InitializeClass();
    static void CleanupClass();

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    bool IsActiveRenderSettings() const;
    void UpdateGlobalState();
    void SetupAmbient() const;
    ColorRGBAf GetFFAmbientDeviceColor() const;
    const ColorRGBAf& GetFlatAmbientColor() const { return m_AmbientSkyColor; }
    Light* GetSun(uint64_t sceneCullingMask) const;
    static float CalcFogFactor(float density, float distance);
    void SetUseFogNoDirty(bool fog);
    void ApplyFogParams();
    void ApplyHaloTexture();
    void ApplyLightChanges(int type);
    void UpdateFinalAmbientProbe();
    void UpdateDefaultReflection();
    void UpdateIndirectSpecularColor();

    const SphericalHarmonicsL2& GetFinalAmbientProbe() const { return m_FinalAmbientProbe; }
    const ColorRGBAf& GetIndirectSpecularColor() const { return m_IndirectSpecularColor; }

    // Stored values (setters that must re-apply state are the Apply steps).
    ColorRGBAf m_AmbientSkyColor;
    ColorRGBAf m_AmbientEquatorColor;
    ColorRGBAf m_AmbientGroundColor;
    SphericalHarmonicsL2 m_AmbientProbe;
    float m_AmbientIntensity = 1.0f;
    int32_t m_AmbientMode = kAmbientSkybox;
    ColorRGBAf m_SubtractiveShadowColor;
    bool m_UseRadianceAmbientProbe = false;
    float m_HaloStrength = 0.5f;
    float m_FlareStrength = 1.0f;
    float m_FlareFadeSpeed = 3.0f;
    bool m_Fog = false;
    int32_t m_FogMode = 3;
    ColorRGBAf m_FogColor;
    float m_LinearFogStart = 0.0f;
    float m_LinearFogEnd = 300.0f;
    float m_FogDensity = 0.01f;
    PPtr<Texture2D> m_SpotCookie;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<Material> m_SkyboxMaterial;
    float m_ReflectionIntensity = 1.0f;
    int32_t m_DefaultReflectionMode = 0;
    int32_t m_DefaultReflectionResolution = 128;
    int32_t m_ReflectionBounces = 1;
    PPtr<Cubemap> m_CustomReflection;
    PPtr<Cubemap> m_GeneratedSkyboxReflection;
    PPtr<Light> m_Sun;
    ColorRGBAf m_IndirectSpecularColor;

    // The reflection cubemap (instance ID) and intensity the default
    // reflection would hand the reflection-probe system.
    int32_t GetDefaultReflectionCubemap() const { return m_DefaultReflectionCubemap; }

private:
    void ThreadedCleanup() {}
    bool HasSkybox() const;

    SphericalHarmonicsL2 m_FinalAmbientProbe;
    int32_t m_DefaultReflectionCubemap = 0;
};

// The active scene's render settings (slot 21), or null; never creates one.
RenderSettings* GetRenderSettingsPtr();

template<class TransferFunction>
void RenderSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kClassVersion);
    transfer.Transfer(m_Fog, "m_Fog");
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor");
    transfer.Transfer(m_FogMode, "m_FogMode");
    transfer.Transfer(m_FogDensity, "m_FogDensity");
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart");
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd");
    transfer.Transfer(m_AmbientSkyColor, "m_AmbientSkyColor");
    transfer.Transfer(m_AmbientEquatorColor, "m_AmbientEquatorColor");
    transfer.Transfer(m_AmbientGroundColor, "m_AmbientGroundColor");
    transfer.Transfer(m_AmbientIntensity, "m_AmbientIntensity");
    transfer.Transfer(m_AmbientMode, "m_AmbientMode");
    transfer.Align();
    transfer.Transfer(m_SubtractiveShadowColor, "m_SubtractiveShadowColor");
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial");
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_FlareFadeSpeed, "m_FlareFadeSpeed");
    transfer.Transfer(m_HaloTexture, "m_HaloTexture");
    transfer.Transfer(m_SpotCookie, "m_SpotCookie");
    transfer.Transfer(m_DefaultReflectionMode, "m_DefaultReflectionMode");
    transfer.Transfer(m_DefaultReflectionResolution, "m_DefaultReflectionResolution");
    transfer.Transfer(m_ReflectionBounces, "m_ReflectionBounces");
    transfer.Transfer(m_ReflectionIntensity, "m_ReflectionIntensity");
    transfer.Transfer(m_CustomReflection, "m_CustomReflection");
    transfer.Transfer(m_AmbientProbe, "m_AmbientProbe");
    transfer.Transfer(m_GeneratedSkyboxReflection, "m_GeneratedSkyboxReflection");
    transfer.Transfer(m_Sun, "m_Sun");
    transfer.Transfer(m_IndirectSpecularColor, "m_IndirectSpecularColor");
    transfer.Transfer(m_UseRadianceAmbientProbe, "m_UseRadianceAmbientProbe");

    if constexpr (TransferFunction::IsReading())
    {
        auto scale = [](ColorRGBAf& c, float s) { c = ColorRGBAf(c.r * s, c.g * s, c.b * s, c.a * s); };
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            transfer.Transfer(m_AmbientSkyColor, "m_AmbientLight");
            m_AmbientEquatorColor = m_AmbientSkyColor;
            m_AmbientGroundColor = m_AmbientSkyColor;
            m_AmbientMode = kAmbientFlat;
        }
        if (transfer.IsVersionSmallerOrEqual(4) && m_AmbientMode == kAmbientFlat)
            m_AmbientSkyColor = m_AmbientEquatorColor;
        if (transfer.IsVersionSmallerOrEqual(5))
        {
            if (m_AmbientMode != kAmbientTrilight && GetActiveColorSpace() == 1)
                m_AmbientIntensity = LinearToGammaSpace(m_AmbientIntensity);
            m_ReflectionIntensity = LinearToGammaSpace(m_ReflectionIntensity);
        }
        if (transfer.IsVersionSmallerOrEqual(6))
        {
            scale(m_AmbientSkyColor, m_AmbientIntensity);
            scale(m_AmbientEquatorColor, m_AmbientIntensity);
            scale(m_AmbientGroundColor, m_AmbientIntensity);
        }
        if (transfer.IsVersionSmallerOrEqual(7))
            transfer.Transfer(m_SubtractiveShadowColor, "m_MixedShadowColor");
        if (transfer.IsVersionSmallerOrEqual(8))
            m_UseRadianceAmbientProbe = false;
    }
}
