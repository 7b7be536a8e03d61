// The Metal context: the order of encoders and commits, queue changes,
// upload work, debug groups and the pending clear.
#include "Runtime/GfxDevice/metal/MetalContext.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace MetalContextTestsFile
{
// A worker-style device that records what its context hands on.
class RecordingMetalDevice : public GfxDeviceMetalBase
{
public:
    RecordingMetalDevice() : GfxDeviceMetalBase(kMemGfxDevice) {}
    // Keeps each buffer with its commit type and commits it on the calling thread, so `executed`
    // shows the exact hand-over order. The stored pointers also keep buffers alive after the
    // context drops them.
    void ExecuteCommandBuffer(const std::shared_ptr<mtl::CommandBuffer>& buffer, MetalContext::CommandBufferCommitType type) override
    {
        executed.emplace_back(buffer, type);
        buffer->Commit();
    }
    std::vector<std::pair<std::shared_ptr<mtl::CommandBuffer>, MetalContext::CommandBufferCommitType>> executed;
};

std::shared_ptr<mtl::RenderPassDescriptor> Pass(metaltestrig::MetalHostRig& rig)
{
    mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatBGRA8Unorm, 4, 4, false);
    d.usage = mtl::kTextureUsageRenderTarget;
    auto pass = std::make_shared<mtl::RenderPassDescriptor>();
    pass->colorAttachments[0].texture = rig.device->NewTexture(d);
    pass->colorAttachments[0].loadAction = mtl::kLoadActionClear;
    // The store action is left unknown on purpose of no pass: the context has to settle it before
    // the encoder ends, or the device would report a validation error.
    pass->colorAttachments[0].storeAction = mtl::kStoreActionUnknown;
    return pass;
}

struct ContextTest : testing::Test
{
    ContextTest() { rig.device->SetCallLogEnabled(true); }
    // The order is needed: the rig comes before the device that works on it, and `context` is a
    // reference into `device`, so it is bound last.
    metaltestrig::MetalHostRig rig;
    RecordingMetalDevice device;
    MetalContext& context = device.GetContext();
};

TEST_F(ContextTest, EncodersEndEachOtherInTheFixedOrder)
{
    // No buffer is requested first: the encoder call creates it, hence "commandBuffer main" at the
    // head of the log. Each later request ends the open encoder before it starts its own.
    context.CreateNewEncoder(Pass(rig));
    context.GetBlitCommandEncoder();
    context.CreateComputeEncoder();
    context.GetBlitCommandEncoder();
    context.CreateNewEncoder(Pass(rig));
    context.CommitCommandBuffer(MetalContext::kCommitAndWaitUntilCompleted);
    EXPECT_EQ(rig.device->CallLog(), (std::vector<std::string>{"commandBuffer main", "renderEncoder", "endEncoding render", "blitEncoder", "endEncoding blit",
                                                               "computeEncoder", "endEncoding compute", "blitEncoder", "endEncoding blit", "renderEncoder",
                                                               "endEncoding render", "commit"}));
    ASSERT_EQ(device.executed.size(), 1u);
    EXPECT_EQ(device.executed[0].second, MetalContext::kCommitAndWaitUntilCompleted);
    // With false the call only looks, so null shows that the commit left no current buffer.
    EXPECT_EQ(context.GetCommandBuffer(false), nullptr);
    // The unknown store actions were resolved before the passes ended.
    EXPECT_TRUE(rig.device->ValidationErrors().empty());
}

TEST_F(ContextTest, QueueChangeDuringARenderPassCommitsWhenThePassEnds)
{
    context.CreateNewEncoder(Pass(rig));
    auto other = rig.device->NewCommandQueue();
    other->label = "other";
    // After the swap `rig.queue` is the new queue and `other` holds the old one. The buffer of the
    // open pass still belongs to the old queue.
    rig.queue.swap(other);
    context.CheckActiveCommandQueue();
    // An open pass can't be split, so the change only sets a flag, and EndRenderEncoding below
    // does the commit and clears it.
    EXPECT_TRUE(device.executed.empty());
    EXPECT_TRUE(context.GetCommitAfterRenderPass());
    context.EndRenderEncoding();
    ASSERT_EQ(device.executed.size(), 1u);
    EXPECT_EQ(device.executed[0].second, MetalContext::kCommit);
    EXPECT_FALSE(context.GetCommitAfterRenderPass());
    // The next command buffer comes from the new queue.
    EXPECT_EQ(context.GetCommandBuffer(true)->commandQueue(), rig.queue.get());
    // Without an open pass the change commits at once.
    rig.queue.swap(other);
    context.CheckActiveCommandQueue();
    // The second commit is of the buffer that GetCommandBuffer(true) created from the queue just
    // swapped out.
    EXPECT_EQ(device.executed.size(), 2u);
}

TEST_F(ContextTest, CommitWithoutACommandBufferStillSendsUploadWork)
{
    auto upload = context.GetUploadEncoder();
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->label, "[B] UploadEncoder");
    // Repeated requests share one open encoder until the next commit.
    EXPECT_EQ(context.GetUploadEncoder(), upload);
    context.CommitCommandBuffer(MetalContext::kCommitAndWaitUntilCompleted);
    // Only the upload buffer went, with type 0 (no main device exists here,
    // so the context's own device takes it).
    ASSERT_EQ(device.executed.size(), 1u);
    EXPECT_EQ(device.executed[0].second, MetalContext::kCommit);
    EXPECT_TRUE(upload->ended());
    // The commit ended the old encoder, so this request gets a new one on a new buffer. `executed`
    // still holds the old buffer, so its address can't have been reused and the comparison is
    // sound.
    EXPECT_EQ(context.GetUploadEncoder()->commandBuffer() == device.executed[0].first.get(), false);
    // Sends the upload encoder that the check above opened.
    context.CommitCommandBuffer(MetalContext::kCommit);
}

TEST_F(ContextTest, TessellationWorkIsCommittedFirstWithTypeZero)
{
    context.CreateNewEncoder(Pass(rig));
    // Unlike CreateComputeEncoder, this call leaves the render pass open and encodes into a
    // command buffer of its own, which is why one commit hands over two buffers.
    auto compute = context.GetComputeEncoder();
    ASSERT_NE(compute, nullptr);
    EXPECT_NE(context.GetRenderEncoder(), nullptr); // stays open beside it
    auto tessellation = context.GetTessellationCommandBuffer();
    context.CommitCommandBuffer(MetalContext::kCommitAndWaitUntilScheduled);
    ASSERT_EQ(device.executed.size(), 2u);
    EXPECT_EQ(device.executed[0].first, tessellation);
    // The requested wait type goes to the last buffer only; the tessellation buffer ahead of it
    // gets a plain commit.
    EXPECT_EQ(device.executed[0].second, MetalContext::kCommit);
    EXPECT_EQ(device.executed[1].second, MetalContext::kCommitAndWaitUntilScheduled);
    // Alone, the tessellation buffer takes the requested type.
    context.GetComputeEncoder();
    context.CommitCommandBuffer(MetalContext::kCommitAndWaitUntilCompleted);
    ASSERT_EQ(device.executed.size(), 3u);
    EXPECT_EQ(device.executed[2].second, MetalContext::kCommitAndWaitUntilCompleted);
}

TEST_F(ContextTest, EncoderLabelsUseTheTopDebugGroup)
{
    auto unlabelled = context.GetBlitCommandEncoder();
    // Without a debug group the label is empty, with no "[B]" prefix either.
    EXPECT_EQ(unlabelled->label, "");
    context.PushDebugGroup("Camera.Render");
    context.PushDebugGroup("Drawing");
    auto render = context.CreateNewEncoder(Pass(rig));
    EXPECT_EQ(render->label, "[R] Drawing");
    EXPECT_EQ(context.CreateComputeEncoder()->label, "[C] Drawing");
    context.PopDebugGroup();
    // "Drawing" has been popped, so the enclosing group is the top one again.
    EXPECT_EQ(context.GetBlitCommandEncoder()->label, "[B] Camera.Render");
    context.PopDebugGroup();
    context.CommitCommandBuffer(MetalContext::kCommit);
}

TEST_F(ContextTest, DebugGroupsOpenedWithoutABufferReachTheNextOne)
{
    context.PushDebugGroup("Frame");
    auto buffer = context.GetCommandBuffer(true);
    context.CommitCommandBuffer(MetalContext::kCommit);
    // The buffer's log is read after the GPU has run it. It holds a push but no pop, because the
    // group is still open at the commit.
    rig.device->WaitUntilIdle();
    EXPECT_EQ(buffer->Log(), std::vector<std::string>{"pushDebugGroup Frame"});
    context.PopDebugGroup();
    EXPECT_TRUE(context.GetDebugGroupNames().empty());
}

TEST_F(ContextTest, PendingClearLivesUntilThePassEnds)
{
    context.SetClearStateForCurrentRTSetup(GfxClearFlags(kGfxClearColor | kGfxClearDepth), ColorRGBAf(1, 0, 0, 1), 0.5f, 7);
    // No pass open: ending one leaves the clear alone.
    context.EndEncoding();
    EXPECT_TRUE(context.IsClearPending());
    EXPECT_EQ(context.GetClearStencil(), 7u);
    context.CreateNewEncoder(Pass(rig));
    context.EndEncoding();
    EXPECT_FALSE(context.IsClearPending());
    // Ending the pass that used the clear resets the state to its defaults: no flags and depth 1.0
    // in place of 0.5.
    EXPECT_EQ(context.GetClearFlags(), kGfxClearNone);
    EXPECT_EQ(context.GetClearDepth(), 1.0f);
    EXPECT_EQ(context.GetRenderPassDescriptor(), nullptr);
    context.CommitCommandBuffer(MetalContext::kCommit);
}

TEST_F(ContextTest, ResolveTextureOnlyForCurrentColourTargets)
{
    RenderSurfaceMetal color, other;
    GfxRenderTargetSetup setup;
    setup.color[0] = RenderSurfaceHandle(&color);
    setup.colorCount = 1;
    context.SetRenderTargetSetup(setup);
    auto pass = Pass(rig);
    mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatBGRA8Unorm, 4, 4, false);
    pass->colorAttachments[0].resolveTexture = rig.device->NewTexture(d);
    context.CreateNewEncoder(pass);
    // The surface is looked up among the current colour targets. `color` is target 0, so the
    // result is the resolve texture of attachment 0; a surface outside the setup, or null, gives
    // null.
    EXPECT_EQ(context.GetResolveAATextureForRS(&color), pass->colorAttachments[0].resolveTexture);
    EXPECT_EQ(context.GetResolveAATextureForRS(&other), nullptr);
    EXPECT_EQ(context.GetResolveAATextureForRS(nullptr), nullptr);
    context.CommitCommandBuffer(MetalContext::kCommit);
}

TEST_F(ContextTest, HeapTargetsOrderEncodersWithFences)
{
    metal::g_Device = rig.device;
    metal::g_MetalCaps.fences = true;
    mtl::HeapDescriptor hd;
    hd.size = 1 << 16;
    hd.storage = mtl::kStoragePrivate;
    auto heap = rig.device->NewHeap(hd);
    mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatBGRA8Unorm, 4, 4, false);
    d.usage = mtl::kTextureUsageRenderTarget;
    RenderSurfaceMetal color;
    color.texture = heap->NewTexture(d);
    GfxRenderTargetSetup setup;
    setup.color[0] = RenderSurfaceHandle(&color);
    setup.colorCount = 1;
    context.SetRenderTargetSetup(setup);
    // The flag follows from the target's texture, which was allocated from a heap.
    EXPECT_TRUE(context.GetHeapTargets());
    auto pass = std::make_shared<mtl::RenderPassDescriptor>();
    pass->colorAttachments[0].texture = color.texture;
    pass->colorAttachments[0].storeAction = mtl::kStoreActionStore;
    // Held here because the log is read after the commit, when the context no longer has the
    // buffer.
    auto buffer = context.GetCommandBuffer(true);
    context.CreateNewEncoder(pass);
    const std::shared_ptr<mtl::Fence> first = context.GetMainFences().current;
    ASSERT_NE(first, nullptr);
    context.GetBlitCommandEncoder();
    const std::shared_ptr<mtl::Fence> second = context.GetMainFences().current;
    // Each new encoder moves the current fence to `previous` and takes a fresh one, so the blit
    // knows which fence to wait for.
    EXPECT_EQ(context.GetMainFences().previous, first);
    context.CommitCommandBuffer(MetalContext::kCommit);
    EXPECT_FALSE(context.GetHeapTargets());
    rig.device->WaitUntilIdle();
    const std::string a = std::to_string(first->id()), b = std::to_string(second->id());
    // The render pass updates fence a, and the blit waits for a before it updates b, so the blit
    // can't run ahead of the pass. The load is "dontCare" because this descriptor sets no load
    // action.
    EXPECT_EQ(buffer->Log(), (std::vector<std::string>{"load color0 dontCare", "updateFence " + a + " stages 3", "store color0 store", "waitForFence " + a,
                                                        "updateFence " + b}));
}
} // namespace MetalContextTestsFile
