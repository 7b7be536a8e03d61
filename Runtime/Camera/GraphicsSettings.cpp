/*
 * Holds the project-wide graphics settings and tells the rest of the engine when some of them
 * change. The setters for the two light flags, and ApplyReadLightFlags for values that were read,
 * store a changed flag and then call a replaceable hook that updates the light colours. A second
 * hook lets the quality settings supply a render pipeline ahead of the one stored here. Both hooks
 * are file-wide statics that stay null until installed, and the code works without them. Lookups
 * by type or tier map out-of-range numbers to an existing entry.
 */
#include "Runtime/Camera/GraphicsSettings.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramData.h"

#include <algorithm>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(GraphicsSettings)
ZELTO_REGISTER_CLASS(GraphicsSettings, "GraphicsSettings", "", 30, kTypeIsSealed | kTypeHasInitializeClass | kTypeHasCleanupClass)

namespace
{
    // Shared by the whole process rather than held per settings object, so replacing a hook
    // affects every caller.
    GraphicsSettings::UpdateAllLightColorsFunction s_UpdateAllLightColors = nullptr;
    GraphicsSettings::QualityRenderPipelineFunction s_QualityRenderPipeline = nullptr;

    // Engine-created materials are neither saved nor shown.
    constexpr int kInternalMaterialHideFlags = 61;
}

// ---- built-in shader settings ------------------------------------------------------------------------

void BuiltinShaderSettings::CreateMaterialIfNeeded(Material*& material, int minimumPassCount) const
{
    // A disabled entry leaves the caller's material as it is; it is neither cleared nor destroyed.
    if (m_Mode == kDisabled)
        return;
    // The reference may resolve to nothing or to an object of another type, so the type is checked
    // before the cast.
    Object* object = InstanceIDToObject(m_Shader.GetInstanceID());
    Shader* shader = object != nullptr && object->Is<Shader>() ? static_cast<Shader*>(object) : nullptr;
    if (shader == nullptr)
        return;
    const ZezadoDad::IntShader* intShader = shader->GetIntShader();
    const int active = intShader != nullptr ? intShader->GetActiveSubShaderIndex() : -1;
    // The null test comes first because the later terms use intShader. Only the active sub-shader
    // counts: with a minimum of 2, an active sub-shader of one pass is refused even if another one
    // has more.
    if (intShader == nullptr || intShader->GetSubShaderCount() == 0 || active < 0 || active >= intShader->GetSubShaderCount() ||
        intShader->GetSubShader(active).GetPassCount() < minimumPassCount)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, shader->GetInstanceID(),
                                   "This custom render path shader needs to have at least %i passes.", minimumPassCount);
        return;
    }
    // An existing material is kept and only pointed at the new shader, so pointers to it held
    // elsewhere stay valid. Nothing happens when the shader is already the right one.
    if (material == nullptr)
        material = Material::CreateMaterial(shader, Object::HideFlags(kInternalMaterialHideFlags));
    else if (material->GetShader() != shader)
        material->SetShader(shader);
}

// ---- the manager ----------------------------------------------------------------------------------------

GraphicsSettings::GraphicsSettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_AlwaysIncludedShaders(kMemManager), m_PreloadedShaders(kMemManager),
      m_ShaderDefinesPerShaderCompiler(kMemManager)
{
}

// The render manager has no separate start-up here: its class set-up and clean-up run with this
// class's, and the two calls must stay paired.
void GraphicsSettings::InitializeClass()
{
    RenderManager::InitializeClass();
}

void GraphicsSettings::CleanupClass()
{
    RenderManager::CleanupClass();
}

// Resets only the fields named here; the always-included shaders, the custom render pipeline and
// the shader defines keep their values. The light flags are assigned directly, so the light colour
// hook is not called.
void GraphicsSettings::SmartReset()
{
    for (BuiltinShaderSettings& settings : m_BuiltinShaders)
        settings.m_Mode = BuiltinShaderSettings::kUseBuiltin;
    m_PreloadedShaders.clear();
    for (TierGraphicsSettings& tier : m_TierSettings)
        tier = TierGraphicsSettings();
    m_TransparencySortMode = 0;
    m_TransparencySortAxis = Vector3f(0.0f, 0.0f, 1.0f);
    m_LightsUseLinearIntensity = false;
    m_LightsUseColorTemperature = false;
    m_LogWhenShaderIsCompiled = false;
}

BuiltinShaderSettings& GraphicsSettings::GetBuiltinShaderSettings(int type)
{
    // An unknown type, such as -1, gets the deferred shading entry, so the returned reference
    // always points into the array.
    return m_BuiltinShaders[type >= 0 && type < kBuiltinShaderTypeCount ? type : kDeferredShading];
}

const BuiltinShaderSettings& GraphicsSettings::GetBuiltinShaderSettings(int type) const
{
    return m_BuiltinShaders[type >= 0 && type < kBuiltinShaderTypeCount ? type : kDeferredShading];
}

const TierGraphicsSettings& GraphicsSettings::GetTierSettings(int tier) const
{
    // Tiers are clamped: -1 reads the first tier and kTierCount the last. SetTierSettings clamps
    // alike, so a value is read back under the number it was stored with.
    return m_TierSettings[std::clamp(tier, 0, int(kTierCount) - 1)];
}

void GraphicsSettings::SetTierSettings(int tier, const TierGraphicsSettings& settings)
{
    m_TierSettings[std::clamp(tier, 0, int(kTierCount) - 1)] = settings;
}

const TierGraphicsSettings& GraphicsSettings::GetCurrentTierSettings() const
{
    return GetTierSettings(int(GetGraphicsCaps().activeTier));
}

PPtr<RediZizudezor> GraphicsSettings::GetCurrentRenderPipeline() const
{
    if (s_QualityRenderPipeline != nullptr)
    {
        // Asked anew on each call, so a change of quality level shows at once. An id that resolves
        // to no object, or to one of another type, falls back to the pipeline stored here.
        const int32_t id = s_QualityRenderPipeline();
        Object* object = InstanceIDToObject(id);
        if (object != nullptr && object->Is<RediZizudezor>())
            return PPtr<RediZizudezor>::FromInstanceID(id);
    }
    return m_CustomRenderPipeline;
}

// A negative platform means the one of the running device. Without a device, or without an entry
// for the platform, the current defines stay as they were; with duplicate entries the first wins.
void GraphicsSettings::InitShaderDefines(int platform)
{
    if (platform < 0)
    {
        const GfxDevice* device = GetRealGfxDevice();
        if (device == nullptr)
            return;
        platform = int(ShaderCompilerPlatformFromGfxDeviceRenderer(int32_t(device->GetRenderer())));
    }
    for (const PlatformShaderDefines& defines : m_ShaderDefinesPerShaderCompiler)
        if (defines.shaderPlatform == platform)
        {
            m_CurrentShaderDefines = defines;
            return;
        }
}

void GraphicsSettings::WarmupPreloadedShaders()
{
    // No class of this build is a shader variant collection: every entry
    // resolves to nothing, and nothing is loaded on its behalf.
}

void GraphicsSettings::SetLightsUseLinearIntensity(bool value)
{
    if (m_LightsUseLinearIntensity == value)
        return;
    // Stored before the hook runs, so a hook that reads the settings sees the new value.
    m_LightsUseLinearIntensity = value;
    UpdateAllLightColors(value);
}

void GraphicsSettings::SetLightsUseColorTemperature(bool value)
{
    if (m_LightsUseColorTemperature == value)
        return;
    m_LightsUseColorTemperature = value;
    // The hook takes the linear-intensity flag, not the temperature, so the unchanged linear value
    // is passed on.
    UpdateAllLightColors(m_LightsUseLinearIntensity);
}

// A flag whose "read" argument is false keeps its current value. If both flags change, the hook
// runs twice, the first time with the old temperature flag still stored.
void GraphicsSettings::ApplyReadLightFlags(bool linearRead, bool linear, bool temperatureRead, bool temperature)
{
    if (linearRead && linear != m_LightsUseLinearIntensity)
    {
        m_LightsUseLinearIntensity = linear;
        UpdateAllLightColors(linear);
    }
    if (temperatureRead && temperature != m_LightsUseColorTemperature)
    {
        m_LightsUseColorTemperature = temperature;
        UpdateAllLightColors(m_LightsUseLinearIntensity);
    }
}

void GraphicsSettings::UpdateAllLightColors(bool linearIntensity)
{
    if (s_UpdateAllLightColors != nullptr)
        s_UpdateAllLightColors(linearIntensity);
}

// Returns the hook it replaces so that the caller can put it back later; null uninstalls.
GraphicsSettings::UpdateAllLightColorsFunction GraphicsSettings::SetUpdateAllLightColorsHook(UpdateAllLightColorsFunction hook)
{
    UpdateAllLightColorsFunction previous = s_UpdateAllLightColors;
    s_UpdateAllLightColors = hook;
    return previous;
}

GraphicsSettings::QualityRenderPipelineFunction GraphicsSettings::SetQualityRenderPipelineHook(QualityRenderPipelineFunction hook)
{
    QualityRenderPipelineFunction previous = s_QualityRenderPipeline;
    s_QualityRenderPipeline = hook;
    return previous;
}

// Requires the manager to exist, as the cast is unchecked. Code that may run without it should use
// GetGraphicsSettingsPtr and test for null.
GraphicsSettings& GetGraphicsSettings()
{
    return *static_cast<GraphicsSettings*>(GetManagerFromContext(ManagerContext::kGraphicsSettings));
}

GraphicsSettings* GetGraphicsSettingsPtr()
{
    Object* manager = GetManagerPtrFromContext(ManagerContext::kGraphicsSettings);
    return manager != nullptr && manager->Is<GraphicsSettings>() ? static_cast<GraphicsSettings*>(manager) : nullptr;
}
