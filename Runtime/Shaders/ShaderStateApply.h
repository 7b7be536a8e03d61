#pragma once
// ShaderState::ApplyShaderState, inline: every draw takes it, and the common
// draw repeats the calling thread's last application of the state
// (ProgramChoiceCache.h), which costs the look-up of the thread's memory and
// a comparison of the remembered inputs, then the device calls themselves.
// Everything else (a first or changed draw, a retry past unsupported
// variants, the default shader's block) is ShaderState::ApplyAfresh, out of
// line.
//
// Include this header to call ApplyShaderState (Pass::ApplyPass does);
// threads and ownership as in ShaderState.h.
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramValuesPlan.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ProgramChoiceCache.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/ShaderSubProgram.h"

namespace ZezadoDad
{
    namespace shaderstateapply
    {
        // What an application starts from besides its choice, read before
        // anything is chosen or prepared.
        inline __attribute__((always_inline)) ApplicationInputs ReadInputs(const GfxDevice& device, uint32_t stateKey, uint32_t deviceStateCount,
            const ShaderPropertySheet* local, const ShaderPropertySheet* global)
        {
            const BuiltinShaderParamValues& builtins = device.GetBuiltinParamValues();
            ApplicationInputs in;
            in.device = &device;
            in.stateKey = stateKey;
            in.deviceStateCount = deviceStateCount;
            in.builtinIdentity = builtins.GetIdentity();
            in.builtinWrites = builtins.GetWrites();
            in.localLayout = local != nullptr ? local->GetLayoutStamp() : 0;
            in.localWrites = local != nullptr ? local->GetValueWrites() : 0;
            in.globalLayout = global != nullptr ? global->GetLayoutStamp() : 0;
            in.globalWrites = global != nullptr ? global->GetValueWrites() : 0;
            in.builtinNamesBuilt = AreBuiltinShaderParamNamesInitialized();
            return in;
        }

        // Whether every stage's parameter set and plan are as they were
        // when the remembered application handed their streams over.
        inline __attribute__((always_inline)) bool SameStreams(const RememberedApplication& a)
        {
            uint64_t differ = 0;
            for (uint32_t i = 0; i < a.streamCount; ++i)
            {
                const RememberedStream& s = a.streamSources[i];
                differ |= (s.params->GetStamp() ^ s.paramsStamp) | (s.plan->GetBuildCount() ^ s.planBuilds);
            }
            return differ == 0;
        }

        // SetStates with an override block (out of line: most draws have
        // none).
        void SetStatesOverridden(GfxDevice& device, const DeviceBlendState* blend, const DeviceDepthState* depth, const DeviceRasterState* raster,
            const DeviceStencilState* stencil, int ref, const DeviceRenderStateBlock& override, bool setStencilState);

        // The four state calls of an application, after the override block.
        inline __attribute__((always_inline)) void SetStates(GfxDevice& device, const DeviceBlendState* blend, const DeviceDepthState* depth,
            const DeviceRasterState* raster, const DeviceStencilState* stencil, int ref, const DeviceRenderStateBlock* override, bool setStencilState)
        {
            if (__builtin_expect(override != nullptr, 0))
                return SetStatesOverridden(device, blend, depth, raster, stencil, ref, *override, setStencilState);
            device.SetBlendState(blend);
            device.SetDepthState(depth);
            device.SetRasterState(raster);
            if (setStencilState)
                device.SetStencilState(stencil, ref);
            else
                device.SetStencilRefWhenStencilWasSkipped(ref);
        }
    }

    inline __attribute__((always_inline)) int ShaderState::ApplyShaderState(GfxDevice* device, uint32_t stateKey, const ShaderPropertySheet* local,
        ShaderPassContext& context, Shader* shader, const Pass* pass, SubPrograms* out, const DeviceRenderStateBlock* override) const
    {
        if (device == nullptr)
            return -1;
        // Epoch and inputs are read before anything is chosen or prepared:
        // an application is remembered under what it started from.
        const uint64_t epoch = GetProgramChoiceEpoch();
        PassMemory& memory = GetThreadPassMemory(this);
        RememberedApplication& a = memory.applied;
        const ApplicationInputs inputs =
            shaderstateapply::ReadInputs(*device, stateKey, uint32_t(m_DeviceStates.size()), local, context.properties);
        // The three tests are combined into one branch.
        const int repeats = int(memory.Holds(this, context.keywords, epoch)) & int(a.valid) & int(a.inputs == inputs);
        if (__builtin_expect(repeats == 0, 0) || __builtin_expect(!shaderstateapply::SameStreams(a), 0))
            return ApplyAfresh(*device, stateKey, epoch, memory, local, context, shader, pass, out, override);
        if (out != nullptr)
            *out = memory.chosen;
        static_cast<GfxThreadableDevice*>(device)->SetShadersThreadable(a.gpuPrograms, a.params, a.streams);
        device->GetBuiltinParamValues().ClearDirty();
        const SubProgram* vertex = memory.chosen.programs[kShaderVertex];
        shaderstateapply::SetStates(*device, a.blend, a.depth, a.raster, a.stencil, a.stencilRef, override, context.setStencilState);
        return vertex != nullptr ? vertex->GetBoundChannelMask() : -1;
    }
}
