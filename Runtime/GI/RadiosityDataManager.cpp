/*
 * Holds the precomputed data of radiosity systems and probe sets by content hash, and frees it.
 * Loaded records wait in per-scene lists under a lock until AppendPending moves them into the live
 * maps. There the first record of a hash stays and a later duplicate is freed. Beside each map
 * runs an array of its hashes, which the purges compare with a wanted set, so map and array must
 * change together. A system's material buffers and pixel arrays are made on first use from its
 * core data.
 */
#include "Runtime/GI/RadiosityDataManager.h"

#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <new>

namespace
{
    template<class T>
    void FreeKitBlock(T*& block)
    {
        // Nulling the caller's pointer matters as much as the free: the getters take null as the
        // sign that a buffer must be made again.
        Geo::AlignedFree(block);
        block = nullptr;
    }
}

// Frees just the blocks AllocateTextureData can rebuild. The core data stays, so a later getter
// call makes them again.
void SystemCoreData::ReleaseTextureData()
{
    FreeKitBlock(dynamicMaterialWorkspace);
    FreeKitBlock(albedoBuffer);
    FreeKitBlock(emissiveBuffer);
    FreeKitBlock(albedoTextureData);
    FreeKitBlock(emissiveTextureData);
}

void SystemCoreData::ReleaseData()
{
    Enlighten::DeleteInputWorkspace(inputWorkspace);
    Enlighten::FreePrecomputedVisibilityData(visibility);
    Enlighten::DeleteRadSystemCore(radiosityCore);
    // Its two data blocks, then the workspace.
    Enlighten::FreeClusterAlbedoWorkspaceMaterialData(albedoWorkspace);
    // Textures and masks are reference counted, so this gives up the record's reference instead of
    // freeing them outright.
    if (inputTexture != nullptr)
        inputTexture->Release();
    if (chartMask != nullptr)
        chartMask->Release();
    // With these null, AllocateTextureData refuses to run, so a getter called after release
    // returns null instead of building from freed data.
    inputWorkspace = nullptr;
    visibility = nullptr;
    radiosityCore = nullptr;
    albedoWorkspace = nullptr;
    inputTexture = nullptr;
    chartMask = nullptr;
    ReleaseTextureData();
}

// Needs the core, the albedo workspace and the input workspace. The three kit objects are made
// when missing, so a call after a partial failure fills the gaps. The two pixel arrays are
// replaced by zeroed ones whenever the output size is known, so pointers to them must not be kept
// across a call.
bool SystemCoreData::AllocateTextureData()
{
    if (radiosityCore == nullptr || albedoWorkspace == nullptr || inputWorkspace == nullptr)
        return false;
    if (dynamicMaterialWorkspace == nullptr)
    {
        // The kit builds its object inside memory allocated here. If that fails, no member refers
        // to the block, so it has to be freed on the spot.
        void* block = Geo::AlignedMalloc(Enlighten::CalcDynamicMaterialWorkspaceSize(albedoWorkspace), 16);
        dynamicMaterialWorkspace = Enlighten::CreateDynamicMaterialWorkspace(albedoWorkspace, block);
        if (dynamicMaterialWorkspace == nullptr)
            Geo::AlignedFree(block);
    }
    if (albedoBuffer == nullptr)
    {
        void* block = Geo::AlignedMalloc(Enlighten::CalcAlbedoBufferSize(inputWorkspace), 16);
        albedoBuffer = Enlighten::CreateAlbedoBuffer(inputWorkspace, block);
        if (albedoBuffer == nullptr)
            Geo::AlignedFree(block);
    }
    if (emissiveBuffer == nullptr)
    {
        void* block = Geo::AlignedMalloc(Enlighten::CalcEmissiveBufferSize(inputWorkspace), 16);
        emissiveBuffer = Enlighten::CreateEmissiveBuffer(inputWorkspace, block);
        if (emissiveBuffer == nullptr)
            Geo::AlignedFree(block);
    }
    int width = 0, height = 0;
    if (Enlighten::GetOutputSize(radiosityCore, 1, width, height))
    {
        FreeKitBlock(albedoTextureData);
        FreeKitBlock(emissiveTextureData);
        // Albedo takes 4 bytes a texel and emissive four 16-bit values, or 8 bytes. A 64 by 32
        // output has 2048 texels, giving 8192 and 16384 bytes. Widening before the multiplication
        // keeps the product out of int range limits.
        const size_t texels = size_t(width) * size_t(height);
        albedoTextureData = static_cast<ColorRGBA32*>(Geo::AlignedMalloc(texels * 4, 16));
        emissiveTextureData = static_cast<uint16_t*>(Geo::AlignedMalloc(texels * 8, 16));
        if (albedoTextureData != nullptr)
            std::fill_n(reinterpret_cast<uint8_t*>(albedoTextureData), texels * 4, uint8_t(0));
        if (emissiveTextureData != nullptr)
            std::fill_n(emissiveTextureData, texels * 4, uint16_t(0));
    }
    // Success is judged by the pointers, so a failed size query still succeeds if both pixel
    // arrays exist from an earlier call.
    return dynamicMaterialWorkspace != nullptr && albedoBuffer != nullptr && emissiveBuffer != nullptr && albedoTextureData != nullptr &&
           emissiveTextureData != nullptr;
}

ColorRGBA32* SystemCoreData::GetAlbedoTextureData()
{
    // A missing buffer triggers allocation of the whole group. The result is still null when the
    // core data is absent or the allocation fails. The getters below work the same way.
    if (albedoTextureData == nullptr)
        AllocateTextureData();
    return albedoTextureData;
}
uint16_t* SystemCoreData::GetEmissiveTextureData()
{
    if (emissiveTextureData == nullptr)
        AllocateTextureData();
    return emissiveTextureData;
}
Enlighten::AlbedoBuffer* SystemCoreData::GetAlbedoBuffer()
{
    if (albedoBuffer == nullptr)
        AllocateTextureData();
    return albedoBuffer;
}
Enlighten::EmissiveBuffer* SystemCoreData::GetEmissiveBuffer()
{
    if (emissiveBuffer == nullptr)
        AllocateTextureData();
    return emissiveBuffer;
}
Enlighten::DynamicMaterialWorkspace* SystemCoreData::GetDynamicMaterialWorkspace()
{
    if (dynamicMaterialWorkspace == nullptr)
        AllocateTextureData();
    return dynamicMaterialWorkspace;
}
bool SystemCoreData::GetAlbedoSize(int& width, int& height) const
{
    return radiosityCore != nullptr && Enlighten::GetOutputSize(radiosityCore, 1, width, height);
}

ProbeSetPositions* ProbeSetPositions::Create()
{
    // The object is constructed in an aligned block, so it must be destroyed through Release,
    // which runs the destructor by hand and frees with the matching call. A plain delete would not
    // match.
    void* block = Geo::AlignedMalloc(sizeof(ProbeSetPositions), 16);
    return block != nullptr ? new (block) ProbeSetPositions() : nullptr;
}

void ProbeSetPositions::Release(ProbeSetPositions* positions)
{
    if (positions == nullptr)
        return;
    positions->~ProbeSetPositions();
    Geo::AlignedFree(positions);
}

bool ProbeSetPositions::Load(Geo::IGeoStream& stream)
{
    uint32_t count = 0;
    // A short read or a count above the limit fails before any position is read.
    if (stream.Read(&count, 4, 1) != 1 || count > kMaxProbes)
        return false;
    // In pieces, so a count beyond the stream's end fails before it
    // allocates what it claims.
    dynamic_array<Vector4f> read(kMemDynamicArray);
    // A count of 10000 is read as 4096, 4096 and 1808 positions of 16 bytes each.
    const size_t kPiece = 4096;
    while (read.size() < count)
    {
        const size_t at = read.size();
        const size_t n = std::min<size_t>(kPiece, count - at);
        read.resize_uninitialized(at + n);
        if (stream.Read(read.data() + at, 16, n) != n)
            return false;
    }
    // Swapped in after the last piece has arrived, so a failed load leaves the earlier positions
    // untouched.
    m_Positions.swap(read);
    return true;
}

void ProbeSetData::ReleaseData()
{
    Enlighten::DeleteRadProbeSetCore(probeSetCore);
    ProbeSetPositions::Release(positions);
    probeSetCore = nullptr;
    positions = nullptr;
}

RadiosityDataManager::RadiosityDataManager() = default;

RadiosityDataManager::~RadiosityDataManager() { AssertIsEmpty(); }

void RadiosityDataManager::AssertIsEmpty()
{
    m_Lock.Lock();
    m_Lock.Unlock();
}

// Queues the record for its scene. GetSystemData does not find it until AppendPending runs for the
// same handle, and from here on the manager is responsible for releasing what it points to.
void RadiosityDataManager::AddSystemData(int sceneHandle, const SystemCoreData& data)
{
    Mutex::AutoLock lock(m_Lock);
    auto it = m_PendingSystems.find(sceneHandle);
    if (it == m_PendingSystems.end())
        it = m_PendingSystems.emplace(sceneHandle, dynamic_array<SystemCoreData>(kMemGI)).first;
    it->second.push_back(data);
}

void RadiosityDataManager::AddProbeSetData(int sceneHandle, const ProbeSetData& data)
{
    Mutex::AutoLock lock(m_Lock);
    auto it = m_PendingProbeSets.find(sceneHandle);
    if (it == m_PendingProbeSets.end())
        it = m_PendingProbeSets.emplace(sceneHandle, dynamic_array<ProbeSetData>(kMemGI)).first;
    it->second.push_back(data);
}

void RadiosityDataManager::AppendPending(int sceneHandle)
{
    Mutex::AutoLock lock(m_Lock);
    auto systems = m_PendingSystems.find(sceneHandle);
    if (systems != m_PendingSystems.end())
    {
        for (SystemCoreData& data : systems->second)
        {
            // The insert fails when the hash is already live, for example when two scenes bring
            // the same system. The newcomer's data is then released, and its hash is not added a
            // second time.
            if (m_Systems.emplace(data.hash, data).second)
                m_SystemHashes.push_back(data.hash);
            else
                data.ReleaseData();
        }
        // Each record has by now been handed to the map or released, so the list is dropped
        // without releasing anything.
        m_PendingSystems.erase(systems);
    }
    auto probes = m_PendingProbeSets.find(sceneHandle);
    if (probes != m_PendingProbeSets.end())
    {
        for (ProbeSetData& data : probes->second)
        {
            if (m_ProbeSets.emplace(data.hash, data).second)
                m_ProbeSetHashes.push_back(data.hash);
            else
                data.ReleaseData();
        }
        m_PendingProbeSets.erase(probes);
    }
}

size_t RadiosityDataManager::GetPendingSceneCount()
{
    // A scene waiting with both systems and probe sets adds two to the sum. Zero means nothing is
    // pending.
    Mutex::AutoLock lock(m_Lock);
    return m_PendingSystems.size() + m_PendingProbeSets.size();
}

void RadiosityDataManager::RemoveSystemCoreData(const Hash128& hash)
{
    auto it = m_Systems.find(hash);
    if (it != m_Systems.end())
    {
        // Release comes before the erase, because the map entry holds the pointers needed to free
        // the data.
        it->second.ReleaseData();
        m_Systems.erase(it);
    }
    m_SystemHashes.remove(hash);
}

void RadiosityDataManager::RemoveProbeSetData(const Hash128& hash)
{
    auto it = m_ProbeSets.find(hash);
    if (it != m_ProbeSets.end())
    {
        it->second.ReleaseData();
        m_ProbeSets.erase(it);
    }
    m_ProbeSetHashes.remove(hash);
}

int RadiosityDataManager::PurgeSystems(const SortedHashArray<Hash128>& wanted)
{
    // The hashes to drop are gathered first, since each removal edits m_SystemHashes, one of the
    // arrays being compared. The return value is the number of hashes dropped.
    JobArray<Hash128, Hash128> jobs(kMemTempAlloc);
    CompareHashes(m_SystemHashes, wanted, jobs);
    for (const Hash128& h : jobs.removeJobs)
        RemoveSystemCoreData(h);
    return int(jobs.removeJobs.size());
}

int RadiosityDataManager::PurgeProbeSets(const SortedHashArray<Hash128>& wanted)
{
    JobArray<Hash128, Hash128> jobs(kMemTempAlloc);
    CompareHashes(m_ProbeSetHashes, wanted, jobs);
    for (const Hash128& h : jobs.removeJobs)
        RemoveProbeSetData(h);
    return int(jobs.removeJobs.size());
}

void RadiosityDataManager::PurgeDanglingSystems(const std::function<bool(const Hash128&)>& known)
{
    // Collected first and removed afterwards, because erasing from the map inside the loop over it
    // would invalidate the iteration. An empty callback counts every system as dangling.
    SortedHashArray<Hash128> dangling(kMemTempAlloc);
    for (const auto& entry : m_Systems)
        if (!known || !known(entry.first))
            dangling.push_back(entry.first);
    dangling.sort();
    for (const Hash128& h : dangling)
        RemoveSystemCoreData(h);
}

void RadiosityDataManager::PurgeDanglingProbeSets(const std::function<bool(const Hash128&)>& known)
{
    // The same two passes as for systems, and an empty callback likewise clears every probe set.
    SortedHashArray<Hash128> dangling(kMemTempAlloc);
    for (const auto& entry : m_ProbeSets)
        if (!known || !known(entry.first))
            dangling.push_back(entry.first);
    dangling.sort();
    for (const Hash128& h : dangling)
        RemoveProbeSetData(h);
}

// Returns a pointer into the map, or null for an unknown hash. It must not be kept across a
// removal or purge of that hash.
SystemCoreData* RadiosityDataManager::GetSystemData(const Hash128& hash)
{
    auto it = m_Systems.find(hash);
    return it != m_Systems.end() ? &it->second : nullptr;
}
const SystemCoreData* RadiosityDataManager::GetSystemData(const Hash128& hash) const
{
    auto it = m_Systems.find(hash);
    return it != m_Systems.end() ? &it->second : nullptr;
}
ProbeSetData* RadiosityDataManager::GetProbeSetData(const Hash128& hash)
{
    auto it = m_ProbeSets.find(hash);
    return it != m_ProbeSets.end() ? &it->second : nullptr;
}
