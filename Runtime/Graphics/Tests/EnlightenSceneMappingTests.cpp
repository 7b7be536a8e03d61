// The realtime-GI scene mapping: appending a scene rebases every index,
// erasing one shifts the later ones back (and says how realtime lightmap
// indices move), lookups through the remap table, terrain chunks, and the
// stored form's round trip.
#include "Runtime/Graphics/EnlightenSceneMapping.h"

#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <gtest/gtest.h>

namespace EnlightenSceneMappingTestsFile
{

// Sets just the first 64-bit word, so equal numbers give equal hashes and a test can work out an
// expected hash from the base it passed in.
Hash128 H(uint64_t v)
{
    Hash128 h;
    h.hashData.u64[0] = v;
    return h;
}

// `systems` systems of `renderersPerSystem` renderers each (instance IDs
// from `firstID`), `atlases` atlases shared round-robin, `probes` probe sets.
EnlightenSceneMapping MakeMapping(int systems, int renderersPerSystem, int atlases, int probes, int firstID, uint64_t hashBase)
{
    // The arguments (2, 2, 1, 1, 100, 1000) give renderers 100 to 103, systems whose runs start at
    // renderers 0 and 2, input hashes 1000 and 1001, radiosity hashes 1100 and 1101 and probe hash
    // 1500. The offsets of 100 and 500 keep the three kinds of hash apart for the small counts
    // used here.
    EnlightenSceneMapping m;
    for (int s = 0; s < systems; ++s)
    {
        EnlightenSystemInformation system;
        // Read before the inner loop adds this system's renderers: the count so far is where its
        // run begins.
        system.rendererIndex = uint32_t(m.m_Renderers.size());
        system.rendererSize = uint32_t(renderersPerSystem);
        // The test on atlases avoids a modulo by zero. With two atlases, systems 0, 1 and 2 get
        // atlases 0, 1 and 0.
        system.atlasIndex = atlases > 0 ? s % atlases : 0;
        system.inputSystemHash = H(hashBase + uint64_t(s));
        system.radiositySystemHash = H(hashBase + 100 + uint64_t(s));
        m.m_Systems.push_back(system);
        for (int r = 0; r < renderersPerSystem; ++r)
        {
            EnlightenRendererInformation info;
            info.renderer = PPtr<Object>::FromInstanceID(firstID + int(m.m_Renderers.size()));
            info.systemId = s;
            m.m_Renderers.push_back(info);
        }
    }
    for (int a = 0; a < atlases; ++a)
    {
        EnlightenSystemAtlasInformation atlas;
        atlas.atlasSize = 64;
        // Under the round-robin, system a is the first to use atlas a, provided there are at least
        // as many systems as atlases.
        atlas.firstSystemId = a;
        m.m_SystemAtlases.push_back(atlas);
    }
    for (int p = 0; p < probes; ++p)
        m.m_Probesets.push_back(H(hashBase + 500 + uint64_t(p)));
    // Lookups by instance ID go through these tables, so they are built once the renderers are all
    // in. A test that changes the renderers afterwards has to rebuild them before looking anything
    // up.
    m.BuildRemapTables();
    return m;
}

TEST(EnlightenSceneMappingTest, SetSceneHandleGivesARangeOnlyToAMappingWithContent)
{
    // With no content there is no range to find, so the lookup gives -1, and Erase must accept
    // that -1 and answer with a default shift that moves nothing.
    EnlightenSceneMapping empty;
    empty.SetSceneHandle(7);
    EXPECT_EQ(-1, empty.FindSceneIndex(7));
    EXPECT_EQ(RemapLightmapIndex(), empty.Erase(empty.FindSceneIndex(7)));
    // Probe sets alone count as content. They are tracked by the second start and count of a
    // range, apart from the systems in the first pair.
    EnlightenSceneMapping probesOnly = MakeMapping(0, 0, 0, 2, 1, 0);
    probesOnly.SetSceneHandle(7);
    ASSERT_EQ(0, probesOnly.FindSceneIndex(7));
    EXPECT_EQ(2, probesOnly.m_SceneRanges[0].m_Count2);
}

TEST(EnlightenSceneMappingTest, AppendRebasesEveryIndex)
{
    // Built without renderers because the uneven runs are filled in below. Unequal sizes matter:
    // the runs start at 0, 3, 6 and 8, so an offset worked out as system times a fixed size would
    // be caught.
    EnlightenSceneMapping main = MakeMapping(4, 0, 1, 2, 1, 0);
    // Four systems and ten renderers: 3, 3, 2, 2.
    main.m_Renderers.clear();
    const uint32_t sizes[4] = {3, 3, 2, 2};
    for (int s = 0; s < 4; ++s)
    {
        main.m_Systems[size_t(s)].rendererIndex = uint32_t(main.m_Renderers.size());
        main.m_Systems[size_t(s)].rendererSize = sizes[s];
        for (uint32_t r = 0; r < sizes[s]; ++r)
        {
            EnlightenRendererInformation info;
            info.renderer = PPtr<Object>::FromInstanceID(1 + int(main.m_Renderers.size()));
            info.systemId = s;
            main.m_Renderers.push_back(info);
        }
    }
    EnlightenTerrainChunksInformation terrain;
    terrain.firstSystemId = 1;
    // The scene to append numbers everything from zero: two systems with two and one renderers,
    // IDs 100 to 102. Its terrain starts at its own system 1.
    EnlightenSceneMapping other = MakeMapping(2, 0, 1, 3, 100, 1000);
    other.m_Renderers.clear();
    other.m_Systems[0].rendererSize = 2;
    other.m_Systems[1].rendererIndex = 2;
    other.m_Systems[1].rendererSize = 1;
    for (int r = 0; r < 3; ++r)
    {
        EnlightenRendererInformation info;
        info.renderer = PPtr<Object>::FromInstanceID(100 + r);
        info.systemId = r < 2 ? 0 : 1;
        other.m_Renderers.push_back(info);
    }
    other.m_TerrainChunks.push_back(terrain);
    // Gives the existing content its own range first, so the appended scene becomes range 1.
    main.SetSceneHandle(1);
    main.Append(2, other);

    // System indices move up by the 4 systems already there, renderer indices by 10 and atlas
    // indices by 1. So the second appended system starts at renderer 2 + 10 = 12, and the
    // terrain's first system becomes 1 + 4 = 5.
    ASSERT_EQ(13u, main.m_Renderers.size());
    EXPECT_EQ(4, main.m_Renderers[10].systemId);
    EXPECT_EQ(5, main.m_Renderers[12].systemId);
    ASSERT_EQ(6u, main.m_Systems.size());
    EXPECT_EQ(10u, main.m_Systems[4].rendererIndex);
    EXPECT_EQ(12u, main.m_Systems[5].rendererIndex);
    EXPECT_EQ(1, main.m_Systems[4].atlasIndex);
    EXPECT_EQ(4, main.m_SystemAtlases[1].firstSystemId);
    EXPECT_EQ(5, main.m_TerrainChunks[0].firstSystemId);
    ASSERT_EQ(2u, main.m_SceneRanges.size());
    const SceneRange& r = main.m_SceneRanges[1];
    EXPECT_EQ(2, r.m_SceneHandle);
    EXPECT_EQ(4, r.m_Start);
    EXPECT_EQ(2, r.m_Count);
    EXPECT_EQ(2, r.m_Start2) << "probe sets before";
    EXPECT_EQ(3, r.m_Count2);
    EXPECT_EQ(5u, main.m_Probesets.size());
    // The remap table sees the appended renderers.
    ASSERT_NE(nullptr, main.GetRendererInformation(102));
    // ID 102 is the appended scene's third renderer, in its system 1, which is now system 5 and
    // keeps its input hash 1001.
    EXPECT_EQ(5, main.GetRendererInformation(102)->systemId);
    EXPECT_EQ(H(1001), main.GetInputSystemHash(102));
    // System indices outside the array, 6 and -1 here, give an empty run instead of a read past
    // its ends.
    EXPECT_EQ(2u, main.GetRenderersSize(3));
    EXPECT_EQ(0u, main.GetRenderersSize(6));
    EXPECT_EQ(nullptr, main.GetRenderersBegin(-1));
}

TEST(EnlightenSceneMappingTest, EraseShiftsLaterScenesBackAndReportsTheAtlasShift)
{
    // Three scenes of 2 systems, 2 renderers each, 1 atlas, 1 probe set.
    EnlightenSceneMapping main = MakeMapping(2, 2, 1, 1, 1, 0);
    main.SetSceneHandle(1);
    EnlightenSceneMapping second = MakeMapping(2, 2, 1, 1, 100, 1000);
    EnlightenTerrainChunksInformation inside, after;
    inside.firstSystemId = 0;
    second.m_TerrainChunks.push_back(inside);
    main.Append(2, second);
    EnlightenSceneMapping third = MakeMapping(2, 2, 1, 1, 200, 2000);
    after.firstSystemId = 1;
    third.m_TerrainChunks.push_back(after);
    main.Append(3, third);
    ASSERT_EQ(6u, main.m_Systems.size());

    // Scene 2 holds systems 2 and 3, renderers 4 to 7, atlas 1 and probe set 1. Erasing it closes
    // those gaps, so lightmap indices from 2 up must drop by 1.
    const RemapLightmapIndex shift = main.Erase(main.FindSceneIndex(2));
    EXPECT_EQ(2u, shift.m_First) << "atlases at and above the erased one's end move";
    EXPECT_EQ(-1, shift.m_Offset);
    ASSERT_EQ(4u, main.m_Systems.size());
    ASSERT_EQ(8u, main.m_Renderers.size());
    ASSERT_EQ(2u, main.m_SystemAtlases.size());
    // What was the third scene now sits at system 2. Its renderer start goes from 8 to 4, its
    // atlas from 2 to 1, and its terrain's first system from 5 to 3.
    EXPECT_EQ(H(2000), main.m_Systems[2].inputSystemHash);
    EXPECT_EQ(4u, main.m_Systems[2].rendererIndex);
    EXPECT_EQ(1, main.m_Systems[2].atlasIndex);
    EXPECT_EQ(2, main.m_Renderers[4].systemId);
    EXPECT_EQ(2, main.m_SystemAtlases[1].firstSystemId);
    ASSERT_EQ(1u, main.m_TerrainChunks.size()) << "the erased scene's terrain goes";
    EXPECT_EQ(3, main.m_TerrainChunks[0].firstSystemId);
    ASSERT_EQ(2u, main.m_SceneRanges.size());
    EXPECT_EQ(2, main.m_SceneRanges[1].m_Start);
    EXPECT_EQ(1, main.m_SceneRanges[1].m_Start2);
    ASSERT_EQ(2u, main.m_Probesets.size());
    EXPECT_EQ(H(2500), main.m_Probesets[1]);
    EXPECT_EQ(nullptr, main.GetRendererInformation(100)) << "the remap table forgets the erased renderers";
    ASSERT_NE(nullptr, main.GetRendererInformation(200));
    EXPECT_EQ(2, main.GetRendererInformation(200)->systemId);

    EXPECT_EQ(RemapLightmapIndex(), main.Erase(main.FindSceneIndex(3))) << "the last scene moves nothing";
    EXPECT_EQ(2u, main.m_Systems.size());
}

TEST(EnlightenSceneMappingTest, LookupsAndTerrainChunks)
{
    EnlightenSceneMapping m = MakeMapping(8, 1, 1, 0, 1, 0);
    // Copies a renderer but gives it the ID of renderer 1, which is 2, and another system. The
    // lookup of ID 2 then has two candidates, at indices 1 and 8.
    EnlightenRendererInformation duplicate = m.m_Renderers[3];
    duplicate.systemId = 7;
    duplicate.renderer = m.m_Renderers[1].renderer;
    m.m_Renderers.push_back(duplicate);
    EnlightenTerrainChunksInformation terrain;
    terrain.firstSystemId = 0;
    terrain.numChunksInX = 4;
    terrain.numChunksInY = 2;
    m.m_TerrainChunks.push_back(terrain);
    // The tables built by MakeMapping do not know the duplicate, so they are built again before
    // the lookups.
    m.BuildRemapTables();
    ASSERT_NE(nullptr, m.GetRendererInformation(2));
    EXPECT_EQ(1, m.GetRendererInformation(2)->systemId) << "of equal IDs the lower index wins";
    EXPECT_EQ(nullptr, m.GetRendererInformation(99));
    EXPECT_EQ(Hash128(), m.GetInputSystemHash(99));
    EXPECT_EQ(5, m.GetSystemIdFromInputSystemHash(H(5)));
    EXPECT_EQ(-1, m.GetSystemIdFromInputSystemHash(H(50)));
    EXPECT_EQ(nullptr, m.GetSystemAtlasForInputSystemHash(H(50)));
    EXPECT_EQ(&m.m_SystemAtlases[0], m.GetSystemAtlasForInputSystemHash(H(5)));
    Vector4f st(0, 0, 0, 0);
    // The 4 by 2 terrain covers systems 0 to 7 row by row. System 5 is chunk x = 5 % 4 = 1, y = 5
    // / 4 = 1, so the scale is (1/4, 1/2) and the offset (1 * 1/4, 1 * 1/2).
    ASSERT_TRUE(m.GetTerrainChunkUVST(st, 1, H(5)));
    EXPECT_FLOAT_EQ(0.25f, st.x);
    EXPECT_FLOAT_EQ(0.5f, st.y);
    EXPECT_FLOAT_EQ(0.25f, st.z);
    EXPECT_FLOAT_EQ(0.5f, st.w);
    EXPECT_FALSE(m.GetTerrainChunkUVST(st, 2, H(5)));
    int x = 0, y = 0, system = -1;
    ASSERT_TRUE(m.GetTerrainNumChunks(x, y, H(0)));
    EXPECT_EQ(4, x);
    EXPECT_TRUE(m.GetTerrainMainChunkSystemId(system, 1, nullptr, nullptr));
    EXPECT_EQ(0, system);
    dynamic_array<Hash128> hashes(kMemTempAlloc);
    m.GetRadiositySystemHashes(hashes);
    ASSERT_EQ(8u, hashes.size());
    EXPECT_EQ(H(107), hashes[7]);
}

TEST(EnlightenSceneMappingTest, EraseWithLyingCountsStaysInsideTheArrays)
{
    EnlightenSceneMapping m = MakeMapping(2, 2, 1, 1, 1, 0);
    // The range claims 50 systems from index 1 and 40 probe sets, where the mapping has 2 and 1.
    // Erase has to clamp to what exists: one system and its two remaining renderers go, despite
    // the claimed size of 1000 and the atlas index 77.
    AppendSceneRange(9, 1, 50, 0, 40, m.m_SceneRanges);
    m.m_Systems[1].rendererSize = 1000;
    m.m_Systems[1].atlasIndex = 77;
    m.Erase(0);
    EXPECT_EQ(1u, m.m_Systems.size());
    EXPECT_EQ(2u, m.m_Renderers.size());
    EXPECT_TRUE(m.m_Probesets.empty());
}

TEST(EnlightenSceneMappingTest, StoredFormRoundTrips)
{
    EnlightenSceneMapping m = MakeMapping(3, 2, 2, 2, 10, 40);
    m.m_Renderers[1].dynamicLightmapSTInSystem = Vector4f(0.5f, 0.25f, 0.125f, 0.75f);
    m.m_SystemAtlases[1].atlasHash = H(0xABCDEF);
    EnlightenTerrainChunksInformation terrain;
    terrain.numChunksInX = 3;
    m.m_TerrainChunks.push_back(terrain);
    // Adds a range before writing, so that finding none after reading shows it was left out of the
    // stored form.
    m.SetSceneHandle(5);
    StreamedBinaryWrite writer;
    writer.TransferRoot(m);
    EnlightenSceneMapping back;
    StreamedBinaryRead reader(writer.GetBuffer().data(), writer.GetBuffer().size());
    reader.TransferRoot(back);
    ASSERT_EQ(6u, back.m_Renderers.size());
    EXPECT_EQ(0.125f, back.m_Renderers[1].dynamicLightmapSTInSystem.z);
    EXPECT_EQ(11, back.m_Renderers[1].renderer.GetInstanceID());
    EXPECT_EQ(H(42), back.m_Systems[2].inputSystemHash);
    EXPECT_EQ(H(0xABCDEF), back.m_SystemAtlases[1].atlasHash);
    EXPECT_EQ(3, back.m_TerrainChunks[0].numChunksInX);
    EXPECT_EQ(2u, back.m_Probesets.size());
    EXPECT_TRUE(back.m_SceneRanges.empty()) << "scene ranges are not stored";
    EXPECT_NE(nullptr, back.GetRendererInformation(13)) << "the remap table is rebuilt after reading";
}

} // namespace EnlightenSceneMappingTestsFile
