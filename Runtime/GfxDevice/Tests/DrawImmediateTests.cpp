// Immediate-mode drawing on the recording device: chunks of 768 vertices
// for every primitive kind, strips that continue across chunks, the
// attribute state, the missing-program error, and the aspect rectangle.
#include "Runtime/GfxDevice/DrawImmediate.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace DrawImmediateTestsFile
{

namespace
{
    // One draw as the device saw it: its range and the x of each vertex drawn
    // (read back from the vertex buffer's bytes).
    struct Draw
    {
        GfxPrimitiveType topology;
        uint32_t indexCount;
        uint32_t vertexCount;
        std::vector<float> xs;
    };

    // A recording device whose vertex program may be active, and which
    // keeps what each draw read.
    class ImmediateDevice : public RecordingGfxDevice
    {
    public:
        explicit ImmediateDevice(const RecordingGfxDeviceOptions& options) : RecordingGfxDevice(options) {}
        ~ImmediateDevice() override
        {
            // Done in this destructor, while the object is still a complete ImmediateDevice, and
            // for each device, so that capabilities set up for one test do not reach the next.
            CleanupDynamicVBO();
            ResetGraphicsCapsForTests();
        }

        // Answers for the vertex stage through the flag; other stages are reported as inactive.
        bool IsShaderActive(ShaderType type) const override { return type == kShaderVertex && vertexProgramActive; }

        // Records the call in the base class and then copies the x values out at once, so a draw
        // keeps what it read even if the buffer is written again for a later chunk.
        void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                         const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl) override
        {
            RecordingGfxDevice::DrawBuffers(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl);
            for (int i = 0; i < drawRangeCount; ++i)
            {
                const DrawBuffersRange& r = drawRanges[i];
                Draw draw{r.topology, r.indexCount, r.vertexCount, {}};
                const std::vector<uint8_t>& bytes = static_cast<RecordingGfxBuffer*>(vertexBufs[0])->GetStorage();
                // The first vertex is the sum of both offsets, and its bytes start at that number
                // times the stride. With baseVertex 768, firstVertex 0 and a stride of 88, the
                // second vertex lies at 769 * 88 = 67672. The x needs no further offset because
                // the position comes first in the vertex.
                const size_t first = static_cast<size_t>(r.baseVertex) + r.firstVertex;
                for (uint32_t v = 0; v < r.vertexCount; ++v)
                {
                    float x;
                    // Copied rather than read through a float pointer, since the storage is an
                    // array of bytes.
                    std::memcpy(&x, bytes.data() + (first + v) * vertexStrides[0], sizeof(float));
                    draw.xs.push_back(x);
                }
                draws.push_back(draw);
            }
        }

        bool vertexProgramActive = true;
        std::vector<Draw> draws;
    };

    class DrawImmediateTest : public ::testing::Test
    {
    protected:
        void SetUp() override { DynamicVBOBufferManager::ResetSharedBufferModeForTests(); }
        void TearDown() override
        {
            // The device goes first because its destructor still cleans up the dynamic vertex
            // buffers, whose shared state is reset in the next lines.
            m_Device.reset();
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
        }

        // Makes the device for a test with sub-allocation of dynamic vertex buffers switched on.
        // The reference is valid until m_Device is reset or replaced.
        ImmediateDevice& Start()
        {
            RecordingGfxDeviceOptions options;
            options.caps.hasDynamicVBOSubAllocation = true;
            options.threadable = false;
            m_Device.reset(new ImmediateDevice(options));
            return *m_Device;
        }

        // Vertex i has x = i (1-based, as the callers count).
        void Record(GfxPrimitiveType primitive, uint32_t count)
        {
            m_Device->ImmediateBegin(primitive, (1u << kShaderChannelVertex) | (1u << kShaderChannelColor));
            for (uint32_t i = 1; i <= count; ++i)
                m_Device->ImmediateVertex(static_cast<float>(i), 0.0f, 0.0f);
            m_Device->ImmediateEnd();
        }

        std::unique_ptr<ImmediateDevice> m_Device;
    };
}

TEST_F(DrawImmediateTest, EachPrimitiveKindIsDrawnInChunksOf768Vertices)
{
    struct Case
    {
        const char* name;
        GfxPrimitiveType primitive;
        uint32_t vertices;
        std::vector<uint32_t> drawnVertices; // per draw
        std::vector<float> secondChunkStart;  // first x values of the second draw
    };
    // A chunk of 768 holds whole primitives: 384 lines, 256 triangles or 192 quads. Strips have to
    // repeat vertices instead. The line strip of 1537 gives 1 to 768, then 768 to 1535, which is
    // again 768 vertices, and last 1535 to 1537, which is 3. The triangle strip goes on at its
    // 767th vertex, an even distance from the start, so the triangles keep their winding.
    const Case cases[] = {
        {"triangles exactly one chunk", kPrimitiveTriangles, 768, {768}, {}},
        // Two vertices left over make no triangle: released undrawn.
        {"triangles", kPrimitiveTriangles, 770, {768}, {}},
        {"triangles, a whole second chunk", kPrimitiveTriangles, 771, {768, 3}, {769, 770, 771}},
        // The strip repeats the 767th and 768th vertices: no triangle is lost.
        {"triangle strip", kPrimitiveTriangleStrip, 770, {768, 4}, {767, 768, 769, 770}},
        // The line strip repeats the 768th vertex: the segment 768-769 is kept.
        {"line strip", kPrimitiveLineStrip, 770, {768, 3}, {768, 769, 770}},
        {"line strip over three chunks", kPrimitiveLineStrip, 1537, {768, 768, 3}, {768, 769}},
        {"lines", kPrimitiveLines, 770, {768, 2}, {769, 770}},
        {"points", kPrimitivePoints, 769, {768, 1}, {769}},
        {"quads", kPrimitiveQuads, 772, {768, 4}, {769, 770, 771, 772}},
        {"one vertex of a line strip draws nothing", kPrimitiveLineStrip, 1, {}, {}},
        {"nothing", kPrimitiveTriangles, 0, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImmediateDevice& device = Start();
        Record(c.primitive, c.vertices);
        // An assertion, because the loop below uses the same index for the expected list and the
        // recorded one.
        ASSERT_EQ(c.drawnVertices.size(), device.draws.size());
        for (size_t d = 0; d < device.draws.size(); ++d)
        {
            EXPECT_EQ(c.drawnVertices[d], device.draws[d].vertexCount);
            if (c.primitive == kPrimitiveQuads)
            {
                // Drawn as indexed triangles on a device without native quads.
                EXPECT_EQ(kPrimitiveTriangles, device.draws[d].topology);
                // Four corners become two triangles with six indices: a full chunk has 768 / 4 * 6
                // = 1152 indices, and the last quad alone has 6.
                EXPECT_EQ(c.drawnVertices[d] / 4 * 6, device.draws[d].indexCount);
            }
            else
                EXPECT_EQ(c.primitive, device.draws[d].topology);
        }
        // The list holds the beginning of the second draw and may be shorter than the draw: the
        // strip over three chunks names 2 of its 768 vertices, enough to show where the chunk
        // starts.
        if (!c.secondChunkStart.empty())
        {
            ASSERT_GE(device.draws[1].xs.size(), c.secondChunkStart.size());
            for (size_t i = 0; i < c.secondChunkStart.size(); ++i)
                EXPECT_EQ(c.secondChunkStart[i], device.draws[1].xs[i]) << "vertex " << i;
        }
        if (!device.draws.empty())
        {
            // Record counts from 1, so position v in the first draw must hold v + 1. A vertex lost
            // or doubled shifts the rest.
            for (uint32_t v = 0; v < device.draws[0].vertexCount; ++v)
                ASSERT_EQ(static_cast<float>(v + 1), device.draws[0].xs[v]);
        }
        // Destroyed before the next Start, which would otherwise build the new device first and
        // then run this one's destructor, with its reset of the capabilities, after it.
        m_Device.reset();
    }
}

TEST_F(DrawImmediateTest, AFullChunkIsDrawnAtThe768thVertexAndEndAddsNothing)
{
    ImmediateDevice& device = Start();
    device.ImmediateBegin(kPrimitiveTriangles, 1u);
    // One vertex short of a chunk: nothing may reach the device yet.
    for (int i = 0; i < 767; ++i)
        device.ImmediateVertex(0, 0, 0);
    EXPECT_EQ(0u, device.draws.size());
    // The chunk is drawn inside this call and not at the end of the batch. ImmediateEnd then finds
    // no vertices left over and must not add an empty draw.
    device.ImmediateVertex(0, 0, 0);
    ASSERT_EQ(1u, device.draws.size());
    EXPECT_EQ(768u, device.draws[0].vertexCount);
    device.ImmediateEnd();
    EXPECT_EQ(1u, device.draws.size());
}

TEST_F(DrawImmediateTest, AttributesFollowTheCurrentVertex)
{
    ImmediateDevice& device = Start();
    DrawImmediate& drawer = *device.GetImmediateDrawer();
    // Set before Begin on purpose, to show that a colour does not carry over into a new batch.
    device.ImmediateColor(0.5f, 0.5f, 0.5f, 0.5f);
    device.ImmediateBegin(kPrimitivePoints, 1u);
    // Begin resets the colour to white even after an earlier Color.
    EXPECT_EQ(1.0f, drawer.GetCurrentVertex().color[0]);
    EXPECT_EQ(1.0f, drawer.GetCurrentVertex().color[3]);

    device.ImmediateTexCoord(4, 9, 9, 9); // no such set: nothing changes
    device.ImmediateTexCoord(-1, 9, 9, 9);
    for (int unit = 0; unit < 4; ++unit)
        EXPECT_EQ(0.0f, drawer.GetCurrentVertex().texCoords[unit][0]);
    // Writes the same coordinates to all four sets; the call for a single set further down then
    // changes set 2.
    device.ImmediateTexCoordAll(1, 2, 3);
    for (int unit = 0; unit < 4; ++unit)
    {
        EXPECT_EQ(1.0f, drawer.GetCurrentVertex().texCoords[unit][0]);
        EXPECT_EQ(3.0f, drawer.GetCurrentVertex().texCoords[unit][2]);
    }
    device.ImmediateTexCoord(2, 7, 8, 9);
    EXPECT_EQ(7.0f, drawer.GetCurrentVertex().texCoords[2][0]);
    device.ImmediateNormal(0, 1, 0);
    EXPECT_EQ(1.0f, drawer.GetCurrentVertex().normal[1]);

    // A nested Begin keeps the first batch's primitive and mask.
    device.ImmediateBegin(kPrimitiveLines, 0xFFu);
    EXPECT_EQ(kPrimitivePoints, drawer.GetPrimitive());
    EXPECT_EQ(1u, drawer.GetChannelMask());

    // Invalidating the device state resets the attributes, not the batch.
    device.InvalidateState();
    EXPECT_EQ(0.0f, drawer.GetCurrentVertex().texCoords[2][0]);
    EXPECT_EQ(1.0f, drawer.GetCurrentVertex().color[1]);
    EXPECT_TRUE(drawer.IsRecording());
    device.ImmediateVertex(4, 5, 6);
    // One End closes the batch although Begin was called twice, because the nested Begin was
    // ignored and there is no depth to count down. The single vertex given after the invalidation
    // is drawn as a point with x = 4.
    device.ImmediateEnd();
    EXPECT_FALSE(drawer.IsRecording());
    ASSERT_EQ(1u, device.draws.size());
    EXPECT_EQ(4.0f, device.draws[0].xs[0]);
}

TEST_F(DrawImmediateTest, TheVertexFormatDescribesThe88ByteVertex)
{
    ImmediateDevice& device = Start();
    const VertexChannelsInfo& channels = device.GetImmediateDrawer()->GetVertexFormat().GetChannels();
    // The offsets follow from packed floats: position 3 * 4 = 12 bytes, normal 12 up to 24, colour
    // 4 * 4 = 16 up to 40, then four texture coordinate sets of 12 bytes each, 40 + 48 = 88.
    const struct { int channel; uint8_t offset; uint8_t dimension; } expected[] = {
        {kShaderChannelVertex, 0, 3}, {kShaderChannelNormal, 12, 3}, {kShaderChannelColor, 24, 4},
        {kShaderChannelTexCoord0, 40, 3}, {kShaderChannelTexCoord1, 52, 3}, {kShaderChannelTexCoord2, 64, 3}, {kShaderChannelTexCoord3, 76, 3},
    };
    // Counts the channels in use, so that an unexpected eighth one is noticed; the loop below
    // looks at the expected seven alone.
    int present = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
        present += channels.channels[c].IsValid() ? 1 : 0;
    EXPECT_EQ(7, present);
    for (const auto& e : expected)
    {
        EXPECT_EQ(0, channels.channels[e.channel].stream);
        EXPECT_EQ(e.offset, channels.channels[e.channel].offset);
        EXPECT_EQ(kFormatFloat, channels.channels[e.channel].format);
        EXPECT_EQ(e.dimension, channels.channels[e.channel].dimension);
    }
}

TEST_F(DrawImmediateTest, WithoutAVertexProgramTheChunkIsReleasedUndrawnWithOneError)
{
    ImmediateDevice& device = Start();
    device.vertexProgramActive = false;
    ScopedLogCapture log;
    // Three vertices are a complete triangle, so the missing vertex program is the only reason for
    // not drawing.
    Record(kPrimitiveTriangles, 3);
    EXPECT_EQ(0u, device.draws.size());
    // Lines are counted rather than searched for once, since the error must come a single time for
    // the batch and not for each vertex.
    int errors = 0;
    for (const std::string& line : log.GetLines())
        errors += line.find("GL.End requires material.SetPass before!") != std::string::npos ? 1 : 0;
    EXPECT_EQ(1, errors);
    // The write was ended: the next batch works.
    device.vertexProgramActive = true;
    Record(kPrimitiveTriangles, 3);
    EXPECT_EQ(1u, device.draws.size());
}

TEST_F(DrawImmediateTest, AfterTheSharedBuffersAreCleanedUpNothingIsRecorded)
{
    ImmediateDevice& device = Start();
    // Takes the immediate drawer away. The Begin, Vertex and End calls made by Record must then
    // accept that there is none and do nothing.
    device.CleanupSharedBuffers();
    EXPECT_EQ(nullptr, device.GetImmediateDrawer());
    Record(kPrimitiveTriangles, 3);
    EXPECT_EQ(0u, device.draws.size());
}

TEST(DrawImmediateRectTest, PlacesTheSourceAspectInTheMiddleOfTheDestination)
{
    // The source is scaled until it fills one side, and fractions are dropped. For 1920x1080 in
    // 1080x1920 the width is 1080, the height 1080 * 1080 / 1920 = 607.5, so 607, and y is (1920 -
    // 607) / 2 = 656.5, so 656. For 4x3 in 1000x600 the width is 600 * 4 / 3 = 800 and x is 100. A
    // source side of 0 gives an empty rectangle instead of a division by zero. In the last case
    // 60000 * 50000 is 3000000000, more than a signed 32-bit integer holds.
    const struct { int sw, sh, dw, dh; DrawRect expected; } cases[] = {
        {1920, 1080, 1080, 1920, {0, 656, 1080, 607}},
        {1080, 1920, 1920, 1080, {656, 0, 607, 1080}},
        {0, 1080, 800, 600, {0, 0, 0, 0}},
        {1080, 0, 800, 600, {0, 0, 0, 0}},
        {800, 600, 800, 600, {0, 0, 800, 600}},
        {4, 3, 1000, 600, {100, 0, 800, 600}},
        // Products past 32 bits keep the aspect.
        {60000, 50000, 60000, 60000, {0, 5000, 60000, 50000}},
    };
    for (const auto& c : cases)
    {
        const DrawRect r = DrawImmediate::GetDrawRect(c.sw, c.sh, c.dw, c.dh);
        EXPECT_EQ(c.expected.x, r.x) << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(c.expected.y, r.y);
        EXPECT_EQ(c.expected.width, r.width);
        EXPECT_EQ(c.expected.height, r.height);
    }
}
} // namespace DrawImmediateTestsFile
