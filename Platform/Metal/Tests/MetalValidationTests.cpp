// What the layer refuses, as a debug layer would: each case is refused with
// a clear message and leaves the objects usable.
#include "Platform/Metal/Metal.h"
#include "Platform/Metal/Tests/MetalTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace MetalValidationTestsFile
{
using metaltest::TestDevice;

// A colour pass that is valid for a renderable texture. Cases change one field of it, so that the
// change is the reason for the refusal.
mtl::RenderPassDescriptor ColorPass(const std::shared_ptr<mtl::Texture>& texture)
{
    mtl::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = texture;
    pass.colorAttachments[0].loadAction = mtl::kLoadActionClear;
    pass.colorAttachments[0].storeAction = mtl::kStoreActionStore;
    return pass;
}

// Builds a pipeline with one colour format. The default depth format, Invalid, means a pass
// without depth, which the depth mismatch case relies on. Errors are not passed on, so callers use
// formats that are expected to work.
std::shared_ptr<mtl::RenderPipelineState> Pipeline(TestDevice& t, mtl::PixelFormat color, mtl::PixelFormat depth = mtl::kPixelFormatInvalid)
{
    std::string error;
    auto library = t.device->NewLibraryWithSource("vertex float4 v() {}\nfragment float4 f() {}", &error);
    mtl::RenderPipelineDescriptor d;
    d.vertexFunction = library->NewFunction("v");
    d.fragmentFunction = library->NewFunction("f");
    d.colorAttachments[0].pixelFormat = color;
    d.depthAttachmentPixelFormat = depth;
    d.label = "test pipeline";
    return t.device->NewRenderPipelineState(d, &error);
}

// One mistake and the message it must cause. act makes the mistake on a fresh device and may check
// direct results itself, such as a null encoder.
struct RefusalCase
{
    const char* name;
    // A part of the message is enough; it is searched for in all errors of the case.
    const char* message;
    std::function<void(TestDevice&)> act;
};

// Each case keeps everything valid except one thing, so the message found can be tied to that
// thing. Several then go on using the objects, as a refusal must not spoil them.
TEST(MetalValidation, RefusalsAreReportedClearly)
{
    const RefusalCase cases[] = {
        {"second open encoder", "still has an open render encoder",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto render = buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
             // A command buffer has one open encoder at a time, so the second request gives null.
             EXPECT_EQ(buffer->BlitCommandEncoder(), nullptr);
             render->EndEncoding();
             EXPECT_NE(buffer->BlitCommandEncoder(), nullptr); // usable again once ended
         }},
        {"use after endEncoding", "used after endEncoding",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto blit = buffer->BlitCommandEncoder();
             blit->EndEncoding();
             // The range itself is valid, four bytes of four, so only the ended encoder can be the
             // reason.
             blit->FillBuffer(t.device->NewBuffer(4, 0), 0, 4, 1);
         }},
        {"end twice", "endEncoding: the compute encoder",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto compute = buffer->ComputeCommandEncoder();
             compute->EndEncoding();
             compute->EndEncoding();
         }},
        {"commit with an open encoder", "has an open blit encoder",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto blit = buffer->BlitCommandEncoder();
             buffer->Commit();
             // The refused commit must leave the buffer uncommitted, and the encoder can still be
             // ended afterwards.
             EXPECT_EQ(buffer->status(), mtl::kStatusNotEnqueued);
             blit->EndEncoding();
         }},
        {"encoding after commit", "was already committed",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             // Run commits the buffer with nothing encoded, which is allowed; only the encoder
             // requested afterwards is refused.
             t.Run(buffer);
             EXPECT_EQ(buffer->BlitCommandEncoder(), nullptr);
         }},
        {"attachment without render-target usage", "lacks the render-target usage",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             // The texture has shader-read usage alone, which replaces the helper's default of
             // both usages.
             EXPECT_EQ(buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2, 1, mtl::kStorageShared, mtl::kTextureUsageShaderRead))),
                       nullptr);
         }},
        {"attachment sizes differ", "attachment size 4x4 differs from 2x2",
         [](TestDevice& t) {
             mtl::RenderPassDescriptor pass = ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2));
             // The first attachment sets the expected size of 2x2 and the second one breaks it.
             pass.colorAttachments[1].texture = t.Texture(mtl::kPixelFormatRGBA8Unorm, 4, 4);
             EXPECT_EQ(t.queue->CommandBuffer()->RenderCommandEncoder(pass), nullptr);
         }},
        {"depth texture as colour", "is not colour-renderable",
         [](TestDevice& t) { EXPECT_EQ(t.queue->CommandBuffer()->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatDepth32Float, 2, 2))), nullptr); }},
        {"colour texture as depth", "has no depth",
         [](TestDevice& t) {
             mtl::RenderPassDescriptor pass;
             pass.depthAttachment.texture = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
             EXPECT_EQ(t.queue->CommandBuffer()->RenderCommandEncoder(pass), nullptr);
         }},
        {"resolve without a resolve texture", "without a resolve texture",
         [](TestDevice& t) {
             mtl::RenderPassDescriptor pass = ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2, 4));
             // The texture has four samples and the action asks for a resolve, but resolveTexture
             // was left unset.
             pass.colorAttachments[0].storeAction = mtl::kStoreActionMultisampleResolve;
             EXPECT_EQ(t.queue->CommandBuffer()->RenderCommandEncoder(pass), nullptr);
         }},
        {"memoryless texture loaded", "cannot be loaded or stored",
         [](TestDevice& t) {
             mtl::RenderPassDescriptor pass =
                 ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2, 1, mtl::kStorageMemoryless, mtl::kTextureUsageRenderTarget));
             pass.colorAttachments[0].loadAction = mtl::kLoadActionLoad;
             // Storing is ruled out as well for such a texture, so don't-care leaves the load as
             // the only offence.
             pass.colorAttachments[0].storeAction = mtl::kStoreActionDontCare;
             EXPECT_EQ(t.queue->CommandBuffer()->RenderCommandEncoder(pass), nullptr);
         }},
        {"indirect arguments past their buffer", "argument record lies outside its buffer",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto render = buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
             render->SetRenderPipelineState(Pipeline(t, mtl::kPixelFormatRGBA8Unorm));
             // The record would end at byte 20 of 16.
             render->DrawPrimitivesIndirect(mtl::kPrimitiveTriangle, t.device->NewBuffer(16, 0), 4); // 16 bytes from 4 do not fit
             render->EndEncoding();
             buffer->Commit();
             buffer->WaitUntilCompleted();
             // The refused draw recorded nothing, yet the pass could still be ended, committed and
             // completed.
             EXPECT_TRUE(buffer->Work().empty());
         }},
        {"indexed indirect draw with misaligned arguments", "argument record lies outside its buffer or is misaligned",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto render = buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
             render->SetRenderPipelineState(Pipeline(t, mtl::kPixelFormatRGBA8Unorm));
             // The record would fit the 64 bytes, and the 12 bytes of indices are in range. The
             // offset of 2 is refused for its alignment.
             render->DrawIndexedPrimitivesIndirect(mtl::kPrimitiveTriangle, 0, t.device->NewBuffer(12, 0), 0, t.device->NewBuffer(64, 0), 2);
             render->EndEncoding();
         }},
        {"pipeline format differs from the pass", "colour attachment 0 format 80 differs from the pass's 70",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto render = buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
             // The message names the formats by number: 80 is the pipeline's BGRA8, 70 the RGBA8
             // of the pass. The refused pipeline is not set, which the next draw shows.
             render->SetRenderPipelineState(Pipeline(t, mtl::kPixelFormatBGRA8Unorm));
             render->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3); // refused too: no pipeline was set
             EXPECT_TRUE(t.Refused("no render pipeline state set"));
             render->EndEncoding();
         }},
        {"pipeline depth format differs", "depth format differs",
         [](TestDevice& t) {
             mtl::RenderPassDescriptor pass = ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2));
             // The pass has a depth attachment while the pipeline is built with the default of
             // none.
             pass.depthAttachment.texture = t.Texture(mtl::kPixelFormatDepth32Float, 2, 2);
             auto buffer = t.queue->CommandBuffer();
             auto render = buffer->RenderCommandEncoder(pass);
             render->SetRenderPipelineState(Pipeline(t, mtl::kPixelFormatRGBA8Unorm));
             render->EndEncoding();
         }},
        {"unknown store action at endEncoding", "still has an unknown store action",
         [](TestDevice& t) {
             auto target = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
             mtl::RenderPassDescriptor pass = ColorPass(target);
             pass.colorAttachments[0].storeAction = mtl::kStoreActionUnknown;
             auto buffer = t.queue->CommandBuffer();
             buffer->RenderCommandEncoder(pass)->EndEncoding();
             t.Run(buffer); // ended as don't-care: the buffer stays usable
             // The pass cleared its target, so a poison byte here shows that the result was
             // dropped.
             EXPECT_EQ(t.Read(target)[0], mtl::kPoisonPattern[0]);
         }},
        {"store action set twice", "store action is already known",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto render = buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
             // The pass was created with Store, and an action may be set late only where it was
             // left unknown.
             render->SetColorStoreAction(mtl::kStoreActionDontCare, 0);
             render->EndEncoding();
         }},
        {"scissor outside the target", "lies outside the 2x2 render target",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto render = buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
             // Across, 1 + 2 = 3 passes the width of 2; down, 1 + 1 = 2 just fits. One side too
             // far is enough.
             render->SetScissorRect(1, 1, 2, 1);
             render->EndEncoding();
         }},
        {"CPU read of private storage", "has private storage",
         [](TestDevice& t) {
             auto texture = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2, 1, mtl::kStoragePrivate);
             uint8_t out[16] = {};
             // The region and the 8 bytes per row are right for a 2x2 texture, so the storage mode
             // alone is refused.
             texture->GetBytes(out, 8, mtl::Region::Make2D(0, 0, 2, 2), 0);
         }},
        {"CPU write outside the level", "is outside texture",
         [](TestDevice& t) {
             auto texture = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
             const uint8_t in[16] = {};
             // The region starts at x = 1 and is two wide, ending at 3 in a level two pixels wide.
             texture->ReplaceRegion(mtl::Region::Make2D(1, 0, 2, 2), 0, in, 8);
         }},
        {"copy outside a buffer", "range outside a buffer",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto blit = buffer->BlitCommandEncoder();
             // Reading 8 bytes from offset 4 ends at 12, past the 8 the source has. The
             // destination range fits exactly.
             blit->CopyFromBuffer(t.device->NewBuffer(8, 0), 4, t.device->NewBuffer(8, 0), 0, 8);
             blit->EndEncoding();
         }},
        // Offsets whose sum with the size wraps lie outside, not at the start.
        {"copy from an offset that wraps", "range outside a buffer",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto blit = buffer->BlitCommandEncoder();
             // The sum with 8 wraps to 4, which would seem to lie inside the buffer.
             blit->CopyFromBuffer(t.device->NewBuffer(8, 0), SIZE_MAX - 3, t.device->NewBuffer(8, 0), 0, 8);
             blit->EndEncoding();
         }},
        {"copy to an offset that wraps", "range outside a buffer",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto blit = buffer->BlitCommandEncoder();
             // The same wrap on the destination side, as each range needs its own check.
             blit->CopyFromBuffer(t.device->NewBuffer(8, 0), 0, t.device->NewBuffer(8, 0), SIZE_MAX - 3, 8);
             blit->EndEncoding();
         }},
        {"dispatch without a pipeline", "no compute pipeline state set",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto compute = buffer->ComputeCommandEncoder();
             compute->DispatchThreadgroups({1, 1, 1}, {8, 8, 1});
             compute->EndEncoding();
         }},
        {"parallel pass ended before its parts", "is still open",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto parallel = buffer->ParallelRenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
             auto part = parallel->RenderCommandEncoder();
             parallel->EndEncoding();
             // The refused end must leave the parallel encoder open, so that it can be ended
             // properly once its part is.
             EXPECT_FALSE(parallel->ended());
             part->EndEncoding();
             parallel->EndEncoding();
             EXPECT_TRUE(parallel->ended());
         }},
        {"texture beyond the limits", "outside the device's limits",
         [](TestDevice& t) { EXPECT_EQ(t.Texture(mtl::kPixelFormatRGBA8Unorm, 0, 4), nullptr); }},
        {"unknown pixel format", "unknown pixel format 9999",
         [](TestDevice& t) { EXPECT_EQ(t.Texture(mtl::PixelFormat(9999), 4, 4), nullptr); }},
        // The setters a draw path repeats every draw answer an unchanged
        // binding with a compare: an ended encoder still refuses them, and
        // an offset still has to lie within its buffer.
        {"unchanged vertex buffer after endEncoding", "setVertexBuffer: the render encoder",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto render = buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
             const std::shared_ptr<mtl::Buffer> vertices = t.device->NewBuffer(64, 0);
             render->SetVertexBuffer(vertices, 16, 3);
             render->EndEncoding();
             // The arguments equal those already bound. A compare that returned early for an
             // unchanged binding would miss that the encoder has ended.
             render->SetVertexBuffer(vertices, 16, 3);
         }},
        {"vertex buffer offset after endEncoding", "setVertexBufferOffset: the render encoder",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto render = buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
             render->SetRenderPipelineState(Pipeline(t, mtl::kPixelFormatRGBA8Unorm));
             render->SetVertexBuffer(t.device->NewBuffer(64, 0), 0, 3);
             // The draw comes first so that the offset changes on state that a draw has already
             // recorded. 32 lies within the 64 bytes, which leaves the ended encoder as the
             // reason.
             render->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
             render->EndEncoding();
             render->SetVertexBufferOffset(32, 3);
         }},
        {"offset past a recorded buffer", "setFragmentBufferOffset: no buffer at index 2 or offset beyond it",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto render = buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
             render->SetRenderPipelineState(Pipeline(t, mtl::kPixelFormatRGBA8Unorm));
             render->SetFragmentBuffer(t.device->NewBuffer(64, 0), 0, 2);
             render->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
             render->SetFragmentBufferOffset(32, 2);
             // One byte past the buffer's 64, after 32 was accepted on the same slot. An offset
             // equal to the length would still be taken.
             render->SetFragmentBufferOffset(65, 2);
             render->EndEncoding();
         }},
        {"offset of a slot holding bytes", "setVertexBufferOffset: no buffer at index 1",
         [](TestDevice& t) {
             auto buffer = t.queue->CommandBuffer();
             auto render = buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
             render->SetRenderPipelineState(Pipeline(t, mtl::kPixelFormatRGBA8Unorm));
             const uint8_t bytes[4] = {1, 2, 3, 4};
             render->SetVertexBytes(bytes, sizeof(bytes), 1);
             render->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
             // Even offset 0 is refused, as the slot holds inline bytes and no buffer that an
             // offset could apply to.
             render->SetVertexBufferOffset(0, 1);
             render->EndEncoding();
         }},
    };
    for (const RefusalCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh device for each case, so a message left by an earlier one cannot satisfy this
        // check.
        TestDevice t;
        c.act(t);
        EXPECT_TRUE(t.Refused(c.message)) << (t.device->ValidationErrors().empty() ? std::string("nothing refused")
                                                                                   : t.device->ValidationErrors().front());
    }
}

// The setters and the indexed draw a steady draw repeats take an inline
// path once their slot and state were accepted; each call a caller can get
// wrong is still refused there exactly as the checked path refuses it, with
// nothing recorded and the bindings as they were. Each case first makes the
// call validly, twice, so the inline path is the one taken.
TEST(MetalValidation, ASteadyCallWithABadArgumentOrOnAnEndedEncoderIsRefusedAsTheFirstCallWouldBe)
{
    // The objects one case works on, gathered so that the calls and the spoiling step can be plain
    // functions of them.
    struct Steady
    {
        std::shared_ptr<mtl::CommandBuffer> buffer;
        std::shared_ptr<mtl::RenderCommandEncoder> render;
        std::shared_ptr<mtl::Buffer> data, indices;
        std::shared_ptr<mtl::Texture> texture;
    };
    using Call = std::function<void(Steady&, int slot)>;
    // The name is also the start of the expected message, so it must match what the layer reports.
    // Arguments other than the slot stay the same from call to call, which makes the repeated call
    // a steady one.
    const std::pair<const char*, Call> calls[] = {
        {"setVertexBuffer", [](Steady& s, int slot) { s.render->SetVertexBuffer(s.data, 16, slot); }},
        {"setVertexBufferOffset", [](Steady& s, int slot) { s.render->SetVertexBufferOffset(16, slot); }},
        {"setFragmentBufferOffset", [](Steady& s, int slot) { s.render->SetFragmentBufferOffset(16, slot); }},
        {"setVertexTexture", [](Steady& s, int slot) { s.render->SetVertexTexture(s.texture, slot); }},
        {"setFragmentTexture", [](Steady& s, int slot) { s.render->SetFragmentTexture(s.texture, slot); }},
        {"drawIndexedPrimitives", [](Steady& s, int) { s.render->DrawIndexedPrimitives(mtl::kPrimitiveTriangle, 6, 0, s.indices, 4); }},
    };
    struct Case
    {
        const char* name;
        // What goes wrong after the valid calls; the bad call's slot.
        std::function<void(Steady&)> spoil;
        // 3 is the slot the valid calls use, and the end of the test takes it as the sign that the
        // encoder had ended. Another number is itself the mistake.
        int slot;
        // The refusal, after the call's name.
        const char* message;
        bool draws; // the case applies to the draw (else to the setters)
    };
    // The ended encoder is listed twice, once for the draw and once for the setters. The slot
    // cases apply to the setters alone, as the draw takes no slot. 1 << 20 is the 1048576 of its
    // message.
    const Case cases[] = {
        {"the encoder ended", [](Steady& s) { s.render->EndEncoding(); }, 3, ": the render encoder \"steady\" was used after endEncoding", true},
        {"the encoder ended", [](Steady& s) { s.render->EndEncoding(); }, 3, ": the render encoder \"steady\" was used after endEncoding", false},
        {"slot 31", [](Steady&) {}, 31, ": index 31 outside 0-30", false},
        {"slot -1", [](Steady&) {}, -1, ": index -1 outside 0-30", false},
        {"a slot far out", [](Steady&) {}, 1 << 20, ": index 1048576 outside 0-30", false},
    };
    for (const Case& c : cases)
        for (const auto& [what, call] : calls)
        {
            // The draw ignores its slot, so it is told apart by name and paired only with cases
            // marked for it.
            const bool draw = std::string(what) == "drawIndexedPrimitives";
            if (draw != c.draws)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", " + what);
            // A lambda, so that a case's failed assertion ends that case only.
            [&, what = what, call = call] {
                TestDevice t;
                Steady s;
                s.buffer = t.queue->CommandBuffer();
                s.render = s.buffer->RenderCommandEncoder(ColorPass(t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2)));
                s.render->label = "steady";
                s.render->SetRenderPipelineState(Pipeline(t, mtl::kPixelFormatRGBA8Unorm));
                s.data = t.device->NewBuffer(64, 0);
                s.indices = t.device->NewBuffer(64, 0);
                s.texture = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
                // The slot's buffers first, so that the offsets are accepted.
                s.render->SetVertexBuffer(s.data, 0, 3);
                s.render->SetFragmentBuffer(s.data, 0, 3);
                // The first round goes through the checks and the second repeats it unchanged. In
                // the draw's own case the call and the line after it both draw, giving four draws
                // instead of two.
                for (int i = 0; i < 2; ++i)
                {
                    call(s, 3);
                    s.render->DrawIndexedPrimitives(mtl::kPrimitiveTriangle, 6, 0, s.indices, 4);
                }
                // The valid rounds must leave no error, or the count of one below would not show
                // that the bad call caused it.
                ASSERT_TRUE(t.device->ValidationErrors().empty()) << t.device->ValidationErrors().front();
                c.spoil(s);
                call(s, c.slot);
                // Exactly one message: the inline path may neither swallow the refusal nor report
                // it twice.
                ASSERT_EQ(t.device->ValidationErrors().size(), 1u);
                // The whole text is compared, not a part, since both paths must word the refusal
                // alike.
                EXPECT_EQ(t.device->ValidationErrors().front(), std::string(what) + c.message);
                // False only where spoiling ended the encoder. In the slot cases it is still open,
                // and a further draw shows the bindings after the refused call.
                if (!s.render->ended())
                {
                    // The refused set changed nothing the next draw sees.
                    s.render->DrawIndexedPrimitives(mtl::kPrimitiveTriangle, 6, 0, s.indices, 4);
                    s.render->EndEncoding();
                }
                t.Run(s.buffer);
                const std::vector<mtl::RecordedWork> work = s.buffer->Work();
                // The valid calls' draws (the draw's case draws twice a round),
                // and the one after a refused set.
                const size_t made = draw ? 4 : 2;
                // A setter after the end leaves 2 records and a draw after the end 4, with nothing
                // added for the bad call. A bad slot leaves 3: the two valid draws and the one
                // after the refusal.
                ASSERT_EQ(work.size(), made + (c.slot == 3 ? 0 : 1));
                // The last valid draw, to compare with the final one. Where the encoder had ended,
                // both are the same record.
                const mtl::RecordedWork& before = work[made - 1];
                const mtl::RecordedWork& last = work.back();
                // Pairs each stage's bindings from the final draw with those from the valid one,
                // so both stages get the same checks. The pointers refer into work, which outlives
                // the loop.
                for (const auto& [stage, was] : {std::pair(&*last.vertex, &*before.vertex), std::pair(&*last.fragment, &*before.fragment)})
                {
                    EXPECT_EQ(stage->buffers[3], s.data);
                    EXPECT_EQ(stage->bufferOffsets[3], was->bufferOffsets[3]);
                    EXPECT_EQ(stage->textures[3], was->textures[3]);
                }
                // Counted again because running the buffer must not add an error.
                EXPECT_EQ(t.device->ValidationErrors().size(), 1u);
            }();
        }
}

// The counterpart to the refusals: ordinary work must pass without a message, so checks that are
// too strict show up here.
TEST(MetalValidation, ValidWorkIsNotRefused)
{
    TestDevice t;
    auto target = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
    auto buffer = t.queue->CommandBuffer();
    auto render = buffer->RenderCommandEncoder(ColorPass(target));
    render->SetRenderPipelineState(Pipeline(t, mtl::kPixelFormatRGBA8Unorm));
    // Covers the whole 2x2 target, the largest rectangle that is still accepted.
    render->SetScissorRect(0, 0, 2, 2);
    render->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    render->EndEncoding();
    // A second encoder on the same buffer is fine once the first has ended.
    auto blit = buffer->BlitCommandEncoder();
    // All 8 bytes of the buffer, ending exactly at its length.
    blit->FillBuffer(t.device->NewBuffer(8, 0), 0, 8, 3);
    blit->EndEncoding();
    t.Run(buffer);
    EXPECT_EQ(buffer->status(), mtl::kStatusCompleted);
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}

// The steady offset and indexed draw test their range against the length
// the encoder keeps beside the bound buffer: each way the slot or the index
// buffer can change between them must leave that length the one of the
// buffer bound now, on the inline path as on the checked one. Each step is
// one call after the ones before it, accepted or refused exactly at the
// buffer's end; an accepted offset reaches the next draw.
TEST(MetalValidation, ASteadyOffsetOrIndexedDrawFitsTheBufferBoundNowWhateverWasBoundBefore)
{
    TestDevice t;
    const auto target = t.Texture(mtl::kPixelFormatRGBA8Unorm, 2, 2);
    const auto pipeline = Pipeline(t, mtl::kPixelFormatRGBA8Unorm);
    // Three lengths, 64, 16 and 128, so that a length left over from an earlier binding gives a
    // wrong answer in at least one step.
    const std::shared_ptr<mtl::Buffer> mid = t.device->NewBuffer(64, 0), shorter = t.device->NewBuffer(16, 0), longer = t.device->NewBuffer(128, 0);
    const std::shared_ptr<mtl::Buffer> indices = t.device->NewBuffer(64, 0), fewIndices = t.device->NewBuffer(16, 0);
    {
        // A buffer before leaves its records for reuse, so the test's
        // indexed draws can take the inline path.
        auto warm = t.queue->CommandBuffer();
        auto render = warm->RenderCommandEncoder(ColorPass(target));
        render->SetRenderPipelineState(pipeline);
        // Far more draws than the main part makes, so that there are records enough to reuse.
        for (int i = 0; i < 64; ++i)
            render->DrawIndexedPrimitives(mtl::kPrimitiveTriangle, 6, 0, indices, 0);
        render->EndEncoding();
        // The buffer has to complete before its records can be used again.
        t.Run(warm);
    }
    auto buffer = t.queue->CommandBuffer();
    auto render = buffer->RenderCommandEncoder(ColorPass(target));
    render->SetRenderPipelineState(pipeline);
    render->SetVertexBuffer(mid, 0, 3);
    render->SetFragmentBuffer(mid, 0, 3);
    using Act = std::function<void()>;
    // Returns the call for later instead of making it. offset is copied because it is gone once
    // this returns; render is captured by reference and lives as long as the steps.
    const auto vertexOffset = [&](size_t offset) { return Act([&, offset] { render->SetVertexBufferOffset(offset, 3); }); };
    const auto fragmentOffset = [&](size_t offset) { return Act([&, offset] { render->SetFragmentBufferOffset(offset, 3); }); };
    // Six 16-bit indices: 12 bytes from `offset`.
    const auto draw = [&](const std::shared_ptr<mtl::Buffer>& from, size_t offset) {
        // from is copied as a shared pointer, so the step keeps its index buffer alive.
        return Act([&, from, offset] { render->DrawIndexedPrimitives(mtl::kPrimitiveTriangle, 6, 0, from, offset); });
    };
    const char* const vertexRefused = "setVertexBufferOffset: no buffer at index 3 or offset beyond it";
    const char* const fragmentRefused = "setFragmentBufferOffset: no buffer at index 3 or offset beyond it";
    const char* const drawRefused = "drawIndexedPrimitives: the indices lie outside the index buffer or are misaligned";
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Steps depend on each other: each one starts from the bindings the earlier ones left, so
    // their order is part of the test.
    struct Step
    {
        const char* name;
        Act act;
        const char* refusal; // null: accepted
    };
    // A draw reads 12 bytes, so in 64 bytes offset 52 fits exactly and 54 ends at 66. In 16 bytes
    // offset 4 fits and 6 does not. SIZE_MAX - 1 is even, so it is aligned, but its sum with 12
    // wraps to 10. Vertex and fragment offsets may equal the bound length, but not pass it: 64
    // fits mid, 16 shorter and 128 longer.
    const Step steps[] = {
        {"draw of the index buffer", draw(indices, 0), nullptr},
        {"again, inline, to its end", draw(indices, 52), nullptr},
        {"inline, past its end", draw(indices, 54), drawRefused},
        // An offset whose sum with the indices' bytes wraps is past the end.
        {"inline, at an offset that wraps", draw(indices, SIZE_MAX - 1), drawRefused},
        {"the vertex offset at the end", vertexOffset(64), nullptr},
        {"past the end", vertexOffset(65), vertexRefused},
        {"a shorter vertex buffer", [&] { render->SetVertexBuffer(shorter, 0, 3); }, nullptr},
        {"the old end in the shorter one", vertexOffset(64), vertexRefused},
        {"the shorter one's end", vertexOffset(16), nullptr},
        {"a longer one through the run setter",
         [&] {
             const size_t offset = 0;
             // Binds an array of one buffer from slot 3 on. This setter has to update the kept
             // length as the single one does, or offset 128 would be refused next.
             render->SetVertexBuffers(&longer, &offset, 3, 1);
         },
         nullptr},
        {"the longer one's end", vertexOffset(128), nullptr},
        {"past it", vertexOffset(129), vertexRefused},
        {"bytes in the slot", [&] { render->SetVertexBytes(bytes, sizeof(bytes), 3); }, nullptr},
        {"an offset of bytes", vertexOffset(0), vertexRefused},
        {"the first buffer again", [&] { render->SetVertexBuffer(mid, 8, 3); }, nullptr},
        {"its end", vertexOffset(64), nullptr},
        {"the fragment slot emptied", [&] { render->SetFragmentBuffer(nullptr, 0, 3); }, nullptr},
        {"an offset of nothing", fragmentOffset(0), fragmentRefused},
        {"a longer fragment buffer", [&] { render->SetFragmentBuffer(longer, 0, 3); }, nullptr},
        {"its end", fragmentOffset(128), nullptr},
        {"a shorter index buffer", draw(fewIndices, 4), nullptr},
        {"inline, past the shorter one's end", draw(fewIndices, 6), drawRefused},
        {"inline, the longer one's end in the shorter one", draw(fewIndices, 52), drawRefused},
        {"a state change, then the longer one", [&] { render->SetCullMode(1); }, nullptr},
        {"checked, at an offset that wraps", draw(indices, SIZE_MAX - 1), drawRefused},
        {"the longer one's end, checked", draw(indices, 52), nullptr},
        {"inline, again", draw(indices, 52), nullptr},
    };
    // The number of errors before the current step, so that each step is judged by what it adds.
    size_t errors = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.act();
        const std::vector<std::string> seen = t.device->ValidationErrors();
        // Accepted adds none, refused adds exactly one. It is an assertion because a step that
        // went wrong would leave other bindings to all the steps after it.
        ASSERT_EQ(seen.size(), errors + (step.refusal != nullptr ? 1 : 0));
        if (step.refusal != nullptr)
            EXPECT_EQ(seen.back(), step.refusal);
        errors = seen.size();
    }
    // Offsets show only in a recorded draw, so one more is made after the last step.
    render->DrawPrimitives(mtl::kPrimitiveTriangle, 0, 3);
    render->EndEncoding();
    t.Run(buffer);
    const std::vector<mtl::RecordedWork> work = buffer->Work();
    // The accepted draws (the refused ones recorded nothing), then the last.
    const std::vector<std::pair<std::shared_ptr<mtl::Buffer>, size_t>> drawn = {
        {indices, 0}, {indices, 52}, {fewIndices, 4}, {indices, 52}, {indices, 52}};
    // Five accepted indexed draws and the final one make 6; a refused draw that left a record
    // would raise the count.
    ASSERT_EQ(work.size(), drawn.size() + 1);
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        EXPECT_EQ(work[i].indexBuffer, drawn[i].first) << "draw " << i;
        // Compared along with the buffer, since indices and fewIndices were drawn from at
        // different offsets and a mixed-up pair would go unnoticed otherwise.
        EXPECT_EQ(work[i].indexOffset, drawn[i].second) << "draw " << i;
    }
    // The last draw sees the last accepted offsets of both slots.
    EXPECT_EQ(work.back().vertex->buffers[3], mid);
    // The refused offset 0 on inline bytes came earlier. mid was then bound at 8 and moved to its
    // end, 64.
    EXPECT_EQ(work.back().vertex->bufferOffsets[3], 64u);
    EXPECT_EQ(work.back().fragment->buffers[3], longer);
    EXPECT_EQ(work.back().fragment->bufferOffsets[3], 128u);
}

} // namespace MetalValidationTestsFile
