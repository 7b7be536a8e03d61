#pragma once
// The engine's side of realtime global illumination: it owns the GI kit's
// update manager (an HLRTManager on "EnlightenWorker" threads), keeps the
// kit's systems, probe sets, lights and environment in step with the
// loaded GI data and the scene, and runs the kit once a frame from the
// player loop's PostLateUpdate entry "EnlightenRuntimeUpdate". Everything
// is skipped at the top of that update unless the GI settings in force
// enable realtime lightmaps.
//
// Lifecycle: one manager per process, from the runtime's start-up
// (InitializeClass: the kit's allocator, the manager, SetIEnlighten, the
// loop entry, the light listener) to its clean-up (CleanupClass, which
// undoes each). The update manager exists from the first Prepare and is
// rebuilt when the worker count, the irradiance format or the lightmaps
// mode change.
// Threads: main thread only. The kit's workers run only commands this
// manager enqueued; it flushes them before it frees data they may read.
// Probe output: the kit writes into a staging array during its update, on
// this thread; the coefficients render jobs read are replaced only through
// the light probes manager, which waits for those jobs first.
// Failures are logged and reported by false or null; nothing throws.
#include "Platform/GIKit/UpdateManager.h"
#include "Runtime/GI/Enlighten/HLRTThreadGroup.h"
#include "Runtime/GI/GILights.h"
#include "Runtime/GI/RadiosityDataManager.h"
#include "Runtime/GI/SceneLights.h"
#include "Runtime/Interfaces/IEnlighten.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"

#include <atomic>
#include <cstdint>

class Texture2D;
class EnlightenSceneMapping;
struct AsyncReadbackRecord;
struct EnlightenSystemInformation;

// The realtime lightmap textures of one system atlas, shared by every
// system placed in it: 0 irradiance, 1 directionality, 2 the systems' RGB
// textures. The kit writes each system's texels into the CPU images at the
// system's offset; the manager's update uploads dirty ones. `users` counts
// the references systems hold (two a system, one per output it writes);
// the set is freed in the first update after it reaches zero.
struct DynamicOutputTextures
{
    DynamicOutputTextures() = default;
    DynamicOutputTextures(const DynamicOutputTextures&) = delete;
    DynamicOutputTextures& operator=(const DynamicOutputTextures&) = delete;
    // Destroys the three textures unless a system still uses the set (then
    // logs and keeps them).
    void ReleaseTextures();

    Texture2D* textures[Enlighten::kOutputTextureTypeCount] = {};
    bool dirty[Enlighten::kOutputTextureTypeCount] = {};
    bool written[Enlighten::kOutputTextureTypeCount] = {};
    std::atomic<int32_t> users{1};
    std::atomic<int32_t> secondCount{0};
};

// What the kit writes one output of one system through: the system's
// first texel inside its atlas texture and the atlas row pitch.
class ZeltoGPUTextureUpdater final : public Enlighten::IGpuTextureUpdater
{
public:
    // In kit memory; freed by Release.
    static ZeltoGPUTextureUpdater* Create(int32_t kitFormat, uint32_t rowPitch, void* firstTexel);
    void Release() override;
    bool IsFormatSupported(int32_t outputFormat) const override { return outputFormat == m_Format; }
    uint32_t GetRowPitch() const override { return m_RowPitch; }
    void* GetCpuPointer() override { return m_Texels; }
    // The upload happens in the manager's update, once a frame per texture.
    void Commit() override {}

    ZeltoGPUTextureUpdater(int32_t kitFormat, uint32_t rowPitch, void* firstTexel)
        : m_Format(kitFormat), m_RowPitch(rowPitch), m_Texels(firstTexel) {}

private:
    int32_t m_Format;
    uint32_t m_RowPitch;
    void* m_Texels;
};

struct ProbeSetWithMarker
{
    Enlighten::BaseProbeSet* probeSet = nullptr;
    int32_t marker = 0;
    uint32_t firstProbe = 0;   // offset in the coefficient arrays
};

class EnlightenRuntimeManager final : public IEnlighten
{
public:
    EnlightenRuntimeManager();
    ~EnlightenRuntimeManager();
    EnlightenRuntimeManager(const EnlightenRuntimeManager&) = delete;
    EnlightenRuntimeManager& operator=(const EnlightenRuntimeManager&) = delete;

    static void InitializeClass(void* = nullptr);
    static void CleanupClass(void* = nullptr);
    static EnlightenRuntimeManager* Get();

    // ---- IEnlighten ----
    bool FastUpdateEmissive(Renderer& renderer, const ColorRGBAf& color) override;
    bool ScheduleMaterialUpdate(int systemIndex) override;
    void GetDataPath(int sceneHandle, const LightmapSettings& settings, core::string& path) override;
    void SyncRuntimeData(int sceneHandle) override;
    void SyncRuntimeDataExplicit(int sceneHandle, const core::string& path, const EnlightenSceneMapping& mapping) override;
    bool LoadData(int sceneHandle, const core::string& path, const EnlightenSceneMapping& mapping) override;
    void UpdateAllMaterials() override;
    void ScheduleEnvironmentUpdate() override;
    void BeginLoading() override { m_Loading = true; }
    void GetProfilerStats(GlobalIlluminationStats&) override {}
    bool IsConverged() override;
    bool GetSynchronousMode() override { return m_SynchronousMode; }
    void SetSynchronousMode(bool synchronous) override { m_SynchronousMode = synchronous; }
    int GetEnvironmentResolution() override { return m_EnvironmentResolution; }
    // Six faces of resolution² RGBA floats; false for any other size.
    bool SetEnvironmentData(const dynamic_array<float>& data) override;
    int GetScheduledMaterialUpdatesCount() override { return int(m_ScheduledMaterialUpdates.size()); }
    bool GetAsyncMaterialUpdates() override { return m_AsyncMaterialUpdates; }
    void SetAsyncMaterialUpdates(bool async) override { m_AsyncMaterialUpdates = async; }
    void AddCustomLights(const ActiveLights& lights) override;

    // ---- the frame ----
    Enlighten::MultithreadCpuUpdateManager* GetUpdateManager();
    void Prepare();
    void Clear();
    void Update();
    bool DidUpdateManagerInputsChange();
    void SetWorkerProperties(bool force);
    static bool IsUsingRGB9e5Irradiance();

    // Adds to the kit every loaded system and probe set it lacks, and
    // removes what is no longer loaded (each under its data hash as GUID).
    // Systems get their output textures from the atlas the mapping (the
    // settings in force when none is given) places them in.
    void UpdateFromDataManager();
    void UpdateFromDataManager(const EnlightenSceneMapping& mapping);
    // One system into the kit with its output textures; false (logged)
    // when its data, its atlas or a kit step is missing.
    bool AddSystem(const Hash128& hash, const EnlightenSceneMapping& mapping);
    bool RemoveSystem(const Geo::GeoGuid& guid);
    // Reads the six files of one system; true only when all six were read
    // (each is tried). What was read is left in `data` for the caller.
    static bool ReadSystemData(const core::string& dataPath, const Hash128& hash, SystemCoreData& data);
    static bool ReadProbeSetData(const core::string& dataPath, const Hash128& hash, ProbeSetData& data);
    // Hands each atlas's output textures (black where missing) to the
    // lightmap settings in force.
    void PatchLightmapsOnLightmapSettings();
    // The path of the scene of that handle: its build-list path, or its own
    // outside the build list; unchanged without such a scene.
    static void GetEnlightenLoadingPathForSceneHandle(int sceneHandle, core::string& path);

    // ---- output textures ----
    // The address of the system's texel (x, y) in the atlas texture of the
    // output type, making the atlas's set and textures as needed; null
    // when the mapping has no atlas for the system or the image cannot be
    // written.
    void* GetSystemTexturePointer(const Hash128& inputSystemHash, AtlasedSystem& system, Enlighten::OutputTextureType type,
                                  const EnlightenSceneMapping& mapping);
    int GetSystemTexturePitch(const Hash128& inputSystemHash, Enlighten::OutputTextureType type, const EnlightenSceneMapping& mapping) const;
    Texture2D* GetSystemTexture(const Hash128& systemHash, int type) const;
    void FreeAllocatedAtlases();
    void RemoveRuntimeSystemAndProbeState(bool removeData);

    bool HasSystem(const Hash128& hash) const;
    bool HasProbeSet(const Hash128& hash) const;
    bool GetInputWorkspace(const Hash128& hash, const Enlighten::InputWorkspace*& workspace) const;
    Hash128 GetSystemHash(const Geo::GeoGuid& guid) const;
    Hash128 GetRuntimeTextureHash(const Hash128& systemHash, int textureType) const;
    // The debug texture of one kind for the system of that input hash in
    // the mapping in force (RuntimeTextures.h); null when it cannot be
    // made. The caller destroys it.
    Texture2D* CreateRuntimeTexture(const Hash128& inputSystemHash, int textureType);

    void UpdateLights();
    void UpdateLights(const JobArray<LightData, LightData>& jobs);
    void EnqueueRemoveLight(const Geo::GeoGuid& guid);
    void EnqueuePostRemoveLight(const FalloffTableHandle& handle);
    void UpdateEnvironmentLighting();
    Hash128 ComputeHashForEnvironmentLighting() const;

    // ---- materials (EnlightenMaterials.cpp) ----
    // The scheduled systems' albedo and emission rendered with the meta
    // pass within the budget (milliseconds); true when nothing scheduled is
    // left. Asynchronous (GPU readback over at least two frames) when the
    // device reads back asynchronously and async material updates are on.
    bool UpdateMaterialsScheduled(int budgetMilliseconds, const EnlightenSceneMapping& mapping);
    bool UpdateMaterialsScheduledSync(int budgetMilliseconds, const EnlightenSceneMapping& mapping);
    bool UpdateMaterialsScheduledAsync(int budgetMilliseconds, const EnlightenSceneMapping& mapping);
    void UpdateMaterialsForSystem(const Geo::GeoGuid& system, const EnlightenSceneMapping& mapping);
    // True once the system's readbacks are done (and were processed).
    bool ProcessAsyncMaterialsForSystem(const Geo::GeoGuid& system, AsyncReadbackRecord& record, const EnlightenSceneMapping& mapping);
    void ClearAsyncReadbacks();
    // Schedules the system (by GUID) for a material render; one entry each.
    void ScheduleMaterialUpdate(const Geo::GeoGuid& system);
    const dynamic_array<Geo::GeoGuid>& GetScheduledMaterialUpdates() const { return m_ScheduledMaterialUpdates; }
    const dynamic_array<Geo::GeoGuid>& GetPendingAlbedoUpdates() const { return m_PendingAlbedoUpdates; }
    size_t GetAsyncReadbackCount() const { return m_AsyncReadbacks.size(); }
    // Hands the system's material buffers to the kit; false (logged) when
    // its data or a buffer is missing.
    bool ApplyAlbedoData(const Geo::GeoGuid& system);

    // ---- state, for the engine and tests ----
    RadiosityDataManager& GetDataManager() { return m_DataManager; }
    const SortedHashArray<LightData>& GetCurrentLights() const { return m_CurrentLights; }
    const SortedHashArray<LightData>& GetCustomLights() const { return m_CustomLights; }
    const FalloffTableSet& GetFalloffTables() const { return m_FalloffTables; }
    // The coefficients last published (what render jobs may read).
    const dynamic_array<SphericalHarmonicsL2>& GetRealtimeProbeCoefficients() const { return m_RealtimeProbeCoefficients[m_Published]; }
    uint64_t GetUpdateCount() const { return m_UpdateCount; }
    int32_t GetThreadCountInUse() const { return m_WorkerThreadCount; }
    int32_t GetOutputFormatInUse() const { return m_OutputFormatInUse; }
    int32_t GetLightmapsModeInUse() const { return m_LightmapsModeInUse; }
    int32_t GetAlbedoVersion() const { return m_AlbedoVersion; }
    int32_t GetOutputVersion() const { return m_OutputVersion; }
    const Enlighten::UpdateManagerWorkerProperties& GetWorkerPropertiesRecord() const { return m_WorkerProperties; }
    void SetProcessorCount(int count) { m_ProcessorCount = count; }
    bool IsLoading() const { return m_Loading; }
    void SetTextureCommitEnabled(bool enabled) { m_TextureCommitEnabled = enabled; }
    GIMap<Hash128, DynamicOutputTextures*>& GetOutputTextures() { return m_OutputTextures; }
    // Queues systems (by GUID) for the budgeted material hand-over.
    void SchedulePendingAlbedoUpdate(const Geo::GeoGuid& system);

    static SceneLights* m_SceneLights;
    static const Geo::GeoGuid kEnvironmentGuid;

private:
    bool m_SynchronousMode = false;
    dynamic_array<Geo::GeoGuid> m_ScheduledMaterialUpdates{kMemGI};
    dynamic_array<Geo::GeoGuid> m_PendingAlbedoUpdates{kMemGI};
    int32_t m_AlbedoVersion = 0;
    int32_t m_OutputVersion = 0;
    RadiosityDataManager m_DataManager;
    int32_t m_WorkerThreadCount = 1;
    HLRTManager* m_UpdateManager = nullptr;
    Enlighten::UpdateManagerWorkerProperties m_WorkerProperties;
    GIMap<Geo::GeoGuid, Hash128> m_SystemHashes;
    GIMap<Geo::GeoGuid, Enlighten::BaseSystem*> m_Systems;
    GIMap<Hash128, DynamicOutputTextures*> m_OutputTextures;
    SortedHashArray<LightData> m_CurrentLights{kMemGI};
    SortedHashArray<LightData> m_CustomLights{kMemGI};
    GIMap<Geo::GeoGuid, ProbeSetWithMarker> m_ProbeSets;
    // Two published arrays: the next frame's output goes into the one the
    // light probes manager does not point at, then the pointer moves over.
    dynamic_array<SphericalHarmonicsL2> m_RealtimeProbeCoefficients[2] = {dynamic_array<SphericalHarmonicsL2>(kMemGI),
                                                                          dynamic_array<SphericalHarmonicsL2>(kMemGI)};
    int m_Published = 0;
    void PublishProbeCoefficients();
    // Destroys and forgets the system's readback record, if any.
    void DropAsyncReadback(const Geo::GeoGuid& system);
    // What the kit writes into during its update (never read by render jobs).
    dynamic_array<SphericalHarmonicsL2> m_StagingProbeCoefficients{kMemGI};
    bool m_AsyncMaterialUpdates = true;
    GIMap<Geo::GeoGuid, AsyncReadbackRecord*> m_AsyncReadbacks;
    Hash128 m_EnvironmentHash;
    int32_t m_EnvironmentResolution = 8;
    dynamic_array<float> m_EnvironmentBuffer{kMemGI};
    bool m_TextureCommitEnabled = true;
    bool m_Loading = false;
    bool m_Converged = false;
    uint64_t m_UpdateCount = 0;
    int32_t m_ProcessorCount = 1;
    FalloffTableSet m_FalloffTables{kMemGI};
    int32_t m_OutputFormatInUse = 22;
    int32_t m_LightmapsModeInUse = 0;
    // Step 5's statics, per manager so a rebuilt process starts afresh.
    int m_LastMaterialUpdateCount = 0;
    int m_MaterialUpdateTimeoutCount = 0;
    // Whether this manager made m_SceneLights (and so destroys it).
    bool m_OwnsSceneLights = false;
};

// The texture format of each realtime output (irradiance, directionality,
// a third): 22 (RGB9e5) or 4 (RGBA32) for the first, 4 for the others.
extern int32_t kDynamicOutputTextureFormats[3];
// The first entry: 22 when the device samples graphics format 73, else 4.
void SetDynamicOutputTextureFormats();
