#pragma once
// The process-wide reflection-probe manager: which probes are registered,
// the realtime refresh jobs with their time slicing, the pool of capture
// renderers, the default reflection, and the per-frame sample data that
// culling and per-object sampling read.
//
// Jobs: type 0 renders faces (mask bit i = cube face i), 1 blurs mip level
// 1, 2 blurs the levels from 2 and presents, 3 is a full refresh repeated
// once per reflection bounce. Type 3 jobs all run in the next update (an
// on-awake probe's waits until realtime GI has converged); of the others
// at most one runs per update, so a time-sliced refresh takes three (all
// faces at once) or eight (single faces) updates.
//
// Ownership: the manager owns its pooled ProbeRenderers and their textures
// and the hidden capture camera's game object; it holds plain pointers to
// the registered probes, which unregister themselves when disabled.
//
// Threads: main thread only. The sample data is rewritten under the
// context's mutex because culling jobs read it.
#include "Runtime/Camera/ReflectionProbes/ReflectionProbe.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <deque>

class Camera;
class Cubemap;
class ZeltoScene;

struct ReflectionProbeJob
{
    enum JobType : int32_t { kRenderFaces = 0, kBlurFaces = 1, kBlurMipsAndPresent = 2, kFullRefresh = 3 };
    ReflectionProbe* probe = nullptr;
    int32_t faceMask = 63;
    JobType type = kFullRefresh;
};

// The work a capture renderer does on the device; the manager drives it.
// Installed by the graphics start-up; a manager without one presents
// empty captures (the job bookkeeping still runs).
class ProbeRenderer
{
public:
    Hash128 key;
    bool free = true;
    RenderTexture* captureTexture = nullptr;
    RenderTexture* scratchTexture = nullptr;
    bool ownsTextures = false;
    // The owned textures by instance ID: engine shutdown destroys every
    // scene object, these hidden ones among them, before the manager is
    // cleaned up, so the pool destroys only what is still alive.
    int32_t captureTextureID = 0;
    int32_t scratchTextureID = 0;

    // Captures a cube probe (or, for a null probe, the sky alone) or a quad
    // probe into the capture texture.
    void Render(ReflectionProbe* probe, int32_t faceMask, bool useOcclusionCulling);
    void RenderCube(ReflectionProbe* probe, RenderTexture* texture, int32_t faceMask, bool useOcclusionCulling);
    // The probe's plane, orthographic, sized by its scale; the target stays
    // set on the capture camera afterwards.
    void RenderQuad(ReflectionProbe* probe, RenderTexture* texture, int32_t face, bool useOcclusionCulling);
    int Convolve(bool otherTexturePrimed, int32_t faceMask, uint32_t firstLevel, uint32_t lastLevel, bool roughnessRemap);
};

class ReflectionProbes
{
public:
    ReflectionProbes();
    ~ReflectionProbes();
    ReflectionProbes(const ReflectionProbes&) = delete;
    ReflectionProbes& operator=(const ReflectionProbes&) = delete;

    // Creation and destruction with the render settings' class set-up.
    static void InitializeClass();
    static void CleanupClass();

    // The frame's entry (the off-screen camera render calls it): hands the
    // frame to the current scriptable reflection system, whose built-in
    // form calls BuiltinUpdate. False when no system exists yet.
    static bool Update();
    // Schedules every-frame probes, rewrites the sample data and runs the
    // frame's jobs; true when a time-sliced refresh was presented.
    bool BuiltinUpdate();

    void AddProbe(ReflectionProbe* probe);
    void RemoveProbe(ReflectionProbe* probe);
    bool IsRegistered(const ReflectionProbe* probe) const;
    const dynamic_array<ReflectionProbe*>& GetProbes() const { return m_Probes; }

    void Schedule(ReflectionProbeJob::JobType type, ReflectionProbe* probe, int32_t faceMask);

    void UpdateSampleData();
    void UpdateProbe(ReflectionProbe* probe, int64_t index);
    void ForceProbeToUseTexture(ReflectionProbe* probe, Texture* texture);
    const ReflectionProbesContext& GetContext() const { return m_Context; }

    void SetDefaultTexture(PPtr<Cubemap> cubemap, float intensity);
    // The default cube, or the built-in black cube (fallback = true).
    Texture* GetDefaultTexture(bool& fallback) const;
    Vector4f CalculateHDRDecodeValuesForDefaultTexture(const Texture* texture) const;
    ReflectionSample GenerateDefaultSample() const;
    static int32_t GetMinBakedCubemapResolution() { return 16; }
    static int32_t GetMaxBakedCubemapResolution() { return 2048; }

    ProbeRenderer* AcquireRenderer(ReflectionProbe* probe);
    void ReleaseRenderer(ReflectionProbe* probe);
    void CleanupRendererPool(bool destroyTextures);
    RenderTexture* AllocateRenderTexture(ReflectionProbe* probe, bool mipMaps);
    static bool IsSmoothnessSupported();
    size_t GetRendererPoolSize() const { return m_RendererPool.size(); }

    void RenderProbeFaces(ReflectionProbe* probe, int32_t faceMask);
    void BlurProbeFaces(ReflectionProbe* probe, int32_t faceMask);
    void BlurMipmapLevelsFrom(ReflectionProbe* probe, uint32_t level);
    void PresentProbe(ReflectionProbe* probe);

    // The hidden capture camera, made on first use; destroyed with the
    // manager (or by DestroyCamera, for owners that must leave no object
    // behind), and made again when next needed.
    Camera& GetCamera();
    void DestroyCamera();

    // Whether realtime GI has converged; an on-awake refresh waits for it.
    // Installed by the realtime GI manager; without one GI counts as
    // converged.
    static bool (*s_IsRealtimeGIConverged)();

    // Queued work, for the scheduler's tests and tools.
    const dynamic_array<ReflectionProbeJob>& GetImmediateJobs() const { return m_ImmediateJobs; }
    const std::deque<ReflectionProbeJob>& GetTimeSlicedJobs() const { return m_TimeSlicedJobs; }

private:
    void ScheduleAutomaticRefresh();
    bool UpdateRealtimeReflectionProbesTimesliced();
    void RunJob(const ReflectionProbeJob& job);
    static void DidChangeActiveScene(ZeltoScene* previous, ZeltoScene* next);
    static void InstallBuiltinReflectionSystem();
    static void RereadReflectionSystem();

    PPtr<Cubemap> m_DefaultTexture;
    float m_DefaultIntensity = 1.0f;
    PPtr<Camera> m_Camera;
    dynamic_array<ReflectionProbe*> m_Probes;
    int32_t m_CachedRealtimeSetting = -1;
    bool m_SchedulingAllowed = true;
    dynamic_array<ProbeRenderer*> m_RendererPool;
    dynamic_array<ReflectionProbeJob> m_ImmediateJobs;
    std::deque<ReflectionProbeJob> m_TimeSlicedJobs;
    ReflectionProbesContext m_Context;
};

// The manager; null outside the render settings' class lifetime.
ReflectionProbes* GetReflectionProbes();
