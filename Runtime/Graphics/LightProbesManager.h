#pragma once
// LightProbesManager: the probes of every loaded scene merged into one
// engine-wide record that renderers sample.
//
// Ownership: the manager owns one reference on the current record
// (SharedLightProbeData, never null while the manager lives) and the
// bookkeeping below; the LightProbes assets belong to their scenes and are
// only pointed at. Readers take their own reference (AcquireSharedData)
// and keep a consistent snapshot for as long as they hold it: every change
// first copies the record when anyone else holds it (UnshareData).
//
// Scene loading (the lightmap settings manager) calls Clear then Append
// after a single load, Append after an additive load, Remove on unload
// while other scenes stay and Clear when none stays. Assets are counted by
// content hash: the same probes appended twice merge once; an asset whose
// count falls to 0 stays merged (pending removal) until the next Clear, so
// reloading it costs a hash look-up and no copy. Every merged asset brings
// its cells, renumbered onto the merged probes; the cells of two assets do
// not join, so a walk stays among the cells of the asset it starts in.
//
// The realtime coefficients (owned by the realtime GI runtime) are not in
// the snapshot; SetRealtimeCoefficients waits for render jobs before it
// swaps the pointer and then raises the light-probes-updated event.
//
// Threads: everything but the readers' reference counting runs on the main
// thread. Nothing here fails or logs: null assets and mismatched
// coefficient arrays are ignored.
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Graphics/LightProbes.h"

struct LightProbeOffset
{
    uint64_t m_ProbeSetOffset = 0;
    uint64_t m_ProbeSetCount = 0;
    uint64_t m_ProbeOffset = 0;
    uint64_t m_ProbeCount = 0;
    uint64_t m_CoefficientOffset = 0;
    uint64_t m_CoefficientCount = 0;
    Hash128 m_Hash;
    core::hash_set<Hash128> m_ProbeSetHashes;
};

// The content hash of an asset: its probe count, its probe-set hashes and
// the keys of its hash map, in order. (0, 0) for null.
Hash128 HashLightProbes(const LightProbes* probes);

class LightProbesManager
{
public:
    LightProbesManager();
    ~LightProbesManager();
    LightProbesManager(const LightProbesManager&) = delete;
    LightProbesManager& operator=(const LightProbesManager&) = delete;

    void Append(LightProbes* probes);
    void Remove(LightProbes* probes);
    void Clear();
    // Accepted when null with no probes, or holding exactly one entry per
    // probe; otherwise ignored (the previous pointer stays).
    void SetRealtimeCoefficients(const dynamic_array<SphericalHarmonicsL2>* coefficients);
    const dynamic_array<SphericalHarmonicsL2>* GetRealtimeCoefficients() const { return m_RealtimeCoefficients; }

    SharedLightProbeData* GetSharedData();
    // No reference taken: for reading the probe count now.
    const SharedLightProbeData* GetReadOnlySharedData() const { return m_SharedData; }
    // One reference for the caller, given back with Release.
    SharedLightProbeData* AcquireSharedData();
    void UnshareData();

    // Bookkeeping, for diagnostics and tests.
    int32_t GetReferenceCount(const Hash128& hash) const;
    bool IsPendingRemoval(const Hash128& hash) const;
    const dynamic_array<LightProbeOffset>& GetOffsets() const { return m_Offsets; }

private:
    core::hash_map<Hash128, LightProbes*> m_AssetsByHash;
    core::hash_map<Hash128, int32_t> m_RefCountByHash;
    dynamic_array<LightProbeOffset> m_Offsets;
    SharedLightProbeData* m_SharedData = nullptr;
    dynamic_array<Hash128> m_PendingRemoval;
    const dynamic_array<SphericalHarmonicsL2>* m_RealtimeCoefficients = nullptr;
};

// The process-wide manager, from runtime start-up to clean-up (which call
// these two; a second Initialize does nothing); null outside.
void InitializeLightProbesManager();
void CleanupLightProbesManager();
LightProbesManager* GetLightProbesManagerPtr();
LightProbesManager& GetLightProbesManager();
