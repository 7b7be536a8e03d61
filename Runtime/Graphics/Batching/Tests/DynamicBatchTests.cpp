// Dynamic batching's index copy and its estimates.
#include "Runtime/Graphics/Batching/DynamicBatch.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    TEST(DynamicBatchTest, StripsJoinAndKeepTheirWinding)
    {
        // Two strips of 5 and 4 indices in one job: 5 + 1 (parity), then 2 (join) + 4.
        const uint16_t a[5] = {10, 11, 12, 13, 14};
        const uint16_t b[4] = {3, 4, 5, 6};
        // Longer than the 12 indices expected and filled with a marker, so a write past the end
        // shows up at out[12].
        std::vector<uint16_t> out(16, 0xEEEE);
        // Each index has the fifth argument subtracted and the sixth added: 10 to 14 become 0 to 4
        // here, and 3 to 6 become 5 to 8 in the next call.
        size_t n = TransformIndices(out.data(), a, 0, 5, 10, 0, true);
        EXPECT_EQ(n, 6u);
        n += TransformIndices(out.data() + n, b, 0, 4, 3, 5, true);
        EXPECT_EQ(n, 12u);
        EXPECT_EQ(n, DynamicBatchIndicesOut(kPrimitiveTriangleStrip, 5, false) + DynamicBatchIndicesOut(kPrimitiveTriangleStrip, 4, true));
        // The second 4 pads the odd strip, and the pair 4, 5 joins the two. The second strip then
        // starts at position 8, an even one, which keeps its winding.
        const std::vector<uint16_t> expected = {0, 1, 2, 3, 4, 4, 4, 5, 5, 6, 7, 8};
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 12), expected);
        EXPECT_EQ(out[12], 0xEEEE);
    }

    TEST(DynamicBatchTest, ListsShiftAndNullSourcesAreRefused)
    {
        const uint16_t src[6] = {99, 99, 7, 8, 9, 7};
        uint16_t out[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
        // The offset is in bytes, so 4 skips the two 99s; 7, 8, 9 less 7 plus 100 give 100, 101,
        // 102.
        EXPECT_EQ(TransformIndices(out, src, 4, 3, 7, 100, false), 3u);
        EXPECT_EQ(out[0], 100);
        EXPECT_EQ(out[2], 102);
        EXPECT_EQ(out[3], 0xEEEE);
        EXPECT_EQ(TransformIndices(out, nullptr, 0, 3, 0, 0, false), 0u);
        // An empty strip writes neither padding nor a join.
        EXPECT_EQ(TransformIndices(out, src, 0, 0, 0, 0, true), 0u);
        EXPECT_EQ(out[0], 100);
    }

    TEST(DynamicBatchTest, IndicesOutTable)
    {
        struct Case
        {
            GfxPrimitiveType topology;
            size_t count;
            bool hasVertices;
            size_t out;
        };
        // Eight quad indices are two quads, each drawn as two triangles, hence 12. A strip of 4
        // gets 2 join indices only because vertices precede it.
        const Case cases[] = {
            {kPrimitiveTriangles, 9, true, 9},
            {kPrimitiveQuads, 8, false, 12},
            {kPrimitiveTriangleStrip, 5, false, 6},
            {kPrimitiveTriangleStrip, 4, true, 6},
        };
        for (const Case& c : cases)
            EXPECT_EQ(DynamicBatchIndicesOut(c.topology, c.count, c.hasVertices), c.out) << c.topology << " " << c.count;
    }
}

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"

// Its own namespace: test files share translation units in unity builds.
namespace DynamicBatchTestsFile
{

namespace
{
    // Admission of one sub-mesh: vertex and attribute limits, CPU data,
    // 16-bit indices and no base vertex.
    TEST(DynamicBatchTest, AdmissionTable)
    {
        SharedMeshData* mesh = ZELTO_NEW(SharedMeshData, kMemVertexData)(kMemVertexData);
        ASSERT_TRUE(mesh->GetVertexData().Resize(300, 1u, 0, VertexStreamsLayout::kDefault, VertexAttributeFormats::kDefault));
        mesh->m_IndexBuffer.resize_initialized(6, 0);
        struct Case
        {
            const char* label;
            uint32_t channels;
            int vertices;
            int baseVertex;
            int32_t indexFormat;
            bool admitted;
        };
        // Two limits apply together: 301 vertices fail even with one channel, and 4 channels pass
        // at 225 (900 in all) but fail at 226 (904). The channels counted are those of the mask
        // passed in, since the mesh itself holds only one.
        const Case cases[] = {
            {"300 vertices", 0x1, 300, 0, 0, true},
            {"301 vertices", 0x1, 301, 0, 0, false},
            {"4 channels x 225", 0xF, 225, 0, 0, true},
            {"4 channels x 226", 0xF, 226, 0, 0, false},
            {"base vertex", 0x1, 3, 1, 0, false},
            {"32-bit indices", 0x1, 3, 0, 1, false},
        };
        for (const Case& c : cases)
        {
            mesh->m_IndexFormat = c.indexFormat;
            EXPECT_EQ(CanUseDynamicBatching(*mesh, c.channels, c.vertices, c.baseVertex), c.admitted) << c.label;
        }
        // The last case left the 32-bit format set, which alone causes a refusal. Resetting it
        // makes the empty index buffer the reason tested next.
        mesh->m_IndexFormat = 0;
        mesh->m_IndexBuffer.clear();
        EXPECT_FALSE(CanUseDynamicBatching(*mesh, 0x1, 3, 0));
        mesh->Release();
    }
}
} // namespace DynamicBatchTestsFile
