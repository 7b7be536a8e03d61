/*
 * Runs the probe system: one manager holds the registered probes, two queues of refresh jobs, a
 * pool of capture renderers and the arrays of boxes and infos published in m_Context.
 * BuiltinUpdate drives a frame in a fixed order: queue the every-frame probes, rebuild the arrays,
 * run jobs. A refresh renders faces, blurs mip levels and presents; until PresentProbe the probe
 * holds one pooled renderer in m_RendererInUse, which carries the capture between separately
 * queued steps. m_SampleIndex ties a cube probe to its array entry and can change with each
 * rebuild.
 */
#include "Runtime/Camera/ReflectionProbes/ReflectionProbes.h"

#include "Runtime/Camera/ReflectionProbes/ReflectionProbeAnchorManager.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Camera/ReflectionProbes/ScriptableRuntimeReflectionSystem.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Hash/SpookyV2.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingInvokers.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cstdio>

namespace
{
    // Null before InitializeClass and after CleanupClass, so GetReflectionProbes can return null.
    ReflectionProbes* gReflectionProbes = nullptr;

    Vector4f ToVector(const TextureDecodeValues& v) { return Vector4f(v.x, v.y, v.z, v.w); }

    TextureID TextureIDOf(int32_t instanceID)
    {
        // An ID that resolves to nothing, or to an object that is not a texture, gives the black
        // cube, so a published entry has a texture to bind even while its probe has nothing to
        // show.
        if (const Texture* texture = dynamic_cast<Texture*>(static_cast<Object*>(PPtr<Object>::FromInstanceID(instanceID))))
            return texture->GetTextureID();
        return builtintex::GetBlackCubeTextureID();
    }

    // The probe events reach the script side only while its tables exist;
    // an error a listener raises is dropped here.
    void RaiseProbeEvent(ReflectionProbe* probe, int probeEvent)
    {
        if (GetCoreScriptingClassesPtr() == nullptr)
            return;
        ScriptingExceptionPtr exception = nullptr;
        Scripting::ZeltoEngine::ReflectionProbeProxy::CallReflectionProbeEvent(Scripting::ScriptingWrapperFor(probe), probeEvent, &exception);
    }

    int32_t RealtimeReflectionBounces()
    {
        const RenderSettings* settings = GetRenderSettingsPtr();
        // A refresh runs at least once, so a probe asked to render with no
        // bounces still completes instead of staying pending for good.
        return settings != nullptr ? std::max(settings->m_ReflectionBounces, 1) : 1;
    }
}

bool (*ReflectionProbes::s_IsRealtimeGIConverged)() = nullptr;

ReflectionProbes* GetReflectionProbes()
{
    return gReflectionProbes;
}

ReflectionProbes::ReflectionProbes()
{
    // Gives readers of the context a complete default sample before the first UpdateSampleData.
    m_Context.defaultSample = GenerateDefaultSample();
}

ReflectionProbes::~ReflectionProbes()
{
    // The probes are not owned here. The loop only cuts their links to the arrays and the pool,
    // which go away with the manager.
    for (ReflectionProbe* probe : m_Probes)
    {
        probe->m_SampleIndex = -1;
        probe->m_RendererInUse = nullptr;
    }
    // CleanupRendererPool keeps renderers that are in use, so all are marked free first; otherwise
    // one held by an unfinished sliced refresh would be left allocated together with its textures.
    for (ProbeRenderer* renderer : m_RendererPool)
        renderer->free = true;
    CleanupRendererPool(true);
    DestroyCamera();
}

void ReflectionProbes::DestroyCamera()
{
    // The reference resolves to null if the camera is already gone. Destroying the game object
    // takes the camera component with it.
    if (Camera* camera = static_cast<Camera*>(m_Camera))
        if (GameObject* gameObject = camera->GetGameObjectPtr())
            DestroyObjectHighLevel(gameObject);
    m_Camera = PPtr<Camera>();
}

void ReflectionProbes::InitializeClass()
{
    if (gReflectionProbes != nullptr)
        return;
    gReflectionProbes = new ReflectionProbes();
    GlobalCallbacks::Get().activeSceneChanged.Register(&ReflectionProbes::DidChangeActiveScene);
    // The built-in script-side system becomes current when the first scene
    // loads; a script manager that comes (back) makes the holder read the
    // current system again.
    GlobalCallbacks::Get().firstSceneLoading.Register(&ReflectionProbes::InstallBuiltinReflectionSystem);
    GlobalCallbacks::Get().scriptManagerLoaded.Register(&ReflectionProbes::RereadReflectionSystem);
    ReflectionProbeAnchorManager::Initialize();
}

void ReflectionProbes::CleanupClass()
{
    // The handlers come off before the manager is deleted: gReflectionProbes is still non-null
    // while the destructor runs, so the null test in DidChangeActiveScene would not stop a call
    // that arrived then.
    GlobalCallbacks::Get().activeSceneChanged.Unregister(&ReflectionProbes::DidChangeActiveScene);
    GlobalCallbacks::Get().firstSceneLoading.Unregister(&ReflectionProbes::InstallBuiltinReflectionSystem);
    GlobalCallbacks::Get().scriptManagerLoaded.Unregister(&ReflectionProbes::RereadReflectionSystem);
    delete gReflectionProbes;
    gReflectionProbes = nullptr;
    ReflectionProbeAnchorManager::Cleanup();
    GetScriptableRuntimeReflectionSystem().Reset();
}

void ReflectionProbes::InstallBuiltinReflectionSystem()
{
    if (GetCoreScriptingClassesPtr() == nullptr)
        return;
    GetScriptableRuntimeReflectionSystem().InstallBuiltinSystem();
    GetScriptableRuntimeReflectionSystem().SetDirty();
}

void ReflectionProbes::RereadReflectionSystem()
{
    GetScriptableRuntimeReflectionSystem().SetDirty();
}

void ReflectionProbes::DidChangeActiveScene(ZeltoScene*, ZeltoScene*)
{
    // Only idle renderers are dropped. One held by a sliced refresh survives the scene change, and
    // the next step of that refresh finds it through m_RendererInUse.
    if (gReflectionProbes != nullptr)
        gReflectionProbes->CleanupRendererPool(true);
}

bool ReflectionProbes::Update()
{
    ScriptableRuntimeReflectionSystem& system = GetScriptableRuntimeReflectionSystem();
    // Without the script tables there is no reflection system to ask, so nothing is refreshed and
    // false is returned.
    if (GetCoreScriptingClassesPtr() == nullptr)
        return false;
    system.FetchWrapperIfNeeded();
    return system.UpdateRealtimeProbes();
}

bool ReflectionProbes::BuiltinUpdate()
{
    // Scheduling comes first so that a newly queued refresh can run in this same call. The arrays
    // are rebuilt before the jobs so that captures see current boxes and textures; PresentProbe
    // then rewrites just the entry of the probe it finished.
    ScheduleAutomaticRefresh();
    UpdateSampleData();
    return UpdateRealtimeReflectionProbesTimesliced();
}

void ReflectionProbes::ScheduleAutomaticRefresh()
{
    // ScheduleRender keeps a pending refresh, so a probe is queued again only
    // after its previous refresh was presented.
    for (size_t i = 0; i < m_Probes.size(); ++i)
    {
        ReflectionProbe* probe = m_Probes[i];
        if (probe->m_Mode == ReflectionProbe::kRealtime && probe->m_RefreshMode == ReflectionProbe::kEveryFrame)
            probe->ScheduleRender(probe->m_TimeSlicingMode, PPtr<RenderTexture>(), false);
    }
}

void ReflectionProbes::AddProbe(ReflectionProbe* probe)
{
    if (probe == nullptr || IsRegistered(probe))
        return;
    // The probe joins the published arrays at the next UpdateSampleData, which also assigns its
    // m_SampleIndex. Event 0 reports an added probe, event 1 a removed one.
    m_Probes.push_back(probe);
    RaiseProbeEvent(probe, 0);
}

void ReflectionProbes::RemoveProbe(ReflectionProbe* probe)
{
    if (probe == nullptr)
        return;
    // Raised first, so a listener still finds the probe registered and its textures and jobs
    // untouched.
    RaiseProbeEvent(probe, 1);
    probe->m_SampleIndex = -1;
    for (size_t i = 0; i < m_Probes.size(); ++i)
        if (m_Probes[i] == probe)
        {
            // The last probe fills the gap, so order is not kept: removing B from A, B, C, D
            // leaves A, D, C. If all are cubes, the sample index of D drops from 3 to 1, which the
            // rebuild at the end of this method puts right.
            m_Probes[i] = m_Probes.back();
            m_Probes.pop_back();
            break;
        }
    // Queued jobs hold plain pointers that RunJob follows without a check, so both queues must
    // lose this probe's jobs before it can be destroyed.
    m_ImmediateJobs.erase(std::remove_if(m_ImmediateJobs.begin(), m_ImmediateJobs.end(), [probe](const ReflectionProbeJob& job) { return job.probe == probe; }),
                          m_ImmediateJobs.end());
    m_TimeSlicedJobs.erase(std::remove_if(m_TimeSlicedJobs.begin(), m_TimeSlicedJobs.end(), [probe](const ReflectionProbeJob& job) { return job.probe == probe; }),
                           m_TimeSlicedJobs.end());
    ReleaseRenderer(probe);
    // The published entries go with the probe at once: culling must not
    // hand out the box and texture of a probe that is gone until the next
    // frame's update.
    UpdateSampleData();
}

bool ReflectionProbes::IsRegistered(const ReflectionProbe* probe) const
{
    return std::find(m_Probes.begin(), m_Probes.end(), probe) != m_Probes.end();
}

void ReflectionProbes::Schedule(ReflectionProbeJob::JobType type, ReflectionProbe* probe, int32_t faceMask)
{
    if (probe == nullptr || !IsRegistered(probe))
        return;
    if (!m_SchedulingAllowed)
    {
        WarningStringMsg("Reflection Probe '%s' cannot schedule a refresh at this point. Recursive rendering has been detected.", probe->GetName());
        return;
    }
    ReflectionProbeJob job;
    job.probe = probe;
    job.faceMask = faceMask;
    job.type = type;
    // Sliced steps are queued without a duplicate check, since one refresh may need several of
    // them. They run in the order in which they were added, so the caller has to queue rendering
    // before blurring and presenting.
    if (type != ReflectionProbeJob::kFullRefresh)
    {
        m_TimeSlicedJobs.push_back(job);
        return;
    }
    // A second full refresh of the same probe adds nothing while the first is still waiting, so it
    // is dropped.
    for (const ReflectionProbeJob& queued : m_ImmediateJobs)
        if (queued.probe == probe && queued.type == ReflectionProbeJob::kFullRefresh)
            return;
    m_ImmediateJobs.push_back(job);
    probe->m_RefreshPending = true;
}

ReflectionSample ReflectionProbes::GenerateDefaultSample() const
{
    bool fallback = false;
    const Texture* texture = GetDefaultTexture(fallback);
    ReflectionSample sample;
    for (ReflectionProbeSample& slot : sample.probe)
    {
        // Every slot gets the same default with infinite bounds, so the sample applies at any
        // position. Before a default cubemap is set, the texture is the black cube.
        slot.bounds = AABB(Vector3f(0, 0, 0), Vector3f::infinityVec);
        slot.texture = texture != nullptr ? texture->GetTextureID() : builtintex::GetBlackCubeTextureID();
        slot.hdr = CalculateHDRDecodeValuesForDefaultTexture(texture);
        slot.position = Vector4f(0, 0, 0, 0);
    }
    sample.blendFactor = 0.0f;
    return sample;
}

void ReflectionProbes::UpdateSampleData()
{
    // Held for the whole rebuild: between the clearing and the last UpdateProbe the arrays are
    // incomplete, and a reader must not see them in that state.
    Mutex::AutoLock lock(m_Context.mutex);
    // Rebuilt every frame: the arrays keep their storage, so a steady set
    // of probes allocates nothing.
    m_Context.boxes.resize_uninitialized(0);
    m_Context.infos.resize_uninitialized(0);
    m_Context.boxes.reserve(m_Probes.size());
    m_Context.infos.reserve(m_Probes.size());
    // Regenerated each time because the decode values depend on the active colour space and the
    // default texture may have been destroyed since the last call.
    m_Context.defaultSample = GenerateDefaultSample();
    for (ReflectionProbe* probe : m_Probes)
    {
        // Quad probes get no entry, so indexes count cube probes only: with cube, quad, cube
        // registered, the two cubes receive 0 and 1.
        if (probe->m_Type != ReflectionProbe::kCube)
            continue;
        // Blank elements go in first because UpdateProbe writes by index and ignores one beyond
        // the arrays. Both arrays must grow together, as one index addresses both.
        m_Context.boxes.push_back(AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
        m_Context.infos.push_back(ReflectionProbeCubeInfo());
        UpdateProbe(probe, int64_t(m_Context.infos.size()) - 1);
    }
}

void ReflectionProbes::UpdateProbe(ReflectionProbe* probe, int64_t index)
{
    // A negative index means the probe has no entry. PresentProbe relies on this when it passes on
    // the m_SampleIndex of a probe that was never published.
    if (probe == nullptr || index < 0)
        return;
    probe->m_SampleIndex = index;
    if (probe->m_Type != ReflectionProbe::kCube || size_t(index) >= m_Context.infos.size())
        return;
    m_Context.boxes[size_t(index)] = probe->GetGlobalAABB();
    ReflectionProbeCubeInfo& info = m_Context.infos[size_t(index)];
    const int32_t textureInstance = probe->GetTexture();
    info.texture = TextureIDOf(textureInstance);
    info.hdr = ToVector(probe->CalculateHDRDecodeValues());
    info.boxOffset = probe->m_BoxOffset;
    info.blendDistance = probe->m_BlendDistance;
    const GameObject* gameObject = probe->GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    // The matrix leaves out scale, so a scaled game object does not stretch the space used for the
    // probe. Without a transform, probe space equals world space.
    if (transform != nullptr)
        info.probeToWorld = transform->GetLocalToWorldMatrixNoScale();
    else
        info.probeToWorld.SetIdentity();
    info.importance = probe->m_Importance;
    // Zero unless the ID resolves to a texture right now, which keeps it in step with the black
    // cube chosen by TextureIDOf above.
    info.textureInstanceID = dynamic_cast<Texture*>(static_cast<Object*>(PPtr<Object>::FromInstanceID(textureInstance))) != nullptr ? textureInstance : 0;
    info.boxProjection = probe->m_BoxProjection;
    const ReflectionProbeAnchorManager* anchors = ReflectionProbeAnchorManager::Get();
    info.anchorCached = anchors != nullptr && transform != nullptr && anchors->IsAnchorCached(transform->GetInstanceID());
    info.probeInstanceID = probe->GetInstanceID();
    info.sceneCullMask = 0;  // no per-scene culling masks in this build
    info.cullingMask = probe->m_CullingMask.m_Bits;
}

// Overrides only the published texture and decode values, not the probe itself, so the next
// UpdateSampleData undoes it. A null texture shows the black cube.
void ReflectionProbes::ForceProbeToUseTexture(ReflectionProbe* probe, Texture* texture)
{
    if (probe == nullptr || probe->m_Type != ReflectionProbe::kCube || probe->m_SampleIndex < 0 || size_t(probe->m_SampleIndex) >= m_Context.infos.size())
        return;
    Mutex::AutoLock lock(m_Context.mutex);
    ReflectionProbeCubeInfo& info = m_Context.infos[size_t(probe->m_SampleIndex)];
    info.texture = texture != nullptr ? texture->GetTextureID() : builtintex::GetBlackCubeTextureID();
    // The texture's stored colour space counts only when the active space is 1; otherwise 0 is
    // used. A negative active space is also read as 0, so -1 gives 0 for both arguments.
    const int space = GetActiveColorSpace();
    info.hdr = texture == nullptr
        ? ToVector(GetTextureDecodeValues(0, TextureColorSpace(0)))
        : ToVector(GetTextureDecodeValuesWithIntensity(int(texture->GetUsageMode()), space == 1 ? texture->GetStoredColorSpace() : TextureColorSpace(0),
                                                       ColorSpace(space < 0 ? 0 : space), probe->m_IntensityMultiplier));
}

void ReflectionProbes::SetDefaultTexture(PPtr<Cubemap> cubemap, float intensity)
{
    m_DefaultTexture = cubemap;
    m_DefaultIntensity = intensity;
    // Rebuilt at once so that culling picks up the new default without waiting for the next frame.
    // The script side hears of it afterwards.
    UpdateSampleData();
    if (GetCoreScriptingClassesPtr() == nullptr)
        return;
    Scripting::ZeltoEngine::ReflectionProbeProxy::CallSetDefaultReflection(Scripting::ScriptingWrapperFor(static_cast<Cubemap*>(cubemap)), nullptr);
}

// Falls back to the black cube when no cubemap is set or the one that was set has been destroyed;
// `fallback` tells the caller which case applied.
Texture* ReflectionProbes::GetDefaultTexture(bool& fallback) const
{
    if (Cubemap* cubemap = static_cast<Cubemap*>(m_DefaultTexture))
    {
        fallback = false;
        return cubemap;
    }
    fallback = true;
    return builtintex::GetBlackCube();
}

Vector4f ReflectionProbes::CalculateHDRDecodeValuesForDefaultTexture(const Texture* texture) const
{
    if (texture == nullptr)
        return ToVector(GetTextureDecodeValues(0, TextureColorSpace(0)));
    const int space = GetActiveColorSpace();
    return ToVector(GetTextureDecodeValuesWithIntensity(int(texture->GetUsageMode()), space == 1 ? texture->GetStoredColorSpace() : TextureColorSpace(0),
                                                        ColorSpace(space < 0 ? 0 : space), m_DefaultIntensity));
}

bool ReflectionProbes::UpdateRealtimeReflectionProbesTimesliced()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    const int32_t realtime = quality != nullptr && quality->GetCurrent().realtimeReflectionProbes ? 1 : 0;
    if (m_CachedRealtimeSetting != realtime)
        m_CachedRealtimeSetting = realtime;
    // With the quality setting off, queued jobs are kept rather than dropped, and they run once it
    // is switched on again.
    if (realtime == 0)
        return false;

    // Cleared while jobs run, because a capture can lead back into Schedule. The early return
    // above lies before this line, so the flag is set again on every path that clears it.
    m_SchedulingAllowed = false;
    // Jobs run in queue order; a job may not add jobs (scheduling is off),
    // so the list only shrinks while it is walked.
    for (size_t i = 0; i < m_ImmediateJobs.size();)
    {
        const ReflectionProbeJob job = m_ImmediateJobs[i];
        // On-awake probes wait for global illumination to converge, while others pass them. With A
        // waiting and B ready, A is stepped over, B is removed and run, and A stays at the front
        // for the next call. Without a convergence callback nothing waits.
        const bool converged = s_IsRealtimeGIConverged == nullptr || s_IsRealtimeGIConverged();
        if (job.probe->m_RefreshMode == ReflectionProbe::kOnAwake && !converged)
        {
            ++i;
            continue;
        }
        // Removed before it runs, and `job` is a copy, so the erase cannot invalidate it. The
        // index stays put because the next job has moved into this slot.
        m_ImmediateJobs.erase(m_ImmediateJobs.begin() + i);
        RunJob(job);
        if (GfxDevice* device = GetGfxDevice())
            device->Flush();
    }
    bool presented = false;
    // At most one sliced step runs per call, so a queue of three steps needs three calls.
    if (!m_TimeSlicedJobs.empty())
    {
        const ReflectionProbeJob job = m_TimeSlicedJobs.front();
        m_TimeSlicedJobs.pop_front();
        RunJob(job);
        // True only when the sliced step presented a probe; full refreshes finished by the loop
        // above do not count.
        presented = job.type == ReflectionProbeJob::kBlurMipsAndPresent;
    }
    m_SchedulingAllowed = true;
    return presented;
}

void ReflectionProbes::RunJob(const ReflectionProbeJob& job)
{
    switch (job.type)
    {
        case ReflectionProbeJob::kRenderFaces:
            RenderProbeFaces(job.probe, job.faceMask);
            break;
        case ReflectionProbeJob::kBlurFaces:
            // Blurring covers all faces whatever mask the job carries: 63 is binary 111111, one
            // bit for each of the six cube faces.
            BlurProbeFaces(job.probe, 63);
            break;
        case ReflectionProbeJob::kBlurMipsAndPresent:
            BlurMipmapLevelsFrom(job.probe, 2);
            PresentProbe(job.probe);
            break;
        case ReflectionProbeJob::kFullRefresh:
            // Each bounce presents its result before the next one renders, so a later capture can
            // pick up the reflections of the earlier one. PresentProbe also frees the renderer,
            // and the next bounce takes a matching one from the pool again.
            for (int32_t bounce = 0, bounces = RealtimeReflectionBounces(); bounce < bounces; ++bounce)
            {
                RenderProbeFaces(job.probe, 63);
                BlurProbeFaces(job.probe, 63);
                BlurMipmapLevelsFrom(job.probe, 2);
                PresentProbe(job.probe);
            }
            break;
    }
}

void ReflectionProbes::RenderProbeFaces(ReflectionProbe* probe, int32_t faceMask)
{
    // Reuses the renderer an earlier step of this refresh acquired, and takes one from the pool
    // only at the first step. The blur and present steps do the same, so they work on the faces
    // captured here.
    ProbeRenderer* renderer = probe->m_RendererInUse != nullptr ? probe->m_RendererInUse : AcquireRenderer(probe);
    const RenderSettings* settings = GetRenderSettingsPtr();
    // With one bounce the capture must not see other probes' results: they
    // show the black cube until the sample data is rebuilt afterwards.
    const bool hideOthers = settings != nullptr && settings->m_ReflectionBounces == 1;
    // Blanks every published cube probe, the one being captured included. Each call takes the
    // context lock for itself, and the rebuild after Render restores all entries.
    if (hideOthers)
        for (ReflectionProbe* other : m_Probes)
            ForceProbeToUseTexture(other, nullptr);
    renderer->Render(probe, faceMask, probe->m_UseOcclusionCulling);
    if (hideOthers)
        UpdateSampleData();
}

void ReflectionProbes::BlurProbeFaces(ReflectionProbe* probe, int32_t faceMask)
{
    ProbeRenderer* renderer = probe->m_RendererInUse != nullptr ? probe->m_RendererInUse : AcquireRenderer(probe);
    renderer->Convolve(true, faceMask, 1, 1, false);
}

void ReflectionProbes::BlurMipmapLevelsFrom(ReflectionProbe* probe, uint32_t level)
{
    ProbeRenderer* renderer = probe->m_RendererInUse != nullptr ? probe->m_RendererInUse : AcquireRenderer(probe);
    renderer->Convolve(true, 63, level, 0xFFFFFFFFu, true);
}

void ReflectionProbes::PresentProbe(ReflectionProbe* probe)
{
    ProbeRenderer* renderer = probe->m_RendererInUse != nullptr ? probe->m_RendererInUse : AcquireRenderer(probe);
    // The result has to be copied out before the renderer is marked free, since another probe may
    // then take it and render over its textures. UpdateProbe comes after the copy so that the
    // published entry shows the texture the probe now uses.
    probe->UseRendererResult(renderer);
    UpdateProbe(probe, probe->m_SampleIndex);
    probe->m_Dirty = false;
    renderer->free = true;
    probe->m_RendererInUse = nullptr;
}

void ReflectionProbes::ReleaseRenderer(ReflectionProbe* probe)
{
    // Does nothing for a probe that is not in the middle of a refresh. The renderer returns to the
    // pool and keeps its textures for the next probe with the same key.
    if (probe == nullptr || probe->m_RendererInUse == nullptr)
        return;
    probe->m_RendererInUse->free = true;
    probe->m_RendererInUse = nullptr;
}

// AcquireRenderer uses the answer to decide whether capture textures get mip levels.
bool ReflectionProbes::IsSmoothnessSupported()
{
    // The OpenGL ES 3 device samples and renders any mip level; only the
    // shader capability bit decides, as on every device but ES 2.
    const GfxDevice* device = GetGfxDevice();
    if (device != nullptr && device->GetRenderer() == kGfxRendererOpenGLES20)
        return false;
    return (GetGraphicsCaps().shaderCapsBits & 0x40u) != 0;
}

ProbeRenderer* ReflectionProbes::AcquireRenderer(ReflectionProbe* probe)
{
    const RenderTexture* target = static_cast<RenderTexture*>(probe->m_TargetTexture);
    const uint64_t gpuIndex = 0;  // one GPU here
    const int32_t type = probe->m_Type;
    // A target texture overrides the probe's own resolution: a probe set to 128 with a target 256
    // wide is keyed as 256.
    const int32_t resolution = target != nullptr ? target->GetDataWidth() : probe->m_Resolution;
    const uint8_t hdr = ReflectionProbeUsesHDR(*probe) ? 1 : 0;
    const int32_t colorSpace = GetActiveColorSpace();
    // Set only when the colour space is 1 and the probe is not HDR.
    const uint8_t linearHdr = colorSpace == 1 ? uint8_t(!hdr) : 0;
    uint64_t h1 = 0, h2 = 0;
    // Each call takes the previous h1 and h2 as its seeds, so the key depends on all the values
    // and on their order. Anything else that shapes the textures must be hashed here too, or
    // probes with different needs would share a renderer.
    SpookyHash::Hash128(&gpuIndex, sizeof(gpuIndex), &h1, &h2);
    SpookyHash::Hash128(&type, sizeof(type), &h1, &h2);
    SpookyHash::Hash128(&resolution, sizeof(resolution), &h1, &h2);
    SpookyHash::Hash128(&hdr, sizeof(hdr), &h1, &h2);
    SpookyHash::Hash128(&colorSpace, sizeof(colorSpace), &h1, &h2);
    SpookyHash::Hash128(&linearHdr, sizeof(linearHdr), &h1, &h2);
    Hash128 key;
    key.hashData.u64[0] = h1;
    key.hashData.u64[1] = h2;

    // Both tests matter: a renderer with the right key may still be held by another probe between
    // its sliced steps.
    for (ProbeRenderer* renderer : m_RendererPool)
        if (renderer->free && renderer->key == key)
        {
            renderer->free = false;
            probe->m_RendererInUse = renderer;
            return renderer;
        }
    ProbeRenderer* renderer = new ProbeRenderer();
    renderer->key = key;
    renderer->free = false;
    const bool mips = IsSmoothnessSupported();
    // No idle match, so the pool grows by one. It shrinks again only through CleanupRendererPool.
    renderer->captureTexture = AllocateRenderTexture(probe, mips);
    renderer->scratchTexture = AllocateRenderTexture(probe, mips);
    renderer->captureTextureID = renderer->captureTexture != nullptr ? renderer->captureTexture->GetInstanceID() : 0;
    renderer->scratchTextureID = renderer->scratchTexture != nullptr ? renderer->scratchTexture->GetInstanceID() : 0;
    renderer->ownsTextures = true;
    m_RendererPool.push_back(renderer);
    probe->m_RendererInUse = renderer;
    return renderer;
}

void ReflectionProbes::CleanupRendererPool(bool destroyTextures)
{
    size_t kept = 0;
    for (ProbeRenderer* renderer : m_RendererPool)
    {
        if (!renderer->free)
        {
            // Kept renderers are packed towards the front in place: with busy A, free B and busy
            // C, A stays in slot 0, C moves to slot 1 and the array is cut to 2. Writing is never
            // ahead of reading, so no unread element is lost.
            m_RendererPool[kept++] = renderer;
            continue;
        }
        if (destroyTextures && renderer->ownsTextures)
        {
            // Looked up by instance ID rather than through the stored pointers, so a texture that
            // was already destroyed is skipped.
            for (int32_t id : {renderer->captureTextureID, renderer->scratchTextureID})
                if (Object* texture = Object::IDToPointer(id))
                    DestroySingleObject(texture);
        }
        delete renderer;
    }
    m_RendererPool.resize_uninitialized(kept);
}

RenderTexture* ReflectionProbes::AllocateRenderTexture(ReflectionProbe* probe, bool mipMaps)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsFormat format = GraphicsFormat(ReflectionProbeUsesHDR(*probe) ? caps.GetGraphicsFormat(GraphicsCaps::kDefaultFormatHDR, 3)
                                                                               : caps.GetGraphicsFormat(GraphicsCaps::kDefaultFormatLDR, 3));
    int32_t size = probe->m_Resolution;
    if (const RenderTexture* target = static_cast<RenderTexture*>(probe->m_TargetTexture))
    {
        size = target->GetDataWidth();
        // A target can only take mip levels away: they are made when both the caller asks for them
        // and the target has them.
        if (mipMaps)
            mipMaps = target->HasMipMap();
    }
    // The size is clamped for a target's width as well as for the probe's own setting, and a
    // warning names the probe. The textures are square, so this one value serves both sides.
    if (size < GetMinBakedCubemapResolution())
    {
        WarningStringMsg("The minimum cubemap resolution is %d. The Reflection Probe '%s' will use this resolution instead when baking the cubemap.",
                         GetMinBakedCubemapResolution(), probe->GetName());
        size = GetMinBakedCubemapResolution();
    }
    else if (size > GetMaxBakedCubemapResolution())
    {
        WarningStringMsg("The maximum cubemap resolution is %d. The Reflection Probe '%s' will use this resolution instead when baking the cubemap.",
                         GetMaxBakedCubemapResolution(), probe->GetName());
        size = GetMaxBakedCubemapResolution();
    }
    RenderTexture* texture = Object::Produce<RenderTexture>();
    texture->Reset();
    texture->SetHideFlags(Object::HideFlags(61));
    texture->SetName(probe->GetName());
    RenderTextureDesc desc;
    desc.width = size;
    desc.height = size;
    desc.colorFormat = format;
    desc.depthFormat = kDepthFormatNone;
    desc.dimension = probe->m_Type == ReflectionProbe::kCube ? kTexDimCUBE : kTexDim2D;
    // The sRGB flag follows from the chosen format, so HDR and LDR probes need no separate case
    // here.
    desc.flags = kRTFlagAllowVerticalFlip | (mipMaps ? kRTFlagMipMap : 0u) | (IsSRGBFormat(format) ? kRTFlagSRGB : 0u);
    texture->SetRenderTextureDesc(desc);
    texture->SetFilterMode(mipMaps ? 2 : 1);
    texture->SetAnisoLevel(0);
    texture->Create();
    texture->AwakeFromLoad(AwakeFromLoadMode(4));
    return texture;
}

Camera& ReflectionProbes::GetCamera()
{
    // Made on first use and shared by all captures. The reference resolves to null if the camera
    // was destroyed in the meantime, and a new one is then built.
    if (Camera* camera = static_cast<Camera*>(m_Camera))
        return *camera;
    GameObject* gameObject = CreateGameObjectWithHideFlags("Reflection Probes Camera", true, Object::HideFlags(61), "Transform", "Camera", nullptr);
    Camera* camera = gameObject->QueryComponent<Camera>();
    m_Camera = PPtr<Camera>(camera);
    // The camera component is switched off here, straight after its creation.
    camera->SetEnabled(false);
    camera->SetCameraType(16);
    return *camera;
}
