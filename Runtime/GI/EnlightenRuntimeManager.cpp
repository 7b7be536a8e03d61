/*
 * Runs the realtime GI solver for the scene mapping in force and carries its results to lightmaps
 * and light probes. LoadData reads system and probe-set files into the data manager,
 * SyncRuntimeDataExplicit reconciles that data and the solver with a mapping, and Update, called
 * from the player loop, queues changed materials, environment, lights and settings before it steps
 * the solver. Output lands in CPU atlas textures shared between systems and in a staging probe
 * array, which Update uploads and publishes. Solver workers read loaded data directly, so the
 * order of removing, flushing and freeing matters throughout.
 */
#include "Runtime/GI/EnlightenRuntimeManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GI/Enlighten/ZeltoGeoStream.h"
#include "Runtime/GI/EnvironmentData.h"
#include "Runtime/GI/RuntimeTextures.h"
#include "Runtime/GI/AlbedoRendering.h"
#include "Runtime/GI/GISystemTextures.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatCapabilities.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/LightProbesManager.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/LightmapSettingsManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Hash/SpookyV2.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/Misc/SystemInfo.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/SceneManager/ZeltoScene.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

#include <chrono>
#include <cmath>
#include <cstring>

// Indexed by output texture type: 0 is irradiance, 1 directionality, 2 the texture filled from a
// system's input texture. The values are cast straight to TextureFormat.
// SetDynamicOutputTextureFormats switches slot 0 between 22 and 4, and Prepare picks the solver's
// output format from the same slot, so both sides agree on the texel layout.
int32_t kDynamicOutputTextureFormats[3] = {22, 4, 4};

// Static, so it can outlive one manager. The constructor creates it when it is null and notes in
// m_OwnsSceneLights that the destructor has to delete it.
SceneLights* EnlightenRuntimeManager::m_SceneLights = nullptr;
// One fixed id for the single environment. Systems and probe sets are all bound to it when they
// are added, so replacing the environment under this id reaches them without rebinding.
const Geo::GeoGuid EnlightenRuntimeManager::kEnvironmentGuid = Geo::GeoGuid::Create(0, 8);

namespace
{
    EnlightenRuntimeManager* gRuntimeManagerPtr = nullptr;
    Geo::AnsiAllocator* g_EnlightenAlloc = nullptr;

    void EnlightenRuntimeUpdateForwarder()
    {
        if (gRuntimeManagerPtr != nullptr)
            gRuntimeManagerPtr->Update();
    }

    void CleanupBeforeObjects() { EnlightenRuntimeManager::CleanupClass(); }

    // The allocator the kit gets: its blocks are charged to the GI label.
    class GIAllocator : public Geo::AnsiAllocator
    {
    public:
        // Raises small alignments to 16 and passes larger ones through: a request for 4 is served
        // at 16, one for 64 stays at 64.
        void* Allocate(size_t size, size_t alignment) override
        {
            return ZELTO_MALLOC_ALIGNED_NULL(kMemGI, size, alignment < 16 ? 16 : alignment);
        }
        void Free(void* block) override { ZELTO_FREE(kMemGI, block); }
    };

    LightmapSettings* SettingsInForce() { return GetLightmapSettingsPtr(); }

    bool RealtimeLightmapsEnabled()
    {
        const LightmapSettings* s = SettingsInForce();
        return s != nullptr && s->GetGISettings().GetEnableRealtimeLightmaps();
    }

    // Rounds to the nearest millisecond instead of truncating: 1.4 ms gives int(1.9) = 1, and 1.6
    // ms gives int(2.1) = 2. The steady clock keeps the result from going negative when the system
    // time is set back.
    int MillisecondsSince(std::chrono::steady_clock::time_point start)
    {
        const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        return int(ns / 1000000.0 + 0.5);
    }

    RegisterRuntimeInitializeAndCleanup gInitEnlightenRuntimeManager(&EnlightenRuntimeManager::InitializeClass,
                                                                     &EnlightenRuntimeManager::CleanupClass, 0);
}

// Runs as a graphicsCapsInitialized callback, because format support can be asked for once the
// device capabilities are known. A change of slot 0 does not touch a running solver at once;
// DidUpdateManagerInputsChange notices it on the next Update and has everything rebuilt.
void SetDynamicOutputTextureFormats()
{
    kDynamicOutputTextureFormats[0] = IsFormatSupported(GraphicsFormat(73), kFormatUsageSample, kFormatSupportExact) ? 22 : 4;
}

bool EnlightenRuntimeManager::IsUsingRGB9e5Irradiance() { return kDynamicOutputTextureFormats[0] == 22; }

EnlightenRuntimeManager* EnlightenRuntimeManager::Get() { return gRuntimeManagerPtr; }

// Does nothing when a manager already exists, so repeated calls are harmless. The callbacks are
// tested with IsRegistered first, which keeps them from being entered twice.
void EnlightenRuntimeManager::InitializeClass(void*)
{
    if (gRuntimeManagerPtr != nullptr)
        return;
    g_EnlightenAlloc = ZELTO_NEW(GIAllocator, kMemGI)();
    // The allocator has to be in place before the manager is built, since kit objects made from
    // then on take their memory from it and must be returned to the same one.
    Geo::SetMemoryAllocator(g_EnlightenAlloc);
    gRuntimeManagerPtr = ZELTO_NEW(EnlightenRuntimeManager, kMemGI)();
    SetIEnlighten(gRuntimeManagerPtr);
    CallbackArray& before = GlobalCallbacks::Get().beforeCleanupAllObjects;
    if (!before.IsRegistered(&CleanupBeforeObjects))
        before.Register(&CleanupBeforeObjects);
    RegisterPlayerLoopEntry(PlayerLoopEntry::kEnlightenRuntimeUpdate, &EnlightenRuntimeUpdateForwarder);
    CallbackArray& caps = GlobalCallbacks::Get().graphicsCapsInitialized;
    if (!caps.IsRegistered(&SetDynamicOutputTextureFormats))
        caps.Register(&SetDynamicOutputTextureFormats);
    // Comes after the manager is created, because its constructor is what fills m_SceneLights.
    if (GetLightManager() != nullptr)
        GetLightManager()->RegisterLightListener(m_SceneLights);
}

// Undoes InitializeClass. It can be reached from the beforeCleanupAllObjects callback as well as
// from the regular cleanup registration, hence the early return when there is no manager.
void EnlightenRuntimeManager::CleanupClass(void*)
{
    if (gRuntimeManagerPtr == nullptr)
        return;
    // The listener leaves the light manager before the manager is deleted, since the destructor
    // may delete m_SceneLights and would leave a dangling listener behind.
    if (GetLightManager() != nullptr)
        GetLightManager()->UnregisterLightListener(m_SceneLights);
    SetIEnlighten(nullptr);
    UnregisterPlayerLoopEntry(PlayerLoopEntry::kEnlightenRuntimeUpdate, &EnlightenRuntimeUpdateForwarder);
    GlobalCallbacks::Get().beforeCleanupAllObjects.Unregister(&CleanupBeforeObjects);
    ZELTO_DELETE(gRuntimeManagerPtr, kMemGI);
    // The kit's allocator is taken away after the manager is gone: the destructor still releases
    // kit objects, and their memory goes back through this allocator.
    Geo::SetMemoryAllocator(nullptr);
    ZELTO_DELETE(g_EnlightenAlloc, kMemGI);
    GlobalCallbacks::Get().graphicsCapsInitialized.Unregister(&SetDynamicOutputTextureFormats);
}

EnlightenRuntimeManager::EnlightenRuntimeManager()
{
    m_WorkerProperties = Enlighten::UpdateManagerWorkerProperties();
    m_ProcessorCount = systeminfo::GetProcessorCount();
    if (m_SceneLights == nullptr)
    {
        m_SceneLights = ZELTO_NEW(SceneLights, kMemGI)("EnlightenRuntime", true);
        m_OwnsSceneLights = true;
    }
}

EnlightenRuntimeManager::~EnlightenRuntimeManager()
{
    // The probes manager holds a bare pointer to one of the two coefficient arrays that are
    // members here. It is cleared before those members are destroyed, but left alone when it
    // points to an array owned by someone else.
    LightProbesManager* probes = GetLightProbesManagerPtr();
    if (probes != nullptr &&
        (probes->GetRealtimeCoefficients() == &m_RealtimeProbeCoefficients[0] || probes->GetRealtimeCoefficients() == &m_RealtimeProbeCoefficients[1]))
        probes->SetRealtimeCoefficients(nullptr);
    // Needs the update manager still alive, because Clear queues removals and runs the solver once
    // more. That is why the release comes last.
    Clear();
    if (m_OwnsSceneLights && m_SceneLights != nullptr)
        ZELTO_DELETE(m_SceneLights, kMemGI);
    if (m_UpdateManager != nullptr)
        m_UpdateManager->Release();
    m_UpdateManager = nullptr;
}

// ---- the update manager ---------------------------------------------------------

Enlighten::MultithreadCpuUpdateManager* EnlightenRuntimeManager::GetUpdateManager()
{
    // Built on first use. The result can still be null when Prepare fails to create it, so callers
    // have to check; the next call then tries again.
    if (m_UpdateManager == nullptr)
        Prepare();
    return m_UpdateManager;
}

// Compares the three inputs that are fixed when the solver is created (thread count, irradiance
// format, lightmaps mode) with the values Prepare recorded. None of them is changed on a live
// manager here, so a difference means a full rebuild.
bool EnlightenRuntimeManager::DidUpdateManagerInputsChange()
{
    const LightmapSettings* s = SettingsInForce();
    const int32_t mode = s != nullptr ? s->GetLightmapsMode() : 0;
    return ComputeThreadCount(m_ProcessorCount) != m_WorkerThreadCount || kDynamicOutputTextureFormats[0] != m_OutputFormatInUse ||
           mode != m_LightmapsModeInUse;
}

// Tears down the solver and builds a new one from the present settings. The loaded data survives,
// because the removal is called with false, and UpdateFromDataManager at the end adds systems and
// probe sets again from it, with no file access.
void EnlightenRuntimeManager::Prepare()
{
    RemoveRuntimeSystemAndProbeState(false);
    if (m_UpdateManager != nullptr)
    {
        // Outstanding commands run out and the workers stop before the release, so no thread is
        // still working for a manager that is being given up.
        m_UpdateManager->FlushCommands();
        m_UpdateManager->StopWorking();
        m_UpdateManager->Release();
        m_UpdateManager = nullptr;
    }
    // The new solver starts without lights or environment. Emptying these records makes the next
    // comparison in UpdateLights and UpdateEnvironmentLighting see a difference and send them
    // again.
    m_CurrentLights.clear();
    m_CustomLights.clear();
    m_EnvironmentHash = Hash128();

    const LightmapSettings* s = SettingsInForce();
    const int32_t mode = s != nullptr ? s->GetLightmapsMode() : 0;
    const int threads = ComputeThreadCount(m_ProcessorCount);
    HLRTThreadGroup* group = HLRTThreadGroup::Create(threads);

    Enlighten::UpdateManagerProperties properties;
    properties.outputFormat = kDynamicOutputTextureFormats[0] == 22 ? Enlighten::kOutputFormatRGB9E5 : Enlighten::kOutputFormatRGBA8;
    properties.flags = 1;
    // Mode 1 asks for directional output; any other mode, including the 0 used when there are no
    // settings, does without.
    properties.directionalOutput = mode == 1 ? 1 : 0;
    properties.maxCommandsPerUpdate = 4;
    properties.threadGroup = group;
    properties.cpuSystemsPerTask = -1;

    // Recorded before creation is attempted, as the state DidUpdateManagerInputsChange compares
    // with. Without this, Update would find a difference each frame and rebuild each time.
    m_WorkerThreadCount = threads;
    m_OutputFormatInUse = kDynamicOutputTextureFormats[0];
    m_LightmapsModeInUse = mode;

    m_UpdateManager = Geo::New<HLRTManager>(properties);
    // With no manager to use the thread group, it is released here. Update returns early while the
    // manager is null, so a new attempt comes from GetUpdateManager or SyncRuntimeDataExplicit.
    if (m_UpdateManager == nullptr)
    {
        group->Release();
        ErrorString("Failed to create the realtime GI update manager.");
        return;
    }
    // Forced, because m_WorkerProperties may already equal the settings while the newly created
    // solver has received none of them.
    SetWorkerProperties(true);
    UpdateFromDataManager();
}

// Copies the bounce, emissive and indirect scales from the settings, or 1.0 for each without
// settings, and queues them to the solver. Unless forced, it returns when nothing differs, so the
// call in each Update does not restart the solve.
void EnlightenRuntimeManager::SetWorkerProperties(bool force)
{
    const LightmapSettings* s = SettingsInForce();
    const float bounce = s != nullptr ? s->GetGISettings().m_BounceScale : 1.0f;
    const float second = s != nullptr ? s->GetGISettings().m_WorkerScale : 1.0f;
    const float indirect = s != nullptr ? s->GetGISettings().m_IndirectOutputScale : 1.0f;
    Enlighten::UpdateManagerWorkerProperties& w = m_WorkerProperties;
    if (!force && w.bounceScale == bounce && w.emissiveScale == second && w.indirectOutputScale == indirect && (w.flags & 0x40) == 0 &&
        w.mode == 2)
        return;
    w.convergence = 0.2f;
    w.flags = uint8_t(w.flags & ~0x40);
    w.bounceScale = bounce;
    w.indirectOutputScale = indirect;
    w.emissiveScale = second;
    w.mode = 2;
    if (m_UpdateManager != nullptr)
    {
        m_UpdateManager->EnqueueSetWorkerProperties(w);
        // Results already solved were computed with the old scales, so the update counters of all
        // systems are reset along with the new properties.
        m_UpdateManager->EnqueueSetAllUpdateCounters(-1);
    }
}

// ---- systems and probe sets ---------------------------------------------------------

void EnlightenRuntimeManager::RemoveRuntimeSystemAndProbeState(bool removeData)
{
    if (m_UpdateManager != nullptr)
    {
        for (const auto& entry : m_Systems)
            m_UpdateManager->EnqueueRemoveSystem(entry.first);
        for (const auto& entry : m_ProbeSets)
            m_UpdateManager->EnqueueRemoveProbeSet(entry.first);
        // The workers may still read the data: they finish first.
        m_UpdateManager->FlushCommands();
    }
    m_Systems.clear();
    m_ProbeSets.clear();
    m_SystemHashes.clear();
    if (removeData)
    {
        // The purge calls take the set of hashes to keep, so an empty set drops everything.
        SortedHashArray<Hash128> none(kMemTempAlloc);
        m_DataManager.PurgeSystems(none);
        m_DataManager.PurgeProbeSets(none);
    }
}

void EnlightenRuntimeManager::UpdateFromDataManager()
{
    // Stands in as a mapping without entries when there are no settings; static, so the reference
    // passed on stays valid.
    static const EnlightenSceneMapping kNoMapping;
    const LightmapSettings* settings = SettingsInForce();
    UpdateFromDataManager(settings != nullptr ? settings->GetEnlightenSceneMapping() : kNoMapping);
}

// Brings the solver in line with the data manager: systems are compared one by one and only
// differences are applied, while probe sets are all removed and added again. The mapping tells
// AddSystem which atlas a system writes to and at which offset.
void EnlightenRuntimeManager::UpdateFromDataManager(const EnlightenSceneMapping& mapping)
{
    if (m_UpdateManager == nullptr)
        return;
    Enlighten::MultithreadCpuUpdateManager& kit = *m_UpdateManager;
    // Systems: what the data manager lost goes, what it gained comes.
    dynamic_array<Geo::GeoGuid> gone(kMemTempAlloc);
    // Collected first and removed afterwards, since RemoveSystem erases from m_Systems and would
    // invalidate the iterator of this loop.
    for (const auto& entry : m_Systems)
        if (m_DataManager.GetSystemData(GuidToHash(entry.first)) == nullptr)
            gone.push_back(entry.first);
    for (const Geo::GeoGuid& guid : gone)
        RemoveSystem(guid);
    bool added = false;
    // AddSystem stands on the left of the ||, so it runs for each new hash. The other way round,
    // the first success would short-circuit the rest and leave those systems out.
    for (const Hash128& hash : m_DataManager.GetSystemHashes())
        if (m_Systems.count(HashToGuid(hash)) == 0)
            added = AddSystem(hash, mapping) || added;
    if (added || !gone.empty())
        kit.EnqueueSetAllUpdateCounters(-1);

    // Probe sets: rebuilt as a whole, since each one's place in the
    // coefficient array depends on all of them.
    for (const auto& entry : m_ProbeSets)
        kit.EnqueueRemoveProbeSet(entry.first);
    // The probe sets hold pointers into m_StagingProbeCoefficients. Their removal has to be
    // carried out before the array is resized below, or a worker could write to memory that has
    // moved.
    kit.FlushCommands();
    m_ProbeSets.clear();
    uint32_t total = 0;
    for (const Hash128& hash : m_DataManager.GetProbeSetHashes())
    {
        const ProbeSetData* data = m_DataManager.GetProbeSetData(hash);
        if (data != nullptr && data->probeSetCore != nullptr)
            total += data->probeSetCore->m_NumProbes;
    }
    m_StagingProbeCoefficients.resize_initialized(total);
    // Sets lie one after another in the staging array. With 10, 20 and 5 probes the total is 35
    // and firstProbe becomes 0, 10 and 30. A set the solver refuses still advances the offset, so
    // if the second fails the third stays at 30.
    uint32_t offset = 0;
    for (const Hash128& hash : m_DataManager.GetProbeSetHashes())
    {
        ProbeSetData* data = m_DataManager.GetProbeSetData(hash);
        if (data == nullptr || data->probeSetCore == nullptr || data->positions == nullptr)
            continue;
        const uint32_t count = data->probeSetCore->m_NumProbes;
        const Geo::GeoGuid guid = HashToGuid(hash);
        // The solver writes this set's coefficients straight into its slice of the staging array.
        // A set without probes gets null, because offset may then equal the array size and
        // indexing would run past the end.
        Enlighten::BaseProbeSet* set =
            kit.AllocateProbeSet(data->probeSetCore, reinterpret_cast<const float*>(data->positions->m_Positions.data()),
                                 uint32_t(data->positions->m_Positions.size()), 9,
                                 count > 0 ? m_StagingProbeCoefficients[offset].sh : nullptr);
        if (set == nullptr)
        {
            ErrorStringMsg("Failed adding GI probe set '%s' to the solver.", Hash128ToString(hash).c_str());
            offset += count;
            continue;
        }
        // Set before the set is queued, as the environment binding below and later removals
        // address it by this guid.
        set->m_Guid = guid;
        if (!kit.EnqueueAddProbeSet(set))
        {
            kit.FreeProbeSet(set);
            offset += count;
            continue;
        }
        kit.EnqueueSetEnvironment(guid, kEnvironmentGuid);
        ProbeSetWithMarker entry;
        entry.probeSet = set;
        // The starting value for the comparison in Update, which publishes again once the solver
        // has moved the marker.
        entry.marker = set->GetUpdateMarker();
        entry.firstProbe = offset;
        m_ProbeSets[guid] = entry;
        m_SystemHashes[guid] = hash;
        offset += count;
    }
    PublishProbeCoefficients();
    // The probe sets are new to the solver, so the recorded environment is forgotten. If realtime
    // environment lighting is on, the next UpdateEnvironmentLighting sees a different hash, sends
    // the environment again and asks for a full solve.
    m_EnvironmentHash = Hash128();
}

// Copies the staging array into whichever of two arrays is not published and offers that one to
// the probes manager. Readers thus keep a complete, unchanging array while the solver goes on
// writing to the staging one. With m_Published at 0, array 1 is filled, and after it is taken
// m_Published becomes 1.
void EnlightenRuntimeManager::PublishProbeCoefficients()
{
    LightProbesManager* probes = GetLightProbesManagerPtr();
    const dynamic_array<SphericalHarmonicsL2>* inUse = probes != nullptr ? probes->GetRealtimeCoefficients() : nullptr;
    dynamic_array<SphericalHarmonicsL2>& spare = m_RealtimeProbeCoefficients[1 - m_Published];
    if (inUse == &spare)
    {
        // Refused earlier and still read: leave both alone.
        return;
    }
    spare = m_StagingProbeCoefficients;
    if (probes != nullptr)
        probes->SetRealtimeCoefficients(&spare);   // waits for render jobs, raises the event
    if (probes != nullptr && probes->GetRealtimeCoefficients() == &spare)
    {
        m_Published = 1 - m_Published;
        return;
    }
    // Not taken (the probe count differs): nothing reads the spare array.
    m_Published = 1 - m_Published;
    // SetRealtimeCoefficients raises the event when it takes the array. On this path it did not,
    // or there is no probes manager, so listeners are told from here.
    GlobalCallbacks::Get().lightProbesUpdated.Invoke();
}

// True when both the local map and the solver know the system; without a solver the answer is
// false. Clear uses it to tell data in use from dangling data.
bool EnlightenRuntimeManager::HasSystem(const Hash128& hash) const
{
    return m_UpdateManager != nullptr && m_Systems.count(HashToGuid(hash)) != 0 && m_UpdateManager->HasSystem(HashToGuid(hash));
}

bool EnlightenRuntimeManager::HasProbeSet(const Hash128& hash) const
{
    return m_UpdateManager != nullptr && m_ProbeSets.count(HashToGuid(hash)) != 0 && m_UpdateManager->HasProbeSet(HashToGuid(hash));
}

bool EnlightenRuntimeManager::GetInputWorkspace(const Hash128& hash, const Enlighten::InputWorkspace*& workspace) const
{
    const SystemCoreData* data = m_DataManager.GetSystemData(hash);
    workspace = data != nullptr ? data->inputWorkspace : nullptr;
    return workspace != nullptr;
}

// Guids come from hashes by HashToGuid, and this map is the way back. An unknown guid yields a
// default Hash128.
Hash128 EnlightenRuntimeManager::GetSystemHash(const Geo::GeoGuid& guid) const
{
    auto it = m_SystemHashes.find(guid);
    return it != m_SystemHashes.end() ? it->second : Hash128();
}

// Builds a key that changes whenever the texture's content may have changed. Types 1 and 2 mix in
// m_AlbedoVersion, types 3, 4 and 7 mix in m_OutputVersion, and the rest depend on system and type
// alone. Update raises these counters, which gives the affected textures new hashes.
Hash128 EnlightenRuntimeManager::GetRuntimeTextureHash(const Hash128& systemHash, int textureType) const
{
    Hash128 h = systemHash;
    const int32_t type = textureType;
    HashValueInto(h, type);
    if (type == 1 || type == 2)
        HashValueInto(h, m_AlbedoVersion);
    else if (type == 3 || type == 4 || type == 7)
        HashValueInto(h, m_OutputVersion);
    return h;
}

Texture2D* EnlightenRuntimeManager::CreateRuntimeTexture(const Hash128& inputSystemHash, int textureType)
{
    const LightmapSettings* settings = SettingsInForce();
    if (settings == nullptr)
        return nullptr;
    CreateEnlightenRuntimeTextureJob job(*this, settings->GetEnlightenSceneMapping(), textureType,
                                         GetRuntimeTextureHash(inputSystemHash, textureType), inputSystemHash);
    return job.Create();
}

// Empties the manager of systems, loaded data, queues, atlases and lights, but keeps the solver
// itself for further use.
void EnlightenRuntimeManager::Clear()
{
    // Dangling data is purged while m_Systems and m_ProbeSets are still filled, since the
    // HasSystem and HasProbeSet tests look there.
    m_DataManager.PurgeDanglingSystems([this](const Hash128& h) { return HasSystem(h); });
    m_DataManager.PurgeDanglingProbeSets([this](const Hash128& h) { return HasProbeSet(h); });
    RemoveRuntimeSystemAndProbeState(true);
    if (m_UpdateManager != nullptr)
        m_UpdateManager->Update();
    ClearAsyncReadbacks();
    m_ScheduledMaterialUpdates.clear();
    m_PendingAlbedoUpdates.clear();
    // Comes after the systems are removed: an AtlasedSystem gives its user count back when it is
    // destroyed, and ReleaseTextures refuses while a count is left.
    FreeAllocatedAtlases();
    m_CurrentLights.clear();
    m_CustomLights.clear();
    m_EnvironmentHash = Hash128();
    m_DataManager.AssertIsEmpty();
}

// ---- lights ---------------------------------------------------------------------

void EnlightenRuntimeManager::UpdateLights()
{
    if (m_SceneLights == nullptr)
        return;
    m_SceneLights->Update();
    Hash128 sceneHash;
    const auto& lights = m_SceneLights->GetLights(sceneHash, RealtimeLightmapsEnabled());
    SortedHashArray<LightData> wanted(kMemTempAlloc);
    for (const SceneLights::LightDataGI& l : lights)
    {
        LightData d;
        if (InitEnlightenLightData(d.light, l))
        {
            d.hash = l.ContentHash();
            wanted.push_back(d);
        }
    }
    for (const LightData& d : m_CustomLights)
        wanted.push_back(d);
    JobArray<LightData, LightData> jobs(kMemTempAlloc);
    if (CompareHashes(m_CurrentLights, wanted, jobs) != 0)
        UpdateLights(jobs);
    // Trimmed after the jobs are queued, because the removals still look up the tables of lights
    // that are no longer wanted.
    TrimFalloffTables(m_FalloffTables, wanted);
}

// Removals go ahead of additions. The post-remove command is queued right behind its light's
// removal, together with the handle of the falloff table that light used.
void EnlightenRuntimeManager::UpdateLights(const JobArray<LightData, LightData>& jobs)
{
    for (const LightData& removed : jobs.removeJobs)
    {
        EnqueueRemoveLight(HashToGuid(removed.hash));
        EnqueuePostRemoveLight(GetLightFalloffTable(m_FalloffTables, removed.light.falloffType, removed.light.range));
    }
    for (const LightData& removed : jobs.removeJobs)
        m_CurrentLights.remove(removed.hash);
    for (const LightData& added : jobs.addJobs)
        if (EnqueueEnlightenLight(added.hash, added.light, m_FalloffTables, m_UpdateManager))
            m_CurrentLights.push_back(added);
}

void EnlightenRuntimeManager::EnqueueRemoveLight(const Geo::GeoGuid& guid)
{
    if (m_UpdateManager != nullptr)
        m_UpdateManager->EnqueueRemoveLight(guid);
}

void EnlightenRuntimeManager::EnqueuePostRemoveLight(const FalloffTableHandle& handle)
{
    if (m_UpdateManager != nullptr)
        m_UpdateManager->EnqueueCommand(Geo::New<EnlightenCommandPostRemoveLight>(handle));
}

// Replaces the custom list as a whole and sends nothing itself; the next UpdateLights picks the
// list up. Lights with a bounce intensity of 0 add nothing indirect and are skipped.
void EnlightenRuntimeManager::AddCustomLights(const ActiveLights& lights)
{
    m_CustomLights.clear();
    for (const ActiveLight& active : lights.lights)
    {
        const SharedLightData* light = active.light;
        if (light == nullptr || light->m_BounceIntensity == 0.0f)
            continue;
        Hash128 hash = ComputeLightHash(*light);
        const Hash128 mode = LightmapBakeModeHash(light->GetLightmappingMaskForRuntime());
        // The bake mode is mixed in, so two lights that differ in nothing else still have separate
        // hashes. Lights with the same full hash are entered once, as the comparison in
        // UpdateLights identifies lights by hash.
        HashInto(hash, mode.hashData.bytes, 16);
        if (m_CustomLights.find(hash) != m_CustomLights.end())
            continue;
        LightData d;
        d.hash = hash;
        InitEnlightenLightData(d.light, *light);
        m_CustomLights.push_back(d);
    }
}

// ---- environment and materials --------------------------------------------------------

bool EnlightenRuntimeManager::SetEnvironmentData(const dynamic_array<float>& data)
{
    if (data.empty())
    {
        m_EnvironmentHash = Hash128();
        return true;
    }
    // At a resolution of 4 this is 24 * 4 * 4 = 384 floats; UpdateEnvironmentLighting sizes its
    // buffer by the same formula.
    const size_t expected = size_t(24) * size_t(m_EnvironmentResolution) * size_t(m_EnvironmentResolution);
    if (data.size() != expected)
        return false;
    m_EnvironmentBuffer = data;
    if (m_UpdateManager != nullptr)
    {
        m_UpdateManager->EnqueueUpdateEmissiveEnvironment(kEnvironmentGuid, m_EnvironmentResolution, m_EnvironmentBuffer.data());
        m_UpdateManager->EnqueueSetDoFullSolveNextFrame();
    }
    // Recording the hash in force makes UpdateEnvironmentLighting find no change, so the supplied
    // data stays until the lighting settings give another hash.
    m_EnvironmentHash = ComputeHashForEnvironmentLighting();
    return true;
}

void EnlightenRuntimeManager::ScheduleEnvironmentUpdate()
{
    // All bits set serves as a mark that differs from the default hash and is not expected from a
    // real one, so the next UpdateEnvironmentLighting does its work whether environment lighting
    // is on or off.
    m_EnvironmentHash.hashData.u64[0] = ~uint64_t(0);
    m_EnvironmentHash.hashData.u64[1] = ~uint64_t(0);
}

Hash128 EnlightenRuntimeManager::ComputeHashForEnvironmentLighting() const
{
    const LightmapSettings* s = SettingsInForce();
    return s != nullptr && s->GetGISettings().IsRealtimeEnvironmentLighting() ? ComputeEnvironmentLightingHash() : Hash128();
}

// Acts only when the hash differs from the last one handled. An invalid hash, which is what a
// disabled realtime environment gives, or a failed generation removes the environment from the
// solver instead of leaving the old one lit.
void EnlightenRuntimeManager::UpdateEnvironmentLighting()
{
    if (m_UpdateManager == nullptr)
        return;
    const Hash128 hash = ComputeHashForEnvironmentLighting();
    if (hash == m_EnvironmentHash)
        return;
    bool generated = false;
    if (hash.IsValid())
    {
        const size_t floats = size_t(24) * size_t(m_EnvironmentResolution) * size_t(m_EnvironmentResolution);
        if (m_EnvironmentBuffer.size() != floats)
            m_EnvironmentBuffer.resize_initialized(floats, 0.0f);
        generated = GenerateEnvironmentData(m_EnvironmentResolution, m_EnvironmentBuffer.data());
    }
    if (generated)
        m_UpdateManager->EnqueueUpdateEmissiveEnvironment(kEnvironmentGuid, m_EnvironmentResolution, m_EnvironmentBuffer.data());
    else
        m_UpdateManager->EnqueueRemoveEmissiveEnvironment(kEnvironmentGuid);
    m_UpdateManager->EnqueueSetDoFullSolveNextFrame();
    m_EnvironmentHash = hash;
}


// Leaves path untouched when the scene is not found. GetDataPath relies on this: it passes in a
// new, empty string and takes a still empty one as a failure.
void EnlightenRuntimeManager::GetEnlightenLoadingPathForSceneHandle(int sceneHandle, core::string& path)
{
    RuntimeSceneManager* scenes = GetSceneManagerIfExists();
    ZeltoScene* scene = scenes != nullptr ? scenes->GetScene(sceneHandle) : nullptr;
    if (scene == nullptr)
        return;
    const BuildSettings* build = GetBuildSettingsPtr();
    // Outside the build list the scene's own path; scenes held in asset
    // bundles are not looked up here.
    if (scene->GetBuildIndex() == -1 || build == nullptr)
        path = scene->GetPath();
    else
        path = build->GetScenePathName(scene->GetBuildIndex());
}

void EnlightenRuntimeManager::GetDataPath(int sceneHandle, const LightmapSettings&, core::string& path)
{
    core::string scenePath;
    GetEnlightenLoadingPathForSceneHandle(sceneHandle, scenePath);
    if (scenePath.empty())
    {
        path.clear();
        return;
    }
    GetEnlightenDataPathFromScenePath(scenePath, path);
}

void EnlightenRuntimeManager::SyncRuntimeData(int sceneHandle)
{
    static const EnlightenSceneMapping kNoMapping;
    const LightmapSettings* settings = SettingsInForce();
    SyncRuntimeDataExplicit(sceneHandle, core::string(), settings != nullptr ? settings->GetEnlightenSceneMapping() : kNoMapping);
}

namespace
{
    // The distinct system and probe-set hashes a scene's mapping names, in
    // the sorted sets the kit and the data manager are reconciled with.
    void CollectMappingHashes(const EnlightenSceneMapping& mapping, SortedHashArray<Hash128>& systems, SortedHashArray<Hash128>& probeSets)
    {
        for (const EnlightenSystemInformation& info : mapping.m_Systems)
            if (systems.find(info.radiositySystemHash) == systems.end())
                systems.push_back(info.radiositySystemHash);
        for (const Hash128& h : mapping.m_Probesets)
            if (probeSets.find(h) == probeSets.end())
                probeSets.push_back(h);
    }
}

// Makes the loaded data and the solver match one mapping. Pending data of the scene is appended
// first, so it passes through the same filter as the rest; whatever the mapping does not name is
// purged, and the remainder is added to the solver.
void EnlightenRuntimeManager::SyncRuntimeDataExplicit(int sceneHandle, const core::string&, const EnlightenSceneMapping& mapping)
{
    if (m_UpdateManager != nullptr)
        m_UpdateManager->FlushCommands();
    m_DataManager.AppendPending(sceneHandle);
    // What the mapping no longer names leaves the kit and the data manager
    // (the kit first: its workers may read the data).
    SortedHashArray<Hash128> systems(kMemTempAlloc), probeSets(kMemTempAlloc);
    CollectMappingHashes(mapping, systems, probeSets);
    if (m_UpdateManager == nullptr)
        Prepare();
    dynamic_array<Geo::GeoGuid> unwanted(kMemTempAlloc);
    // Gathered before removal, as RemoveSystem erases from the map being walked here.
    for (const auto& entry : m_Systems)
        if (systems.find(GetSystemHash(entry.first)) == systems.end())
            unwanted.push_back(entry.first);
    for (const Geo::GeoGuid& guid : unwanted)
        RemoveSystem(guid);
    // Waits until the queued system removals have been carried out; the purge below frees data
    // that those systems were reading.
    if (m_UpdateManager != nullptr)
        m_UpdateManager->FlushCommands();
    m_DataManager.PurgeSystems(systems);
    m_DataManager.PurgeProbeSets(probeSets);
    UpdateFromDataManager(mapping);
    // Comes last because the lightmap ids are read from the atlas textures, which AddSystem
    // creates.
    PatchLightmapsOnLightmapSettings();
}

namespace
{
    // Opens <dataPath>/<hash path>.<extension> and reads one object with
    // `read`; false (logged) when the file does not open or the object
    // does not load.
    template<class T, class Reader>
    bool ReadHashedData(T*& out, const core::string& dataPath, const Hash128& hash, const core::string& extension, Reader read)
    {
        // Nulled at once, so the caller's field is well defined on each failure path and can be
        // handed to ReleaseData.
        out = nullptr;
        const core::string relative = GetRelativeHashFilePath(hash, extension);
        FileAccessor file;
        if (!OpenFileForReading(file, dataPath, relative, false))
            return false;
        {
            // The inner scope ends the stream's life before the file beneath it is closed.
            ZeltoGeoStream stream(file);
            out = read(stream);
        }
        file.Close();
        if (out == nullptr)
        {
            ErrorStringMsg("Failed reading from: '%s'.\n", relative.c_str());
            return false;
        }
        return true;
    }
}

// Reads the six files of one system. Because && ok stands behind each call, a failure does not
// stop the later reads: all of them are tried and each problem is logged. On false the data may be
// partly filled, and the caller has to release it.
bool EnlightenRuntimeManager::ReadSystemData(const core::string& dataPath, const Hash128& hash, SystemCoreData& data)
{
    data.hash = hash;
    bool ok = ReadHashedData(data.inputWorkspace, dataPath, hash, GetSolverFileExtension(kGIExtInputWorkspace),
                             [](Geo::IGeoStream& s) { return Enlighten::ReadInputWorkspace(s); });
    ok = ReadHashedData(data.visibility, dataPath, hash, kGIExtVisibility,
                        [](Geo::IGeoStream& s) { return Enlighten::ReadPrecomputedVisibilityData(s); }) && ok;
    ok = ReadHashedData(data.radiosityCore, dataPath, hash, GetSolverFileExtension(kGIExtSystemCore),
                        [](Geo::IGeoStream& s) { return Enlighten::ReadRadSystemCore(s); }) && ok;
    ok = ReadHashedData(data.inputTexture, dataPath, hash, kGIExtRGBXTexture,
                        [](Geo::IGeoStream& s) { return Geo::ReadGeoRGBXTexture(s); }) && ok;
    ok = ReadHashedData(data.chartMask, dataPath, hash, kGIExtChartMask, [](Geo::IGeoStream& s) {
             // Created empty and then filled from the stream. If loading fails the object is
             // released and null returned, which ReadHashedData reports as a failure.
             ChartMask* mask = ChartMask::Create(0, 0);
             if (mask != nullptr && !mask->Load(s))
             {
                 mask->Release();
                 mask = nullptr;
             }
             return mask;
         }) && ok;
    ok = ReadHashedData(data.albedoWorkspace, dataPath, hash, kGIExtAlbedoWorkspace,
                        [](Geo::IGeoStream& s) { return Enlighten::ReadClusterAlbedoWorkspaceMaterialData(s); }) && ok;
    return ok;
}

// Works like ReadSystemData with two files; after false the caller likewise releases what was
// read.
bool EnlightenRuntimeManager::ReadProbeSetData(const core::string& dataPath, const Hash128& hash, ProbeSetData& data)
{
    data.hash = hash;
    bool ok = ReadHashedData(data.probeSetCore, dataPath, hash, GetSolverFileExtension(kGIExtProbeSetCore),
                             [](Geo::IGeoStream& s) { return Enlighten::ReadRadProbeSetCore(s); });
    ok = ReadHashedData(data.positions, dataPath, hash, kGIExtProbePositions, [](Geo::IGeoStream& s) {
             ProbeSetPositions* p = ProbeSetPositions::Create();
             if (p != nullptr && !p->Load(s))
             {
                 ProbeSetPositions::Release(p);
                 p = nullptr;
             }
             return p;
         }) && ok;
    return ok;
}

// Reads what the mapping names, each hash once. A system or probe set that fails is released and
// left out on its own, without affecting the others or the return value. The data is stored under
// the scene handle, and SyncRuntimeDataExplicit later brings it into use.
bool EnlightenRuntimeManager::LoadData(int sceneHandle, const core::string& dataPath, const EnlightenSceneMapping& mapping)
{
    SortedHashArray<Hash128> systems(kMemTempAlloc), probeSets(kMemTempAlloc);
    CollectMappingHashes(mapping, systems, probeSets);
    for (const Hash128& hash : systems)
    {
        SystemCoreData data;
        if (ReadSystemData(dataPath, hash, data))
            m_DataManager.AddSystemData(sceneHandle, data);
        else
            data.ReleaseData();
    }
    for (const Hash128& hash : probeSets)
    {
        ProbeSetData data;
        if (ReadProbeSetData(dataPath, hash, data))
            m_DataManager.AddProbeSetData(sceneHandle, data);
        else
            data.ReleaseData();
    }
    // Update stops early while this flag is set, so clearing it lets solving resume.
    m_Loading = false;
    return true;
}

// ---- systems and their output textures ------------------------------------------------

namespace
{
    const EnlightenSystemInformation* FindSystemByRadiosityHash(const EnlightenSceneMapping& mapping, const Hash128& hash)
    {
        for (const EnlightenSystemInformation& info : mapping.m_Systems)
            if (info.radiositySystemHash == hash)
                return &info;
        return nullptr;
    }

    TextureFormat OutputTextureFormat(int type) { return TextureFormat(kDynamicOutputTextureFormats[type]); }
}

// Refuses while systems still count as users, because the solver writes to these textures through
// raw pointers.
void DynamicOutputTextures::ReleaseTextures()
{
    if (users.load() > 0)
    {
        ErrorString("Attempting to release atlas texture that is in use. Cannot release texture.");
        return;
    }
    for (Texture2D*& t : textures)
    {
        if (t != nullptr)
            DestroySingleObject(t);
        t = nullptr;
    }
}

// Constructed in place in a block from the kit's aligned allocator, so it must be ended with
// Release, which calls the destructor and frees the block to match; a plain delete would not fit.
// Returns null when the block cannot be had.
ZeltoGPUTextureUpdater* ZeltoGPUTextureUpdater::Create(int32_t kitFormat, uint32_t rowPitch, void* firstTexel)
{
    void* block = Geo::AlignedMalloc(sizeof(ZeltoGPUTextureUpdater), 16);
    return block != nullptr ? new (block) ZeltoGPUTextureUpdater(kitFormat, rowPitch, firstTexel) : nullptr;
}

void ZeltoGPUTextureUpdater::Release()
{
    this->~ZeltoGPUTextureUpdater();
    Geo::AlignedFree(this);
}

AtlasedSystem::~AtlasedSystem()
{
    // The solution space (freed by the kit) releases the GPU textures.
    if (m_OutputTextures != nullptr)
        m_OutputTextures->users.fetch_sub(m_UserReferences);
    m_OutputTextures = nullptr;
}

// Lets the solution write pending output to the CPU atlas and marks both textures for upload. The
// upload itself happens in Update, which clears dirty; written is what IsConverged checks.
void AtlasedSystem::UpdateGpuTexture()
{
    Enlighten::SolutionSpace* solution = GetSolutionSpace();
    if (solution == nullptr)
        return;
    if (solution->AnyTextureUpdatesPending())
        solution->UpdateGpuTextures();
    if (m_OutputTextures == nullptr)
        return;
    for (int type = 0; type < 2; ++type)
    {
        m_OutputTextures->dirty[type] = true;
        m_OutputTextures->written[type] = solution->IsReadyForRendering();
    }
}

int EnlightenRuntimeManager::GetSystemTexturePitch(const Hash128& inputSystemHash, Enlighten::OutputTextureType type,
                                                   const EnlightenSceneMapping& mapping) const
{
    const EnlightenSystemAtlasInformation* atlas = mapping.GetSystemAtlasForInputSystemHash(inputSystemHash);
    if (atlas == nullptr)
        return 0;
    // The pitch is that of the whole atlas, not of the system's part, because the solver steps
    // from row to row inside the atlas. An atlas 512 wide with 4-byte texels gives 2048.
    return GetRowBytesFromWidthAndFormat(atlas->atlasSize, OutputTextureFormat(type == Enlighten::kOutputDirectional ? 1 : 0));
}

// Returns the address of the system's first texel in its atlas, creating the atlas texture when
// needed. For an offset of (16, 8) in an atlas 512 wide with 4-byte texels that is 8 * 2048 + 16 *
// 4 = 16448 bytes from the start. The reference is noted on the system before the later checks, so
// a null return leaves it to be given back by the system's destructor.
void* EnlightenRuntimeManager::GetSystemTexturePointer(const Hash128& inputSystemHash, AtlasedSystem& system,
                                                       Enlighten::OutputTextureType type, const EnlightenSceneMapping& mapping)
{
    const EnlightenSystemInformation* info = mapping.GetEnlightenSystemForInputSystemHash(inputSystemHash);
    const EnlightenSystemAtlasInformation* atlas = info != nullptr ? mapping.GetSystemAtlas(info) : nullptr;
    if (info == nullptr || atlas == nullptr || atlas->atlasSize <= 0)
    {
        system.m_OutputTextures = nullptr;
        return nullptr;
    }
    // Keyed by atlas hash, so systems placed in the same atlas share one set of textures.
    DynamicOutputTextures*& set = m_OutputTextures[atlas->atlasHash];
    if (set == nullptr)
        set = ZELTO_NEW(DynamicOutputTextures, kMemGI)();
    else
        set->users.fetch_add(1);
    // Counted from here on, so the system gives this reference back.
    system.m_OutputTextures = set;
    ++system.m_UserReferences;

    const int index = type == Enlighten::kOutputDirectional ? 1 : 0;
    const int size = atlas->atlasSize;
    if (set->textures[index] == nullptr)
    {
        set->textures[index] = BuildSystemTexture(size, size, index == 0 ? kGITextureIrradiance : kGITextureDirectionality);
        set->dirty[index] = true;
        set->written[index] = false;
    }
    Texture2D* texture = set->textures[index];
    if (texture == nullptr)
        return nullptr;
    // A request for directionality also fills the third texture. The solver does not produce that
    // one; it is copied here once from the system's input texture and therefore marked as written
    // straight away.
    if (index == 1)
    {
        if (set->textures[2] == nullptr)
            set->textures[2] = BuildSystemTexture(size, size, kGITextureDirectionality);
        const SystemCoreData* data = m_DataManager.GetSystemData(info->radiositySystemHash);
        const Geo::GeoRGBXTexture* rgb = data != nullptr ? data->inputTexture : nullptr;
        ImageReference third;
        if (set->textures[2] == nullptr || !set->textures[2]->GetWriteImageReference(&third, 0, 0) || third.GetImageData() == nullptr)
            return nullptr;
        if (rgb != nullptr)
        {
            // Clipped to the atlas: a system record may place a texture
            // partly outside it.
            const uint32_t bpp = GetBytesFromTextureFormat(set->textures[2]->GetTextureFormat());
            for (int y = 0; y < rgb->m_Height; ++y)
                for (int x = 0; x < rgb->m_Width; ++x)
                {
                    const int ax = info->atlasOffsetX + x, ay = info->atlasOffsetY + y;
                    if (ax < 0 || ay < 0 || ax >= third.GetWidth() || ay >= third.GetHeight() || bpp != 4)
                        continue;
                    const uint32_t texel = rgb->m_Texels[size_t(y) * size_t(rgb->m_Width) + size_t(x)];
                    std::memcpy(third.GetRowPtr(ay) + size_t(ax) * 4, &texel, 4);
                }
        }
        set->dirty[2] = true;
        set->written[2] = true;
    }
    // Done before the write pointer is taken, since the solver keeps that pointer and must write
    // to data belonging to this texture alone.
    texture->UnshareTextureData();
    ImageReference image;
    if (!texture->GetWriteImageReference(&image, 0, 0) || image.GetImageData() == nullptr)
        return nullptr;
    const Enlighten::RadSystemCore* core = nullptr;
    if (const SystemCoreData* data = m_DataManager.GetSystemData(info->radiositySystemHash))
        core = data->radiosityCore;
    // The system's whole output must fit inside the atlas at its offset.
    const int w = core != nullptr ? core->m_OutputWidth : 0, h = core != nullptr ? core->m_OutputHeight : 0;
    // The solver writes without knowing the atlas bounds, so a system reaching past an edge is
    // turned down here. At offset 500 a width of 16 ends at 516 and does not fit in 512.
    if (info->atlasOffsetX < 0 || info->atlasOffsetY < 0 || info->atlasOffsetX + w > image.GetWidth() ||
        info->atlasOffsetY + h > image.GetHeight())
        return nullptr;
    return image.GetRowPtr(info->atlasOffsetY) + size_t(info->atlasOffsetX) * GetBytesFromTextureFormat(texture->GetTextureFormat());
}

// Gives null for a type out of range, for a system not in the solver, and for one without an atlas
// set.
Texture2D* EnlightenRuntimeManager::GetSystemTexture(const Hash128& systemHash, int type) const
{
    if (type < 0 || type >= Enlighten::kOutputTextureTypeCount)
        return nullptr;
    auto it = m_Systems.find(HashToGuid(systemHash));
    if (it == m_Systems.end())
        return nullptr;
    const AtlasedSystem* system = static_cast<const AtlasedSystem*>(it->second);
    return system->m_OutputTextures != nullptr ? system->m_OutputTextures->textures[type] : nullptr;
}

// Builds a system in stages: the system itself, its atlas textures, its solution space, then the
// queued addition. Each failure undoes the stages before it and returns false. The maps are filled
// at the very end, so they list only systems the solver has accepted.
bool EnlightenRuntimeManager::AddSystem(const Hash128& hash, const EnlightenSceneMapping& mapping)
{
    const core::string name = Hash128ToString(hash);
    SystemCoreData* data = m_DataManager.GetSystemData(hash);
    if (data == nullptr || data->radiosityCore == nullptr)
    {
        ErrorStringMsg("Error adding Enlighten system data: %s. RadiosityData is missing.", name.c_str());
        return false;
    }
    if (m_UpdateManager == nullptr)
        return false;
    Enlighten::MultithreadCpuUpdateManager& kit = *m_UpdateManager;
    const Geo::GeoGuid guid = HashToGuid(hash);
    // The cast relies on the update manager allocating AtlasedSystem objects.
    AtlasedSystem* system = static_cast<AtlasedSystem*>(
        kit.AllocateSystem(guid, data->inputWorkspace, data->radiosityCore, data->albedoWorkspace, data->visibility));
    if (system == nullptr)
    {
        ErrorStringMsg("Error adding Enlighten system %s: Failed to allocate system.", name.c_str());
        return false;
    }

    const EnlightenSystemInformation* info = FindSystemByRadiosityHash(mapping, hash);
    Enlighten::IGpuTexture* textures[Enlighten::kOutputTextureTypeCount] = {};
    bool missing = info == nullptr;
    // Just irradiance and directionality get GPU textures; the third entry stays null, as the
    // solver has no output for it.
    for (int type = 0; type < 2 && !missing; ++type)
    {
        const auto t = Enlighten::OutputTextureType(type);
        const int pitch = GetSystemTexturePitch(info->inputSystemHash, t, mapping);
        void* texels = GetSystemTexturePointer(info->inputSystemHash, *system, t, mapping);
        if (texels == nullptr || pitch <= 0)
        {
            missing = true;
            break;
        }
        const int32_t kitFormat = type == 0 && kDynamicOutputTextureFormats[0] == 22 ? Enlighten::kOutputFormatRGB9E5 : Enlighten::kOutputFormatRGBA8;
        ZeltoGPUTexture* gpu = ZeltoGPUTexture::Create(ZeltoGPUTextureUpdater::Create(kitFormat, uint32_t(pitch), texels));
        system->m_GpuTextures[type] = gpu;
        textures[type] = gpu;
    }
    if (missing)
    {
        // No solution space exists yet to own the GPU textures, so they are released one by one.
        for (ZeltoGPUTexture*& gpu : system->m_GpuTextures)
            if (gpu != nullptr)
            {
                gpu->Release();
                gpu = nullptr;
            }
        kit.FreeSystem(system);
        ErrorStringMsg("Error adding Enlighten system %s: Failed to get the system texture pointer.", name.c_str());
        return false;
    }
    Enlighten::SolutionSpace* solution = kit.AllocateSystemSolutionSpace(data->radiosityCore, textures);
    if (solution == nullptr)
    {
        for (ZeltoGPUTexture*& gpu : system->m_GpuTextures)
            if (gpu != nullptr)
                gpu->Release();
        kit.FreeSystem(system);
        ErrorStringMsg("Error adding Enlighten system %s: Failed to allocate system solution space.", name.c_str());
        return false;
    }
    if (!kit.EnqueueAddSystem(system, solution))
    {
        // From here on the solution space owns the GPU textures. Freeing it releases them, and
        // releasing them separately as above would do it twice.
        kit.FreeSolutionSpace(solution);
        kit.FreeSystem(system);
        ErrorStringMsg("Error adding Enlighten system %s: Failed to add system to manager.", name.c_str());
        return false;
    }
    kit.EnqueueSetEnvironment(guid, kEnvironmentGuid);
    m_Systems[guid] = system;
    m_SystemHashes[guid] = hash;
    // A new system has no albedo yet, so its materials are queued for the next updates.
    ScheduleMaterialUpdate(guid);
    return true;
}

// Queues the removal and forgets the system in all local records. The guid must also leave both
// update queues and the readbacks, or Update would later apply albedo to a system that no longer
// exists.
bool EnlightenRuntimeManager::RemoveSystem(const Geo::GeoGuid& guid)
{
    auto it = m_Systems.find(guid);
    if (it == m_Systems.end())
        return false;
    if (m_UpdateManager != nullptr)
        m_UpdateManager->EnqueueRemoveSystem(guid);
    m_Systems.erase(it);
    m_SystemHashes.erase(guid);
    m_PendingAlbedoUpdates.erase(std::remove(m_PendingAlbedoUpdates.begin(), m_PendingAlbedoUpdates.end(), guid), m_PendingAlbedoUpdates.end());
    m_ScheduledMaterialUpdates.erase(std::remove(m_ScheduledMaterialUpdates.begin(), m_ScheduledMaterialUpdates.end(), guid),
                                     m_ScheduledMaterialUpdates.end());
    DropAsyncReadback(guid);
    return true;
}

// Writes one record for each atlas, in mapping order. An atlas without output still gets a record
// with fallback textures, since skipping it would shift the index of all later atlases.
void EnlightenRuntimeManager::PatchLightmapsOnLightmapSettings()
{
    LightmapSettings* settings = SettingsInForce();
    if (settings == nullptr)
        return;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    dynamic_array<RealtimeLightmapIDData> ids(kMemTempAlloc);
    for (const EnlightenSystemAtlasInformation& atlas : mapping.m_SystemAtlases)
    {
        Texture2D* textures[3] = {};
        const bool inRange = atlas.firstSystemId >= 0 && size_t(atlas.firstSystemId) < mapping.m_Systems.size();
        // Systems in an atlas share its textures, so looking up the first is enough. An id outside
        // the list, such as 3 with three systems, leaves all three textures null.
        const EnlightenSystemInformation* first = inRange ? &mapping.m_Systems[atlas.firstSystemId] : nullptr;
        if (first != nullptr)
            for (int type = 0; type < 3; ++type)
                textures[type] = GetSystemTexture(first->radiositySystemHash, type);
        if (textures[0] == nullptr)
            WarningStringMsg("GI output for inputsystem: %s (%s) is missing.",
                             first != nullptr ? Hash128ToString(first->inputSystemHash).c_str() : "",
                             first != nullptr ? Hash128ToString(first->radiositySystemHash).c_str() : "");
        RealtimeLightmapIDData record;
        record.m_Irradiance = LightmapSettings::GetTextureIDOrBlackFallback(textures[0]);
        record.m_Directionality = LightmapSettings::GetTextureIDOrBlackFallback(textures[1]);
        record.m_Reserved = LightmapSettings::GetTextureIDOrBlackFallback(textures[2]);
        ids.push_back(record);
    }
    settings->SetDynamicGILightmapTextures(ids.data(), ids.size());
}

void EnlightenRuntimeManager::FreeAllocatedAtlases()
{
    for (auto& entry : m_OutputTextures)
    {
        entry.second->ReleaseTextures();
        ZELTO_DELETE(entry.second, kMemGI);
    }
    m_OutputTextures.clear();
}

// ---- the frame --------------------------------------------------------------------

bool EnlightenRuntimeManager::IsConverged()
{
    for (const auto& entry : m_Systems)
    {
        const Enlighten::InputLightingBuffer* input = entry.second->GetInputLightingBuffer();
        if (input != nullptr && !input->IsStatic())
            return false;
        const DynamicOutputTextures* textures = static_cast<const AtlasedSystem*>(entry.second)->m_OutputTextures;
        if (textures == nullptr)
            continue;
        for (int i = 0; i < Enlighten::kOutputTextureTypeCount; ++i)
        {
            // Mode 0 does not use directionality, so that texture must not hold back convergence.
            if (i == 1 && m_LightmapsModeInUse == 0)
                continue;
            if (textures->textures[i] != nullptr && (textures->dirty[i] || !textures->written[i]))
                return false;
        }
    }
    return true;
}

// One frame of realtime GI: rebuild if needed, send input changes, step the solver, upload and
// publish the output, drop unused atlases. It stops early when realtime lightmaps are off, the
// process is headless or there is no solver.
void EnlightenRuntimeManager::Update()
{
    if (!RealtimeLightmapsEnabled() || IsHeadless() || m_UpdateManager == nullptr)
        return;
    if (DidUpdateManagerInputsChange())
        Prepare();
    // Prepare may have failed to create a new manager.
    if (m_UpdateManager == nullptr)
        return;
    // Evaluated before this frame's changes are queued, so it describes the outcome of earlier
    // frames and stays current even while loading.
    m_Converged = IsConverged();
    if (m_Loading)
        return;
    if (m_UpdateManager->IsUpdateLimited() && !m_SynchronousMode)
        return;

    // The settings cannot be null here, because RealtimeLightmapsEnabled was true above.
    const int budget = SettingsInForce()->GetGISettings().m_MaterialUpdateBudget;
    const int previousCount = m_LastMaterialUpdateCount;
    const int currentCount = int(m_ScheduledMaterialUpdates.size());
    m_LastMaterialUpdateCount = currentCount;
    if (!UpdateMaterialsScheduled(budget, SettingsInForce()->GetEnlightenSceneMapping()))
    {
        // Materials are still outstanding, so solving waits for them, though not without end.
        // Starting from 0, a queue that does not shrink holds back four frames (before = 0 to 3);
        // on the fifth, before is 4, the counter restarts and the solver runs with what it has. A
        // shrinking queue is progress and goes on waiting.
        const int before = m_MaterialUpdateTimeoutCount++;
        if (currentCount < previousCount || before < 4)
            return;
        m_MaterialUpdateTimeoutCount = 0;
    }

    // Queued ahead of the solver step below, so changes to environment, lights and scales can
    // count in the same frame.
    UpdateEnvironmentLighting();
    UpdateLights();
    SetWorkerProperties(false);

    if (!m_PendingAlbedoUpdates.empty())
    {
        const auto start = std::chrono::steady_clock::now();
        // Spreads albedo updates over frames. The time is checked after each attempt, so at least
        // one is made per frame even with a budget of 0.
        for (;;)
        {
            const Geo::GeoGuid first = m_PendingAlbedoUpdates[0];
            if (ApplyAlbedoData(first))
                m_PendingAlbedoUpdates.erase(m_PendingAlbedoUpdates.begin());
            else
                ErrorString("Failed to issue albedo update.");
            if (m_PendingAlbedoUpdates.empty() || MillisecondsSince(start) >= budget)
                break;
        }
        // A full solve is asked for once the last pending albedo is in, not after each partial
        // batch.
        if (m_PendingAlbedoUpdates.empty())
            m_UpdateManager->EnqueueSetDoFullSolveNextFrame();
        ++m_AlbedoVersion;
    }

    if (m_SynchronousMode)
    {
        // Carries out queued additions and removals first, so the counters are set on systems the
        // solver already has. Each system is then given one update, and the loop steps the solver
        // until no counter is above 0.
        m_UpdateManager->FlushCommands();
        for (auto& entry : m_Systems)
            entry.second->SetUpdateCounter(1);
        for (;;)
        {
            m_UpdateManager->Update();
            ++m_UpdateCount;
            bool due = false;
            for (auto& entry : m_Systems)
                due = due || entry.second->GetUpdateCounter() > 0;
            if (!due)
                break;
        }
    }
    else
    {
        m_UpdateManager->Update();
        ++m_UpdateCount;
    }

    bool markerChanged = false;
    // With the commit switched off neither textures nor probes go out; dirty flags and old markers
    // stay, so the changes are picked up once it is on again.
    if (m_TextureCommitEnabled)
    {
        bool anyDirty = false;
        for (auto& entry : m_OutputTextures)
            for (int i = 0; i < Enlighten::kOutputTextureTypeCount; ++i)
                if (entry.second->dirty[i])
                {
                    entry.second->dirty[i] = false;
                    anyDirty = true;
                    if (entry.second->textures[i] != nullptr)
                        entry.second->textures[i]->Apply(false, false);
                }
        // Raised once however many textures changed; it gives the output textures new hashes in
        // GetRuntimeTextureHash.
        if (anyDirty)
            ++m_OutputVersion;
        for (auto& entry : m_ProbeSets)
        {
            const int32_t marker = entry.second.probeSet->GetUpdateMarker();
            if (marker != entry.second.marker)
                markerChanged = true;
            entry.second.marker = marker;
        }
    }

    for (auto it = m_OutputTextures.begin(); it != m_OutputTextures.end();)
    {
        // Atlases nobody uses are dropped here, not in RemoveSystem, because the solver destroys a
        // system some time after its removal is queued and the count falls only then.
        if (it->second->users.load() <= 0 && it->second->secondCount.load() == 0)
        {
            it->second->ReleaseTextures();
            ZELTO_DELETE(it->second, kMemGI);
            it = m_OutputTextures.erase(it);
        }
        else
            ++it;
    }

    // One changed probe set is enough to publish, as the coefficients are handed over as one
    // array.
    if (markerChanged)
        PublishProbeCoefficients();
}
