#pragma once
// The compute-shader side of skinning and blend shapes on devices without a
// native skinning path (Runtime/GfxDevice/GpuSkinningDispatch.h): finds the
// built-in compute shaders ("Internal-Skinning.compute",
// "Internal-BlendShape.compute", packed from Data/Shaders/Compute into the
// built-in resources) and sets their parameters and dispatches them through
// the ComputeShader asset, on the calling thread's device.
//
// The engine installs one instance when the runtime starts and removes it
// at clean-up. A device without compute shaders, a built-in shader without
// kernels for the running device, or kernels without device programs (a
// threaded client compiles none) find no shader: the work is skipped
// silently and looked up again next time. A dispatch of no groups
// (no vertices) does nothing.
//
// Threads: the thread that renders with the device (the main thread with a
// threaded device, whose client records the compute work).
#include "Runtime/GfxDevice/GpuSkinningDispatch.h"

class BuiltinComputeSkinningServices : public ComputeSkinningServices
{
public:
    ComputeShader* FindBuiltinComputeShader(const char* name) override;
    void SetValueParam(ComputeShader* shader, int32_t name, int size, const void* data) override;
    void SetBufferParam(ComputeShader* shader, unsigned int kernel, int32_t name, ComputeBufferID buffer) override;
    void DispatchComputeShader(ComputeShader* shader, unsigned int kernel, int groupsX, int groupsY, int groupsZ) override;

protected:
    // The asset of that built-in resource name, or null; the built-in
    // resources by default (tests hand in shaders of their own).
    virtual ComputeShader* LookUp(const char* name);
};
