// Patch draws of the Metal device: the factor pass of a tessellated
// program's kernel on the context's compute encoder, then the patches on
// the render encoder, reading what the kernel wrote.
#include "Runtime/GfxDevice/metal/DrawPatchesMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxPrimitiveCount.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/ComputeMetal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"
#include "Runtime/GfxDevice/metal/MetalScratchBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace metal
{
namespace
{
    constexpr uint64_t kPatchDataAlignment = 64;
    // Integer division rounds up to the next multiple of 64: 0 stays 0, 1 and 64 give 64, 65 gives
    // 128.
    uint64_t RoundUp64(uint64_t value) { return (value + kPatchDataAlignment - 1) / kPatchDataAlignment * kPatchDataAlignment; }
    // Metal's step functions of a stage-in layout.
    constexpr uint32_t kStepConstant = 0;
    constexpr uint32_t kStepThreadPositionInGridX = 5;
    constexpr uint32_t kStepThreadPositionInGridXIndexed = 7;
    // Storage mode private: only the GPU touches the kernel's outputs.
    constexpr uint64_t kResourceStoragePrivate = 32;
} // namespace

// Works out the counts and buffer sizes for one range. With 10 points, 3 control points per patch,
// 2 instances, strides of 20 and 16 and patch type 2, there are 3 patches and 6 drawn: control
// points take 6 * 3 * 20 = 360 bytes, rounded to 384, patch data 96 rounded to 128, factors 72
// rounded to 128.
bool PlanPatchDraw(const DrawBuffersRange& range, bool indexed, uint32_t instanceMultiplier, int controlPointsPerPatch, uint32_t patchType,
                   uint32_t controlPointStride, uint32_t patchStride, PatchDrawPlan& plan)
{
    // Reset before the first test, so a false return leaves a default plan, not one from an
    // earlier range.
    plan = PatchDrawPlan();
    if (controlPointsPerPatch <= 0)
        return false;
    const uint64_t points = indexed ? range.indexCount : range.vertexCount;
    const uint64_t controlPoints = uint64_t(controlPointsPerPatch);
    // Points that don't fill a whole patch are dropped; fewer points than one patch needs give
    // zero patches and no draw.
    const uint64_t patches = points / controlPoints;
    // A count of zero is taken as one, for the multiplier and for the range's own instances.
    const uint64_t instances = uint64_t(std::max(instanceMultiplier, 1u)) * std::max(range.instanceCount, 1u);
    if (patches == 0)
        return false;
    // Sizes and the patch count the draw sends are 32-bit; beyond that the
    // reservation would be short of what the kernel writes.
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    const uint64_t drawn = patches * instances; // below 2^64: both factors are below 2^32
    if (drawn > kMax)
        return false;
    // This product may wrap for huge strides, which does no harm: the test below first requires
    // drawn * controlPoints to fit in 32 bits, and then the product with a 32-bit stride can't
    // have wrapped when cpBytes is compared. A stride of zero means the program has no such output
    // and reserves nothing.
    const uint64_t cpBytes = controlPointStride != 0 ? RoundUp64(drawn * controlPoints * controlPointStride) : 0;
    const uint64_t patchBytes = patchStride != 0 ? RoundUp64(drawn * patchStride) : 0;
    // Metal's half-precision factors take 12 bytes for a quad patch (four edges, two inside) and 8
    // for a triangle (three edges, one inside).
    const uint64_t factorBytes = RoundUp64(drawn * (patchType == 2 ? 12u : 8u));
    // drawn * controlPoints * stride stays below 2^32 * 32 * 2^32 only when checked in two steps.
    if (controlPointStride != 0 && (drawn * controlPoints > kMax || cpBytes > kMax))
        return false;
    if (patchBytes > kMax || factorBytes > kMax)
        return false;
    plan.controlPoints = uint32_t(controlPoints);
    plan.patches = uint32_t(patches);
    plan.instances = uint32_t(instances);
    plan.controlPointBytes = uint32_t(cpBytes);
    plan.patchBytes = uint32_t(patchBytes);
    plan.factorBytes = uint32_t(factorBytes);
    return true;
}

// First buffer slot of the kernel's own bindings. Programs with a header version below 2 start at
// the draw's first vertex buffer, later ones carry their own base. The value isn't range-checked
// here; DrawPatchesImpl tests it against the slot limit.
uint32_t PatchKernelBufferBase(const GpuProgramMetal& program, uint32_t firstVertexBuffer)
{
    return program.GetHeader().version < 2 ? firstVertexBuffer : program.GetHeader().tessBufferIndexBase;
}

// Describes how the kernel fetches its vertices: attributes from the declaration first, then a
// layout for the streams those attributes read, then the index buffer. A null declaration gives no
// attributes and no layouts, but the index settings are still filled in.
void FillPatchKernelStageInput(const ComputePipeKey& key, const GpuProgramMetal& program, const VertexDeclarationMetal* declaration,
                               mtl::StageInputOutputDescriptor& descriptor)
{
    descriptor = mtl::StageInputOutputDescriptor();
    bool used[8] = {};
    if (declaration != nullptr)
    {
        const VertexChannelsInfo& channels = declaration->GetChannels();
        const int32_t mask = program.GetBoundChannelMask();
        const int32_t* bindings = program.GetVertexInputBindings();
        for (int c = 0; c < kShaderChannelCount && c < kGpuProgramChannelCount; ++c)
        {
            // A mask of -1 leaves out every channel. The binding is used as an index into the
            // descriptor's attributes below, so it has to be within 0 to 30 before that.
            if (mask == -1 || (mask & (1 << c)) == 0 || bindings[c] < 0 || bindings[c] >= 31)
                continue;
            const VertexChannelInfo& ch = channels.channels[c];
            // The stream indexes used[] and key.strides, both read for eight streams, and its slot
            // must stay below 31.
            if (!ch.IsValid() || ch.stream >= 8 || key.firstBufferIndex + ch.stream >= 31)
                continue;
            mtl::VertexAttributeDescriptor& a = descriptor.attributes[size_t(bindings[c])];
            a.format = GetMetalVertexDeclType(ch);
            a.offset = ch.offset;
            // Stream s sits at firstBufferIndex + s, the slot at which DrawPatchesImpl binds it.
            // With a first index of 9, stream 2 is read from slot 11; both places must change
            // together.
            a.bufferIndex = key.firstBufferIndex + ch.stream;
            used[ch.stream] = true;
        }
    }
    for (int s = 0; s < 8; ++s)
    {
        if (key.strides[s] == 255 || !used[s])
            continue;
        const uint32_t stride = key.strides[s];
        mtl::VertexBufferLayoutDescriptor& layout = descriptor.layouts[key.firstBufferIndex + uint32_t(s)];
        layout.stride = stride != 0 ? stride : 16;
        // The grid's X axis runs over control points, so thread 7 of a row reads element 7, or the
        // vertex that index 7 names when indexed. A zero stride gives every thread the same
        // element; Metal wants a step rate of 0 with the constant function, and the layout still
        // gets a non-zero stride of 16.
        layout.stepFunction = stride == 0 ? kStepConstant : key.indexSize != 0 ? kStepThreadPositionInGridXIndexed : kStepThreadPositionInGridX;
        layout.stepRate = stride != 0 ? 1 : 0;
    }
    if (key.indexSize != 0 && key.firstBufferIndex > 0)
    {
        descriptor.indexType = key.indexSize == 4 ? 1 : 0;
        // The index buffer is the last one bound before the streams, hence the slot just below
        // them.
        descriptor.indexBufferIndex = int(key.firstBufferIndex) - 1;
    }
}
} // namespace metal

namespace
{
// An area of GPU-only memory for one of the kernel's outputs: a heap buffer
// when heaps are supported and have room, else the GPU-only scratch buffer.
bool ReservePatchData(GfxDeviceMetal& main, uint32_t length, MetalScratchBufferArea& area)
{
    area = MetalScratchBufferArea();
    // An output the program doesn't have counts as success with an empty area. The caller decides
    // by the planned byte count whether to bind it.
    if (length == 0)
        return true;
    if (metal::g_MetalCaps.heaps)
    {
        // Aliasable once the frame is done with it, unless the submission
        // thread may still be encoding work that reads it.
        const bool aliasable = !main.GetExecutor().HasThread();
        if (main.CreateBufferFromHeap(length, metal::kResourceStoragePrivate, &area, aliasable) != nullptr)
            return true;
        // The failed heap attempt was handed the area, so it is cleared before the scratch buffer
        // fills it.
        area = MetalScratchBufferArea();
    }
    MetalScratchBuffer* scratch = main.GetScratchBuffer(GfxDeviceMetal::kScratchGpuOnly);
    if (scratch == nullptr)
        return false;
    scratch->Reserve(length, &area, 64);
    // Success is judged by the area itself: a missing buffer or a size other than the one asked
    // for makes the caller skip the range.
    return area.buffer != nullptr && area.size == length;
}
} // namespace

void GfxDeviceMetalBase::DrawPatches(const metal::PipeKey& key, const StereoDrawBuffersArgs& args, int instanceMultiplier)
{
    DrawPatchesImpl(key, args, instanceMultiplier);
}

// Checks that concern the whole draw come first and return; inside the loop a failing range is
// skipped with continue and the others still draw. The compute and render encoders are filled side
// by side, range by range.
void GfxDeviceMetalBase::DrawPatchesImpl(const metal::PipeKey& key, const StereoDrawBuffersArgs& args, int instanceMultiplier)
{
    const GpuProgramMetal* program = key.vertexProgram;
    GfxDeviceMetal* main = GetMetalGfxDeviceCore();
    const std::shared_ptr<mtl::RenderCommandEncoder> render = m_Context.GetRenderEncoder();
    if (program == nullptr || main == nullptr || render == nullptr || args.ranges == nullptr || args.rangeCount <= 0)
        return;
    // 2. Without the kernel there are no factors to draw with.
    const std::shared_ptr<mtl::Function> kernel = program->GetTessellationKernel();
    if (kernel == nullptr)
        return;
    const int controlPointsPerPatch = program->GetPatchControlPointCount();
    if (controlPointsPerPatch <= 0)
        return;

    // 3. The kernel's pipeline, reading the draw's streams through a stage-in layout.
    const uint32_t base = metal::PatchKernelBufferBase(*program, key.firstVertexBuffer);
    const uint32_t cpStride = program->GetControlPointStride();
    const uint32_t patchStride = program->GetPatchStride();
    BufferMetal* indexBuffer = static_cast<BufferMetal*>(args.indexBuffer);
    metal::ComputePipeKey computeKey;
    computeKey.function = kernel.get();
    computeKey.stageInputProgram = program;
    computeKey.vertexDeclaration = key.vertexDeclaration;
    computeKey.indexSize = indexBuffer == nullptr ? 0 : args.indexStride == 4 ? 4 : 2;
    // The base comes from the program's blob: every slot from it up to the
    // last stream must be one of the 31 buffer slots.
    const uint64_t firstBufferIndex =
        uint64_t(base) + 2 + (indexBuffer != nullptr ? 1 : 0) + (cpStride != 0 ? 1 : 0) + (patchStride != 0 ? 1 : 0);
    const int streams = std::clamp(args.vertexStreamCount, 0, 8);
    // The 2 stands for the factor and count buffers, which every draw binds; the index buffer,
    // control point data and patch data add one each when present. Base 4 with all three gives 4 +
    // 2 + 3 = 9, so eight streams fill slots 9 to 16. The sum is 64-bit, so a huge base can't wrap
    // and pass.
    if (firstBufferIndex + uint64_t(streams) > 31)
        return;
    computeKey.firstBufferIndex = uint32_t(firstBufferIndex);
    std::memcpy(computeKey.strides, key.strides, sizeof(computeKey.strides));
    mtl::StageInputOutputDescriptor stageInput;
    // Reads the index size, first buffer index and strides from computeKey, so those must be set
    // before this call.
    metal::FillPatchKernelStageInput(computeKey, *program, key.vertexDeclaration, stageInput);
    const std::shared_ptr<mtl::ComputePipelineState> pipeline = main->GetComputePipelines().Get(metal::g_Device.get(), computeKey, kernel, &stageInput);
    // Patches drawn without their factor pass would read factors nothing
    // wrote: no pipeline, no draw.
    if (pipeline == nullptr)
        return;
    // At least one, since it is a divisor when the groups are counted below.
    const uint32_t patchesPerGroup = std::max(program->GetHeader().patchesPerThreadgroup, 1u);
    const uint64_t threads = uint64_t(controlPointsPerPatch) * patchesPerGroup;
    // A group holds whole patches, for example 3 control points * 16 patches = 48 threads. The
    // product is compared in 64 bits with the pipeline's limit before it is narrowed.
    if (threads > uint64_t(pipeline->maxTotalThreadsPerThreadgroup))
        return;
    const uint32_t threadsPerGroup = uint32_t(threads);

    const std::shared_ptr<mtl::ComputeCommandEncoder> compute = m_Context.GetComputeEncoder();
    if (compute == nullptr)
        return;
    compute->SetComputePipelineState(pipeline);

    // 4. The render encoder's vertex stage waits for the factor pass.
    if (!m_Context.GetHeapTargets())
    {
        MetalFencePair& fences = m_Context.GetTessellationFactorFences();
        if (fences.previous != nullptr)
        {
            compute->WaitForFence(fences.previous);
            // Dropped once waited for, so further patch draws don't wait on it again.
            fences.previous.reset();
        }
        // A current fence is kept for later draws, and the render encoder is told to wait only
        // when a new one is made. The 1 passed with it is Metal's vertex stage.
        if (fences.current == nullptr)
        {
            if (std::shared_ptr<mtl::Fence> fence = fences.CreateFence())
            {
                char label[32];
                std::snprintf(label, sizeof(label), "[%u]TessFence", metal::g_FrameCounter.load());
                fence->label = label;
                render->WaitForFence(fence, 1);
            }
        }
    }

    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    const uint32_t multiplier = uint32_t(std::max(instanceMultiplier, 1));
    for (int r = 0; r < args.rangeCount; ++r)
    {
        const DrawBuffersRange& range = args.ranges[r];
        metal::PatchDrawPlan plan;
        if (!metal::PlanPatchDraw(range, indexBuffer != nullptr, multiplier, controlPointsPerPatch, program->GetPatchType(), cpStride, patchStride, plan))
            continue;
        MetalScratchBufferArea cpArea, patchArea, factorArea, countArea;
        // All reservations come before the first binding, so a range that can't get its memory
        // leaves the buffer bindings of both encoders as they were.
        if (!ReservePatchData(*main, plan.controlPointBytes, cpArea) || !ReservePatchData(*main, plan.patchBytes, patchArea) ||
            !ReservePatchData(*main, plan.factorBytes, factorArea))
            continue;
        MetalScratchBuffer* scratch = constants.GetScratchBuffer();
        uint8_t* counts = scratch != nullptr ? scratch->Reserve(64, &countArea, 64) : nullptr;
        if (counts == nullptr)
            continue;
        UpdateDrawCallInfoBuffer(0, range.instanceCount);

        // 6. The kernel's inputs and outputs.
        constants.SetComputeBuffersWithShaderStage(kMetalShaderVertex);
        // Slots are handed out without gaps, in the order that firstBufferIndex was summed. Base
        // 4, indexed, with control point data but no patch data: control points 4, factors 5,
        // counts 6, indices 7, streams from 8. Adding or moving a buffer here means changing that
        // sum as well.
        uint32_t slot = base;
        if (plan.controlPointBytes != 0)
            compute->SetBuffer(cpArea.buffer, cpArea.offset, int(slot++));
        if (plan.patchBytes != 0)
            compute->SetBuffer(patchArea.buffer, patchArea.offset, int(slot++));
        compute->SetBuffer(factorArea.buffer, factorArea.offset, int(slot++));
        std::memset(counts, 0, 64);
        const uint16_t controlPoints16 = uint16_t(plan.controlPoints);
        // Layout of the count block: the patch count in bytes 0 to 3, the control points per patch
        // as 16 bits in bytes 4 and 5, zeros in the rest.
        std::memcpy(counts, &plan.patches, 4);
        std::memcpy(counts + 4, &controlPoints16, 2);
        compute->SetBuffer(countArea.buffer, countArea.offset, int(slot++));
        if (indexBuffer != nullptr)
            compute->SetBuffer(indexBuffer->GetBuffer(), size_t(range.firstIndexByte + metal::ComputeBufferDataOffset(*indexBuffer)), int(slot++));
        for (int i = 0; i < streams; ++i)
        {
            BufferMetal* vb = args.vertexBuffers != nullptr ? static_cast<BufferMetal*>(args.vertexBuffers[i]) : nullptr;
            const int index = int(computeKey.firstBufferIndex) + i;
            if (vb == nullptr || vb->GetBuffer() == nullptr)
            {
                // Clearing the slot keeps a buffer bound by an earlier range or draw from being
                // read in its place.
                compute->SetBuffer(nullptr, 0, index);
                continue;
            }
            const uint64_t stride = args.vertexStrides != nullptr ? args.vertexStrides[i] : vb->GetStride();
            // A non-indexed range starts at its first vertex.
            const uint64_t first = uint64_t(range.baseVertex) + (indexBuffer == nullptr ? range.firstVertex : 0);
            // The start vertex is applied as a byte offset, as the dispatch takes none. An indexed
            // range with base vertex 100 and stride 32 starts 3200 bytes into the buffer's data.
            compute->SetBuffer(vb->GetBuffer(), size_t(metal::ComputeBufferDataOffset(*vb) + stride * first), index);
        }
        m_TextureBinding.BindComputeTexturesWithShaderStage(*compute, kMetalShaderVertex);

        // 7. The patches read what the kernel wrote.
        if (plan.controlPointBytes != 0)
            render->SetVertexBuffer(cpArea.buffer, cpArea.offset, key.firstVertexBuffer);
        // Unlike the kernel's slots, these are fixed: patch data is at firstVertexBuffer + 1 even
        // when there is no control point data.
        if (plan.patchBytes != 0)
            render->SetVertexBuffer(patchArea.buffer, patchArea.offset, key.firstVertexBuffer + 1);
        render->SetTessellationFactorBuffer(factorArea.buffer, factorArea.offset, 0);
        constants.BindBuffers(false, kMetalShaderCompute, kMetalShaderFragment);
        render->SetTessellationFactorScale(1.0f);

        // 8. One thread per control point, a row of groups per instance.
        const uint32_t groups = (plan.patches + patchesPerGroup - 1) / patchesPerGroup;
        // The stage-in region covers exactly the control points, while the dispatch rounds up to
        // whole groups. 100 patches of 3 points at 16 patches per group make 7 groups of 48, or
        // 336 threads across, for a region 300 wide.
        compute->SetStageInRegion(mtl::Region{{0, 0, 0}, {plan.controlPoints * plan.patches, plan.instances, 1}});
        compute->DispatchThreadgroups(mtl::Size{groups, plan.instances, 1}, mtl::Size{threadsPerGroup, 1, 1});

        // 9. Every instance's patches in one draw.
        render->DrawPatches(plan.controlPoints, 0, plan.instances * plan.patches, nullptr, 0, 1, 0);

        // 10. Statistics as for a geometry draw of I instances.
        const uint32_t points = indexBuffer != nullptr ? range.indexCount : range.vertexCount;
        // Uses plan.instances, which includes the multiplier and is at least one, not the range's
        // own instance count.
        m_Stats.AddDrawCall(GfxPrimitiveCount(range.topology, points), range.vertexCount, plan.instances);
        // Counted at the first range only, so five drawn ranges add five draw calls but one
        // operation.
        if (r == 0)
            m_Stats.AddDrawOperation();
    }
}
