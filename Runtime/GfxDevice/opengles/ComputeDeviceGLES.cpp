// The device's compute entry points: each hands over to the device's
// ComputeGLES (ComputeGLES.h), made on first use.
#include "Runtime/GfxDevice/opengles/ComputeGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

// Makes the ComputeGLES on the first call and returns that same object from then on.
// SetComputeProgram and HasActiveRandomWriteTarget go round it, so neither of them creates the
// object.
ComputeGLES& GfxDeviceGLES::GetCompute()
{
    if (m_Compute == nullptr)
        m_Compute.reset(new ComputeGLES(*this));
    return *m_Compute;
}

// The handle comes back invalid when compute is not supported, when the code is null or empty, or
// when compiling or linking fails, so the caller has to test it.
ComputeProgramHandle GfxDeviceGLES::CreateComputeProgram(const uint8_t* code, size_t codeSize, const char* name)
{
    return GetCompute().CreateProgram(code, codeSize, name);
}

// The handle is taken by reference because it is reset to an invalid one; destroying the same
// variable twice then does nothing.
void GfxDeviceGLES::DestroyComputeProgram(ComputeProgramHandle& program)
{
    GetCompute().DestroyProgram(program);
}

// With preResolved set, the kernel's lists must arrive filled: their entries are matched by name
// and get their bind points. Without it, the lists are emptied and rebuilt from the linked
// program.
void GfxDeviceGLES::ResolveComputeProgramResources(ComputeProgramHandle program, ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>& constantBuffers,
                                                   dynamic_array<ComputeShaderParam>& uniforms, bool preResolved)
{
    GetCompute().ResolveResources(program, kernel, constantBuffers, uniforms, preResolved);
}

void GfxDeviceGLES::CreateComputeConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles)
{
    GetCompute().CreateConstantBuffers(count, sizes, outHandles);
}

void GfxDeviceGLES::DestroyComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles)
{
    GetCompute().DestroyConstantBuffers(count, handles);
}

void GfxDeviceGLES::SetComputeUniform(ComputeProgramHandle program, ComputeShaderParam& uniform, size_t size, const void* data)
{
    GetCompute().SetUniform(program, uniform, size, data);
}

void GfxDeviceGLES::UpdateComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize,
                                                 const uint8_t* data, const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints)
{
    GetCompute().UpdateConstantBuffers(count, handles, dirtyMask, dataSize, data, sizes, offsets, bindPoints);
}

void GfxDeviceGLES::UpdateComputeResources(const ComputeShaderResources& resources)
{
    GetCompute().UpdateResources(resources);
}

// Reads the GL name straight from the handle through a static method, so no ComputeGLES is needed
// here. The dispatch calls put the program in use again themselves.
void GfxDeviceGLES::SetComputeProgram(ComputeProgramHandle program)
{
    const uint32_t name = ComputeGLES::GetProgramName(program);
    // An invalid handle gives name 0; the program bound before then stays bound.
    if (name != 0)
        m_Api.BindProgram(name);
}

void GfxDeviceGLES::DispatchComputeProgram(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z)
{
    GetCompute().Dispatch(program, x, y, z);
}

// The group counts come from argsBuffer, read by the GPU at byte argsOffset, so earlier shader
// writes to that buffer have to be made visible first; DispatchIndirect marks that read.
void GfxDeviceGLES::DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    GetCompute().DispatchIndirect(program, argsBuffer, argsOffset);
}

void GfxDeviceGLES::SetComputeBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset)
{
    GetCompute().SetBufferData(buffer, data, size, offset);
}

void GfxDeviceGLES::GetComputeBufferData(GfxBuffer* buffer, void* destination, size_t size, size_t offset)
{
    GetCompute().GetBufferData(buffer, destination, size, offset);
}

void GfxDeviceGLES::SetComputeBufferCounterValue(ComputeBufferID id, unsigned int value)
{
    GetCompute().SetBufferCounterValue(id, value);
}

void GfxDeviceGLES::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, unsigned int offset)
{
    GetCompute().CopyBufferCount(source, destination, offset);
}

void GfxDeviceGLES::CopyBuffer(GfxBuffer* source, GfxBuffer* destination)
{
    GetCompute().CopyBuffer(source, destination);
}

void GfxDeviceGLES::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    GetCompute().SetRandomWriteTargetTexture(index, texture);
}

void GfxDeviceGLES::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    GetCompute().SetRandomWriteTargetBuffer(index, buffer);
}

void GfxDeviceGLES::ClearRandomWriteTargets()
{
    GetCompute().ClearRandomWriteTargets();
}

// Tests m_Compute directly: the method is const and cannot create the object, and without one no
// slot can have been set, so the answer is false.
bool GfxDeviceGLES::HasActiveRandomWriteTarget() const
{
    return m_Compute != nullptr && m_Compute->HasActiveRandomWriteTarget();
}
