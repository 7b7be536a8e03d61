// Tessellation in our Metal layer: a patch draw is recorded with its
// factor buffer, scale and counts; draws a tessellator could not run, and
// stage-in pipelines whose layout does not cover their attributes, are
// refused with a clear message.
#include "Platform/Metal/Metal.h"
#include "Platform/Metal/Tests/MetalTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace MetalTessellationTestsFile
{
using metaltest::TestDevice;

// The patch attributes give v four control points and t three, the numbers a patch draw is checked
// against. plain has no such attribute and serves the refusal of ordinary vertex functions; k
// serves the stage-in pipelines.
const char kSource[] = "[[patch(quad, 4)]] vertex float4 v() {}\n"
                       "[[patch(triangle, 3)]] vertex float4 t() {}\n"
                       "vertex float4 plain() {}\n"
                       "fragment float4 f() {}\n"
                       "kernel void k() {}\n";

// Opens a render pass on a 2x2 target with a pipeline for the named vertex function already set,
// so a test adds only its factors and draw. The pass is left open: a test that wants the work to
// run must end render and then run buffer.
struct PatchPass
{
    explicit PatchPass(TestDevice& t, const char* vertex = "v")
    {
        std::string error;
        library = t.device->NewLibraryWithSource(kSource, &error);
        mtl::RenderPipelineDescriptor d;
        d.vertexFunction = library->NewFunction(vertex);
        d.fragmentFunction = library->NewFunction("f");
        d.colorAttachments[0].pixelFormat = mtl::kPixelFormatRGBA8Unorm;
        pipeline = t.device->NewRenderPipelineState(d, &error);
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
        pass.colorAttachments[0].loadAction = mtl::kLoadActionClear;
        pass.colorAttachments[0].storeAction = mtl::kStoreActionStore;
        buffer = t.queue->CommandBuffer();
        render = buffer->RenderCommandEncoder(pass);
        render->SetRenderPipelineState(pipeline);
    }
    // Kept so that a test can take further functions, such as k, from the same library.
    std::shared_ptr<mtl::Library> library;
    std::shared_ptr<mtl::RenderPipelineState> pipeline;
    std::shared_ptr<mtl::CommandBuffer> buffer;
    std::shared_ptr<mtl::RenderCommandEncoder> render;
};

TEST(MetalTessellation, APatchDrawIsRecordedWithItsFactorsScaleAndCounts)
{
    TestDevice t;
    PatchPass p(t);
    // A quad's factors take 12 bytes, so this is room for five patches after an offset of 64.
    auto factors = t.device->NewBuffer(64 + 5 * 12, 0);
    auto indices = t.device->NewBuffer(64, 0);
    // The last argument is the step between instances' factors. With 0 all instances read the same
    // ones, so the three instances drawn below need no more room.
    p.render->SetTessellationFactorBuffer(factors, 64, 0);
    p.render->SetTessellationFactorScale(2.0f);
    // In order: control points, first patch, patch count, index buffer and offset, instances and
    // base instance. The last patch ends at 64 + (1 + 4) x 12 = 124, the buffer's length.
    p.render->DrawPatches(4, 1, 4, indices, 4, 3, 2); // patches 1-4 of 5: exactly fills the buffer
    p.render->EndEncoding();
    t.Run(p.buffer);
    EXPECT_TRUE(t.device->ValidationErrors().empty()) << t.device->ValidationErrors().front();
    const std::vector<mtl::RecordedWork> work = p.buffer->Work();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].kind, mtl::RecordedWork::kDrawPatches);
    EXPECT_EQ(work[0].tessellationFactors, factors);
    EXPECT_EQ(work[0].tessellationFactorOffset, 64u);
    EXPECT_EQ(work[0].tessellationFactorScale, 2.0f);
    EXPECT_EQ(work[0].controlPointCount, 4u);
    EXPECT_EQ(work[0].patchStart, 1u);
    EXPECT_EQ(work[0].patchCount, 4u);
    EXPECT_EQ(work[0].patchIndexBuffer, indices);
    EXPECT_EQ(work[0].patchIndexOffset, 4u);
    EXPECT_EQ(work[0].instanceCount, 3u);
    EXPECT_EQ(work[0].baseInstance, 2u);
}

// The refusals come at the call itself, so most cases neither end the encoder nor commit the
// buffer.
TEST(MetalTessellation, DrawsATessellatorCouldNotRunAreRefused)
{
    struct Case
    {
        const char* name;
        // Matched as a part of the reported message, so it need hold only the words that identify
        // the refusal.
        const char* message;
        std::function<void(TestDevice&)> act;
    };
    const Case cases[] = {
        {"no factor buffer", "no tessellation factor buffer set", [](TestDevice& t) { PatchPass(t).render->DrawPatches(4, 0, 1); }},
        {"zero control points", "0 control points per patch",
         [](TestDevice& t) {
             PatchPass p(t);
             p.render->SetTessellationFactorBuffer(t.device->NewBuffer(64, 0), 0);
             p.render->DrawPatches(0, 0, 1);
         }},
        {"control points the function does not take", "3 control points per patch, the function takes 4",
         [](TestDevice& t) {
             PatchPass p(t);
             p.render->SetTessellationFactorBuffer(t.device->NewBuffer(64, 0), 0);
             p.render->DrawPatches(3, 0, 1);
         }},
        {"quad factors past the buffer", "do not fit a buffer of 48 bytes",
         [](TestDevice& t) {
             PatchPass p(t);
             // 48 bytes hold the factors of four quad patches; the draw asks for five.
             p.render->SetTessellationFactorBuffer(t.device->NewBuffer(48, 0), 0);
             p.render->DrawPatches(4, 0, 5); // 60 bytes
         }},
        {"factors of the last instance past the buffer", "do not fit a buffer of 64 bytes",
         [](TestDevice& t) {
             PatchPass p(t);
             // Instances step by 32 bytes, so the third one's factors start at 64 and its two
             // patches end at 88. The first instance alone would fit, so the check has to cover
             // the last one.
             p.render->SetTessellationFactorBuffer(t.device->NewBuffer(64, 0), 0, 32);
             p.render->DrawPatches(4, 0, 2, nullptr, 0, 3); // 2 x 32 + 24
         }},
        {"not a post-tessellation function", "not a post-tessellation function",
         [](TestDevice& t) {
             PatchPass p(t, "plain");
             p.render->SetTessellationFactorBuffer(t.device->NewBuffer(64, 0), 0);
             p.render->DrawPatches(4, 0, 1);
         }},
        {"patch indices past their buffer", "patch indices lie outside",
         [](TestDevice& t) {
             PatchPass p(t);
             p.render->SetTessellationFactorBuffer(t.device->NewBuffer(64, 0), 0);
             // Two patch indices need 8 bytes and the buffer has 4. The factors fit, so the
             // indices are the only reason to refuse.
             p.render->DrawPatches(4, 0, 2, t.device->NewBuffer(4, 0), 0);
         }},
        // Offsets whose sum with what is read wraps lie outside, not at the start.
        {"factors at an offset that wraps", "do not fit a buffer of 64 bytes",
         [](TestDevice& t) {
             PatchPass p(t);
             // Adding the patch's 12 bytes wraps the sum round to 8, which a plain comparison with
             // 64 would accept.
             p.render->SetTessellationFactorBuffer(t.device->NewBuffer(64, 0), SIZE_MAX - 3);
             p.render->DrawPatches(4, 0, 1);
         }},
        {"patch indices at an offset that wraps", "patch indices lie outside",
         [](TestDevice& t) {
             PatchPass p(t);
             p.render->SetTessellationFactorBuffer(t.device->NewBuffer(64, 0), 0);
             // Here the two indices' 8 bytes wrap the end to 4, well inside the 64 bytes.
             p.render->DrawPatches(4, 0, 2, t.device->NewBuffer(64, 0), SIZE_MAX - 3);
         }},
        {"stage-in attribute without a layout", "reads buffer 3, which has no layout",
         [](TestDevice& t) {
             std::string error;
             auto library = t.device->NewLibraryWithSource(kSource, &error);
             mtl::ComputePipelineDescriptor d;
             d.computeFunction = library->NewFunction("k");
             d.hasStageInput = true;
             // Format 30 at offset 0 of buffer 3, while no layout is given for index 3.
             d.stageInput.attributes[1] = mtl::VertexAttributeDescriptor{30, 0, 3};
             std::string failure;
             EXPECT_EQ(t.device->NewComputePipelineState(d, &failure), nullptr);
             // Pipeline creation hands its failure back in the string, so it is reported to the
             // device by hand for the shared check below to find it.
             t.device->ReportError(failure);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestDevice t;
        c.act(t);
        // On failure the first recorded message is printed, or a note that there was none; front()
        // may not be called on an empty list.
        EXPECT_TRUE(t.Refused(c.message)) << (t.device->ValidationErrors().empty() ? std::string("nothing refused") : t.device->ValidationErrors().front());
    }
}

TEST(MetalTessellation, TrianglePatchesReadEightFactorBytesAndAStageInPipelineKeepsItsLayout)
{
    TestDevice t;
    PatchPass p(t, "t");
    // 40 bytes are exact for five triangle patches. Counted at a quad's 12 bytes each they would
    // need 60, and the draw would be refused.
    p.render->SetTessellationFactorBuffer(t.device->NewBuffer(40, 0), 0);
    p.render->DrawPatches(3, 0, 5); // 5 x 8 = 40: fits exactly
    EXPECT_TRUE(t.device->ValidationErrors().empty());

    std::string error;
    mtl::ComputePipelineDescriptor d;
    d.computeFunction = p.library->NewFunction("k");
    d.hasStageInput = true;
    d.label = "factors";
    // The attribute reads buffer 3 at offset 4, and the next line gives that same index its
    // layout, without which the pipeline would be refused.
    d.stageInput.attributes[1] = mtl::VertexAttributeDescriptor{30, 4, 3};
    d.stageInput.layouts[3] = mtl::VertexBufferLayoutDescriptor{12, 7, 1};
    d.stageInput.indexBufferIndex = 2;
    auto state = t.device->NewComputePipelineState(d, &error);
    ASSERT_NE(state, nullptr) << error;
    // The state must carry the descriptor's stage input, as the values are read back from it and
    // not from d.
    EXPECT_TRUE(state->hasStageInput);
    EXPECT_EQ(state->stageInput.attributes[1].offset, 4u);
    EXPECT_EQ(state->stageInput.layouts[3].stepFunction, 7u);
    EXPECT_EQ(state->stageInput.indexBufferIndex, 2);
    EXPECT_EQ(state->label, "factors");
    p.render->EndEncoding();
}
} // namespace MetalTessellationTestsFile
