// Patch draws of tessellated programs, read back from the work our Metal
// layer records: the kernel's factor pass on the compute encoder (its
// stage-in pipeline, region, groups and bound buffers), then the patch draw
// on the render encoder with the kernel's outputs bound; the sizes a range
// needs; and the draws that cannot be made, which record nothing.
#include "Runtime/GfxDevice/metal/DrawPatchesMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/ComputeMetal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace DrawPatchesMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;

// Quads of four control points, with the kernel that writes their factors.
const char kPatchSource[] = "struct PatchIn { float3 p [[attribute(0)]]; };\n"
                            "[[patch(quad, 4)]] vertex VOut vertexMain(PatchIn in [[stage_in]]) { return VOut(); }\n"
                            "kernel void patchKernel(device half* factors [[buffer(0)]]) {}\n";
// The vertex function here matches the one in kPatchSource; only the kernel line is left out, so a
// refusal can be put down to the absent kernel.
const char kNoKernelSource[] = "struct PatchIn { float3 p [[attribute(0)]]; };\n"
                               "[[patch(quad, 4)]] vertex VOut vertexMain(PatchIn in [[stage_in]]) { return VOut(); }\n";
const char kFragmentSource[] = "fragment FOut fragmentMain(FIn in [[stage_in]]) { return FOut(); }\n";
// First of the consecutive buffer slots the factor kernel takes. With base 5, an indexed draw uses
// slot 5 for control points, 6 for patch data, 7 for factors, 8 for counts, 9 for indices and 10
// for the stream. A draw without indices moves the stream down to 9.
constexpr uint32_t kKernelBase = 5;

// The base travels in the blob header, not in the source text, so a test can move the kernel's
// slots without touching the shader.
std::vector<uint8_t> Blob(const std::string& entry, const std::string& source, uint32_t kernelBase = kKernelBase)
{
    GpuProgramMetal::BlobHeader h;
    h.tessBufferIndexBase = kernelBase;
    return WriteMetalShaderBlob(h, entry, source);
}

// A device with tessellation, drawing into a 4 x 4 target with a patch
// program reading channel 0 (a float3 position, stream 0) as attribute 0.
struct PatchFixture
{
    // Leaves the device ready to draw: programs bound, target set, vertex buffer filled. The
    // kernel base given here goes into the vertex blob alone, because the kernel sits beside the
    // vertex function in that source.
    explicit PatchFixture(const char* vertexSource = kPatchSource, bool heaps = false, uint32_t kernelBase = kKernelBase)
        : d([heaps](metal::MetalCaps& caps) {
              caps.tessellation = true;
              caps.heaps = heaps;
          }),
          params{GpuProgramParameters(kMemGfxDevice), GpuProgramParameters(kMemGfxDevice)}
    {
        const std::vector<uint8_t> vb = Blob("vertexMain", vertexSource, kernelBase);
        const std::vector<uint8_t> fb = Blob("fragmentMain", kFragmentSource);
        vertex = CreateMetalShaderZezadoDad(23, vb.data(), vb.size());
        fragment = CreateMetalShaderZezadoDad(24, fb.data(), fb.size());
        int32_t bindings[kGpuProgramChannelCount];
        // Minus one marks a channel the program does not read. Channel 0 is then mapped to
        // attribute 0, and the mask 1 passed to SetBoundChannels has just that channel's bit set.
        std::fill(std::begin(bindings), std::end(bindings), -1);
        bindings[0] = 0;
        vertex->SetBoundChannels(1, bindings);
        // What the compiler would reflect of the stage inputs: a float3 per
        // control point, a float4 per patch (16 bytes each).
        if (std::shared_ptr<mtl::Function> f = vertex->GetShader(kMetalNoRemap))
            f->stageInputAttributes = {{0, 5, false, true}, {3, 6, true, false}};
        VertexChannelsInfo channels{};
        // The fields are stream, byte offset, format and component count: stream 0, offset 0,
        // three floats, 12 bytes a vertex.
        channels.channels[0] = VertexChannelInfo{0, 0, 0, 3};
        decl = std::make_unique<VertexDeclarationMetal>(channels);
        color = d.Color(4, 4);
        // Room for 64 vertices of 12 bytes. The draws below start a few vertices in, so their
        // stream offsets are multiples of 12: 24 for base vertex 2, 36 for first vertex 3.
        vertexBuffer = MakeBuffer(12 * 64, 12, kGfxBufferTargetVertex);
        // Both arrays are indexed by shader type and start out null, so the stages not filled in
        // below stay without a program.
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* p[kShaderTypeCount] = {};
        programs[kShaderVertex] = vertex;
        programs[kShaderFragment] = fragment;
        p[kShaderVertex] = &params[0];
        p[kShaderFragment] = &params[1];
        d.device->SetShadersThreadable(programs, p, nullptr);
        d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr));
    }
    // The programs are unbound before they are deleted, so the device is not left pointing at
    // freed ones. The device itself goes last, after this body and the other members.
    ~PatchFixture()
    {
        for (GfxBuffer* b : buffers)
            d.device->DeleteBuffer(b);
        d.device->SetShadersThreadable(nullptr, nullptr, nullptr);
        ZELTO_DELETE(vertex, kMemGfxDevice);
        ZELTO_DELETE(fragment, kMemGfxDevice);
    }
    // Allocates a buffer filled with zeros and keeps it in the list the destructor empties, so
    // callers must not delete it themselves. The tests look at which buffer is bound and at what
    // offset, so the contents do not matter.
    GfxBuffer* MakeBuffer(uint64_t size, uint32_t stride, GfxBufferTarget target)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.stride = stride;
        desc.target = target;
        GfxBuffer* b = d.device->AllocateBufferInternal(desc);
        // This vector is gone when the function returns, so the upload has to read it during the
        // call.
        std::vector<uint8_t> zeros(size_t(size), 0);
        d.device->InitializeBufferInternal(b, zeros.data(), kGfxUpdateBufferConsumeNow);
        buffers.push_back(b);
        return b;
    }
    // Issues one range with the vertex buffer as the only stream. Leaving out the index buffer
    // makes the draw non-indexed. The recorded result is read later, through Run.
    void Draw(const DrawBuffersRange& range, GfxBuffer* indexBuffer = nullptr, unsigned int indexStride = 0)
    {
        GfxBuffer* streams[1] = {vertexBuffer};
        d.device->DrawBuffers(indexBuffer, indexStride, streams, nullptr, 1, &range, 1, decl.get());
    }
    // Runs the frame; the factor passes (tessellation command buffer) and
    // the draws (main command buffer) that ran.
    struct Work
    {
        // Each list holds whatever its command buffer recorded, so an entry in dispatches need not
        // be a dispatch; check its kind before relying on that.
        std::vector<mtl::RecordedWork> dispatches, draws;
    };
    // Both command buffers are fetched before the frame runs and held by shared pointers, so their
    // work can still be read afterwards. A command buffer that does not exist gives an empty list.
    Work Run()
    {
        Work out;
        std::shared_ptr<mtl::CommandBuffer> main = d.device->GetContext().GetCommandBuffer(false);
        std::shared_ptr<mtl::CommandBuffer> tess = d.device->GetContext().GetTessellationCommandBuffer();
        d.Run();
        if (tess != nullptr)
            out.dispatches = tess->Work();
        if (main != nullptr)
            out.draws = main->Work();
        return out;
    }

    // Declared first so that it is built before, and destroyed after, the members that depend on
    // it, such as the vertex declaration.
    SurfaceDevice d;
    // Entry 0 belongs to the vertex program and entry 1 to the fragment program. They are members
    // because the device is handed pointers to them.
    GpuProgramParameters params[2];
    // Both programs are owned by the fixture through raw pointers and deleted in its destructor.
    GpuProgramMetal* vertex = nullptr;
    GpuProgramMetal* fragment = nullptr;
    std::unique_ptr<VertexDeclarationMetal> decl;
    RenderSurfaceMetal* color = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    // Owns every buffer made by MakeBuffer, vertexBuffer included, which is why that one has no
    // delete of its own.
    std::vector<GfxBuffer*> buffers;
};

TEST(DrawPatchesMetal, ARangeIsPlannedFromItsPointsAndInstancesAndRefusedWhenItCannotBeDrawn)
{
    constexpr uint32_t kBig = std::numeric_limits<uint32_t>::max();
    struct Case
    {
        const char* name;
        // Only the count that matches the indexed flag matters: the first row gives 99 vertices
        // next to its 12 indices, and the plan still comes to 12 / 4 = 3 patches.
        uint32_t indexCount, vertexCount, instanceCount;
        bool indexed;
        // Scales the instance count: 3 instances with multiplier 2 are planned as 6.
        uint32_t multiplier;
        int controlPoints;
        // Type 1 is triangles at 8 factor bytes a patch, type 2 quads at 12. A stride of zero
        // means the program passes no such data, and the matching size is then zero.
        uint32_t patchType, cpStride, patchStride;
        bool drawn;
        // Expected sizes cover the patches of all instances and are rounded up to a multiple of
        // 64. Nine vertices as triangles in 6 instances make 18 patches; 18 x 8 = 144 factor bytes
        // become 192. In rows that are refused these fields are not compared.
        uint32_t patches, instances, cpBytes, patchBytes, factorBytes;
    };
    // Each overflow row isolates one product. The largest count times itself has low 32 bits equal
    // to 1, so a wrapped product would pass for a single patch. 0x10000000 points of 64 bytes make
    // 2^34, which wraps to 0, while that row's factors still fit. 0x20000000 patches of 12 bytes
    // make 0x180000000.
    const Case cases[] = {
        // 12 indices, 4 points a patch: 3 patches x 2 instances; 6 x 4 x 32, 6 x 16, 6 x 12 -> 128.
        {"indexed quads", 12, 99, 2, true, 1, 4, 2, 32, 16, true, 3, 2, 768, 128, 128},
        {"vertices, instance 0 draws one, a partial patch dropped", 0, 14, 0, false, 1, 4, 2, 16, 0, true, 3, 1, 192, 0, 64},
        {"triangles: 8 factor bytes a patch, multiplier", 0, 9, 3, false, 2, 3, 1, 0, 0, true, 3, 6, 0, 0, 192},
        {"no control points", 12, 0, 1, true, 1, 0, 2, 16, 16, false, 0, 0, 0, 0, 0},
        {"fewer points than a patch", 3, 0, 1, true, 1, 4, 2, 16, 16, false, 0, 0, 0, 0, 0},
        {"patch count past 32 bits", kBig, 0, kBig, true, 1, 1, 2, 0, 0, false, 0, 0, 0, 0, 0},
        {"control-point bytes past 32 bits", 0x10000000, 0, 1, true, 1, 4, 2, 64, 0, false, 0, 0, 0, 0, 0},
        {"factor bytes past 32 bits", 0x20000000, 0, 1, true, 1, 1, 2, 0, 0, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        DrawBuffersRange range;
        range.indexCount = c.indexCount;
        range.vertexCount = c.vertexCount;
        range.instanceCount = c.instanceCount;
        metal::PatchDrawPlan plan;
        ASSERT_EQ(metal::PlanPatchDraw(range, c.indexed, c.multiplier, c.controlPoints, c.patchType, c.cpStride, c.patchStride, plan), c.drawn)
            << c.name;
        // A refused range has no plan worth reading, so the field checks are skipped.
        if (!c.drawn)
            continue;
        EXPECT_EQ(plan.patches, c.patches) << c.name;
        EXPECT_EQ(plan.instances, c.instances) << c.name;
        EXPECT_EQ(plan.controlPointBytes, c.cpBytes) << c.name;
        EXPECT_EQ(plan.patchBytes, c.patchBytes) << c.name;
        EXPECT_EQ(plan.factorBytes, c.factorBytes) << c.name;
    }
}

// Calls the layout builder directly, without a device. Stream s is expected in slot
// firstBufferIndex + s, and the index buffer in the slot just below the first stream.
TEST(DrawPatchesMetal, TheKernelReadsTheDrawsStreamsAndIndicesThroughItsStageInLayout)
{
    metal::ComputePipeKey key;
    // Index size in bytes: 2 gives index type 0 (16-bit), and 0 stands for a draw without indices.
    key.indexSize = 2;
    key.firstBufferIndex = 9;
    // Streams 0 to 2 get real strides below; the rest keep 255, and no channel here refers to
    // them.
    std::fill(std::begin(key.strides), std::end(key.strides), uint8_t(255));
    key.strides[0] = 12;
    key.strides[1] = 0; // a constant stream
    key.strides[2] = 20; // not read by the program: no layout
    VertexChannelsInfo channels{};
    channels.channels[0] = VertexChannelInfo{0, 0, 0, 3};
    // Two floats at offset 4 end at byte 12, inside the 16-byte stride that the constant stream's
    // layout is expected to have.
    channels.channels[3] = VertexChannelInfo{1, 4, 0, 2};
    // Declared but left out of the program's channel mask, so stream 2 must leave slot 11 without
    // a layout.
    channels.channels[5] = VertexChannelInfo{2, 0, 0, 2};
    const VertexDeclarationMetal decl(channels);
    GpuProgramMetal program;
    int32_t bindings[kGpuProgramChannelCount];
    std::fill(std::begin(bindings), std::end(bindings), -1);
    // Channels 0 and 3 go to attributes 2 and 7, numbers unlike their own, so mixing up channel
    // and attribute index would show.
    bindings[0] = 2;
    bindings[3] = 7;
    program.SetBoundChannels((1 << 0) | (1 << 3), bindings);

    mtl::StageInputOutputDescriptor in;
    metal::FillPatchKernelStageInput(key, program, &decl, in);
    // Format 0 is Metal's invalid format, so a nonzero value proves that the attribute was filled
    // in.
    EXPECT_NE(in.attributes[2].format, 0u);
    EXPECT_EQ(in.attributes[2].offset, 0u);
    EXPECT_EQ(in.attributes[2].bufferIndex, 9u);
    EXPECT_EQ(in.attributes[7].offset, 4u);
    EXPECT_EQ(in.attributes[7].bufferIndex, 10u);
    EXPECT_EQ(in.attributes[0].format, 0u) << "attributes sit at the program's index, not the channel's";
    EXPECT_EQ(in.layouts[9].stride, 12u);
    EXPECT_EQ(in.layouts[9].stepFunction, 7u) << "indexed: thread position through the index buffer";
    EXPECT_EQ(in.layouts[10].stride, 16u);
    // Step function 0 is Metal's constant step, which requires a step rate of 0: every thread
    // reads the same element.
    EXPECT_EQ(in.layouts[10].stepFunction, 0u);
    EXPECT_EQ(in.layouts[10].stepRate, 0u);
    EXPECT_EQ(in.layouts[11].stride, 0u) << "a stream the program does not read gets no layout";
    EXPECT_EQ(in.indexType, 0u);
    EXPECT_EQ(in.indexBufferIndex, 8);

    key.indexSize = 0;
    // The same descriptor is filled again, so the index slot left by the first call must be
    // replaced with -1.
    metal::FillPatchKernelStageInput(key, program, &decl, in);
    EXPECT_EQ(in.layouts[9].stepFunction, 5u);
    // With no index buffer the stream steps by the thread's x position in the grid (5) instead of
    // looking it up through indices (7).
    EXPECT_EQ(in.indexBufferIndex, -1);
}

TEST(DrawPatchesMetal, APatchDrawDispatchesItsFactorPassThenDrawsWithTheKernelsOutputs)
{
    // Where the kernel's outputs live depends on heap support, yet the recorded work must meet the
    // same expectations either way.
    for (const bool heaps : {false, true})
    {
        SCOPED_TRACE(heaps ? "heap buffers" : "GPU-only scratch");
        PatchFixture f(kPatchSource, heaps);
        GfxBuffer* indices = f.MakeBuffer(64, 4, kGfxBufferTargetIndex);
        // Clears the counters so that the statistics at the end cover this one draw.
        f.d.device->ResetFrameStats();
        DrawBuffersRange range;
        range.indexCount = 12; // three quads
        // Eight bytes skip two 32-bit indices. Twelve more end at byte 56, within the 64-byte
        // buffer.
        range.firstIndexByte = 8;
        range.baseVertex = 2;
        range.instanceCount = 2;
        f.Draw(range, indices, 4);
        const PatchFixture::Work work = f.Run();
        EXPECT_TRUE(f.d.rig.device->ValidationErrors().empty()) << (f.d.rig.device->ValidationErrors().empty() ? "" : f.d.rig.device->ValidationErrors()[0]);
        // These two checks stop the test on failure, because the lines after them index the first
        // entry.
        ASSERT_EQ(work.dispatches.size(), 1u);
        ASSERT_EQ(work.draws.size(), 1u);
        const mtl::RecordedWork& pass = work.dispatches[0];
        const mtl::RecordedWork& draw = work.draws[0];

        // The factor pass: the program's kernel with a stage-in layout.
        EXPECT_EQ(pass.kind, mtl::RecordedWork::kDispatch);
        ASSERT_NE(pass.computePipeline, nullptr);
        EXPECT_EQ(pass.computePipeline->function, f.vertex->GetTessellationKernel());
        ASSERT_TRUE(pass.computePipeline->hasStageInput);
        // From the base: control points, patch data, factors, counts, indices, then the stream.
        const int cpSlot = kKernelBase, patchSlot = kKernelBase + 1, factorSlot = kKernelBase + 2, countSlot = kKernelBase + 3,
                  indexSlot = kKernelBase + 4, streamSlot = kKernelBase + 5;
        EXPECT_EQ(pass.computePipeline->stageInput.indexBufferIndex, indexSlot);
        EXPECT_EQ(pass.computePipeline->stageInput.indexType, 1u) << "stride 4: 32-bit indices";
        EXPECT_EQ(pass.computePipeline->stageInput.attributes[0].bufferIndex, uint32_t(streamSlot));
        EXPECT_EQ(pass.computePipeline->stageInput.layouts[streamSlot].stride, 12u);
        EXPECT_EQ(pass.stageInRegion.size.width, 12u) << "control points x patches";
        EXPECT_EQ(pass.stageInRegion.size.height, 2u) << "one row per instance";
        // A group is 32 threads wide, which is 8 patches of 4 control points. Three patches fill
        // 12 of those threads, and the group count rounds up to one.
        EXPECT_EQ(pass.threadgroups.width, 1u) << "3 patches, 8 a group";
        EXPECT_EQ(pass.threadgroups.height, 2u);
        EXPECT_EQ(pass.threadsPerThreadgroup.width, 32u);
        const mtl::BoundResources& in = pass.compute;
        ASSERT_NE(in.buffers[size_t(cpSlot)], nullptr);
        ASSERT_NE(in.buffers[size_t(patchSlot)], nullptr);
        ASSERT_NE(in.buffers[size_t(factorSlot)], nullptr);
        ASSERT_NE(in.buffers[size_t(countSlot)], nullptr);
        // The offset is part of the bound because an output may start partway into a larger
        // buffer.
        EXPECT_GE(in.buffers[size_t(cpSlot)]->length(), in.bufferOffsets[size_t(cpSlot)] + 6 * 4 * 16) << "6 patches x 4 points x 16 bytes";
        EXPECT_GE(in.buffers[size_t(factorSlot)]->length(), in.bufferOffsets[size_t(factorSlot)] + 6 * 12);
        EXPECT_EQ(in.buffers[size_t(factorSlot)]->storageMode(), mtl::kStoragePrivate);
        // The counts block holds a 32-bit patch count at byte 0 and a 16-bit control-point count
        // at byte 4. The patch count is per instance, 3 here and not the 6 that the draw uses.
        uint32_t patches = 0;
        uint16_t controlPoints = 0;
        const uint8_t* counts = static_cast<const uint8_t*>(in.buffers[size_t(countSlot)]->contents()) + in.bufferOffsets[size_t(countSlot)];
        std::memcpy(&patches, counts, 4);
        std::memcpy(&controlPoints, counts + 4, 2);
        EXPECT_EQ(patches, 3u);
        EXPECT_EQ(controlPoints, 4u);
        EXPECT_EQ(in.buffers[size_t(indexSlot)], static_cast<BufferMetal*>(indices)->GetBuffer());
        // Compared modulo 64 so that only the range's own 8 bytes count, not a 64-byte-aligned
        // start of the data inside the Metal buffer.
        EXPECT_EQ(in.bufferOffsets[size_t(indexSlot)] % 64, 8u) << "from the range's first index byte";
        EXPECT_EQ(in.buffers[size_t(streamSlot)], static_cast<BufferMetal*>(f.vertexBuffer)->GetBuffer());
        EXPECT_EQ(in.bufferOffsets[size_t(streamSlot)] % 64, 24u % 64) << "stride 12 x base vertex 2";

        // The draw: every instance's patches, reading what the kernel wrote.
        EXPECT_EQ(draw.kind, mtl::RecordedWork::kDrawPatches);
        EXPECT_EQ(draw.controlPointCount, 4u);
        EXPECT_EQ(draw.patchStart, 0u);
        // Instances are folded into the patch count: 3 patches x 2 instances are drawn as 6
        // patches of one instance, matching the rows the kernel wrote.
        EXPECT_EQ(draw.patchCount, 6u);
        EXPECT_EQ(draw.instanceCount, 1u);
        // Buffer and offset must both equal what the kernel had bound; otherwise the tessellator
        // would read factors from somewhere else.
        EXPECT_EQ(draw.tessellationFactors, in.buffers[size_t(factorSlot)]);
        EXPECT_EQ(draw.tessellationFactorOffset, in.bufferOffsets[size_t(factorSlot)]);
        EXPECT_EQ(draw.tessellationFactorInstanceStride, 0u);
        EXPECT_EQ(draw.tessellationFactorScale, 1.0f);
        EXPECT_EQ(draw.vertex->buffers[0], in.buffers[size_t(cpSlot)]) << "control points at the first vertex-buffer slot";
        EXPECT_EQ(draw.vertex->bufferOffsets[0], in.bufferOffsets[size_t(cpSlot)]);
        EXPECT_EQ(draw.vertex->buffers[1], in.buffers[size_t(patchSlot)]);
        EXPECT_EQ(draw.vertex->bufferOffsets[1], in.bufferOffsets[size_t(patchSlot)]);
        // The factor pass and the patch draw count as a single draw operation.
        EXPECT_EQ(f.d.device->GetFrameStats().GetDraw().drawOperations, 1u);
        EXPECT_EQ(f.d.device->GetFrameStats().GetDraw().primitives, 2u * 4);
    }
}

TEST(DrawPatchesMetal, ANonIndexedRangeReadsFromItsFirstVertexAndNullGeometryDrawsPatchesToo)
{
    PatchFixture f;
    DrawBuffersRange range;
    range.firstVertex = 3;
    range.vertexCount = 8;
    f.Draw(range);
    // Recorded in the same frame as the first draw, so entry 1 of each list belongs to it. The
    // program's 4-point patches decide how the vertices are grouped, not the triangle topology: 4
    // vertices make one patch.
    f.d.device->DrawNullGeometry(kPrimitiveTriangles, 4, 3);
    const PatchFixture::Work work = f.Run();
    ASSERT_EQ(work.dispatches.size(), 2u);
    ASSERT_EQ(work.draws.size(), 2u);
    // No index buffer: the stream follows the counts directly.
    const size_t streamSlot = kKernelBase + 4;
    EXPECT_EQ(work.dispatches[0].computePipeline->stageInput.indexBufferIndex, -1);
    EXPECT_EQ(work.dispatches[0].compute->bufferOffsets[streamSlot] % 64, 36u) << "12 bytes x first vertex 3";
    EXPECT_EQ(work.dispatches[0].stageInRegion.size.width, 8u) << "all eight vertices, two patches";
    EXPECT_EQ(work.draws[0].patchCount, 2u);
    EXPECT_EQ(work.draws[1].patchCount, 3u) << "one patch, three instances";
    ASSERT_NE(work.dispatches[1].computePipeline, nullptr);
    EXPECT_NE(work.dispatches[1].computePipeline, work.dispatches[0].computePipeline) << "no declaration: a pipeline of its own";
    EXPECT_EQ(work.dispatches[1].computePipeline->stageInput.attributes[0].format, 0u) << "no geometry to read";
}

// Each case differs from the working setup in one respect, so its name tells why the draw is
// refused.
TEST(DrawPatchesMetal, DrawsThatCannotBeMadeRecordNothing)
{
    struct Case
    {
        const char* name;
        const char* source;
        uint32_t indexCount;
        uint32_t kernelBase;
    };
    // Metal's buffer slots run from 0 to 30. With base 26 an indexed draw would put its stream in
    // slot 31, one too far. Base 0xFFFFFFFE wraps in 32 bits: adding 5 gives 3, which a plain
    // upper-limit test on the sum would accept.
    const Case cases[] = {
        {"no tessellation kernel", kNoKernelSource, 12, kKernelBase},
        {"no control-point count", "[[patch(quad)]] vertex VOut vertexMain(PatchIn in [[stage_in]]) { return VOut(); }\n"
                                   "kernel void patchKernel(device half* factors [[buffer(0)]]) {}\n", 12, kKernelBase},
        {"fewer points than one patch", kPatchSource, 3, kKernelBase},
        {"kernel slots past the last buffer slot", kPatchSource, 12, 26},
        {"a kernel base that wraps around", kPatchSource, 12, 0xFFFFFFFEu},
    };
    for (const Case& c : cases)
    {
        PatchFixture f(c.source, false, c.kernelBase);
        // Holds 32 indices of 2 bytes, enough for the 12 that most cases ask for, so the buffer's
        // size is not what stops the draw.
        GfxBuffer* indices = f.MakeBuffer(64, 2, kGfxBufferTargetIndex);
        f.d.device->ResetFrameStats();
        DrawBuffersRange range;
        range.indexCount = c.indexCount;
        f.Draw(range, indices, 2);
        const PatchFixture::Work work = f.Run();
        // The render side must be empty, while the tessellation command buffer may hold other
        // kinds of work as long as none is a dispatch.
        EXPECT_TRUE(work.draws.empty()) << c.name;
        for (const mtl::RecordedWork& w : work.dispatches)
            EXPECT_NE(w.kind, mtl::RecordedWork::kDispatch) << c.name;
        // A refused draw must not be counted either.
        EXPECT_EQ(f.d.device->GetFrameStats().GetDraw().drawOperations, 0u) << c.name;
        // The refusal has to come before an invalid call reaches the Metal layer, which would have
        // logged an error.
        EXPECT_TRUE(f.d.rig.device->ValidationErrors().empty()) << c.name;
    }
}
} // namespace DrawPatchesMetalTestsFile
