// Static batches: range merging tables and the one device call.
#include "Runtime/Graphics/Batching/StaticBatch.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Graphics/Mesh/SubMesh.h"
#include "Runtime/Math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace StaticBatchTestsFile
{

namespace
{
    // The last two values describe a second index range that holds the same shape as a triangle
    // list. Plain triangle lists leave it at zero.
    SubMesh Sub(uint32_t firstByte, uint32_t indexCount, GfxPrimitiveType topology, uint32_t firstVertex, uint32_t vertexCount, uint32_t triFirst = 0,
                uint32_t triCount = 0)
    {
        SubMesh s;
        s.firstByte = firstByte;
        s.indexCount = indexCount;
        s.topology = topology;
        s.firstVertex = firstVertex;
        s.vertexCount = vertexCount;
        s.triangleFirstByte = triFirst;
        s.triangleIndexCount = triCount;
        return s;
    }

    // The fields of a DrawBuffersRange that the table compares.
    struct Range
    {
        GfxPrimitiveType topology;
        uint32_t firstByte, indexCount, firstVertex, vertexCount;
    };

    TEST(StaticBatchTest, RangeTable)
    {
        // Indices take 2 bytes, so a range ends at its first byte plus twice its count: entry 0
        // ends at 12, entry 1 at 18, entry 4 at 124. The triangle versions of entries 4 and 5 do
        // not touch, as 300 + 24 is 324 and not 400.
        const std::vector<SubMesh> subs = {
            Sub(0, 6, kPrimitiveTriangles, 10, 4),  // 0
            Sub(12, 3, kPrimitiveTriangles, 2, 3),  // 1: follows 0
            Sub(18, 9, kPrimitiveTriangles, 12, 8), // 2: follows 1
            Sub(100, 4, kPrimitiveTriangleStrip, 0, 4, 200, 6),
            Sub(108, 8, kPrimitiveQuads, 0, 8, 300, 12),
            Sub(124, 4, kPrimitiveQuads, 8, 4, 400, 6), // follows 4 as quads
            Sub(2000, 6, kPrimitiveTriangles, 0, 3),   // outside the index bytes
        };
        struct Case
        {
            const char* label;
            std::vector<int32_t> subIndexes;
            bool tessellation;
            std::vector<Range> ranges;
        };
        // In the first row 6 + 3 + 9 gives 18 indices, and vertices 10 to 13, 2 to 4 and 12 to 19
        // span 2 to 19, which happens to be 18 as well. Instances are not sorted, so {1, 0} stays
        // two ranges. Sub-mesh indexes 99 and -1 both pick the last entry, whose start at byte
        // 2000 lies outside the 1024 index bytes, so it adds no range.
        const Case cases[] = {
            {"three adjacent lists", {0, 1, 2}, false, {{kPrimitiveTriangles, 0, 18, 2, 18}}},
            {"out of order", {1, 0}, false, {{kPrimitiveTriangles, 12, 3, 2, 3}, {kPrimitiveTriangles, 0, 6, 10, 4}}},
            {"strip without tessellation", {3}, false, {{kPrimitiveTriangleStrip, 100, 4, 0, 4}}},
            {"strip under tessellation", {3}, true, {{kPrimitiveTriangles, 200, 6, 0, 4}}},
            {"quads without tessellation stay apart", {4, 5}, false, {{kPrimitiveTriangles, 300, 12, 0, 8}, {kPrimitiveTriangles, 400, 6, 8, 4}}},
            {"quads under tessellation merge", {4, 5}, true, {{kPrimitiveQuads, 108, 12, 0, 12}}},
            {"index past the end clamps, out-of-range skipped", {99, 0}, false, {{kPrimitiveTriangles, 0, 6, 10, 4}}},
            {"negative index takes the last", {-1}, false, {}},
        };
        for (const Case& c : cases)
        {
            std::vector<BatchInstanceData> instances;
            for (int32_t s : c.subIndexes)
                instances.push_back({0, s});
            dynamic_array<DrawBuffersRange> ranges(kMemTempAlloc);
            BuildStaticBatchRanges(subs.data(), subs.size(), instances.data(), instances.size(), c.tessellation, 1024, ranges);
            // Stops on a wrong count, because the loop below reads the expected ranges by the same
            // index.
            ASSERT_EQ(ranges.size(), c.ranges.size()) << c.label;
            for (size_t i = 0; i < ranges.size(); ++i)
            {
                EXPECT_EQ(ranges[i].topology, c.ranges[i].topology) << c.label << " " << i;
                EXPECT_EQ(ranges[i].firstIndexByte, c.ranges[i].firstByte) << c.label << " " << i;
                EXPECT_EQ(ranges[i].indexCount, c.ranges[i].indexCount) << c.label << " " << i;
                EXPECT_EQ(ranges[i].firstVertex, c.ranges[i].firstVertex) << c.label << " " << i;
                EXPECT_EQ(ranges[i].vertexCount, c.ranges[i].vertexCount) << c.label << " " << i;
            }
        }
    }

    TEST(StaticBatchTest, IndexRangeCheckedOverItsWholeLength)
    {
        // 10 indices from byte 4 end at byte 24: inside 24 bytes, not inside 23.
        const SubMesh sub = Sub(4, 10, kPrimitiveTriangles, 0, 3);
        const BatchInstanceData one = {0, 0};
        dynamic_array<DrawBuffersRange> ranges(kMemTempAlloc);
        BuildStaticBatchRanges(&sub, 1, &one, 1, false, 24, ranges);
        EXPECT_EQ(ranges.size(), 1u);
        // The array still holds the range from the call before, so a size of 0 also shows that the
        // builder empties its output first.
        BuildStaticBatchRanges(&sub, 1, &one, 1, false, 23, ranges);
        EXPECT_EQ(ranges.size(), 0u);
        // Twice this count is 0x100000000, which wraps to 0 in 32 bits. The end would then equal
        // the start, 0xFFFFFFF0, and pass the limit, so the sum has to be made in a wider type.
        const SubMesh huge = Sub(0xFFFFFFF0u, 0x80000000u, kPrimitiveTriangles, 0, 3);
        BuildStaticBatchRanges(&huge, 1, &one, 1, false, 0xFFFFFFFFu, ranges);
        EXPECT_EQ(ranges.size(), 0u);
    }

    // Replaces DrawBuffers with a counter that stores the index buffer pointer and the range count
    // without touching what they refer to. Other calls go to the recording base, which is what
    // CountCalls reads.
    class RangeDevice : public RecordingGfxDevice
    {
    public:
        RangeDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions{}) {}
        void DrawBuffers(GfxBuffer* indexBuf, unsigned int, GfxBuffer* const*, const unsigned int*, int, const DrawBuffersRange*, int count,
                         VertexDeclaration*) override
        {
            ++draws;
            lastIndexBuffer = indexBuf;
            lastRangeCount = count;
        }
        int draws = 0;
        GfxBuffer* lastIndexBuffer = nullptr;
        int lastRangeCount = 0;
    };

    TEST(StaticBatchTest, OneDeviceCall)
    {
        // The first two sub-meshes meet at byte 12 and merge; the third starts at 600, far past
        // byte 18, so one call carries two ranges.
        const std::vector<SubMesh> subs = {Sub(0, 6, kPrimitiveTriangles, 0, 4), Sub(12, 3, kPrimitiveTriangles, 4, 3),
                                           Sub(600, 3, kPrimitiveTriangles, 9, 3)};
        const BatchInstanceData instances[] = {{0, 0}, {1, 1}, {2, 2}};
        RangeDevice device;
        MeshBuffers buffers;
        // A made-up address that only has to be non-null. It must not be dereferenced on the way
        // to the device.
        buffers.indexBuffer = reinterpret_cast<GfxBuffer*>(uintptr_t(0x1000));
        Matrix4x4f m;
        m.SetIdentity();
        RenderStaticBatch(device, m, subs.data(), subs.size(), 1024, buffers, instances, 3, nullptr);
        EXPECT_EQ(device.draws, 1);
        EXPECT_EQ(device.lastRangeCount, 2);
        // Read before the second RenderStaticBatch, so both queries belong to the first.
        EXPECT_EQ(device.CountCalls("IsShaderActive"), 2u);
        // Without an index buffer nothing is drawn, and the draw count stays at the 1 from the
        // first call.
        buffers.indexBuffer = nullptr;
        RenderStaticBatch(device, m, subs.data(), subs.size(), 1024, buffers, instances, 3, nullptr);
        EXPECT_EQ(device.draws, 1);
    }
}
} // namespace StaticBatchTestsFile
