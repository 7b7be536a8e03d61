// Constant buffers of the Metal device: block layout, copy on write of bound
// blocks, the space a bound block keeps, binding only what changed (checked
// on the encoder's recorded draws), and the per-frame and per-commit resets.
#include "Runtime/GfxDevice/metal/ConstantBuffersMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/StereoConstantBuffers.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace ConstantBuffersMetalTestsFile
{
struct MetalConstantBuffers : testing::Test
{
    MetalConstantBuffers() : device(ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(rig.Caps())) {}
    ~MetalConstantBuffers() override
    {
        rig.device->ResumeGpu();
        ZELTO_DELETE(device, kMemGfxDevice);
    }
    ConstantBuffersMetal& cb() { return device->GetContext().GetConstantBuffers(); }
    // Three constant buffers of the shaders' own kind, all in the vertex stage.
    void RegisterThree()
    {
        cb().RegisterConstantBuffer(MakeCbKey(1, 20), 20, false, kMetalShaderVertex, 0);
        cb().RegisterConstantBuffer(MakeCbKey(2, 100), 100, false, kMetalShaderVertex, 1);
        cb().RegisterConstantBuffer(MakeCbKey(3, 16), 16, false, kMetalShaderVertex, 2);
    }
    std::shared_ptr<mtl::RenderCommandEncoder> OpenPass()
    {
        mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatBGRA8Unorm, 4, 4, false);
        d.usage = mtl::kTextureUsageRenderTarget;
        auto pass = std::make_shared<mtl::RenderPassDescriptor>();
        pass->colorAttachments[0].texture = rig.device->NewTexture(d);
        pass->colorAttachments[0].loadAction = mtl::kLoadActionClear;
        pass->colorAttachments[0].storeAction = mtl::kStoreActionStore;
        auto encoder = device->GetContext().CreateNewEncoder(pass);
        std::string error;
        auto library = rig.device->NewLibraryWithSource("vertex float4 v() {}\nfragment float4 f() {}", &error);
        mtl::RenderPipelineDescriptor p;
        p.vertexFunction = library->NewFunction("v");
        p.fragmentFunction = library->NewFunction("f");
        p.colorAttachments[0].pixelFormat = mtl::kPixelFormatBGRA8Unorm;
        encoder->SetRenderPipelineState(rig.device->NewRenderPipelineState(p, &error));
        return encoder;
    }
    // The vertex buffers bound at each draw of the pass, once it ran.
    std::vector<mtl::BoundResources> RunPass()
    {
        std::shared_ptr<mtl::CommandBuffer> buffer = device->GetContext().GetCommandBuffer(false);
        device->GetContext().EndEncoding();
        device->GetContext().CommitCommandBuffer(MetalContext::kCommitAndWaitUntilCompleted);
        std::vector<mtl::BoundResources> bound;
        for (const mtl::RecordedWork& w : buffer->Work())
            bound.push_back(w.vertex);
        return bound;
    }

    metaltestrig::MetalHostRig rig;
    GfxDeviceMetal* device;
};

TEST_F(MetalConstantBuffers, BuffersAreLaidOutAt64ByteOffsets)
{
    RegisterThree();
    cb().RegisterConstantBuffer(MakeCbKey(4, 8), 8, true, kMetalShaderFragment, 0); // another block
    ASSERT_EQ(cb().GetBlock(kMetalCbDefault).state, 1);
    const uint32_t value = 7;
    EXPECT_TRUE(cb().WriteConstant(0, 0, &value, 4));
    EXPECT_EQ(cb().GetRecord(0).offset, 0u);
    EXPECT_EQ(cb().GetRecord(1).offset, 64u);
    EXPECT_EQ(cb().GetRecord(2).offset, 192u);
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).size, 256u);
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).state, 2);
    EXPECT_EQ(cb().GetBlock(kMetalCbBindKind1).state, 1);
    // Every area is a multiple of 256 KiB, the frame's first one too.
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).area.size, 262144u);
    uint32_t stored;
    std::memcpy(&stored, cb().GetBlockCPUAddress(kMetalCbDefault), 4);
    EXPECT_EQ(stored, 7u);
}

TEST_F(MetalConstantBuffers, BoundBlocksAreCopiedBeforeTheyChange)
{
    RegisterThree();
    uint8_t a[16], b[16];
    std::memset(a, 0xA1, 16);
    std::memset(b, 0xB2, 16);
    ASSERT_TRUE(cb().WriteConstant(2, 0, a, 16));
    ASSERT_TRUE(cb().WriteConstant(1, 0, b, 16));
    cb().SetBuffers(); // a draw now reads the block
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).state, 3);
    const uint8_t* drawn = cb().GetBlockCPUAddress(kMetalCbDefault);
    const uint32_t drawnOffset = cb().GetBlock(kMetalCbDefault).offset;
    // The same bytes again: nothing to do.
    EXPECT_FALSE(cb().WriteConstant(2, 0, a, 16));
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).offset, drawnOffset);
    // Different bytes: the draw keeps its copy, the new block has everything else.
    ASSERT_TRUE(cb().WriteConstant(2, 0, b, 16));
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).offset, drawnOffset + 256);
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).state, 2);
    const uint8_t* now = cb().GetBlockCPUAddress(kMetalCbDefault);
    EXPECT_EQ(std::memcmp(drawn + 192, a, 16), 0);
    EXPECT_EQ(std::memcmp(now + 192, b, 16), 0);
    EXPECT_EQ(std::memcmp(now + 64, b, 16), 0);
    // A long write cannot be compared cheaply: it always copies.
    uint8_t large[100];
    std::memset(large, 0, sizeof(large));
    std::memcpy(large, b, 16);
    cb().SetBuffers();
    const uint32_t before = cb().GetBlock(kMetalCbDefault).offset;
    EXPECT_TRUE(cb().WriteConstant(1, 0, large, 100));
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).offset, before + 256);
}

TEST_F(MetalConstantBuffers, ABlockBoundBeforeItsFirstWriteKeepsLaterWritesInItsSpace)
{
    RegisterThree();
    cb().SetBuffers(); // registered, never written, bound
    const ConstantBuffersMetal::ScratchBlock& block = cb().GetBlock(kMetalCbDefault);
    EXPECT_EQ(block.state, 3);
    EXPECT_EQ(block.size, 256u);
    // Its records have a real place: the draw binds them there.
    EXPECT_EQ(cb().GetBoundBuffer(kMetalShaderVertex, 2), block.area.buffer);
    EXPECT_EQ(cb().GetBoundOffset(kMetalShaderVertex, 2), block.area.offset + block.offset + 192);
    uint8_t data[16];
    std::memset(data, 0x3C, 16);
    ASSERT_TRUE(cb().WriteConstant(2, 0, data, 16));
    EXPECT_LE(uint64_t(block.offset) + block.size, block.area.size);
    EXPECT_EQ(std::memcmp(cb().GetBlockCPUAddress(kMetalCbDefault) + 192, data, 16), 0);
}

// Every length up to 64 at several offsets, into a written block (the
// inline path) and into a bound one (compare, then copy on write): exactly
// the written bytes change, and a write differing only in its last byte is
// not taken for unchanged.
TEST_F(MetalConstantBuffers, EveryShortLengthWritesExactlyItsBytes)
{
    cb().RegisterConstantBuffer(MakeCbKey(1, 100), 100, false, kMetalShaderVertex, 0);
    uint8_t zero[100] = {};
    ASSERT_TRUE(cb().WriteConstant(0, 0, zero, 100));
    uint8_t source[64];
    for (uint32_t i = 0; i < 64; ++i)
        source[i] = uint8_t(0x40 + i);
    for (const bool bound : { false, true })
        for (uint32_t offset : { 0u, 3u, 36u })
            for (uint32_t length = 1; length <= 64 && offset + length <= 100; ++length)
            {
                SCOPED_TRACE(testing::Message() << (bound ? "bound" : "written") << " offset " << offset << " length " << length);
                ASSERT_TRUE(cb().WriteConstant(0, 0, zero, 100));
                uint8_t expected[100] = {};
                std::memcpy(expected + offset, source, length);
                if (bound)
                {
                    cb().SetBuffers();
                    ASSERT_EQ(cb().GetBlock(kMetalCbDefault).state, 3);
                }
                ASSERT_TRUE(cb().WriteConstant(0, offset, source, length));
                EXPECT_EQ(std::memcmp(cb().GetBlockCPUAddress(kMetalCbDefault), expected, 100), 0);
                if (bound)
                {
                    // Unchanged now; then only the last byte differs.
                    cb().SetBuffers();
                    EXPECT_FALSE(cb().WriteConstant(0, offset, source, length));
                    uint8_t changed[64];
                    std::memcpy(changed, source, length);
                    changed[length - 1] ^= 0xFF;
                    EXPECT_TRUE(cb().WriteConstant(0, offset, changed, length));
                    expected[offset + length - 1] = changed[length - 1];
                    EXPECT_EQ(std::memcmp(cb().GetBlockCPUAddress(kMetalCbDefault), expected, 100), 0);
                }
            }
}

// The place a record is written in place is kept beside the record; it must
// follow the block through every move, or a write lands in memory a draw
// already reads (a stale address) or past the record (a stale bound).
struct MetalConstantWriteSpans : MetalConstantBuffers
{
    // Every record of the block's type: open on its bytes in the current
    // block while the block is written and unbound, closed otherwise.
    void ExpectSpansFollow(int type)
    {
        const ConstantBuffersMetal::ScratchBlock& block = cb().GetBlock(type);
        const uint8_t* base = cb().GetBlockCPUAddress(type);
        for (size_t i = 0; i < cb().GetRecordCount(); ++i)
        {
            const ConstantBuffersMetal::BindingInfo& record = cb().GetRecord(int(i));
            if (record.type != type)
                continue;
            SCOPED_TRACE(testing::Message() << "record " << i << " state " << block.state);
            if (block.state == 2 && base != nullptr)
            {
                EXPECT_EQ(cb().GetWriteAddress(int(i)), base + record.offset);
                EXPECT_EQ(cb().GetWriteLimit(int(i)), record.size);
            }
            else
            {
                EXPECT_EQ(cb().GetWriteAddress(int(i)), nullptr);
                EXPECT_EQ(cb().GetWriteLimit(int(i)), 0u);
            }
        }
    }
    static std::vector<uint8_t> Bytes(uint8_t value, size_t length) { return std::vector<uint8_t>(length, value); }
};

TEST_F(MetalConstantWriteSpans, TheWriteAddressFollowsEveryBlockMove)
{
    RegisterThree();
    ExpectSpansFollow(kMetalCbDefault);
    const std::vector<uint8_t> a = Bytes(0xA1, 16), b = Bytes(0xB2, 16), c = Bytes(0xC3, 16);

    // First write: the block gets its place.
    ASSERT_TRUE(cb().WriteConstant(0, 0, c.data(), 16));
    ExpectSpansFollow(kMetalCbDefault);
    ASSERT_NE(cb().GetWriteAddress(0), nullptr);
    // Another buffer joins the block: it needs a new layout before any write.
    cb().RegisterConstantBuffer(MakeCbKey(4, 16), 16, false, kMetalShaderVertex, 3);
    ExpectSpansFollow(kMetalCbDefault);
    EXPECT_EQ(cb().GetWriteAddress(0), nullptr);
    ASSERT_TRUE(cb().WriteConstant(2, 0, a.data(), 16));
    ExpectSpansFollow(kMetalCbDefault);
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).size, 320u);
    ASSERT_TRUE(cb().WriteConstant(1, 0, a.data(), 16));

    // Bound: nothing of it is written in place any more.
    cb().SetBuffers();
    ExpectSpansFollow(kMetalCbDefault);
    const uint8_t* drawn = cb().GetBlockCPUAddress(kMetalCbDefault);

    // Written again: the copy is the new place, and the next inline writes
    // (another record, then the same one) go there, not into the drawn block.
    ASSERT_TRUE(cb().WriteConstant(2, 0, b.data(), 16));
    ExpectSpansFollow(kMetalCbDefault);
    const uint8_t* copy = cb().GetBlockCPUAddress(kMetalCbDefault);
    ASSERT_NE(copy, drawn);
    ASSERT_TRUE(cb().WriteConstant(1, 0, c.data(), 16));
    ASSERT_TRUE(cb().WriteConstant(2, 0, c.data(), 16));
    EXPECT_EQ(std::memcmp(drawn + 192, a.data(), 16), 0);
    EXPECT_EQ(std::memcmp(drawn + 64, a.data(), 16), 0);
    EXPECT_EQ(std::memcmp(copy + 64, c.data(), 16), 0);
    EXPECT_EQ(std::memcmp(copy + 192, c.data(), 16), 0);

    // The encoder's buffer state lost: bound again before the next draw, so closed.
    cb().OnBufferStatesInvalidated();
    ExpectSpansFollow(kMetalCbDefault);
    ASSERT_TRUE(cb().WriteConstant(2, 0, a.data(), 16));
    ExpectSpansFollow(kMetalCbDefault);

    // A commit: the next copy reserves a new area, and the spans move there.
    const std::shared_ptr<mtl::Buffer> areaBefore = cb().GetBlock(kMetalCbDefault).area.buffer;
    const uint32_t areaOffsetBefore = cb().GetBlock(kMetalCbDefault).area.offset;
    device->GetContext().GetCommandBuffer(true);
    device->GetContext().CommitCommandBuffer(MetalContext::kCommit);
    ExpectSpansFollow(kMetalCbDefault);
    cb().SetBuffers();
    ASSERT_TRUE(cb().WriteConstant(2, 0, b.data(), 16));
    const ConstantBuffersMetal::ScratchBlock& moved = cb().GetBlock(kMetalCbDefault);
    ASSERT_TRUE(moved.area.buffer != areaBefore || moved.area.offset != areaOffsetBefore);
    ExpectSpansFollow(kMetalCbDefault);

    // A block whose sizes change is laid out again: a write past a record's
    // new size is refused, one inside its new size lands at its new offset.
    cb().OverrideConstantBufferSize(MakeCbKey(1, 20), 80);
    ExpectSpansFollow(kMetalCbDefault);
    ASSERT_TRUE(cb().WriteConstant(0, 64, a.data(), 16));
    ExpectSpansFollow(kMetalCbDefault);
    EXPECT_EQ(cb().GetRecord(1).offset, 128u);
    cb().OverrideConstantBufferSize(MakeCbKey(2, 100), 8);
    EXPECT_TRUE(cb().WriteConstant(0, 0, a.data(), 16));
    ExpectSpansFollow(kMetalCbDefault);
    EXPECT_EQ(cb().GetWriteLimit(1), 8u);
    EXPECT_FALSE(cb().WriteConstant(1, 0, a.data(), 16));
    EXPECT_TRUE(cb().WriteConstant(1, 0, b.data(), 8));
    EXPECT_EQ(std::memcmp(cb().GetBlockCPUAddress(kMetalCbDefault) + 128, b.data(), 8), 0);

    // The frame step: every block starts afresh, the records are gone.
    device->BeginFrame();
    device->PresentFrame();
    EXPECT_EQ(cb().GetRecordCount(), 0u);
    RegisterThree();
    ExpectSpansFollow(kMetalCbDefault);
    ASSERT_TRUE(cb().WriteConstant(0, 0, a.data(), 16));
    ExpectSpansFollow(kMetalCbDefault);
    EXPECT_EQ(std::memcmp(cb().GetBlockCPUAddress(kMetalCbDefault), a.data(), 16), 0);
}

TEST_F(MetalConstantWriteSpans, BlocksThatKeepTheirAreaAcrossFramesMovePastTheirData)
{
    const StereoConstantBufferKeys& keys = GetStereoConstantBufferKeys();
    const std::vector<uint8_t> a = Bytes(0x5A, 16), b = Bytes(0x6B, 16);
    cb().RegisterConstantBuffer(MakeCbKey(9, 32), 32, true, kMetalShaderVertex, 7);
    cb().RegisterConstantBuffer(keys.drawCallInfo, 16, false, kMetalShaderVertex, 9);
    ASSERT_TRUE(cb().WriteConstant(0, 0, a.data(), 16));
    ASSERT_TRUE(cb().WriteConstant(1, 0, a.data(), 16));
    ExpectSpansFollow(kMetalCbBindKind1);
    ExpectSpansFollow(kMetalCbPerDraw);
    // The draw binds the shaders' blocks, then the per-draw one.
    cb().SetBuffers();
    ExpectSpansFollow(kMetalCbBindKind1);
    EXPECT_NE(cb().GetWriteAddress(1), nullptr);
    cb().SetPerDrawBuffer();
    ExpectSpansFollow(kMetalCbPerDraw);
    const uint8_t* kind1 = cb().GetBlockCPUAddress(kMetalCbBindKind1);
    const uint8_t* perDraw = cb().GetBlockCPUAddress(kMetalCbPerDraw);
    device->BeginFrame();
    device->PresentFrame();
    cb().RegisterConstantBuffer(MakeCbKey(9, 32), 32, true, kMetalShaderVertex, 7);
    cb().RegisterConstantBuffer(keys.drawCallInfo, 16, false, kMetalShaderVertex, 9);
    ASSERT_TRUE(cb().WriteConstant(0, 0, b.data(), 16));
    ASSERT_TRUE(cb().WriteConstant(1, 0, b.data(), 16));
    ExpectSpansFollow(kMetalCbBindKind1);
    ExpectSpansFollow(kMetalCbPerDraw);
    // Past last frame's data (in the same area or a new one), which stays as it was.
    EXPECT_NE(cb().GetWriteAddress(0), kind1);
    EXPECT_NE(cb().GetWriteAddress(1), perDraw);
    EXPECT_EQ(std::memcmp(kind1, a.data(), 16), 0);
    EXPECT_EQ(std::memcmp(perDraw, a.data(), 16), 0);
}

// A batch points a slot at several places of one area in turn: each write
// must reach the place of the latest binding.
TEST_F(MetalConstantWriteSpans, RangeRebindingMovesTheWriteAddress)
{
    MetalScratchBufferArea area;
    ASSERT_NE(device->GetScratchBuffer(GfxDeviceMetal::kScratchMain)->Reserve(1024, &area, 64), nullptr);
    uint8_t* const bytes = area.GetCPUAddress();
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 0, 1024);
    for (const uint32_t offset : {0u, 64u, 192u})
    {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        cb().OverrideConstantBufferBindIndex(kMetalShaderVertex, 4, kMetalCbOverrideArea2, 64, area, offset);
        ASSERT_EQ(cb().GetRecordCount(), 1u);
        ExpectSpansFollow(kMetalCbOverrideArea2);
        EXPECT_EQ(cb().GetWriteAddress(0), bytes + offset);
        const std::vector<uint8_t> data = Bytes(uint8_t(0x10 + offset / 64), 16);
        ASSERT_TRUE(cb().WriteConstant(0, 48, data.data(), 16));
        EXPECT_FALSE(cb().WriteConstant(0, 56, data.data(), 16)); // past its 64 bytes
        EXPECT_EQ(std::memcmp(bytes + offset + 48, data.data(), 16), 0);
        cb().SetBuffers();
        EXPECT_EQ(cb().GetBoundOffset(kMetalShaderVertex, 4), area.offset + offset);
        ExpectSpansFollow(kMetalCbOverrideArea2);
    }
    // Each binding's bytes stayed where that binding's draw reads them.
    for (const uint32_t offset : {0u, 64u, 192u})
        EXPECT_EQ(bytes[offset + 48], uint8_t(0x10 + offset / 64)) << offset;
}

TEST_F(MetalConstantBuffers, WritesOutsideARecordOrToAnUnusedBlockAreDropped)
{
    const uint32_t v = 1;
    EXPECT_FALSE(cb().WriteConstant(0, 0, &v, 4)); // no record
    EXPECT_FALSE(cb().WriteConstant(-1, 0, &v, 4));
    RegisterThree();
    EXPECT_FALSE(cb().WriteConstant(0, 20, &v, 4)); // past its 20 bytes
    EXPECT_FALSE(cb().WriteConstant(0, 0xFFFFFFF0u, &v, 32));
    EXPECT_TRUE(cb().WriteConstant(0, 16, &v, 4));
    cb().ClearBindings();
    EXPECT_FALSE(cb().WriteConstant(0, 0, &v, 4));
}

TEST_F(MetalConstantBuffers, RegisteringAKnownKeyAddsOnlyTheStage)
{
    RegisterThree();
    cb().RegisterConstantBuffer(MakeCbKey(2, 100), 100, false, kMetalShaderFragment, 5);
    ASSERT_EQ(cb().GetRecordCount(), 3u);
    EXPECT_EQ(cb().GetRecord(1).bindIndex[kMetalShaderVertex], 1);
    EXPECT_EQ(cb().GetRecord(1).bindIndex[kMetalShaderFragment], 5);
    // The per-draw and stereo buffers are found by their keys.
    const StereoConstantBufferKeys& keys = GetStereoConstantBufferKeys();
    cb().RegisterConstantBuffer(keys.drawCallInfo, 16, false, kMetalShaderVertex, 9);
    cb().RegisterConstantBuffer(keys.globals, 1088, false, kMetalShaderVertex, 10);
    EXPECT_EQ(cb().GetDrawCallInfoIndex(), 3);
    EXPECT_EQ(cb().GetRecord(3).type, kMetalCbPerDraw);
    EXPECT_EQ(cb().GetStereoGlobalsIndex(), 4);
    EXPECT_EQ(cb().GetRecord(4).type, kMetalCbDefault);
    cb().SetPerDrawBuffer();
    EXPECT_EQ(cb().GetBlock(kMetalCbPerDraw).state, 3);
    EXPECT_NE(cb().GetBoundBuffer(kMetalShaderVertex, 9), nullptr);
    cb().DisableConstantBuffer(1, kMetalShaderVertex);
    EXPECT_EQ(cb().GetRecord(1).bindIndex[kMetalShaderVertex], -1);
}

TEST_F(MetalConstantBuffers, OnlyChangedSlotsReachTheEncoder)
{
    auto encoder = OpenPass();
    auto a = rig.device->NewBuffer(4096, 0);
    auto b = rig.device->NewBuffer(4096, 0);
    // A buffer change is pending: the offset change after it sends nothing yet.
    cb().SetBuffer(kMetalShaderVertex, 0, a, 0, false);
    cb().SetBuffer(kMetalShaderVertex, 0, a, 64, false);
    encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    cb().BindBuffers(false, kMetalShaderVertex, kMetalShaderVertex);
    encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    // With no buffer change pending an offset goes at once.
    cb().SetBuffer(kMetalShaderVertex, 0, a, 128, false);
    encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    // A run of slots in one bind.
    for (int slot = 3; slot <= 5; ++slot)
        cb().SetBuffer(kMetalShaderVertex, slot, b, uint64_t(slot) * 256, false);
    cb().BindBuffers(false, kMetalShaderVertex, kMetalShaderVertex);
    EXPECT_FALSE(cb().GetBufferOrOffsetRange(kMetalShaderVertex).HasDirty());
    encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    const std::vector<mtl::BoundResources> draws = RunPass();
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].buffers[0], nullptr);
    EXPECT_EQ(draws[1].buffers[0], a);
    EXPECT_EQ(draws[1].bufferOffsets[0], 64u);
    EXPECT_EQ(draws[2].bufferOffsets[0], 128u);
    for (int slot = 3; slot <= 5; ++slot)
    {
        EXPECT_EQ(draws[3].buffers[size_t(slot)], b);
        EXPECT_EQ(draws[3].bufferOffsets[size_t(slot)], uint64_t(slot) * 256);
    }
    EXPECT_TRUE(rig.device->ValidationErrors().empty());
    // The pass ended: the bindings are forgotten, to be sent again on the next encoder.
    EXPECT_EQ(cb().GetBoundBuffer(kMetalShaderVertex, 0), nullptr);
}

TEST_F(MetalConstantBuffers, ADrawReadsTheBytesWrittenBeforeIt)
{
    RegisterThree();
    auto encoder = OpenPass();
    const float first[4] = {1, 2, 3, 4};
    const float second[4] = {5, 6, 7, 8};
    cb().WriteConstant(2, 0, first, 16);
    cb().SetBuffers();
    cb().BindBuffers(false, kMetalShaderVertex, kMetalShaderVertex);
    encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    cb().WriteConstant(2, 0, second, 16);
    cb().SetBuffers();
    cb().BindBuffers(false, kMetalShaderVertex, kMetalShaderVertex);
    encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    const std::vector<mtl::BoundResources> draws = RunPass();
    ASSERT_EQ(draws.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& bytes = draws[i].buffers[2]->gpuBytes();
        float seen[4];
        std::memcpy(seen, bytes.data() + draws[i].bufferOffsets[2], 16);
        EXPECT_EQ(std::memcmp(seen, i == 0 ? first : second, 16), 0) << "draw " << i;
    }
}

TEST_F(MetalConstantBuffers, ACommitMakesTheNextWriteReserveNewSpace)
{
    RegisterThree();
    const uint32_t v = 3;
    cb().WriteConstant(0, 0, &v, 4);
    const std::shared_ptr<mtl::Buffer> before = cb().GetBlock(kMetalCbDefault).area.buffer;
    const uint32_t beforeOffset = cb().GetBlock(kMetalCbDefault).area.offset;
    device->GetContext().GetCommandBuffer(true);
    device->GetContext().CommitCommandBuffer(MetalContext::kCommit);
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).area.size, 0u);
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).usedEnd, 256u);
    cb().SetBuffers();
    const uint32_t w = 4;
    EXPECT_TRUE(cb().WriteConstant(0, 0, &w, 4));
    const ConstantBuffersMetal::ScratchBlock& after = cb().GetBlock(kMetalCbDefault);
    EXPECT_TRUE(after.area.buffer != before || after.area.offset != beforeOffset);
}

TEST_F(MetalConstantBuffers, TheFrameEndStartsEveryBlockAfresh)
{
    RegisterThree();
    cb().RegisterConstantBuffer(MakeCbKey(9, 32), 32, true, kMetalShaderVertex, 7);
    const uint32_t v = 1;
    cb().WriteConstant(3, 0, &v, 4);
    const uint32_t kind1Offset = cb().GetBlock(kMetalCbBindKind1).offset;
    const uint32_t kind1Size = cb().GetBlock(kMetalCbBindKind1).size;
    device->BeginFrame();
    device->PresentFrame();
    EXPECT_EQ(cb().GetRecordCount(), 0u);
    for (int type = 0; type < kMetalCbTypeCount; ++type)
        EXPECT_EQ(cb().GetBlock(type).state, 0) << type;
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).size, 0u);
    EXPECT_EQ(cb().GetBlock(kMetalCbBindKind1).offset, kind1Offset + kind1Size);
    EXPECT_EQ(cb().GetDrawCallInfoIndex(), -1);
}

TEST_F(MetalConstantBuffers, RecordedContentIsRestoredIntoACopyOfABoundBlock)
{
    RegisterThree();
    uint8_t mine[16];
    std::memset(mine, 0x42, 16);
    cb().WriteConstant(2, 0, mine, 16);
    cb().SetBuffers();
    ConstantBufferContentMetal saved;
    cb().RecordBufferContent(saved);
    ASSERT_NE(saved.data[kMetalCbDefault], nullptr);
    EXPECT_EQ(saved.size[kMetalCbDefault], 256u);
    EXPECT_EQ(saved.data[kMetalCbBindKind1], nullptr);
    // An internal draw of its own, then the caller's shaders again.
    cb().ClearBindings();
    RegisterThree();
    cb().RestoreBufferContent(saved);
    EXPECT_EQ(std::memcmp(cb().GetBlockCPUAddress(kMetalCbDefault) + 192, mine, 16), 0);
    EXPECT_NE(cb().GetBlockCPUAddress(kMetalCbDefault), saved.data[kMetalCbDefault]);
}

TEST_F(MetalConstantBuffers, OverridesBringTheirOwnArea)
{
    MetalScratchBufferArea area;
    ASSERT_NE(device->GetScratchBuffer(GfxDeviceMetal::kScratchMain)->Reserve(1024, &area, 64), nullptr);
    cb().OverrideConstantBufferBindIndex(kMetalShaderVertex, 4, kMetalCbOverrideArea2, 128, area, 256);
    ASSERT_EQ(cb().GetRecordCount(), 1u);
    EXPECT_EQ(cb().GetRecord(0).key, MakeCbKey(0, 128));
    cb().SetBuffers();
    EXPECT_EQ(cb().GetBoundBuffer(kMetalShaderVertex, 4), area.buffer);
    EXPECT_EQ(cb().GetBoundOffset(kMetalShaderVertex, 4), area.offset + 256);
    // A record of another kind at that slot gives it up.
    cb().OverrideConstantBufferBindIndex(kMetalShaderVertex, 4, kMetalCbOverrideArea3, 64, area, 0);
    EXPECT_EQ(cb().GetRecord(0).bindIndex[kMetalShaderVertex], -1);
    EXPECT_EQ(cb().GetRecord(1).bindIndex[kMetalShaderVertex], 4);
}
TEST_F(MetalConstantBuffers, ABindingThatMovesAndComesBackReachesTheEncoderEachTime)
{
    // Batch-mode data in an area of its own, drawn from offsets that go
    // forward and come back: each draw must read its own, also when the
    // offset is one the slot held two draws before.
    MetalScratchBufferArea area;
    ASSERT_NE(device->GetScratchBuffer(GfxDeviceMetal::kScratchMain)->Reserve(1024, &area, 64), nullptr);
    auto encoder = OpenPass();
    const uint32_t offsets[] = {0, 256, 0, 512, 512, 256};
    for (uint32_t offset : offsets)
    {
        cb().OverrideConstantBufferBindIndex(kMetalShaderVertex, 4, kMetalCbOverrideArea2, 128, area, offset);
        cb().SetBuffers();
        cb().BindBuffers(false, kMetalShaderVertex, kMetalShaderVertex);
        encoder->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    }
    const std::vector<mtl::BoundResources> draws = RunPass();
    ASSERT_EQ(draws.size(), std::size(offsets));
    for (size_t i = 0; i < draws.size(); ++i)
    {
        EXPECT_EQ(draws[i].buffers[4], area.buffer) << "draw " << i;
        EXPECT_EQ(draws[i].bufferOffsets[4], area.offset + offsets[i]) << "draw " << i;
    }
}
TEST_F(MetalConstantBuffers, LongDataThatStaysTheSameKeepsItsBoundBlock)
{
    // The per-view globals: over a kilobyte, written before every draw.
    cb().RegisterConstantBuffer(MakeCbKey(9, 1088), 1088, false, kMetalShaderVertex, 0);
    std::vector<uint8_t> globals(1088);
    for (size_t i = 0; i < globals.size(); ++i)
        globals[i] = uint8_t(i * 7);
    EXPECT_TRUE(cb().WriteConstantIfChanged(0, 0, globals.data(), 1088));
    cb().SetBuffers();
    const uint32_t bound = cb().GetBlock(kMetalCbDefault).offset;
    EXPECT_FALSE(cb().WriteConstantIfChanged(0, 0, globals.data(), 1088)) << "nothing changed";
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).offset, bound);
    EXPECT_EQ(cb().GetBlock(kMetalCbDefault).state, 3);
    globals[1000] ^= 0xFF;
    EXPECT_TRUE(cb().WriteConstantIfChanged(0, 0, globals.data(), 1088));
    EXPECT_NE(cb().GetBlock(kMetalCbDefault).offset, bound) << "a changed byte: the block is copied";
    EXPECT_EQ(std::memcmp(cb().GetBlockCPUAddress(kMetalCbDefault), globals.data(), 1088), 0);
    const uint8_t* area = cb().GetBlock(kMetalCbDefault).area.GetCPUAddress();
    EXPECT_EQ(area[bound + 1000], uint8_t(uint8_t(1000 * 7))) << "the bound copy keeps what the earlier draw reads";
    EXPECT_FALSE(cb().WriteConstantIfChanged(0, 64, globals.data(), 1088)) << "past the buffer's end: dropped";
}
} // namespace ConstantBuffersMetalTestsFile

namespace ConstantBuffersMetalTestsFile
{
// The slots a draw binds are worked out once per change of the records:
// each way a record's binding can change reaches the next draw's slots.
TEST_F(MetalConstantBuffers, EachWayABindingChangesReachesTheNextBind)
{
    struct Case
    {
        const char* change;
        std::function<void(ConstantBuffersMetal&)> act;
        int stage, slot; // where record 1 is bound afterwards (-1: nowhere new)
        int goneStage, goneSlot; // a slot it must no longer be given
    };
    const Case cases[] = {
        {"a known key registered in another stage", [](ConstantBuffersMetal& c) { c.RegisterConstantBuffer(MakeCbKey(2, 100), 100, false, kMetalShaderFragment, 6); },
         kMetalShaderFragment, 6, -1, -1},
        {"a binding disabled", [](ConstantBuffersMetal& c) { c.DisableConstantBuffer(1, kMetalShaderVertex); }, -1, -1, kMetalShaderVertex, 1},
        {"new records at other slots",
         [](ConstantBuffersMetal& c) {
             c.ClearBindings();
             c.RegisterConstantBuffer(MakeCbKey(1, 20), 20, false, kMetalShaderVertex, 3);
             c.RegisterConstantBuffer(MakeCbKey(2, 100), 100, false, kMetalShaderVertex, 7);
         },
         kMetalShaderVertex, 7, kMetalShaderVertex, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        cb().ResetBuffers();
        cb().ClearBindings();
        RegisterThree();
        const uint32_t value = 1;
        ASSERT_TRUE(cb().WriteConstant(1, 0, &value, 4));
        cb().SetBuffers();
        ASSERT_NE(cb().GetBoundBuffer(kMetalShaderVertex, 1), nullptr);
        cb().ResetBuffers();
        c.act(cb());
        const uint32_t other = 2;
        ASSERT_TRUE(cb().WriteConstant(1, 0, &other, 4));
        cb().SetBuffers();
        if (c.stage >= 0)
        {
            EXPECT_EQ(cb().GetBoundBuffer(c.stage, c.slot), cb().GetBlock(kMetalCbDefault).area.buffer);
            EXPECT_EQ(cb().GetBoundOffset(c.stage, c.slot), uint64_t(cb().GetBlock(kMetalCbDefault).area.offset) + cb().GetBlock(kMetalCbDefault).offset +
                                                                cb().GetRecord(1).offset);
        }
        if (c.goneStage >= 0)
        {
            EXPECT_EQ(cb().GetBoundBuffer(c.goneStage, c.goneSlot), nullptr);
        }
    }
}
} // namespace ConstantBuffersMetalTestsFile
