/*
 * Merges the probes of many LightProbes assets into one reference-counted record that other code
 * can hold while the manager moves on to a newer one. Append identifies an asset by its hash,
 * counts repeats, and copies the data of a first arrival onto the end of the merged arrays,
 * shifting its indices to match. Remove only lowers the count and queues the hash at zero; the
 * merged data stays in place. Append and Clear call UnshareData before writing, so a record held
 * elsewhere stays unchanged.
 */
#include "Runtime/Graphics/LightProbesManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/Math/Hash/SpookyV2.h"

#include <algorithm>
#include <cstring>

namespace
{
    LightProbesManager* g_LightProbesManager = nullptr;

    void InitializeManager(void*) { InitializeLightProbesManager(); }
    void CleanupManager(void*) { CleanupLightProbesManager(); }
    RegisterRuntimeInitializeAndCleanup s_LightProbesManagerRegistrar(&InitializeManager, &CleanupManager, 0);

    template<class T>
    void AppendAll(dynamic_array<T>& to, const dynamic_array<T>& from)
    {
        to.insert(to.end(), from.begin(), from.end());
    }
}

void InitializeLightProbesManager()
{
    if (g_LightProbesManager == nullptr)
        g_LightProbesManager = ZELTO_NEW(LightProbesManager, kMemGI)();
}

void CleanupLightProbesManager()
{
    if (g_LightProbesManager != nullptr)
        ZELTO_DELETE(g_LightProbesManager, kMemGI);
    g_LightProbesManager = nullptr;
}

LightProbesManager* GetLightProbesManagerPtr() { return g_LightProbesManager; }
// Needs a live manager, so call it only between initialization and cleanup; the pointer form
// returns null outside that span.
LightProbesManager& GetLightProbesManager() { return *g_LightProbesManager; }

// Identity covers the probe count, the set hashes and the map's keys, not positions or
// coefficients: assets that agree in those three count as one.
Hash128 HashLightProbes(const LightProbes* probes)
{
    Hash128 result;
    if (probes == nullptr)
        return result;
    // One pass over the concatenated message gives what feeding the same
    // bytes piece by piece into the hash would.
    const LightProbes::LightProbeData& data = probes->m_Data;
    dynamic_array<uint8_t> message(kMemTempAlloc);
    // Eight bytes for the count plus 16 per hash: two sets and two map entries give 8 + 16 * 4 =
    // 72. The writes below fill exactly this size, so another hashed field must be added here too.
    message.resize_uninitialized(8 + 16 * (data.m_ProbeSets.size() + data.m_HashToIndex.size()));
    uint8_t* at = message.data();
    const uint64_t count = data.GetNumProbes();
    std::memcpy(at, &count, 8);
    at += 8;
    for (const ProbeSetIndex& set : data.m_ProbeSets)
    {
        std::memcpy(at, set.m_Hash.hashData.bytes, 16);
        at += 16;
    }
    for (const auto& entry : data.m_HashToIndex)
    {
        std::memcpy(at, entry.first.hashData.bytes, 16);
        at += 16;
    }
    uint64_t h1 = 0, h2 = 0;
    SpookyHash::Hash128(message.data(), message.size(), &h1, &h2);
    result.hashData.u64[0] = h1;
    result.hashData.u64[1] = h2;
    return result;
}

LightProbesManager::LightProbesManager()
    : m_AssetsByHash(kMemGI), m_RefCountByHash(kMemGI), m_Offsets(kMemGI), m_PendingRemoval(kMemGI)
{
    GetSharedData();
}

LightProbesManager::~LightProbesManager()
{
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    m_SharedData = nullptr;
}

SharedLightProbeData* LightProbesManager::GetSharedData()
{
    if (m_SharedData == nullptr)
        m_SharedData = SharedLightProbeData::Create(kMemGI);
    return m_SharedData;
}

// The caller owes one Release for the returned record.
SharedLightProbeData* LightProbesManager::AcquireSharedData()
{
    SharedLightProbeData* data = GetSharedData();
    data->AddRef();
    return data;
}

void LightProbesManager::UnshareData()
{
    SharedLightProbeData* current = GetSharedData();
    // A count of 1 is the manager's own reference, so writing in place disturbs no other holder.
    if (current->GetRefCount() == 1)
        return;
    // Copying comes before Release, since giving up the reference could free the source. The copy
    // starts at count 1, which is the manager's.
    SharedLightProbeData* copy = SharedLightProbeData::CreateCopy(*current);
    current->Release();
    m_SharedData = copy;
}

int32_t LightProbesManager::GetReferenceCount(const Hash128& hash) const
{
    auto it = m_RefCountByHash.find(hash);
    return it != m_RefCountByHash.end() ? it->second : 0;
}

bool LightProbesManager::IsPendingRemoval(const Hash128& hash) const
{
    return std::find(m_PendingRemoval.begin(), m_PendingRemoval.end(), hash) != m_PendingRemoval.end();
}

void LightProbesManager::Append(LightProbes* probes)
{
    if (probes == nullptr)
        return;
    const Hash128 hash = HashLightProbes(probes);
    auto pending = std::find(m_PendingRemoval.begin(), m_PendingRemoval.end(), hash);
    if (pending != m_PendingRemoval.end())
    {
        // The hash's data is still merged, so cancelling the removal and raising the count from 0
        // to 1 is enough; merging again would duplicate the probes.
        m_PendingRemoval.erase(pending);
        ++m_RefCountByHash[hash];
        return;
    }
    auto counted = m_RefCountByHash.find(hash);
    if (counted != m_RefCountByHash.end() && counted->second > 0)
    {
        ++counted->second;
        return;
    }
    m_RefCountByHash[hash] = 1;
    UnshareData();
    LightProbeData& merged = m_SharedData->m_Data;
    const LightProbes::LightProbeData& source = probes->m_Data;
    // Taken before anything is appended: these old sizes are where the new ranges start and what
    // the indices below are shifted by.
    const size_t setOffset = merged.m_Data.m_ProbeSets.size();
    const size_t probeOffset = merged.m_Data.m_Positions.size();
    const size_t coefficientOffset = merged.m_BakedCoefficients.size();

    LightProbeOffset offset;
    offset.m_ProbeSetOffset = setOffset;
    offset.m_ProbeSetCount = source.m_ProbeSets.size();
    offset.m_ProbeOffset = probeOffset;
    offset.m_ProbeCount = source.m_Positions.size();
    offset.m_CoefficientOffset = coefficientOffset;
    offset.m_CoefficientCount = probes->m_BakedCoefficients.size();
    offset.m_Hash = hash;

    AppendAll(merged.m_BakedCoefficients, probes->m_BakedCoefficients);
    AppendAll(merged.m_BakedLightOcclusion, probes->m_BakedLightOcclusion);
    AppendAll(merged.m_Data.m_Positions, source.m_Positions);
    AppendAll(merged.m_Data.m_ProbeSets, source.m_ProbeSets);
    for (size_t i = setOffset; i < merged.m_Data.m_ProbeSets.size(); ++i)
        merged.m_Data.m_ProbeSets[i].m_Offset += int32_t(probeOffset);
    for (const auto& entry : source.m_HashToIndex)
    {
        merged.m_Data.m_HashToIndex.insert(entry.first, entry.second);
        offset.m_ProbeSetHashes.insert(entry.first);
    }
    m_Offsets.push_back(std::move(offset));
    // Every asset's cells join the merged ones, renumbered onto the merged
    // probes and cells, so each scene's probes interpolate over their own
    // cells. Hull rays run parallel to the positions.
    ProbeSetTetrahedralization& cells = merged.m_Data.m_Tetrahedralization;
    const size_t cellOffset = cells.m_Tetrahedra.size();
    AppendAll(cells.m_Tetrahedra, source.m_Tetrahedralization.m_Tetrahedra);
    for (size_t i = cellOffset; i < cells.m_Tetrahedra.size(); ++i)
    {
        Tetrahedron& tet = cells.m_Tetrahedra[i];
        for (int k = 0; k < 4; ++k)
        {
            // With 100 probes and 300 cells already merged, probe index 5 becomes 105 and
            // neighbour 7 becomes 307. Negative values stay as they are, since they mark outer
            // cells and absent neighbours.
            if (tet.indices[k] >= 0)
                tet.indices[k] += int32_t(probeOffset);
            if (tet.neighbors[k] >= 0)
                tet.neighbors[k] += int32_t(cellOffset);
        }
    }
    const dynamic_array<Vector3f>& rays = source.m_Tetrahedralization.m_HullRays;
    // Brings the rays to one per earlier probe, so the next push lands at probeOffset; a ray the
    // source lacks becomes zero.
    cells.m_HullRays.resize_initialized(probeOffset, Vector3f(0, 0, 0));
    for (size_t i = 0; i < source.m_Positions.size(); ++i)
        cells.m_HullRays.push_back(i < rays.size() ? rays[i] : Vector3f(0, 0, 0));
    m_AssetsByHash[hash] = probes;
}

void LightProbesManager::Remove(LightProbes* probes)
{
    if (probes == nullptr)
        return;
    const Hash128 hash = HashLightProbes(probes);
    auto counted = m_RefCountByHash.find(hash);
    if (counted == m_RefCountByHash.end() || counted->second <= 0)
        return;
    // Two Appends then two Removes take the count through 2, 1 and 0, and only the last step
    // queues the hash. The entry stays in the map at 0.
    if (--counted->second == 0)
        m_PendingRemoval.push_back(hash);
}

void LightProbesManager::Clear()
{
    UnshareData();
    LightProbeData& merged = m_SharedData->m_Data;
    merged.m_BakedCoefficients.clear_dealloc();
    merged.m_BakedLightOcclusion.clear_dealloc();
    merged.m_Data.Clear();
    // Every key goes too: a key left behind would keep answering for
    // probe sets that are no longer merged.
    merged.m_Data.m_HashToIndex.clear_dealloc();
    m_Offsets.clear_dealloc();
    m_RefCountByHash.clear();
    m_AssetsByHash.clear();
    m_PendingRemoval.clear_dealloc();
    m_RealtimeCoefficients = nullptr;
}

void LightProbesManager::SetRealtimeCoefficients(const dynamic_array<SphericalHarmonicsL2>* coefficients)
{
    const size_t probes = GetSharedData()->m_Data.GetNumProbes();
    // Null is accepted only while no probes are merged; otherwise the array must hold exactly one
    // entry per probe. A refused call keeps the previous pointer and invokes no callback.
    const bool accepted = coefficients == nullptr ? probes == 0 : coefficients->size() == probes;
    if (!accepted)
        return;
    // Render jobs finish before the pointer changes under them. Only the pointer is stored, so the
    // caller's array must outlive its use here.
    GfxDeviceWaitForAllRenderJobsToComplete();
    m_RealtimeCoefficients = coefficients;
    GlobalCallbacks::Get().lightProbesUpdated.Invoke();
}
