/*
 * Creates, copies and frees the shared probe record, and builds a hash-sorted lookup of probe
 * sets.
 */
#include "Runtime/Graphics/LightProbes.h"

#include "Runtime/Allocator/MemoryMacros.h"

SharedLightProbeData* SharedLightProbeData::Create(MemLabelId label) { return ZELTO_NEW(SharedLightProbeData, label)(label); }

SharedLightProbeData* SharedLightProbeData::CreateCopy(const SharedLightProbeData& other)
{
    return ZELTO_NEW(SharedLightProbeData, other.m_MemLabel)(other);
}

void SharedLightProbeData::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_release) != 1)
        return;
    // Pairs with the other holders' release decrements, so their last accesses happen before the
    // delete.
    std::atomic_thread_fence(std::memory_order_acquire);
    SharedLightProbeData* self = this;
    const MemLabelId label = m_MemLabel;
    ZELTO_DELETE(self, label);
}

void LightProbes::CalculateProbeSetHashToIndex(const dynamic_array<ProbeSetIndex>& sets, vector_map<Hash128, ProbeSetIndex>& out)
{
    out.clear();
    for (const ProbeSetIndex& set : sets)
        out.push_back_unsorted(set.m_Hash, set);
    // The unsorted pushes leave the map unordered until this sort.
    out.sort();
}
