/*
 * Tests how loaded GI data is owned and looked up by hash. A record is added under a scene number
 * and stays pending until AppendPending moves it into the live set, where the first copy of a hash
 * wins; purging then removes what is no longer wanted. The sample records hold raw pointers to kit
 * objects, which pass to the manager when a record is added. The last two tests work on a record
 * and on probe positions directly, without a manager, and so release them by hand.
 */
#include "Platform/GIKit/Tests/GIKitSampleData.h"
#include "Runtime/GI/RadiosityDataManager.h"
#include "Runtime/GI/Tests/GITestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace RadiosityDataManagerTestsFile
{
    using gitest::HashOf;

    // A system record read from the sample files, filed under `hash`.
    SystemCoreData ReadSample(const Hash128& hash)
    {
        // Kept in a local because the memory streams below read from these buffers, which must
        // outlive the reads.
        const gikit_sample::SystemFiles files = gikit_sample::WriteSystem();
        SystemCoreData d;
        Geo::MemoryStream iws(files.inputWorkspace.data(), files.inputWorkspace.size());
        Geo::MemoryStream rsc(files.core.data(), files.core.size());
        Geo::MemoryStream caw(files.albedo.data(), files.albedo.size());
        d.inputWorkspace = Enlighten::ReadInputWorkspace(iws);
        d.radiosityCore = Enlighten::ReadRadSystemCore(rsc);
        d.albedoWorkspace = Enlighten::ReadClusterAlbedoWorkspaceMaterialData(caw);
        d.chartMask = ChartMask::Create(4, 4);
        d.hash = hash;
        return d;
    }

    ProbeSetData SampleProbes(const Hash128& hash)
    {
        const std::vector<uint8_t> rpc = gikit_sample::WriteProbeSetCore(), pos = gikit_sample::WriteProbePositions();
        ProbeSetData d;
        Geo::MemoryStream a(rpc.data(), rpc.size()), b(pos.data(), pos.size());
        d.probeSetCore = Enlighten::ReadRadProbeSetCore(a);
        d.positions = ProbeSetPositions::Create();
        // EXPECT is used because ASSERT returns without a value and wouldn't compile in a function
        // that returns a record.
        EXPECT_TRUE(d.positions->Load(b));
        d.hash = hash;
        return d;
    }

    TEST(RadiosityDataManager, TheFirstLoadedCopyOfAHashStays)
    {
        RadiosityDataManager m;
        // Two separate reads, so the records have equal hashes but different kit objects. The
        // pointer comparisons below can therefore tell which copy was kept.
        SystemCoreData first = ReadSample(HashOf(1, 1)), second = ReadSample(HashOf(1, 1));
        m.AddSystemData(10, first);
        m.AddSystemData(20, second);
        m.AddProbeSetData(10, SampleProbes(HashOf(2, 2)));
        EXPECT_EQ(nullptr, m.GetSystemData(HashOf(1, 1))) << "pending until its scene is integrated";
        m.AppendPending(10);
        ASSERT_NE(nullptr, m.GetSystemData(HashOf(1, 1)));
        EXPECT_EQ(first.inputWorkspace, m.GetSystemData(HashOf(1, 1))->inputWorkspace);
        m.AppendPending(20);   // the duplicate's data is released (the sanitizer sees no leak)
        EXPECT_EQ(first.inputWorkspace, m.GetSystemData(HashOf(1, 1))->inputWorkspace);
        EXPECT_EQ(1u, m.GetSystemHashes().size());
        ASSERT_NE(nullptr, m.GetProbeSetData(HashOf(2, 2)));
        EXPECT_EQ(4u, m.GetProbeSetData(HashOf(2, 2))->positions->m_Positions.size());
        m.AppendPending(30);   // nothing pending: nothing changes
        EXPECT_EQ(0u, m.GetPendingSceneCount());

        SortedHashArray<Hash128> none;
        // An empty wanted set means nothing is to be kept. The return value is the number of
        // records dropped.
        EXPECT_EQ(1, m.PurgeSystems(none));
        EXPECT_EQ(1, m.PurgeProbeSets(none));
        EXPECT_EQ(nullptr, m.GetSystemData(HashOf(1, 1)));
    }

    TEST(RadiosityDataManager, PurgingKeepsWhatIsWantedAndDropsTheRest)
    {
        RadiosityDataManager m;
        for (uint64_t i = 1; i <= 3; ++i)
            m.AddSystemData(1, ReadSample(HashOf(i, 0)));
        m.AppendPending(1);
        SortedHashArray<Hash128> wanted;
        // Pushed out of order on purpose, because the purge has to compare sets and not positions.
        wanted.push_back(HashOf(3, 0));
        wanted.push_back(HashOf(1, 0));
        wanted.push_back(HashOf(2, 0));
        EXPECT_EQ(0, m.PurgeSystems(wanted)) << "the same set: nothing to do";
        wanted.remove(HashOf(2, 0));
        wanted.push_back(HashOf(9, 0));   // wanted but not loaded: ignored
        // Loaded are 1, 2 and 3, wanted are 1, 3 and 9. Only 2 is dropped, and 9 neither adds to
        // the count nor gets created.
        EXPECT_EQ(1, m.PurgeSystems(wanted));
        EXPECT_EQ(nullptr, m.GetSystemData(HashOf(2, 0)));
        EXPECT_NE(nullptr, m.GetSystemData(HashOf(3, 0)));
        // The predicate returns true for what is to stay, so 1 survives and 3 goes.
        m.PurgeDanglingSystems([](const Hash128& h) { return h == HashOf(1, 0); });
        EXPECT_EQ(nullptr, m.GetSystemData(HashOf(3, 0)));
        ASSERT_NE(nullptr, m.GetSystemData(HashOf(1, 0)));
        m.RemoveSystemCoreData(HashOf(1, 0));
        EXPECT_TRUE(m.GetSystemHashes().empty());
    }

    TEST(RadiosityDataManager, TextureDataNeedsAllThreeKitObjects)
    {
        SystemCoreData d = ReadSample(HashOf(5, 5));
        // The pointer is put aside and restored below, so the record still owns the workspace when
        // ReleaseData runs.
        Enlighten::InputWorkspace* workspace = d.inputWorkspace;
        d.inputWorkspace = nullptr;
        EXPECT_FALSE(d.AllocateTextureData());
        // A refused allocation must leave no half-made buffer behind, and the texture getter has
        // to cope with there being none.
        EXPECT_EQ(nullptr, d.albedoBuffer);
        EXPECT_EQ(nullptr, d.GetAlbedoTextureData());
        d.inputWorkspace = workspace;
        ASSERT_TRUE(d.AllocateTextureData());
        int w = 0, h = 0;
        ASSERT_TRUE(d.GetAlbedoSize(w, h));
        EXPECT_EQ(4, w);
        EXPECT_EQ(4, h);
        EXPECT_EQ(16u, d.GetAlbedoBuffer()->numPoints);
        // Index 15 is the last of the 4 * 4 = 16 texels, so this also reaches the end of the
        // buffer.
        EXPECT_EQ(0, d.GetAlbedoTextureData()[15].r) << "zeroed";
        d.ReleaseData();
        EXPECT_EQ(nullptr, d.albedoBuffer);
        EXPECT_EQ(nullptr, d.radiosityCore);
    }

    TEST(ProbeSetPositions, CountsAreBoundedByTheBytesPresent)
    {
        std::vector<uint8_t> good = gikit_sample::WriteProbePositions();
        // The same object is used for every case, because a failed Load must leave the positions
        // of the earlier good one untouched. New data may replace them only once it has been
        // checked in full.
        ProbeSetPositions* p = ProbeSetPositions::Create();
        {
            Geo::MemoryStream s(good.data(), good.size());
            ASSERT_TRUE(p->Load(s));
            EXPECT_EQ(-1.0f, p->m_Positions[1].x);
        }
        struct Case
        {
            const char* what;
            uint32_t count;
            // A probe takes 16 bytes, so cutting 16 leaves room for three while the count still
            // says four. The largest count would need 4294967295 * 16 bytes, which doesn't fit in
            // 32 bits, so the check must not multiply in that width.
            size_t keep;
        } cases[] = {{"one probe short", 4, good.size() - 16}, {"a count far beyond the file", 0x00FFFFFF, good.size()},
                     {"a count above the limit", 0xFFFFFFFF, good.size()}, {"no count", 0, 3}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> b(good.begin(), good.begin() + c.keep);
            // The last case keeps only 3 bytes, too few to hold a count, so nothing is written
            // over them.
            if (b.size() >= 4)
                std::memcpy(b.data(), &c.count, 4);
            Geo::MemoryStream s(b.data(), b.size());
            EXPECT_FALSE(p->Load(s));
            EXPECT_EQ(4u, p->m_Positions.size()) << "the last good positions stay";
        }
        ProbeSetPositions::Release(p);
    }
}
