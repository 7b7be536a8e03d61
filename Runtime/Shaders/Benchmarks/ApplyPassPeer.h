#pragma once
// The peer of the pass application benchmark: the device calls of one draw
// made directly from values prepared beforehand.
//
// It is built as a shared library of its own because Pass::ApplyPass lives
// in the engine's shared library while the benchmark's device lives in the
// executable: each side must reach the device from a shared library, or the
// pair times different calls. On the machine these figures were taken on,
// the same device calls cost about half as much again when made from a
// shared library into the executable as when made inside the executable.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ShaderState.h"

namespace applypasspeer
{
    // What the device is handed, prepared once; the arrays are indexed by
    // stage, and `states` is the pass's first device-state entry.
    struct PreparedDraw
    {
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        const uint8_t* buffers[kShaderTypeCount] = {};
        const ZezadoDad::ShaderState::DeviceStates* states = nullptr;
        int stencilRef = 0;
    };

    // The programs with their value streams, then the four state objects.
    void SetShadersDirect(GfxDevice& device, const PreparedDraw& draw);
    // The same, with the device work every pass application does besides:
    // the set-pass statistic first and the built-in block's dirty flag
    // cleared last (a store the device calls never read).
    void SetShadersDirectCounted(GfxDevice& device, const PreparedDraw& draw);
}
