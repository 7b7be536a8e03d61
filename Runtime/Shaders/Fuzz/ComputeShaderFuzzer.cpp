// Reads a compute shader from damaged bytes (see SceneDataFuzzReader.h),
// builds its runtime data on a recording device (bit 6 of the first byte
// picks a Metal device, which keeps the stored constant buffers, or an
// OpenGL ES one), then sets every parameter the chosen variant declares,
// binds every resource and dispatches each kernel with globals present.
// Nothing may be written outside the constant buffers' copy or the kernel
// tables, whatever sizes, offsets and counts the bytes hold.
#include "Runtime/GfxDevice/Testing/ComputeRecordingGfxDevice.h"
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
    ComputeRecordingGfxDevice& Device(bool metal)
    {
        auto make = [](GfxDeviceRenderer renderer) {
            RecordingGfxDeviceOptions options;
            options.renderer = renderer;
            options.threadable = false;
            options.caps.hasComputeShaders = true;
            return new ComputeRecordingGfxDevice(options);
        };
        static ComputeRecordingGfxDevice* s_Metal = make(kGfxRendererMetal);
        static ComputeRecordingGfxDevice* s_GLES = make(kGfxRendererOpenGLES3x);
        return metal ? *s_Metal : *s_GLES;
    }

    const ShaderPassContext& Globals()
    {
        static ShaderPassContext* s_Context = [] {
            ShaderPropertySheet* sheet = ShaderPropertySheet::Create(kMemShader);
            sheet->SetFloat(ZezadoDad::FastPropertyName("_Scale"), 2.5f, 0);
            sheet->SetFloat(ZezadoDad::FastPropertyName("_Count"), -1e30f, 0);
            sheet->SetVector(ZezadoDad::FastPropertyName("_Tint"), Vector4f(1, 2, 3, 4), 0);
            const float weights[3] = {1, 2, 3};
            sheet->SetArrayProperty(ZezadoDad::FastPropertyName("_Weights"), kShaderPropertyFloat, weights, 3);
            sheet->SetMatrix(ZezadoDad::FastPropertyName("_Matrix"), Matrix4x4f::identity, 0);
            sheet->SetComputeBuffer(ZezadoDad::FastPropertyName("_In"), 5, 0);
            ShaderPassContext* context = new ShaderPassContext();
            context->properties = sheet;
            return context;
        }();
        return *s_Context;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    if (inputSize < 1)
        return 0;
    ComputeRecordingGfxDevice& device = Device((input[0] & 0x40) != 0);
    SetGfxDevice(&device);
    scenefuzz::ReadBothWays<ComputeShader>(input, inputSize, [&device](ComputeShader& shader) {
        shader.AwakeFromLoad(kDidLoadFromDisk);
        const ComputeShaderVariant* variant = shader.GetRunningVariant();
        if (variant != nullptr)
        {
            uint8_t bytes[256];
            for (size_t i = 0; i < sizeof(bytes); ++i)
                bytes[i] = uint8_t(i * 7 + 1);
            for (const ComputeShaderCB& cb : variant->constantBuffers)
                for (const ComputeShaderParam& p : cb.params)
                    shader.SetValueParam(p.name, sizeof(bytes), bytes, (p.offset & 1) != 0);
            for (int k = 0; k < shader.GetKernelCount(); ++k)
            {
                const ComputeShaderKernel& kernel = variant->kernels[size_t(k)];
                for (const ComputeShaderResource& r : kernel.textures)
                    shader.SetTextureParam(unsigned(k), r.name, TextureID(20), r.texDimension, 0, false, false);
                for (const ComputeShaderResource& r : kernel.outBuffers)
                    shader.SetBufferParam(unsigned(k), r.name, 9, false);
                shader.DispatchComputeShader(unsigned(k), 1, 1, 1, &Globals());
                shader.AfterDispatch(unsigned(k));
            }
        }
        shader.MainThreadCleanup();
        device.ClearComputeCalls();
    });
    SetGfxDevice(nullptr);
    return 0;
}
