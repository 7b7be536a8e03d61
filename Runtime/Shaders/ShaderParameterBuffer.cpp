#include "Runtime/Shaders/ShaderParameterBuffer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ShaderSubProgram.h"

namespace
{
    dynamic_array<uint8_t, 4>& ThreadScratch()
    {
        thread_local dynamic_array<uint8_t, 4> s_Scratch(kMemGfxDevice);
        return s_Scratch;
    }
}

void BindShaderPrograms(GfxDevice& device, const SubPrograms& programs, const ShaderPropertySheet* local, const ShaderPropertySheet* global)
{
    if (!device.IsThreadable())
    {
        device.SetShadersMainThread(programs, local, global);
        return;
    }
    GpuProgram* gpuPrograms[kShaderTypeCount] = {};
    const GpuProgramParameters* params[kShaderTypeCount] = {};
    size_t offsets[kShaderTypeCount] = {};
    const uint8_t* buffers[kShaderTypeCount] = {};
    dynamic_array<uint8_t, 4>& scratch = ThreadScratch();
    scratch.clear();
    for (int stage = 1; stage < kShaderTypeCount; ++stage)
    {
        const SubProgram* sub = programs.programs[stage];
        if (sub == nullptr)
            continue;
        gpuPrograms[stage] = sub->GetGpuProgram();
        params[stage] = &sub->GetParams();
        offsets[stage] = scratch.size();
        sub->GetParams().PrepareValues(local, global, scratch, 0, nullptr, nullptr);
    }
    // Pointers are taken once every stream is written: the buffer may have
    // moved while it grew.
    for (int stage = 1; stage < kShaderTypeCount; ++stage)
        if (params[stage] != nullptr)
            buffers[stage] = scratch.data() + offsets[stage];
    static_cast<GfxThreadableDevice&>(device).SetShadersThreadable(gpuPrograms, params, buffers);
}
