// The recording device's ray-tracing operations (see ComputeRecordingGfxDevice.h).
// Log texts: "rtprogram#N" for programs; resource tables as
// "t<bind>=tex#<id>/<dim>;", "b<bind>=<id>;", "u<bind>=<id>;" for a buffer
// output and "u<bind>=tex#<id>/<dim>;" for a texture output; acceleration
// structures as "as#<buffer id>".
#include "Runtime/GfxDevice/Testing/ComputeRecordingGfxDevice.h"

#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <cstdio>

namespace
{
    // The prefix keeps these programs apart from the compute ones, written "program#N", in the log
    // they share.
    std::string Program(const RayTracingProgramHandle& program)
    {
        return "rtprogram#" + std::to_string(program.object);
    }
}

RayTracingProgramHandle ComputeRecordingGfxDevice::CreateRayTracingProgram(const RayTracingShaderDesc& desc)
{
    const std::string name = desc.name != nullptr ? desc.name : "";
    // The failure text set through SetFailComputeProgramsNamed applies to ray-tracing programs as
    // well, with the same substring match. A null name is treated as empty and so never matches a
    // non-empty text.
    if (!m_FailNamed.empty() && name.find(m_FailNamed) != std::string::npos)
    {
        Log("CreateRayTracingProgram", name + ",failed");
        return RayTracingProgramHandle();
    }
    RayTracingProgramHandle handle;
    // The id comes from the counter the compute objects use, so a number is not reused across
    // kinds. The program goes into a map of its own, which keeps the two live-program counts
    // separate.
    handle.object = m_NextID++;
    m_RayTracingPrograms[handle.object] = name;
    Log("CreateRayTracingProgram", name + "," + std::to_string(desc.codeSize) + "," + Program(handle));
    return handle;
}

void ComputeRecordingGfxDevice::DestroyRayTracingProgram(RayTracingProgramHandle& program)
{
    // Only valid handles are logged. The text must be built before the reset below, which clears
    // the id it prints.
    if (!program.IsValid())
        return;
    Log("DestroyRayTracingProgram", Program(program));
    m_RayTracingPrograms.erase(program.object);
    program = RayTracingProgramHandle();
}

void ComputeRecordingGfxDevice::DispatchRayTracingProgram(RayTracingProgramHandle& program, const char* rayGenName, unsigned int width, unsigned int height,
                                                          unsigned int depth)
{
    // A null ray generation name is logged as an empty field, since appending a null pointer to a
    // string is undefined. A dispatch of "Main" at 64 by 32 by 1 on program 3 reads
    // "rtprogram#3,Main,64,32,1".
    Log("DispatchRayTracingProgram", Program(program) + "," + (rayGenName != nullptr ? rayGenName : "") + "," + std::to_string(width) + "," +
                                         std::to_string(height) + "," + std::to_string(depth));
}

void ComputeRecordingGfxDevice::CreateRayTracingConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles)
{
    // These buffers land in the same map as the compute ones, so GetLiveComputeConstantBufferCount
    // includes them and GetComputeConstantBufferBytes can read them.
    CreateLoggedConstantBuffers("CreateRayTracingConstantBuffers", count, sizes, outHandles);
}

void ComputeRecordingGfxDevice::DestroyRayTracingConstantBuffers(unsigned int count, ConstantBufferHandle* handles)
{
    DestroyLoggedConstantBuffers("DestroyRayTracingConstantBuffers", count, handles);
}

void ComputeRecordingGfxDevice::SetRayTracingGlobalProperties(RayTracingProgramHandle& program, const ShaderPropertySheet& properties)
{
    std::string text = std::to_string(properties.GetPropertyCount());
    // Room for two hex digits and the terminator.
    char hex[4];
    for (int i = 0; i < properties.GetPropertyCount(); ++i)
    {
        // Properties are grouped by type, and GetTypeEnd gives the index just past a type's last
        // property. If the ends began 2, 2, 5, property 3 would pass types 0 and 1 and stop at
        // type 2; equal ends mean an empty type. The bound on the loop keeps the result within the
        // known types.
        int type = 0;
        while (type + 1 < kShaderPropertyTypeCount && properties.GetTypeEnd(type) <= i)
            ++type;
        const uint32_t desc = properties.GetDesc(i);
        // An array size of 0 marks a plain value, which still holds one element; without this its
        // bytes would be left out.
        const uint32_t elements = ShaderPropertySheet::GetDescArraySize(desc) > 0 ? ShaderPropertySheet::GetDescArraySize(desc) : 1;
        const uint8_t* value = properties.GetValueAt<uint8_t>(ShaderPropertySheet::GetDescOffset(desc));
        text += "," + std::to_string(properties.GetName(i).index) + "=";
        // Bytes are printed in memory order, so on a little-endian machine a sheet holding only
        // the float 1.0 under name index 7 gives "1,7=0000803f".
        for (uint32_t b = 0; b < elements * ShaderPropertySheet::GetElementSize(type); ++b)
        {
            std::snprintf(hex, sizeof(hex), "%02x", value[b]);
            text += hex;
        }
    }
    // Each call adds one sheet and one log entry, so the two can be matched by position.
    // ClearComputeCalls empties only the log, and after it the positions no longer line up.
    m_RayTracingGlobalSheets.push_back(text);
    Log("SetRayTracingGlobalProperties", Program(program));
}

void ComputeRecordingGfxDevice::SetRayTracingShaderResources(RayTracingProgramHandle& program, RayTracingShaderResourceScope scope,
                                                             const RayTracingShaderFunctionResources& r)
{
    std::string arguments = Program(program) + "," + std::to_string(int(scope)) + ":";
    // The longest item is a texture entry with three full-width 32-bit numbers, about 40
    // characters, so nothing is cut off.
    char item[96];
    for (int i = 0; i < r.textureCount; ++i)
    {
        std::snprintf(item, sizeof(item), "t%d=tex#%d/%d;", r.textureBindPoints[i], int(r.textureIDs[i].m_ID), r.textureDimensions[i]);
        arguments += item;
    }
    for (int i = 0; i < r.bufferCount; ++i)
    {
        std::snprintf(item, sizeof(item), "b%d=%u;", r.bufferBindPoints[i], r.bufferIDs[i]);
        arguments += item;
    }
    for (int i = 0; i < r.outputCount; ++i)
    {
        // The flag is removed up front for both branches; for a buffer output it is already clear,
        // so the number is unchanged. The test below must therefore read the original bind point,
        // not this one.
        const uint32_t bind = r.outputBindPoints[i] & ~kRayTracingBindPointTextureBit;
        if ((r.outputBindPoints[i] & kRayTracingBindPointTextureBit) != 0)
            std::snprintf(item, sizeof(item), "u%u=tex#%d/%d;", bind, int(r.outputTextureIDs[i].m_ID), r.outputDimensions[i]);
        else
            std::snprintf(item, sizeof(item), "u%u=%u;", bind, r.outputBufferIDs[i]);
        arguments += item;
    }
    Log("SetRayTracingShaderResources", arguments);
}

void ComputeRecordingGfxDevice::SetRayTracingShaderConstantBuffers(RayTracingProgramHandle& program, unsigned int count, ConstantBufferHandle* handles,
                                                                   unsigned int dirtyMask, size_t dataSize, const uint8_t* data, const unsigned int* sizes,
                                                                   const unsigned int* offsets, const int* bindPoints)
{
    char head[64];
    std::snprintf(head, sizeof(head), ",%u,0x%x", count, dirtyMask);
    std::string arguments = Program(program) + head;
    for (unsigned int i = 0; i < count; ++i)
    {
        arguments += ",";
        arguments += std::to_string(handles[i].object);
        arguments += "@";
        arguments += std::to_string(bindPoints[i]);
        // A buffer that is unbound or not dirty keeps its stored bytes and gets no star, though
        // its id and bind point are already in the text.
        if (bindPoints[i] < 0 || (dirtyMask & (1u << i)) == 0)
            continue;
        auto it = m_ConstantBuffers.find(handles[i].object);
        // The cast widens the sum where size_t is 64 bits, so a large offset can't wrap around and
        // pass the check. A range ending exactly at dataSize is accepted.
        if (it == m_ConstantBuffers.end() || size_t(offsets[i]) + sizes[i] > dataSize)
            continue;
        it->second.assign(data + offsets[i], data + offsets[i] + sizes[i]);
        arguments += "*";
    }
    Log("SetRayTracingShaderConstantBuffers", arguments);
}

void ComputeRecordingGfxDevice::SetRayTracingGeometryCount(RayTracingProgramHandle& program, unsigned int count)
{
    Log("SetRayTracingGeometryCount", Program(program) + "," + std::to_string(count));
}

void ComputeRecordingGfxDevice::SetGeometryRayTracingShaderThreadable(RayTracingProgramHandle& program, unsigned int index, GpuProgram* gpuProgram,
                                                                      const GpuProgramParameters* params, const uint8_t* paramsBuffer)
{
    // Pointers are logged only as present or null, because their addresses would differ from run
    // to run and make the text impossible to compare.
    Log("SetGeometryRayTracingShaderThreadable", Program(program) + "," + std::to_string(index) + "," + (gpuProgram != nullptr ? "program" : "null") + "," +
                                                     (params != nullptr ? "params" : "null") + "," + (paramsBuffer != nullptr ? "values" : "null"));
}

void ComputeRecordingGfxDevice::BuildRayTracingAccelerationStructures(RayTracingAccelerationStructure& structure)
{
    // Zero stands for a structure not built yet. With the counter at 9, the first build logs as#9
    // and moves the counter to 10; a rebuild logs as#9 again and takes no id.
    if (structure.bufferID == 0)
        structure.bufferID = ComputeBufferID(m_NextID++);
    Log("BuildRayTracingAccelerationStructures", "as#" + std::to_string(structure.bufferID));
}

void ComputeRecordingGfxDevice::UpdateRayTracingAccelerationStructures(RayTracingAccelerationStructure& structure)
{
    // An update assigns no id, so a structure whose buffer id is still 0 is logged as "as#0".
    Log("UpdateRayTracingAccelerationStructures", "as#" + std::to_string(structure.bufferID));
}
