#include "Runtime/Shaders/ShaderBatcherSetup.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderBatcherLayout.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/ShaderSubProgram.h"

void SetupShaderBatcherLayout(ZezadoDad::IntShader& runtime, Shader& shader)
{
    const int subShaderCount = runtime.GetSubShaderCount();
    dynamic_array<batcherlayout::SubShaderRef> refs(kMemTempAlloc);
    refs.resize_initialized(size_t(subShaderCount));
    for (int s = 0; s < subShaderCount; ++s)
    {
        const ZezadoDad::SubShader& sub = runtime.GetSubShader(s);
        for (int p = 0; p < sub.GetPassCount(); ++p)
        {
            const ZezadoDad::Pass* pass = sub.GetPass(p);
            if (pass == nullptr)
                continue;
            for (int stage = 0; stage < kShaderTypeCount; ++stage)
            {
                const ZezadoDad::Program* program = pass->GetState().GetProgram(ShaderType(stage));
                if (program == nullptr)
                    continue;
                for (int i = 0; i < program->GetSubProgramCount(); ++i)
                {
                    SubProgram* subProgram = program->GetSubProgram(i);
                    if (subProgram == nullptr)
                        continue;
                    batcherlayout::ProgramRef& ref = refs[size_t(s)].programs.emplace_back();
                    ref.stage = stage;
                    ref.parameters = &subProgram->GetParams();
                    ref.info = &subProgram->GetBatcherInfo();
                }
            }
        }
    }
    const GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    const GfxDeviceRenderer renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNull;
    batcherlayout::SetupShaderBatcherLayout(runtime.GetDefaultProperties(), refs.data(), refs.size(), renderer, shader.GetPerMaterialLayout());
    for (int s = 0; s < subShaderCount; ++s)
        runtime.GetSubShader(s).SetBatcherLayout(refs[size_t(s)].status, refs[size_t(s)].perRendererLayout);
}
