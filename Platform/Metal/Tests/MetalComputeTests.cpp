// Our Metal's dispatches: an indirect dispatch keeps its argument buffer and
// offset for the GPU and reads nothing; arguments that do not fit, a missing
// buffer or pipeline, or a threadgroup too large are refused and recorded
// nowhere.
#include "Platform/Metal/Metal.h"

#include <gtest/gtest.h>

#include <string>

namespace MetalComputeTestsFile
{
struct Dispatches : testing::Test
{
    Dispatches()
    {
        device.SetValidationHandler([](const std::string&) {});
        std::string error;
        library = device.NewLibraryWithSource("kernel void k(device uint* d [[buffer(0)]]) {}", &error);
        pipeline = device.NewComputePipelineState(library->NewFunction("k"), &error);
        queue = device.NewCommandQueue();
    }
    mtl::Device device;
    std::shared_ptr<mtl::Library> library;
    std::shared_ptr<mtl::ComputePipelineState> pipeline;
    std::shared_ptr<mtl::CommandQueue> queue;
};

TEST_F(Dispatches, IndirectArgumentsAreRecordedWithTheirBufferAndNeverRead)
{
    auto args = device.NewBuffer(32, 0);
    auto buffer = queue->CommandBuffer();
    auto encoder = buffer->ComputeCommandEncoder();
    encoder->SetComputePipelineState(pipeline);
    encoder->DispatchThreadgroupsWithIndirectBuffer(args, 8, mtl::Size{16, 1, 1});
    encoder->EndEncoding();
    // Written after encoding, before the GPU ran: nothing was read at encode time.
    static_cast<uint32_t*>(args->contents())[2] = 99;
    buffer->Commit();
    buffer->WaitUntilCompleted();
    const std::vector<mtl::RecordedWork> work = buffer->Work();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].kind, mtl::RecordedWork::kDispatchIndirect);
    EXPECT_EQ(work[0].indirectBuffer, args);
    EXPECT_EQ(work[0].indirectOffset, 8u);
    EXPECT_EQ(work[0].threadsPerThreadgroup.width, 16u);
    EXPECT_EQ(work[0].threadgroups.width, 0u);
    EXPECT_TRUE(device.ValidationErrors().empty());
}

TEST_F(Dispatches, ArgumentsOutsideTheBufferOrWithoutStateAreRefused)
{
    auto args = device.NewBuffer(24, 0);
    struct Row { bool pipeline; bool buffer; size_t offset; mtl::Size threads; const char* error; };
    const Row rows[] = {
        {true, true, 16, {1, 1, 1}, "do not fit"},        // 16 + 12 > 24
        {true, true, 2, {1, 1, 1}, "do not fit"},         // not 4-byte aligned
        {true, true, 1u << 20, {1, 1, 1}, "do not fit"},  // past the end
        {true, false, 0, {1, 1, 1}, "no argument buffer"},
        {false, true, 0, {1, 1, 1}, "no compute pipeline state set"},
        {true, true, 0, {64, 32, 1}, "threads per threadgroup outside"},
    };
    for (const Row& r : rows)
    {
        device.ClearValidationErrors();
        auto buffer = queue->CommandBuffer();
        auto encoder = buffer->ComputeCommandEncoder();
        if (r.pipeline)
            encoder->SetComputePipelineState(pipeline);
        encoder->DispatchThreadgroupsWithIndirectBuffer(r.buffer ? args : nullptr, r.offset, r.threads);
        encoder->EndEncoding();
        buffer->Commit();
        buffer->WaitUntilCompleted();
        EXPECT_TRUE(buffer->Work().empty()) << r.error;
        const std::vector<std::string> errors = device.ValidationErrors();
        ASSERT_EQ(errors.size(), 1u) << r.error;
        EXPECT_NE(errors[0].find(r.error), std::string::npos) << errors[0];
    }
}
} // namespace MetalComputeTestsFile
