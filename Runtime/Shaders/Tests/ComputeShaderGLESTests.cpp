// A compute shader asset on the real OpenGL ES device (Mesa, the context
// created at the compute level): its GLSL ES 3.10 kernel is built and
// resolved by the device, a constant-buffer value comes from the globals or
// is set explicitly, and the storage buffer it writes is read back.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/TestContextGLES.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ComputeShaderGLESTestsFile
{

using ZezadoDad::FastPropertyName;

namespace
{
    // Each group runs four invocations, so four groups fill values[0] to values[15]. With _Offset
    // at 40, element 5 becomes 5 * 3 + 40 = 55. The std430 layout packs the values 4 bytes apart,
    // which the read-back relies on.
    const char* const kFillKernel = R"(#version 310 es
layout(local_size_x = 4) in;
layout(std140, binding = 0) uniform Params { uint _Offset; };
layout(std430, binding = 3) buffer Output { uint values[]; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    values[i] = i * 3u + _Offset;
}
)";

    // Puts a real device in place of the process-wide ones for one test and hands the earlier
    // devices back afterwards.
    class ComputeShaderGLESTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            // The context has to be current before the device is initialised, because Init is told
            // to use the current one.
            ASSERT_NO_FATAL_FAILURE(testing_gles::MakeCurrentTestContext(eagl::RenderingAPI::kOpenGLES31Compute, context));
            {
                ScopedLogCapture quiet;
                device = ZELTO_NEW_ALIGNED(GfxDeviceGLES, kMemGfxDevice, 64)(kMemGfxDevice);
                ASSERT_TRUE(device->Init(kGfxLevelES31, GfxDeviceGLES::kUseCurrentContext));
            }
            savedCaps = GetGraphicsCaps();
            // Dispatching looks at the global caps, so the device's own answer on compute support
            // is copied there.
            GetGraphicsCaps().hasComputeShaders = device->GetCaps().hasComputeShaders;
            previousThreaded = GetThreadedGfxDevice();
            SetThreadedGfxDevice(nullptr);
            previousMain = IsGfxDevice() ? GetUncheckedGfxDevice() : nullptr;
            SetGfxDevice(device);
            sheet = ShaderPropertySheet::Create(kMemShader);
            passContext.properties = sheet;
        }

        // GoogleTest runs this even when SetUp stopped at a fatal failure, hence the null tests on
        // the members that may not have been created yet.
        void TearDown() override
        {
            if (shader != nullptr)
            {
                // The shader gives back its programs and buffers here, so this must come while the
                // device still exists.
                shader->MainThreadCleanup();
                DestroySingleObject(shader);
            }
            if (sheet != nullptr)
                sheet->Release();
            if (device != nullptr)
            {
                SetGfxDevice(previousMain);
                SetThreadedGfxDevice(previousThreaded);
                GetGraphicsCaps() = savedCaps;
                testing_gles::ExpectNoErrorLeft(&device->GetApi());
                if (output != nullptr)
                    device->DeleteBuffer(output);
                // The device goes before the context, since deleting its GL objects needs a
                // current context.
                DestroyGLESGfxDevice(device);
            }
            testing_gles::ReleaseTestContext(context);
        }

        std::vector<uint32_t> Read(size_t count)
        {
            // Prefilled with a value that no check expects, so a read-back that writes nothing
            // fails the comparison.
            std::vector<uint32_t> values(count, 0xDEADBEEFu);
            device->GetComputeBufferData(output, values.data(), count * 4, 0);
            return values;
        }

        std::unique_ptr<eagl::Context> context;
        GfxDeviceGLES* device = nullptr;
        GfxDevice* previousThreaded = nullptr;
        GfxDevice* previousMain = nullptr;
        GraphicsCaps savedCaps;
        ShaderPropertySheet* sheet = nullptr;
        ShaderPassContext passContext;
        ComputeShader* shader = nullptr;
        GfxBuffer* output = nullptr;
    };
}

TEST_F(ComputeShaderGLESTest, KernelFromTheAssetFillsABufferFromGlobalsAndExplicitValues)
{
    ASSERT_TRUE(device->GetCaps().hasComputeShaders);
    shader = Object::Produce<ComputeShader>();
    shader->SetName("Fill");
    ComputeShaderVariant variant;
    // Renderer and level match the device set up above, so this variant is the one chosen on load.
    variant.targetRenderer = kGfxRendererOpenGLES3x;
    variant.targetLevel = kGfxLevelES31;
    ComputeShaderKernel kernel;
    kernel.name = FastPropertyName("CSMain");
    // The source is stored by length, without its terminating null.
    kernel.code.resize_initialized(std::strlen(kFillKernel));
    std::memcpy(kernel.code.data(), kFillKernel, kernel.code.size());
    variant.kernels.push_back(kernel);
    shader->GetVariants().push_back(variant);
    shader->AwakeFromLoad(kDidLoadFromDisk);

    const int k = shader->FindKernel(FastPropertyName("CSMain"));
    ASSERT_EQ(0, k);
    // The variant declares no constant buffer and the kernel no resources; what is checked from
    // here on was filled in by the device when it built the program.
    ASSERT_EQ(1, shader->GetConstantBufferCount());
    const ComputeShaderKernel& resolved = shader->GetRunningVariant()->kernels[0];
    EXPECT_EQ(4u, resolved.threadGroupSize[0]);
    // The storage buffer is listed among the inputs although the kernel writes to it, with the
    // binding 3 of its GLSL declaration.
    ASSERT_EQ(1u, resolved.inBuffers.size());
    EXPECT_EQ(3, resolved.inBuffers[0].bindPoint);

    GfxBufferDesc desc;
    desc.size = 16 * 4;
    desc.stride = 4;
    desc.target = GfxBufferTarget(0x10);
    // The ID has to be in the description before the allocation, as the shader is later given this
    // ID and not the buffer pointer.
    desc.computeBufferID = device->CreateComputeBufferID();
    output = device->AllocateBufferInternal(desc);
    std::vector<uint8_t> zeros(desc.size, 0);
    device->InitializeBufferInternal(output, zeros.data(), kGfxUpdateBufferConsumeNow);

    // Unbound: refused, nothing dispatched.
    {
        ScopedLogCapture log;
        EXPECT_FALSE(shader->DispatchComputeShader(unsigned(k), 4, 1, 1, &passContext));
        EXPECT_TRUE(log.Contains("Compute shader (Fill): Property (Output) at kernel index (0) is not set"));
    }
    ASSERT_TRUE(shader->SetBufferParam(unsigned(k), FastPropertyName("Output"), desc.computeBufferID, false));

    // From the globals: a float converted to the unsigned parameter.
    sheet->SetFloat(FastPropertyName("_Offset"), 40.7f, 0);
    // 40.7 is cut to 40, not rounded, so element 15 reads 45 + 40 = 85.
    ASSERT_TRUE(shader->DispatchComputeShader(unsigned(k), 4, 1, 1, &passContext));
    std::vector<uint32_t> values = Read(16);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(i * 3 + 40, values[i]) << i;

    // Set explicitly: the globals no longer apply.
    const uint32_t five = 5;
    // From here on the parameter counts as explicitly set. The 1000 put in the sheet next must not
    // show: element 15 reads 45 + 5 = 50.
    shader->SetValueParam(FastPropertyName("_Offset"), 4, &five, false);
    sheet->SetFloat(FastPropertyName("_Offset"), 1000.0f, 0);
    ASSERT_TRUE(shader->DispatchComputeShader(unsigned(k), 4, 1, 1, &passContext));
    values = Read(16);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(i * 3 + 5, values[i]) << i;

    ScopedLogCapture log;
    // The buffer is still bound, so the zero group count is the one reason left for the refusal.
    EXPECT_FALSE(shader->DispatchComputeShader(unsigned(k), 0, 1, 1, &passContext));
    EXPECT_TRUE(log.Contains("Thread group size must be above zero"));
}
} // namespace ComputeShaderGLESTestsFile
