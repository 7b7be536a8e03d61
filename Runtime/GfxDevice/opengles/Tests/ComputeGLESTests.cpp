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
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

    class ComputeGLESTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string error;
            context = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES31Compute, nullptr, &error);
            ASSERT_NE(context, nullptr) << error;
            ASSERT_TRUE(eagl::Context::SetCurrent(context.get(), &error)) << error;
            ScopedLogCapture quiet; // the set-up prints the renderer and the extensions
            device = ZELTO_NEW_ALIGNED(GfxDeviceGLES, kMemGfxDevice, 64)(kMemGfxDevice);
            ASSERT_TRUE(device->Init(kGfxLevelES31, GfxDeviceGLES::kUseCurrentContext));
            ASSERT_TRUE(device->GetCaps().hasComputeShaders) << "the compute-level context has no compute";
        }

        void TearDown() override
        {
            if (device != nullptr)
            {
                {
                    ScopedLogCapture log;
                    EXPECT_TRUE(CheckErrorGLES(&device->GetApi(), "after the test", __FILE__, __LINE__));
                    for (const std::string& line : log.GetLines())
                        ADD_FAILURE() << line;
                }
                for (GfxBuffer* buffer : buffers)
                    device->DeleteBuffer(buffer);
                DestroyGLESGfxDevice(device);
            }
            eagl::Context::SetCurrent(nullptr);
            context.reset();
            InitializeExtensions(ExtensionNameList());
        }

        GfxBuffer* MakeComputeBuffer(size_t size)
        {
            GfxBufferDesc desc;
            desc.size = size;
            desc.stride = 4;
            desc.target = GfxBufferTarget(0x10); // structured
            desc.computeBufferID = device->CreateComputeBufferID();
            GfxBuffer* buffer = device->AllocateBufferInternal(desc);
            std::vector<uint8_t> zeros(size, 0);
            device->InitializeBufferInternal(buffer, zeros.data(), kGfxUpdateBufferConsumeNow);
            buffers.push_back(buffer);
            return buffer;
        }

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

TEST_F(ComputeGLESTest, KernelWritesAStorageBufferThatIsReadBack)
{
    ComputeProgramHandle program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kFillKernel), std::strlen(kFillKernel), "Fill.Main");
    ASSERT_TRUE(program.IsValid());

    ComputeShaderKernel kernel;
    dynamic_array<ComputeShaderCB> cbs(kMemTempAlloc);
    dynamic_array<ComputeShaderParam> uniforms(kMemTempAlloc);
    device->ResolveComputeProgramResources(program, kernel, cbs, uniforms, false);
    EXPECT_EQ(4u, kernel.threadGroupSize[0]);
    EXPECT_EQ(1u, kernel.threadGroupSize[2]);
    ASSERT_EQ(1u, kernel.inBuffers.size());
    EXPECT_STREQ("Output", kernel.inBuffers[0].name.GetName());
    EXPECT_EQ(1, kernel.inBuffers[0].bindPoint);
    ASSERT_EQ(1u, cbs.size());
    EXPECT_STREQ("Params", cbs[0].name.GetName());
    EXPECT_GE(cbs[0].byteSize, 4);
    ASSERT_EQ(1u, cbs[0].params.size());
    EXPECT_STREQ("_Offset", cbs[0].params[0].name.GetName());
    // The block keeps a binding of its own (the device may renumber it).
    ASSERT_EQ(1u, kernel.cbs.size());
    EXPECT_GE(kernel.cbs[0].bindPoint, 0);

    ConstantBufferHandle handle;
    const unsigned int size = unsigned(cbs[0].byteSize);
    device->CreateComputeConstantBuffers(1, &size, &handle);
    ASSERT_TRUE(handle.IsValid());
    std::vector<uint8_t> cpu(size, 0);
    const uint32_t offset = 100;
    std::memcpy(cpu.data(), &offset, 4);
    const unsigned int zero = 0;
    const int binding = kernel.cbs[0].bindPoint;
    device->UpdateComputeConstantBuffers(1, &handle, 1u, cpu.size(), cpu.data(), &size, &zero, &binding);

    GfxBuffer* output = MakeComputeBuffer(16 * 4);
    const ComputeBufferID outputID = output->GetDesc().computeBufferID;
    const int32_t bindPoint = kernel.inBuffers[0].bindPoint;
    const uint64_t deviceValue = ~uint64_t(0);
    ComputeShaderResources resources;
    resources.inBufferCount = 1;
    resources.inBufferIDs = &outputID;
    resources.inBufferBindPoints = &bindPoint;
    resources.inBufferDeviceValues = &deviceValue;
    device->SetComputeProgram(program);
    device->UpdateComputeResources(resources);
    device->DispatchComputeProgram(program, 4, 1, 1);

    // The read after the shader's write is fenced once.
    const uint32_t barriersBefore = device->GetCompute().GetBarrierCallCount();
    const std::vector<uint32_t> values = Read(output, 16);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(i * 3 + 100, values[i]) << i;
    EXPECT_EQ(barriersBefore + 1, device->GetCompute().GetBarrierCallCount());
    Read(output, 16);
    EXPECT_EQ(barriersBefore + 1, device->GetCompute().GetBarrierCallCount());

    // A second dispatch after new constants and a CPU write: both visible.
    const uint32_t seven = 7;
    std::memcpy(cpu.data(), &seven, 4);
    device->UpdateComputeConstantBuffers(1, &handle, 1u, cpu.size(), cpu.data(), &size, &zero, &binding);
    const std::vector<uint32_t> ones(16, 1);
    device->SetComputeBufferData(output, ones.data(), 16 * 4, 0);
    EXPECT_EQ(1u, Read(output, 16)[15]);
    device->UpdateComputeResources(resources);
    device->DispatchComputeProgram(program, 2, 1, 1); // the first 8 elements only
    const std::vector<uint32_t> again = Read(output, 16);
    EXPECT_EQ(7u, again[0]);
    EXPECT_EQ(7u + 21, again[7]);
    EXPECT_EQ(1u, again[8]);

    device->DestroyComputeConstantBuffers(1, &handle);
    EXPECT_FALSE(handle.IsValid());
    device->DestroyComputeProgram(program);
    EXPECT_FALSE(program.IsValid());
}

TEST_F(ComputeGLESTest, ProgramsThatDoNotCompileGiveNoHandle)
{
    const char* broken = "#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() { undefined_call(); }\n";
    ScopedLogCapture log;
    ComputeProgramHandle program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(broken), std::strlen(broken), "Broken.Main");
    EXPECT_FALSE(program.IsValid());
    EXPECT_FALSE(log.GetLines().empty());
    EXPECT_FALSE(device->CreateComputeProgram(nullptr, 0, "Empty").IsValid());
}

TEST_F(ComputeGLESTest, BarrierBookkeeping)
{
    ComputeGLES& compute = device->GetCompute();
    const uint32_t calls = compute.GetBarrierCallCount();
    // Pending bits outside the draw mask stay pending after a draw's flush.
    compute.MarkRead(gl::kBarrierBufferUpdate, compute.GetCurrentTime() + 5);
    compute.MarkRead(gl::kBarrierTextureFetch, compute.GetCurrentTime() + 5);
    compute.DoMemoryBarriers();
    EXPECT_EQ(calls + 1, compute.GetBarrierCallCount());
    EXPECT_EQ(ComputeGLES::BarrierBit(gl::kBarrierBufferUpdate), compute.GetPendingBarriers());
    // An immediate barrier for an older write does nothing; for a newer one it issues and clears.
    compute.MemoryBarrierImmediate(0, gl::kBarrierBufferUpdate);
    EXPECT_EQ(calls + 1, compute.GetBarrierCallCount());
    compute.MemoryBarrierImmediate(compute.GetCurrentTime() + 1, gl::kBarrierBufferUpdate);
    EXPECT_EQ(calls + 2, compute.GetBarrierCallCount());
    EXPECT_EQ(0u, compute.GetPendingBarriers());
    // A read of something written before the last barrier needs none.
    compute.MarkRead(gl::kBarrierTextureFetch, 1);
    EXPECT_EQ(0u, compute.GetPendingBarriers());
}

TEST_F(ComputeGLESTest, RandomWriteSlotsRefuseIndicesOutsideEight)
{
    ScopedLogCapture log;
    device->SetRandomWriteTargetBuffer(2, 33);
    EXPECT_TRUE(device->HasActiveRandomWriteTarget());
    for (int index : {8, -1})
    {
        device->SetRandomWriteTargetTexture(index, TextureID(50));
        EXPECT_EQ(2, device->GetCompute().GetHighestRandomWriteTarget()) << index;
    }
    EXPECT_TRUE(log.Contains("Random write target index out of bounds"));
    EXPECT_EQ(33u, device->GetCompute().GetRandomWriteBuffer(2));
    device->SetRandomWriteTargetTexture(2, TextureID(51));
    EXPECT_EQ(0u, device->GetCompute().GetRandomWriteBuffer(2));
    EXPECT_EQ(TextureID(51), device->GetCompute().GetRandomWriteTexture(2));
    device->ClearRandomWriteTargets();
    EXPECT_FALSE(device->HasActiveRandomWriteTarget());
    EXPECT_EQ(TextureID(), device->GetCompute().GetRandomWriteTexture(2));
}

TEST_F(ComputeGLESTest, SparseTexturesAreRefusedWithoutTheCapability)
{
    ASSERT_FALSE(device->GetGlesCaps().engine.hasSparseTextures);
    const SparseTextureInfo info = device->CreateSparseTexture(TextureID(900), 256, 256, GraphicsFormat(8), 1);
    EXPECT_EQ(1, info.tileWidth);
    EXPECT_EQ(1, info.tileHeight);
    EXPECT_EQ(nullptr, device->GetTextures().Find(TextureID(900)));
    std::vector<uint8_t> tile(64 * 64 * 4, 0xFF);
    device->UploadSparseTextureTile(TextureID(900), 0, 0, 0, tile.data(), int(tile.size()), 64 * 4);
    EXPECT_EQ(nullptr, device->GetTextures().Find(TextureID(900)));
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

    class RandomWriteDrawGLESTest : public ComputeGLESTest
    {
    protected:
        void SetUp() override
        {
            ComputeGLESTest::SetUp();
            if (HasFatalFailure())
                return;
            if (device->GetGlesCaps().engine.maxComputeBufferInputsFragment < 4)
                GTEST_SKIP() << "the driver has too few fragment storage blocks";
            ApiGLES& api = device->GetApi();
            uint32_t vs = api.CreateShader(gl::kVertexShaderStage, kCountVertex);
            ASSERT_TRUE(api.CheckShader(vs));
            uint32_t fs = api.CreateShader(gl::kFragmentShaderStage, kCountFragment);
            ASSERT_TRUE(api.CheckShader(fs));
            program = api.CreateGraphicsProgram(vs, 0, 0, 0, fs);
            api.LinkProgram(program);
            api.DeleteShader(vs);
            api.DeleteShader(fs);
            ASSERT_TRUE(api.CheckProgram(program));
            color = device->CreateRenderColorSurface(TextureID(901), kSize, kSize, 1, 1, kTexDim2D, kFormatRGBA8_UNorm, kSurfaceCreateFlagNone);
            GfxRenderTargetSetup setup;
            setup.color[setup.colorCount++] = color;
            device->SetRenderTargetsImpl(setup);
            device->SetViewport(RectInt(0, 0, kSize, kSize));
            GfxRasterState noCull;
            noCull.cullMode = 0;
            device->SetRasterState(device->CreateRasterState(noCull));
        }

        void TearDown() override
        {
            if (device != nullptr)
            {
                device->ClearRandomWriteTargets();
                if (color.IsValid())
                    device->DestroyRenderSurface(color);
                device->GetApi().DeleteProgram(program);
            }
            ComputeGLESTest::TearDown();
        }

        void Draw()
        {
            device->GetApi().BindProgram(program);
            device->DrawNullGeometry(kPrimitiveTriangles, 3, 1);
        }

        static constexpr int kSize = 8;
        uint32_t program = 0;
        RenderSurfaceHandle color;
    };
}

TEST_F(RandomWriteDrawGLESTest, AFragmentShaderWritesTheBufferOfItsRandomWriteSlot)
{
    GfxBuffer* counts = MakeComputeBuffer(9 * 4);
    GfxBuffer* other = MakeComputeBuffer(9 * 4);
    // Slot 1 holds another buffer, which the shader never touches; slot 3 is
    // the shader's binding.
    device->SetRandomWriteTargetBuffer(1, other->GetDesc().computeBufferID);
    device->SetRandomWriteTargetBuffer(3, counts->GetDesc().computeBufferID);
    Draw();
    const std::vector<uint32_t> values = Read(counts, 9);
    EXPECT_EQ(uint32_t(kSize * kSize), values[0]);
    for (uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(x + 100u, values[1 + x]) << x;
    EXPECT_EQ(std::vector<uint32_t>(9, 0u), Read(other, 9));

    // A second draw adds to the same buffer: the slot is bound again and
    // the write before it is made visible.
    Draw();
    EXPECT_EQ(uint32_t(2 * kSize * kSize), Read(counts, 1)[0]);
}
