// OpenGL ES 3.1 compute on the real driver (Mesa through surfaceless EGL,
// with the context created at the compute level): a GLSL ES 3.10 kernel
// writes a storage buffer that is read back, through the device alone and
// through a compute shader asset; barriers, random-write slots and sparse
// textures (which Mesa lacks) besides.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ComputeGLES.h"
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/TestContextGLES.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ComputeGLESTestsFile
{

namespace
{
    // Every invocation writes index * 3 + _Offset into its element.
    const char* const kFillKernel = R"(#version 310 es
layout(local_size_x = 4, local_size_y = 1, local_size_z = 1) in;
layout(std140, binding = 2) uniform Params { uint _Offset; };
layout(std430, binding = 1) buffer Output { uint values[]; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    values[i] = i * 3u + _Offset;
}
)";

    // Base fixture: each test gets a context and a device of its own. A failed assertion in SetUp
    // skips the test body but still runs TearDown, so the members must be meaningful in a
    // half-built state: a null device means there is nothing to take down but the context.
    class ComputeGLESTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // ASSERT_NO_FATAL_FAILURE returns from SetUp if the helper fails, so the device is not
            // created without a context and stays null for TearDown to see.
            ASSERT_NO_FATAL_FAILURE(testing_gles::MakeCurrentTestContext(eagl::RenderingAPI::kOpenGLES31Compute, context));
            ScopedLogCapture quiet; // the set-up prints the renderer and the extensions
            device = ZELTO_NEW_ALIGNED(GfxDeviceGLES, kMemGfxDevice, 64)(kMemGfxDevice);
            // The device adopts the context that is current at this moment, so the context has to
            // be made current first.
            ASSERT_TRUE(device->Init(kGfxLevelES31, GfxDeviceGLES::kUseCurrentContext));
            ASSERT_TRUE(device->GetCaps().hasComputeShaders) << "the compute-level context has no compute";
        }

        // Goes in reverse order of creation. Buffers are deleted through the device and the device
        // issues GL calls, so the context has to be released last.
        void TearDown() override
        {
            if (device != nullptr)
            {
                // Checked before the clean-up, so a GL error that the test body left behind is
                // reported instead of being mixed with errors from the deletions.
                testing_gles::ExpectNoErrorLeft(&device->GetApi());
                for (GfxBuffer* buffer : buffers)
                    device->DeleteBuffer(buffer);
                DestroyGLESGfxDevice(device);
            }
            testing_gles::ReleaseTestContext(context);
        }

        // The size is in bytes, so 16 uints are passed as 16 * 4. The contents start as zeros,
        // which lets a test tell an element that no shader wrote. The fixture's list owns the
        // buffer and TearDown deletes it, so a test must not delete it itself.
        GfxBuffer* MakeComputeBuffer(size_t size)
        {
            GfxBufferDesc desc;
            desc.size = size;
            desc.stride = 4;
            desc.target = GfxBufferTarget(0x10); // structured
            // Resource tables, random-write slots and counter calls name a buffer by this ID and
            // not by its pointer.
            desc.computeBufferID = device->CreateComputeBufferID();
            GfxBuffer* buffer = device->AllocateBufferInternal(desc);
            std::vector<uint8_t> zeros(size, 0);
            device->InitializeBufferInternal(buffer, zeros.data(), kGfxUpdateBufferConsumeNow);
            buffers.push_back(buffer);
            return buffer;
        }

        // The count is in 4-byte elements from the start of the buffer: Read(buffer, 16) fetches
        // 64 bytes. The filler value makes a read-back that delivers nothing fail the comparison,
        // where zeros could pass for untouched elements.
        std::vector<uint32_t> Read(GfxBuffer* buffer, size_t count)
        {
            std::vector<uint32_t> values(count, 0xDEADBEEFu);
            device->GetComputeBufferData(buffer, values.data(), count * 4, 0);
            return values;
        }

        std::unique_ptr<eagl::Context> context;
        GfxDeviceGLES* device = nullptr;
        std::vector<GfxBuffer*> buffers;
    };
}

// Follows one kernel through its whole life: compile, reflect, fill constants, bind, dispatch,
// read back. The second round changes both the constants and the buffer, to show that neither is
// served from stale state.
TEST_F(ComputeGLESTest, KernelWritesAStorageBufferThatIsReadBack)
{
    ComputeProgramHandle program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kFillKernel), std::strlen(kFillKernel), "Fill.Main");
    ASSERT_TRUE(program.IsValid());

    ComputeShaderKernel kernel;
    dynamic_array<ComputeShaderCB> cbs(kMemTempAlloc);
    dynamic_array<ComputeShaderParam> uniforms(kMemTempAlloc);
    // Reflection fills the kernel, the constant buffers and the loose uniforms. The bind points it
    // reports are used for the rest of the test in place of the numbers written in the GLSL.
    device->ResolveComputeProgramResources(program, kernel, cbs, uniforms, false);
    EXPECT_EQ(4u, kernel.threadGroupSize[0]);
    EXPECT_EQ(1u, kernel.threadGroupSize[2]);
    // An ASSERT, since the lines below index element 0; the same holds for the constant buffer
    // checks.
    ASSERT_EQ(1u, kernel.inBuffers.size());
    EXPECT_STREQ("Output", kernel.inBuffers[0].name.GetName());
    EXPECT_EQ(1, kernel.inBuffers[0].bindPoint);
    ASSERT_EQ(1u, cbs.size());
    EXPECT_STREQ("Params", cbs[0].name.GetName());
    // A lower bound only: the block holds one 4-byte uint, but a driver may report a std140 block
    // rounded up to a larger size.
    EXPECT_GE(cbs[0].byteSize, 4);
    ASSERT_EQ(1u, cbs[0].params.size());
    EXPECT_STREQ("_Offset", cbs[0].params[0].name.GetName());
    // The block keeps a binding of its own (the device may renumber it).
    ASSERT_EQ(1u, kernel.cbs.size());
    EXPECT_GE(kernel.cbs[0].bindPoint, 0);

    ConstantBufferHandle handle;
    // The reflected size serves for the GPU buffer and for the CPU copy, so the upload covers the
    // block whatever padding the driver counted in.
    const unsigned int size = unsigned(cbs[0].byteSize);
    device->CreateComputeConstantBuffers(1, &size, &handle);
    ASSERT_TRUE(handle.IsValid());
    std::vector<uint8_t> cpu(size, 0);
    const uint32_t offset = 100;
    // _Offset is the first member of the std140 block, so it sits at byte 0.
    std::memcpy(cpu.data(), &offset, 4);
    const unsigned int zero = 0;
    // Taken from reflection and not from the binding = 2 in the source, because the device may
    // have moved the block.
    const int binding = kernel.cbs[0].bindPoint;
    device->UpdateComputeConstantBuffers(1, &handle, 1u, cpu.size(), cpu.data(), &size, &zero, &binding);

    GfxBuffer* output = MakeComputeBuffer(16 * 4);
    const ComputeBufferID outputID = output->GetDesc().computeBufferID;
    const int32_t bindPoint = kernel.inBuffers[0].bindPoint;
    // All bits set means that no counter is paired with the buffer;
    // ComputeBufferCounter::FromDeviceValue turns this value into an invalid counter.
    const uint64_t deviceValue = ~uint64_t(0);
    // The table holds pointers to the locals above and owns nothing. They have to outlive its last
    // use, which is the second UpdateComputeResources further down.
    ComputeShaderResources resources;
    resources.inBufferCount = 1;
    resources.inBufferIDs = &outputID;
    resources.inBufferBindPoints = &bindPoint;
    resources.inBufferDeviceValues = &deviceValue;
    device->SetComputeProgram(program);
    device->UpdateComputeResources(resources);
    // Four groups of four invocations give indices 0 to 15, exactly the 16 elements of the buffer.
    // The last one becomes 15 * 3 + 100 = 145.
    device->DispatchComputeProgram(program, 4, 1, 1);

    // The read after the shader's write is fenced once.
    const uint32_t barriersBefore = device->GetCompute().GetBarrierCallCount();
    const std::vector<uint32_t> values = Read(output, 16);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(i * 3 + 100, values[i]) << i;
    // One barrier covers the dispatch. The second read finds no newer shader write, so the count
    // must stay where it is.
    EXPECT_EQ(barriersBefore + 1, device->GetCompute().GetBarrierCallCount());
    Read(output, 16);
    EXPECT_EQ(barriersBefore + 1, device->GetCompute().GetBarrierCallCount());

    // A second dispatch after new constants and a CPU write: both visible.
    const uint32_t seven = 7;
    std::memcpy(cpu.data(), &seven, 4);
    device->UpdateComputeConstantBuffers(1, &handle, 1u, cpu.size(), cpu.data(), &size, &zero, &binding);
    const std::vector<uint32_t> ones(16, 1);
    // Ones differ from anything the second dispatch writes (7, 10, 13 and so on), so elements it
    // does not reach can be recognised.
    device->SetComputeBufferData(output, ones.data(), 16 * 4, 0);
    // This read also proves that the CPU write replaced the earlier shader result, which was 145
    // in element 15.
    EXPECT_EQ(1u, Read(output, 16)[15]);
    device->UpdateComputeResources(resources);
    device->DispatchComputeProgram(program, 2, 1, 1); // the first 8 elements only
    const std::vector<uint32_t> again = Read(output, 16);
    EXPECT_EQ(7u, again[0]);
    // Two groups of four reach indices 0 to 7: element 7 holds 7 * 3 + 7 = 28, and element 8 still
    // has the 1 from the CPU.
    EXPECT_EQ(7u + 21, again[7]);
    EXPECT_EQ(1u, again[8]);

    // Takes the address of the handle and resets it, so the caller is not left with a handle to a
    // destroyed buffer. DestroyComputeProgram does the same to the program handle.
    device->DestroyComputeConstantBuffers(1, &handle);
    EXPECT_FALSE(handle.IsValid());
    device->DestroyComputeProgram(program);
    EXPECT_FALSE(program.IsValid());
}

// A failed compile must come back as an invalid handle plus a log entry, and the device must stay
// usable: the call with no source at all follows on the same device.
TEST_F(ComputeGLESTest, ProgramsThatDoNotCompileGiveNoHandle)
{
    // The version line and the layout are valid, so the call to an undeclared function is what
    // makes the compile fail.
    const char* broken = "#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() { undefined_call(); }\n";
    ScopedLogCapture log;
    ComputeProgramHandle program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(broken), std::strlen(broken), "Broken.Main");
    EXPECT_FALSE(program.IsValid());
    EXPECT_FALSE(log.GetLines().empty());
    EXPECT_FALSE(device->CreateComputeProgram(nullptr, 0, "Empty").IsValid());
}

// Drives the barrier clock by hand, with no dispatch. MarkRead is told which kind of read is
// coming and when the data was written; the bit becomes pending only if that write is newer than
// the last barrier that covered it.
TEST_F(ComputeGLESTest, BarrierBookkeeping)
{
    ComputeGLES& compute = device->GetCompute();
    // The later checks are relative to this count, so barriers issued during set-up do not matter.
    const uint32_t calls = compute.GetBarrierCallCount();
    // Pending bits outside the draw mask stay pending after a draw's flush.
    compute.MarkRead(gl::kBarrierBufferUpdate, compute.GetCurrentTime() + 5);
    // A time ahead of the current one stands for a write that no barrier has covered yet.
    compute.MarkRead(gl::kBarrierTextureFetch, compute.GetCurrentTime() + 5);
    // Both bits are pending, but the draw's flush takes only the texture fetch one. It is a single
    // call however many bits it carries, hence calls + 1.
    compute.DoMemoryBarriers();
    EXPECT_EQ(calls + 1, compute.GetBarrierCallCount());
    EXPECT_EQ(ComputeGLES::BarrierBit(gl::kBarrierBufferUpdate), compute.GetPendingBarriers());
    // An immediate barrier for an older write does nothing; for a newer one it issues and clears.
    compute.MemoryBarrierImmediate(0, gl::kBarrierBufferUpdate);
    EXPECT_EQ(calls + 1, compute.GetBarrierCallCount());
    // One past the current time is newer than any barrier so far, so this one is issued. It also
    // clears the buffer update bit that the draw's flush had left pending.
    compute.MemoryBarrierImmediate(compute.GetCurrentTime() + 1, gl::kBarrierBufferUpdate);
    EXPECT_EQ(calls + 2, compute.GetBarrierCallCount());
    EXPECT_EQ(0u, compute.GetPendingBarriers());
    // A read of something written before the last barrier needs none.
    compute.MarkRead(gl::kBarrierTextureFetch, 1);
    EXPECT_EQ(0u, compute.GetPendingBarriers());
}

// Valid slots are 0 to 7. The IDs used here belong to no real buffer or texture, since only the
// slot table is examined and nothing is drawn.
TEST_F(ComputeGLESTest, RandomWriteSlotsRefuseIndicesOutsideEight)
{
    ScopedLogCapture log;
    device->SetRandomWriteTargetBuffer(2, 33);
    EXPECT_TRUE(device->HasActiveRandomWriteTarget());
    // The first index past the end and the first one before the start.
    for (int index : {8, -1})
    {
        device->SetRandomWriteTargetTexture(index, TextureID(50));
        // Had either index been accepted, the highest used slot would no longer be 2.
        EXPECT_EQ(2, device->GetCompute().GetHighestRandomWriteTarget()) << index;
    }
    EXPECT_TRUE(log.Contains("Random write target index out of bounds"));
    EXPECT_EQ(33u, device->GetCompute().GetRandomWriteBuffer(2));
    // A slot holds a buffer or a texture, not both: setting the texture drops buffer 33 from slot
    // 2.
    device->SetRandomWriteTargetTexture(2, TextureID(51));
    EXPECT_EQ(0u, device->GetCompute().GetRandomWriteBuffer(2));
    EXPECT_EQ(TextureID(51), device->GetCompute().GetRandomWriteTexture(2));
    device->ClearRandomWriteTargets();
    EXPECT_FALSE(device->HasActiveRandomWriteTarget());
    EXPECT_EQ(TextureID(), device->GetCompute().GetRandomWriteTexture(2));
}

// Without the capability a sparse texture request must leave no record behind, and a later tile
// upload to the same ID must not create one.
TEST_F(ComputeGLESTest, SparseTexturesAreRefusedWithoutTheCapability)
{
    // An ASSERT, since the expectations below make sense only on a driver without sparse textures.
    ASSERT_FALSE(device->GetGlesCaps().engine.hasSparseTextures);
    const SparseTextureInfo info = device->CreateSparseTexture(TextureID(900), 256, 256, GraphicsFormat(8), 1);
    // A tile size of 1 x 1 is the answer to a refused request.
    EXPECT_EQ(1, info.tileWidth);
    EXPECT_EQ(1, info.tileHeight);
    EXPECT_EQ(nullptr, device->GetTextures().Find(TextureID(900)));
    // One 64 x 64 tile of 4-byte texels, with rows 256 bytes apart. Size and pitch agree, so the
    // missing texture is what stops the upload.
    std::vector<uint8_t> tile(64 * 64 * 4, 0xFF);
    device->UploadSparseTextureTile(TextureID(900), 0, 0, 0, tile.data(), int(tile.size()), 64 * 4);
    EXPECT_EQ(nullptr, device->GetTextures().Find(TextureID(900)));
}

namespace computeglestests
{
    // Sparse entry points over a driver without them: 4 x 4 pages, the
    // sparse flag accepted, every commitment recorded. Storage and uploads
    // are the driver's own, so what a tile upload wrote can be read back.
    struct SparseCommit
    {
        // Position and size are in texels, not in pages: tile (1, 0) with 4 x 4 pages is recorded
        // as x = 4, y = 0.
        GLint level, x, y, width, height;
        bool commit;
    };
    // Global because the fakes are plain GL function pointers and have no object to keep state in.
    // A test that uses them has to clear the list first.
    std::vector<SparseCommit> s_Commits;
    // The driver's own entry points, to which the fakes forward. They must be set before the fakes
    // are installed, or the first forwarded call goes through a null pointer.
    gles_pfn::glGetInternalformativ s_RealInternalformativ = nullptr;
    gles_pfn::glTexParameteri s_RealTexParameteri = nullptr;

    void GL_APIENTRY FakeInternalformativ(GLenum target, GLenum format, GLenum name, GLsizei count, GLint* params)
    {
        // Only the two page size queries are answered here, with a single value each; any other
        // query still reaches the driver.
        if (name == GL_VIRTUAL_PAGE_SIZE_X_EXT || name == GL_VIRTUAL_PAGE_SIZE_Y_EXT)
            *params = 4;
        else
            s_RealInternalformativ(target, format, name, count, params);
    }
    void GL_APIENTRY FakeTexParameteri(GLenum target, GLenum name, GLint value)
    {
        // The sparse flag is swallowed: a driver without the extension would raise a GL error for
        // it, which the check in TearDown would report.
        if (name != GL_TEXTURE_SPARSE_EXT)
            s_RealTexParameteri(target, name, value);
    }
    void GL_APIENTRY FakeTexPageCommitment(GLenum, GLint level, GLint x, GLint y, GLint, GLsizei width, GLsizei height, GLsizei, GLboolean commit)
    {
        // Nothing is committed in the driver. The texture has ordinary storage, so an upload works
        // whether or not its page was committed, and the recorded list is the only evidence of the
        // commitment.
        s_Commits.push_back({level, x, y, width, height, commit == GL_TRUE});
    }

    // Reads one mip level as tightly packed RGBA8, rows from y = 0 upwards, through a temporary
    // framebuffer. It calls GL directly and leaves the read framebuffer binding at 0, so the
    // device's cached state is out of date until InvalidateState is called.
    std::vector<uint8_t> ReadTexture(ApiGLES& api, uint32_t name, int mip, int width, int height)
    {
        GLuint fbo = 0;
        api.glGenFramebuffers(1, &fbo);
        api.glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        api.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, mip);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        api.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        api.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        api.glDeleteFramebuffers(1, &fbo);
        return pixels;
    }
}

// Puts fake sparse entry points under the real device and checks both halves of a tile upload:
// which page was committed, from the recorded calls, and which texels arrived, from a read-back.
TEST_F(ComputeGLESTest, SparseTileUploadsCommitTheirPagesAndHonourTheRowPitch)
{
    ApiGLES& api = device->GetApi();
    computeglestests::s_Commits.clear();
    // Saved before the table is changed below; saving afterwards would make each fake forward to
    // itself.
    computeglestests::s_RealInternalformativ = api.glGetInternalformativ;
    computeglestests::s_RealTexParameteri = api.glTexParameteri;
    const auto realCommitment = api.glTexPageCommitment;
    api.glGetInternalformativ = &computeglestests::FakeInternalformativ;
    api.glTexParameteri = &computeglestests::FakeTexParameteri;
    api.glTexPageCommitment = &computeglestests::FakeTexPageCommitment;
    // Switched on only after the fakes are in place, since from here on the device may call the
    // sparse entry points.
    device->SetSparseTexturesSupported(true);

    // 8 x 8 RGBA8 with two levels: level 0 is four pages, level 1 (4 x 4)
    // one page; no tail.
    const TextureID id(901);
    const SparseTextureInfo info = device->CreateSparseTexture(id, 8, 8, kFormatRGBA8_UNorm, 2);
    EXPECT_EQ(4, info.tileWidth);
    EXPECT_EQ(4, info.tileHeight);
    const TexturesGLES::Texture* record = device->GetTextures().Find(id);
    // The record's GL name is needed for the read-back, so the test cannot go on without it.
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(computeglestests::s_Commits.empty()) << "no tail to commit";

    // Tile (1, 0) of level 0 from rows 24 bytes apart (16 bytes of texels,
    // 8 of padding that must not reach the texture).
    std::vector<uint8_t> pitched(3 * 24 + 16, 0xEE);
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t* texel = &pitched[static_cast<size_t>(row) * 24 + x * 4];
            // Red carries the column and green the row, so a shifted, transposed or wrongly
            // pitched upload shows up as a mismatch at a known place.
            texel[0] = static_cast<uint8_t>(10 + x);
            texel[1] = static_cast<uint8_t>(20 + row);
            texel[2] = 30;
            texel[3] = 255;
        }
    // Tile coordinates count pages, and the third number is the mip level: tile 1 across times a
    // page width of 4 gives the x = 4 expected below.
    device->UploadSparseTextureTile(id, 1, 0, 0, pitched.data(), static_cast<int>(pitched.size()), 24);
    ASSERT_EQ(computeglestests::s_Commits.size(), 1u);
    // A reference into the vector. Later uploads append to it and may move its storage, so it must
    // not be used after the next upload.
    const computeglestests::SparseCommit& commit = computeglestests::s_Commits[0];
    EXPECT_EQ(commit.level, 0);
    EXPECT_EQ(commit.x, 4);
    EXPECT_EQ(commit.y, 0);
    EXPECT_EQ(commit.width, 4);
    EXPECT_EQ(commit.height, 4);
    EXPECT_TRUE(commit.commit);
    const std::vector<uint8_t> level0 = computeglestests::ReadTexture(api, record->name, 0, 8, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // The read-back holds the whole 8 x 8 level and the tile starts at column 4. For x =
            // 0, y = 1 the texel is number 8 + 4 = 12, at byte 48.
            const uint8_t* texel = &level0[(static_cast<size_t>(y) * 8 + 4 + x) * 4];
            EXPECT_EQ(texel[0], 10 + x) << x << ", " << y;
            EXPECT_EQ(texel[1], 20 + y) << x << ", " << y;
            EXPECT_EQ(texel[2], 30) << x << ", " << y;
        }

    // Too few bytes for the pitch: refused before anything is written.
    {
        ScopedLogCapture log;
        // A 4 x 4 tile at this pitch needs 3 * 24 + 16 = 88 bytes and gets 87. The target is the
        // single page of level 1.
        device->UploadSparseTextureTile(id, 0, 0, 1, pitched.data(), 3 * 24 + 15, 24);
        EXPECT_TRUE(log.Contains("row pitch"));
    }
    // No data: the page is released and nothing is written.
    device->UploadSparseTextureTile(id, 1, 0, 0, nullptr, 0, 0);
    // The last entry of the list is the release, recorded with commit set to false for the same
    // page that was committed above.
    ASSERT_EQ(computeglestests::s_Commits.back().commit, false);
    EXPECT_EQ(computeglestests::s_Commits.back().x, 4);

    // Needed before the device is used again, or it would go on trusting a framebuffer binding
    // that ReadTexture has changed.
    device->InvalidateState(); // the framebuffer reads went behind the caches
    device->DeleteTexture(id);
    device->SetSparseTexturesSupported(false);
    // TearDown goes on using this device, so the driver's entry points are put back once the
    // texture is gone.
    api.glGetInternalformativ = computeglestests::s_RealInternalformativ;
    api.glTexParameteri = computeglestests::s_RealTexParameteri;
    api.glTexPageCommitment = realCommitment;
}

namespace
{
    // A full-screen triangle; every fragment counts itself into the storage
    // buffer at binding 3 and records its x in the slot of its column.
    const char* const kCountVertex = R"(#version 310 es
void main()
{
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
    const char* const kCountFragment = R"(#version 310 es
precision highp float;
layout(std430, binding = 3) buffer Counts { uint count; uint columns[8]; };
out vec4 color;
void main()
{
    atomicAdd(count, 1u);
    uint x = uint(gl_FragCoord.x);
    columns[x] = x + 100u;
    color = vec4(1.0);
}
)";

    // Adds an 8 x 8 colour target and a linked graphics program to the compute fixture, so that
    // tests can check what fragment shaders write through random-write slots.
    class RandomWriteDrawGLESTest : public ComputeGLESTest
    {
    protected:
        void SetUp() override
        {
            ComputeGLESTest::SetUp();
            // An ASSERT in the base SetUp returns only from that function, so without this test
            // the code below would run on a missing device.
            if (HasFatalFailure())
                return;
            // Storage block binding 3 needs at least four blocks in the fragment stage, and OpenGL
            // ES 3.1 allows a driver to offer none. After a skip TearDown still runs, with no
            // colour surface to destroy.
            if (device->GetGlesCaps().engine.maxComputeBufferInputsFragment < 4)
                GTEST_SKIP() << "the driver has too few fragment storage blocks";
            ApiGLES& api = device->GetApi();
            uint32_t vs = api.CreateShader(gl::kVertexShaderStage, kCountVertex);
            ASSERT_TRUE(api.CheckShader(vs));
            uint32_t fs = api.CreateShader(gl::kFragmentShaderStage, kCountFragment);
            ASSERT_TRUE(api.CheckShader(fs));
            // The zeros stand for the stages that are not used between the vertex and the fragment
            // shader.
            program = api.CreateGraphicsProgram(vs, 0, 0, 0, fs);
            api.LinkProgram(program);
            // The linked program keeps what it needs, so the shader objects can go at once.
            api.DeleteShader(vs);
            api.DeleteShader(fs);
            ASSERT_TRUE(api.CheckProgram(program));
            color = device->CreateRenderColorSurface(TextureID(901), kSize, kSize, 1, 1, kTexDim2D, kFormatRGBA8_UNorm, kSurfaceCreateFlagNone);
            GfxRenderTargetSetup setup;
            setup.color[setup.colorCount++] = color;
            device->SetRenderTargetsImpl(setup);
            // An 8 x 8 viewport gives gl_FragCoord.x values from 0.5 to 7.5, so the column index
            // stays within the eight elements of the shader's array.
            device->SetViewport(RectInt(0, 0, kSize, kSize));
            GfxRasterState noCull;
            // Culling is off so that the result does not depend on the winding of the triangle.
            noCull.cullMode = 0;
            device->SetRasterState(device->CreateRasterState(noCull));
        }

        void TearDown() override
        {
            if (device != nullptr)
            {
                // The slots name buffers that the base TearDown deletes, so they are emptied
                // first. Surface and program go here as well, while the device still exists.
                device->ClearRandomWriteTargets();
                if (color.IsValid())
                    device->DestroyRenderSurface(color);
                device->GetApi().DeleteProgram(program);
            }
            ComputeGLESTest::TearDown();
        }

        // No vertex buffer is involved: the vertex shader turns IDs 0, 1 and 2 into (-1, -1), (3,
        // -1) and (-1, 3), a triangle that covers the whole viewport. Each pixel is thus shaded
        // once per draw.
        void Draw()
        {
            device->GetApi().BindProgram(program);
            device->DrawNullGeometry(kPrimitiveTriangles, 3, 1);
        }

        // Tied to the columns[8] array in the fragment shader; a larger target would index past
        // its end.
        static constexpr int kSize = 8;
        uint32_t program = 0;
        RenderSurfaceHandle color;
    };
}

TEST_F(RandomWriteDrawGLESTest, AFragmentShaderWritesTheBufferOfItsRandomWriteSlot)
{
    // Nine uints: the count and then the eight columns, which std430 packs without gaps.
    GfxBuffer* counts = MakeComputeBuffer(9 * 4);
    GfxBuffer* other = MakeComputeBuffer(9 * 4);
    // Slot 1 holds another buffer, which the shader never touches; slot 3 is
    // the shader's binding.
    device->SetRandomWriteTargetBuffer(1, other->GetDesc().computeBufferID);
    device->SetRandomWriteTargetBuffer(3, counts->GetDesc().computeBufferID);
    Draw();
    const std::vector<uint32_t> values = Read(counts, 9);
    // One increment for each of the 64 pixels. The increments are atomic, so none is lost between
    // fragments running in parallel.
    EXPECT_EQ(uint32_t(kSize * kSize), values[0]);
    // The eight fragments of a column all store the same number, so the order in which they run
    // does not matter.
    for (uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(x + 100u, values[1 + x]) << x;
    EXPECT_EQ(std::vector<uint32_t>(9, 0u), Read(other, 9));

    // A second draw adds to the same buffer: the slot is bound again and
    // the write before it is made visible.
    Draw();
    // The count continues from 64 to 128, which fails if the second draw loses the binding or
    // starts from old contents.
    EXPECT_EQ(uint32_t(2 * kSize * kSize), Read(counts, 1)[0]);
}

namespace
{
    // Every invocation takes the next count of the buffer's counter and
    // stores its own index + 1 at that position.
    const char* const kAppendKernel = R"(#version 310 es
layout(local_size_x = 4, local_size_y = 1, local_size_z = 1) in;
layout(std430, binding = 0) buffer Items { uint items[]; };
layout(binding = 1, offset = 8) uniform atomic_uint Items_counter;
void main()
{
    uint n = atomicCounterIncrement(Items_counter);
    items[n] = gl_GlobalInvocationID.x + 1u;
}
)";
    // Passed as the storage bind point when a test wants only the counter part of SetComputeBuffer
    // to take effect.
    constexpr uint32_t kNoStorageBinding = 0x7FFFFFFFu;

    // Fixture for buffers with a counter. The kernel's counter is at byte offset 8 of the shared
    // counter buffer; slots are 4 bytes each, so it occupies slot 2, the number the tests look
    // for.
    class ComputeCounterGLESTest : public ComputeGLESTest
    {
    protected:
        void SetUp() override
        {
            ComputeGLESTest::SetUp();
            if (HasFatalFailure())
                return;
            program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kAppendKernel), std::strlen(kAppendKernel), "Append.Main");
            ASSERT_TRUE(program.IsValid());
            dynamic_array<ComputeShaderCB> cbs(kMemTempAlloc);
            dynamic_array<ComputeShaderParam> uniforms(kMemTempAlloc);
            device->ResolveComputeProgramResources(program, kernel, cbs, uniforms, false);
            // Block and counter come back as one entry, not two. Dispatch and the tests index it
            // without a further check.
            ASSERT_EQ(1u, kernel.inBuffers.size());
        }

        void TearDown() override
        {
            if (device != nullptr)
                device->DestroyComputeProgram(program);
            ComputeGLESTest::TearDown();
        }

        // The count is in elements, unlike the byte size that MakeComputeBuffer takes. The items
        // start as zeros, and the kernel stores only values from 1 up, so zero marks a position
        // that was not written.
        GfxBuffer* MakeAppendBuffer(size_t count)
        {
            GfxBufferDesc desc;
            desc.size = count * 4;
            desc.stride = 4;
            desc.target = GfxBufferTarget(0x40); // append: has a counter
            desc.computeBufferID = device->CreateComputeBufferID();
            GfxBuffer* buffer = device->AllocateBufferInternal(desc);
            std::vector<uint8_t> zeros(desc.size, 0);
            device->InitializeBufferInternal(buffer, zeros.data(), kGfxUpdateBufferConsumeNow);
            buffers.push_back(buffer);
            return buffer;
        }

        // Runs groups * 4 invocations, each of which raises the counter by one and writes one
        // item.
        void Dispatch(GfxBuffer* items, unsigned int groups)
        {
            const ComputeBufferID id = items->GetDesc().computeBufferID;
            const int32_t bindPoint = kernel.inBuffers[0].bindPoint;
            // Carries the binding and offset of the counter as found by reflection. With all bits
            // set instead, the buffer would be bound without a counter.
            const uint64_t deviceValue = kernel.inBuffers[0].deviceValue;
            ComputeShaderResources resources;
            resources.inBufferCount = 1;
            resources.inBufferIDs = &id;
            resources.inBufferBindPoints = &bindPoint;
            resources.inBufferDeviceValues = &deviceValue;
            device->SetComputeProgram(program);
            device->UpdateComputeResources(resources);
            device->DispatchComputeProgram(program, groups, 1, 1);
        }

        // Copies the counter into element 2 (byte 8) of a small scratch buffer and returns it. The
        // elements on both sides must keep their marker, which catches a copy of more than 4 bytes
        // or at a wrong offset.
        uint32_t Count(GfxBuffer* items)
        {
            // Made on first use and shared by later calls; it is also in the fixture's list, which
            // deletes it.
            if (countTarget == nullptr)
                countTarget = MakeComputeBuffer(4 * 4);
            const std::vector<uint32_t> marker(4, 0xAAAAAAAAu);
            // Written anew on every call, so a copy that does nothing returns the marker and not
            // the count of the previous call.
            device->SetComputeBufferData(countTarget, marker.data(), 16, 0);
            device->CopyComputeBufferCount(items->GetDesc().computeBufferID, countTarget->GetDesc().computeBufferID, 8);
            const std::vector<uint32_t> values = Read(countTarget, 4);
            EXPECT_EQ(0xAAAAAAAAu, values[1]) << "the copy wrote outside its 4 bytes";
            EXPECT_EQ(0xAAAAAAAAu, values[3]) << "the copy wrote outside its 4 bytes";
            return values[2];
        }

        ComputeProgramHandle program;
        ComputeShaderKernel kernel;
        GfxBuffer* countTarget = nullptr;
    };
}

TEST_F(ComputeCounterGLESTest, ReflectionPairsTheCounterWithItsBlock)
{
    ComputeBufferCounter expected;
    expected.binding = 1;
    expected.offset = 8;
    EXPECT_EQ(expected.ToDeviceValue(), kernel.inBuffers[0].deviceValue);
    const ComputeBufferCounter back = ComputeBufferCounter::FromDeviceValue(kernel.inBuffers[0].deviceValue);
    EXPECT_EQ(1, back.binding);
    EXPECT_EQ(8, back.offset);
    EXPECT_FALSE(ComputeBufferCounter::FromDeviceValue(~uint64_t(0)).IsValid());

    // Resolving again while keeping the tables keeps the pairing.
    dynamic_array<ComputeShaderCB> cbs(kMemTempAlloc);
    dynamic_array<ComputeShaderParam> uniforms(kMemTempAlloc);
    // Wiped on purpose, so the check below passes only if the second resolve writes the pairing
    // again.
    kernel.inBuffers[0].deviceValue = ~uint64_t(0);
    device->ResolveComputeProgramResources(program, kernel, cbs, uniforms, true);
    EXPECT_EQ(expected.ToDeviceValue(), kernel.inBuffers[0].deviceValue);
}

TEST_F(ComputeCounterGLESTest, AKernelCountsFromTheSetValueAndTheCountIsCopiedOut)
{
    // Room for 64 items, well above the highest count reached here, so that no item falls outside
    // the buffer.
    GfxBuffer* items = MakeAppendBuffer(64);
    const ComputeBufferID id = items->GetDesc().computeBufferID;
    device->SetComputeBufferCounterValue(id, 5);
    EXPECT_EQ(5u, Count(items)); // from the buffer's own counter: never bound yet

    Dispatch(items, 4); // 16 invocations count 5 .. 20
    // Byte offset 8 divided by 4 bytes for each counter gives slot 2.
    EXPECT_EQ(id, device->GetCompute().GetCounterSlotOwner(2));
    // 5 + 16 = 21. The last invocation took 20, and the counter holds the next free position.
    EXPECT_EQ(21u, Count(items));
    std::vector<uint32_t> values = Read(items, 64);
    // Stored values run from 1 to 16, so there are 17 entries and entry 0 is not used.
    std::vector<bool> seen(17, false);
    for (uint32_t n = 5; n < 21; ++n)
    {
        // These are ASSERTs because the value is used as an index into the seen list right after.
        ASSERT_GE(values[n], 1u) << n;
        ASSERT_LE(values[n], 16u) << n;
        EXPECT_FALSE(seen[values[n]]) << "two invocations took one count";
        seen[values[n]] = true;
    }
    // The neighbours on both sides of the range 5 to 20 must be untouched.
    EXPECT_EQ(0u, values[4]);
    EXPECT_EQ(0u, values[21]);

    // Bound again at the same slot: the count goes on from the slot, not
    // from the stale value in the buffer's own counter.
    Dispatch(items, 1);
    // One group adds four: 21 + 4 = 25. Starting from the stale value would give 5 + 4 = 9.
    EXPECT_EQ(25u, Count(items));

    // Setting the value while it sits in the slot reaches the slot.
    device->SetComputeBufferCounterValue(id, 0);
    EXPECT_EQ(0u, Count(items));
    Dispatch(items, 2);
    EXPECT_EQ(8u, Count(items));
}

// Two buffers share the kernel's single counter slot in turn. When one takes the slot, the count
// of the other must be saved to that buffer's own counter and loaded again when it returns.
TEST_F(ComputeCounterGLESTest, ASlotThatChangesHandsGivesTheValueBack)
{
    GfxBuffer* first = MakeAppendBuffer(64);
    GfxBuffer* second = MakeAppendBuffer(64);
    const ComputeBufferID firstID = first->GetDesc().computeBufferID, secondID = second->GetDesc().computeBufferID;
    device->SetComputeBufferCounterValue(firstID, 7);
    device->SetComputeBufferCounterValue(secondID, 30);
    Dispatch(first, 4);  // 7 -> 23
    Dispatch(second, 1); // takes slot 2: 30 -> 34
    EXPECT_EQ(secondID, device->GetCompute().GetCounterSlotOwner(2));
    // The first buffer is out of the slot by now and the second is in it, so these two lines read
    // a count from each of the two places.
    EXPECT_EQ(23u, Count(first));
    EXPECT_EQ(34u, Count(second));
    Dispatch(first, 1); // back into the slot with its own value
    EXPECT_EQ(27u, Count(first));
    EXPECT_EQ(34u, Count(second));
    const std::vector<uint32_t> firstItems = Read(first, 64);
    // The first buffer counted 7 to 22 and then 23 to 26, so item 26 is its last one, and items 27
    // and 6 lie just outside.
    EXPECT_NE(0u, firstItems[26]);
    EXPECT_EQ(0u, firstItems[27]);
    EXPECT_EQ(0u, firstItems[6]);

    // Bound at another offset, the value moves from its old slot, which is freed.
    ComputeBufferCounter elsewhere;
    elsewhere.binding = 1;
    elsewhere.offset = 16;
    // Binds the counter alone, at byte 16, which is slot 4. The value has to travel with it: the
    // count is still 27 afterwards.
    device->GetCompute().SetComputeBuffer(firstID, kNoStorageBinding, elsewhere, false, false);
    EXPECT_EQ(firstID, device->GetCompute().GetCounterSlotOwner(4));
    EXPECT_EQ(0u, device->GetCompute().GetCounterSlotOwner(2));
    EXPECT_EQ(27u, Count(first));
}

// Each call that must be refused is followed by a check that nothing changed. The final copy then
// shows that the counter value 9 came through all the refusals.
TEST_F(ComputeCounterGLESTest, CountersAndCopiesRefuseWhatDoesNotFit)
{
    GfxBuffer* items = MakeAppendBuffer(16);
    // This size is in bytes, so the buffer holds four uints, while the append buffer above has 16
    // elements.
    GfxBuffer* plain = MakeComputeBuffer(16);
    GfxBuffer* small = MakeComputeBuffer(8);
    const ComputeBufferID id = items->GetDesc().computeBufferID;
    device->SetComputeBufferCounterValue(id, 9);
    ComputeGLES& compute = device->GetCompute();

    struct Case
    {
        const char* what;
        int32_t offset;
        bool logs;
    };
    // 1024 lies past the end of the shared counter buffer and 6 is not a multiple of 4; both are
    // logged. The negative offset is turned down without a message.
    for (const Case& c : {Case{"past the shared buffer", 1024, true}, Case{"unaligned", 6, true}, Case{"negative", -4, false}})
    {
        ScopedLogCapture log;
        ComputeBufferCounter counter;
        counter.binding = 1;
        counter.offset = c.offset;
        compute.SetComputeBuffer(id, kNoStorageBinding, counter, false, false);
        EXPECT_EQ(c.logs, !log.GetLines().empty()) << c.what;
        // Looks at every slot, so a counter that was placed at a rounded or wrapped offset would
        // also be found.
        for (int slot = 0; slot < ComputeGLES::kCounterSlots; ++slot)
            ASSERT_EQ(0u, compute.GetCounterSlotOwner(slot)) << c.what;
    }
    // A buffer without a counter of its own takes no slot and has no count.
    ComputeBufferCounter counter;
    counter.binding = 1;
    counter.offset = 0;
    compute.SetComputeBuffer(plain->GetDesc().computeBufferID, kNoStorageBinding, counter, false, false);
    EXPECT_EQ(0u, compute.GetCounterSlotOwner(0));
    // Has no effect on a buffer without a counter; the copy from the same buffer below must then
    // leave its target alone.
    device->SetComputeBufferCounterValue(plain->GetDesc().computeBufferID, 3);

    const std::vector<uint32_t> marker(2, 0x55555555u);
    device->SetComputeBufferData(small, marker.data(), 8, 0);
    {
        ScopedLogCapture log;
        device->CopyComputeBufferCount(id, small->GetDesc().computeBufferID, 5); // 5 + 4 > 8
        EXPECT_FALSE(log.GetLines().empty());
    }
    // Three calls that must do nothing: a source without a counter, a destination ID that belongs
    // to no buffer, and source ID 0. The marker comparison afterwards covers those aimed at the
    // small buffer.
    device->CopyComputeBufferCount(plain->GetDesc().computeBufferID, small->GetDesc().computeBufferID, 0);
    device->CopyComputeBufferCount(id, 999999, 0);
    device->CopyComputeBufferCount(0, small->GetDesc().computeBufferID, 0);
    EXPECT_EQ(marker, Read(small, 2));
    // 4 + 4 = 8 just fits into the 8-byte buffer, so the limit itself is allowed.
    device->CopyComputeBufferCount(id, small->GetDesc().computeBufferID, 4);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((std::vector<uint32_t>{0x55555555u, 9u}), Read(small, 2));
}

TEST_F(ComputeCounterGLESTest, CopyBufferCopiesAShaderWrittenBufferWhole)
{
    GfxBuffer* items = MakeAppendBuffer(16);
    GfxBuffer* copy = MakeComputeBuffer(16 * 4);
    // A new append buffer counts from 0, so 16 invocations fill positions 0 to 15.
    Dispatch(items, 4); // the shader writes all 16 items
    // Taken after the dispatch, so that any increase belongs to the copy.
    const uint32_t barriers = device->GetCompute().GetBarrierCallCount();
    device->CopyBuffer(items, copy);
    EXPECT_GT(device->GetCompute().GetBarrierCallCount(), barriers) << "the shader's write was not fenced before the copy";
    const std::vector<uint32_t> values = Read(copy, 16);
    EXPECT_EQ(Read(items, 16), values);
    // Which invocation gets which count is not defined, so the values are sorted before they are
    // compared with 1 to 16.
    std::vector<uint32_t> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(i + 1, sorted[i]);

    // Sizes that differ, or one buffer twice: an error and nothing copied.
    GfxBuffer* shorter = MakeComputeBuffer(8 * 4);
    for (GfxBuffer* destination : {shorter, copy})
    {
        const std::vector<uint32_t> before = Read(destination, 8);
        ScopedLogCapture log;
        // For the shorter target the sizes differ, 64 bytes against 32; for the other, source and
        // destination are the same buffer.
        device->CopyBuffer(destination == copy ? copy : items, destination);
        EXPECT_FALSE(log.GetLines().empty());
        EXPECT_EQ(before, Read(destination, 8));
    }
    // A null source has to be tolerated; the test is that the call returns and leaves no GL error
    // for TearDown to find.
    device->CopyBuffer(nullptr, copy);
}

namespace
{
    // Every fragment takes a count from the counter of the buffer in the
    // random-write slot 3.
    const char* const kCounterFragment = R"(#version 310 es
precision highp float;
layout(std430, binding = 3) buffer Counts { uint count; uint columns[8]; };
layout(binding = 0, offset = 4) uniform atomic_uint Counts_counter;
out vec4 color;
void main()
{
    atomicCounterIncrement(Counts_counter);
    color = vec4(1.0);
}
)";
}

// The counterpart of the compute counter tests for draws: the buffer sits in a random-write slot,
// and the program's parameters say where its counter belongs.
TEST_F(RandomWriteDrawGLESTest, ADrawCountsIntoTheCounterOfItsRandomWriteBuffer)
{
    GLint fragmentCounters = 0;
    device->GetApi().glGetIntegerv(GL_MAX_FRAGMENT_ATOMIC_COUNTERS, &fragmentCounters);
    // OpenGL ES 3.1 lets a driver offer no atomic counters in the fragment stage, so this limit
    // has to be asked for separately from compute support.
    if (fragmentCounters < 1)
        GTEST_SKIP() << "the driver has no fragment atomic counters";
    ApiGLES& api = device->GetApi();
    uint32_t vs = api.CreateShader(gl::kVertexShaderStage, kCountVertex);
    uint32_t fs = api.CreateShader(gl::kFragmentShaderStage, kCounterFragment);
    ASSERT_TRUE(api.CheckShader(fs));
    // The fixture's program gives way to the counting one (the tear-down deletes it).
    api.DeleteProgram(program);
    // Stored in the fixture's member because Draw binds that one and TearDown deletes it.
    program = api.CreateGraphicsProgram(vs, 0, 0, 0, fs);
    api.LinkProgram(program);
    api.DeleteShader(vs);
    api.DeleteShader(fs);
    ASSERT_TRUE(api.CheckProgram(program));

    GfxBufferDesc desc;
    desc.size = 9 * 4;
    desc.stride = 4;
    desc.target = GfxBufferTarget(0x40);
    desc.computeBufferID = device->CreateComputeBufferID();
    GfxBuffer* counts = device->AllocateBufferInternal(desc);
    // No initial data is given: the shader does not write the block, and the test looks only at
    // the counter.
    device->InitializeBufferInternal(counts, nullptr, kGfxUpdateBufferConsumeNow);
    buffers.push_back(counts);
    // A start value other than zero shows that the draw continues from the buffer's own count.
    device->SetComputeBufferCounterValue(desc.computeBufferID, 1000);
    device->SetRandomWriteTargetBuffer(3, desc.computeBufferID);

    // The program's buffer entry at the slot's index names the counter.
    GpuProgramParameters params(kMemTempAlloc);
    // Entries 0 to 2 are there to put the real one at index 3, the same as its slot. Their -1
    // values mean no counter; entry 3 names binding 0 and byte offset 4.
    for (int i = 0; i < 4; ++i)
        params.AddBufferParam(i == 3 ? "Counts" : "Unused", i, nullptr, i == 3 ? 0 : -1, i == 3 ? 4 : -1);
    // Called by hand because Draw binds the program straight through the API, and this parameter
    // table is known only to the test. Byte offset 4 is slot 1, as checked next.
    device->GetCompute().BindRandomWriteTargetsForDraw(&params);
    EXPECT_EQ(desc.computeBufferID, device->GetCompute().GetCounterSlotOwner(1));

    Draw();
    GfxBuffer* out = MakeComputeBuffer(4);
    device->CopyComputeBufferCount(desc.computeBufferID, out->GetDesc().computeBufferID, 0);
    // 1000 plus one for each of the 64 fragments: 1064.
    EXPECT_EQ(1000u + kSize * kSize, Read(out, 1)[0]);
}
} // namespace ComputeGLESTestsFile
