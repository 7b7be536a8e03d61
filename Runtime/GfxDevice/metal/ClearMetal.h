#pragma once
// The clear draw of the Metal device: when a render pass is already under
// way a clear cannot become load actions, so colour, depth and stencil are
// cleared by drawing a full-viewport quad with the device's own clear
// programs and states. The device's state (blend, raster, depth, stencil
// with its reference, wireframe, constant-buffer contents, programs) is put
// back afterwards, so the engine's next draw sees no difference.
//
// Ownership: the device owns its quad (GfxDeviceMetalBase::GetClearQuad);
// the quad owns its two programs and their parameter sets.
// Threads: the thread that drives the device.
// Failures: programs that do not compile leave the quad without a vertex
// program; ClearFramebuffer then draws nothing.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"

#include <memory>

class GfxDeviceMetalBase;
class GpuProgramMetal;
class GpuProgramParameters;

namespace metal
{
struct ClearFramebufferDrawQuad
{
    GpuProgramMetal* vertexProgram = nullptr;
    GpuProgramMetal* fragmentProgram = nullptr;
    std::unique_ptr<GpuProgramParameters> vertexParams;
    std::unique_ptr<GpuProgramParameters> fragmentParams;
    bool initialized = false;
    ~ClearFramebufferDrawQuad();
};

// Makes the programs on the first call; whether the vertex program exists.
bool InitializeClearFramebuffer(ClearFramebufferDrawQuad& quad, GfxDeviceMetalBase& device);
void UninitializeClearFramebuffer(ClearFramebufferDrawQuad& quad);
// Draws the clear into the open pass: colour when flags has colour, depth
// 1 - depth when it has depth, and the stencil value asked for when it has
// stencil.
void ClearFramebuffer(ClearFramebufferDrawQuad& quad, GfxDeviceMetalBase& device, GfxClearFlags flags, const ColorRGBAf& color, float depth,
                      uint32_t stencil);
} // namespace metal
