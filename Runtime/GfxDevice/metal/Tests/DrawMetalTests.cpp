// The Metal device's draw path, read back from the work our Metal layer
// records per draw: the primitive, counts and index type of each draw kind
// with the pipeline, depth-stencil, raster, vertex-buffer, texture and
// sampler state bound at that moment; the dirty flags the setters raise;
// draws skipped without a pipeline; the sampler cache and texture binding.
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GfxBatchHeader.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/StereoConstantBuffers.h"
#include "Runtime/GfxDevice/Testing/ScopedBuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/DrawIndirectMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/GfxDevice/metal/TextureBindingMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/Math/Vector3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace DrawMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;

const char kVertexSource[] = "vertex VOut vertexMain(VIn in [[stage_in]]) { return VOut(); }\n";
const char kFragmentSource[] = "fragment FOut fragmentMain(FIn in [[stage_in]]) { return FOut(); }\n";

std::vector<uint8_t> Blob(const std::string& entry, const std::string& source)
{
    GpuProgramMetal::BlobHeader h;
    h.pointSizeWord = 1; // no point size written
    return WriteMetalShaderBlob(h, entry, source);
}

// A device drawing into a 4 x 4 colour target (with or without a depth
// target) with one vertex and one fragment program and a position stream.
struct DrawFixture : testing::Test
{
    DrawFixture() : params{GpuProgramParameters(kMemGfxDevice), GpuProgramParameters(kMemGfxDevice)}
    {
        const std::vector<uint8_t> vb = Blob("vertexMain", kVertexSource);
        const std::vector<uint8_t> fb = Blob("fragmentMain", kFragmentSource);
        vertex = CreateMetalShaderZezadoDad(23, vb.data(), vb.size());
        fragment = CreateMetalShaderZezadoDad(24, fb.data(), fb.size());
        vertex->SetLabel("TestVertex");
        VertexChannelsInfo channels{};
        channels.channels[0] = VertexChannelInfo{0, 0, 0, 3};
        decl = std::make_unique<VertexDeclarationMetal>(channels);
        color = d.Color(4, 4);
        depth = d.Depth(4, 4);
        raster = d.device->CreateRasterState(GfxRasterState());
        d.device->SetRasterState(raster);
        vertexBuffer = MakeBuffer(12 * 6, 12, kGfxBufferTargetVertex);
        UseShaders(vertex, fragment);
    }
    ~DrawFixture() override
    {
        for (GfxBuffer* b : buffers)
            d.device->DeleteBuffer(b);
        d.device->SetShadersThreadable(nullptr, nullptr, nullptr);
        ZELTO_DELETE(vertex, kMemGfxDevice);
        ZELTO_DELETE(fragment, kMemGfxDevice);
    }
    // `count` 4 x 4 textures, texture i filled with (i + 1) * `shade`.
    std::vector<TextureID> MakeTextures(int count, uint8_t shade)
    {
        std::vector<TextureID> ids;
        for (int i = 0; i < count; ++i)
        {
            ids.push_back(d.device->CreateTextureID());
            const std::vector<uint8_t> texels(4 * 4 * 4, uint8_t(shade * (i + 1)));
            EXPECT_TRUE(d.device->GetTextures().UploadTexture2D(ids.back(), kTexDim2D, texels.data(), texels.size(), 4, 4, kFormatRGBA8_UNorm, 1,
                                                                d.device->GetResourceVersion()));
        }
        return ids;
    }
    // After the last draw: the pass run, the binding's references and the
    // textures let go.
    void DropTextures(const std::vector<TextureID>& ids)
    {
        d.device->GetContext().EndEncoding();
        d.Run();
        d.device->GetTextureBinding().ResetBindingState(0, TextureBindingMetal::kStageCount - 1);
        for (TextureID id : ids)
        {
            d.device->DeleteTexture(id);
            d.device->FreeTextureID(id);
        }
    }
    GfxBuffer* MakeBuffer(uint64_t size, uint32_t stride, GfxBufferTarget target)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.stride = stride;
        desc.target = target;
        GfxBuffer* b = d.device->AllocateBufferInternal(desc);
        std::vector<uint8_t> zeros(size_t(size), 0);
        d.device->InitializeBufferInternal(b, zeros.data(), kGfxUpdateBufferConsumeNow);
        buffers.push_back(b);
        return b;
    }
    // The programs with the fixture's sets (another vertex set where
    // given), and a value stream per stage, or none for both.
    void UseShaders(GpuProgramMetal* v, GpuProgramMetal* f, const uint8_t* vertexValues = nullptr, const uint8_t* fragmentValues = nullptr,
                    const GpuProgramParameters* vertexSet = nullptr, const GpuProgramParameters* fragmentSet = nullptr)
    {
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* p[kShaderTypeCount] = {};
        const uint8_t* values[kShaderTypeCount] = {};
        programs[kShaderVertex] = v;
        programs[kShaderFragment] = f;
        p[kShaderVertex] = vertexSet != nullptr ? vertexSet : &params[0];
        p[kShaderFragment] = fragmentSet != nullptr ? fragmentSet : &params[1];
        values[kShaderVertex] = vertexValues;
        values[kShaderFragment] = fragmentValues;
        const bool any = vertexValues != nullptr || fragmentValues != nullptr;
        d.device->SetShadersThreadable(programs, p, any ? values : nullptr);
    }
    void Target(bool withDepth) { d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, withDepth ? depth : nullptr)); }
    void Draw(const DrawBuffersRange& range, GfxBuffer* indexBuffer = nullptr, unsigned int indexStride = 0)
    {
        GfxBuffer* streams[1] = {vertexBuffer};
        d.device->DrawBuffers(indexBuffer, indexStride, streams, nullptr, 1, &range, 1, decl.get());
    }
    // Runs what was recorded and returns the draws of the frame.
    std::vector<mtl::RecordedWork> Run()
    {
        std::shared_ptr<mtl::CommandBuffer> buffer = d.device->GetContext().GetCommandBuffer(false);
        d.Run();
        return buffer != nullptr ? buffer->Work() : std::vector<mtl::RecordedWork>();
    }

    SurfaceDevice d;
    GpuProgramParameters params[2];
    GpuProgramMetal* vertex = nullptr;
    GpuProgramMetal* fragment = nullptr;
    std::unique_ptr<VertexDeclarationMetal> decl;
    RenderSurfaceMetal* color = nullptr;
    RenderSurfaceMetal* depth = nullptr;
    DeviceRasterState* raster = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    std::vector<GfxBuffer*> buffers;
};

TEST_F(DrawFixture, EachTopologyDrawsItsMetalPrimitiveAndCountsItsPrimitives)
{
    struct Case { GfxPrimitiveType topology; uint32_t vertices; mtl::PrimitiveType metal; uint64_t primitives; };
    const Case cases[] = {
        {kPrimitiveTriangles, 6, mtl::kPrimitiveTriangle, 2},     {kPrimitiveTriangleStrip, 5, mtl::kPrimitiveTriangleStrip, 3},
        {kPrimitiveTriangleStrip, 1, mtl::kPrimitiveTriangleStrip, 0}, {kPrimitiveQuads, 8, mtl::kPrimitiveTriangle, 4},
        {kPrimitiveLines, 6, mtl::kPrimitiveLine, 3},             {kPrimitiveLineStrip, 4, mtl::kPrimitiveLineStrip, 3},
        {kPrimitivePoints, 5, mtl::kPrimitivePoint, 5},
    };
    Target(false);
    for (const Case& c : cases)
    {
        d.device->ResetFrameStats();
        DrawBuffersRange range;
        range.topology = c.topology;
        range.vertexCount = c.vertices;
        range.firstVertex = 1;
        Draw(range);
        EXPECT_EQ(d.device->GetFrameStats().GetDraw().primitives, c.primitives) << c.topology << " " << c.vertices;
        EXPECT_EQ(d.device->GetFrameStats().GetDraw().vertices, c.vertices);
        EXPECT_EQ(d.device->GetFrameStats().GetDraw().drawOperations, 1u);
    }
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), std::size(cases));
    for (size_t i = 0; i < work.size(); ++i)
    {
        EXPECT_EQ(work[i].kind, mtl::RecordedWork::kDraw);
        EXPECT_EQ(work[i].primitive, cases[i].metal) << i;
        EXPECT_EQ(work[i].vertexStart, 1u);
        EXPECT_EQ(work[i].vertexCount, cases[i].vertices);
        EXPECT_EQ(work[i].instanceCount, 1u) << "instance count 0 draws one instance";
        EXPECT_NE(work[i].renderPipeline, nullptr);
        EXPECT_NE(work[i].vertex->buffers[0], nullptr) << "the stream sits after the program's buffers (none here)";
    }
}

TEST_F(DrawFixture, IndexStrideChoosesTheIndexTypeAndTheOffsetIsTheFirstIndexByte)
{
    GfxBuffer* wide = MakeBuffer(64, 4, kGfxBufferTargetIndex);
    GfxBuffer* narrow = MakeBuffer(64, 2, kGfxBufferTargetIndex);
    Target(false);
    DrawBuffersRange range;
    range.indexCount = 6;
    range.firstIndexByte = 8;
    range.instanceCount = 3;
    Draw(range, wide, 0);   // stride 0: the buffer's own
    Draw(range, narrow, 2);
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(work[0].kind, mtl::RecordedWork::kDrawIndexed);
    EXPECT_EQ(work[0].indexType, 1u);
    EXPECT_EQ(work[1].indexType, 0u);
    EXPECT_EQ(work[0].indexCount, 6u);
    EXPECT_EQ(work[0].instanceCount, 3u);
    EXPECT_EQ(work[0].indexOffset % 64, 8u) << "first index byte past the version's placement";
    EXPECT_EQ(d.device->GetFrameStats().GetDraw().primitives, 2u * 2 * 3);
}

TEST_F(DrawFixture, NullGeometryDrawsHonourInstancesAndTheFirstIndex)
{
    GfxBuffer* indices = MakeBuffer(64, 2, kGfxBufferTargetIndex);
    Target(false);
    d.device->DrawNullGeometry(kPrimitiveTriangles, 3, 0);
    d.device->DrawIndexedNullGeometry(kPrimitiveTriangles, indices, 6, 2, 5);
    d.device->DrawIndexedNullGeometry(kPrimitiveTriangles, nullptr, 6, 2, 5); // nothing
    d.device->DrawNullGeometry(kPrimitiveTriangles, -3, 1);                    // nothing
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(work[0].kind, mtl::RecordedWork::kDraw);
    EXPECT_EQ(work[0].vertexCount, 3u);
    EXPECT_EQ(work[0].instanceCount, 1u);
    EXPECT_EQ(work[1].kind, mtl::RecordedWork::kDrawIndexed);
    EXPECT_EQ(work[1].instanceCount, 2u);
    EXPECT_EQ(work[1].indexOffset % 64, 10u) << "first index 5 of 16-bit indices";
    EXPECT_EQ(d.device->GetFrameStats().GetDraw().drawOperations, 2u);
}

TEST_F(DrawFixture, WithoutAPipelineTheDrawIsSkippedAndItsStateKept)
{
    Target(false);
    UseShaders(nullptr, fragment);
    DrawBuffersRange range;
    range.vertexCount = 3;
    Draw(range);
    d.device->DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    EXPECT_TRUE(d.device->GetContext().GetDeviceState().rasterStateDirty) << "the next draw retries";
    EXPECT_TRUE(d.device->GetContext().GetDeviceState().depthStencilDirty);
    EXPECT_EQ(d.device->GetFrameStats().GetDraw().drawCalls, 0u);
    Draw(range, nullptr, 0);
    UseShaders(vertex, fragment);
    Draw(range);
    const std::vector<mtl::RecordedWork> work = Run();
    EXPECT_EQ(work.size(), 1u);
    EXPECT_FALSE(d.device->GetContext().GetDeviceState().rasterStateDirty);
}

TEST_F(DrawFixture, DepthStencilStateOnlyWithADepthTargetButTheStencilReferenceAlways)
{
    DeviceDepthState* ds = d.device->CreateDepthState(GfxDepthState());
    d.device->SetDepthState(ds);
    d.device->SetStencilState(d.device->CreateStencilState(GfxStencilState()), 5);
    Target(false);
    DrawBuffersRange range;
    range.vertexCount = 3;
    Draw(range);
    std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].depthStencil, nullptr);
    EXPECT_EQ(work[0].stencilReference, 5u);

    d.device->SetStencilState(d.device->CreateStencilState(GfxStencilState()), 7);
    Target(true);
    Draw(range);
    work = Run();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_NE(work[0].depthStencil, nullptr);
    EXPECT_EQ(work[0].stencilReference, 7u);
}

TEST_F(DrawFixture, RasterStateFollowsForcedCullWindingBiasAndWireframe)
{
    GfxRasterState front;
    front.cullMode = kCullFront;
    front.depthBias = 2;
    front.slopeScaledDepthBias = 1.5f;
    d.device->SetRasterState(d.device->CreateRasterState(front));
    d.device->SetGlobalDepthBias(1.0f, 0.25f);
    Target(false);
    DrawBuffersRange range;
    range.vertexCount = 3;
    Draw(range);                                  // the raster state's own
    d.device->SetForceCullMode(kCullOff);
    d.device->SetBackfaceMode(true);
    d.device->SetWireframe(true);
    Draw(range);                                  // forced off, flipped winding, lines
    d.device->SetUserBackfaceMode(true);
    d.device->SetForceCullMode(kCullUnknown);
    Draw(range);                                  // both flips cancel; raster cull again
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 3u);
    EXPECT_EQ(work[0].cullMode, 1u);
    EXPECT_EQ(work[0].frontFacing, 0u);
    EXPECT_EQ(work[0].fillMode, 0u);
    EXPECT_FLOAT_EQ(work[0].depthBias, -3.0f);
    EXPECT_FLOAT_EQ(work[0].slopeScale, -1.75f);
    EXPECT_EQ(work[1].cullMode, 0u);
    EXPECT_EQ(work[1].frontFacing, 1u);
    EXPECT_EQ(work[1].fillMode, 1u);
    EXPECT_EQ(work[2].cullMode, 1u);
    EXPECT_EQ(work[2].frontFacing, 0u);
}

TEST_F(DrawFixture, SettersMarkOnlyChangedStateDirty)
{
    DeviceStateMetal& state = d.device->GetContext().GetDeviceState();
    struct Case { const char* what; void (*set)(GfxDeviceMetal&, bool); bool raster; bool depthStencil; };
    const Case cases[] = {
        {"backface", [](GfxDeviceMetal& g, bool v) { g.SetBackfaceMode(v); }, true, true},
        {"user backface", [](GfxDeviceMetal& g, bool v) { g.SetUserBackfaceMode(v); }, true, true},
        {"invert projection", [](GfxDeviceMetal& g, bool v) { g.SetInvertProjectionMatrix(v); }, true, true},
        {"wireframe", [](GfxDeviceMetal& g, bool v) { g.SetWireframe(v); }, true, false},
        {"forced cull", [](GfxDeviceMetal& g, bool v) { g.SetForceCullMode(v ? kCullFront : kCullUnknown); }, true, false},
    };
    for (const Case& c : cases)
    {
        c.set(*d.device, false);
        state.rasterStateDirty = state.depthStencilDirty = false;
        c.set(*d.device, false);
        EXPECT_FALSE(state.rasterStateDirty) << c.what << ": the same value again";
        EXPECT_FALSE(state.depthStencilDirty) << c.what;
        c.set(*d.device, true);
        EXPECT_EQ(state.rasterStateDirty, c.raster) << c.what;
        EXPECT_EQ(state.depthStencilDirty, c.depthStencil) << c.what;
        c.set(*d.device, false);
    }
    state.rasterStateDirty = false;
    d.device->SetGlobalDepthBias(0.0f, 0.0f);
    d.device->SetGlobalDepthBias(0.0f, 0.0f);
    EXPECT_TRUE(state.rasterStateDirty) << "a depth bias always marks the raster state";
}

TEST_F(DrawFixture, TexturesAndSamplersAreBoundAtTheDrawAndOnlyChangesAreSentAgain)
{
    Target(false);
    const TextureID missing(123457);
    GfxTextureParam t[2] = {};
    t[0].index = 3;
    t[0].samplerIndex = 1;
    t[0].textureID = missing;
    t[1].index = 7;
    t[1].samplerIndex = -1;
    t[1].textureID = missing;
    d.device->SetTextures(kShaderFragment, 2, t);
    const TextureBindingMetal& binding = d.device->GetTextureBinding();
    EXPECT_EQ(binding.GetDirtyTextures(2), (uint64_t(1) << 3) | (uint64_t(1) << 7)) << "the two slots set, none between";
    EXPECT_EQ(binding.GetDirtySamplers(2), 1u << 1);
    DrawBuffersRange range;
    range.vertexCount = 3;
    Draw(range);
    EXPECT_EQ(binding.GetDirtyTextures(2), 0u) << "sent with the draw";
    EXPECT_EQ(binding.GetBoundTextures(2), (uint64_t(1) << 3) | (uint64_t(1) << 7));
    d.device->SetTextures(kShaderFragment, 2, t);
    EXPECT_EQ(binding.GetDirtyTextures(2), 0u) << "the same texture and sampler again";
    EXPECT_EQ(binding.GetDirtySamplers(2), 0u);
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].fragment->textures[3], TexturesMetal::GetDummyTexture()) << "a texture without a native one draws the dummy";
    EXPECT_EQ(work[0].fragment->textures[7], TexturesMetal::GetDummyTexture());
    EXPECT_EQ(work[0].fragment->textures[5], nullptr);
    ASSERT_NE(work[0].fragment->samplers[1], nullptr);
    EXPECT_EQ(work[0].fragment->samplers[1]->desc.minFilter, 0u) << "point";
    EXPECT_EQ(work[0].fragment->samplers[1]->desc.sAddress, 0u) << "clamp";

    TextureBindingMetal own;
    EXPECT_FALSE(own.SetTexture(2, 0, 0, TextureID(), d.device->GetResourceVersion())) << "id 0 binds nothing";
    EXPECT_EQ(own.GetSlotTexture(2, 0), nullptr);

    // A graphics-job worker starts from a copy of the main binding: the
    // same textures, named by the same ids.
    TextureBindingMetal worker;
    worker.CopyFrom(binding);
    for (int slot : {3, 7})
    {
        EXPECT_EQ(worker.GetSlotTexture(2, slot), binding.GetSlotTexture(2, slot)) << "slot " << slot;
        EXPECT_EQ(worker.GetSlotTextureId(2, slot), missing) << "slot " << slot;
    }
    EXPECT_EQ(worker.GetSlotTextureId(2, 5), TextureID());
}

TEST_F(DrawFixture, ANewPassSendsEveryBoundTextureAndThePipelineAgain)
{
    GfxTextureParam t{};
    t.index = 2;
    t.samplerIndex = 2;
    t.textureID = TextureID(123458);
    d.device->SetTextures(kShaderFragment, 1, &t);
    Target(false);
    DrawBuffersRange range;
    range.vertexCount = 3;
    Draw(range);
    std::vector<mtl::RecordedWork> work = Run();
    Target(false);
    Draw(range);
    work = Run();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_NE(work[0].renderPipeline, nullptr);
    EXPECT_NE(work[0].fragment->textures[2], nullptr) << "a new encoder starts empty";
    EXPECT_NE(work[0].fragment->samplers[2], nullptr);
}

// Only the slots that changed are sent between draws; whatever the change,
// every draw must see what a full re-bind of the binding's table onto a
// fresh encoder would give: each texture and sampler slot as the table
// holds it, the slots never set empty.
TEST_F(DrawFixture, EachTextureChangeBetweenDrawsGivesTheDrawWhatAFullRebindGives)
{
    const std::vector<TextureID> ids = MakeTextures(3, 0x30);
    ASSERT_FALSE(HasFailure());
    auto set = [&](ShaderType stage, int slot, int sampler, TextureID id) {
        const GfxTextureParam t{slot, sampler, 0, id};
        d.device->SetTextures(stage, 1, &t);
    };
    GfxTextureSamplingParams bilinear;
    bilinear.filterMode = 1;
    bilinear.wrapU = bilinear.wrapV = bilinear.wrapW = 0;
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"another texture in a slot", [&] { set(kShaderFragment, 2, 2, ids[1]); }},
        {"the same texture again", [&] { set(kShaderFragment, 2, 2, ids[0]); }},
        {"two slots apart, the one between untouched", [&] {
             set(kShaderFragment, 0, 0, ids[1]);
             set(kShaderFragment, 5, 3, ids[2]);
         }},
        {"a slot changed and changed back before the draw", [&] {
             set(kShaderFragment, 2, 2, ids[2]);
             set(kShaderFragment, 2, 2, ids[0]);
         }},
        {"the vertex stage", [&] { set(kShaderVertex, 1, 1, ids[2]); }},
        {"both stages", [&] {
             set(kShaderVertex, 1, 1, ids[1]);
             set(kShaderFragment, 2, 2, ids[2]);
         }},
        {"another sampler for the same texture", [&] {
             d.device->SetTextureSamplingParams(ids[0], bilinear);
             set(kShaderFragment, 2, 2, ids[0]);
         }},
        {"a texture slot without a sampler", [&] { set(kShaderFragment, 7, -1, ids[1]); }},
        {"the bound texture destroyed", [&] { d.device->DeleteTexture(ids[0]); }},
        {"the destroyed texture's id set again", [&] { set(kShaderFragment, 2, 2, ids[0]); }},
        {"the encoder ended (the next draw begins another)", [&] { d.device->GetContext().EndEncoding(); }},
        {"another target, then a change", [&] {
             Target(false);
             set(kShaderFragment, 4, 4, ids[2]);
         }},
        {"a worker-thread copy drawn from", [&] {
             TextureBindingMetal worker;
             worker.CopyFrom(d.device->GetTextureBinding());
             d.device->GetTextureBinding().ResetBindingState(0, TextureBindingMetal::kStageCount - 1);
             d.device->GetTextureBinding().CopyFrom(worker);
             set(kShaderFragment, 3, 3, ids[1]);
         }},
    };
    DrawBuffersRange range;
    range.vertexCount = 3;
    const TextureBindingMetal& binding = d.device->GetTextureBinding();
    set(kShaderFragment, 2, 2, ids[0]);
    Target(false);
    Draw(range);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The change between two draws of one encoder (a new one where the
        // change ends it), and a draw after it that changes nothing.
        Draw(range);
        c.change();
        Draw(range);
        Draw(range);
        const std::shared_ptr<mtl::CommandBuffer> buffer = d.device->GetContext().GetCommandBuffer(false);
        ASSERT_NE(buffer, nullptr);
        d.device->GetContext().EndEncoding();
        d.Run();
        const std::vector<mtl::RecordedWork> work = buffer->Work();
        ASSERT_GE(work.size(), 2u);
        for (size_t w = work.size() - 2; w < work.size(); ++w)
            for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
            {
                const mtl::BoundResources& bound = stage == kShaderVertex ? *work[w].vertex : *work[w].fragment;
                for (int slot = 0; slot < int(bound.textures.size()); ++slot)
                    EXPECT_EQ(bound.textures[size_t(slot)], binding.GetSlotTexture(stage, slot)) << "draw " << w << " stage " << stage << " texture slot " << slot;
                for (int slot = 0; slot < int(bound.samplers.size()); ++slot)
                    EXPECT_EQ(bound.samplers[size_t(slot)], binding.GetSlotSampler(stage, slot)) << "draw " << w << " stage " << stage << " sampler slot " << slot;
            }
        EXPECT_EQ(binding.GetDirtyTextures(kShaderVertex) | binding.GetDirtyTextures(kShaderFragment), 0u) << "every change was sent";
        EXPECT_EQ(binding.GetDirtySamplers(kShaderVertex) | binding.GetDirtySamplers(kShaderFragment), 0u);
        Target(false);
        Draw(range);
    }
    EXPECT_EQ(binding.GetSlotTexture(kShaderFragment, 2), TexturesMetal::GetDummyTexture()) << "a destroyed texture's id draws the dummy";
    DropTextures(ids);
}

// A set that repeats what a slot holds is skipped on the binding's memory
// of its last set; whatever changed between, the binding must hold what
// the same sets give a binding that remembers nothing (each of its sets
// made at an epoch of its own), and mark every slot whose texture or
// sampler that changed.
TEST_F(DrawFixture, SettingTexturesAgainAfterEachKindOfChangeHoldsWhatSetsWithoutMemoryGive)
{
    const std::vector<TextureID> ids = MakeTextures(4, 0x20);
    ASSERT_FALSE(HasFailure());
    auto upload = [&](TextureID id, int size, uint64_t version) {
        const std::vector<uint8_t> texels(size_t(size * size * 4), uint8_t(size));
        ASSERT_TRUE(d.device->GetTextures().UploadTexture2D(id, kTexDim2D, texels.data(), texels.size(), size, size, kFormatRGBA8_UNorm, 1, version));
    };
    GfxTextureSamplingParams point;
    point.filterMode = 0;
    point.wrapU = point.wrapV = point.wrapW = 1;
    GfxTextureSamplingParams trilinear;
    trilinear.filterMode = 2;
    trilinear.wrapU = trilinear.wrapV = trilinear.wrapW = 0;
    trilinear.hasMipMaps = true;
    // A draw's sets, given again after each change; the last entry of the
    // fragment stage shares sampler slot 2 with the first.
    struct Set
    {
        ShaderType stage;
        int slot, sampler;
        TextureID id;
    };
    std::vector<Set> steady = {{kShaderFragment, 2, 2, ids[0]}, {kShaderFragment, 5, 3, ids[1]}, {kShaderVertex, 1, 1, ids[2]}};
    std::vector<Set> history;
    auto give = [&](const Set& set) {
        const GfxTextureParam t{set.slot, set.sampler, 0, set.id};
        d.device->SetTextures(set.stage, 1, &t);
        history.push_back(set);
    };
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"the sampling of a bound texture", [&] { d.device->SetTextureSamplingParams(ids[0], point); }},
        // The key's last bytes alone: a compare of part of the key misses them.
        {"the anisotropy of a bound texture's sampling alone", [&] {
             GfxTextureSamplingParams p = point;
             p.anisotropy = 4;
             d.device->SetTextureSamplingParams(ids[0], p);
         }},
        {"the mip flag of a bound texture's sampling alone", [&] {
             GfxTextureSamplingParams p = point;
             p.anisotropy = 4;
             p.hasMipMaps = true;
             d.device->SetTextureSamplingParams(ids[0], p);
         }},
        {"a bound texture uploaded at another size", [&] { upload(ids[1], 8, d.device->GetResourceVersion()); }},
        {"a version valid from the next resource version on", [&] { upload(ids[2], 16, d.device->GetResourceVersion() + 1); }},
        {"the resource version moved onto it", [&] { d.device->BumpResourceVersion(); }},
        {"a bound texture destroyed", [&] { d.device->DeleteTexture(ids[0]); }},
        {"the destroyed id uploaded again", [&] { upload(ids[0], 4, d.device->GetResourceVersion()); }},
        {"the host's native texture for a bound id", [&] {
             mtl::TextureDescriptor desc = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 2, 2, false);
             Metal_UpdateNativeTexture(ids[2], metal::g_Device->NewTexture(desc).get());
         }},
        {"the versions the GPU passed destroyed", [&] {
             d.device->BumpResourceVersion();
             d.device->GetTextures().DestroyUnusedTextureVersions(d.device->GetResourceVersion());
         }},
        {"a version of another bound texture for the next resource version", [&] { upload(ids[1], 2, d.device->GetResourceVersion() + 1); }},
        // Only the map's clean-up changes what the id gives: the newer
        // version is the oldest left.
        {"the version in use destroyed, the newer one left",
         [&] { d.device->GetTextures().DestroyUnusedTextureVersions(d.device->GetResourceVersion()); }},
        {"another sampler key in a shared sampler slot, once", [&] { give({kShaderFragment, 6, 2, ids[3]}); }},
        {"a bound texture in another sampler slot", [&] { steady[1].sampler = 4; }},
        {"another id in a slot and back", [&] { give({kShaderFragment, 2, 2, ids[3]}); }},
        {"a sampler slot out of range, then one whose low bits it shares", [&] {
             give({kShaderFragment, 7, 256 + 9, ids[1]});
             give({kShaderFragment, 7, 9, ids[1]});
         }},
        {"a stage of the binding reset", [&] {
             d.device->GetTextureBinding().ResetBindingState(kShaderVertex, kShaderVertex);
             history.erase(std::remove_if(history.begin(), history.end(), [](const Set& set) { return set.stage == kShaderVertex; }), history.end());
         }},
        {"copied back from a worker's copy", [&] {
             TextureBindingMetal worker;
             worker.CopyFrom(d.device->GetTextureBinding());
             d.device->GetTextureBinding().ResetBindingState(0, TextureBindingMetal::kStageCount - 1);
             d.device->GetTextureBinding().CopyFrom(worker);
         }},
    };
    // Before the sets: a change of sampling alone moves every memo on.
    d.device->SetTextureSamplingParams(ids[3], trilinear);
    const TextureBindingMetal& binding = d.device->GetTextureBinding();
    DrawBuffersRange range;
    range.vertexCount = 3;
    Target(false);
    for (const Set& set : steady)
        give(set);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Sent: only what the change and the sets after it mark is dirty.
        Draw(range);
        std::shared_ptr<mtl::Texture> before[3][TextureBindingMetal::kTextureSlots];
        std::shared_ptr<mtl::SamplerState> beforeSamplers[3][TextureBindingMetal::kSamplerSlots];
        for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
        {
            for (int slot = 0; slot < TextureBindingMetal::kTextureSlots; ++slot)
                before[stage][slot] = binding.GetSlotTexture(stage, slot);
            for (int slot = 0; slot < TextureBindingMetal::kSamplerSlots; ++slot)
                beforeSamplers[stage][slot] = binding.GetSlotSampler(stage, slot);
        }
        c.change();
        for (const Set& set : steady)
            give(set);

        TextureBindingMetal reference;
        const uint64_t version = d.device->GetResourceVersion();
        for (const Set& set : history)
        {
            // A set at another version first: the real one finds no memory.
            reference.SetTexture(TextureBindingMetal::kStageCount, 0, -1, set.id, version + 1);
            reference.SetTexture(set.stage, set.slot, set.sampler, set.id, version);
        }
        for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
        {
            for (int slot = 0; slot < TextureBindingMetal::kTextureSlots; ++slot)
            {
                EXPECT_EQ(binding.GetSlotTexture(stage, slot), reference.GetSlotTexture(stage, slot)) << "stage " << stage << " texture slot " << slot;
                EXPECT_EQ(binding.GetSlotTextureId(stage, slot), reference.GetSlotTextureId(stage, slot)) << "stage " << stage << " texture slot " << slot;
                if (binding.GetSlotTexture(stage, slot) != before[stage][slot])
                {
                    EXPECT_NE(binding.GetDirtyTextures(stage) & (uint64_t(1) << slot), 0u) << "stage " << stage << " changed texture slot " << slot;
                }
            }
            for (int slot = 0; slot < TextureBindingMetal::kSamplerSlots; ++slot)
            {
                EXPECT_EQ(binding.GetSlotSampler(stage, slot), reference.GetSlotSampler(stage, slot)) << "stage " << stage << " sampler slot " << slot;
                if (binding.GetSlotSampler(stage, slot) != beforeSamplers[stage][slot])
                {
                    EXPECT_NE(binding.GetDirtySamplers(stage) & (uint32_t(1) << slot), 0u) << "stage " << stage << " changed sampler slot " << slot;
                }
            }
        }
        reference.ResetBindingState(0, TextureBindingMetal::kStageCount - 1);
    }
    DropTextures(ids);
}

// Same-state draws take the pipeline of the last lookup; any change of
// the key (the programs, the blend state) or a new program at an earlier
// one's address draws with the pipeline of what is bound now.
TEST_F(DrawFixture, EachDrawHasThePipelineOfItsOwnProgramsAndState)
{
    const std::vector<uint8_t> ob = Blob("otherMain", "vertex VOut otherMain(VIn in [[stage_in]]) { return VOut(); }\n");
    GpuProgramMetal* other = CreateMetalShaderZezadoDad(23, ob.data(), ob.size());
    GfxBlendState redOnly;
    redOnly.renderTarget[0].writeMask = 1;
    const DeviceBlendState* opaque = d.device->CreateBlendState(GfxBlendState());
    const DeviceBlendState* red = d.device->CreateBlendState(redOnly);
    Target(false);
    DrawBuffersRange range;
    range.vertexCount = 3;
    const auto drawWith = [&](GpuProgramMetal* v, const DeviceBlendState* blend) {
        UseShaders(v, fragment);
        d.device->SetBlendState(blend);
        Draw(range);
    };
    drawWith(vertex, opaque);
    drawWith(vertex, opaque);
    drawWith(other, opaque);
    drawWith(vertex, opaque);
    drawWith(vertex, red);
    drawWith(vertex, opaque);

    // A program made where an earlier one was: the same key, another program.
    alignas(GpuProgramMetal) unsigned char place[sizeof(GpuProgramMetal)];
    GpuProgramMetal* first = new (place) GpuProgramMetal();
    const char firstSource[] = "vertex VOut firstMain(VIn in [[stage_in]]) { return VOut(); }\n";
    ASSERT_TRUE(first->CreateFromSource(GpuProgramMetal::kStageVertex, firstSource, sizeof(firstSource) - 1, "firstMain"));
    drawWith(first, opaque);
    UseShaders(vertex, fragment);
    first->~GpuProgramMetal();
    GpuProgramMetal* second = new (place) GpuProgramMetal();
    const char secondSource[] = "vertex VOut secondMain(VIn in [[stage_in]]) { return VOut(); }\n";
    ASSERT_TRUE(second->CreateFromSource(GpuProgramMetal::kStageVertex, secondSource, sizeof(secondSource) - 1, "secondMain"));
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    drawWith(second, opaque);
    UseShaders(vertex, fragment);
    const std::vector<mtl::RecordedWork> work = Run();
    second->~GpuProgramMetal();
    ZELTO_DELETE(other, kMemGfxDevice);

    const struct
    {
        const char* vertexEntry;
        uint32_t writeMask;
    } expected[] = {{"vertexMain", 15}, {"vertexMain", 15}, {"otherMain", 15}, {"vertexMain", 15},
                    {"vertexMain", 1},   {"vertexMain", 15}, {"firstMain", 15}, {"secondMain", 15}};
    ASSERT_EQ(work.size(), std::size(expected));
    for (size_t i = 0; i < work.size(); ++i)
    {
        SCOPED_TRACE("draw " + std::to_string(i));
        ASSERT_NE(work[i].renderPipeline, nullptr);
        ASSERT_NE(work[i].renderPipeline->desc.vertexFunction, nullptr);
        EXPECT_EQ(work[i].renderPipeline->desc.vertexFunction->name(), expected[i].vertexEntry);
        EXPECT_EQ(work[i].renderPipeline->desc.colorAttachments[0].writeMask, expected[i].writeMask);
    }
    // Same-state draws share one pipeline.
    EXPECT_EQ(work[0].renderPipeline, work[1].renderPipeline);
    EXPECT_EQ(work[0].renderPipeline, work[3].renderPipeline);
}

// The programs of a set are the Metal ones; any other engine program (a
// program of another device) is not drawn with.
TEST(GpuProgramMetalCast, OnlyMetalProgramsAreTakenForMetal)
{
    struct OtherProgram final : GpuProgram
    {
    };
    GpuProgramMetal metal;
    OtherProgram other;
    EXPECT_EQ(GpuProgramMetal::FromProgram(&metal), &metal);
    EXPECT_EQ(GpuProgramMetal::FromProgram(&other), nullptr);
    EXPECT_EQ(GpuProgramMetal::FromProgram(nullptr), nullptr);
}

TEST_F(DrawFixture, TheDeviceGivesOneDeclarationPerLayoutThatDrawsLikeAnyOther)
{
    VertexChannelsInfo channels{};
    channels.channels[0] = VertexChannelInfo{0, 0, 0, 3};
    VertexDeclaration* a = d.device->GetVertexDeclaration(channels);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(d.device->GetVertexDeclaration(channels), a);
    channels.channels[4] = VertexChannelInfo{0, 12, 0, 2};
    EXPECT_NE(d.device->GetVertexDeclaration(channels), a);
    EXPECT_EQ(static_cast<VertexDeclarationMetal*>(a)->GetChannels().channels[0].dimension, 3);
    Target(false);
    DrawBuffersRange range;
    range.vertexCount = 3;
    GfxBuffer* streams[1] = {vertexBuffer};
    d.device->DrawBuffers(nullptr, 0, streams, nullptr, 1, &range, 1, a);
    d.device->DrawBuffers(nullptr, 0, streams, nullptr, 1, &range, 1, nullptr); // nothing without a declaration
    EXPECT_EQ(Run().size(), 1u);
}

TEST_F(DrawFixture, AClearInsideAnOpenPassDrawsAQuadWithTheStencilAskedForAndPutsTheStateBack)
{
    const DeviceBlendState* blend = d.device->CreateBlendState(GfxBlendState());
    d.device->SetBlendState(blend);
    d.device->SetStencilState(d.device->CreateStencilState(GfxStencilState()), 3);
    d.device->SetWireframe(true);
    Target(true);
    DrawBuffersRange range;
    range.vertexCount = 3;
    Draw(range);
    ASSERT_NE(d.device->GetContext().GetRenderEncoder(), nullptr);
    d.device->Clear(kGfxClearDepthStencil, ColorRGBAf(1, 0, 0, 1), 0.25f, 0x5A);
    EXPECT_NE(d.device->GetContext().GetRenderEncoder(), nullptr) << "the pass goes on";
    EXPECT_EQ(d.device->GetProgram(kShaderVertex), vertex) << "the engine's programs are back";
    EXPECT_EQ(d.device->GetBlendState(), blend);
    EXPECT_EQ(d.device->GetContext().GetDeviceState().stencilRef, 3);
    EXPECT_TRUE(d.device->GetWireframe());
    Draw(range);
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 3u);
    const mtl::RecordedWork& clear = work[1];
    EXPECT_EQ(clear.stencilReference, 0x5Au) << "the stencil value asked for";
    ASSERT_NE(clear.depthStencil, nullptr);
    EXPECT_EQ(clear.fillMode, 0u) << "never a wireframe clear";
    EXPECT_EQ(clear.cullMode, 0u);
    ASSERT_NE(clear.renderPipeline, nullptr);
    EXPECT_EQ(clear.renderPipeline->desc.colorAttachments[0].writeMask, 0u) << "depth and stencil only: colour untouched";
    EXPECT_EQ(work[2].stencilReference, 3u);
    EXPECT_EQ(work[2].fillMode, 1u);
}

TEST(SamplersMetal, KeysMapToMetalValuesAndEachKeyMakesOneSampler)
{
    SurfaceDevice d;
    TexturesMetal::MetalSampler key;
    key.filter = 2;
    key.wrapU = 3; // mirror once
    key.wrapV = 2;
    key.wrapW = 0;
    key.anisotropy = 32;
    const size_t before = TextureBindingMetal::GetSamplerCount();
    std::shared_ptr<mtl::SamplerState> s = TextureBindingMetal::GetSampler(key);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->desc.maxAnisotropy, 16u);
    EXPECT_EQ(s->desc.minFilter, 1u);
    EXPECT_EQ(s->desc.mipFilter, 2u);
    EXPECT_EQ(s->desc.sAddress, 3u) << "mirror once becomes mirror repeat";
    EXPECT_EQ(s->desc.tAddress, 3u);
    EXPECT_EQ(s->desc.rAddress, 2u);
    EXPECT_EQ(s->desc.label, "Sampler_flt2_wrap320");
    EXPECT_EQ(TextureBindingMetal::GetSampler(key), s);
    EXPECT_EQ(TextureBindingMetal::GetSamplerCount(), before + 1);
    key.flags = 1;
    EXPECT_NE(TextureBindingMetal::GetSampler(key), s) << "the flags byte is part of the key";
    key.anisotropy = 0;
    EXPECT_EQ(TextureBindingMetal::GetSampler(key)->desc.maxAnisotropy, 1u) << "0 keeps Metal's default";
}

// ---- a program's prepared values, textures and built-in matrices ----------------------

// A value stream as parameter preparation lays it out: the loose section,
// one section per constant buffer, textures, buffer records, samplers,
// constant-buffer bindings.
struct Stream
{
    std::vector<uint8_t> bytes;
    void Word(uint32_t w)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &w, 4);
    }
    void Floats(const float* f, size_t n)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4 * n);
        std::memcpy(bytes.data() + at, f, 4 * n);
    }
    void Texture(const GfxTextureParam& t)
    {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof(t));
        std::memcpy(bytes.data() + at, &t, sizeof(t));
    }
    void Tail(int textureCount, const GfxTextureParam* textures)
    {
        Word(uint32_t(textureCount));
        for (int i = 0; i < textureCount; ++i)
            Texture(textures[i]);
        Word(0xFFFFFFFFu); // no buffer records
        Word(0);           // no samplers
        Word(0);           // no constant-buffer bindings
    }
    // A fragment stream: no loose values, a tint at the start of its first
    // constant buffer, and `count` textures.
    static Stream TintAndTextures(const float* tint, int count, const GfxTextureParam* textures)
    {
        Stream fs;
        fs.Word(0xFFFF);
        fs.Word((1u << 16) | 0u);
        fs.Floats(tint, 4);
        fs.Word(0xFFFF);
        fs.Tail(count, textures);
        return fs;
    }
};

// The 16 floats at a recorded buffer binding.
std::vector<float> BoundFloats(const mtl::BoundResources& stage, int slot, size_t offset, size_t count)
{
    std::vector<float> out(count, -999.0f);
    if (stage.buffers[size_t(slot)] == nullptr)
        return out;
    // A binding in the wrong slot (a vertex stream where a constant buffer
    // belongs) is mostly shorter: it reads as "not there", never past its end.
    mtl::Buffer& buffer = *stage.buffers[size_t(slot)];
    const uint8_t* base = static_cast<const uint8_t*>(buffer.contents());
    if (base != nullptr && stage.bufferOffsets[size_t(slot)] + offset + 4 * count <= buffer.length())
        std::memcpy(out.data(), base + stage.bufferOffsets[size_t(slot)] + offset, 4 * count);
    return out;
}

// A constant buffer of `size` bytes at `bindIndex` of `set` with the world
// matrix at its start: the buffer's index, -1 when the matrix was refused.
int AddWorldBuffer(GpuProgramParameters& set, const char* name, int size, int bindIndex)
{
    const int cb = set.AddConstantBuffer(name, size, bindIndex, 0, nullptr);
    return set.AddMatrixParamWithFlags(GetShaderInstanceMatrixParamName(0), 0, 0, kShaderParamFloat, 4, 4, cb, -1, 1, nullptr) ? cb : -1;
}

// The built-in names' tables, made for the test when the process had none.
using BuiltinNamesKept = ScopedBuiltinShaderParamNames;

TEST_F(DrawFixture, EachDrawReadsItsOwnValuesAndUnchangedValuesKeepTheBoundBlock)
{
    BuiltinNamesKept names;
    const int vcb = AddWorldBuffer(params[0], "DrawPlanVertexCB", 64, 0);
    ASSERT_GE(vcb, 0);
    const int fcb = params[1].AddConstantBuffer("DrawPlanFragmentCB", 48, 1, 0, nullptr);
    ASSERT_TRUE(params[1].AddVectorParam("_DrawPlanTint", 0, 0, kShaderParamFloat, 4, fcb, -1, nullptr));
    ASSERT_TRUE(params[1].AddVectorParam("_DrawPlanScale", 32, 0, kShaderParamFloat, 1, fcb, -1, nullptr));
    for (GpuProgramParameters& p : params)
        p.UpdatePrepareValuesMaximumBufferSize();
    const uint32_t scaleAt = params[1].GetConstantBuffers()[0].valueParams[0].columns == 1 ? 0u : 1u;

    Stream vs;
    vs.Word(0xFFFF);
    vs.Word(0xFFFF);
    vs.Tail(0, nullptr);
    auto fragmentStream = [&](float tint, float scale) {
        Stream fs;
        fs.Word(0xFFFF);
        for (uint32_t i = 0; i < 2; ++i)
        {
            fs.Word((1u << 16) | i);
            if (i == scaleAt)
                fs.Floats(&scale, 1);
            else
            {
                const float v[4] = {tint, tint, tint, 1.0f};
                fs.Floats(v, 4);
            }
        }
        fs.Word(0xFFFF);
        fs.Tail(0, nullptr);
        return fs;
    };
    struct DrawValues { float tint, scale; };
    const DrawValues drawn[] = {{0.25f, 2.0f}, {0.25f, 2.0f}, {0.5f, 2.0f}, {0.25f, 3.0f}};
    Target(false);
    DrawBuffersRange range;
    range.vertexCount = 3;
    for (const DrawValues& v : drawn)
    {
        const Stream fs = fragmentStream(v.tint, v.scale);
        UseShaders(vertex, fragment, vs.bytes.data(), fs.bytes.data());
        Draw(range);
    }
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), std::size(drawn));
    for (size_t i = 0; i < work.size(); ++i)
    {
        EXPECT_EQ(BoundFloats(work[i].fragment, 1, 0, 4), (std::vector<float>{drawn[i].tint, drawn[i].tint, drawn[i].tint, 1.0f})) << "draw " << i;
        EXPECT_EQ(BoundFloats(work[i].fragment, 1, 32, 1), std::vector<float>{drawn[i].scale}) << "draw " << i;
    }
    EXPECT_EQ(work[1].fragment->bufferOffsets[1], work[0].fragment->bufferOffsets[1]) << "the same values: the bound block serves";
    EXPECT_NE(work[2].fragment->bufferOffsets[1], work[1].fragment->bufferOffsets[1]);
    EXPECT_NE(work[3].fragment->bufferOffsets[1], work[2].fragment->bufferOffsets[1]);
}

TEST_F(DrawFixture, PerViewGlobalsThatStayTheSameKeepTheirBoundBlockFromDrawToDraw)
{
    // A fragment program reading the per-view globals (over a kilobyte the
    // device writes before every draw) and nothing else.
    params[1].AddConstantBuffer("ZeltoStereoGlobals", int(StereoGlobalsConstantBuffer::kSize), 1, 0, nullptr);
    params[1].UpdatePrepareValuesMaximumBufferSize();
    ASSERT_EQ(params[1].GetConstantBuffers()[0].GetKey(), GetStereoConstantBufferKeys().globals);
    UseShaders(vertex, fragment);
    ASSERT_GE(d.device->GetContext().GetConstantBuffers().GetStereoGlobalsIndex(), 0);
    Target(false);
    DrawBuffersRange range;
    range.vertexCount = 3;
    Draw(range);
    Draw(range);
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 2u);
    ASSERT_NE(work[0].fragment->buffers[1], nullptr);
    EXPECT_EQ(work[1].fragment->buffers[1], work[0].fragment->buffers[1]);
    EXPECT_EQ(work[1].fragment->bufferOffsets[1], work[0].fragment->bufferOffsets[1]) << "unchanged globals: no copy, no new binding";
}

TEST_F(DrawFixture, AProgramsStreamBindsItsTexturesAndValuesAndEachDrawGetsItsOwnWorldMatrices)
{
    BuiltinNamesKept names;
    // Vertex: world and inverse world in the buffer at slot 0 (the stream
    // then starts at slot 1). Fragment: a tint in its buffer at slot 1 and
    // a texture in slot 2.
    const int vcb = AddWorldBuffer(params[0], "DrawTestVertexCB", 128, 0);
    ASSERT_GE(vcb, 0);
    ASSERT_TRUE(params[0].AddMatrixParamWithFlags(GetShaderInstanceMatrixParamName(1), 64, 0, kShaderParamFloat, 4, 4, vcb, -1, 1, nullptr));
    const int fcb = params[1].AddConstantBuffer("DrawTestFragmentCB", 80, 1, 0, nullptr);
    ASSERT_TRUE(params[1].AddVectorParam("_DrawTestTint", 64, 0, kShaderParamFloat, 4, fcb, -1, nullptr));
    params[1].AddTextureParam("_DrawTestTex", 2, 2, false, kTexDim2D, nullptr);
    for (GpuProgramParameters& p : params)
        p.UpdatePrepareValuesMaximumBufferSize();

    const TextureID id = d.device->CreateTextureID();
    const std::vector<uint8_t> texels(4 * 4 * 4, 0x7F);
    ASSERT_TRUE(d.device->GetTextures().UploadTexture2D(id, kTexDim2D, texels.data(), texels.size(), 4, 4, kFormatRGBA8_UNorm, 1,
                                                          d.device->GetResourceVersion()));
    const std::shared_ptr<mtl::Texture> native = TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion());
    ASSERT_NE(native, nullptr);

    Stream vs;
    vs.Word(0xFFFF); // loose
    vs.Word(0xFFFF); // the vertex buffer's values: none (the matrices come per draw)
    vs.Tail(0, nullptr);
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    GfxTextureParam t{};
    t.index = 2;
    t.samplerIndex = 2;
    t.textureID = id;
    const Stream fs = Stream::TintAndTextures(tint, 1, &t);

    UseShaders(vertex, fragment, vs.bytes.data(), fs.bytes.data());
    EXPECT_EQ(d.device->GetContext().GetConstantBuffers().GetBuiltinMatrixStages(0), 1u) << "the vertex stage reads the world matrix";
    EXPECT_EQ(d.device->GetContext().GetConstantBuffers().GetBuiltinMatrixStages(5), 0u);

    Target(false);
    Matrix4x4f first, second;
    first.SetTranslate(Vector3f(1, 2, 3));
    second.SetTranslate(Vector3f(-4, 5, 6));
    DrawBuffersRange range;
    range.vertexCount = 3;
    d.device->SetWorldMatrix(first);
    Draw(range);
    d.device->SetWorldMatrix(second);
    Draw(range);
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const Matrix4x4f& world = i == 0 ? first : second;
        EXPECT_EQ(BoundFloats(work[i].vertex, 0, 0, 16), std::vector<float>(world.m_Data, world.m_Data + 16)) << "draw " << i;
        // The inverse of a translation moves back.
        const std::vector<float> inverse = BoundFloats(work[i].vertex, 0, 64, 16);
        EXPECT_EQ(inverse[12], -world.m_Data[12]) << "draw " << i;
        EXPECT_EQ(inverse[13], -world.m_Data[13]);
        EXPECT_EQ(inverse[0], 1.0f);
        EXPECT_EQ(BoundFloats(work[i].fragment, 1, 64, 4), std::vector<float>(tint, tint + 4)) << "draw " << i;
        EXPECT_EQ(work[i].fragment->textures[2], native) << "the stream's texture in its slot";
        EXPECT_NE(work[i].fragment->samplers[2], nullptr);
        EXPECT_NE(work[i].vertex->buffers[1], nullptr) << "the stream after the program's one constant buffer";
    }
    EXPECT_EQ(d.device->GetTextureBinding().GetSlotTextureId(2, 2), id);
    d.device->SetShadersThreadable(nullptr, nullptr, nullptr);
    d.device->DeleteTexture(id);
    d.device->FreeTextureID(id);
}

// The tails of both stages' streams (textures, buffer records, samplers)
// changed between draws of the same sets in every way a stream can change
// them: every draw binds the textures and reads the values that applying
// each stream by the whole walk (the value plan off) leaves.
TEST_F(DrawFixture, EachWayTheStreamsResourceTailsChangeBindsWhatTheWholeWalkBinds)
{
    BuiltinNamesKept names;
    const int vcb = params[0].AddConstantBuffer("TailsVertexCB", 16, 0, 0, nullptr);
    ASSERT_TRUE(params[0].AddVectorParam("_TailsVertexValue", 0, 0, kShaderParamFloat, 4, vcb, -1, nullptr));
    const int fcb = params[1].AddConstantBuffer("TailsFragmentCB", 16, 1, 0, nullptr);
    ASSERT_TRUE(params[1].AddVectorParam("_TailsTint", 0, 0, kShaderParamFloat, 4, fcb, -1, nullptr));
    for (GpuProgramParameters& p : params)
        p.UpdatePrepareValuesMaximumBufferSize();
    const std::vector<TextureID> ids = MakeTextures(3, 40);
    const GfxTextureParam a{2, 2, 0, ids[0]}, b{2, 2, 0, ids[1]}, c{3, 3, 0, ids[2]};
    const GfxTextureParam inVertex{0, 0, 0, ids[1]}, otherInVertex{0, 0, 0, ids[2]};
    struct Step
    {
        const char* change;
        std::vector<GfxTextureParam> vertex, fragment;
        float value;
        // Buffer records and sampler records in the fragment stream.
        int buffers = 0, samplers = 0;
        // What happens before the step's draw.
        std::function<void(DrawFixture&)> before = [](DrawFixture&) {};
    };
    auto newEncoder = [](DrawFixture& f) {
        f.d.device->GetContext().EndEncoding();
        f.Target(false);
    };
    const std::vector<Step> steps = {
        {"the first draw", {}, {a}, 1.0f},
        {"nothing", {}, {a}, 1.0f},
        {"the values alone", {}, {a}, 2.0f},
        {"another texture in the slot", {}, {b}, 2.0f},
        {"the texture in another slot", {}, {c}, 3.0f},
        {"a texture added", {}, {a, c}, 3.0f},
        {"a texture removed", {}, {c}, 4.0f},
        {"every texture removed", {}, {}, 4.0f},
        {"nothing without textures", {}, {}, 5.0f},
        {"a texture back", {}, {a}, 5.0f},
        {"a vertex texture added", {inVertex}, {a}, 6.0f},
        {"nothing with both stages textured", {inVertex}, {a}, 6.0f},
        {"another vertex texture", {otherInVertex}, {a}, 6.0f},
        {"another texture in each stage", {inVertex}, {b}, 6.0f},
        {"the vertex texture removed", {}, {b}, 6.0f},
        {"a sampler record added", {}, {a}, 7.0f, 0, 1},
        {"another texture beside the sampler", {}, {c}, 7.0f, 0, 1},
        {"the sampler record removed", {}, {c}, 8.0f},
        {"a buffer record added", {}, {a}, 8.0f, 1, 0},
        {"the buffer record removed", {}, {b}, 9.0f},
        {"a new encoder begun", {}, {b}, 9.0f, 0, 0, newEncoder},
        {"another texture in a new encoder", {}, {a}, 10.0f, 0, 0, newEncoder},
        {"nothing at the end", {}, {a}, 10.0f},
    };
    // An exact copy: a read past the stream is caught.
    auto exact = [](const Stream& s) {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[s.bytes.size()]);
        std::memcpy(bytes.get(), s.bytes.data(), s.bytes.size());
        return bytes;
    };
    auto stream = [](float value, const std::vector<GfxTextureParam>& textures, int buffers, int samplers) {
        Stream s;
        s.Word(0xFFFF);
        s.Word((1u << 16) | 0u);
        const float v[4] = {value, value + 1.0f, value + 2.0f, value + 3.0f};
        s.Floats(v, 4);
        s.Word(0xFFFF);
        s.Word(uint32_t(textures.size()));
        for (const GfxTextureParam& t : textures)
            s.Texture(t);
        for (int i = 0; i < buffers; ++i)
        {
            s.Word(uint32_t(i));
            s.Word(77u);
        }
        s.Word(0xFFFFFFFFu);
        s.Word(uint32_t(samplers));
        for (int i = 0; i < samplers; ++i)
        {
            s.Word(0x11u);
            s.Word(uint32_t(i));
        }
        s.Word(0);
        return s;
    };
    // Each draw's bound textures of both stages, then its values' bytes.
    auto run = [&](bool plan) {
        d.device->SetValuePlanUsed(plan);
        Target(false);
        DrawBuffersRange range;
        range.vertexCount = 3;
        for (const Step& s : steps)
        {
            s.before(*this);
            const std::unique_ptr<uint8_t[]> vs = exact(stream(-s.value, s.vertex, 0, 0));
            const std::unique_ptr<uint8_t[]> fs = exact(stream(s.value, s.fragment, s.buffers, s.samplers));
            UseShaders(vertex, fragment, vs.get(), fs.get());
            Draw(range);
        }
        d.device->SetValuePlanUsed(true);
        std::vector<std::vector<const void*>> textures;
        std::vector<std::vector<float>> values;
        for (const mtl::RecordedWork& w : Run())
        {
            std::vector<const void*> bound;
            for (const mtl::SharedBoundResources* stage : {&w.vertex, &w.fragment})
                for (size_t slot = 0; slot < 31; ++slot)
                    bound.push_back((**stage).textures[slot].get());
            textures.push_back(bound);
            std::vector<float> v = BoundFloats(w.vertex, 0, 0, 4);
            const std::vector<float> f = BoundFloats(w.fragment, 1, 0, 4);
            v.insert(v.end(), f.begin(), f.end());
            values.push_back(v);
        }
        // The next run starts from nothing bound.
        d.device->GetTextureBinding().ResetBindingState(0, TextureBindingMetal::kStageCount - 1);
        return std::make_pair(textures, values);
    };
    const auto reference = run(false);
    const auto planned = run(true);
    ASSERT_EQ(reference.first.size(), steps.size());
    ASSERT_EQ(planned.first.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
    {
        EXPECT_EQ(planned.first[i], reference.first[i]) << steps[i].change;
        EXPECT_EQ(planned.second[i], reference.second[i]) << steps[i].change;
        // The reference itself binds what the stream names.
        for (const GfxTextureParam& t : steps[i].fragment)
            EXPECT_NE(reference.first[i][31 + size_t(t.index)], nullptr) << steps[i].change;
    }
    DropTextures(ids);
}

// A material's one fragment texture is carried from the program's stream
// to the encoder by the steady draw (the value plan, the settled buffers
// and the repeated draw). Whatever happened to that texture between two
// draws, each draw must bind exactly what the same draws bind with all of
// those off: the same textures (named by their first appearance, since
// each run makes its own) and the same samplers, in every slot.
TEST_F(DrawFixture, EachWayADrawsOneTextureChangesTheSteadyDrawBindsWhatTheWholeSetUpBinds)
{
    BuiltinNamesKept names;
    const int fcb = params[1].AddConstantBuffer("OneTextureFragmentCB", 16, 1, 0, nullptr);
    ASSERT_TRUE(params[1].AddVectorParam("_OneTextureTint", 0, 0, kShaderParamFloat, 4, fcb, -1, nullptr));
    for (GpuProgramParameters& p : params)
        p.UpdatePrepareValuesMaximumBufferSize();
    GfxTextureSamplingParams clampedAnisotropic;
    clampedAnisotropic.filterMode = 2;
    clampedAnisotropic.wrapU = clampedAnisotropic.wrapV = clampedAnisotropic.wrapW = 1;
    clampedAnisotropic.anisotropy = 4;
    struct Step
    {
        const char* change;
        // Which of the run's textures the draw's stream names, in which
        // slot and sampler slot.
        int texture, slot = 2, sampler = 2;
        std::function<void(DrawFixture&, const std::vector<TextureID>&)> before = [](DrawFixture&, const std::vector<TextureID>&) {};
    };
    auto upload = [](DrawFixture& f, TextureID id, int size, uint64_t version) {
        const std::vector<uint8_t> texels(size_t(size * size * 4), uint8_t(size * 3));
        EXPECT_TRUE(f.d.device->GetTextures().UploadTexture2D(id, kTexDim2D, texels.data(), texels.size(), size, size, kFormatRGBA8_UNorm, 1, version));
    };
    const std::vector<Step> steps = {
        {"the first draw", 0},
        {"the same texture", 0},
        {"another texture", 1},
        {"the first again", 0},
        {"another again", 1},
        {"the same id at a new version", 1,  2, 2, [&](DrawFixture& f, const std::vector<TextureID>& ids) {
             upload(f, ids[1], 8, f.d.device->GetResourceVersion() + 1);
             f.d.device->BumpResourceVersion();
         }},
        {"the first after the new version", 0},
        {"the new version again", 1},
        {"destroyed while bound, then drawn by its id", 1, 2, 2, [](DrawFixture& f, const std::vector<TextureID>& ids) { f.d.device->DeleteTexture(ids[1]); }},
        {"another after the destroyed one", 0},
        {"the destroyed id uploaded again", 1, 2, 2, [&](DrawFixture& f, const std::vector<TextureID>& ids) { upload(f, ids[1], 4, f.d.device->GetResourceVersion()); }},
        {"the bound texture's sampler alone", 1, 2, 2, [&](DrawFixture& f, const std::vector<TextureID>& ids) { f.d.device->SetTextureSamplingParams(ids[1], clampedAnisotropic); }},
        {"another texture, its sampler unchanged", 0},
        {"the texture in another slot", 2, 5, 3},
        {"back in its own slot", 0},
        {"the encoder ended and another begun", 0, 2, 2, [](DrawFixture& f, const std::vector<TextureID>&) {
             f.d.device->GetContext().EndEncoding();
             f.Target(false);
         }},
        {"another texture in the new encoder", 1},
        {"drawn from a worker's copy", 0, 2, 2, [](DrawFixture& f, const std::vector<TextureID>&) {
             TextureBindingMetal worker;
             worker.CopyFrom(f.d.device->GetTextureBinding());
             f.d.device->GetTextureBinding().ResetBindingState(0, TextureBindingMetal::kStageCount - 1);
             f.d.device->GetTextureBinding().CopyFrom(worker);
         }},
        {"another after the copy", 2},
        {"the first at the end", 0},
    };
    auto stream = [](float value, const GfxTextureParam* texture) {
        Stream s;
        s.Word(0xFFFF);
        s.Word((1u << 16) | 0u);
        const float v[4] = {value, value, value, 1.0f};
        s.Floats(v, 4);
        s.Word(0xFFFF);
        s.Tail(texture != nullptr ? 1 : 0, texture);
        return s;
    };
    const Stream vs = [] {
        Stream s;
        s.Word(0xFFFF);
        s.Tail(0, nullptr);
        return s;
    }();
    struct Bound
    {
        std::vector<int> textures;
        std::vector<const void*> samplers;
        bool operator==(const Bound& o) const { return textures == o.textures && samplers == o.samplers; }
    };
    // Per run, each draw's recorded state, and at each draw what the
    // binding's table holds and what the step's id names in the texture map.
    struct Drawn
    {
        std::vector<Bound> recorded, table;
        std::vector<int> named;
    };
    auto run = [&](bool steady, uint64_t& repeated) {
        d.device->SetValuePlanUsed(steady);
        d.device->SetDrawRepeatEnabled(steady);
        d.device->GetContext().GetConstantBuffers().SetSettledBlockUsed(steady);
        const std::vector<TextureID> ids = MakeTextures(3, 20);
        const uint64_t repeatedBefore = d.device->GetRepeatedDrawCount();
        // Held, so that a destroyed texture's address is not another's.
        std::vector<std::shared_ptr<mtl::Texture>> seen;
        auto name = [&seen](const std::shared_ptr<mtl::Texture>& t) {
            if (t == nullptr)
                return -1;
            if (t == TexturesMetal::GetDummyTexture())
                return -2;
            const auto at = std::find(seen.begin(), seen.end(), t);
            if (at != seen.end())
                return int(at - seen.begin());
            seen.push_back(t);
            return int(seen.size()) - 1;
        };
        const TextureBindingMetal& binding = d.device->GetTextureBinding();
        Drawn out;
        Target(false);
        DrawBuffersRange range;
        range.vertexCount = 3;
        for (size_t i = 0; i < steps.size(); ++i)
        {
            steps[i].before(*this, ids);
            const TextureID id = ids[size_t(steps[i].texture)];
            const GfxTextureParam t{steps[i].slot, steps[i].sampler, 0, id};
            const Stream fs = stream(float(i), &t);
            UseShaders(vertex, fragment, vs.bytes.data(), fs.bytes.data());
            Draw(range);
            Bound table;
            for (int stage : {int(kShaderVertex), int(kShaderFragment)})
            {
                for (int slot = 0; slot < 31; ++slot)
                    table.textures.push_back(name(binding.GetSlotTexture(stage, slot)));
                for (int slot = 0; slot < 16; ++slot)
                    table.samplers.push_back(binding.GetSlotSampler(stage, slot).get());
            }
            out.table.push_back(table);
            const TexturesMetal::MetalTexture* record = TexturesMetal::FindVersion(id, d.device->GetResourceVersion());
            out.named.push_back(record != nullptr && !record->deleted && record->texture != nullptr ? name(record->texture) : -2);
        }
        repeated = d.device->GetRepeatedDrawCount() - repeatedBefore;
        d.device->SetValuePlanUsed(true);
        d.device->SetDrawRepeatEnabled(true);
        d.device->GetContext().GetConstantBuffers().SetSettledBlockUsed(true);
        d.device->GetContext().EndEncoding();
        for (const mtl::RecordedWork& w : Run())
        {
            Bound b;
            for (const mtl::SharedBoundResources* stage : {&w.vertex, &w.fragment})
            {
                for (const std::shared_ptr<mtl::Texture>& tex : (**stage).textures)
                    b.textures.push_back(name(tex));
                for (const std::shared_ptr<mtl::SamplerState>& sampler : (**stage).samplers)
                    b.samplers.push_back(sampler.get());
            }
            out.recorded.push_back(b);
        }
        DropTextures(ids);
        return out;
    };
    uint64_t repeatedReference = 0, repeatedSteady = 0;
    const Drawn reference = run(false, repeatedReference);
    const Drawn steadyRun = run(true, repeatedSteady);
    ASSERT_EQ(reference.recorded.size(), steps.size());
    ASSERT_EQ(steadyRun.recorded.size(), steps.size());
    EXPECT_EQ(repeatedReference, 0u);
    EXPECT_GE(repeatedSteady, steps.size() - 4) << "the steady draws took the repeat";
    for (const Drawn* drawn : {&reference, &steadyRun})
        for (size_t i = 0; i < steps.size(); ++i)
        {
            SCOPED_TRACE(drawn == &reference ? "reference" : "steady");
            // The draw binds what the table holds, and the table what the id names then.
            EXPECT_TRUE(drawn->recorded[i] == drawn->table[i]) << steps[i].change;
            EXPECT_EQ(drawn->table[i].textures[size_t(31 + steps[i].slot)], drawn->named[i]) << steps[i].change;
            EXPECT_NE(drawn->table[i].samplers[size_t(16 + steps[i].sampler)], nullptr) << steps[i].change;
        }
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_TRUE(steadyRun.recorded[i] == reference.recorded[i]) << steps[i].change;
    EXPECT_EQ(reference.named[8], -2) << "a destroyed texture's id names the dummy";
    EXPECT_NE(reference.recorded[11].samplers[16 + 2], reference.recorded[10].samplers[16 + 2]) << "the new sampling gave its own sampler";
}

// The world matrix and its inverse reach every draw, whether the world
// changed or not: an unchanged world over a block copied from the last
// draw's, over a fresh block of a new frame, and over new programs' fresh
// layout; and a changed world after each of those, also after the draw's
// values opened the block (the world then goes straight in). Once with the
// world's buffer alone at the block's start, once behind another buffer
// with the world past its buffer's start (a place found before the block
// got its space is then not the place it has after), and with the
// fragment stage reading the world too (two places every draw).
TEST_F(DrawFixture, TheWorldAndItsInverseReachEveryDrawChangedOrNot)
{
    BuiltinNamesKept names;
    struct Layout
    {
        const char* name;
        bool bufferBefore;
        int worldAt; // the inverse takes the buffer's other half
        bool fragmentReadsWorld = false; // at the start of its tint buffer
    };
    const Layout layouts[] = {
        {"the world's buffer alone, the world at its start", false, 0},
        {"the world's buffer second in the block, the world at its middle", true, 64},
        {"both stages read the world", true, 64, true},
    };
    struct Step
    {
        const char* name;
        float x; // the world's translation
        bool newFrame;
        bool newPrograms;
        bool values = false; // the streams write a tint (x) first
    };
    const Step steps[] = {
        {"first draw", 1, false, false},
        {"the same world again", 1, false, false},
        {"another world after values opened the block", 5, false, false, true},
        {"the same world after values again", 5, false, false, true},
        {"another world", 2, false, false},
        {"the same world in a new frame", 2, true, false},
        {"the same world again in that frame", 2, false, false},
        {"another world in a new frame", 3, true, false},
        {"another world after values in that frame", 7, false, false, true},
        {"the same world with the programs set again", 3, false, true},
        {"another world with the programs set again", 4, false, true},
        {"another world after values, the programs set again before", 6, false, false, true},
    };
    for (const Layout& layout : layouts)
    {
        SCOPED_TRACE(layout.name);
        params[0] = GpuProgramParameters(kMemGfxDevice);
        int slot = 0;
        if (layout.bufferBefore)
            ASSERT_GE(params[0].AddConstantBuffer("DrawTestBeforeWorldCB", 48, slot++, 0, nullptr), 0);
        const int vcb = params[0].AddConstantBuffer("DrawTestWorldCB", 128, slot, 0, nullptr);
        ASSERT_TRUE(params[0].AddMatrixParamWithFlags(GetShaderInstanceMatrixParamName(0), layout.worldAt, 0, kShaderParamFloat, 4, 4, vcb, -1, 1, nullptr));
        const int inverseAt = 64 - layout.worldAt;
        ASSERT_TRUE(params[0].AddMatrixParamWithFlags(GetShaderInstanceMatrixParamName(1), inverseAt, 0, kShaderParamFloat, 4, 4, vcb, -1, 1, nullptr));
        params[1] = GpuProgramParameters(kMemGfxDevice);
        const int fcb = params[1].AddConstantBuffer("DrawTestWorldTintCB", 80, 1, 0, nullptr);
        ASSERT_TRUE(params[1].AddVectorParam("_DrawTestWorldTint", 64, 0, kShaderParamFloat, 4, fcb, -1, nullptr));
        if (layout.fragmentReadsWorld)
            ASSERT_TRUE(params[1].AddMatrixParamWithFlags(GetShaderInstanceMatrixParamName(0), 0, 0, kShaderParamFloat, 4, 4, fcb, -1, 1, nullptr));
        // Every vertex buffer's section empty: the matrices come per draw.
        Stream vs;
        for (int i = 0; i <= slot + 1; ++i)
            vs.Word(0xFFFF);
        vs.Tail(0, nullptr);
        for (GpuProgramParameters& p : params)
            p.UpdatePrepareValuesMaximumBufferSize();
        UseShaders(vertex, fragment);
        Target(false);
        DrawBuffersRange range;
        range.vertexCount = 3;
        std::vector<mtl::RecordedWork> work;
        std::vector<float> drawnX;
        for (const Step& step : steps)
        {
            if (step.newFrame)
            {
                for (mtl::RecordedWork& w : Run())
                    work.push_back(std::move(w));
                d.device->BeginFrame();
                d.device->PresentFrame();
                Target(false);
                // As every engine draw does: a frame's end forgets the records.
                UseShaders(vertex, fragment);
            }
            if (step.newPrograms)
            {
                // Another set of the same layout: registered afresh.
                params[0] = GpuProgramParameters(params[0]);
                UseShaders(vertex, fragment);
            }
            if (step.values)
            {
                const float tint[4] = {step.x, step.x, step.x, 1.0f};
                const Stream fs = Stream::TintAndTextures(tint, 0, nullptr);
                UseShaders(vertex, fragment, vs.bytes.data(), fs.bytes.data());
            }
            Matrix4x4f world;
            world.SetTranslate(Vector3f(step.x, 2 * step.x, 0));
            d.device->SetWorldMatrix(world);
            Draw(range);
            drawnX.push_back(step.x);
        }
        for (mtl::RecordedWork& w : Run())
            work.push_back(std::move(w));
        ASSERT_EQ(work.size(), std::size(steps));
        for (size_t i = 0; i < work.size(); ++i)
        {
            SCOPED_TRACE(steps[i].name);
            const std::vector<float> world = BoundFloats(work[i].vertex, slot, size_t(layout.worldAt), 16);
            const std::vector<float> inverse = BoundFloats(work[i].vertex, slot, size_t(inverseAt), 16);
            EXPECT_EQ(world[12], drawnX[i]);
            EXPECT_EQ(world[13], 2 * drawnX[i]);
            EXPECT_EQ(inverse[12], -drawnX[i]) << "the inverse of this draw's world";
            EXPECT_EQ(inverse[13], -2 * drawnX[i]);
            EXPECT_EQ(inverse[0], 1.0f);
            EXPECT_EQ(inverse[15], 1.0f);
            if (steps[i].values)
                EXPECT_EQ(BoundFloats(work[i].fragment, 1, 64, 1)[0], drawnX[i]) << "the draw's tint";
            if (layout.fragmentReadsWorld)
                EXPECT_EQ(BoundFloats(work[i].fragment, 1, 0, 16), world) << "the fragment stage's world";
        }
    }
}

TEST_F(DrawFixture, AStreamAppliedAgainByteForByteSetsEachOfItsTexturesAsItsIdNamesItAtThatDraw)
{
    // The same fragment stream every draw: its values are found unchanged
    // and not written again, yet each texture record is looked up at every
    // draw, so a texture replaced or deleted under its id between two draws
    // reaches the next. A stream of one texture (a material's, which the
    // draw path sets inline) and one of two, in either stage.
    const struct
    {
        ShaderType stage;
        int count;
    } cases[] = {{kShaderFragment, 1}, {kShaderFragment, 2}, {kShaderVertex, 1}, {kShaderVertex, 2}};
    for (const auto& c : cases)
    {
        const int count = c.count;
        const bool inVertex = c.stage == kShaderVertex;
        SCOPED_TRACE(testing::Message() << count << " texture(s) in stage " << int(c.stage));
        GpuProgramParameters set(kMemGfxDevice), vertexSet(kMemGfxDevice);
        GpuProgramParameters& textured = inVertex ? vertexSet : set;
        const int fcb = set.AddConstantBuffer("DrawTestTwoTexturesCB", 16, 1, 0, nullptr);
        ASSERT_TRUE(set.AddVectorParam("_DrawTestTwoTexturesTint", 0, 0, kShaderParamFloat, 4, fcb, -1, nullptr));
        textured.AddTextureParam("_DrawTestFirstTex", 0, 0, false, kTexDim2D, nullptr);
        if (count == 2)
            textured.AddTextureParam("_DrawTestSecondTex", 3, 3, false, kTexDim2D, nullptr);
        set.UpdatePrepareValuesMaximumBufferSize();
        vertexSet.UpdatePrepareValuesMaximumBufferSize();
        TexturesMetal& textures = d.device->GetTextures();
        auto upload = [&](TextureID id, int size) {
            const std::vector<uint8_t> texels(size_t(size) * size * 4, uint8_t(size));
            EXPECT_TRUE(
                textures.UploadTexture2D(id, kTexDim2D, texels.data(), texels.size(), size, size, kFormatRGBA8_UNorm, 1, d.device->GetResourceVersion()));
            return TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion());
        };
        const TextureID first = d.device->CreateTextureID(), second = d.device->CreateTextureID();
        const std::shared_ptr<mtl::Texture> firstBefore = upload(first, 4), secondNative = upload(second, 4);
        ASSERT_NE(firstBefore, nullptr);
        ASSERT_NE(secondNative, nullptr);

        const float tint[4] = {0.5f, 0.25f, 0.125f, 1.0f};
        // Texture and sampler slots 0 and 3.
        const GfxTextureParam records[2] = {{0, 0, 0, first}, {3, 3, 0, second}};
        const Stream fs = Stream::TintAndTextures(tint, inVertex ? 0 : count, records);
        Stream vs;
        vs.Word(0xFFFF);
        vs.Tail(inVertex ? count : 0, records);

        ConstantBuffersMetal& constants = d.device->GetContext().GetConstantBuffers();
        Target(false);
        DrawBuffersRange range;
        range.vertexCount = 3;
        auto draw = [&] {
            UseShaders(vertex, fragment, vs.bytes.data(), fs.bytes.data(), &vertexSet, &set);
            Draw(range);
        };
        // Two draws: the stage remembers the stream, then finds it unchanged.
        draw();
        draw();
        const int record = constants.RecordsOf(kShaderFragment, set)[0];
        const uint64_t writes = constants.GetRecordWrites(record);
        std::shared_ptr<mtl::Texture> firstAfter = upload(first, 8); // a new native texture under the same id
        ASSERT_NE(firstAfter, nullptr);
        ASSERT_NE(firstAfter, firstBefore);
        draw();
        d.device->DeleteTexture(count == 2 ? second : first);
        draw();
        EXPECT_EQ(constants.GetRecordWrites(record), writes) << "the unchanged values were not written again";
        const std::vector<mtl::RecordedWork> work = Run();
        ASSERT_EQ(work.size(), 4u);
        const std::shared_ptr<mtl::Texture> dummy = TexturesMetal::GetDummyTexture();
        const std::shared_ptr<mtl::Texture> expectFirst[4] = {firstBefore, firstBefore, firstAfter, count == 2 ? firstAfter : dummy};
        const std::shared_ptr<mtl::Texture> expectSecond[4] = {secondNative, secondNative, secondNative, dummy};
        for (size_t i = 0; i < work.size(); ++i)
        {
            const mtl::SharedBoundResources& bound = inVertex ? work[i].vertex : work[i].fragment;
            const mtl::SharedBoundResources& other = inVertex ? work[i].fragment : work[i].vertex;
            EXPECT_EQ(bound->textures[0], expectFirst[i]) << "draw " << i;
            EXPECT_EQ(other->textures[0], nullptr) << "draw " << i;
            if (count == 2)
                EXPECT_EQ(bound->textures[3], expectSecond[i]) << "draw " << i;
            EXPECT_EQ(BoundFloats(work[i].fragment, 1, 0, 4), std::vector<float>(tint, tint + 4)) << "draw " << i;
        }
        d.device->SetShadersThreadable(nullptr, nullptr, nullptr);
        d.device->GetTextureBinding().ResetBindingState(0, TextureBindingMetal::kStageCount - 1);
        for (const TextureID id : {first, second})
        {
            d.device->DeleteTexture(id);
            d.device->FreeTextureID(id);
        }
    }
}


// ---- indirect draws ----------------------------------------------------------------

// Argument buffers by id for one test; the lookup found before comes back.
struct IndirectLookupKept
{
    static BufferMetal*& Buffer()
    {
        static BufferMetal* buffer = nullptr;
        return buffer;
    }
    explicit IndirectLookupKept(GfxBuffer* arguments)
    {
        Buffer() = static_cast<BufferMetal*>(arguments);
        previous = metal::SetIndirectArgumentsLookup([](ComputeBufferID id) { return id == 77 ? Buffer() : nullptr; });
    }
    ~IndirectLookupKept()
    {
        metal::SetIndirectArgumentsLookup(previous);
        Buffer() = nullptr;
    }
    metal::IndirectArgumentsLookup previous;
};

// Where a buffer's current data lies in its native buffer.
uint8_t* DataBytes(GfxBuffer* buffer)
{
    BufferMetal& b = *static_cast<BufferMetal*>(buffer);
    BufferMetal::MetalVersionedBuffer* version = b.IsVersioned() ? b.GetCurrentVersionBuffer() : &b.GetFixedStorage();
    return b.GetBuffer()->gpuBytes().data() + b.GetCounterPrefix() + version->storage.offset;
}

TEST_F(DrawFixture, IndirectDrawsLeaveTheirArgumentsToTheGpuAndNeedTheCapability)
{
    GfxBuffer* arguments = MakeBuffer(64, 4, kGfxBufferTargetVertex);
    GfxBuffer* indices = MakeBuffer(64, 2, kGfxBufferTargetIndex);
    IndirectLookupKept lookup(arguments);
    const uint32_t encoded[8] = {3, 1, 0, 0, 0, 0, 0, 0};
    std::memcpy(DataBytes(arguments), encoded, sizeof(encoded));
    Target(false);
    d.device->DrawNullGeometryIndirect(kPrimitiveTriangles, 77, 0);
    d.device->DrawIndexedNullGeometryIndirect(kPrimitiveLines, indices, 77, 16);
    GfxBuffer* streams[1] = {vertexBuffer};
    d.device->DrawBuffersIndirect(nullptr, 0, streams, nullptr, 1, decl.get(), kPrimitiveTriangleStrip, 77, 0);
    // Nothing for an unknown id, a missing index buffer or declaration.
    d.device->DrawNullGeometryIndirect(kPrimitiveTriangles, 78, 0);
    d.device->DrawIndexedNullGeometryIndirect(kPrimitiveTriangles, nullptr, 77, 0);
    d.device->DrawBuffersIndirect(nullptr, 0, streams, nullptr, 1, nullptr, kPrimitiveTriangles, 77, 0);
    // GPU work after the encoding writes the arguments the draws must use.
    const uint32_t written[8] = {9, 4, 0, 0, 6, 2, 1, 0};
    std::memcpy(DataBytes(arguments), written, sizeof(written));
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 3u);
    EXPECT_EQ(work[0].kind, mtl::RecordedWork::kDrawIndirect);
    EXPECT_EQ(work[0].indirectBuffer, static_cast<BufferMetal*>(arguments)->GetBuffer());
    EXPECT_EQ(work[0].vertexCount, 9u) << "read when the draw ran, not when it was encoded";
    EXPECT_EQ(work[0].instanceCount, 4u);
    EXPECT_EQ(work[1].kind, mtl::RecordedWork::kDrawIndexedIndirect);
    EXPECT_EQ(work[1].primitive, mtl::kPrimitiveLine);
    EXPECT_EQ(work[1].indirectOffset, work[0].indirectOffset + 16) << "the record at the argument offset";
    EXPECT_EQ(work[1].indexCount, 6u);
    EXPECT_EQ(work[1].instanceCount, 2u);
    EXPECT_EQ(work[1].indexType, 0u);
    EXPECT_EQ(work[1].indexOffset % 64, 2u) << "the record's first index moves the read";
    EXPECT_EQ(work[2].kind, mtl::RecordedWork::kDrawIndirect);
    EXPECT_EQ(work[2].primitive, mtl::kPrimitiveTriangleStrip);
    EXPECT_NE(work[2].vertex->buffers[0], nullptr) << "the geometry's stream is bound";

    // Without the capability nothing is drawn: no arguments read on the CPU.
    const bool had = metal::g_MetalCaps.indirectDrawAndDispatch;
    metal::g_MetalCaps.indirectDrawAndDispatch = false;
    Target(false);
    d.device->DrawNullGeometryIndirect(kPrimitiveTriangles, 77, 0);
    d.device->DrawIndexedNullGeometryIndirect(kPrimitiveTriangles, indices, 77, 0);
    const std::vector<mtl::RecordedWork> without = Run();
    metal::g_MetalCaps.indirectDrawAndDispatch = had;
    EXPECT_TRUE(without.empty());
}


// ---- batch mode ----------------------------------------------------------------------

TEST(DrawBatchMetal, ReservationsAreSummedInSixtyFourBitsAndNeverShort)
{
    // Two items of 2 GiB of instancing data: their sum passes 32 bits. The
    // second is refused; a 32-bit sum would have wrapped and placed it over
    // the first. A small item after them still gets its own place.
    const uint32_t counts[3] = {0x7FFFFFFFu, 0x7FFFFFFFu, 10};
    const uint32_t strides[3] = {1, 1, 16};
    metal::BatchInstancingPlan plan;
    EXPECT_FALSE(metal::PlanBatchInstancing(counts, strides, 3, 65536, plan));
    ASSERT_EQ(plan.items.size(), 3u);
    EXPECT_TRUE(plan.items[0].planned);
    EXPECT_EQ(plan.items[0].offset, 0u);
    EXPECT_EQ(plan.items[0].chunks.chunkInstances, 65536u) << "a chunk fills one constant buffer";
    EXPECT_FALSE(plan.items[1].planned);
    EXPECT_TRUE(plan.items[2].planned);
    EXPECT_GE(plan.items[2].offset, plan.items[0].chunks.totalBytes) << "after the first item, not over it";
    EXPECT_LE(plan.totalBytes, uint64_t(UINT32_MAX));
    EXPECT_GE(plan.totalBytes, plan.items[2].offset + plan.items[2].chunks.totalBytes);
    // One instance bigger than a constant buffer, a zero stride, no instances.
    const uint32_t badCounts[3] = {1, 5, 0};
    const uint32_t badStrides[3] = {70000, 0, 16};
    EXPECT_FALSE(metal::PlanBatchInstancing(badCounts, badStrides, 3, 65536, plan));
    for (const metal::BatchInstancingItem& item : plan.items)
        EXPECT_FALSE(item.planned);
    EXPECT_EQ(plan.totalBytes, 0u);

    // Per-draw blocks: each slot has room for the buffer the program
    // declares, so the last item's binding ends inside the reservation.
    metal::BatchBlockPlan blocks;
    ASSERT_TRUE(metal::PlanBatchBlocks(20, 200, 3, blocks));
    EXPECT_EQ(blocks.stride, 256u);
    EXPECT_GE(blocks.totalBytes, 2 * blocks.stride + 200);
    ASSERT_TRUE(metal::PlanBatchBlocks(100, 0, 3, blocks));
    EXPECT_EQ(blocks.stride, 128u);
    EXPECT_FALSE(metal::PlanBatchBlocks(64, 64, 0x4000000u, blocks)) << "4 GiB of blocks do not fit one reservation";
    EXPECT_FALSE(metal::PlanBatchBlocks(0, 64, 3, blocks));
}

TEST_F(DrawFixture, ABatchItemThatCannotDrawDoesNotShiftTheRangesTexturesOrDataOfTheNext)
{
    GfxBuffer* indices = MakeBuffer(64, 2, kGfxBufferTargetIndex);
    TextureID ids[2] = {d.device->CreateTextureID(), d.device->CreateTextureID()};
    std::shared_ptr<mtl::Texture> natives[2];
    for (int i = 0; i < 2; ++i)
    {
        const std::vector<uint8_t> texels(4 * 4 * 4, uint8_t(i * 100));
        ASSERT_TRUE(d.device->GetTextures().UploadTexture2D(ids[i], kTexDim2D, texels.data(), texels.size(), 4, 4, kFormatRGBA8_UNorm, 1,
                                                              d.device->GetResourceVersion()));
        natives[i] = TexturesMetal::QueryMetalTexture(ids[i], d.device->GetResourceVersion());
    }
    // Item 0's geometry has no declaration: it cannot draw. Item 1 draws.
    GfxBatchGeometry geometries[2];
    geometries[0].indexBuffer = indices;
    geometries[0].vertexBufferCount = 1;
    geometries[0].vertexBuffers[0] = vertexBuffer;
    geometries[1] = geometries[0];
    geometries[1].vertexDecl = decl.get();
    GfxBatchItem items[2];
    items[0].rangeCount = 1;
    items[0].fragmentTextureCount = 1;
    items[1] = items[0];
    items[1].flags = GfxBatchItem::kNewGeometry;
    DrawBuffersRange ranges[2];
    ranges[0].indexCount = 3;
    ranges[1].indexCount = 6;
    GfxTextureParam textures[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        textures[i].index = 1;
        textures[i].samplerIndex = 1;
        textures[i].textureID = ids[i];
    }
    const float blockValues[2][4] = {{1, 1, 1, 1}, {2, 3, 4, 5}};
    GfxBatchHeader batch;
    batch.itemCount = 2;
    batch.items = items;
    batch.ranges = ranges;
    batch.textures = textures;
    batch.geometries = geometries;
    batch.perDrawBlockBinding = GfxBatchHeader::MakeBinding(3);
    batch.blockSize = sizeof(blockValues[0]);
    batch.blocks = reinterpret_cast<const uint8_t*>(blockValues);
    Target(false);
    d.device->ResetFrameStats();
    d.device->DrawBuffersBatchMode(batch);
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].indexCount, 6u) << "the second item's own range";
    EXPECT_EQ(work[0].fragment->textures[1], natives[1]) << "the second item's own texture";
    EXPECT_EQ(BoundFloats(work[0].vertex, 3, 0, 4), std::vector<float>(blockValues[1], blockValues[1] + 4)) << "the second item's own block";
    EXPECT_EQ(d.device->GetFrameStats().GetDraw().drawCalls, 1u);
    for (TextureID id : ids)
    {
        d.device->DeleteTexture(id);
        d.device->FreeTextureID(id);
    }
}


// ---- the same shader set again ---------------------------------------------------------

// One material drawn twice with the same programs and parameter sets, with
// one change between the two draws. Setting the same sets again keeps their
// constant-buffer registration; every change below must still reach the
// second draw, and the first draw must keep what it was drawn with.
struct RepeatedSetFixture : DrawFixture
{
    static constexpr int kVertexScaleAt = 128;
    RepeatedSetFixture()
    {
        // Vertex: world and inverse world (per draw) and a vector, in the
        // buffer at slot 0. Fragment: a tint in its buffer at slot 0.
        const int vcb = params[0].AddConstantBuffer("RepeatVertexCB", 144, 0, 0, nullptr);
        params[0].AddMatrixParamWithFlags(GetShaderInstanceMatrixParamName(0), 0, 0, kShaderParamFloat, 4, 4, vcb, -1, 1, nullptr);
        params[0].AddMatrixParamWithFlags(GetShaderInstanceMatrixParamName(1), 64, 0, kShaderParamFloat, 4, 4, vcb, -1, 1, nullptr);
        params[0].AddVectorParam("_RepeatScale", kVertexScaleAt, 0, kShaderParamFloat, 4, vcb, -1, nullptr);
        const int fcb = params[1].AddConstantBuffer("RepeatFragmentCB", 16, 0, 0, nullptr);
        params[1].AddVectorParam("_RepeatTint", 0, 0, kShaderParamFloat, 4, fcb, -1, nullptr);
        for (GpuProgramParameters& p : params)
            p.UpdatePrepareValuesMaximumBufferSize();
        Target(false);
    }
    // A stream with one constant buffer holding one vector.
    // A stream whose first constant buffer holds one vector; the buffers
    // after it get no values.
    static Stream OneVector(float value, size_t buffers)
    {
        Stream s;
        s.Word(0xFFFF);
        s.Word(1u << 16);
        const float v[4] = {value, value, value, 1.0f};
        s.Floats(v, 4);
        s.Word(0xFFFF);
        for (size_t i = 1; i < buffers; ++i)
            s.Word(0xFFFF);
        s.Tail(0, nullptr);
        return s;
    }
    void Apply(float vertexValue, float fragmentValue, const GpuProgramParameters* vertexParams = nullptr)
    {
        const GpuProgramParameters& vp = vertexParams != nullptr ? *vertexParams : params[0];
        const Stream vs = OneVector(vertexValue, vp.GetConstantBuffers().size());
        const Stream fs = OneVector(fragmentValue, params[1].GetConstantBuffers().size());
        UseShaders(vertex, fragment, vs.bytes.data(), fs.bytes.data(), vertexParams);
    }
    void DrawOnce()
    {
        DrawBuffersRange range;
        range.vertexCount = 3;
        Draw(range);
    }
    ConstantBuffersMetal& Constants() { return d.device->GetContext().GetConstantBuffers(); }
    BuiltinNamesKept names;
};

// What a draw read: its world matrix's translation, the inverse's, the
// vertex vector and the fragment tint.
struct DrawnValues
{
    float worldX, inverseX, scale, tint;
};
DrawnValues Drawn(const mtl::RecordedWork& w)
{
    return {BoundFloats(w.vertex, 0, 0, 16)[12], BoundFloats(w.vertex, 0, 64, 16)[12], BoundFloats(w.vertex, 0, RepeatedSetFixture::kVertexScaleAt, 1)[0],
            BoundFloats(w.fragment, 0, 0, 1)[0]};
}

// One fresh device per case of a table.
struct RepeatedSetScene final : RepeatedSetFixture
{
    void TestBody() override {}
};

TEST(RepeatedSet, EveryChangeBetweenTwoDrawsOfTheSameSetReachesTheSecondDraw)
{
    struct Case
    {
        const char* name;
        // Between the two draws; returns the values the second draw reads.
        DrawnValues (*change)(RepeatedSetFixture& f);
        bool newPass; // the first draw's commands are run before the second
    };
    const Case cases[] = {
        {"nothing changed", [](RepeatedSetFixture& f) { f.Apply(1, 2); return DrawnValues{10, -10, 1, 2}; }, false},
        {"a vertex value", [](RepeatedSetFixture& f) { f.Apply(3, 2); return DrawnValues{10, -10, 3, 2}; }, false},
        {"a fragment value", [](RepeatedSetFixture& f) { f.Apply(1, 4); return DrawnValues{10, -10, 1, 4}; }, false},
        {"the world matrix",
         [](RepeatedSetFixture& f) {
             Matrix4x4f world;
             world.SetTranslate(Vector3f(20, 0, 0));
             f.d.device->SetWorldMatrix(world);
             f.Apply(1, 2);
             return DrawnValues{20, -20, 1, 2};
         },
         false},
        {"the world matrix after the set",
         [](RepeatedSetFixture& f) {
             f.Apply(5, 2);
             Matrix4x4f world;
             world.SetTranslate(Vector3f(30, 0, 0));
             f.d.device->SetWorldMatrix(world);
             return DrawnValues{30, -30, 5, 2};
         },
         false},
        {"the buffer unbound from its slot",
         [](RepeatedSetFixture& f) {
             f.Constants().DisableConstantBuffer(0, kMetalShaderVertex);
             f.Apply(6, 2);
             return DrawnValues{10, -10, 6, 2};
         },
         false},
        {"the buffer rebound elsewhere",
         [](RepeatedSetFixture& f) {
             MetalScratchBufferArea area;
             f.Constants().OverrideConstantBufferBindIndex(kMetalShaderVertex, 0, kMetalCbOverrideArea2, 144, area, 0);
             f.Apply(7, 2);
             return DrawnValues{10, -10, 7, 2};
         },
         false},
        {"the encoder lost, same values", [](RepeatedSetFixture& f) { f.Apply(1, 2); return DrawnValues{10, -10, 1, 2}; }, true},
        {"the encoder lost, a new value", [](RepeatedSetFixture& f) { f.Apply(8, 9); return DrawnValues{10, -10, 8, 9}; }, true},
        {"a new frame",
         [](RepeatedSetFixture& f) {
             f.d.device->BeginFrame();
             f.d.device->PresentFrame();
             f.Target(false);
             f.Apply(1, 2);
             return DrawnValues{10, -10, 1, 2};
         },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RepeatedSetScene scene;
        RepeatedSetFixture& f = scene;
        Matrix4x4f world;
        world.SetTranslate(Vector3f(10, 0, 0));
        f.d.device->SetWorldMatrix(world);
        f.Apply(1, 2);
        f.DrawOnce();
        std::vector<mtl::RecordedWork> work;
        if (c.newPass)
        {
            work = f.Run();
            f.Target(false);
        }
        const DrawnValues expected = c.change(f);
        f.DrawOnce();
        for (mtl::RecordedWork& w : f.Run())
            work.push_back(std::move(w));
        ASSERT_EQ(work.size(), 2u);
        const DrawnValues first = Drawn(work[0]);
        EXPECT_EQ(first.worldX, 10);
        EXPECT_EQ(first.inverseX, -10);
        EXPECT_EQ(first.scale, 1) << "the first draw keeps its values";
        EXPECT_EQ(first.tint, 2);
        const DrawnValues second = Drawn(work[1]);
        EXPECT_EQ(second.worldX, expected.worldX);
        EXPECT_EQ(second.inverseX, expected.inverseX);
        EXPECT_EQ(second.scale, expected.scale);
        EXPECT_EQ(second.tint, expected.tint);
    }
}

TEST_F(RepeatedSetFixture, TheSameSetAgainKeepsItsRegistrationAndANewLayoutRegistersAfresh)
{
    Apply(1, 2);
    const uint64_t registered = Constants().GetLayoutVersion();
    DrawOnce();
    Apply(3, 4);
    EXPECT_EQ(Constants().GetLayoutVersion(), registered) << "the same sets again keep their records";
    DrawOnce();

    // Another parameter set of another layout for the vertex program: its
    // buffer is registered, and the draw reads its values at its own places.
    GpuProgramParameters other(kMemGfxDevice);
    const int ocb = other.AddConstantBuffer("RepeatOtherCB", 32, 0, 0, nullptr);
    other.AddVectorParam("_RepeatOther", 16, 0, kShaderParamFloat, 4, ocb, -1, nullptr);
    other.UpdatePrepareValuesMaximumBufferSize();
    Apply(5, 6, &other);
    EXPECT_NE(Constants().GetLayoutVersion(), registered);
    ASSERT_GE(Constants().FindCbIndex(other.GetConstantBuffers()[0].GetKey()), 0);
    EXPECT_LT(Constants().FindCbIndex(params[0].GetConstantBuffers()[0].GetKey()), 0);
    DrawOnce();

    // The first sets again, the fragment one grown by a buffer at slot 1;
    // then only a world matrix slot is added to that buffer, in place: the
    // same set again must place the matrix too.
    GpuProgramParameters grown(params[1]);
    const int gcb = grown.AddConstantBuffer("RepeatGrownCB", 64, 1, 0, nullptr);
    grown.UpdatePrepareValuesMaximumBufferSize();
    params[1] = grown;
    Apply(1, 2);
    EXPECT_EQ(Constants().GetBuiltinMatrixStages(0), 1u) << "only the vertex stage reads the world matrix";
    ASSERT_TRUE(params[1].AddMatrixParamWithFlags(GetShaderInstanceMatrixParamName(0), 0, 0, kShaderParamFloat, 4, 4, gcb, -1, 1, nullptr));
    Apply(1, 2);
    EXPECT_EQ(Constants().GetBuiltinMatrixStages(0), 3u) << "both stages read the world matrix now";
    Matrix4x4f world;
    world.SetTranslate(Vector3f(40, 0, 0));
    d.device->SetWorldMatrix(world);
    DrawOnce();
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 4u);
    EXPECT_EQ(Drawn(work[1]).scale, 3);
    EXPECT_EQ(Drawn(work[1]).tint, 4);
    EXPECT_EQ(BoundFloats(work[2].vertex, 0, 16, 1)[0], 5) << "the other set's vector at its own offset";
    EXPECT_EQ(BoundFloats(work[3].fragment, 1, 0, 16)[12], 40) << "the grown set's world matrix";
    EXPECT_EQ(Drawn(work[3]).worldX, 40);
}

// A draw binds the storage its buffers hold at that draw, even though the
// draws of a frame look it up once: each way a buffer's storage moves
// between two draws reaches the second.
TEST_F(DrawFixture, EachWayABuffersStorageMovesBetweenDrawsReachesTheNextDraw)
{
    GfxBuffer* indices = MakeBuffer(64, 2, kGfxBufferTargetIndex);
    GfxBufferDesc sharedDesc;
    sharedDesc.size = 256;
    sharedDesc.stride = 12;
    sharedDesc.target = kGfxBufferTargetVertex;
    sharedDesc.mode = kGfxBufferModeDynamic;
    BufferMetal* shared = static_cast<BufferMetal*>(d.device->AllocateBufferInternal(sharedDesc));
    shared->Initialize(nullptr, true);
    buffers.push_back(shared);
    auto area = [](uint32_t offset) {
        MetalScratchBufferArea a;
        std::shared_ptr<mtl::Buffer> native = metal::CreateBuffer(nullptr, 1024, 0);
        a.SetResource(native, static_cast<uint8_t*>(native->contents()));
        a.offset = offset;
        a.size = 256;
        return a;
    };
    const std::vector<uint8_t> bytes(12 * 6, 1);
    const std::vector<uint8_t> indexBytes(64, 0);
    struct Step
    {
        const char* what;
        GfxBuffer* stream;
        std::function<void()> move;
    };
    const Step steps[] = {
        {"nothing moved", vertexBuffer, [] {}},
        {"a write within the same resource version", vertexBuffer,
         [&] { d.device->UpdateBuffer(vertexBuffer, bytes.data(), kGfxUpdateBufferConsumeNow); }},
        {"the vertex buffer re-versioned", vertexBuffer,
         [&] {
             d.device->BumpResourceVersion();
             d.device->UpdateBuffer(vertexBuffer, bytes.data(), kGfxUpdateBufferConsumeNow);
         }},
        {"the index buffer re-versioned", vertexBuffer,
         [&] {
             d.device->BumpResourceVersion();
             d.device->UpdateBuffer(indices, indexBytes.data(), kGfxUpdateBufferConsumeNow);
         }},
        {"a shared buffer's first placement", shared, [&] { shared->SetFixedStorage(area(64)); }},
        {"the shared buffer's placement moved", shared, [&] { shared->SetFixedStorage(area(128)); }},
        {"the placement moved at a new resource version", shared,
         [&] {
             d.device->BumpResourceVersion();
             shared->SetFixedStorage(area(192));
         }},
    };
    Target(false);
    DrawBuffersRange range;
    range.indexCount = 3;
    range.firstIndexByte = 4;
    range.baseVertex = 1;
    struct Expected
    {
        std::shared_ptr<mtl::Buffer> vertexNative, indexNative;
        size_t vertexOffset, indexOffset;
    };
    std::vector<Expected> expected;
    for (const Step& step : steps)
    {
        step.move();
        BufferMetal& stream = *static_cast<BufferMetal*>(step.stream);
        BufferMetal& ib = *static_cast<BufferMetal*>(indices);
        BufferMetal::MetalVersionedBuffer* sv = stream.IsVersioned() ? stream.GetCurrentVersionBuffer() : &stream.GetFixedStorage();
        BufferMetal::MetalVersionedBuffer* iv = ib.GetCurrentVersionBuffer();
        expected.push_back({sv->storage.buffer, iv->storage.buffer, size_t(sv->storage.offset + 12), size_t(iv->storage.offset + 4)});
        GfxBuffer* streams[1] = {step.stream};
        d.device->DrawBuffers(indices, 2, streams, nullptr, 1, &range, 1, decl.get());
    }
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), std::size(steps));
    for (size_t i = 0; i < work.size(); ++i)
    {
        SCOPED_TRACE(steps[i].what);
        EXPECT_EQ(work[i].vertex->buffers[0], expected[i].vertexNative);
        EXPECT_EQ(work[i].vertex->bufferOffsets[0], expected[i].vertexOffset) << "placement + stride x base vertex";
        EXPECT_EQ(work[i].indexBuffer, expected[i].indexNative);
        EXPECT_EQ(work[i].indexOffset, expected[i].indexOffset);
    }
    EXPECT_NE(expected[2].vertexNative, expected[1].vertexNative) << "re-versioning made a new native buffer";
    EXPECT_NE(expected[3].indexNative, expected[2].indexNative);
    EXPECT_NE(expected[5].vertexOffset, expected[4].vertexOffset);
}

// Stereo turned on or off between draws reaches the next draw, with every
// mode's draw count and instance count; without stereo the device's
// instance multiplier applies.
TEST_F(DrawFixture, AStereoModeSetBetweenDrawsReachesTheNextDraw)
{
    struct Step
    {
        SinglePassStereo mode;
        TargetEyeMask mask;
        int multiplier;
        std::vector<uint32_t> instances; // per recorded draw
    };
    const Step steps[] = {
        {kSinglePassStereoNone, kTargetEyeMaskBoth, 0, {1}},
        {kSinglePassStereoNone, kTargetEyeMaskBoth, 3, {3}},
        // A negative multiplier draws once, the repeated draw as the first.
        {kSinglePassStereoNone, kTargetEyeMaskBoth, -2, {1}},
        {kSinglePassStereoNone, kTargetEyeMaskBoth, -2, {1}},
        {kSinglePassStereoInstancing, kTargetEyeMaskBoth, 0, {2}},
        {kSinglePassStereoSideBySide, kTargetEyeMaskBoth, 0, {1, 1}},
        {kSinglePassStereoSideBySide, kTargetEyeMaskLeft, 0, {1}},
        {kSinglePassStereoNone, kTargetEyeMaskBoth, 0, {1}},
        // An instanced draw that hides an eye is put back after it: the
        // next draw with both eyes draws both.
        {kSinglePassStereoInstancing, kTargetEyeMaskLeft, 0, {2}},
        {kSinglePassStereoInstancing, kTargetEyeMaskBoth, 0, {2}},
        {kSinglePassStereoInstancing, kTargetEyeMaskBoth, 0, {2}},
        {kSinglePassStereoNone, kTargetEyeMaskBoth, 0, {1}},
    };
    Target(false);
    DrawBuffersRange range;
    range.vertexCount = 3;
    std::vector<uint32_t> expected;
    for (const Step& step : steps)
    {
        d.device->SetSinglePassStereo(step.mode);
        d.device->SetSinglePassStereoEyeMask(step.mask);
        d.device->SetInstanceCountMultiplier(step.multiplier);
        Draw(range);
        expected.insert(expected.end(), step.instances.begin(), step.instances.end());
    }
    d.device->SetInstanceCountMultiplier(0);
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), expected.size());
    for (size_t i = 0; i < work.size(); ++i)
        EXPECT_EQ(work[i].instanceCount, expected[i]) << "draw " << i;
}

// A stereo draw binds its own arguments: after a mono draw of other
// geometry, each stereo mode's draws bind the draw's streams at its strides
// and base vertex, its index buffer and range, as the same draw made mono.
TEST_F(DrawFixture, AStereoDrawBindsItsOwnStreamsIndicesAndRangeAsTheMonoDraw)
{
    const SinglePassStereo modes[] = {kSinglePassStereoInstancing, kSinglePassStereoSideBySide};
    GfxBuffer* indices = MakeBuffer(64, 4, kGfxBufferTargetIndex);
    GfxBuffer* streamBuffers[2] = {MakeBuffer(16 * 8, 16, kGfxBufferTargetVertex), MakeBuffer(8 * 8, 8, kGfxBufferTargetVertex)};
    const unsigned int strides[2] = {16, 8};
    DrawBuffersRange range;
    range.indexCount = 3;
    range.firstIndexByte = 8;
    range.baseVertex = 2;
    auto draw = [&] { d.device->DrawBuffers(indices, 4, streamBuffers, strides, 2, &range, 1, decl.get()); };
    Target(false);
    for (SinglePassStereo mode : modes)
    {
        SCOPED_TRACE(int(mode));
        DrawBuffersRange other;
        other.vertexCount = 3;
        // Another stream left bound by a mono draw that may be repeated.
        Draw(other);
        Draw(other);
        d.device->SetSinglePassStereo(mode);
        draw();
        d.device->SetSinglePassStereo(kSinglePassStereoNone);
        Draw(other);
        draw();
        const std::vector<mtl::RecordedWork> work = Run();
        ASSERT_GE(work.size(), 5u);
        const mtl::RecordedWork& mono = work.back();
        for (size_t i = 2; i + 2 < work.size(); ++i)
        {
            SCOPED_TRACE(i);
            const mtl::RecordedWork& stereo = work[i];
            EXPECT_EQ(stereo.kind, mtl::RecordedWork::kDrawIndexed);
            EXPECT_EQ(stereo.indexBuffer, mono.indexBuffer);
            EXPECT_EQ(stereo.indexOffset, mono.indexOffset);
            EXPECT_EQ(stereo.indexCount, mono.indexCount);
            EXPECT_EQ(stereo.indexType, mono.indexType);
            EXPECT_EQ(stereo.renderPipeline, mono.renderPipeline);
            for (size_t slot = 0; slot < mono.vertex->buffers.size(); ++slot)
            {
                EXPECT_EQ(stereo.vertex->buffers[slot], mono.vertex->buffers[slot]) << "slot " << slot;
                EXPECT_EQ(stereo.vertex->bufferOffsets[slot], mono.vertex->bufferOffsets[slot]) << "slot " << slot;
            }
        }
        Target(false);
    }
}

// What two recorded draws had bound differs in (empty: nothing).
std::string BoundDifferences(const mtl::RecordedWork& a, const mtl::RecordedWork& b)
{
    std::string out;
    auto check = [&](bool same, const std::string& what) {
        if (!same)
            out += what + " ";
    };
    check(a.kind == b.kind && a.primitive == b.primitive && a.indexCount == b.indexCount && a.instanceCount == b.instanceCount, "draw");
    check(a.indexBuffer == b.indexBuffer && a.indexOffset == b.indexOffset, "indices");
    check(a.renderPipeline == b.renderPipeline, "pipeline");
    check(a.depthStencil == b.depthStencil && a.stencilReference == b.stencilReference, "depth-stencil");
    check(a.cullMode == b.cullMode && a.frontFacing == b.frontFacing && a.fillMode == b.fillMode && a.depthClipMode == b.depthClipMode &&
              a.depthBias == b.depthBias && a.slopeScale == b.slopeScale && a.depthBiasClamp == b.depthBiasClamp,
          "raster");
    check(a.viewport == b.viewport && a.scissor == b.scissor && a.scissorSet == b.scissorSet, "viewport");
    for (int stage = 0; stage < 2; ++stage)
    {
        const mtl::BoundResources& x = stage == 0 ? *a.vertex : *a.fragment;
        const mtl::BoundResources& y = stage == 0 ? *b.vertex : *b.fragment;
        const std::string name = stage == 0 ? "vertex " : "fragment ";
        for (size_t i = 0; i < x.buffers.size(); ++i)
        {
            check(x.buffers[i] == y.buffers[i] && x.bufferOffsets[i] == y.bufferOffsets[i], name + "buffer " + std::to_string(i));
            check(x.bytes[i].size() == y.bytes[i].size(), name + "bytes " + std::to_string(i));
            check(x.textures[i] == y.textures[i], name + "texture " + std::to_string(i));
        }
        for (size_t i = 0; i < x.samplers.size(); ++i)
            check(x.samplers[i] == y.samplers[i], name + "sampler " + std::to_string(i));
    }
    return out;
}

// A draw with bad arguments right after a steady draw records nothing and
// counts nothing, whether or not the repeat is armed, and the next good
// draw still repeats.
TEST_F(DrawFixture, ABadDrawBetweenSteadyDrawsRecordsAndCountsNothing)
{
    DrawBuffersRange range;
    range.vertexCount = 3;
    GfxBuffer* streams[1] = {vertexBuffer};
    struct Case
    {
        const char* name;
        const DrawBuffersRange* ranges;
        int rangeCount;
        bool withDeclaration;
    };
    const Case cases[] = {
        {"no declaration", &range, 1, false},
        {"no ranges", nullptr, 1, false},
        {"no ranges, with a declaration", nullptr, 1, true},
        {"no range count", &range, 0, true},
        {"a negative range count", &range, -1, true},
    };
    Target(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Draw(range);
        Draw(range);
        d.device->ResetFrameStats();
        const uint64_t repeated = d.device->GetRepeatedDrawCount();
        d.device->DrawBuffers(nullptr, 0, streams, nullptr, 1, c.ranges, c.rangeCount, c.withDeclaration ? decl.get() : nullptr);
        EXPECT_EQ(d.device->GetFrameStats().GetDraw().drawCalls, 0u);
        EXPECT_EQ(d.device->GetFrameStats().GetDraw().drawOperations, 0u);
        EXPECT_EQ(d.device->GetRepeatedDrawCount(), repeated);
        Draw(range);
        EXPECT_EQ(d.device->GetRepeatedDrawCount() - repeated, 1u) << "the good draw after it repeats";
    }
    const std::vector<mtl::RecordedWork> work = Run();
    EXPECT_EQ(work.size(), 3 * std::size(cases));
}

// A repeated draw of each shape the repeat takes (one stream or several of
// different strides, each topology, indexed or not) records, binds and
// counts what the same draw through the whole set-up does: the repeat takes
// the streams, their strides and the primitive from the draw it repeats,
// and counts the common shape (one stream, triangles) its own way. The base
// vertex moves at the repeat, so every stream is bound again.
TEST_F(DrawFixture, ARepeatedDrawOfEachShapeRecordsBindsAndCountsWhatTheWholeSetUpDoes)
{
    struct Case
    {
        const char* name;
        GfxPrimitiveType topology;
        int streams;
        bool indexed;
        uint32_t elements; // indices, or vertices without an index buffer
        mtl::PrimitiveType metal;
        uint64_t primitives; // per instance
    };
    const Case cases[] = {
        {"triangles, one stream", kPrimitiveTriangles, 1, true, 6, mtl::kPrimitiveTriangle, 2},
        {"triangles, two streams", kPrimitiveTriangles, 2, true, 6, mtl::kPrimitiveTriangle, 2},
        {"triangles, three streams, no indices", kPrimitiveTriangles, 3, false, 9, mtl::kPrimitiveTriangle, 3},
        {"lines", kPrimitiveLines, 1, true, 6, mtl::kPrimitiveLine, 3},
        {"lines, two streams", kPrimitiveLines, 2, true, 4, mtl::kPrimitiveLine, 2},
        {"a triangle strip", kPrimitiveTriangleStrip, 1, true, 5, mtl::kPrimitiveTriangleStrip, 3},
        {"quads", kPrimitiveQuads, 1, true, 8, mtl::kPrimitiveTriangle, 4},
        {"a line strip, no indices", kPrimitiveLineStrip, 1, false, 4, mtl::kPrimitiveLineStrip, 3},
    };
    GfxBuffer* indices = MakeBuffer(64, 2, kGfxBufferTargetIndex);
    // Each stream its own buffer and stride, so that a stride or a slot
    // taken from another stream shows in its offset (the base vertex's).
    GfxBuffer* streamBuffers[3] = {vertexBuffer, MakeBuffer(8 * 16, 8, kGfxBufferTargetVertex), MakeBuffer(20 * 16, 20, kGfxBufferTargetVertex)};
    unsigned int strides[3] = {12, 8, 20};
    Target(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        d.device->GetContext().EndEncoding();
        d.Run();
        DrawBuffersRange range;
        range.topology = c.topology;
        range.baseVertex = 1;
        range.instanceCount = 2;
        if (c.indexed)
            range.indexCount = c.elements;
        else
        {
            range.firstVertex = 1;
            range.vertexCount = c.elements;
        }
        auto draw = [&] { d.device->DrawBuffers(c.indexed ? indices : nullptr, 2, streamBuffers, strides, c.streams, &range, 1, decl.get()); };
        Target(false);
        draw();
        const std::shared_ptr<mtl::CommandBuffer> buffer = d.device->GetContext().GetCommandBuffer(false);
        ASSERT_NE(buffer, nullptr);
        const uint64_t repeated = d.device->GetRepeatedDrawCount();
        // Another base vertex: every stream moves at the repeat.
        range.baseVertex = 2;
        d.device->ResetFrameStats();
        draw();
        const GfxDeviceStats::DrawStats repeatStats = d.device->GetFrameStats().GetDraw();
        EXPECT_EQ(d.device->GetRepeatedDrawCount() - repeated, 1u) << "the second draw repeats the first";
        d.device->SetDrawRepeatEnabled(false);
        d.device->ResetFrameStats();
        draw();
        const GfxDeviceStats::DrawStats wholeStats = d.device->GetFrameStats().GetDraw();
        d.device->SetDrawRepeatEnabled(true);
        d.device->GetContext().EndEncoding();
        d.Run();
        const std::vector<mtl::RecordedWork> work = buffer->Work();
        ASSERT_EQ(work.size(), 3u);
        const mtl::RecordedWork& repeatedDraw = work[1];
        EXPECT_EQ(BoundDifferences(repeatedDraw, work[2]), "");
        // What the base vertex moved: each stream's slot, nothing else.
        const std::string moved = BoundDifferences(work[0], repeatedDraw);
        int movedSlots = 0;
        for (size_t at = moved.find("vertex buffer "); at != std::string::npos; at = moved.find("vertex buffer ", at + 1))
            ++movedSlots;
        EXPECT_EQ(movedSlots, c.streams) << moved;
        EXPECT_EQ(repeatedDraw.primitive, c.metal);
        EXPECT_EQ(repeatedDraw.kind, c.indexed ? mtl::RecordedWork::kDrawIndexed : mtl::RecordedWork::kDraw);
        EXPECT_EQ(repeatedDraw.instanceCount, 2u);
        // Every stream bound (the offsets are compared with the whole set-up's
        // above: each at its own stride times the base vertex).
        int boundBuffers = 0;
        for (const auto& b : repeatedDraw.vertex->buffers)
            boundBuffers += b != nullptr ? 1 : 0;
        EXPECT_GE(boundBuffers, c.streams);
        EXPECT_EQ(repeatStats.drawCalls, 1u);
        EXPECT_EQ(repeatStats.drawOperations, 1u);
        EXPECT_EQ(repeatStats.primitives, c.primitives * 2);
        EXPECT_EQ(repeatStats.primitives, wholeStats.primitives);
        EXPECT_EQ(repeatStats.primitivesSecondary, wholeStats.primitivesSecondary);
        EXPECT_EQ(repeatStats.vertices, wholeStats.vertices);
    }
}

// A draw that repeats the last one's set-up binds exactly what the whole
// set-up would: after each way the state can change between two draws, the
// draw is compared with the same draw again through the whole set-up, with
// nothing changed between the two (a step the repeat missed shows there).
TEST_F(DrawFixture, ADrawAfterEachKindOfChangeBindsWhatTheWholeSetUpBinds)
{
    BuiltinNamesKept names;
    const int vcb = AddWorldBuffer(params[0], "RepeatVertexCB", 128, 0);
    ASSERT_GE(vcb, 0);
    const int fcb = params[1].AddConstantBuffer("RepeatFragmentCB", 80, 1, 0, nullptr);
    ASSERT_TRUE(params[1].AddVectorParam("_RepeatTint", 64, 0, kShaderParamFloat, 4, fcb, -1, nullptr));
    params[1].AddTextureParam("_RepeatTex", 2, 2, false, kTexDim2D, nullptr);
    // Another vertex layout: the world in a buffer at another slot.
    GpuProgramParameters otherLayout(kMemGfxDevice);
    const int ocb = AddWorldBuffer(otherLayout, "RepeatOtherCB", 64, 3);
    ASSERT_GE(ocb, 0);
    // A vertex layout with the per-draw buffer the draw writes its instance
    // count into (slot 4).
    GpuProgramParameters infoLayout(kMemGfxDevice);
    ASSERT_GE(AddWorldBuffer(infoLayout, "RepeatInfoWorldCB", 64, 0), 0);
    ASSERT_GE(infoLayout.AddConstantBuffer("ZeltoDrawCallInfo", 16, 4, 0, nullptr), 0);
    for (GpuProgramParameters* p : {&params[0], &params[1], &otherLayout, &infoLayout})
        p->UpdatePrepareValuesMaximumBufferSize();
    const std::vector<uint8_t> vb = Blob("vertexMain", kVertexSource);
    const std::vector<uint8_t> fb = Blob("fragmentMain", kFragmentSource);
    GpuProgramMetal* otherVertex = CreateMetalShaderZezadoDad(23, vb.data(), vb.size());
    GpuProgramMetal* otherFragment = CreateMetalShaderZezadoDad(24, fb.data(), fb.size());

    TextureID ids[2];
    std::shared_ptr<mtl::Texture> natives[2];
    for (int i = 0; i < 2; ++i)
    {
        ids[i] = d.device->CreateTextureID();
        const std::vector<uint8_t> texels(4 * 4 * 4, uint8_t(0x40 * (i + 1)));
        ASSERT_TRUE(d.device->GetTextures().UploadTexture2D(ids[i], kTexDim2D, texels.data(), texels.size(), 4, 4, kFormatRGBA8_UNorm, 1,
                                                              d.device->GetResourceVersion()));
        natives[i] = TexturesMetal::QueryMetalTexture(ids[i], d.device->GetResourceVersion());
    }
    auto fragmentStream = [&](float tint, TextureID id) {
        const float values[4] = {tint, tint, tint, 1.0f};
        const GfxTextureParam t{2, 2, 0, id};
        return Stream::TintAndTextures(values, 1, &t);
    };
    Stream vs;
    vs.Word(0xFFFF);
    vs.Word(0xFFFF);
    vs.Tail(0, nullptr);
    // The per-draw layout's stream: one more (empty) buffer section.
    Stream infoVs;
    for (int i = 0; i < 3; ++i)
        infoVs.Word(0xFFFF);
    infoVs.Tail(0, nullptr);
    const Stream baseFragment = fragmentStream(0.5f, ids[0]);

    GfxBuffer* indices = MakeBuffer(64, 2, kGfxBufferTargetIndex);
    GfxBuffer* otherVertices = MakeBuffer(12 * 6, 12, kGfxBufferTargetVertex);
    const DeviceBlendState* opaque = d.device->CreateBlendState(GfxBlendState());
    GfxBlendState redOnly;
    redOnly.renderTarget[0].writeMask = 1;
    const DeviceBlendState* red = d.device->CreateBlendState(redOnly);
    DeviceDepthState* depthLess = d.device->CreateDepthState(GfxDepthState());
    GfxDepthState alwaysState;
    alwaysState.depthFunc = 8;
    DeviceDepthState* depthAlways = d.device->CreateDepthState(alwaysState);
    GfxRasterState frontCull;
    frontCull.cullMode = 1;
    DeviceRasterState* culled = d.device->CreateRasterState(frontCull);
    DeviceStencilState* stencilKeep = d.device->CreateStencilState(GfxStencilState());
    GfxStencilState writing;
    writing.stencilEnable = true;
    DeviceStencilState* stencilWrite = d.device->CreateStencilState(writing);
    // A pooled graphics-job worker: the copy rows hand this device's state
    // through it and back, as a worker takes the main device's.
    auto worker = std::make_unique<GfxDeviceMetalBase>(kMemGfxDevice);
    DeviceStateMetal& state = d.device->GetContext().GetDeviceState();

    DrawBuffersRange range;
    range.indexCount = 6;
    GfxBuffer* streams[1] = {vertexBuffer};
    unsigned int strides[1] = {12};
    // The engine's form of a mesh draw: a stride array and an index buffer.
    GfxBuffer* drawIndices = indices;
    auto draw = [&] { d.device->DrawBuffers(drawIndices, 2, streams, strides, 1, &range, 1, decl.get()); };
    Matrix4x4f worlds[2];
    worlds[0].SetTranslate(Vector3f(1, 2, 3));
    worlds[1].SetTranslate(Vector3f(-4, 5, 6));

    struct Case
    {
        const char* name;
        std::function<void()> change;
        bool repeats; // the draw after the change may skip the set-up
        // The vertex layout of the case's first draws (null: params[0]).
        GpuProgramParameters* layout = nullptr;
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"another texture in the slot", [&] { GfxTextureParam t{2, 2, 0, ids[1]}; d.device->SetTextures(kShaderFragment, 1, &t); }, true},
        {"another world matrix", [&] { d.device->SetWorldMatrix(worlds[1]); }, true},
        {"one stage's values and texture", [&] {
             const Stream fs = fragmentStream(0.25f, ids[1]);
             UseShaders(vertex, fragment, vs.bytes.data(), fs.bytes.data());
         }, true},
        {"the vertex storage moved", [&] {
             d.device->BumpResourceVersion();
             const std::vector<uint8_t> bytes(12 * 6, 1);
             d.device->UpdateBuffer(vertexBuffer, bytes.data(), kGfxUpdateBufferConsumeNow);
         }, true},
        {"both stages' programs", [&] { UseShaders(otherVertex, otherFragment, vs.bytes.data(), baseFragment.bytes.data()); }, false},
        {"the fragment program", [&] { UseShaders(vertex, otherFragment, vs.bytes.data(), baseFragment.bytes.data()); }, false},
        {"the vertex layout replaced", [&] { UseShaders(vertex, fragment, vs.bytes.data(), baseFragment.bytes.data(), &otherLayout); }, false},
        {"the blend state", [&] { d.device->SetBlendState(red); }, false},
        {"the depth state", [&] { d.device->SetDepthState(depthAlways); }, false},
        {"the raster state", [&] { d.device->SetRasterState(culled); }, false},
        {"wireframe", [&] { d.device->SetWireframe(true); }, false},
        {"backface", [&] { d.device->SetBackfaceMode(true); }, false},
        {"the stride", [&] { strides[0] = 16; }, false},
        {"the topology", [&] { range.topology = kPrimitiveLines; }, false},
        {"another vertex buffer", [&] { streams[0] = otherVertices; }, false},
        {"a null-geometry draw between", [&] { d.device->DrawNullGeometry(kPrimitiveTriangles, 3, 1); }, false},
        {"the encoder ended (the next draw begins another)", [&] { d.device->GetContext().EndEncoding(); }, false},
        {"the encoder ended and another begun before the draw", [&] {
             d.device->GetContext().EndEncoding();
             metal::PrepareRenderTargetIfNeeded(*d.device);
         }, false},
        {"another target", [&] { Target(false); }, false},
        {"the pipeline forgotten", [&] { d.device->ResetPipeline(); }, false},
        {"the same states and programs again", [&] {
             d.device->SetBlendState(opaque);
             d.device->SetDepthState(depthLess);
             d.device->SetRasterState(raster);
             d.device->SetStencilState(stencilKeep, 0);
             UseShaders(vertex, fragment, vs.bytes.data(), baseFragment.bytes.data());
         }, true},
        {"the vertex program", [&] { UseShaders(otherVertex, fragment, vs.bytes.data(), baseFragment.bytes.data()); }, false},
        {"the stencil state", [&] { d.device->SetStencilState(stencilWrite, 0); }, false},
        {"the stencil reference", [&] { d.device->SetStencilState(stencilKeep, 3); }, false},
        {"the user backface mode", [&] { d.device->SetUserBackfaceMode(true); }, false},
        {"the forced cull mode", [&] { d.device->SetForceCullMode(kCullFront); }, false},
        {"the projection inverted", [&] { d.device->SetInvertProjectionMatrix(true); }, false},
        {"the global depth bias", [&] { d.device->SetGlobalDepthBias(1.0f, 0.5f); }, false},
        {"the state invalidated", [&] { d.device->InvalidateState(); }, false},
        {"the sub-pass remap", [&] { state.SetSubPassRemap(0x0123456701234560ull); }, false},
        {"the render encoder handed on (a worker ends it)", [&] {
             const std::shared_ptr<mtl::RenderCommandEncoder> handed = d.device->GetContext().GetRenderEncoder();
             d.device->GetContext().ForgetEncoders(MetalContext::kRenderEncoder);
             handed->EndEncoding();
             // As after the jobs: the slots the ended encoder held are gone.
             d.device->ResetBuffers();
         }, false},
        {"the jobs' submission cleaned up (a worker ends the encoder)", [&] {
             const std::shared_ptr<mtl::RenderCommandEncoder> handed = d.device->GetContext().GetRenderEncoder();
             d.device->GetContext().CleanupAfterJobSubmission();
             handed->EndEncoding();
         }, false},
        {"a worker device's copy taken back", [&] {
             worker->CopyJobStateFrom(*d.device);
             d.device->CopyJobStateFrom(*worker);
         }, false},
        {"a worker device's copy at the stamp below the armed one", [&] {
             // Nothing was raised since arming: the stamp is the armed one.
             // A main device one below it hands a copy whose raised stamp
             // is the armed one again.
             const uint64_t armed = state.drawStamp;
             worker->CopyJobStateFrom(*d.device);
             worker->GetContext().GetDeviceState().drawStamp = armed - 1;
             d.device->CopyJobStateFrom(*worker);
         }, false},
        {"the bound texture destroyed", [&] { d.device->DeleteTexture(ids[0]); }, true},
        {"the range's indices and base vertex", [&] {
             range.indexCount = 3;
             range.firstIndexByte = 6;
             range.baseVertex = 1;
         }, true},
        {"the range's instance count", [&] { range.instanceCount = 3; }, true},
        {"the instance multiplier", [&] { d.device->SetInstanceCountMultiplier(2); }, true},
        {"no index buffer", [&] {
             drawIndices = nullptr;
             range.firstVertex = 1;
             range.vertexCount = 3;
         }, true},
        {"the instance count, with a per-draw buffer", [&] { range.instanceCount = 2; }, true, &infoLayout},
        {"the world matrix, with a per-draw buffer", [&] { d.device->SetWorldMatrix(worlds[1]); }, true, &infoLayout},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The same start for every case, drawn twice (the second repeats).
        range = DrawBuffersRange();
        range.indexCount = 6;
        range.vertexCount = 6;
        drawIndices = indices;
        d.device->SetInstanceCountMultiplier(0);
        streams[0] = vertexBuffer;
        strides[0] = 12;
        d.device->SetBlendState(opaque);
        d.device->SetDepthState(depthLess);
        d.device->SetRasterState(raster);
        d.device->SetWireframe(false);
        d.device->SetBackfaceMode(false);
        d.device->SetStencilState(stencilKeep, 0);
        d.device->SetUserBackfaceMode(false);
        d.device->SetForceCullMode(kCullUnknown);
        d.device->SetInvertProjectionMatrix(false);
        d.device->SetGlobalDepthBias(0.0f, 0.0f);
        state.SetSubPassRemap(kMetalNoRemap);
        UseShaders(vertex, fragment, (c.layout == &infoLayout ? infoVs : vs).bytes.data(), baseFragment.bytes.data(), c.layout);
        Target(true);
        d.device->SetWorldMatrix(worlds[0]);
        draw();
        const std::shared_ptr<mtl::CommandBuffer> buffer = d.device->GetContext().GetCommandBuffer(false);
        ASSERT_NE(buffer, nullptr);
        draw();
        c.change();
        const uint64_t repeated = d.device->GetRepeatedDrawCount();
        draw();
        EXPECT_EQ(d.device->GetRepeatedDrawCount() - repeated, c.repeats ? 1u : 0u);
        d.device->SetDrawRepeatEnabled(false);
        const uint64_t beforeWhole = d.device->GetRepeatedDrawCount();
        draw();
        EXPECT_EQ(d.device->GetRepeatedDrawCount(), beforeWhole) << "the reference takes the whole set-up";
        d.device->SetDrawRepeatEnabled(true);
        d.Run();
        const std::vector<mtl::RecordedWork> work = buffer->Work();
        ASSERT_GE(work.size(), 4u);
        const mtl::RecordedWork& repeatedDraw = work[work.size() - 2];
        const mtl::RecordedWork& whole = work[work.size() - 1];
        EXPECT_EQ(BoundDifferences(repeatedDraw, whole), "");
        EXPECT_EQ(BoundDifferences(work[0], work[1]), "") << "nothing changed between the first two";
        EXPECT_NE(whole.renderPipeline, nullptr);
        // The other layout reads the world from its buffer at slot 3.
        const int worldSlot = std::string(c.name) == "the vertex layout replaced" ? 3 : 0;
        const Matrix4x4f& world = d.device->GetWorldMatrix();
        EXPECT_EQ(BoundFloats(repeatedDraw.vertex, worldSlot, 0, 16), std::vector<float>(world.m_Data, world.m_Data + 16));
        if (c.layout == &infoLayout)
        {
            // The per-draw buffer holds the repeated draw's instance count.
            const std::vector<float> info = BoundFloats(repeatedDraw.vertex, 4, 0, 2);
            uint32_t counts[2];
            std::memcpy(counts, info.data(), sizeof(counts));
            EXPECT_EQ(counts[0], 0u);
            EXPECT_EQ(counts[1], std::max(range.instanceCount, 1u));
        }
    }
    d.device->SetInstanceCountMultiplier(0);
    EXPECT_NE(natives[0], nullptr);
    d.device->SetShadersThreadable(nullptr, nullptr, nullptr);
    for (TextureID id : ids)
    {
        d.device->DeleteTexture(id);
        d.device->FreeTextureID(id);
    }
    ZELTO_DELETE(otherVertex, kMemGfxDevice);
    ZELTO_DELETE(otherFragment, kMemGfxDevice);
}

// The ways the device's state changes under a steady draw that the table
// above cannot show by bound state: the programs taken away (the repeat
// would read a program that is not there), a render encoder begun over one
// ended outside the context (nothing ends through the context), and the
// repeat turned off (every draw then takes the whole set-up, the second
// too). After each, the next draw takes the whole set-up, and the one after
// it repeats only where a draw could arm the repeat again.
TEST_F(DrawFixture, AfterASteadyDrawEachChangeTheStampAloneTellsTakesTheWholeSetUp)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
        size_t drawsAfter; // draws recorded by the two draws after the change
        bool secondRepeats;
    };
    MetalContext& context = d.device->GetContext();
    const Case cases[] = {
        {"the vertex program taken away", [&] { UseShaders(nullptr, fragment); }, 0, false},
        {"an encoder begun over one ended outside the context", [&] {
             const std::shared_ptr<mtl::RenderPassDescriptor> pass = context.GetRenderPassDescriptor();
             context.GetRenderEncoder()->EndEncoding();
             d.device->ResetBuffers();
             ASSERT_NE(context.CreateNewEncoder(pass), nullptr);
         }, 2, true},
        {"the repeat turned off", [&] { d.device->SetDrawRepeatEnabled(false); }, 2, false},
    };
    DrawBuffersRange range;
    range.vertexCount = 3;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UseShaders(vertex, fragment);
        Target(false);
        Draw(range);
        const std::shared_ptr<mtl::CommandBuffer> buffer = context.GetCommandBuffer(false);
        ASSERT_NE(buffer, nullptr);
        const uint64_t repeated = d.device->GetRepeatedDrawCount();
        Draw(range);
        ASSERT_EQ(d.device->GetRepeatedDrawCount() - repeated, 1u) << "the second draw repeats the first";
        c.change();
        Draw(range);
        EXPECT_EQ(d.device->GetRepeatedDrawCount() - repeated, 1u) << "the draw after the change takes the whole set-up";
        Draw(range);
        EXPECT_EQ(d.device->GetRepeatedDrawCount() - repeated, c.secondRepeats ? 2u : 1u);
        d.device->SetDrawRepeatEnabled(true);
        context.EndEncoding();
        d.Run();
        const std::vector<mtl::RecordedWork> work = buffer->Work();
        ASSERT_EQ(work.size(), 2 + c.drawsAfter);
        for (size_t i = 2; i < work.size(); ++i)
        {
            EXPECT_NE(work[i].renderPipeline, nullptr) << "draw " << i;
            EXPECT_EQ(BoundDifferences(work[1], work[i]), "") << "draw " << i;
        }
    }
}

// A world-matrix slot is part of a parameter set's layout.
TEST(GpuProgramParametersStamp, AnInstanceMatrixSlotGivesTheSetANewStamp)
{
    BuiltinNamesKept names;
    GpuProgramParameters p(kMemGfxDevice);
    const int cb = p.AddConstantBuffer("StampCB", 128, 0, 0, nullptr);
    for (int slot : {0, 1})
    {
        const uint64_t before = p.GetStamp();
        ASSERT_TRUE(p.AddMatrixParamWithFlags(GetShaderInstanceMatrixParamName(slot), 64 * slot, 0, kShaderParamFloat, 4, 4, cb, -1, 1, nullptr));
        EXPECT_NE(p.GetStamp(), before) << "slot " << slot;
    }
}

// Each combination of the stereo records a program may have (an eye index,
// the per-view globals, both, neither): a mono draw, repeated or through
// the whole set-up, writes the mono eye into the eye-index buffer over
// whatever was written there since, and binds what the whole set-up binds.
TEST_F(DrawFixture, EachCombinationOfStereoRecordsIsWrittenAndBoundAtAMonoDrawRepeatedOrNot)
{
    // The case's name, and whether its set has an eye index, the globals.
    struct Case
    {
        const char* name;
        bool eyeIndex, globals;
    };
    const Case cases[] = {{"neither", false, false}, {"an eye index", true, false}, {"the per-view globals", false, true}, {"both", true, true}};
    const CbKey eyeKey = GetStereoConstantBufferKeys().eyeIndex;
    Target(false);
    DrawBuffersRange range;
    range.vertexCount = 3;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GpuProgramParameters set(kMemGfxDevice);
        // The eye index at slot 2, the globals at slot 1. A mono draw binds
        // the per-draw block (where the eye index lives) with a draw-call
        // record only: one at slot 3 makes the eye index readable.
        if (c.eyeIndex)
        {
            set.AddConstantBuffer("ZeltoStereoEyeIndex", 16, 2, 0, nullptr);
            ASSERT_EQ(set.GetConstantBuffers().back().GetKey(), eyeKey);
            set.AddConstantBuffer("ZeltoDrawCallInfo", 16, 3, 0, nullptr);
        }
        if (c.globals)
            set.AddConstantBuffer("ZeltoStereoGlobals", int(StereoGlobalsConstantBuffer::kSize), 1, 0, nullptr);
        set.UpdatePrepareValuesMaximumBufferSize();
        UseShaders(vertex, fragment, nullptr, nullptr, nullptr, &set);
        ConstantBuffersMetal& constants = d.device->GetContext().GetConstantBuffers();
        ASSERT_EQ(constants.GetEyeIndexIndex() >= 0, c.eyeIndex);
        ASSERT_EQ(constants.GetStereoGlobalsIndex() >= 0, c.globals);
        Draw(range);
        Draw(range);
        // Another eye's index written between the draws: the next draw is
        // mono again.
        const uint32_t otherEye[4] = {1, 0, 0, 0};
        d.device->UpdateConstantBuffer(eyeKey, otherEye, sizeof(otherEye));
        const uint64_t repeated = d.device->GetRepeatedDrawCount();
        Draw(range);
        EXPECT_EQ(d.device->GetRepeatedDrawCount() - repeated, 1u);
        d.device->UpdateConstantBuffer(eyeKey, otherEye, sizeof(otherEye));
        d.device->SetDrawRepeatEnabled(false);
        Draw(range);
        d.device->SetDrawRepeatEnabled(true);
        const std::vector<mtl::RecordedWork> work = Run();
        ASSERT_EQ(work.size(), 4u);
        // The per-draw block (slots 2 and 3) is placed afresh when written:
        // its bytes are compared below, the rest of the bindings here.
        std::string differences = BoundDifferences(work[2], work[3]);
        if (c.eyeIndex && differences == "fragment buffer 2 fragment buffer 3 ")
            differences.clear();
        EXPECT_EQ(differences, "");
        for (size_t i = 0; i < work.size(); ++i)
        {
            SCOPED_TRACE(i);
            const mtl::BoundResources& fragmentStage = *work[i].fragment;
            EXPECT_EQ(fragmentStage.buffers[1] != nullptr, c.globals);
            if (c.eyeIndex)
            {
                const std::vector<float> eye = BoundFloats(fragmentStage, 2, 0, 1);
                uint32_t word = 0xFFFFFFFFu;
                std::memcpy(&word, eye.data(), sizeof(word));
                EXPECT_EQ(word, 0u) << "the mono eye";
            }
            else
                EXPECT_EQ(fragmentStage.buffers[2], nullptr);
        }
        Target(false);
    }
    UseShaders(vertex, fragment);
}
} // namespace DrawMetalTestsFile
