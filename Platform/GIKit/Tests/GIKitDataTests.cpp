#include "Platform/GIKit/KitData.h"
#include "Platform/GIKit/Tests/GIKitSampleData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace GIKitDataTestsFile
{
    using namespace Enlighten;

    // Counts what the kit allocates, so a hostile size can be shown not to
    // allocate what it claims.
    class CountingAllocator : public Geo::IGeoMemoryAllocator
    {
    public:
        void* Allocate(size_t size, size_t alignment) override
        {
            largest = std::max(largest, size);
            return m_Inner.Allocate(size, alignment);
        }
        void Free(void* block) override { m_Inner.Free(block); }
        size_t largest = 0;

    private:
        Geo::AnsiAllocator m_Inner;
    };
    struct ScopedAllocator
    {
        explicit ScopedAllocator(Geo::IGeoMemoryAllocator* a) { Geo::SetMemoryAllocator(a); }
        ~ScopedAllocator() { Geo::SetMemoryAllocator(nullptr); }
    };

    void Poke32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

    // Header: tag, version, sections (4 bytes each), id (16 bytes).
    constexpr size_t kHeader = 28;

    TEST(GIKitData, TheSampleSystemReadsBackAsWritten)
    {
        const gikit_sample::SystemFiles files = gikit_sample::WriteSystem();
        Geo::MemoryStream iws(files.inputWorkspace.data(), files.inputWorkspace.size());
        InputWorkspace* w = ReadInputWorkspace(iws);
        ASSERT_NE(nullptr, w);
        EXPECT_EQ(gikit_sample::SystemGuid(), w->m_SystemId);
        ASSERT_EQ(16u, w->GetNumPoints());
        EXPECT_EQ(-1.0f, w->m_Points[3].normal[0]);
        EXPECT_EQ(2.0f, w->m_Points[6].position[0]);
        DeleteInputWorkspace(w);

        Geo::MemoryStream rsc(files.core.data(), files.core.size());
        RadSystemCore* c = ReadRadSystemCore(rsc);
        ASSERT_NE(nullptr, c);
        int width = 0, height = 0;
        EXPECT_TRUE(GetOutputSize(c, 1, width, height));
        EXPECT_EQ(4, width);
        EXPECT_EQ(4, height);
        EXPECT_EQ(-1, c->m_TexelToPoint[15]);
        DeleteRadSystemCore(c);

        Geo::MemoryStream caw(files.albedo.data(), files.albedo.size());
        ClusterAlbedoWorkspaceMaterialData* a = ReadClusterAlbedoWorkspaceMaterialData(caw);
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(16u, a->m_NumPoints);
        EXPECT_FLOAT_EQ(0.125f, a->m_TexelCoords[0]);
        FreeClusterAlbedoWorkspaceMaterialData(a);

        const std::vector<uint8_t> tex = gikit_sample::WriteTexture();
        Geo::MemoryStream rgb(tex.data(), tex.size());
        Geo::GeoRGBXTexture* t = Geo::ReadGeoRGBXTexture(rgb);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(0xFF8040C0u + 5u, t->GetTexels()[5]);
        t->Release();

        const std::vector<uint8_t> rpc = gikit_sample::WriteProbeSetCore();
        Geo::MemoryStream ps(rpc.data(), rpc.size());
        RadProbeSetCore* p = ReadRadProbeSetCore(ps);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(4u, p->m_NumProbes);
        DeleteRadProbeSetCore(p);
    }

    // Each reader against a copy of its sample file changed one way.
    struct HostileCase
    {
        const char* what;
        int kind;   // 0 input workspace, 1 core, 2 albedo workspace, 3 visibility, 4 texture, 5 probe set
        std::function<void(std::vector<uint8_t>&)> change;
    };

    TEST(GIKitData, HostileSizesAreRefusedWithoutAllocatingWhatTheyClaim)
    {
        const gikit_sample::SystemFiles files = gikit_sample::WriteSystem();
        const std::vector<uint8_t> sources[6] = {files.inputWorkspace, files.core, files.albedo, files.visibility,
                                                 gikit_sample::WriteTexture(), gikit_sample::WriteProbeSetCore()};
        const HostileCase cases[] = {
            {"a point count far beyond the file", 0, [](std::vector<uint8_t>& b) { Poke32(b, kHeader, 4000000); }},
            {"a point count above the limit", 0, [](std::vector<uint8_t>& b) { Poke32(b, kHeader, 0xFFFFFFFFu); }},
            {"a cut point array", 0, [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
            {"a wrong tag", 0, [](std::vector<uint8_t>& b) { b[0] ^= 1; }},
            {"another version", 0, [](std::vector<uint8_t>& b) { Poke32(b, 4, 2); }},
            {"an empty file", 0, [](std::vector<uint8_t>& b) { b.clear(); }},
            {"a width and height whose product overflows", 1,
             [](std::vector<uint8_t>& b) { Poke32(b, kHeader, 0x10000); Poke32(b, kHeader + 4, 0x10000); }},
            {"a negative width", 1, [](std::vector<uint8_t>& b) { Poke32(b, kHeader, 0xFFFFFFFCu); }},
            {"a zero height", 1, [](std::vector<uint8_t>& b) { Poke32(b, kHeader + 4, 0); }},
            {"a texel naming point -2", 1, [](std::vector<uint8_t>& b) { Poke32(b, kHeader + 8, 0xFFFFFFFEu); }},
            {"a big atlas in a small file", 1, [](std::vector<uint8_t>& b) { Poke32(b, kHeader, 4096); Poke32(b, kHeader + 4, 4096); }},
            {"an albedo workspace claiming more points", 2, [](std::vector<uint8_t>& b) { Poke32(b, kHeader, 1000000); }},
            {"an albedo workspace with no texture", 2, [](std::vector<uint8_t>& b) { Poke32(b, kHeader + 4, 0); }},
            {"visibility for more points than the file holds", 3, [](std::vector<uint8_t>& b) { Poke32(b, kHeader, 4000000); }},
            {"a texture wider than the limit", 4, [](std::vector<uint8_t>& b) { Poke32(b, kHeader, 5000); }},
            {"a texture cut short", 4, [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }},
            {"a probe count above the limit", 5, [](std::vector<uint8_t>& b) { Poke32(b, kHeader, 0x7FFFFFFF); }},
            {"a probe set with no count", 5, [](std::vector<uint8_t>& b) { b.resize(kHeader); }},
        };
        for (const HostileCase& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> bytes = sources[c.kind];
            c.change(bytes);
            CountingAllocator counting;
            ScopedAllocator scoped(&counting);
            Geo::MemoryStream s(bytes.data(), bytes.size());
            bool read = true;
            switch (c.kind)
            {
                case 0: { InputWorkspace* w = ReadInputWorkspace(s); read = w != nullptr; DeleteInputWorkspace(w); break; }
                case 1: { RadSystemCore* r = ReadRadSystemCore(s); read = r != nullptr; DeleteRadSystemCore(r); break; }
                case 2: { auto* a = ReadClusterAlbedoWorkspaceMaterialData(s); read = a != nullptr; FreeClusterAlbedoWorkspaceMaterialData(a); break; }
                case 3: { auto* v = ReadPrecomputedVisibilityData(s); read = v != nullptr; FreePrecomputedVisibilityData(v); break; }
                case 4: { Geo::GeoRGBXTexture* t = Geo::ReadGeoRGBXTexture(s); read = t != nullptr; if (t) t->Release(); break; }
                default: { RadProbeSetCore* p = ReadRadProbeSetCore(s); read = p != nullptr; DeleteRadProbeSetCore(p); break; }
            }
            EXPECT_FALSE(read);
            // Pieces are 64 KiB: never more than a piece or two past the file.
            EXPECT_LT(counting.largest, bytes.size() + 3 * 65536) << "allocated " << counting.largest;
        }
    }

    TEST(GIKitData, TheOptionalBlockReadsSkipsAndRefusesBadLengths)
    {
        OptionalDataBlock written;
        written.type = 7;
        written.field = 9;
        written.length = 5;
        char payload[5] = {'a', 'b', 'c', 'd', 'e'};
        written.data = payload;
        Geo::MemoryStream out;
        ASSERT_TRUE(WriteOptionalDataBlock(written, out));
        const uint32_t after = 0xA5A5A5A5u;
        out.Write(&after, 4, 1);

        {
            Geo::MemoryStream in(out.Bytes().data(), out.Bytes().size());
            OptionalDataBlock block;
            ASSERT_TRUE(ReadOptionalDataBlock(block, in, kSectionUserData, kSectionUserData));
            EXPECT_EQ(7, block.type);
            EXPECT_EQ(9, block.field);
            ASSERT_EQ(5, block.length);
            EXPECT_EQ(0, std::memcmp(block.data, payload, 5));
            ReleaseOptionalDataBlock(block);
        }
        {
            // Not present: skipped, landing on what follows.
            Geo::MemoryStream in(out.Bytes().data(), out.Bytes().size());
            OptionalDataBlock block;
            ASSERT_TRUE(ReadOptionalDataBlock(block, in, 0, kSectionUserData));
            EXPECT_EQ(nullptr, block.data);
            uint32_t next = 0;
            EXPECT_EQ(1u, in.Read(&next, 4, 1));
            EXPECT_EQ(after, next);
        }
        std::vector<uint8_t> negative = out.Bytes();
        Poke32(negative, 4, 0xFFFFFFF0u);
        for (uint32_t present : {0u, uint32_t(kSectionUserData)})
        {
            Geo::MemoryStream in(negative.data(), negative.size());
            OptionalDataBlock block;
            EXPECT_FALSE(ReadOptionalDataBlock(block, in, present, kSectionUserData)) << "a skip never moves backwards";
            EXPECT_EQ(nullptr, block.data);
        }
        std::vector<uint8_t> huge = out.Bytes();
        Poke32(huge, 4, 0x7FFFFFFF);
        CountingAllocator counting;
        ScopedAllocator scoped(&counting);
        Geo::MemoryStream in(huge.data(), huge.size());
        OptionalDataBlock block;
        EXPECT_FALSE(ReadOptionalDataBlock(block, in, kSectionUserData, kSectionUserData));
        EXPECT_LT(counting.largest, size_t(3 * 65536));
        EXPECT_EQ(nullptr, block.data);
    }

    TEST(GIKitData, MaterialBuffersTakeTheTexelUnderEachPoint)
    {
        gikit_sample::SystemData data;
        alignas(16) uint8_t workspaceMemory[64];
        ASSERT_LE(CalcDynamicMaterialWorkspaceSize(&data.albedo), sizeof(workspaceMemory));
        DynamicMaterialWorkspace* workspace = CreateDynamicMaterialWorkspace(&data.albedo, workspaceMemory);
        std::vector<float> albedoMemory(CalcAlbedoBufferSize(&data.workspace) / sizeof(float) + 4);
        AlbedoBuffer* albedo = CreateAlbedoBuffer(&data.workspace, albedoMemory.data());
        std::vector<uint8_t> texture(4 * 4 * 4);
        for (int i = 0; i < 16; ++i)
        {
            texture[i * 4 + 0] = uint8_t(i * 10);
            texture[i * 4 + 1] = 255;
            texture[i * 4 + 2] = 0;
            texture[i * 4 + 3] = 255;
        }
        ASSERT_TRUE(InitialiseAlbedoBufferFromTexture(workspace, &data.albedo, texture.data(), 4, 4, albedo));
        EXPECT_FLOAT_EQ(60.0f / 255.0f, albedo->Values()[6 * 4]) << "point 6 sits on texel (2, 1)";
        EXPECT_FLOAT_EQ(1.0f, albedo->Values()[6 * 4 + 1]);
        EXPECT_FALSE(InitialiseAlbedoBufferFromTexture(workspace, &data.albedo, texture.data(), 2, 8, albedo)) << "wrong size";
        EXPECT_FALSE(InitialiseAlbedoBufferFromTexture(workspace, &data.albedo, nullptr, 4, 4, albedo));

        std::vector<float> emissiveMemory(CalcEmissiveBufferSize(&data.workspace) / sizeof(float) + 4);
        EmissiveBuffer* emissive = CreateEmissiveBuffer(&data.workspace, emissiveMemory.data());
        std::vector<uint16_t> halves(16 * 4, 0x3C00);   // 1.0
        halves[6 * 4 + 0] = 0x4000;                      // 2.0
        halves[6 * 4 + 1] = 0xFC00;                      // -inf: no light
        ASSERT_TRUE(InitialiseEmissiveBufferFromTextureFp16(workspace, &data.albedo, halves.data(), 4, 4, emissive));
        EXPECT_FLOAT_EQ(2.0f, emissive->Values()[6 * 4]);
        EXPECT_FLOAT_EQ(0.0f, emissive->Values()[6 * 4 + 1]);
        EXPECT_FLOAT_EQ(1.0f, emissive->Values()[0]);
        EXPECT_EQ(0u, CalcAlbedoBufferSize(nullptr));
    }
}
