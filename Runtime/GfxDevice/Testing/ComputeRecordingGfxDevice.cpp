// The recording device's compute operations (see ComputeRecordingGfxDevice.h).
#include "Runtime/GfxDevice/Testing/ComputeRecordingGfxDevice.h"

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>


ComputeProgramHandle ComputeRecordingGfxDevice::CreateComputeProgram(const uint8_t* code, size_t codeSize, const char* name)
{
    const std::string programName = name != nullptr ? name : "";
    // The empty test is needed because find with an empty text returns 0, which would make every
    // creation fail. The match is a case-sensitive substring: "Blur" also fails "GaussianBlur". A
    // failed creation is logged but takes no id, so the numbering of later objects doesn't shift.
    if (!m_FailNamed.empty() && programName.find(m_FailNamed) != std::string::npos)
    {
        Log("CreateComputeProgram", programName + ",failed");
        return ComputeProgramHandle();
    }
    ComputeProgramHandle handle;
    // One counter, starting at 1, numbers compute programs, ray-tracing programs, constant buffers
    // and acceleration structures. A program followed by two buffers on a new device gives
    // program#1, cb#2 and cb#3.
    handle.object = m_NextID++;
    m_Programs[handle.object] = programName;
    Log("CreateComputeProgram", Format("%s,%zu,program#%u", programName.c_str(), codeSize, unsigned(handle.object)).c_str());
    (void)code;
    return handle;
}

void ComputeRecordingGfxDevice::DestroyComputeProgram(ComputeProgramHandle& program)
{
    // An invalid handle leaves no log entry. Because the handle is reset below, destroying it a
    // second time is silent too.
    if (!program.IsValid())
        return;
    Log("DestroyComputeProgram", Format("program#%u", unsigned(program.object)).c_str());
    m_Programs.erase(program.object);
    program = ComputeProgramHandle();
}

void ComputeRecordingGfxDevice::ResolveComputeProgramResources(ComputeProgramHandle program, ComputeShaderKernel& kernel,
                                                        dynamic_array<ComputeShaderCB>& constantBuffers, dynamic_array<ComputeShaderParam>& uniforms,
                                                        bool preResolved)
{
    auto it = m_Programs.find(program.object);
    // A program that was never created, or is already destroyed, is neither logged nor resolved.
    // For a live one the log entry comes before the resolver runs, and the resolver receives the
    // name given at creation.
    if (it == m_Programs.end())
        return;
    Log("ResolveComputeProgramResources", Format("program#%u,%d", unsigned(program.object), preResolved ? 1 : 0).c_str());
    if (m_Resolver != nullptr)
        m_Resolver(it->second.c_str(), kernel, constantBuffers, uniforms);
}

void ComputeRecordingGfxDevice::CreateComputeConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles)
{
    CreateLoggedConstantBuffers("CreateComputeConstantBuffers", count, sizes, outHandles);
}

void ComputeRecordingGfxDevice::DestroyComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles)
{
    DestroyLoggedConstantBuffers("DestroyComputeConstantBuffers", count, handles);
}

void ComputeRecordingGfxDevice::CreateLoggedConstantBuffers(const char* operation, unsigned int count, const unsigned int* sizes,
                                                            ConstantBufferHandle* outHandles)
{
    std::string arguments;
    for (unsigned int i = 0; i < count; ++i)
    {
        outHandles[i].object = m_NextID++;
        // The empty entry marks the buffer as live but not yet written. Updates store bytes only
        // for ids found in this map.
        m_ConstantBuffers[outHandles[i].object] = {};
        arguments += Format("%scb#%u:%u", i == 0 ? "" : ",", unsigned(outHandles[i].object), sizes[i]).c_str();
    }
    Log(operation, arguments);
}

void ComputeRecordingGfxDevice::DestroyLoggedConstantBuffers(const char* operation, unsigned int count, ConstantBufferHandle* handles)
{
    std::string arguments;
    for (unsigned int i = 0; i < count; ++i)
    {
        // Invalid handles are skipped, so the separator depends on whether text was already
        // written, not on the index; otherwise an invalid first handle would leave a leading
        // comma. The call is logged even when nothing was destroyed.
        if (!handles[i].IsValid())
            continue;
        arguments += Format("%scb#%u", arguments.empty() ? "" : ",", unsigned(handles[i].object)).c_str();
        m_ConstantBuffers.erase(handles[i].object);
        handles[i] = ConstantBufferHandle();
    }
    Log(operation, arguments);
}

void ComputeRecordingGfxDevice::SetComputeUniform(ComputeProgramHandle program, ComputeShaderParam& uniform, size_t size, const void* data)
{
    // Only the first four bytes are logged, read as a float whatever the uniform's real type is;
    // an integer 1 therefore shows as a tiny denormal, not as 1. Null data or fewer than four
    // bytes log 0. The memcpy avoids any alignment demand on data.
    float first = 0.0f;
    if (data != nullptr && size >= 4)
        std::memcpy(&first, data, 4);
    Log("SetComputeUniform", Format("program#%u,%s,%zu,%g", unsigned(program.object), uniform.name.GetName(), size, first).c_str());
}

void ComputeRecordingGfxDevice::UpdateComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize,
                                                      const uint8_t* data, const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints)
{
    std::string arguments = Format("%u,0x%x", count, dirtyMask).c_str();
    for (unsigned int i = 0; i < count; ++i)
    {
        // Every buffer is listed as id@bind, and a star follows only if its bytes were stored.
        // With handles 5 and 6, bind points 0 and -1, mask 0x1 and a range that fits, the text is
        // "2,0x1,5@0*,6@-1".
        arguments += Format(",%u@%d", unsigned(handles[i].object), bindPoints[i]).c_str();
        // Bit i of the mask belongs to buffer i, so the mask can describe 32 buffers at most. A
        // negative bind point means unbound.
        if (bindPoints[i] < 0 || (dirtyMask & (1u << i)) == 0)
            continue;
        auto it = m_ConstantBuffers.find(handles[i].object);
        // A range reaching past the data is not copied and the earlier bytes stay: offset 48 with
        // size 32 ends at 80, which doesn't fit in 64 bytes of data.
        if (it == m_ConstantBuffers.end() || size_t(offsets[i]) + sizes[i] > dataSize)
            continue;
        // The whole stored content is replaced, so its length becomes the size passed here, not
        // the one logged at creation.
        it->second.assign(data + offsets[i], data + offsets[i] + sizes[i]);
        arguments += "*";
    }
    Log("UpdateComputeConstantBuffers", arguments);
}

void ComputeRecordingGfxDevice::UpdateComputeResources(const ComputeShaderResources& r)
{
    std::string arguments;
    for (int i = 0; i < r.textureCount; ++i)
        arguments += Format("t%d=tex#%u/%d;", r.textureBindPoints[i], r.textureIDs[i].m_ID, r.textureDimensions[i]).c_str();
    for (int i = 0; i < r.inBufferCount; ++i)
        arguments += Format("b%d=%u;", r.inBufferBindPoints[i], r.inBufferIDs[i]).c_str();
    for (int i = 0; i < r.outputCount; ++i)
    {
        // An output's bind point carries a flag that tells textures from buffers. It is masked off
        // before printing, so a flagged slot 2 appears as "u2=tex#...", and the flag also decides
        // which of the parallel id arrays is read.
        if ((r.outputBindPoints[i] & kComputeBindPointTextureBit) != 0)
            arguments += Format("u%u=tex#%u/%d/mip%u;", r.outputBindPoints[i] & ~kComputeBindPointTextureBit, r.outputTextureIDs[i].m_ID, r.outputDimensions[i],
                              unsigned(r.outputMipLevels[i])).c_str();
        else
            arguments += Format("u%u=%u;", r.outputBindPoints[i], r.outputBufferIDs[i]).c_str();
    }
    Log("UpdateComputeResources", arguments);
}

void ComputeRecordingGfxDevice::SetComputeProgram(ComputeProgramHandle program)
{
    Log("SetComputeProgram", Format("program#%u", unsigned(program.object)).c_str());
}

void ComputeRecordingGfxDevice::DispatchComputeProgram(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z)
{
    Log("DispatchComputeProgram", Format("program#%u,%u,%u,%u", unsigned(program.object), x, y, z).c_str());
}

void ComputeRecordingGfxDevice::DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    // The indirect form is logged under its own operation name, so counting
    // "DispatchComputeProgram" calls leaves it out.
    Log("DispatchComputeProgramIndirect", Format("program#%u,%u,%u", unsigned(program.object), argsBuffer, argsOffset).c_str());
}

std::vector<uint8_t> ComputeRecordingGfxDevice::GetComputeConstantBufferBytes(ConstantBufferHandle handle) const
{
    auto it = m_ConstantBuffers.find(handle.object);
    // Unknown, destroyed and never-updated buffers all give an empty vector. The result is a copy,
    // so later updates don't change it.
    return it != m_ConstantBuffers.end() ? it->second : std::vector<uint8_t>();
}

std::vector<RecordedGfxCall> ComputeRecordingGfxDevice::GetComputeCalls(const std::string& operation) const
{
    std::vector<RecordedGfxCall> calls;
    // The operation name must match exactly. Ray-tracing calls are found here as well, since they
    // go to the same log.
    for (const RecordedGfxCall& call : m_Log)
        if (call.operation == operation)
            calls.push_back(call);
    return calls;
}

ScopedComputeRecordingDevice::ScopedComputeRecordingDevice(const RecordingGfxDeviceOptions& options)
{
    // The caps are copied before the recording device is constructed, so the destructor can undo
    // whatever is changed in them during the scope.
    m_SavedCaps = GetGraphicsCaps();
    m_PreviousThreaded = GetThreadedGfxDevice();
    SetThreadedGfxDevice(nullptr);
    // With no device installed this stays null, and null is what the destructor puts back.
    m_PreviousMain = IsGfxDevice() ? GetUncheckedGfxDevice() : nullptr;
    m_Device = std::make_unique<ComputeRecordingGfxDevice>(options);
    SetGfxDevice(m_Device.get());
}

ScopedComputeRecordingDevice::~ScopedComputeRecordingDevice()
{
    // The previous devices are reinstalled before the recording device is destroyed, so the
    // process's device never points at a dead object. The caps come last, which also overwrites
    // any change made while the device is torn down.
    SetGfxDevice(m_PreviousMain);
    SetThreadedGfxDevice(m_PreviousThreaded);
    m_Device.reset();
    GetGraphicsCaps() = m_SavedCaps;
}
