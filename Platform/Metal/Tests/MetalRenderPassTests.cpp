// Render passes on the in-memory GPU: clears converted to each pixel format,
// poison for don't-care actions, multisample resolves, parallel passes and
// the draws recorded with their bound state.
#include "Platform/Metal/Metal.h"
#include "Platform/Metal/Tests/MetalTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace MetalRenderPassTestsFile
{
using metaltest::IsPoison;
using metaltest::TestDevice;

// Lays the values end to end as their in-memory bytes, four per float, which is how a 32-bit float
// pixel is compared. An empty list gives an empty vector.
std::vector<uint8_t> FloatBytes(std::initializer_list<float> values)
{
    std::vector<uint8_t> out;
    for (float v : values)
    {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// One format and the exact bytes a single pixel must hold after the clear. The length of pixel
// doubles as the format's bytes per pixel when the read-back is cut up.
struct ClearCase
{
    mtl::PixelFormat format;
    std::vector<uint8_t> pixel;
};

TEST(MetalRenderPass, ClearIsConvertedToEachPixelFormat)
{
    // Four different channels, so a swapped or dropped one shows. As 8-bit values they are 0.2 x
    // 255 = 51, 153, 255 and 102. The sRGB formats encode colour but not alpha: 0.2 becomes 124
    // and 0.6 becomes 203, while alpha stays 102. In 16 bits 0.2 is 13107, or 0x3333, and as a
    // half float it is 0x3266, stored low byte first.
    const mtl::ClearColor color{0.2, 0.6, 1.0, 0.4};
    const ClearCase cases[] = {
        {mtl::kPixelFormatRGBA8Unorm, {51, 153, 255, 102}},
        {mtl::kPixelFormatBGRA8Unorm, {255, 153, 51, 102}},
        {mtl::kPixelFormatRGBA8Unorm_sRGB, {124, 203, 255, 102}},
        {mtl::kPixelFormatBGRA8Unorm_sRGB, {255, 203, 124, 102}},
        {mtl::kPixelFormatR8Unorm, {51}},
        {mtl::kPixelFormatA8Unorm, {102}},
        {mtl::kPixelFormatRG16Unorm, {0x33, 0x33, 0x99, 0x99}},
        {mtl::kPixelFormatR16Float, {0x66, 0x32}},
        {mtl::kPixelFormatRGBA32Float, FloatBytes({0.2f, 0.6f, 1.0f, 0.4f})},
    };
    for (const ClearCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // A device for each format, so that the empty error list checked at the end speaks for
        // this format alone.
        TestDevice t;
        auto target = t.Texture(c.format, 3, 2);
        ASSERT_NE(target, nullptr);
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = mtl::kLoadActionClear;
        pass.colorAttachments[0].storeAction = mtl::kStoreActionStore;
        pass.colorAttachments[0].clearColor = color;
        auto buffer = t.queue->CommandBuffer();
        buffer->RenderCommandEncoder(pass)->EndEncoding();
        t.Run(buffer);
        const std::vector<uint8_t> bytes = t.Read(target);
        // A 3x2 target has six pixels and rows are read back without padding. The size must be
        // asserted before the loop, whose iterators would otherwise run past the end.
        ASSERT_EQ(bytes.size(), c.pixel.size() * 6);
        for (size_t p = 0; p < 6; ++p)
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + p * c.pixel.size(), bytes.begin() + (p + 1) * c.pixel.size()), c.pixel) << "pixel " << p;
        EXPECT_TRUE(t.device->ValidationErrors().empty());
    }
}

// Both attachments name the same texture, so each clear must write its own part of the pixel and
// leave the other's alone.
TEST(MetalRenderPass, DepthAndStencilClearsShareOneTextureByteExact)
{
    TestDevice t;
    auto depth = t.Texture(mtl::kPixelFormatDepth32Float_Stencil8, 2, 2);
    mtl::RenderPassDescriptor pass;
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = mtl::kLoadActionClear;
    pass.depthAttachment.storeAction = mtl::kStoreActionStore;
    pass.depthAttachment.clearDepth = 0.5;
    pass.stencilAttachment.texture = depth;
    pass.stencilAttachment.loadAction = mtl::kLoadActionClear;
    pass.stencilAttachment.storeAction = mtl::kStoreActionStore;
    pass.stencilAttachment.clearStencil = 0x5A;
    auto buffer = t.queue->CommandBuffer();
    buffer->RenderCommandEncoder(pass)->EndEncoding();
    t.Run(buffer);
    // The texture's own storage is looked at instead of a copy through Read, so the padding bytes
    // are compared too. Run has already waited for the GPU to be idle, so nothing writes it now.
    const std::vector<uint8_t>& bytes = depth->Image(0, 0);
    ASSERT_EQ(bytes.size(), 4u * 8u);
    // Each pixel takes 8 bytes: 0.5 as a float is 0x3F000000, stored low byte first as 0, 0, 0,
    // 0x3F, then the stencil byte 0x5A, then three bytes that stay zero.
    for (size_t p = 0; p < 4; ++p)
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + p * 8, bytes.begin() + p * 8 + 8), (std::vector<uint8_t>{0, 0, 0, 0x3F, 0x5A, 0, 0, 0}));
}

// Poison has to arrive by two routes: from the load, where a store then keeps it, and from the
// store, where it replaces a finished clear.
TEST(MetalRenderPass, DontCareLoadAndStoreWritePoison)
{
    TestDevice t;
    auto kept = t.Texture(mtl::kPixelFormatRGBA8Unorm, 4, 4);
    auto dropped = t.Texture(mtl::kPixelFormatRGBA8Unorm, 4, 4);
    mtl::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = kept;
    // No draw covers the target, so the store writes back exactly what this load left there.
    pass.colorAttachments[0].loadAction = mtl::kLoadActionDontCare;
    pass.colorAttachments[0].storeAction = mtl::kStoreActionStore;
    pass.colorAttachments[1].texture = dropped;
    pass.colorAttachments[1].loadAction = mtl::kLoadActionClear;
    // White would read back as 255 in every byte, so poison here shows that the store action
    // discarded the clear's result.
    pass.colorAttachments[1].clearColor = {1, 1, 1, 1};
    pass.colorAttachments[1].storeAction = mtl::kStoreActionDontCare;
    auto buffer = t.queue->CommandBuffer();
    buffer->RenderCommandEncoder(pass)->EndEncoding();
    t.Run(buffer);
    const std::vector<uint8_t> a = t.Read(kept), b = t.Read(dropped);
    EXPECT_TRUE(IsPoison(a.data(), a.size()));
    EXPECT_TRUE(IsPoison(b.data(), b.size()));
    // IsPoison compares with the layer's own constant. These two checks pin the first and fourth
    // bytes of the pattern to literal values as well.
    EXPECT_EQ(a[0], 0xDE);
    EXPECT_EQ(a[3], 0xEF);
}

TEST(MetalRenderPass, LoadKeepsWhatThePreviousPassStored)
{
    TestDevice t;
    auto target = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 1);
    const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The last argument is the bytes per row: two pixels of four bytes. Eight different values
    // make a moved or changed byte visible.
    target->ReplaceRegion(mtl::Region::Make2D(0, 0, 2, 1), 0, pixels, 8);
    mtl::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = mtl::kLoadActionLoad;
    pass.colorAttachments[0].storeAction = mtl::kStoreActionStore;
    auto buffer = t.queue->CommandBuffer();
    buffer->RenderCommandEncoder(pass)->EndEncoding();
    t.Run(buffer);
    EXPECT_EQ(t.Read(target), std::vector<uint8_t>(pixels, pixels + 8));
}

TEST(MetalRenderPass, ResolveAveragesTheSamplesAndPoisonsTheMultisampleTexture)
{
    // Both actions must give the same averages. They differ only in what is left in the
    // multisample texture: poison after a plain resolve, the untouched samples when it is stored
    // too.
    for (mtl::StoreAction action : {mtl::kStoreActionMultisampleResolve, mtl::kStoreActionStoreAndMultisampleResolve})
    {
        SCOPED_TRACE(testing::Message() << "store action " << action);
        TestDevice t;
        auto msaa = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 1, 4);
        auto resolved = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 1);
        ASSERT_NE(msaa, nullptr);
        // Pixel 0's four samples differ per channel; pixel 1's are equal.
        const uint8_t samples[2][4][4] = {{{0, 255, 10, 255}, {64, 255, 20, 255}, {128, 0, 30, 255}, {255, 0, 40, 255}},
                                          {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}}};
        // The samples are written straight into the texture's storage, pixel by pixel with a
        // pixel's four samples side by side: 2 x 4 x 4 = 32 bytes.
        std::memcpy(msaa->Image(0, 0).data(), samples, sizeof(samples));
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = msaa;
        // The samples must be loaded, as a clear or a don't-care load would replace them before
        // the resolve.
        pass.colorAttachments[0].loadAction = mtl::kLoadActionLoad;
        pass.colorAttachments[0].storeAction = action;
        pass.colorAttachments[0].resolveTexture = resolved;
        auto buffer = t.queue->CommandBuffer();
        buffer->RenderCommandEncoder(pass)->EndEncoding();
        t.Run(buffer);
        // Red is (0 + 64 + 128 + 255) / 4 = 111.75, rounded to 112; green is 510 / 4 = 127.5,
        // rounded up to 128; blue is 100 / 4 = 25. Pixel 1 has equal samples, so its average
        // changes nothing.
        EXPECT_EQ(t.Read(resolved), (std::vector<uint8_t>{112, 128, 25, 255, 9, 9, 9, 9}));
        const std::vector<uint8_t>& kept = msaa->Image(0, 0);
        if (action == mtl::kStoreActionMultisampleResolve)
            EXPECT_TRUE(IsPoison(kept.data(), kept.size()));
        else
            EXPECT_EQ(0, std::memcmp(kept.data(), samples, sizeof(samples)));
        EXPECT_TRUE(t.device->ValidationErrors().empty());
    }
}

TEST(MetalRenderPass, StoreActionSetLateIsTheOneApplied)
{
    TestDevice t;
    auto target = t.Texture(mtl::kPixelFormatR8Unorm, 2, 2);
    mtl::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = mtl::kLoadActionClear;
    pass.colorAttachments[0].clearColor = {1, 0, 0, 1};
    // Unknown lets the pass begin before the action is decided, but it must be replaced before
    // EndEncoding. Had the late Store not been applied, the clear's 255 would not be what is read
    // back.
    pass.colorAttachments[0].storeAction = mtl::kStoreActionUnknown;
    auto buffer = t.queue->CommandBuffer();
    auto encoder = buffer->RenderCommandEncoder(pass);
    encoder->SetColorStoreAction(mtl::kStoreActionStore, 0);
    encoder->EndEncoding();
    t.Run(buffer);
    EXPECT_EQ(t.Read(target), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}

// The parts are encoded and ended in the opposite order to their creation, so the recorded order
// shows which of the two counts.
TEST(MetalRenderPass, ParallelPassLoadsOnceRunsPartsInCreationOrderAndStoresOnce)
{
    TestDevice t;
    auto target = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
    std::string error;
    // The test needs these functions only to be found by name and accepted by the pipeline. What
    // they return is not checked.
    auto library = t.device->NewLibraryWithSource("vertex float4 vs(uint id [[vertex_id]]) { return 0; }\nfragment half4 fs() { return 1; }", &error);
    ASSERT_NE(library, nullptr) << error;
    mtl::RenderPipelineDescriptor pd;
    pd.vertexFunction = library->NewFunction("vs");
    pd.fragmentFunction = library->NewFunction("fs");
    pd.colorAttachments[0].pixelFormat = mtl::kPixelFormatRGBA8Unorm;
    auto pipeline = t.device->NewRenderPipelineState(pd, &error);
    ASSERT_NE(pipeline, nullptr) << error;

    mtl::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = mtl::kLoadActionClear;
    pass.colorAttachments[0].storeAction = mtl::kStoreActionStore;
    auto buffer = t.queue->CommandBuffer();
    auto parallel = buffer->ParallelRenderCommandEncoder(pass);
    // Creation fixes the place of each part in the pass: first comes before second, whichever
    // draws or ends first.
    auto first = parallel->RenderCommandEncoder();
    auto second = parallel->RenderCommandEncoder();
    first->label = "first";
    second->label = "second";
    second->SetRenderPipelineState(pipeline);
    // Three vertices here and six in the other part tell the two draws apart in the recorded work.
    second->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    first->SetRenderPipelineState(pipeline);
    first->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 6);
    second->EndEncoding();
    first->EndEncoding();
    // The parent ends last, as it cannot be ended while a part is open.
    parallel->EndEncoding();
    t.Run(buffer);
    const std::vector<mtl::RecordedWork> work = buffer->Work();
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(work[0].encoderLabel, "first");
    EXPECT_EQ(work[0].vertexCount, 6u);
    EXPECT_EQ(work[1].encoderLabel, "second");
    const std::vector<std::string> log = buffer->Log();
    // Two parts, yet one load and one store: the actions belong to the whole pass. A clear run
    // again for the second part would wipe out what the first one drew.
    EXPECT_EQ(log, (std::vector<std::string>{"load color0 clear", "store color0 store"}));
}

// Every kind of state is set to a recognisable value before a single draw, then compared with the
// record, by pointer for objects and by value for the rest.
TEST(MetalRenderPass, DrawIsRecordedWithItsWholeBoundState)
{
    TestDevice t;
    auto target = t.Texture(mtl::kPixelFormatBGRA8Unorm, 8, 4);
    std::string error;
    auto library = t.device->NewLibraryWithSource("vertex VOut vert_main(VIn in [[stage_in]]) {}\nfragment float4 frag_main(VOut in) {}", &error);
    mtl::RenderPipelineDescriptor pd;
    pd.vertexFunction = library->NewFunction("vert_main");
    pd.fragmentFunction = library->NewFunction("frag_main");
    pd.colorAttachments[0].pixelFormat = mtl::kPixelFormatBGRA8Unorm;
    auto pipeline = t.device->NewRenderPipelineState(pd, &error);
    auto vertices = t.device->NewBuffer(256, mtl::ResourceOptions(mtl::kStorageShared));
    auto sampled = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
    auto sampler = t.device->NewSamplerState({});
    mtl::DepthStencilDescriptor dsd;
    dsd.depthWriteEnabled = true;
    auto depthState = t.device->NewDepthStencilState(dsd);

    mtl::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].storeAction = mtl::kStoreActionStore;
    auto buffer = t.queue->CommandBuffer();
    auto encoder = buffer->RenderCommandEncoder(pass);
    encoder->label = "[R] Camera";
    encoder->SetRenderPipelineState(pipeline);
    encoder->SetDepthStencilState(depthState);
    // Offset 32 at index 0. The different offset set after the draw is what shows whether the
    // record was a snapshot.
    encoder->SetVertexBuffer(vertices, 32, 0);
    const float constants[4] = {1, 2, 3, 4};
    // Inline bytes go to their own index, so that they do not replace the buffer bound at index 0.
    encoder->SetVertexBytes(constants, sizeof(constants), 1);
    encoder->SetFragmentTexture(sampled, 0);
    encoder->SetFragmentSamplerState(sampler, 0);
    encoder->SetViewport(0, 0, 8, 4, 0, 1);
    // Lies within the 8x4 target; a rectangle reaching outside it would be refused.
    encoder->SetScissorRect(1, 1, 2, 2);
    encoder->SetCullMode(2);
    // Four vertices and two instances, which the record must keep apart.
    encoder->DrawPrimitives(mtl::kPrimitiveTriangleStrip, 0, 4, 2);
    // State changed after the draw is not part of it.
    encoder->SetVertexBufferOffset(64, 0);
    encoder->EndEncoding();
    t.Run(buffer);
    const std::vector<mtl::RecordedWork> work = buffer->Work();
    ASSERT_EQ(work.size(), 1u);
    const mtl::RecordedWork& w = work[0];
    EXPECT_EQ(w.kind, mtl::RecordedWork::kDraw);
    EXPECT_EQ(w.primitive, mtl::kPrimitiveTriangleStrip);
    EXPECT_EQ(w.vertexCount, 4u);
    EXPECT_EQ(w.instanceCount, 2u);
    EXPECT_EQ(w.renderPipeline, pipeline);
    EXPECT_EQ(w.depthStencil, depthState);
    EXPECT_EQ(w.vertex->buffers[0], vertices);
    // Still 32, not the 64 set later: a draw must keep the bindings it was made with.
    EXPECT_EQ(w.vertex->bufferOffsets[0], 32u);
    // The size is asserted first because the comparison below reads that many bytes.
    ASSERT_EQ(w.vertex->bytes[1].size(), sizeof(constants));
    EXPECT_EQ(0, std::memcmp(w.vertex->bytes[1].data(), constants, sizeof(constants)));
    EXPECT_EQ(w.fragment->textures[0], sampled);
    EXPECT_EQ(w.fragment->samplers[0], sampler);
    EXPECT_EQ(w.scissor, (std::array<uint32_t, 4>{1, 1, 2, 2}));
    EXPECT_EQ(w.cullMode, 2u);
    EXPECT_EQ(w.encoderLabel, "[R] Camera");
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}
} // namespace MetalRenderPassTestsFile
