// The render-pipeline hand-over and the rendering queries of the core
// module (RenderPipelineClasses.h).
#include "ScriptAPI/CoreModule/RenderPipelineClasses.h"

#include "ScriptAPI/CoreModule/CoreModuleServices.h"
#include "ScriptAPI/CoreModule/GraphicsClasses.h"
#include "ScriptAPI/CoreModule/VirtualCall.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace ZeltoEngine
{
namespace
{
constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
constexpr uint32_t kEngineEntry = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC;
constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
constexpr uint32_t kNewVirtual = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT;
constexpr uint32_t kNewAbstract = kNewVirtual | PELMAR_METHOD_ATTR_ABSTRACT;

void WriteByte(IntPtr address, bool value)
{
    *reinterpret_cast<uint8_t*>(static_cast<intptr_t>(address)) = value ? 1 : 0;
}

void WriteInt(IntPtr address, int32_t value)
{
    std::memcpy(reinterpret_cast<void*>(static_cast<intptr_t>(address)), &value, sizeof(value));
}

bool IsSilencingMarker(PelmarObject* exception)
{
    return exception != nullptr &&
           pelmar_class_is_subclass_of(pelmar_object_get_class(exception), pelmar::RegisteredClass<RenderPipelineCreationSilenced>(), 1);
}
} // namespace

// ---- RenderPipelineAsset ------------------------------------------------------------

RenderPipeline* RenderPipelineAsset::InternalCreatePipeline()
{
    try
    {
        return reinterpret_cast<RenderPipeline*>(
            CallVirtual(Self(), pelmar::RegisteredClass<RenderPipelineAsset>(), "CreatePipeline", 0, nullptr));
    }
    catch (const pelmar::ScriptException& e)
    {
        if (!IsSilencingMarker(e.GetObject()))
            Debug::LogError(e.GetObject());
        return nullptr;
    }
}

void RenderPipelineAsset::OnValidate()
{
    RenderPipelineManager::CleanupRenderPipeline();
}

void RenderPipelineAsset::OnDisable()
{
    RenderPipelineManager::CleanupRenderPipeline();
}

// ---- RenderPipeline -----------------------------------------------------------------

void RenderPipeline::InternalRender(ScriptableRenderContext context, pelmar::ArrayRef<Camera*> cameras)
{
    if (m_Disposed)
    {
        const std::string message = std::string(pelmar_class_get_name(pelmar_object_get_class(&header))) +
                                    " has been disposed. Do not call Render on a disposed RenderPipeline.";
        pelmar::Throw("ObjectDisposedException", message.c_str());
    }
    void* args[] = {&context, cameras.Get()};
    CallVirtual(&header, pelmar::RegisteredClass<RenderPipeline>(), "Render", 2, args);
}

void RenderPipeline::Dispose()
{
    bool disposing = true;
    void* args[] = {&disposing};
    CallVirtual(&header, pelmar::RegisteredClass<RenderPipeline>(), "Dispose", 1, args);
    pelmar_gc_suppress_finalize(&header);
    m_Disposed = true;
}

// ---- RenderPipelineManager ----------------------------------------------------------

void RenderPipelineManager::SetCurrentPipeline(RenderPipeline* pipeline)
{
    pelmar::StoreReference(nullptr, &Fields().currentPipeline, pipeline);
}

void RenderPipelineManager::InitializeStatics()
{
    pelmar::StoreReference(nullptr, &Fields().s_Cameras, pelmar::ArrayRef<Camera*>::New(0).Get());
    Fields().s_CameraCapacity = 0;
}

void RenderPipelineManager::DoRenderLoop_Internal(RenderPipelineAsset* asset, IntPtr handle)
{
    PrepareRenderPipeline(asset);
    RenderPipeline* pipeline = GetCurrentPipeline();
    if (pipeline == nullptr)
        return;
    ScriptableRenderContext context{};
    context.Construct(handle);
    ClearCameras();
    GetCameras(context);
    pipeline->InternalRender(context, Fields().s_Cameras);
    // No camera stays referenced between frames (a throwing render skips
    // this; the next call clears first).
    ClearCameras();
}

void RenderPipelineManager::CleanupRenderPipeline()
{
    RenderPipeline* pipeline = GetCurrentPipeline();
    if (pipeline == nullptr || pipeline->m_Disposed)
        return;
    pipeline->Dispose();
    pelmar::StoreReference(nullptr, &Fields().s_CurrentPipelineAsset, nullptr);
    SetCurrentPipeline(nullptr);
    SupportedRenderingFeatures::SetActive(SupportedRenderingFeatures::New());
}

void RenderPipelineManager::PrepareRenderPipeline(RenderPipelineAsset* asset)
{
    if (asset != Fields().s_CurrentPipelineAsset)
    {
        CleanupRenderPipeline();
        pelmar::StoreReference(nullptr, &Fields().s_CurrentPipelineAsset, asset);
    }
    RenderPipelineAsset* current = Fields().s_CurrentPipelineAsset;
    RenderPipeline* pipeline = GetCurrentPipeline();
    // A destroyed asset counts as none.
    if (current != nullptr && current->base.base.IsAlive() && (pipeline == nullptr || pipeline->m_Disposed))
        SetCurrentPipeline(current->InternalCreatePipeline());
}

void RenderPipelineManager::GetCameras(ScriptableRenderContext context)
{
    const int32_t count = context.GetNumberOfCameras();
    Statics& fields = Fields();
    if (count != fields.s_CameraCapacity)
    {
        // Allocated only when the count changes; the elements up to the
        // shorter length are kept.
        const size_t length = count > 0 ? static_cast<size_t>(count) : 0;
        PelmarArray* resized = pelmar::NewArrayCopy(pelmar::ClassOf<Camera*>(), fields.s_Cameras.Get(),
                                                    std::min(length, fields.s_Cameras.Length()), length);
        pelmar::StoreReference(nullptr, &fields.s_Cameras, resized);
        fields.s_CameraCapacity = count;
    }
    for (int32_t i = 0; i < count; ++i)
        fields.s_Cameras.Set(static_cast<size_t>(i), context.GetCamera(i));
}

void RenderPipelineManager::ClearCameras()
{
    const pelmar::ArrayRef<Camera*> cameras = Fields().s_Cameras;
    for (size_t i = 0; i < cameras.Length(); ++i)
        cameras.Set(i, nullptr);
}

// ---- SupportedRenderingFeatures -------------------------------------------------------

void SupportedRenderingFeatures::Construct()
{
    m_ReflectionProbeModes = 0;
    m_DefaultMixedLightingModes = 0;
    m_MixedLightingModes = 7;
    m_LightmapBakeTypes = 7;
    m_LightmapsModes = 1;
    m_Enlighten = true;
    m_LightProbeProxyVolumes = true;
    m_MotionVectors = true;
    m_ReceiveShadows = true;
    m_ReflectionProbes = true;
    m_RendererPriority = false;
    m_TerrainDetailUnsupported = false;
    m_OverridesEnvironmentLighting = false;
    m_OverridesFog = false;
    m_OverridesOtherLightingSettings = false;
    m_EditableMaterialRenderQueue = true;
    m_OverridesLODBias = false;
    m_OverridesMaximumLODLevel = false;
}

SupportedRenderingFeatures* SupportedRenderingFeatures::New()
{
    auto* features = reinterpret_cast<SupportedRenderingFeatures*>(pelmar_object_new(pelmar::RegisteredClass<SupportedRenderingFeatures>()));
    if (features == nullptr)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    features->Construct();
    return features;
}

SupportedRenderingFeatures* SupportedRenderingFeatures::GetActive()
{
    Statics& statics = pelmar::Statics<SupportedRenderingFeatures>();
    if (statics.s_Active == nullptr)
        pelmar::StoreReference(nullptr, &statics.s_Active, New());
    return statics.s_Active;
}

void SupportedRenderingFeatures::SetActive(SupportedRenderingFeatures* value)
{
    pelmar::StoreReference(nullptr, &pelmar::Statics<SupportedRenderingFeatures>().s_Active, value);
}

void SupportedRenderingFeatures::IsMixedLightingModeSupportedByRef(int32_t mode, IntPtr isSupported)
{
    if (!IsLightmapBakeTypeSupported(kBakeTypeMixed))
    {
        WriteByte(isSupported, false);
        return;
    }
    const int32_t modes = GetActive()->m_MixedLightingModes;
    bool supported = false;
    if (mode >= 0 && mode <= 2)
        supported = (modes & (1 << mode)) != 0;
    WriteByte(isSupported, supported);
}

void SupportedRenderingFeatures::IsLightmapBakeTypeSupportedByRef(int32_t bakeType, IntPtr isSupported)
{
    SupportedRenderingFeatures* active = GetActive();
    if (bakeType == kBakeTypeMixed && (!IsLightmapBakeTypeSupported(kBakeTypeBaked) || active->m_MixedLightingModes == 0))
    {
        WriteByte(isSupported, false);
        return;
    }
    bool supported = (active->m_LightmapBakeTypes & bakeType) == bakeType;
    if (bakeType == kBakeTypeRealtime && !active->m_Enlighten && !GraphicsSettings::AllowEnlightenSupportForUpgradedProject())
        supported = false;
    WriteByte(isSupported, supported);
}

void SupportedRenderingFeatures::IsLightmapsModeSupportedByRef(int32_t mode, IntPtr isSupported)
{
    WriteByte(isSupported, (GetActive()->m_LightmapsModes & mode) == mode);
}

void SupportedRenderingFeatures::IsLightmapperSupportedByRef(int32_t lightmapper, IntPtr isSupported)
{
    if (lightmapper == kLightmapperEnlighten)
    {
        WriteByte(isSupported, GetActive()->m_Enlighten || GraphicsSettings::AllowEnlightenSupportForUpgradedProject());
        return;
    }
    WriteByte(isSupported, true);
}

void SupportedRenderingFeatures::FallbackMixedLightingModeByRef(IntPtr fallbackModePtr)
{
    SupportedRenderingFeatures* active = GetActive();
    const int32_t defaults = active->m_DefaultMixedLightingModes;
    if (defaults != 0 && (active->m_MixedLightingModes & defaults) == defaults)
    {
        WriteInt(fallbackModePtr, defaults == 2 ? 1 : defaults == 4 ? 2 : 0);
        return;
    }
    if (IsMixedLightingModeSupported(2))
        WriteInt(fallbackModePtr, 2);
    else if (IsMixedLightingModeSupported(1))
        WriteInt(fallbackModePtr, 1);
    else
        WriteInt(fallbackModePtr, 0);
}

void SupportedRenderingFeatures::FallbackLightmapperByRef(IntPtr lightmapperPtr)
{
    WriteInt(lightmapperPtr, 1);
}

bool SupportedRenderingFeatures::IsMixedLightingModeSupported(int32_t mode)
{
    uint8_t result = 0;
    IsMixedLightingModeSupportedByRef(mode, IntPtr(reinterpret_cast<intptr_t>(&result)));
    return result != 0;
}

bool SupportedRenderingFeatures::IsLightmapBakeTypeSupported(int32_t bakeType)
{
    uint8_t result = 0;
    IsLightmapBakeTypeSupportedByRef(bakeType, IntPtr(reinterpret_cast<intptr_t>(&result)));
    return result != 0;
}

// ---- Registration ---------------------------------------------------------------------

void RegisterRenderPipelineClasses(pelmar::Registration& registration)
{
    const auto required = RequiredByNativeCodeUse(false, false);
    registration.Class<ScriptableRenderContext>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(ScriptableRenderContext, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&ScriptableRenderContext::Construct>()
        .Method<&ScriptableRenderContext::GetNumberOfCameras>("GetNumberOfCameras")
        .Method<&ScriptableRenderContext::GetNumberOfCameras_Internal>("GetNumberOfCameras_Internal", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&ScriptableRenderContext::GetCamera>("GetCamera")
        .Method<&ScriptableRenderContext::GetCamera_Internal>("GetCamera_Internal", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&ScriptableRenderContext::Equals>("Equals")
        .Method<&ScriptableRenderContext::EqualsObject>("Equals", kOverride)
        .Method<&ScriptableRenderContext::GetHashCode>("GetHashCode", kOverride);
    registration.Class<LODParameters>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(LODParameters, m_IsOrthographic), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(LODParameters, m_CameraPosition), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(LODParameters, m_FieldOfView), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(LODParameters, m_OrthoSize), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(LODParameters, m_CameraPixelHeight), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&LODParameters::Equals>("Equals")
        .Method<&LODParameters::EqualsObject>("Equals", kOverride)
        .Method<&LODParameters::GetHashCode>("GetHashCode", kOverride);

    registration.Class<RenderPipelineCreationSilenced>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE);
    registration.Class<RenderPipeline>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT)
        .Field(PELMAR_MEMBER(RenderPipeline, m_Disposed), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&RenderPipeline::Construct>()
        .Property<&RenderPipeline::GetDisposed, &RenderPipeline::SetDisposed>("disposed")
        .AbstractMethod<void(ScriptableRenderContext, pelmar::ArrayRef<Camera*>)>("Render", kNewAbstract)
        .Method<&RenderPipeline::DisposeVirtual>("Dispose", kNewVirtual)
        .Method<&RenderPipeline::InternalRender>("InternalRender", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&RenderPipeline::Dispose>("Dispose");
    registration.Class<RenderPipelineAsset>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT)
        .Constructor<&RenderPipelineAsset::Construct>()
        .Method<&RenderPipelineAsset::Nothing<pelmar::ArrayRef<PelmarString*>>>("get_renderingLayerMaskNames", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Material*>>("get_defaultMaterial", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Shader*>>("get_autodeskInteractiveShader", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Shader*>>("get_autodeskInteractiveTransparentShader", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Shader*>>("get_autodeskInteractiveMaskedShader", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Shader*>>("get_terrainDetailLitShader", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Shader*>>("get_terrainDetailGrassShader", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Shader*>>("get_terrainDetailGrassBillboardShader", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Material*>>("get_defaultParticleMaterial", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Material*>>("get_defaultLineMaterial", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Material*>>("get_defaultTerrainMaterial", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Material*>>("get_defaultUIMaterial", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Material*>>("get_defaultUIOverdrawMaterial", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Material*>>("get_defaultUIETC1SupportedMaterial", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Material*>>("get_default2DMaterial", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Shader*>>("get_defaultShader", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Shader*>>("get_defaultSpeedTree7Shader", kNewVirtual)
        .Method<&RenderPipelineAsset::Nothing<Shader*>>("get_defaultSpeedTree8Shader", kNewVirtual)
        .AbstractMethod<RenderPipeline*()>("CreatePipeline", kNewAbstract)
        .Method<&RenderPipelineAsset::InternalCreatePipeline>("InternalCreatePipeline", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&RenderPipelineAsset::OnValidate>("OnValidate", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT)
        .Method<&RenderPipelineAsset::OnDisable>("OnDisable", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT);

    registration.Class<SupportedRenderingFeatures>()
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_ReflectionProbeModes), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_DefaultMixedLightingModes), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_MixedLightingModes), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_LightmapBakeTypes), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_LightmapsModes), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_Enlighten), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_LightProbeProxyVolumes), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_MotionVectors), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_ReceiveShadows), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_ReflectionProbes), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_RendererPriority), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_TerrainDetailUnsupported), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_OverridesEnvironmentLighting), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_OverridesFog), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_OverridesOtherLightingSettings), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_EditableMaterialRenderQueue), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_OverridesLODBias), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(SupportedRenderingFeatures, m_OverridesMaximumLODLevel), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(SupportedRenderingFeatures, s_Active), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&SupportedRenderingFeatures::Construct>()
        .Property<&SupportedRenderingFeatures::GetActive, &SupportedRenderingFeatures::SetActive>("active", kStatic)
        .Property<&SupportedRenderingFeatures::GetReflectionProbeModes, &SupportedRenderingFeatures::SetReflectionProbeModes>("reflectionProbeModes")
        .Property<&SupportedRenderingFeatures::GetDefaultMixedLightingModes, &SupportedRenderingFeatures::SetDefaultMixedLightingModes>("defaultMixedLightingModes")
        .Property<&SupportedRenderingFeatures::GetMixedLightingModes, &SupportedRenderingFeatures::SetMixedLightingModes>("mixedLightingModes")
        .Property<&SupportedRenderingFeatures::GetLightmapBakeTypes, &SupportedRenderingFeatures::SetLightmapBakeTypes>("lightmapBakeTypes")
        .Property<&SupportedRenderingFeatures::GetLightmapsModes, &SupportedRenderingFeatures::SetLightmapsModes>("lightmapsModes")
        .Property<&SupportedRenderingFeatures::GetEnlighten, &SupportedRenderingFeatures::SetEnlighten>("enlighten")
        .Property<&SupportedRenderingFeatures::GetLightProbeProxyVolumes, &SupportedRenderingFeatures::SetLightProbeProxyVolumes>("lightProbeProxyVolumes")
        .Property<&SupportedRenderingFeatures::GetMotionVectors, &SupportedRenderingFeatures::SetMotionVectors>("motionVectors")
        .Property<&SupportedRenderingFeatures::GetReceiveShadows, &SupportedRenderingFeatures::SetReceiveShadows>("receiveShadows")
        .Property<&SupportedRenderingFeatures::GetReflectionProbes, &SupportedRenderingFeatures::SetReflectionProbes>("reflectionProbes")
        .Property<&SupportedRenderingFeatures::GetRendererPriority, &SupportedRenderingFeatures::SetRendererPriority>("rendererPriority")
        .Property<&SupportedRenderingFeatures::GetTerrainDetailUnsupported, &SupportedRenderingFeatures::SetTerrainDetailUnsupported>("terrainDetailUnsupported")
        .Property<&SupportedRenderingFeatures::GetOverridesEnvironmentLighting, &SupportedRenderingFeatures::SetOverridesEnvironmentLighting>("overridesEnvironmentLighting")
        .Property<&SupportedRenderingFeatures::GetOverridesFog, &SupportedRenderingFeatures::SetOverridesFog>("overridesFog")
        .Property<&SupportedRenderingFeatures::GetOverridesOtherLightingSettings, &SupportedRenderingFeatures::SetOverridesOtherLightingSettings>("overridesOtherLightingSettings")
        .Property<&SupportedRenderingFeatures::GetEditableMaterialRenderQueue, &SupportedRenderingFeatures::SetEditableMaterialRenderQueue>("editableMaterialRenderQueue")
        .Property<&SupportedRenderingFeatures::GetOverridesLODBias, &SupportedRenderingFeatures::SetOverridesLODBias>("overridesLODBias")
        .Property<&SupportedRenderingFeatures::GetOverridesMaximumLODLevel, &SupportedRenderingFeatures::SetOverridesMaximumLODLevel>("overridesMaximumLODLevel")
        .Method<&SupportedRenderingFeatures::IsMixedLightingModeSupported>("IsMixedLightingModeSupported", kStatic)
        .Method<&SupportedRenderingFeatures::IsLightmapBakeTypeSupported>("IsLightmapBakeTypeSupported", kStatic)
        .Method<&SupportedRenderingFeatures::IsMixedLightingModeSupportedByRef>("IsMixedLightingModeSupportedByRef", kEngineEntry, {required})
        .Method<&SupportedRenderingFeatures::IsLightmapBakeTypeSupportedByRef>("IsLightmapBakeTypeSupportedByRef", kEngineEntry, {required})
        .Method<&SupportedRenderingFeatures::IsLightmapsModeSupportedByRef>("IsLightmapsModeSupportedByRef", kEngineEntry, {required})
        .Method<&SupportedRenderingFeatures::IsLightmapperSupportedByRef>("IsLightmapperSupportedByRef", kEngineEntry, {required})
        .Method<&SupportedRenderingFeatures::FallbackMixedLightingModeByRef>("FallbackMixedLightingModeByRef", kEngineEntry, {required})
        .Method<&SupportedRenderingFeatures::FallbackLightmapperByRef>("FallbackLightmapperByRef", kEngineEntry, {required});

    registration.Class<RenderPipelineManager>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .StaticField(PELMAR_STATIC_MEMBER(RenderPipelineManager, s_CurrentPipelineAsset), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(RenderPipelineManager, s_Cameras), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(RenderPipelineManager, s_CameraCapacity), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(RenderPipelineManager, currentPipeline), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&RenderPipelineManager::GetCurrentPipeline>("get_currentPipeline", kStatic)
        .Method<&RenderPipelineManager::SetCurrentPipeline>("set_currentPipeline", kEngineEntry)
        .Method<&RenderPipelineManager::DoRenderLoop_Internal>("DoRenderLoop_Internal", kEngineEntry, {required})
        .Method<&RenderPipelineManager::CleanupRenderPipeline>("CleanupRenderPipeline", kEngineEntry, {required})
        .Method<&RenderPipelineManager::PrepareRenderPipeline>("PrepareRenderPipeline", kEngineEntry)
        .Method<&RenderPipelineManager::GetCameras>("GetCameras", kEngineEntry);

    registration.Class<OnDemandRendering>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .StaticField(PELMAR_STATIC_MEMBER(OnDemandRendering, m_RenderFrameInterval), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&OnDemandRendering::GetRenderFrameIntervalProperty>("get_renderFrameInterval", kStatic)
        .Method<&OnDemandRendering::GetRenderFrameInterval>("GetRenderFrameInterval", kEngineEntry, {required});
    registration.Class<GraphicsSettings>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&GraphicsSettings::GetLightsUseLinearIntensity>("get_lightsUseLinearIntensity", kStatic)
        .Method<&GraphicsSettings::AllowEnlightenSupportForUpgradedProject>("AllowEnlightenSupportForUpgradedProject", kStatic);
}

void InitializeRenderPipelineStatics()
{
    RenderPipelineManager::InitializeStatics();
    SupportedRenderingFeatures::SetActive(SupportedRenderingFeatures::New());
    pelmar::Statics<OnDemandRendering>().m_RenderFrameInterval = 1;
}
} // namespace ZeltoEngine
