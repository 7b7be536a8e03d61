#pragma once
// The loaded realtime-GI data: the kit's objects of every system
// (SystemCoreData) and probe set (ProbeSetData), each filed under the hash
// of its data. Data read on the scene-loading thread waits in per-scene
// pending lists until the main thread integrates the scene (AppendPending);
// purges drop what is no longer wanted.
//
// Ownership: a record's pointers are owned by the manager once loaded; the
// records themselves are plain values, copied in and out, and their data is
// released only by RemoveSystemCoreData / RemoveProbeSetData, the purges, or
// AppendPending for a duplicate hash (the first loaded copy stays). The
// destructor releases nothing: the runtime manager purges first.
// Threads: AddSystemData and AddProbeSetData may run on any thread; they and
// AppendPending take the lock, which guards only the pending lists.
// Everything else is main thread only, without a lock.
#include "Platform/GIKit/KitData.h"
#include "Runtime/GI/GIFilePaths.h"
#include "Runtime/GI/SortedHashArray.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <functional>

struct SystemCoreData
{
    Enlighten::InputWorkspace* inputWorkspace = nullptr;
    Enlighten::PrecomputedVisibilityData* visibility = nullptr;
    Enlighten::RadSystemCore* radiosityCore = nullptr;
    Enlighten::ClusterAlbedoWorkspaceMaterialData* albedoWorkspace = nullptr;
    Geo::GeoRGBXTexture* inputTexture = nullptr;
    ChartMask* chartMask = nullptr;
    Hash128 hash;
    ColorRGBA32* albedoTextureData = nullptr;
    uint16_t* emissiveTextureData = nullptr;   // four half floats a texel
    Enlighten::DynamicMaterialWorkspace* dynamicMaterialWorkspace = nullptr;
    Enlighten::AlbedoBuffer* albedoBuffer = nullptr;
    Enlighten::EmissiveBuffer* emissiveBuffer = nullptr;

    // Frees every block and the files' objects; clears the pointers.
    void ReleaseData();
    void ReleaseTextureData();
    // False, allocating nothing, unless the radiosity core, the albedo
    // workspace and the input workspace are all there; else makes the
    // five material blocks and answers whether all exist.
    bool AllocateTextureData();
    ColorRGBA32* GetAlbedoTextureData();
    uint16_t* GetEmissiveTextureData();
    Enlighten::AlbedoBuffer* GetAlbedoBuffer();
    Enlighten::EmissiveBuffer* GetEmissiveBuffer();
    Enlighten::DynamicMaterialWorkspace* GetDynamicMaterialWorkspace();
    bool GetAlbedoSize(int& width, int& height) const;
};

// Probe positions: xyzw floats a probe. File: uint32 count, then the probes.
class ProbeSetPositions
{
public:
    enum : uint32_t { kMaxProbes = Enlighten::kMaxProbes };

    static ProbeSetPositions* Create();
    static void Release(ProbeSetPositions* positions);
    // False (the array keeps what it had) when the count is missing, above
    // kMaxProbes or more than the stream holds.
    bool Load(Geo::IGeoStream& stream);

    dynamic_array<Vector4f> m_Positions{kMemDynamicArray};
};

struct ProbeSetData
{
    Enlighten::RadProbeSetCore* probeSetCore = nullptr;
    ProbeSetPositions* positions = nullptr;
    Hash128 hash;

    void ReleaseData();
};

class RadiosityDataManager
{
public:
    RadiosityDataManager();
    // Asserts emptiness (takes and drops the lock) and releases nothing.
    ~RadiosityDataManager();
    RadiosityDataManager(const RadiosityDataManager&) = delete;
    RadiosityDataManager& operator=(const RadiosityDataManager&) = delete;

    void AddSystemData(int sceneHandle, const SystemCoreData& data);
    void AddProbeSetData(int sceneHandle, const ProbeSetData& data);
    void AppendPending(int sceneHandle);

    void RemoveSystemCoreData(const Hash128& hash);
    void RemoveProbeSetData(const Hash128& hash);
    int PurgeSystems(const SortedHashArray<Hash128>& wanted);
    int PurgeProbeSets(const SortedHashArray<Hash128>& wanted);
    // Drops what `known` (the runtime's HasSystem / HasProbeSet) denies.
    void PurgeDanglingSystems(const std::function<bool(const Hash128&)>& known);
    void PurgeDanglingProbeSets(const std::function<bool(const Hash128&)>& known);

    SystemCoreData* GetSystemData(const Hash128& hash);
    const SystemCoreData* GetSystemData(const Hash128& hash) const;
    ProbeSetData* GetProbeSetData(const Hash128& hash);
    void AssertIsEmpty();

    const SortedHashArray<Hash128>& GetSystemHashes() const { return m_SystemHashes; }
    const SortedHashArray<Hash128>& GetProbeSetHashes() const { return m_ProbeSetHashes; }
    size_t GetPendingSceneCount();

private:
    Mutex m_Lock;
    // By scene handle.
    GIMap<int, dynamic_array<SystemCoreData>> m_PendingSystems;
    GIMap<int, dynamic_array<ProbeSetData>> m_PendingProbeSets;
    SortedHashArray<Hash128> m_SystemHashes{kMemDefault};
    GIMap<Hash128, SystemCoreData> m_Systems;
    SortedHashArray<Hash128> m_ProbeSetHashes{kMemDefault};
    GIMap<Hash128, ProbeSetData> m_ProbeSets;
};
