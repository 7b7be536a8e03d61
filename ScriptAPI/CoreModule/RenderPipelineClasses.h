// The script half of the render-pipeline hand-over and of the engine's
// per-frame rendering queries:
// - RenderPipelineManager: the engine's per-frame call with a pipeline
//   asset and its native render context; keeps the live pipeline in step
//   with the asset and hands it the context's cameras in a reused array;
// - RenderPipelineAsset and RenderPipeline: the abstract bases a script
//   pipeline derives from (no class of this system does, so the engine
//   renders through its built-in loop and never calls the manager);
// - ScriptableRenderContext: the by-value handle of the native context,
//   valid only during the engine call that made it;
// - SupportedRenderingFeatures: the lighting-capability answers the engine
//   asks for by address, from one active settings object;
// - OnDemandRendering: every how many frames to render (always 1 here);
//   GraphicsSettings: two flags of the engine's graphics settings;
//   LODParameters: the level-of-detail record handed to batch culling.
//
// The engine finds its entry points by name when the script runtime starts
// (the core table) and calls them on the main thread; the static fields
// are not locked. Registered by the core module (CoreModuleAssembly.cpp).
//
// Errors: rendering through a disposed pipeline raises
// System.ObjectDisposedException into the engine's invocation, which logs
// it; a pipeline creation that throws is logged (unless silenced, see
// RenderPipelineAsset) and leaves no pipeline.
#pragma once

#include "ScriptAPI/CoreModule/CameraClasses.h"
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/MathValues.h"

#include <cstdint>

namespace ZeltoEngine
{
// The handle of the engine's render context for one pipeline call.
struct ScriptableRenderContext
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.ScriptableRenderContext";
    static constexpr bool kValueType = true;
    IntPtr m_Ptr;

    void Construct(IntPtr handle) { m_Ptr = handle; }
    // How many cameras the engine handed to this call (0, logged by the
    // engine, outside a call).
    int32_t GetNumberOfCameras() { return GetNumberOfCameras_Internal(); }
    int32_t GetNumberOfCameras_Internal()
    {
        static pelmar::InternalCall<int32_t(ScriptableRenderContext*)> s_Call(
            "ZeltoEngine.Rendering.ScriptableRenderContext::GetNumberOfCameras_Internal_Injected(ZeltoEngine.Rendering.ScriptableRenderContext&)");
        return s_Call(this);
    }
    // The camera at the index, null outside the list or outside a call.
    Camera* GetCamera(int32_t index) { return GetCamera_Internal(index); }
    Camera* GetCamera_Internal(int32_t index)
    {
        static pelmar::InternalCall<Camera*(ScriptableRenderContext*, int32_t)> s_Call(
            "ZeltoEngine.Rendering.ScriptableRenderContext::GetCamera_Internal_Injected(ZeltoEngine.Rendering.ScriptableRenderContext&,System.Int32)");
        return s_Call(this, index);
    }
    bool Equals(ScriptableRenderContext other) { return m_Ptr == other.m_Ptr; }
    bool EqualsObject(PelmarObject* other)
    {
        const ScriptableRenderContext* value = UnboxedExactly<ScriptableRenderContext>(other);
        return value != nullptr && Equals(*value);
    }
    // The runtime's hash of a pointer-sized integer: its two halves XOR-ed.
    int32_t GetHashCode()
    {
        const auto bits = static_cast<uint64_t>(static_cast<intptr_t>(m_Ptr));
        return static_cast<int32_t>(static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32));
    }
};

// The level-of-detail inputs of batch culling, in the engine's layout (the
// engine passes it by address).
struct LODParameters
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.LODParameters";
    static constexpr bool kValueType = true;
    int32_t m_IsOrthographic;
    Vector3 m_CameraPosition;
    float m_FieldOfView;
    float m_OrthoSize;
    int32_t m_CameraPixelHeight;

    // Field by field, stopping at the first difference; the two floats
    // compare as the runtime's float equality does (NaN equals NaN).
    bool Equals(LODParameters other)
    {
        return m_IsOrthographic == other.m_IsOrthographic && m_CameraPosition.Equals(other.m_CameraPosition) &&
               RuntimeFloatEquals(m_FieldOfView, other.m_FieldOfView) && RuntimeFloatEquals(m_OrthoSize, other.m_OrthoSize) &&
               m_CameraPixelHeight == other.m_CameraPixelHeight;
    }
    bool EqualsObject(PelmarObject* other)
    {
        const LODParameters* value = UnboxedExactly<LODParameters>(other);
        return value != nullptr && Equals(*value);
    }
    int32_t GetHashCode()
    {
        uint32_t hash = static_cast<uint32_t>(m_IsOrthographic);
        hash = hash * 397u ^ static_cast<uint32_t>(m_CameraPosition.GetHashCode());
        hash = hash * 397u ^ static_cast<uint32_t>(FloatHash(m_FieldOfView));
        hash = hash * 397u ^ static_cast<uint32_t>(FloatHash(m_OrthoSize));
        hash = hash * 397u ^ static_cast<uint32_t>(m_CameraPixelHeight);
        return static_cast<int32_t>(hash);
    }
    static bool RuntimeFloatEquals(float a, float b) { return a == b || (a != a && b != b); }
};
static_assert(sizeof(LODParameters) == 28, "the engine reads the record by address");

struct RenderPipeline;

// The base of a pipeline asset. Its virtual getters answer null unless a
// derived asset overrides them; CreatePipeline is abstract.
struct RenderPipelineAsset
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.RenderPipelineAsset";
    using Parent = ScriptableObject;
    ScriptableObject base;

    PelmarObject* Self() { return base.base.Self(); }
    void Construct() { base.Construct(); }
    // The base answer of every virtual getter: null.
    template<class R>
    R Nothing()
    {
        return R{};
    }
    // CreatePipeline of the asset's run-time class; null when it throws: the
    // exception is logged as an error unless it is the silencing marker.
    RenderPipeline* InternalCreatePipeline();
    void OnValidate();
    void OnDisable();
};

// The exception a pipeline asset throws from CreatePipeline to fail
// silently: the creation is given up without an error in the log. (The
// runtime's exceptions carry no data dictionary to hold a marker key, so
// the marker is the exception's class.)
struct RenderPipelineCreationSilenced
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.RenderPipelineCreationSilenced";
    using Parent = CoreException;
    CoreException base;
};

// The base of a live pipeline.
struct RenderPipeline
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.RenderPipeline";
    PelmarObject header;
    bool m_Disposed; // backing field of "disposed"

    void Construct() { m_Disposed = false; }
    bool GetDisposed() { return m_Disposed; }
    void SetDisposed(bool value) { m_Disposed = value; }
    // Render of the run-time class; System.ObjectDisposedException once disposed.
    void InternalRender(ScriptableRenderContext context, pelmar::ArrayRef<Camera*> cameras);
    // The virtual Dispose(true), no finalization, then disposed.
    void Dispose();
    void DisposeVirtual(bool disposing) { static_cast<void>(disposing); }
};

// The engine's per-frame hand-over.
struct RenderPipelineManager
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.RenderPipelineManager";
    PelmarObject header;
    struct Statics
    {
        RenderPipelineAsset* s_CurrentPipelineAsset;
        pelmar::ArrayRef<Camera*> s_Cameras;
        int32_t s_CameraCapacity;
        RenderPipeline* currentPipeline; // backing field of "currentPipeline"
    };

    static Statics& Fields() { return pelmar::Statics<RenderPipelineManager>(); }
    static RenderPipeline* GetCurrentPipeline() { return Fields().currentPipeline; }
    static void SetCurrentPipeline(RenderPipeline* pipeline);
    // Required by the engine: once per camera list handed to the pipeline.
    static void DoRenderLoop_Internal(RenderPipelineAsset* asset, IntPtr context);
    // Disposes a live, undisposed pipeline and forgets it and its asset,
    // and resets the active rendering features; nothing otherwise.
    static void CleanupRenderPipeline();
    static void PrepareRenderPipeline(RenderPipelineAsset* asset);
    static void GetCameras(ScriptableRenderContext context);
    static void ClearCameras();
    // The class initialiser: an empty camera array.
    static void InitializeStatics();
};

// The lighting capabilities of the active pipeline (defaults when none).
struct SupportedRenderingFeatures
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.SupportedRenderingFeatures";
    PelmarObject header;
    int32_t m_ReflectionProbeModes;
    int32_t m_DefaultMixedLightingModes;
    int32_t m_MixedLightingModes;
    int32_t m_LightmapBakeTypes;
    int32_t m_LightmapsModes;
    bool m_Enlighten;
    bool m_LightProbeProxyVolumes;
    bool m_MotionVectors;
    bool m_ReceiveShadows;
    bool m_ReflectionProbes;
    bool m_RendererPriority;
    bool m_TerrainDetailUnsupported;
    bool m_OverridesEnvironmentLighting;
    bool m_OverridesFog;
    bool m_OverridesOtherLightingSettings;
    bool m_EditableMaterialRenderQueue;
    bool m_OverridesLODBias;
    bool m_OverridesMaximumLODLevel;
    struct Statics
    {
        SupportedRenderingFeatures* s_Active;
    };

    // Bit values of the bit sets (mixed lighting mode m is bit 1 << m).
    enum : int32_t
    {
        kBakeTypeMixed = 1,
        kBakeTypeBaked = 2,
        kBakeTypeRealtime = 4,
        kLightmapperEnlighten = 0,
    };

    void Construct();
    static SupportedRenderingFeatures* New();
    static SupportedRenderingFeatures* GetActive();
    static void SetActive(SupportedRenderingFeatures* value);

    // The engine's queries, each writing its answer through the address.
    static void IsMixedLightingModeSupportedByRef(int32_t mode, IntPtr isSupported);
    static void IsLightmapBakeTypeSupportedByRef(int32_t bakeType, IntPtr isSupported);
    static void IsLightmapsModeSupportedByRef(int32_t mode, IntPtr isSupported);
    static void IsLightmapperSupportedByRef(int32_t lightmapper, IntPtr isSupported);
    static void FallbackMixedLightingModeByRef(IntPtr fallbackModePtr);
    static void FallbackLightmapperByRef(IntPtr lightmapperPtr);
    static bool IsMixedLightingModeSupported(int32_t mode);
    static bool IsLightmapBakeTypeSupported(int32_t bakeType);

#define ZELTO_FEATURE(Type, Name, field)                                                                               \
    Type Get##Name() { return field; }                                                                                  \
    void Set##Name(Type value) { field = value; }
    ZELTO_FEATURE(int32_t, ReflectionProbeModes, m_ReflectionProbeModes)
    ZELTO_FEATURE(int32_t, DefaultMixedLightingModes, m_DefaultMixedLightingModes)
    ZELTO_FEATURE(int32_t, MixedLightingModes, m_MixedLightingModes)
    ZELTO_FEATURE(int32_t, LightmapBakeTypes, m_LightmapBakeTypes)
    ZELTO_FEATURE(int32_t, LightmapsModes, m_LightmapsModes)
    ZELTO_FEATURE(bool, Enlighten, m_Enlighten)
    ZELTO_FEATURE(bool, LightProbeProxyVolumes, m_LightProbeProxyVolumes)
    ZELTO_FEATURE(bool, MotionVectors, m_MotionVectors)
    ZELTO_FEATURE(bool, ReceiveShadows, m_ReceiveShadows)
    ZELTO_FEATURE(bool, ReflectionProbes, m_ReflectionProbes)
    ZELTO_FEATURE(bool, RendererPriority, m_RendererPriority)
    ZELTO_FEATURE(bool, TerrainDetailUnsupported, m_TerrainDetailUnsupported)
    ZELTO_FEATURE(bool, OverridesEnvironmentLighting, m_OverridesEnvironmentLighting)
    ZELTO_FEATURE(bool, OverridesFog, m_OverridesFog)
    ZELTO_FEATURE(bool, OverridesOtherLightingSettings, m_OverridesOtherLightingSettings)
    ZELTO_FEATURE(bool, EditableMaterialRenderQueue, m_EditableMaterialRenderQueue)
    ZELTO_FEATURE(bool, OverridesLODBias, m_OverridesLODBias)
    ZELTO_FEATURE(bool, OverridesMaximumLODLevel, m_OverridesMaximumLODLevel)
#undef ZELTO_FEATURE
};

// Every how many frames the engine renders; nothing here changes it.
struct OnDemandRendering
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.OnDemandRendering";
    PelmarObject header;
    struct Statics
    {
        int32_t m_RenderFrameInterval;
    };

    static int32_t GetRenderFrameIntervalProperty() { return pelmar::Statics<OnDemandRendering>().m_RenderFrameInterval; }
    // Required by the engine, once per frame from the player loop.
    static void GetRenderFrameInterval(int32_t& frameInterval) { frameInterval = GetRenderFrameIntervalProperty(); }
};

// Two flags of the engine's graphics settings.
struct GraphicsSettings
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.GraphicsSettings";
    PelmarObject header;

    static bool GetLightsUseLinearIntensity()
    {
        static pelmar::InternalCall<uint8_t()> s_Call("ZeltoEngine.Rendering.GraphicsSettings::get_lightsUseLinearIntensity()");
        return (s_Call() & 1) != 0;
    }
    static bool AllowEnlightenSupportForUpgradedProject()
    {
        static pelmar::InternalCall<uint8_t()> s_Call(
            "ZeltoEngine.Rendering.GraphicsSettings::AllowEnlightenSupportForUpgradedProject()");
        return (s_Call() & 1) != 0;
    }
};

// Registers the classes above in the core module, and runs their class
// initialisers once the registration succeeded.
void RegisterRenderPipelineClasses(pelmar::Registration& registration);
void InitializeRenderPipelineStatics();
} // namespace ZeltoEngine
