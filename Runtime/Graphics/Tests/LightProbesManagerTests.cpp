// The light probes manager: merging assets by content hash, rebasing the
// later assets' probe sets and cells, pending removal and re-append,
// Clear dropping everything (keys included), snapshots that survive
// changes, and the realtime coefficients' acceptance rule.
#include "Runtime/Graphics/LightProbesManager.h"

#include "Runtime/Core/GlobalCallbacks.h"

#include <gtest/gtest.h>

namespace LightProbesManagerTestsFile
{

// An asset of `count` probes in a row from `x`, one probe set (hash
// `seed`), one inner cell over its first four probes, coefficients whose
// first value names the probe.
LightProbes MakeAsset(int count, float x, uint64_t seed)
{
    // Equal arguments give equal content, which the merging test relies on to get two assets with
    // one hash. At least four probes are needed, since the cell refers to probes 0 to 3.
    LightProbes probes;
    LightProbes::LightProbeData& data = probes.m_Data;
    for (int i = 0; i < count; ++i)
    {
        data.m_Positions.push_back(Vector3f(x + float(i), float(i % 2), float(i / 2)));
        data.m_Tetrahedralization.m_HullRays.push_back(Vector3f(0, 1, 0));
        SphericalHarmonicsL2 sh;
        // Seed 2 gives its first probe 2000, so a merged coefficient tells which asset and which
        // probe it came from.
        sh.sh[0] = float(seed * 1000 + uint64_t(i));
        probes.m_BakedCoefficients.push_back(sh);
        probes.m_BakedLightOcclusion.push_back(LightProbeOcclusion());
    }
    ProbeSetIndex set;
    set.m_Hash.hashData.u64[0] = seed;
    set.m_Offset = 0;
    set.m_Size = count;
    data.m_ProbeSets.push_back(set);
    // Maps the set's hash to its index in m_ProbeSets, which is 0 for the only set.
    data.m_HashToIndex.insert(set.m_Hash, 0);
    Tetrahedron tet;
    for (int k = 0; k < 4; ++k)
    {
        tet.indices[k] = k;
        // The first neighbour is the cell itself, so rebasing has a real index to shift. The
        // others are -1, meaning no neighbour, and must not be shifted.
        tet.neighbors[k] = k == 0 ? 0 : -1;
    }
    data.m_Tetrahedralization.m_Tetrahedra.push_back(tet);
    return probes;
}

// Refers to the data the manager holds at the time of the call. A change made while a snapshot is
// held puts other data in its place, so call this again after such a change instead of keeping the
// reference.
const LightProbeData& Merged(LightProbesManager& m) { return m.GetSharedData()->m_Data; }

// Counting goes by content hash and not by address, so removing `a` twice balances the appends of
// both assets.
TEST(LightProbesManagerTest, TheSameContentMergesOnceAndIsCounted)
{
    LightProbesManager manager;
    LightProbes a = MakeAsset(4, 0, 1);
    LightProbes sameContent = MakeAsset(4, 0, 1);
    manager.Append(&a);
    manager.Append(&sameContent);
    const Hash128 h = HashLightProbes(&a);
    EXPECT_EQ(h, HashLightProbes(&sameContent));
    EXPECT_EQ(4u, Merged(manager).GetNumProbes());
    EXPECT_EQ(2, manager.GetReferenceCount(h));
    manager.Remove(&a);
    EXPECT_EQ(1, manager.GetReferenceCount(h));
    EXPECT_FALSE(manager.IsPendingRemoval(h));
    manager.Remove(&a);
    EXPECT_TRUE(manager.IsPendingRemoval(h));
    EXPECT_EQ(4u, Merged(manager).GetNumProbes()) << "still merged until the next Clear";
    // The count had reached zero, so this append brings it back to 1 while the probes already
    // merged are used again.
    manager.Append(&a);
    EXPECT_FALSE(manager.IsPendingRemoval(h));
    EXPECT_EQ(1, manager.GetReferenceCount(h));
    EXPECT_EQ(4u, Merged(manager).GetNumProbes()) << "re-appending takes it off the list, copies nothing";
    manager.Append(nullptr);
    manager.Remove(nullptr);
    EXPECT_EQ(Hash128(), HashLightProbes(nullptr));
}

// Probe indices are shifted by the number of probes already merged (4), and cell neighbours by the
// number of cells (1). The two offsets differ, so mixing them up fails the checks.
TEST(LightProbesManagerTest, LaterAssetsAreRebasedOntoTheMergedArrays)
{
    LightProbesManager manager;
    LightProbes a = MakeAsset(4, 0, 1);
    LightProbes b = MakeAsset(5, 10, 2);
    manager.Append(&a);
    manager.Append(&b);
    const LightProbeData& merged = Merged(manager);
    ASSERT_EQ(9u, merged.GetNumProbes());
    ASSERT_EQ(9u, merged.m_BakedCoefficients.size());
    ASSERT_EQ(9u, merged.m_BakedLightOcclusion.size());
    ASSERT_EQ(9u, merged.m_Data.m_Tetrahedralization.m_HullRays.size());
    ASSERT_EQ(2u, merged.m_Data.m_ProbeSets.size());
    EXPECT_EQ(0, merged.m_Data.m_ProbeSets[0].m_Offset);
    EXPECT_EQ(4, merged.m_Data.m_ProbeSets[1].m_Offset) << "B's set starts after A's probes";
    // Merged probe 4 is the first probe of B: 2 * 1000 + 0.
    EXPECT_EQ(2000.0f, merged.m_BakedCoefficients[4].sh[0]);
    EXPECT_EQ(10.0f, merged.m_Data.m_Positions[4].x);
    // Both assets' cells, B's renumbered onto the merged probes and cells.
    const dynamic_array<Tetrahedron>& cells = merged.m_Data.m_Tetrahedralization.m_Tetrahedra;
    ASSERT_EQ(2u, cells.size());
    EXPECT_EQ(0, cells[0].indices[0]);
    EXPECT_EQ(0, cells[0].neighbors[0]);
    // B's indices 0 and 3 become 4 and 7.
    EXPECT_EQ(4, cells[1].indices[0]);
    EXPECT_EQ(7, cells[1].indices[3]);
    // B's cell named itself as neighbour 0; behind A's single cell that is 1.
    EXPECT_EQ(1, cells[1].neighbors[0]);
    EXPECT_EQ(-1, cells[1].neighbors[1]) << "no neighbour stays none";
    ASSERT_EQ(2u, manager.GetOffsets().size());
    const LightProbeOffset& second = manager.GetOffsets()[1];
    EXPECT_EQ(1u, second.m_ProbeSetOffset);
    EXPECT_EQ(4u, second.m_ProbeOffset);
    EXPECT_EQ(5u, second.m_ProbeCount);
    EXPECT_EQ(4u, second.m_CoefficientOffset);
    EXPECT_TRUE(second.m_ProbeSetHashes.contains(b.m_Data.m_ProbeSets[0].m_Hash));
    EXPECT_EQ(2u, merged.m_Data.m_HashToIndex.size());
}

// A snapshot shares the manager's data until one side has to change it. Clear must then leave the
// shared object alone and go on with another.
TEST(LightProbesManagerTest, ClearDropsEverythingAndSnapshotsKeepTheirData)
{
    LightProbesManager manager;
    LightProbes a = MakeAsset(4, 0, 1);
    manager.Append(&a);
    SharedLightProbeData* snapshot = manager.AcquireSharedData();
    // One reference belongs to the manager and one to the snapshot.
    EXPECT_EQ(2, snapshot->GetRefCount());
    manager.Clear();
    EXPECT_NE(snapshot, manager.GetReadOnlySharedData()) << "the manager changed a copy";
    EXPECT_EQ(4u, snapshot->m_Data.GetNumProbes()) << "the reader keeps its probes";
    EXPECT_EQ(1u, snapshot->m_Data.m_Data.m_HashToIndex.size());
    // Releases what AcquireSharedData took. The snapshot must not be used after this.
    snapshot->Release();
    const LightProbeData& merged = Merged(manager);
    EXPECT_EQ(0u, merged.GetNumProbes());
    EXPECT_TRUE(merged.m_BakedCoefficients.empty());
    EXPECT_TRUE(merged.m_Data.m_Tetrahedralization.m_Tetrahedra.empty());
    EXPECT_TRUE(merged.m_Data.m_HashToIndex.empty()) << "no key outlives its probes";
    EXPECT_TRUE(manager.GetOffsets().empty());
    EXPECT_EQ(0, manager.GetReferenceCount(HashLightProbes(&a)));
    // After Clear the next asset starts the arrays afresh.
    LightProbes b = MakeAsset(5, 10, 2);
    manager.Append(&b);
    EXPECT_EQ(5u, Merged(manager).GetNumProbes());
    // Index 0 and not 4 shows that no offset from the cleared asset is left.
    EXPECT_EQ(0, Merged(manager).m_Data.m_Tetrahedralization.m_Tetrahedra[0].indices[0]);
}

// Append follows the same copy-before-change rule as Clear, but here the old content has to be
// carried into the copy: 4 + 5 = 9 probes, while the snapshot stays at 4.
TEST(LightProbesManagerTest, AppendingWhileARendererHoldsASnapshotCopiesFirst)
{
    LightProbesManager manager;
    LightProbes a = MakeAsset(4, 0, 1);
    manager.Append(&a);
    SharedLightProbeData* snapshot = manager.AcquireSharedData();
    LightProbes b = MakeAsset(5, 10, 2);
    manager.Append(&b);
    EXPECT_EQ(4u, snapshot->m_Data.GetNumProbes());
    EXPECT_EQ(9u, manager.GetReadOnlySharedData()->m_Data.GetNumProbes());
    snapshot->Release();
    // The object made for the change belongs to the manager alone, whatever happened to the
    // snapshot.
    EXPECT_EQ(1, manager.GetReadOnlySharedData()->GetRefCount());
}

// Global because the callback is registered as a plain function pointer and can carry no state.
// The test resets it before registering.
int g_ProbesUpdated = 0;
void CountProbesUpdated() { ++g_ProbesUpdated; }

TEST(LightProbesManagerTest, RealtimeCoefficientsMustMatchTheProbeCount)
{
    g_ProbesUpdated = 0;
    GlobalCallbacks::Get().lightProbesUpdated.Register(&CountProbesUpdated);
    LightProbesManager manager;
    manager.SetRealtimeCoefficients(nullptr);
    EXPECT_EQ(1, g_ProbesUpdated) << "null with no probes is accepted";
    LightProbes a = MakeAsset(4, 0, 1);
    manager.Append(&a);
    dynamic_array<SphericalHarmonicsL2> four(kMemGI), three(kMemGI);
    four.resize_initialized(4, SphericalHarmonicsL2());
    three.resize_initialized(3, SphericalHarmonicsL2());
    // Three coefficients for four probes are refused, and the previous value, here null, stays.
    manager.SetRealtimeCoefficients(&three);
    EXPECT_EQ(nullptr, manager.GetRealtimeCoefficients());
    manager.SetRealtimeCoefficients(&four);
    // The same address comes back, so the manager keeps a pointer to the caller's array. The array
    // has to stay alive until it is replaced or cleared.
    EXPECT_EQ(&four, manager.GetRealtimeCoefficients());
    manager.SetRealtimeCoefficients(nullptr);
    EXPECT_EQ(&four, manager.GetRealtimeCoefficients()) << "null while probes exist is ignored";
    // Only the two accepted calls were announced: null without probes, and the four coefficients.
    // The refused calls and the Append raised nothing.
    EXPECT_EQ(2, g_ProbesUpdated);
    manager.Clear();
    EXPECT_EQ(nullptr, manager.GetRealtimeCoefficients());
    // The callback list is global and outlives this test, so the function has to be taken off
    // again.
    GlobalCallbacks::Get().lightProbesUpdated.Unregister(&CountProbesUpdated);
}

} // namespace LightProbesManagerTestsFile
