// The GPU thread: commit order, the pause-and-step hook, completion
// handlers with GPU times, what command buffers keep alive, presents.
#include "Platform/Metal/Metal.h"
#include "Platform/Metal/MetalLayer.h"
#include "Platform/Metal/Tests/MetalTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace MetalGpuThreadTestsFile
{
using metaltest::TestDevice;

// The buffers are committed while the device is paused, so StepGpu alone decides how many run. It
// returns the number it ran: 1, then 2 although 5 were asked for, then 0 once the queue is empty.
TEST(MetalGpuThread, SteppingRunsCommandBuffersOneAtATimeInCommitOrder)
{
    TestDevice t;
    t.device->PauseGpu();
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::shared_ptr<mtl::CommandBuffer>> buffers;
    for (int i = 0; i < 3; ++i)
    {
        auto buffer = t.queue->CommandBuffer();
        // i is captured by value, so each handler appends its own number. lock and order are
        // captured by reference and must outlive the handlers, which holds because the later steps
        // run all three.
        buffer->AddCompletedHandler([&, i](mtl::CommandBuffer& b) {
            EXPECT_EQ(b.status(), mtl::kStatusCompleted);
            std::lock_guard<std::mutex> guard(lock);
            order.push_back(i);
        });
        buffer->Commit();
        buffers.push_back(buffer);
    }
    // Nothing runs while paused, so a committed buffer may be no further than scheduled.
    EXPECT_EQ(t.device->QueuedCommandBuffers(), 3);
    for (const auto& b : buffers)
        EXPECT_EQ(b->status(), mtl::kStatusScheduled);
    EXPECT_EQ(t.device->StepGpu(1), 1);
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(order, std::vector<int>{0});
    }
    EXPECT_EQ(buffers[1]->status(), mtl::kStatusScheduled);
    EXPECT_EQ(t.device->StepGpu(5), 2); // only two were left
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(t.device->StepGpu(1), 0);
    t.device->ResumeGpu();
}

TEST(MetalGpuThread, CompletionHandlersSeeTheGpuTimesOfTheirClock)
{
    TestDevice t;
    std::atomic<double> now{10.0};
    // Each reading returns the old value and then adds 0.25, so the start reads 10.0, the end
    // 10.25, and the handler sees a difference of 0.25. An extra reading before or between them
    // would fail the exact checks.
    t.device->SetGpuClock([&] { return now.fetch_add(0.25); });
    auto buffer = t.queue->CommandBuffer();
    // A value no pair of clock readings can give, so a handler that did not run fails the last
    // check.
    double seen = -1;
    buffer->AddCompletedHandler([&](mtl::CommandBuffer& b) { seen = b.GPUEndTime() - b.GPUStartTime(); });
    t.Run(buffer);
    EXPECT_DOUBLE_EQ(buffer->GPUStartTime(), 10.0);
    EXPECT_DOUBLE_EQ(buffer->GPUEndTime(), 10.25);
    EXPECT_DOUBLE_EQ(seen, 0.25);
    // The clock refers to the local now, which is destroyed before t, so the device must drop the
    // clock first.
    t.device->SetGpuClock(nullptr);
}

TEST(MetalGpuThread, CommandBufferKeepsWhatItUsesUntilItCompletes)
{
    TestDevice t;
    t.device->PauseGpu();
    // Weak pointers watch the resources without keeping them alive. Once the block below closes,
    // the test holds no strong reference, so what survives is held by the command buffer.
    std::weak_ptr<mtl::Texture> texture;
    std::weak_ptr<mtl::Buffer> source;
    auto buffer = t.queue->CommandBuffer();
    {
        auto target = t.Texture(mtl::kPixelFormatR8Unorm, 2, 1);
        auto bytes = t.device->NewBuffer(2, 0);
        static_cast<uint8_t*>(bytes->contents())[1] = 77;
        texture = target;
        source = bytes;
        auto blit = buffer->BlitCommandEncoder();
        blit->CopyFromBuffer(bytes, 0, 2, 0, mtl::Size{2, 1, 1}, target, 0, 0, mtl::Origin{});
        blit->EndEncoding();
        buffer->Commit();
    }
    EXPECT_FALSE(texture.expired());
    EXPECT_FALSE(source.expired());
    // Written by the GPU thread before it lets go.
    std::shared_ptr<mtl::Texture> kept = texture.lock();
    // The locked pointer is itself a strong reference: kept across the step, it would hold the
    // texture alive and fail the expired check.
    kept.reset();
    EXPECT_EQ(t.device->StepGpu(1), 1);
    // The command buffer is still held here, so the references went when it completed, not when it
    // was destroyed.
    EXPECT_TRUE(texture.expired());
    EXPECT_TRUE(source.expired());
    t.device->ResumeGpu();
}

TEST(MetalGpuThread, WaitUntilCompletedReturnsAfterTheWorkRan)
{
    TestDevice t;
    auto target = t.Texture(mtl::kPixelFormatR8Unorm, 1, 1);
    auto buffer = t.queue->CommandBuffer();
    auto blit = buffer->BlitCommandEncoder();
    // The source buffer is a temporary that the command buffer must keep until the copy has run.
    // Its one byte, 0x2A, is the 42 read back below.
    blit->CopyFromBuffer(t.device->NewBuffer("\x2A", 1, 0), 0, 1, 0, mtl::Size{1, 1, 1}, target, 0, 0, mtl::Origin{});
    blit->EndEncoding();
    buffer->Commit();
    buffer->WaitUntilCompleted();
    EXPECT_EQ(buffer->status(), mtl::kStatusCompleted);
    EXPECT_EQ(t.Read(target), std::vector<uint8_t>{42});
    auto never = t.queue->CommandBuffer();
    never->WaitUntilCompleted(); // refused, does not block
    EXPECT_TRUE(t.Refused("was never committed"));
}

TEST(MetalGpuThread, FencesAreUpdatedInOrderAndLogged)
{
    TestDevice t;
    auto fence = t.device->NewFence();
    auto buffer = t.queue->CommandBuffer();
    auto blit = buffer->BlitCommandEncoder();
    blit->UpdateFence(fence);
    blit->EndEncoding();
    // The descriptor is built by a lambda called on the spot, inside the argument.
    auto render = buffer->RenderCommandEncoder([&] {
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = t.Texture(mtl::kPixelFormatR8Unorm, 1, 1);
        pass.colorAttachments[0].storeAction = mtl::kStoreActionStore;
        pass.colorAttachments[0].loadAction = mtl::kLoadActionLoad;
        return pass;
    }());
    // The wait is logged between the pass's load and store, after the blit's update, because the
    // log follows the encoders and their commands in order. The 3 comes back as "stages 3".
    render->WaitForFence(fence, 3);
    render->EndEncoding();
    t.Run(buffer);
    // Counts updates alone: the wait leaves it at 1.
    EXPECT_EQ(fence->updates.load(), 1);
    const std::string id = std::to_string(fence->id());
    EXPECT_EQ(buffer->Log(), (std::vector<std::string>{"updateFence " + id, "load color0 load", "waitForFence " + id + " stages 3", "store color0 store"}));
}

TEST(MetalGpuThread, DrawablesFromTheLayerArePresentedWhenTheirBufferIsScheduled)
{
    TestDevice t;
    mtl::Layer layer;
    layer.device = t.device;
    EXPECT_EQ(layer.NextDrawable(), nullptr); // no size yet
    layer.drawableWidth = 4;
    layer.drawableHeight = 2;
    std::shared_ptr<mtl::Drawable> drawable = layer.NextDrawable();
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(drawable->texture->width(), 4);
    EXPECT_EQ(drawable->texture->pixelFormat(), mtl::kPixelFormatBGRA8Unorm);
    // With the GPU paused, the presented flag seen right after Commit can only come from
    // scheduling, not from the pass having run.
    t.device->PauseGpu();
    auto buffer = t.queue->CommandBuffer();
    mtl::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = drawable->texture;
    pass.colorAttachments[0].loadAction = mtl::kLoadActionClear;
    pass.colorAttachments[0].clearColor = {0, 0, 1, 1};
    pass.colorAttachments[0].storeAction = mtl::kStoreActionStore;
    buffer->RenderCommandEncoder(pass)->EndEncoding();
    buffer->PresentDrawable(drawable, 0.5);
    EXPECT_FALSE(drawable->presented);
    buffer->Commit();
    EXPECT_TRUE(drawable->presented);
    EXPECT_EQ(t.device->StepGpu(1), 1);
    // What was presented can be read back: BGRA blue.
    const std::vector<uint8_t> pixels = t.Read(drawable->texture);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    t.device->ResumeGpu();
}
} // namespace MetalGpuThreadTestsFile
