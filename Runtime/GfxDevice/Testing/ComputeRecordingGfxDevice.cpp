// The recording device's compute operations (see ComputeRecordingGfxDevice.h).
#include "Runtime/GfxDevice/Testing/ComputeRecordingGfxDevice.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
    std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
    std::string Text(const char* format, ...)
    {
        char buffer[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        return buffer;
    }
}

ComputeProgramHandle ComputeRecordingGfxDevice::CreateComputeProgram(const uint8_t* code, size_t codeSize, const char* name)
{
    const std::string programName = name != nullptr ? name : "";
    if (!m_FailNamed.empty() && programName.find(m_FailNamed) != std::string::npos)
    {
        Log("CreateComputeProgram", programName + ",failed");
        return ComputeProgramHandle();
    }
    ComputeProgramHandle handle;
    handle.object = m_NextID++;
    m_Programs[handle.object] = programName;
    Log("CreateComputeProgram", Text("%s,%zu,program#%u", programName.c_str(), codeSize, unsigned(handle.object)));
    (void)code;
    return handle;
}

void ComputeRecordingGfxDevice::DestroyComputeProgram(ComputeProgramHandle& program)
{
    if (!program.IsValid())
        return;
    Log("DestroyComputeProgram", Text("program#%u", unsigned(program.object)));
    m_Programs.erase(program.object);
    program = ComputeProgramHandle();
}

void ComputeRecordingGfxDevice::ResolveComputeProgramResources(ComputeProgramHandle program, ComputeShaderKernel& kernel,
                                                        dynamic_array<ComputeShaderCB>& constantBuffers, dynamic_array<ComputeShaderParam>& uniforms,
                                                        bool preResolved)
{
    auto it = m_Programs.find(program.object);
    if (it == m_Programs.end())
        return;
    Log("ResolveComputeProgramResources", Text("program#%u,%d", unsigned(program.object), preResolved ? 1 : 0));
    if (m_Resolver != nullptr)
        m_Resolver(it->second.c_str(), kernel, constantBuffers, uniforms);
}

void ComputeRecordingGfxDevice::CreateComputeConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles)
{
    std::string arguments;
    for (unsigned int i = 0; i < count; ++i)
    {
        outHandles[i].object = m_NextID++;
        m_ConstantBuffers[outHandles[i].object] = {};
        arguments += Text("%scb#%u:%u", i == 0 ? "" : ",", unsigned(outHandles[i].object), sizes[i]);
    }
    Log("CreateComputeConstantBuffers", arguments);
}

void ComputeRecordingGfxDevice::DestroyComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles)
{
    std::string arguments;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (!handles[i].IsValid())
            continue;
        arguments += Text("%scb#%u", arguments.empty() ? "" : ",", unsigned(handles[i].object));
        m_ConstantBuffers.erase(handles[i].object);
        handles[i] = ConstantBufferHandle();
    }
    Log("DestroyComputeConstantBuffers", arguments);
}

void ComputeRecordingGfxDevice::SetComputeUniform(ComputeProgramHandle program, ComputeShaderParam& uniform, size_t size, const void* data)
{
    float first = 0.0f;
    if (data != nullptr && size >= 4)
        std::memcpy(&first, data, 4);
    Log("SetComputeUniform", Text("program#%u,%s,%zu,%g", unsigned(program.object), uniform.name.GetName(), size, first));
}

void ComputeRecordingGfxDevice::UpdateComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize,
                                                      const uint8_t* data, const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints)
{
    std::string arguments = Text("%u,0x%x", count, dirtyMask);
    for (unsigned int i = 0; i < count; ++i)
    {
        arguments += Text(",%u@%d", unsigned(handles[i].object), bindPoints[i]);
        if (bindPoints[i] < 0 || (dirtyMask & (1u << i)) == 0)
            continue;
        auto it = m_ConstantBuffers.find(handles[i].object);
        if (it == m_ConstantBuffers.end() || size_t(offsets[i]) + sizes[i] > dataSize)
            continue;
        it->second.assign(data + offsets[i], data + offsets[i] + sizes[i]);
        arguments += "*";
    }
    Log("UpdateComputeConstantBuffers", arguments);
}

void ComputeRecordingGfxDevice::UpdateComputeResources(const ComputeShaderResources& r)
{
    std::string arguments;
    for (int i = 0; i < r.textureCount; ++i)
        arguments += Text("t%d=tex#%u/%d;", r.textureBindPoints[i], r.textureIDs[i].m_ID, r.textureDimensions[i]);
    for (int i = 0; i < r.inBufferCount; ++i)
        arguments += Text("b%d=%u;", r.inBufferBindPoints[i], r.inBufferIDs[i]);
    for (int i = 0; i < r.outputCount; ++i)
    {
        if ((r.outputBindPoints[i] & kComputeBindPointTextureBit) != 0)
            arguments += Text("u%u=tex#%u/%d/mip%u;", r.outputBindPoints[i] & ~kComputeBindPointTextureBit, r.outputTextureIDs[i].m_ID, r.outputDimensions[i],
                              unsigned(r.outputMipLevels[i]));
        else
            arguments += Text("u%u=%u;", r.outputBindPoints[i], r.outputBufferIDs[i]);
    }
    Log("UpdateComputeResources", arguments);
}

void ComputeRecordingGfxDevice::SetComputeProgram(ComputeProgramHandle program)
{
    Log("SetComputeProgram", Text("program#%u", unsigned(program.object)));
}

void ComputeRecordingGfxDevice::DispatchComputeProgram(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z)
{
    Log("DispatchComputeProgram", Text("program#%u,%u,%u,%u", unsigned(program.object), x, y, z));
}

void ComputeRecordingGfxDevice::DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    Log("DispatchComputeProgramIndirect", Text("program#%u,%u,%u", unsigned(program.object), argsBuffer, argsOffset));
}

std::vector<uint8_t> ComputeRecordingGfxDevice::GetComputeConstantBufferBytes(ConstantBufferHandle handle) const
{
    auto it = m_ConstantBuffers.find(handle.object);
    return it != m_ConstantBuffers.end() ? it->second : std::vector<uint8_t>();
}

std::vector<RecordedGfxCall> ComputeRecordingGfxDevice::GetComputeCalls(const std::string& operation) const
{
    std::vector<RecordedGfxCall> calls;
    for (const RecordedGfxCall& call : m_Log)
        if (call.operation == operation)
            calls.push_back(call);
    return calls;
}
