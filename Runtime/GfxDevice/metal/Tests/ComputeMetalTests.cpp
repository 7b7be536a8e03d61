// Compute on the Metal device: programs from kernel source with the group
// size trailer, the pipeline map, the compute-buffer registry, constant
// buffers, textures and buffers bound for a dispatch, direct and indirect
// dispatches as the GPU received them, and the random-write slots.
#include "Runtime/GfxDevice/metal/ComputeMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/GfxVersionManager.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ComputeMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;

// Drives compute work through a Metal test device and checks what its command buffers recorded. A
// test makes programs, buffers and textures with the fixture helpers, which list them for
// clean-up, then sets a program, binds resources, dispatches, and calls Run to commit and collect
// the dispatches. The program has to be current before resources are bound, and it is set again
// after a commit or an encoder end. Tests that change the global g_MetalCaps put it back, because
// later tests read the same object. The random-write slots are checked on their own, without a
// device.
constexpr const char* kKernelSource = "kernel void computeMain(device uint* data [[buffer(0)]], uint id [[thread_position_in_grid]]) {}\n";

// Builds a program blob: the source text, then x, y and z as three 32-bit values in host byte
// order, 12 bytes in all. An empty source leaves just those 12 bytes.
std::vector<uint8_t> KernelBytes(const std::string& source, uint32_t x, uint32_t y, uint32_t z)
{
    // The iterator range leaves out the string's terminating zero, so the trailer directly follows
    // the last source character.
    std::vector<uint8_t> bytes(source.begin(), source.end());
    const uint32_t trailer[3] = {x, y, z};
    bytes.resize(bytes.size() + sizeof(trailer));
    // The trailer starts at whatever offset the source length gives, which need not be a multiple
    // of four, so it is copied as bytes instead of stored through a uint32_t pointer.
    std::memcpy(bytes.data() + source.size(), trailer, sizeof(trailer));
    return bytes;
}

// Owns what the helpers create. The destructor body runs before any member is destroyed, so the
// device in d is still alive while programs, buffers and textures are released.
struct ComputeFixture : testing::Test
{
    ~ComputeFixture() override
    {
        // Takes each handle by reference, so a test that destroys a program early should do it
        // through this vector; the entry is then already invalid when it gets here.
        for (ComputeProgramHandle& p : programs)
            d.device->DestroyComputeProgram(p);
        // A buffer that a test deletes itself must be taken out of this list first, or it would be
        // deleted twice.
        for (GfxBuffer* b : buffers)
            d.device->DeleteBuffer(b);
        for (TextureID id : textures)
        {
            d.device->DeleteTexture(id);
            d.device->FreeTextureID(id);
        }
        // With the highest possible version as the limit, no resource version is too recent to be
        // collected, so nothing waits for a later test.
        GfxVersionManager::Instance()->GarbageCollect(std::numeric_limits<unsigned long long>::max());
    }
    // Returns a copy of the handle kept in programs. An invalid handle is stored too, and
    // destroying the program through one copy does not reset the other.
    ComputeProgramHandle Program(uint32_t x, uint32_t y, uint32_t z, const char* name = "Kernel")
    {
        const std::vector<uint8_t> bytes = KernelBytes(kKernelSource, x, y, z);
        ComputeProgramHandle p = d.device->CreateComputeProgram(bytes.data(), bytes.size(), name);
        programs.push_back(p);
        return p;
    }
    // Creates and fills a buffer under a fresh compute buffer ID. The default target makes one
    // that FindComputeBuffer can return; a vertex target does not. Null data leaves the content
    // unspecified by the test.
    BufferMetal* Buffer(uint64_t size, const void* data = nullptr, uint32_t target = 0x10)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.target = GfxBufferTarget(target);
        desc.mode = kGfxBufferModeImmutable;
        desc.computeBufferID = d.device->CreateComputeBufferID();
        GfxBuffer* b = d.device->AllocateBufferInternal(desc);
        d.device->InitializeBufferInternal(b, data, kGfxUpdateBufferConsumeNow);
        buffers.push_back(b);
        return static_cast<BufferMetal*>(b);
    }
    // Uploads a square RGBA8 texture with every byte 0x40. The helper returns a value, so it uses
    // EXPECT_TRUE: a fatal ASSERT only compiles in functions returning void.
    TextureID Texture(int size, int levels)
    {
        TextureID id = d.device->CreateTextureID();
        // Four bytes per pixel, doubled to leave room for lower levels: size 8 with two levels
        // needs 256 + 64 = 320 bytes and gets 512.
        std::vector<uint8_t> bytes(size_t(size * size) * 4 * 2, 0x40);
        EXPECT_TRUE(d.device->GetTextures().UploadTexture2D(id, kTexDim2D, bytes.data(), bytes.size(), size, size, kFormatRGBA8_UNorm, levels,
                                                            d.device->GetResourceVersion()));
        // Listed even when the upload failed, so that the ID is still freed.
        textures.push_back(id);
        return id;
    }
    std::shared_ptr<mtl::Texture> Native(TextureID id) { return TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion()); }
    // Commits what was recorded and returns the dispatches the GPU ran.
    std::vector<mtl::RecordedWork> Run()
    {
        // The buffer is held from before the commit, because its recorded work is read after
        // d.Run(). If there is none, the result is empty.
        std::shared_ptr<mtl::CommandBuffer> buffer = d.device->GetContext().GetCommandBuffer(false);
        d.Run();
        std::vector<mtl::RecordedWork> work;
        if (buffer != nullptr)
            for (const mtl::RecordedWork& w : buffer->Work())
                if (w.kind == mtl::RecordedWork::kDispatch || w.kind == mtl::RecordedWork::kDispatchIndirect)
                    work.push_back(w);
        return work;
    }

    // Declared first and therefore destroyed last, after the lists of handles into it.
    SurfaceDevice d;
    std::vector<ComputeProgramHandle> programs;
    std::vector<GfxBuffer*> buffers;
    std::vector<TextureID> textures;
};

TEST_F(ComputeFixture, ProgramsTakeTheirGroupSizeFromTheTrailerAndRefuseWhatCannotBeAKernel)
{
    ComputeProgramHandle p = Program(8, 4, 2);
    ASSERT_TRUE(p.IsValid());
    const metal::ComputeProgramMetal* program = metal::ToComputeProgram(p);
    EXPECT_EQ(program->threadGroupSize[0], 8u);
    EXPECT_EQ(program->threadGroupSize[1], 4u);
    EXPECT_EQ(program->threadGroupSize[2], 2u);
    // The entry point name comes from the kernel source, while the label is the name passed by the
    // caller.
    EXPECT_EQ(program->pipeline->function->name(), "computeMain");
    EXPECT_EQ(program->pipeline->function->label, "Kernel");

    ScopedLogCapture log;
    struct Row { std::vector<uint8_t> bytes; const char* message; };
    const std::string wrongName = "kernel void otherMain(device uint* d [[buffer(0)]]) {}\n";
    // Each row fails for its own reason: 11 bytes cannot hold the 12-byte trailer, 12 bytes leave
    // no source, the third source has no kernel, and the last one compiles but lacks computeMain.
    const Row rows[] = {
        {std::vector<uint8_t>(11, 'k'), "Metal: Failed to create compute library"},           // shorter than the trailer
        {KernelBytes("", 1, 1, 1), "Metal: Failed to create compute library"},                 // nothing to compile
        {KernelBytes("float4 f() { return 0; }", 1, 1, 1), "Metal: Failed to create compute library"},
        {KernelBytes(wrongName, 1, 1, 1), "Metal: Failed to get shader entry point"},
    };
    for (const Row& r : rows)
    {
        // The first three rows expect the same message, so without clearing, one row's message
        // would satisfy the next row's check.
        log.Clear();
        EXPECT_FALSE(d.device->CreateComputeProgram(r.bytes.data(), r.bytes.size(), "Bad").IsValid()) << r.message;
        EXPECT_TRUE(log.Contains(r.message)) << r.message;
    }
    // A null pointer is refused even though the size given is large enough for a trailer.
    EXPECT_FALSE(d.device->CreateComputeProgram(nullptr, 64, "Null").IsValid());
}

// The limit is on the product of the three sizes and is inclusive: 32 * 32 * 2 = 2048 warns, 32 *
// 32 * 1 = 1024 does not. The warning does not stop creation.
TEST_F(ComputeFixture, AGroupAboveTheDeviceMaximumWarnsAndStillGivesAProgram)
{
    ScopedLogCapture log;
    ComputeProgramHandle p = Program(32, 32, 2, "Wide");
    EXPECT_TRUE(p.IsValid());
    EXPECT_TRUE(log.Contains("Metal: Compute shader (Wide) has 2048 threads in a threadgroup which is more than the supported max of 1024 in this device"));
    log.Clear();
    Program(32, 32, 1, "Fits");
    EXPECT_FALSE(log.Contains("more than the supported max"));
}

TEST_F(ComputeFixture, TheDeviceWithoutComputeMakesNoProgram)
{
    const uint32_t bits = metal::g_MetalCaps.shaderCapabilityBits;
    // Clears one bit and keeps the other capabilities, so the refusal can be put down to this bit
    // alone.
    metal::g_MetalCaps.shaderCapabilityBits &= ~0x4000u;
    // A non-fatal check, so a failure here still reaches the line that restores the global bits.
    EXPECT_FALSE(Program(1, 1, 1).IsValid());
    metal::g_MetalCaps.shaderCapabilityBits = bits;
    EXPECT_TRUE(Program(1, 1, 1).IsValid());
}

TEST_F(ComputeFixture, DestroyingAProgramForgetsItsPipelinesAndAFailedKeyIsNotRetried)
{
    metal::ComputePipelineCache& cache = d.device->GetComputePipelines();
    // Sizes are compared with this starting value, so entries already in the cache do not matter.
    const size_t before = cache.Size();
    ComputeProgramHandle p = Program(4, 4, 1);
    EXPECT_EQ(cache.Size(), before + 1);
    // Destroys through the stored handle, not the copy p, because the call invalidates the handle
    // it is given and the fixture's destructor visits the stored one again.
    d.device->DestroyComputeProgram(programs.back());
    EXPECT_FALSE(programs.back().IsValid());
    EXPECT_EQ(cache.Size(), before);
    (void)p;

    // A vertex function is no kernel: the device refuses its pipeline once,
    // and the null result is the answer from then on.
    std::string error;
    // Goes to the underlying device directly, since CreateComputeProgram would refuse a source
    // without computeMain before any pipeline is asked for.
    std::shared_ptr<mtl::Library> library = d.rig.device->NewLibraryWithSource("vertex float4 vmain() {}", &error);
    ASSERT_NE(library, nullptr);
    std::shared_ptr<mtl::Function> vertex = library->NewFunction("vmain");
    metal::ComputePipeKey key;
    // The key holds a raw pointer, so the shared pointer has to stay alive while the key is used
    // for lookups.
    key.function = vertex.get();
    ScopedLogCapture log;
    EXPECT_EQ(d.device->GetComputePipeline(key, vertex), nullptr);
    EXPECT_TRUE(log.Contains("Metal: Error creating compute pipeline state"));
    log.Clear();
    // Both calls return null, so the result alone cannot tell a cached failure from a new attempt.
    // The absence of a second error message does.
    EXPECT_EQ(d.device->GetComputePipeline(key, vertex), nullptr);
    EXPECT_FALSE(log.Contains("Metal: Error creating compute pipeline state"));
}

TEST_F(ComputeFixture, ComputeBuffersAreFoundByTheirIdUntilTheyAreDeleted)
{
    BufferMetal* a = Buffer(16);
    const ComputeBufferID id = a->GetComputeBufferID();
    EXPECT_EQ(d.device->FindComputeBuffer(id), a);
    // Another buffer under the same id neither replaces nor removes the first.
    GfxBufferDesc desc = a->GetDesc();
    // Allocated without the Buffer helper so that it copies the first buffer's compute ID. It is
    // therefore not in the clean-up list and is deleted by hand below.
    GfxBuffer* twin = d.device->AllocateBufferInternal(desc);
    d.device->InitializeBufferInternal(twin, nullptr, kGfxUpdateBufferConsumeNow);
    EXPECT_EQ(d.device->FindComputeBuffer(id), a);
    d.device->DeleteBuffer(twin);
    EXPECT_EQ(d.device->FindComputeBuffer(id), a);
    // A vertex buffer is not a compute buffer.
    BufferMetal* vertex = Buffer(16, nullptr, kGfxBufferTargetVertex);
    EXPECT_EQ(d.device->FindComputeBuffer(vertex->GetComputeBufferID()), nullptr);
    d.device->DeleteBuffer(a);
    // The deleted buffer was the first one made, so it is the front entry; removing it keeps the
    // destructor from deleting it again.
    buffers.erase(buffers.begin());
    EXPECT_EQ(d.device->FindComputeBuffer(id), nullptr);
}

// A dispatch reaches the GPU with the program's pipeline and group size,
// the constant buffer written for it, its input and output buffers at the
// bytes SetData wrote (after the counter), and its textures (a lower level
// of a written texture through a view of that level).
TEST_F(ComputeFixture, ADispatchRecordsItsPipelineGroupsBuffersAndTextures)
{
    ComputeProgramHandle p = Program(8, 8, 1);
    ASSERT_TRUE(p.IsValid());
    BufferMetal* input = Buffer(64);
    BufferMetal* output = Buffer(32);
    const TextureID sampled = Texture(4, 1);
    // Two levels, 8 and 4 pixels wide, so that level 1 can be told from the base level by its
    // width.
    const TextureID written = Texture(8, 2);

    // Comes before the updates below, which bind nothing when no program is current.
    d.device->SetComputeProgram(p);
    const uint8_t constants[32] = {1, 2, 3, 4, 5, 6, 7, 8};
    ConstantBufferHandle handles[2] = {};
    const unsigned int sizes[2] = {16, 16};
    const unsigned int offsets[2] = {0, 16};
    // Splits the 32 bytes in two: bytes 0 to 15 go to slot 3, and bytes 16 to 31 have -1, no slot.
    const int binds[2] = {3, -1};
    d.device->UpdateComputeConstantBuffers(2, handles, 1u, sizeof(constants), constants, sizes, offsets, binds);

    ComputeShaderResources r;
    const TextureID textureIDs[1] = {sampled};
    const int32_t textureBinds[1] = {2};
    const int32_t samplerBinds[1] = {1};
    r.textureCount = 1;
    r.textureIDs = textureIDs;
    r.textureBindPoints = textureBinds;
    r.textureSamplerBindPoints = samplerBinds;
    const ComputeBufferID inIDs[1] = {input->GetComputeBufferID()};
    const int32_t inBinds[1] = {1};
    r.inBufferCount = 1;
    r.inBufferIDs = inIDs;
    r.inBufferBindPoints = inBinds;
    // The output arrays run in parallel, and the texture bit in the bind point tells which one
    // applies. Entry 0 is a buffer at slot 5; entry 1 is level 1 of a texture at texture slot 4.
    const ComputeBufferID outBuffers[2] = {output->GetComputeBufferID(), 0};
    const TextureID outTextures[2] = {TextureID(), written};
    const uint8_t outLevels[2] = {0, 1};
    const uint32_t outBinds[2] = {5, kComputeBindPointTextureBit | 4};
    r.outputCount = 2;
    r.outputBufferIDs = outBuffers;
    r.outputTextureIDs = outTextures;
    r.outputMipLevels = outLevels;
    r.outputBindPoints = outBinds;
    // The resource struct refers to the local arrays above, so they must still be in scope for
    // this call.
    d.device->UpdateComputeResources(r);
    d.device->DispatchComputeProgram(p, 3, 2, 1);

    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 1u);
    const mtl::RecordedWork& w = work[0];
    EXPECT_EQ(w.kind, mtl::RecordedWork::kDispatch);
    EXPECT_EQ(w.computePipeline, metal::ToComputeProgram(p)->pipeline);
    EXPECT_EQ((std::vector<uint32_t>{w.threadgroups.width, w.threadgroups.height, w.threadgroups.depth}), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ((std::vector<uint32_t>{w.threadsPerThreadgroup.width, w.threadsPerThreadgroup.height, w.threadsPerThreadgroup.depth}),
              (std::vector<uint32_t>{8, 8, 1}));
    // Buffers at the first data byte (the 4-byte counter comes before it).
    EXPECT_EQ(w.compute->buffers[1], input->GetBuffer());
    EXPECT_EQ(w.compute->bufferOffsets[1], 4u);
    EXPECT_EQ(w.compute->buffers[5], output->GetBuffer());
    EXPECT_EQ(w.compute->bufferOffsets[5], 4u);
    ASSERT_NE(w.compute->buffers[3], nullptr);
    // The constants may sit anywhere in a larger buffer, so the bound offset is added before
    // comparing.
    const uint8_t* cb = static_cast<const uint8_t*>(w.compute->buffers[3]->contents()) + w.compute->bufferOffsets[3];
    EXPECT_EQ(std::vector<uint8_t>(cb, cb + 16), std::vector<uint8_t>(constants, constants + 16));
    EXPECT_EQ(w.compute->textures[2], Native(sampled));
    ASSERT_NE(w.compute->samplers[1], nullptr);
    ASSERT_NE(w.compute->textures[4], nullptr);
    // The bound object is a view, not the texture itself: its parent is the native texture, and
    // its width is 8 / 2 = 4.
    EXPECT_EQ(w.compute->textures[4]->parentTexture(), Native(written));
    EXPECT_EQ(w.compute->textures[4]->width(), 4);
    // The written output counts as GPU-written: a read-back waits for it.
    EXPECT_TRUE(output->GetCurrentVersionBuffer()->gpuWritten);
    EXPECT_FALSE(input->GetCurrentVersionBuffer()->gpuWritten);
}

TEST_F(ComputeFixture, ASecondSetOfTheSameProgramSetsNoPipelineButANewEncoderDoes)
{
    ComputeProgramHandle p = Program(1, 1, 1);
    d.device->SetComputeProgram(p);
    std::shared_ptr<mtl::ComputeCommandEncoder> first = d.device->GetContext().GetOpenComputeEncoder();
    EXPECT_EQ(d.device->GetCurrentComputeProgram(), metal::ToComputeProgram(p));
    d.device->SetComputeProgram(p);
    // The same encoder object shows that setting the program again did not open a new one.
    EXPECT_EQ(d.device->GetContext().GetOpenComputeEncoder(), first);
    // Ending the encoders also drops the current program, because a new encoder starts without a
    // pipeline. The next set has to supply it again, as the dispatch below confirms.
    d.device->GetContext().EndEncoders(MetalContext::kAllEncoders);
    EXPECT_EQ(d.device->GetCurrentComputeProgram(), nullptr);
    // Without a current program nothing is bound.
    ComputeShaderResources none;
    d.device->UpdateComputeResources(none);
    d.device->SetComputeProgram(p);
    d.device->DispatchComputeProgram(p, 1, 1, 1);
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].computePipeline, metal::ToComputeProgram(p)->pipeline);
    EXPECT_TRUE(d.rig.device->ValidationErrors().empty());
}

TEST_F(ComputeFixture, SettingAProgramEndsTheOpenRenderPass)
{
    RenderSurfaceMetal* color = d.Color(4, 4);
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr));
    // The clear may still be pending when the compute program is set. It has to be carried out
    // when the render pass ends, not dropped, which the pixel check at the end proves.
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1, 0);
    ComputeProgramHandle p = Program(1, 1, 1);
    d.device->SetComputeProgram(p);
    EXPECT_EQ(d.device->GetContext().GetRenderEncoder(), nullptr);
    EXPECT_FALSE(d.device->GetContext().IsClearPending());
    EXPECT_NE(d.device->GetContext().GetOpenComputeEncoder(), nullptr);
    // No dispatch was made, so the returned list is ignored; the call is needed to execute the
    // clear before the pixel is read.
    Run();
    EXPECT_EQ(SurfaceDevice::Pixel(*color->texture, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// Indirect: with the capability the GPU gets the buffer and the offset of
// its data (no CPU read); without it the counts are read, and all zeros
// dispatch nothing.
TEST_F(ComputeFixture, IndirectDispatchesHandTheArgumentsToTheGpuOrReadThemWithoutTheCapability)
{
    ComputeProgramHandle p = Program(4, 2, 1);
    // Two sets of group counts: zeros at byte offset 0, and 5, 6, 7 at byte offset 12.
    const uint32_t args[6] = {0, 0, 0, 5, 6, 7};
    BufferMetal* buffer = Buffer(sizeof(args), args, 0x100);
    const ComputeBufferID id = buffer->GetComputeBufferID();

    ASSERT_TRUE(metal::g_MetalCaps.indirectDrawAndDispatch);
    d.device->SetComputeProgram(p);
    d.device->DispatchComputeProgram(p, id, 12);
    d.device->DispatchComputeProgram(p, id + 1000, 0);  // unknown id: nothing
    std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].kind, mtl::RecordedWork::kDispatchIndirect);
    EXPECT_EQ(work[0].indirectBuffer, buffer->GetBuffer());
    // The 4-byte counter comes before the data, so byte 12 of the arguments is byte 16 of the
    // native buffer.
    EXPECT_EQ(work[0].indirectOffset, 4u + 12u);
    EXPECT_EQ(work[0].threadsPerThreadgroup.width, 4u);
    EXPECT_EQ(work[0].threadsPerThreadgroup.height, 2u);

    metal::g_MetalCaps.indirectDrawAndDispatch = false;
    // The commit in Run ended the encoder, so the program is set again.
    d.device->SetComputeProgram(p);
    d.device->DispatchComputeProgram(p, id, 0);   // all zero: nothing
    d.device->DispatchComputeProgram(p, id, 12);  // 5, 6, 7
    // Three counts from byte 20 would end at byte 32, but the data is 24 bytes long.
    d.device->DispatchComputeProgram(p, id, 20);  // past the end: nothing
    work = Run();
    // Restored before the fatal check below, which would leave the function on failure and keep
    // the global flag off for later tests.
    metal::g_MetalCaps.indirectDrawAndDispatch = true;
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].kind, mtl::RecordedWork::kDispatch);
    EXPECT_EQ((std::vector<uint32_t>{work[0].threadgroups.width, work[0].threadgroups.height, work[0].threadgroups.depth}),
              (std::vector<uint32_t>{5, 6, 7}));
}

TEST_F(ComputeFixture, AComputeBufferBoundAsAConstantBufferIsBoundAtItsOffset)
{
    ComputeProgramHandle p = Program(1, 1, 1);
    BufferMetal* buffer = Buffer(64);
    d.device->SetComputeProgram(p);
    ConstantBufferHandle handles[1];
    // The handle carries a compute buffer ID in place of a constant buffer, and no constant data
    // is passed with it.
    handles[0].object = buffer->GetComputeBufferID();
    const unsigned int sizes[1] = {16};
    const unsigned int offsets[1] = {32};
    // Here the flag bit marks the entry as a compute buffer, and the remaining bits give slot 6.
    const int binds[1] = {int(kComputeBindPointTextureBit | 6u)};
    d.device->UpdateComputeConstantBuffers(1, handles, 1u, 0, nullptr, sizes, offsets, binds);
    d.device->DispatchComputeProgram(p, 1, 1, 1);
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].compute->buffers[6], buffer->GetBuffer());
    // The counter and the requested offset add up: 4 + 32 = 36.
    EXPECT_EQ(work[0].compute->bufferOffsets[6], 4u + 32u);
}

// A slot holds one kind at a time, so setting a texture removes the buffer there and the reverse.
// The highest index starts at -1, grows with accepted sets and goes back to -1 on Clear.
TEST(RandomWriteTargetsMetal, SlotsHoldATextureOrABufferAndRefuseIndicesPastSeven)
{
    metal::RandomWriteTargets t;
    EXPECT_EQ(t.highest, -1);
    ScopedLogCapture log;
    EXPECT_FALSE(t.SetBuffer(8, 5));
    EXPECT_TRUE(log.Contains("Random write target index out of bounds"));
    // A refused index leaves the highest one unchanged.
    EXPECT_EQ(t.highest, -1);
    EXPECT_TRUE(t.SetBuffer(7, 5));
    EXPECT_EQ(t.highest, 7);
    EXPECT_TRUE(t.SetTexture(2, TextureID(9)));
    // Setting a lower slot does not reduce the highest index.
    EXPECT_EQ(t.highest, 7);
    EXPECT_TRUE(t.SetBuffer(2, 11));
    EXPECT_FALSE(t.textures[2].IsValid());
    EXPECT_EQ(t.buffers[2], 11u);
    EXPECT_TRUE(t.SetTexture(7, TextureID(3)));
    EXPECT_EQ(t.buffers[7], 0u);
    // Negative indices are refused as well, not just those past seven.
    EXPECT_FALSE(t.SetTexture(-1, TextureID(3)));
    t.Clear();
    EXPECT_EQ(t.highest, -1);
    EXPECT_EQ(t.buffers[2], 0u);
}
} // namespace ComputeMetalTestsFile
