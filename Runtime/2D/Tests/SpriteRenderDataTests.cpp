// The sprite asset: texture-coordinate recalculation (table of placements and
// rotations), bounds, the device colour, channel writes, the flag protocol
// of preparation, device buffers on the recording device, and the
// serialized form (round trip, damaged meshes refused).
#include "Runtime/2D/Common/Sprite.h"

#include "Runtime/2D/Tests/SpriteTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Shaders/ActiveColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SpriteRenderDataTestsFile
{

namespace
{
    // One row holds the inputs that vary between RecalculateUVs calls, one vertex position and the
    // normalised coordinate it must produce. The texture size is not a column because the loop
    // passes 200 x 100 for the whole table.
    struct UVCase
    {
        const char* name;
        // Ordered as x scale, x offset, y scale, y offset, in texels. At x = 0.5 the scale 100 and
        // offset 150 give texel 200, which divided by the width 200 is u = 1.0.
        Vector4f uvTransform;
        Rectf rect;
        Vector2f pivot;
        Rectf textureRect;
        Vector2f textureRectOffset;
        // Kept as a number so that rows stay short; the loop casts it to SpritePackingRotation. By
        // the expected values 0 leaves the coordinate alone, 1 mirrors u, 2 mirrors v and 3
        // mirrors both.
        uint32_t rotation;
        // Applied to the normalised coordinate: the downscale row turns the corner's (1.0, 1.0)
        // into (0.5, 0.5).
        float multiplier;
        Vector2f position;
        Vector2f expected;
    };
}

TEST(SpriteUV, RecalculateTable)
{
    // A 200 x 100 texture whose upper-right quarter (texels 100..200 x
    // 50..100) holds a 100 x 50 sprite with a centred pivot at 100 texels a
    // unit: u-texel = x * 100 + 150, v-texel = y * 100 + 75. The mirror
    // rectangle is then u 0.5..1 and v 0.5..1.
    const Vector4f t(100, 150, 100, 75);
    const Rectf r(0, 0, 100, 50);
    const Vector2f p(0.5f, 0.5f);
    const Rectf tr(100, 50, 100, 50);
    const Vector2f o(0, 0);
    const Vector2f o2(10, 5);
    // Mirroring maps u to min + max - u of the mirror rectangle. For flipH at the corner that is
    // 0.5 + 1 - 1.0 = 0.5; with the offset o2 it is 0.55 + 1.05 - 1.0 = 0.6. Coordinates may
    // therefore leave 0..1, as the 1.1 in the flipV offset row shows.
    const UVCase cases[] = {
        {"corner", t, r, p, tr, o, 0, 1, {0.5f, 0.25f}, {1.0f, 1.0f}},
        {"centre", t, r, p, tr, o, 0, 1, {0, 0}, {0.75f, 0.75f}},
        {"flipH", t, r, p, tr, o, 1, 1, {0.5f, 0.25f}, {0.5f, 1.0f}},
        {"flipH left", t, r, p, tr, o, 1, 1, {-0.5f, 0}, {1.0f, 0.75f}},
        {"flipV", t, r, p, tr, o, 2, 1, {-0.5f, -0.25f}, {0.5f, 1.0f}},
        {"rotate180", t, r, p, tr, o, 3, 1, {-0.5f, -0.25f}, {1.0f, 1.0f}},
        {"rotate180 centre", t, r, p, tr, o, 3, 1, {0, 0}, {0.75f, 0.75f}},
        {"downscale", t, r, p, tr, o, 0, 0.5f, {0.5f, 0.25f}, {0.5f, 0.5f}},
        // A texture rectangle 10 x 5 texels into the sprite's rectangle: the
        // mirror rectangle moves with it (u 0.55..1.05, v 0.55..1.05);
        // unmirrored coordinates do not depend on it.
        {"offset, unmirrored", t, r, p, tr, o2, 0, 1, {0.5f, 0.25f}, {1.0f, 1.0f}},
        {"offset, flipH", t, r, p, tr, o2, 1, 1, {0.5f, 0.25f}, {0.6f, 1.0f}},
        {"offset, flipV", t, r, p, tr, o2, 2, 1, {-0.5f, -0.25f}, {0.5f, 1.1f}},
        {"offset, rotate180", t, r, p, tr, o2, 3, 1, {0, 0}, {0.85f, 0.85f}},
    };
    for (const UVCase& c : cases)
    {
        float position[3] = {c.position.x, c.position.y, 0};
        // Starts at a value no row expects, so a call that writes nothing fails the comparison
        // instead of passing on leftover data.
        float uv[2] = {-7, -7};
        // The strides are in bytes: 8 for two floats of output, 12 for three floats of position.
        // With a vertex count of 1 they are not stepped over, but they describe the same layout as
        // the sprite mesh streams.
        RecalculateUVs(SpriteStrided{reinterpret_cast<uint8_t*>(uv), 8}, 1, SpriteStridedConst{reinterpret_cast<uint8_t*>(position), 12}, 200, 100,
                       c.pivot, c.rect, c.uvTransform, c.textureRect, c.textureRectOffset, SpritePackingRotation(c.rotation), c.multiplier);
        EXPECT_NEAR(c.expected.x, uv[0], 1e-6f) << c.name;
        EXPECT_NEAR(c.expected.y, uv[1], 1e-6f) << c.name;
    }
}

// Both calls must return without writing. The transform {1, 0, 1, 0} would otherwise give u = 1 /
// 64 for x = 1, so an untouched -7 shows that the early exit was taken and not that the result
// happened to match.
TEST(SpriteUV, RotationFourAndZeroSizeLeaveCoordinates)
{
    float position[3] = {1, 1, 0};
    float uv[2] = {-7, -7};
    RecalculateUVs(SpriteStrided{reinterpret_cast<uint8_t*>(uv), 8}, 1, SpriteStridedConst{reinterpret_cast<uint8_t*>(position), 12}, 64, 64, {0, 0},
                   {0, 0, 1, 1}, {1, 0, 1, 0}, {0, 0, 1, 1}, {0, 0}, kSPRAny, 1);
    EXPECT_EQ(-7, uv[0]);
    // A zero width would be a division by zero in the texel-to-coordinate step, so the coordinates
    // have to stay as they were even though the rotation is a valid one.
    RecalculateUVs(SpriteStrided{reinterpret_cast<uint8_t*>(uv), 8}, 1, SpriteStridedConst{reinterpret_cast<uint8_t*>(position), 12}, 0, 64, {0, 0},
                   {0, 0, 1, 1}, {1, 0, 1, 0}, {0, 0, 1, 1}, {0, 0}, kSPRNone, 1);
    EXPECT_EQ(-7, uv[0]);
}

// The rectangle is 200 x 100 texels at 100 texels a unit, so the box is 2 x 1 units before pivot
// and offset. The cases share one sprite and change only its pivot, which means GetBounds has to
// work from the current fields on each call.
TEST_F(SpriteTest, BoundsTable)
{
    Sprite* sprite = NewSprite();
    sprite->m_Rect = Rectf(0, 0, 200, 100);
    sprite->m_PixelsToUnits = 100;
    // 50 texels are half a unit. The non-symmetric rows show it as a shift of -0.5 in x (-1..1
    // becomes -1.5..0.5); the symmetric rows ignore it.
    sprite->m_Offset = Vector2f(50, 0);
    struct Case
    {
        Vector2f pivot;
        // A symmetric box reaches equally far on both sides of the pivot, so a pivot at the corner
        // doubles it to -2..2. Without symmetry flipX negates and swaps the x limits, -1.5..0.5
        // becoming -0.5..1.5, while flipY changes nothing because the box is already centred in y.
        bool flipX, flipY, symmetric;
        float minX, maxX, minY, maxY;
    };
    const Case cases[] = {
        {{0, 0}, false, false, true, -2, 2, -1, 1},
        {{0.5f, 0.5f}, false, false, true, -1, 1, -0.5f, 0.5f},
        {{0.5f, 0.5f}, false, false, false, -1.5f, 0.5f, -0.5f, 0.5f},
        {{0.5f, 0.5f}, true, false, false, -0.5f, 1.5f, -0.5f, 0.5f},
        {{0.5f, 0.5f}, false, true, false, -1.5f, 0.5f, -0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        sprite->m_Pivot = c.pivot;
        const AABB box = sprite->GetBounds(c.flipX, c.flipY, c.symmetric);
        EXPECT_NEAR(c.minX, box.GetMin().x, 1e-6f);
        EXPECT_NEAR(c.maxX, box.GetMax().x, 1e-6f);
        EXPECT_NEAR(c.minY, box.GetMin().y, 1e-6f);
        EXPECT_NEAR(c.maxY, box.GetMax().y, 1e-6f);
        // The sprite is flat, yet its box keeps a half-depth of 0.1 whatever the flips and the
        // pivot are.
        EXPECT_NEAR(0.1f, box.GetExtent().z, 1e-6f);
    }
}

TEST(SpriteColor, GammaPacksLinearConverts)
{
    // The active colour space is global state shared with other tests. The checks below are
    // EXPECTs, which do not leave the function on failure, so the restoring call at the end is
    // still reached.
    const int saved = GetActiveColorSpace();
    SetActiveColorSpace(0);
    // In colour space 0 the channel is only scaled and rounded: 0.5 * 255 + 0.5 = 128.
    EXPECT_EQ(128, GetSpriteDeviceColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f)).r);
    SetActiveColorSpace(1);
    const ColorRGBA32 c = GetSpriteDeviceColor(ColorRGBAf(0.5f, 1.0f, 0.0f, 0.5f));
    EXPECT_EQ(55, c.r); // 0.214 * 255 + 0.5
    EXPECT_EQ(255, c.g);
    EXPECT_EQ(0, c.b);
    EXPECT_EQ(128, c.a); // alpha stays
    SetActiveColorSpace(saved);
}

// A fresh object has a unit scale with no offset, -1 in both atlas offsets, and starts stale for
// coordinates and device buffers alike, so the first preparation does both steps.
TEST(SpriteMesh, NewRenderDataDefaults)
{
    SpriteRenderData rd;
    EXPECT_EQ(1, rd.uvTransform.x);
    EXPECT_EQ(0, rd.uvTransform.y);
    EXPECT_EQ(1, rd.uvTransform.z);
    EXPECT_EQ(-1, rd.atlasRectOffset.x);
    EXPECT_EQ(-1, rd.atlasRectOffset.y);
    EXPECT_EQ(1, rd.downscaleMultiplier);
    EXPECT_TRUE(rd.NeedsUVUpdate());
    EXPECT_TRUE(rd.NeedsGPUUpdate());
    EXPECT_EQ(0u, rd.GetMesh().GetVertexData().GetVertexCount());
}

// Positions go to stream 0 and texture coordinates to stream 1, so coordinates can be rewritten
// without touching the positions. The index count is given in 16-bit indices but the buffer holds
// bytes: 6 indices take 12.
TEST(SpriteMesh, VertexCountGivesHotColdSplit)
{
    SpriteRenderData rd;
    SharedMeshData& mesh = rd.GetMeshForWrite();
    SetSpriteMeshVertexCount(mesh, 4);
    SetSpriteMeshIndexCount(mesh, 6);
    const VertexData& vd = mesh.GetVertexData();
    EXPECT_EQ((1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0), vd.GetChannelMask());
    EXPECT_EQ(0, vd.GetChannel(kShaderChannelVertex).stream);
    EXPECT_EQ(1, vd.GetChannel(kShaderChannelTexCoord0).stream);
    EXPECT_EQ(12u, mesh.m_IndexBuffer.size());
}

// The mesh starts with positions and texture coordinates, so writing colours has to add a channel
// and lay the vertex block out again. That is why the channel and stream records are looked up
// after the write.
TEST(SpriteMesh, SetChannelDataAddsColorAndRefusesBlendIndices)
{
    SpriteRenderData rd;
    SharedMeshData& mesh = rd.GetMeshForWrite();
    SetSpriteMeshVertexCount(mesh, 3);
    const ColorRGBA32 colors[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    SpriteDataAccessExtensions::SetChannelData(mesh, kShaderChannelColor, colors);
    const VertexData& vd = mesh.GetVertexData();
    ASSERT_TRUE(vd.HasChannel(kShaderChannelColor));
    const VertexChannelInfo& ch = vd.GetChannel(kShaderChannelColor);
    const VertexStreamInfo& st = vd.GetStream(ch.stream);
    // A vertex's value lies at stream offset + channel offset + vertex * stride; the stride covers
    // whatever else shares the stream, so the colours need not be contiguous.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, std::memcmp(&colors[i], vd.GetDataPtr() + st.offset + ch.offset + i * st.stride, 4)) << i;

    // The capture has to exist before the refused write, whose message is checked.
    ScopedLogCapture log;
    // Four 32-bit indices for three vertices, so the refusal cannot be put down to a source array
    // that is too short.
    const uint32_t indices[12] = {};
    SpriteDataAccessExtensions::SetChannelData(mesh, kShaderChannelBlendIndices, indices);
    EXPECT_TRUE(log.Contains("Trying to write to an invalid channel from Sprite"));
    EXPECT_FALSE(vd.HasChannel(kShaderChannelBlendIndices));

    // Blend indices are refused on their own but arrive through the weights channel, whose source
    // elements hold weights and bone indices together. One write must therefore create the index
    // channel as well.
    BoneWeights4 weights[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        weights[i].weight[0] = 1;
        weights[i].boneIndex[0] = 7 + i;
    }
    SpriteDataAccessExtensions::SetChannelData(mesh, kShaderChannelBlendWeights, weights);
    ASSERT_TRUE(vd.HasChannel(kShaderChannelBlendIndices));
    const VertexChannelInfo& bi = vd.GetChannel(kShaderChannelBlendIndices);
    int32_t index;
    // Reads the first bone index of vertex 2, stored as a 32-bit integer: 7 + 2 = 9. Distinct
    // indices per vertex would expose a wrong stride.
    std::memcpy(&index, vd.GetDataPtr() + vd.GetStream(bi.stream).offset + bi.offset + 2 * vd.GetStream(bi.stream).stride, 4);
    EXPECT_EQ(9, index);
}

// The valid bit lets stored coordinates survive an ordinary preparation, which still leaves them
// marked as needing an update. A forced calculation clears the bit, overwrites them and clears
// that mark.
TEST_F(SpriteTest, UVsValidBitKeepsStoredCoordinatesUntilForced)
{
    StartDevice();
    Sprite* sprite = MakeQuadSprite(NewTexture(200, 100));
    SpriteRenderData& rd = sprite->GetRenderData();
    rd.settingsRaw |= kSpriteUVsValid;
    SetTexCoord(rd, 0, 0.25f, 0.25f);
    // With false the device step is left out, so NeedsGPUUpdate still holds at the end of the
    // test.
    ASSERT_TRUE(sprite->PrepareRenderingDataIfNeeded(false));
    EXPECT_EQ(0.25f, TexCoord(rd, 0).x); // kept
    EXPECT_TRUE(rd.NeedsUVUpdate());
    rd.CalculateUVsIfNeeded(true, sprite->m_Pivot, sprite->m_Rect);
    EXPECT_EQ(0u, rd.settingsRaw & kSpriteUVsValid);
    EXPECT_NEAR(0.0f, TexCoord(rd, 0).x, 1e-6f); // corner (-1, -0.5) -> (0, 0)
    EXPECT_NEAR(0.0f, TexCoord(rd, 0).y, 1e-6f);
    // Vertex 2 is the corner (1, 0.5): texel 1 * 100 + 100 = 200 of 200 gives u = 1.
    EXPECT_NEAR(1.0f, TexCoord(rd, 2).x, 1e-6f);
    EXPECT_FALSE(rd.NeedsUVUpdate());
    EXPECT_TRUE(rd.NeedsGPUUpdate());
}

// Without a texture there is no size to divide by, so preparation reports failure. With
// kSpriteAllowNoTexture set, the same sprite is prepared right through to its device buffers.
TEST_F(SpriteTest, NoTextureIsNotPreparedUnlessAllowed)
{
    StartDevice();
    Sprite* sprite = MakeQuadSprite(nullptr);
    EXPECT_FALSE(sprite->PrepareRenderingDataIfNeeded(true));
    sprite->GetRenderData().settingsRaw |= kSpriteAllowNoTexture;
    EXPECT_TRUE(sprite->PrepareRenderingDataIfNeeded(true));
    EXPECT_FALSE(sprite->GetRenderData().NeedsGPUUpdate());
}

TEST_F(SpriteTest, GpuBuffersPerStreamAndIndexBuffer)
{
    StartDevice();
    Sprite* sprite = MakeQuadSprite(NewTexture(200, 100));
    ASSERT_TRUE(sprite->PrepareRenderingDataIfNeeded(true));
    const SpriteRenderData& rd = sprite->GetRenderData();
    EXPECT_FALSE(rd.NeedsUVUpdate());
    EXPECT_FALSE(rd.NeedsGPUUpdate());
    // One vertex buffer is made per stream in use: 4 positions of 12 bytes in stream 0, 4
    // coordinates of 8 bytes in stream 1, nothing in stream 2. The six 16-bit indices take 12
    // bytes.
    const GeometryBuffers& buffers = rd.GetGeometryBuffers();
    ASSERT_NE(nullptr, buffers.GetVertexBuffer(0));
    ASSERT_NE(nullptr, buffers.GetVertexBuffer(1));
    EXPECT_EQ(nullptr, buffers.GetVertexBuffer(2));
    ASSERT_NE(nullptr, buffers.GetIndexBuffer());
    EXPECT_EQ(4u * 12, buffers.GetVertexBuffer(0)->GetDesc().size);
    EXPECT_EQ(4u * 8, buffers.GetVertexBuffer(1)->GetDesc().size);
    EXPECT_EQ(12u, buffers.GetIndexBuffer()->GetDesc().size);
    ASSERT_NE(nullptr, rd.GetVertexFormat());
    EXPECT_EQ(rd.GetMesh().GetVertexData().GetChannelMask(), rd.GetVertexFormat()->GetAvailableChannels());
    // Reload marks both stale again.
    sprite->Reload();
    EXPECT_TRUE(rd.NeedsUVUpdate());
    EXPECT_TRUE(rd.NeedsGPUUpdate());
}

// The fields are given values that differ from what a new sprite or MakeQuadSprite holds, so a
// field dropped while writing or reading shows up as a mismatch.
TEST_F(SpriteTest, StreamedRoundTripKeepsMeshAndPlacement)
{
    Sprite* sprite = MakeQuadSprite(nullptr);
    sprite->m_AtlasTags.push_back(core::string("faces", kMemSprites));
    sprite->m_RenderDataKey.second = 77;
    sprite->m_RenderDataKey.first.data[2] = 5;
    sprite->GetRenderData().settingsRaw = 0x10C;
    sprite->GetRenderData().textureRect = Rectf(1, 2, 3, 4);
    SpriteBone bone;
    bone.name.assign("root");
    bone.length = 2.5f;
    sprite->m_Bones.push_back(bone);
    StreamedBinaryWrite writer;
    sprite->VirtualRedirectTransfer(writer);
    // The reader is built on a pointer and a length, so this array has to outlive it.
    const dynamic_array<uint8_t> bytes(writer.GetBuffer());

    Sprite* copy = NewSprite();
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    copy->VirtualRedirectTransfer(reader);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(sprite->m_Rect, copy->m_Rect);
    EXPECT_EQ(sprite->m_RenderDataKey, copy->m_RenderDataKey);
    ASSERT_EQ(1u, copy->m_AtlasTags.size());
    EXPECT_EQ(core::string("faces"), copy->m_AtlasTags[0]);
    EXPECT_EQ(0x10Cu, copy->GetRenderData().settingsRaw);
    EXPECT_EQ(Rectf(1, 2, 3, 4), copy->GetRenderData().textureRect);
    ASSERT_EQ(1u, copy->m_Bones.size());
    EXPECT_EQ(2.5f, copy->m_Bones[0].length);
    const SharedMeshData& a = sprite->GetRenderData().GetMesh();
    const SharedMeshData& b = copy->GetRenderData().GetMesh();
    EXPECT_EQ(a.GetVertexData().GetChannels(), b.GetVertexData().GetChannels());
    // An ASSERT, because the memcmp below takes its length from the first mesh and would run past
    // a shorter second one.
    ASSERT_EQ(a.GetVertexData().GetDataSize(), b.GetVertexData().GetDataSize());
    EXPECT_EQ(0, std::memcmp(a.GetVertexData().GetDataPtr(), b.GetVertexData().GetDataPtr(), size_t(a.GetVertexData().GetDataSize())));
    EXPECT_EQ(std::vector<uint8_t>(a.m_IndexBuffer.begin(), a.m_IndexBuffer.end()), std::vector<uint8_t>(b.m_IndexBuffer.begin(), b.m_IndexBuffer.end()));
    ASSERT_EQ(1u, b.m_SubMeshes.size());
    EXPECT_EQ(6u, b.m_SubMeshes[0].indexCount);
}

// Each entry breaks one rule of a good quad: an index byte of 200 with 4 vertices, 7 indices (14
// bytes) where the buffer holds 12, and a buffer of 13 bytes, which is no whole number of 16-bit
// indices. The writer stores them as they are; the reader must drop the whole mesh, not just the
// bad part.
TEST_F(SpriteTest, DamagedMeshIsReadAsEmpty)
{
    struct Damage
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*apply)(SharedMeshData&);
    };
    const Damage damages[] = {
        {"index past vertices", [](SharedMeshData& m) { m.m_IndexBuffer[0] = 200; }},
        {"sub-mesh past indices", [](SharedMeshData& m) { m.m_SubMeshes[0].indexCount = 7; }},
        {"odd index bytes", [](SharedMeshData& m) { m.m_IndexBuffer.push_back(0); }},
    };
    for (const Damage& d : damages)
    {
        Sprite* sprite = MakeQuadSprite(nullptr);
        d.apply(sprite->GetRenderData().GetMeshForWrite());
        StreamedBinaryWrite writer;
        sprite->VirtualRedirectTransfer(writer);
        const dynamic_array<uint8_t> bytes(writer.GetBuffer());
        Sprite* copy = NewSprite();
        // Opened after the write, so the message it finds comes from reading.
        ScopedLogCapture log;
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        copy->VirtualRedirectTransfer(reader);
        EXPECT_TRUE(log.Contains("Sprite mesh data is inconsistent")) << d.name;
        const SharedMeshData& mesh = copy->GetRenderData().GetMesh();
        EXPECT_EQ(0u, mesh.GetVertexData().GetVertexCount()) << d.name;
        EXPECT_TRUE(mesh.m_IndexBuffer.empty()) << d.name;
        EXPECT_TRUE(mesh.m_SubMeshes.empty()) << d.name;
    }
}

TEST_F(SpriteTest, VertexBlockSizeMismatchIsRefused)
{
    spritemesh::VertexDataRecord record;
    record.vertexCount = 4;
    record.channels.resize_initialized(kShaderChannelCount);
    // Describes a single channel of three floats in stream 0, which makes the stride 12 bytes and
    // the required block 4 x 12 = 48.
    record.channels[0] = spritemesh::ChannelRecord{0, 0, kFormatFloat, 3};
    record.bytes.resize_initialized(47, 0); // one byte short of 4 x 12
    SharedMeshData mesh(kMemSprites);
    dynamic_array<spritemesh::SubMeshRecord> subMeshes(kMemSprites);
    dynamic_array<uint8_t> indices(kMemSprites);
    dynamic_array<Matrix4x4f> poses(kMemSprites);
    ScopedLogCapture log;
    EXPECT_FALSE(spritemesh::ApplyRecords(mesh, subMeshes, indices, record, poses));
    EXPECT_EQ(0u, mesh.GetVertexData().GetVertexCount());
    // The same record and the same mesh are used again with the block at its full length. Success
    // here shows that the size alone caused the refusal and that a refused mesh can still be
    // filled.
    record.bytes.resize_initialized(48, 0);
    EXPECT_TRUE(spritemesh::ApplyRecords(mesh, subMeshes, indices, record, poses));
    EXPECT_EQ(4u, mesh.GetVertexData().GetVertexCount());
}

// The device draws each index plus its sub-mesh's base vertex and takes the
// sub-mesh's vertex range as given: a loaded sprite mesh is refused unless
// both stay inside its vertices (4 here), with rows at the edge.
TEST_F(SpriteTest, SubMeshIndicesAndVertexRangeAreCheckedWithTheBaseVertex)
{
    struct Case
    {
        const char* name;
        uint16_t index;
        uint32_t baseVertex, firstVertex, vertexCount;
        bool accepted;
    };
    // Two sums decide: index + base must be below 4, and base + first + count must not exceed 4.
    // Index 3 with base 1 reaches vertex 4 and is refused although its range ends at 1 + 0 + 3 =
    // 4. In the last row 0 + 4 fits alone but base 1 makes it 5.
    const Case cases[] = {
        {"last vertex", 3, 0, 0, 4, true},
        {"index 2 base 1", 2, 1, 0, 3, true},
        {"index 3 base 1", 3, 1, 0, 3, false},
        {"index 3 base 3", 3, 3, 0, 1, false},
        {"range to the end", 0, 0, 1, 3, true},
        {"range one past", 0, 0, 1, 4, false},
        {"range past with the base", 0, 1, 0, 4, false},
    };
    for (const Case& c : cases)
    {
        spritemesh::VertexDataRecord record;
        record.vertexCount = 4;
        record.channels.resize_initialized(kShaderChannelCount);
        record.channels[0] = spritemesh::ChannelRecord{0, 0, kFormatFloat, 3};
        record.bytes.resize_initialized(48, 0);
        dynamic_array<spritemesh::SubMeshRecord> subMeshes(kMemSprites);
        spritemesh::SubMeshRecord sub{};
        sub.firstByte = 0;
        sub.indexCount = 3;
        sub.topology = int32_t(kPrimitiveTriangles);
        sub.baseVertex = c.baseVertex;
        sub.firstVertex = c.firstVertex;
        sub.vertexCount = c.vertexCount;
        subMeshes.push_back(sub);
        // The first two indices stay at 0, so the third one alone decides whether the triangle is
        // in range.
        const uint16_t triangle[3] = {0, 0, c.index};
        dynamic_array<uint8_t> indices(kMemSprites);
        indices.assign(reinterpret_cast<const uint8_t*>(triangle), reinterpret_cast<const uint8_t*>(triangle) + sizeof(triangle));
        dynamic_array<Matrix4x4f> poses(kMemSprites);
        SharedMeshData mesh(kMemSprites);
        ScopedLogCapture log;
        EXPECT_EQ(c.accepted, spritemesh::ApplyRecords(mesh, subMeshes, indices, record, poses)) << c.name;
        // A refusal must leave no sub-mesh behind, or a draw could still pick up the bad range.
        EXPECT_EQ(c.accepted ? 1u : 0u, mesh.m_SubMeshes.size()) << c.name;
    }
}

namespace
{
    // The oldest render-data form: vertices with positions and texture
    // coordinates, and 16-bit indices, in place of the mesh fields.
    struct LegacyRenderDataForm
    {
        dynamic_array<spritemesh::LegacyVertex> vertices{kMemSprites};
        dynamic_array<uint16_t> indices{kMemSprites};
        Rectf textureRect{0, 0, 0, 0};

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // Stored with the data, so the reader can tell this form from the current one and take
            // the conversion path.
            transfer.SetVersion(1);
            transfer.Transfer(vertices, "vertices");
            transfer.Transfer(indices, "indices");
            transfer.Transfer(textureRect, "textureRect");
        }
        // Has to give the type name of the real render data, since the type tree built from this
        // struct stands for an old SpriteRenderData.
        static const char* GetTypeString() { return "SpriteRenderData"; }
    };
}

TEST(SpriteMesh, VersionOneVerticesAndIndicesBecomeTheMesh)
{
    LegacyRenderDataForm form;
    for (int i = 0; i < 4; ++i)
    {
        spritemesh::LegacyVertex v;
        v.pos = Vector3f(float(i), 2, 0);
        v.uv = Vector2f(0.25f * float(i), 1);
        form.vertices.push_back(v);
    }
    for (uint16_t index : {0, 1, 2, 0, 2, 3})
        form.indices.push_back(index);
    form.textureRect = Rectf(1, 2, 3, 4);
    const dynamic_array<uint8_t> bytes = WriteForm(form);
    // The tree describes the old layout while the object read into is the current type;
    // SafeBinaryRead uses the tree to bridge the two.
    TypeTree tree = MakeTypeTree<LegacyRenderDataForm>();
    SpriteRenderData rd;
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    reader.TransferRoot(rd);
    const SharedMeshData& mesh = rd.GetMesh();
    EXPECT_EQ(4u, mesh.GetVertexData().GetVertexCount());
    EXPECT_EQ(12u, mesh.m_IndexBuffer.size());
    // The old form has no sub-meshes, so the conversion must make one covering the 6 indices and 4
    // vertices.
    ASSERT_EQ(1u, mesh.m_SubMeshes.size());
    EXPECT_EQ(6u, mesh.m_SubMeshes[0].indexCount);
    EXPECT_EQ(4u, mesh.m_SubMeshes[0].vertexCount);
    EXPECT_EQ(Rectf(1, 2, 3, 4), rd.textureRect);
    // Vertex 3 was written with u = 0.25 * 3 = 0.75, so the old coordinates have to be carried
    // over into the mesh.
    EXPECT_EQ(0.75f, SpriteTest::TexCoordOf(rd, 3).x);
}
} // namespace SpriteRenderDataTestsFile
