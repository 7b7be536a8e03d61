#pragma once
// The graphics settings: the global manager (context slot 6) holding the
// project-wide rendering settings: the shader of each built-in rendering
// feature, the always-included shaders, the shader variant collections to
// warm up, the default sprite material, the render pipeline asset, the
// transparency sort, one settings record per graphics tier, the shader
// define sets per shader compiler platform and four flags about lights,
// shader logging and global illumination.
//
// The record of the active tier (GraphicsCaps::activeTier) is the one read:
// its "renderingPath" serves cameras whose own path is -1.
//
// Stored form: version 13 (see Transfer). The reader that checks type trees
// keeps the default for any missing field and converts older versions: up
// to 10, both light flags end false (the lights are not recomputed for
// that); up to 12, a missing "m_AllowEnlightenSupportForUpgradedProject"
// reads as true. A light flag read with a new value recomputes the light
// colours through the hook the lights install (SetUpdateAllLightColorsHook).
//
// The class's initialisation creates the render manager and its clean-up
// destroys it (RenderManager.h).
//
// Threads: main thread only; the settings are read during rendering
// without locks.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"

class Material;
class RediZizudezor;
class Shader;

// The shader of one built-in rendering feature.
struct BuiltinShaderSettings
{
    enum Mode : int32_t { kDisabled = 0, kUseBuiltin = 1 };

    int32_t m_Mode = kUseBuiltin;
    PPtr<Shader> m_Shader;

    // Makes `material` hold a material of this setting's shader (created
    // with hide flags 61, or re-targeted when it holds another shader).
    // Nothing when the mode is 0 or the shader does not resolve; an error
    // and nothing when the shader's active sub-shader has fewer passes than
    // `minimumPassCount`. The caller owns the material.
    void CreateMaterialIfNeeded(Material*& material, int minimumPassCount) const;

    static const char* GetTypeString() { return "BuiltinShaderSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Mode, "m_Mode");
        transfer.Transfer(m_Shader, "m_Shader");
    }
};

// The settings of one graphics tier; all zero by default.
struct TierGraphicsSettings
{
    int32_t renderingPath = 0;
    int32_t hdrMode = 0;
    int32_t realtimeGICPUUsage = 0;
    bool useCascadedShadowMaps = false;
    bool prefer32BitShadowMaps = false;
    bool enableLPPV = false;
    bool useHDR = false;

    bool operator==(const TierGraphicsSettings&) const = default;

    static const char* GetTypeString() { return "TierGraphicsSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(renderingPath, "renderingPath");
        transfer.Transfer(hdrMode, "hdrMode");
        transfer.Transfer(realtimeGICPUUsage, "realtimeGICPUUsage");
        transfer.Transfer(useCascadedShadowMaps, "useCascadedShadowMaps");
        transfer.Transfer(prefer32BitShadowMaps, "prefer32BitShadowMaps");
        transfer.Transfer(enableLPPV, "enableLPPV");
        transfer.Transfer(useHDR, "useHDR");
        transfer.Align();
    }
};

// 28 shader define flags in one word. Stored as an array that always holds
// one word; a stored array of another length leaves the flags unchanged.
struct ShaderDefineBits
{
    uint32_t bits = 0;

    bool operator==(const ShaderDefineBits&) const = default;

    static const char* GetTypeString() { return "fixed_bitset"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        dynamic_array<uint32_t> words(kMemTempAlloc);
        words.push_back(bits);
        transfer.TransferSTLStyleArray(words);
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
            if (words.size() == 1)
                bits = words[0];
    }
};

struct PlatformShaderDefines
{
    int32_t shaderPlatform = 0;
    ShaderDefineBits defines_Tier[3];

    bool operator==(const PlatformShaderDefines&) const = default;

    static const char* GetTypeString() { return "PlatformShaderDefines"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(shaderPlatform, "shaderPlatform");
        transfer.Transfer(defines_Tier[0], "defines_Tier1");
        transfer.Transfer(defines_Tier[1], "defines_Tier2");
        transfer.Transfer(defines_Tier[2], "defines_Tier3");
        transfer.Align();
    }
};

// A reference to a shader variant collection, a class this build does not
// have: stored and remapped like any reference, never resolved.
struct ShaderVariantCollectionReference
{
    int32_t instanceID = 0;

    bool operator==(const ShaderVariantCollectionReference&) const = default;

    static const char* GetTypeString() { return "PPtr<ShaderVariantCollection>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { TransferPPtr(instanceID, transfer); }
};

class GraphicsSettings final : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(GraphicsSettings, GlobalGameManager)
public:
    enum { kClassVersion = 13, kTierCount = 3 };

    enum BuiltinShaderType
    {
        kDeferredShading = 0,
        kDeferredReflections = 1,
        kLegacyDeferredLighting = 2,
        kScreenSpaceShadows = 3,
        kDepthNormals = 4,
        kMotionVectors = 5,
        kLightHalo = 6,
        kLensFlare = 7,
        kBuiltinShaderTypeCount = 8,
    };

    GraphicsSettings(MemLabelId label, ObjectCreationMode mode);
    ~GraphicsSettings() override { ThreadedCleanup(); }

    static void InitializeClass();
    static void CleanupClass();

    void Reset() override { SmartReset(); }
    // Modes back to 1 (shader references kept), preloaded collections
    // emptied, tiers zeroed, sort and light and logging flags to defaults;
    // the always-included shaders, sprite material, pipeline, define sets
    // and the global-illumination flag keep their values.
    void SmartReset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override { Super::AwakeFromLoad(mode); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Any type outside 0-7 selects the deferred shading setting.
    BuiltinShaderSettings& GetBuiltinShaderSettings(int type);
    const BuiltinShaderSettings& GetBuiltinShaderSettings(int type) const;

    // Tier 0-2 (anything else is clamped into that range).
    const TierGraphicsSettings& GetTierSettings(int tier) const;
    void SetTierSettings(int tier, const TierGraphicsSettings& settings);
    // The record of the device's active tier.
    const TierGraphicsSettings& GetCurrentTierSettings() const;

    const dynamic_array<PPtr<Shader> >& GetAlwaysIncludedShaders() const { return m_AlwaysIncludedShaders; }
    dynamic_array<PPtr<Shader> >& GetAlwaysIncludedShaders() { return m_AlwaysIncludedShaders; }
    const dynamic_array<ShaderVariantCollectionReference>& GetPreloadedShaders() const { return m_PreloadedShaders; }
    dynamic_array<ShaderVariantCollectionReference>& GetPreloadedShaders() { return m_PreloadedShaders; }
    PPtr<Material> GetSpritesDefaultMaterial() const { return m_SpritesDefaultMaterial; }
    void SetSpritesDefaultMaterial(PPtr<Material> material) { m_SpritesDefaultMaterial = material; }
    PPtr<RediZizudezor> GetCustomRenderPipeline() const { return m_CustomRenderPipeline; }
    void SetCustomRenderPipeline(PPtr<RediZizudezor> pipeline) { m_CustomRenderPipeline = pipeline; }
    // The active quality level's pipeline when it resolves (through the
    // hook the quality settings install), else "m_CustomRenderPipeline".
    PPtr<RediZizudezor> GetCurrentRenderPipeline() const;

    int GetTransparencySortMode() const { return m_TransparencySortMode; }
    void SetTransparencySortMode(int mode) { m_TransparencySortMode = mode; }
    const Vector3f& GetTransparencySortAxis() const { return m_TransparencySortAxis; }
    void SetTransparencySortAxis(const Vector3f& axis) { m_TransparencySortAxis = axis; }

    const dynamic_array<PlatformShaderDefines>& GetShaderDefinesPerShaderCompiler() const { return m_ShaderDefinesPerShaderCompiler; }
    dynamic_array<PlatformShaderDefines>& GetShaderDefinesPerShaderCompiler() { return m_ShaderDefinesPerShaderCompiler; }
    const PlatformShaderDefines& GetCurrentShaderDefines() const { return m_CurrentShaderDefines; }
    // Copies the first define set of the device's shader compiler platform
    // (`platform`, or the real device's when negative) into the current
    // defines; without such an entry they stay unchanged.
    void InitShaderDefines(int platform = -1);
    // Warms the preloaded collections; this build has no collection class,
    // so no entry resolves and nothing is warmed.
    void WarmupPreloadedShaders();

    bool GetLightsUseLinearIntensity() const { return m_LightsUseLinearIntensity; }
    void SetLightsUseLinearIntensity(bool value);
    bool GetLightsUseColorTemperature() const { return m_LightsUseColorTemperature; }
    void SetLightsUseColorTemperature(bool value);
    bool GetLogWhenShaderIsCompiled() const { return m_LogWhenShaderIsCompiled; }
    void SetLogWhenShaderIsCompiled(bool value) { m_LogWhenShaderIsCompiled = value; }
    bool GetAllowEnlightenSupportForUpgradedProject() const { return m_AllowEnlightenSupportForUpgradedProject; }
    void SetAllowEnlightenSupportForUpgradedProject(bool value) { m_AllowEnlightenSupportForUpgradedProject = value; }

    // Recomputes every light's colour with the linear-intensity flag, through
    // the lights' hook (nothing when none is installed).
    static void UpdateAllLightColors(bool linearIntensity);
    typedef void (*UpdateAllLightColorsFunction)(bool linearIntensity);
    // Returns the previous hook; null removes it.
    static UpdateAllLightColorsFunction SetUpdateAllLightColorsHook(UpdateAllLightColorsFunction hook);
    // The active quality level's render pipeline (instance ID, 0 none).
    typedef int32_t (*QualityRenderPipelineFunction)();
    static QualityRenderPipelineFunction SetQualityRenderPipelineHook(QualityRenderPipelineFunction hook);

private:
    void ThreadedCleanup() {}
    // The read side of the light flags (see the file comment).
    void ApplyReadLightFlags(bool linearRead, bool linear, bool temperatureRead, bool temperature);

    BuiltinShaderSettings m_BuiltinShaders[kBuiltinShaderTypeCount];
    dynamic_array<PPtr<Shader> > m_AlwaysIncludedShaders;
    dynamic_array<ShaderVariantCollectionReference> m_PreloadedShaders;
    PPtr<Material> m_SpritesDefaultMaterial;
    PPtr<RediZizudezor> m_CustomRenderPipeline;
    TierGraphicsSettings m_TierSettings[kTierCount];
    dynamic_array<PlatformShaderDefines> m_ShaderDefinesPerShaderCompiler;
    PlatformShaderDefines m_CurrentShaderDefines;
    int32_t m_TransparencySortMode = 0;
    Vector3f m_TransparencySortAxis = Vector3f(0.0f, 0.0f, 1.0f);
    bool m_LightsUseLinearIntensity = false;
    bool m_LightsUseColorTemperature = false;
    bool m_LogWhenShaderIsCompiled = false;
    bool m_AllowEnlightenSupportForUpgradedProject = false;
};

// The graphics settings of context slot 6: the reference form must exist.
GraphicsSettings& GetGraphicsSettings();
GraphicsSettings* GetGraphicsSettingsPtr();

template<class TransferFunction>
void GraphicsSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kClassVersion);
    // Stored in this order, which is not the order of the type numbers.
    transfer.Transfer(m_BuiltinShaders[kDeferredShading], "m_Deferred");
    transfer.Transfer(m_BuiltinShaders[kDeferredReflections], "m_DeferredReflections");
    transfer.Transfer(m_BuiltinShaders[kScreenSpaceShadows], "m_ScreenSpaceShadows");
    transfer.Transfer(m_BuiltinShaders[kLegacyDeferredLighting], "m_LegacyDeferred");
    transfer.Transfer(m_BuiltinShaders[kDepthNormals], "m_DepthNormals");
    transfer.Transfer(m_BuiltinShaders[kMotionVectors], "m_MotionVectors");
    transfer.Transfer(m_BuiltinShaders[kLightHalo], "m_LightHalo");
    transfer.Transfer(m_BuiltinShaders[kLensFlare], "m_LensFlare");
    transfer.Transfer(m_AlwaysIncludedShaders, "m_AlwaysIncludedShaders");
    transfer.Align();
    transfer.Transfer(m_PreloadedShaders, "m_PreloadedShaders");
    transfer.Align();
    transfer.Transfer(m_SpritesDefaultMaterial, "m_SpritesDefaultMaterial");
    transfer.Transfer(m_CustomRenderPipeline, "m_CustomRenderPipeline");
    transfer.Transfer(m_TransparencySortMode, "m_TransparencySortMode");
    transfer.Transfer(m_TransparencySortAxis, "m_TransparencySortAxis", kFixedSizeValueMask);
    transfer.Transfer(m_TierSettings[0], "m_TierSettings_Tier1");
    transfer.Transfer(m_TierSettings[1], "m_TierSettings_Tier2");
    transfer.Transfer(m_TierSettings[2], "m_TierSettings_Tier3");
    transfer.Transfer(m_ShaderDefinesPerShaderCompiler, "m_ShaderDefinesPerShaderCompiler");
    transfer.Align();

    if constexpr (TransferFunction::IsReading())
    {
        bool linear = m_LightsUseLinearIntensity;
        bool temperature = m_LightsUseColorTemperature;
        const bool linearRead = transfer.Transfer(linear, "m_LightsUseLinearIntensity");
        const bool temperatureRead = transfer.Transfer(temperature, "m_LightsUseColorTemperature");
        transfer.Transfer(m_LogWhenShaderIsCompiled, "m_LogWhenShaderIsCompiled");
        if (transfer.IsVersionSmallerOrEqual(12))
            m_AllowEnlightenSupportForUpgradedProject = true;
        transfer.Transfer(m_AllowEnlightenSupportForUpgradedProject, "m_AllowEnlightenSupportForUpgradedProject");
        if (transfer.IsVersionSmallerOrEqual(10))
        {
            // Projects of that age had no such flags: both off, and the
            // lights keep the colours they have.
            m_LightsUseLinearIntensity = false;
            m_LightsUseColorTemperature = false;
        }
        else
        {
            ApplyReadLightFlags(linearRead, linear, temperatureRead, temperature);
        }
    }
    else
    {
        transfer.Transfer(m_LightsUseLinearIntensity, "m_LightsUseLinearIntensity");
        transfer.Transfer(m_LightsUseColorTemperature, "m_LightsUseColorTemperature");
        transfer.Transfer(m_LogWhenShaderIsCompiled, "m_LogWhenShaderIsCompiled");
        transfer.Transfer(m_AllowEnlightenSupportForUpgradedProject, "m_AllowEnlightenSupportForUpgradedProject");
    }
}
