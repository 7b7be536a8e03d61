// The threaded client's ray-tracing operations and the worker's side of
// their commands. Programs are holders (ClientRayTracingHolders.h),
// constant buffers the compute holders (ClientComputeHolders.h); whatever
// the caller points at is copied into the command, since the caller's
// memory only lives through the call.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/RayTracingShaderTypes.h"
#include "Runtime/GfxDevice/threaded/ClientComputeHolders.h"
#include "Runtime/GfxDevice/threaded/ClientRayTracingHolders.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderSubProgram.h"

#include <cstring>

namespace
{
    // One entry of a SetRayTracingShaderConstantBuffers command.
    struct RayTracingConstantBufferEntry
    {
        // The holder goes into the stream, not the device's own handle: that handle is read from
        // the holder when the command plays, after the commands ahead of it have played.
        ClientConstantBufferHolder* holder;
        uint32_t offset;
        uint32_t size;
        int32_t bindPoint;
    };

    // Writes no bytes at all for a count of zero or less, so the count must go into the stream
    // ahead of the array. GetArray makes the same test with the same element size and alignment of
    // 4; change the two together.
    template<class T>
    void PutArray(GfxCommandWriter& writer, const T* values, int count)
    {
        if (count > 0)
            writer.PutBytes(values, uint32_t(sizeof(T)) * uint32_t(count), 4);
    }

    // Returns a pointer into the stream's memory, not a copy, so it is only good while the reader
    // keeps those bytes. A count of zero or less reads nothing and gives null.
    template<class T>
    const T* GetArray(GfxStreamReader& reader, int count)
    {
        return count > 0 ? static_cast<const T*>(reader.GetBytes(uint32_t(sizeof(T)) * uint32_t(count), 4)) : nullptr;
    }

    // Reads a text written as its length (with the terminator) and bytes
    // into `out`; empty when the length is 0.
    void GetName(GfxStreamReader& r, uint64_t length, char* out, size_t outSize)
    {
        out[0] = '\0';
        if (length == 0)
            return;
        if (const char* text = static_cast<const char*>(r.GetText(uint32_t(length))))
        {
            // The length counts the terminator. With a 256-byte buffer, a length of 7 copies 7
            // bytes, while a length of 300 copies 255 and the name is cut there. The zero written
            // at out[n] ends the text in both cases.
            const size_t n = length < outSize ? size_t(length) : outSize - 1;
            std::memcpy(out, text, n);
            out[n] = '\0';
        }
    }
}

// The handle is the address of a holder made here, so it can be returned before the device has a
// program. When serializing, the worker fills holder->real as the command plays; otherwise it is
// filled before the return.
RayTracingProgramHandle GfxDeviceClient::CreateRayTracingProgram(const RayTracingShaderDesc& desc)
{
    ClientRayTracingProgramHolder* holder = ZELTO_NEW(ClientRayTracingProgramHolder, kMemGfxThread)();
    RayTracingProgramHandle handle;
    handle.object = reinterpret_cast<uintptr_t>(holder);
    if (!m_Serialize)
    {
        holder->real = m_Real->CreateRayTracingProgram(desc);
        if (!holder->real.IsValid())
        {
            // The caller learns of the refusal as from the device itself.
            ZELTO_DELETE(holder, kMemGfxThread);
            return RayTracingProgramHandle();
        }
        return handle;
    }
    // Playing the creation a second time would put a second program into the same holder and lose
    // the first one's handle.
    MarkNotReusable();
    // Null and empty names stay distinct: null gives 0 and no text, an empty string gives 1 for
    // its terminator. The worker turns a length of 0 back into a null name.
    const uint64_t nameLength = desc.name != nullptr ? std::strlen(desc.name) + 1 : 0;
    const uint64_t codeSize = desc.code != nullptr ? desc.codeSize : 0;
    m_Writer->PutCommand(kGfxCmd_CreateRayTracingProgram);
    // The worker reads in this same order: holder, both lengths, the name if there is one, then
    // the code. The lengths come first because the reader needs them to know how much follows.
    m_Writer->PutPointer(holder);
    m_Writer->PutU64(nameLength);
    m_Writer->PutU64(codeSize);
    if (nameLength != 0)
        m_Writer->PutText(desc.name, uint32_t(nameLength));
    m_Writer->PutDataBlock(desc.code, uint32_t(codeSize), false);
    m_Writer->Publish();
    // The device has not necessarily tried to create the program yet, so a valid handle here does
    // not mean it was accepted. A refusal shows only in holder->real, on the worker's side.
    return handle;
}

void GfxDeviceClient::DestroyRayTracingProgram(RayTracingProgramHandle& program)
{
    ClientRayTracingProgramHolder* holder = RayTracingHolder(program);
    if (holder == nullptr)
        return;
    // Cleared in both modes before the holder goes away, so a second destroy through the same
    // handle finds no holder and returns. Copies of the handle held elsewhere are not cleared.
    program = RayTracingProgramHandle();
    if (m_Serialize)
    {
        // Commands already in the stream may still point at the holder, so it cannot be deleted
        // here. The worker deletes it when this command plays, after the ones written before it.
        m_Writer->PutCommand(kGfxCmd_DestroyRayTracingProgram);
        m_Writer->PutPointer(holder);
        m_Writer->Publish();
        return;
    }
    m_Real->DestroyRayTracingProgram(holder->real);
    ZELTO_DELETE(holder, kMemGfxThread);
}

// Takes the direct route with the holder's real handle, or writes the size and the name into the
// stream. An invalid program makes the call do nothing.
void GfxDeviceClient::DispatchRayTracingProgram(RayTracingProgramHandle& program, const char* rayGenName, unsigned int width, unsigned int height,
                                                unsigned int depth)
{
    ClientRayTracingProgramHolder* holder = RayTracingHolder(program);
    if (holder == nullptr)
        return;
    if (!m_Serialize)
    {
        m_Real->DispatchRayTracingProgram(holder->real, rayGenName, width, height, depth);
        return;
    }
    const uint64_t nameLength = rayGenName != nullptr ? std::strlen(rayGenName) + 1 : 0;
    m_Writer->PutCommand(kGfxCmd_DispatchRayTracingProgram);
    m_Writer->PutPointer(holder);
    m_Writer->PutU32(width);
    m_Writer->PutU32(height);
    m_Writer->PutU32(depth);
    // The name goes last, behind its length, and is sent with its terminator. A null name sends
    // length 0 and no text, and reaches the device as null again.
    m_Writer->PutU64(nameLength);
    if (nameLength != 0)
        m_Writer->PutText(rayGenName, uint32_t(nameLength));
    m_Writer->Publish();
}

void GfxDeviceClient::CreateRayTracingConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles)
{
    // The shared helper gets the command id for the serialized route and the device method for the
    // direct one. The worker's counterpart for this id is PlayConstantBufferHolders.
    CreateConstantBufferHolders("CreateRayTracingConstantBuffers", kGfxCmd_CreateRayTracingConstantBuffers, &GfxDevice::CreateRayTracingConstantBuffers,
                                count, sizes, outHandles);
}

void GfxDeviceClient::DestroyRayTracingConstantBuffers(unsigned int count, ConstantBufferHandle* handles)
{
    DestroyConstantBufferHolders("DestroyRayTracingConstantBuffers", kGfxCmd_DestroyRayTracingConstantBuffers,
                                 &GfxDevice::DestroyRayTracingConstantBuffers, count, handles);
}

// Sends a flattened copy of the sheet, so the caller may change or free its own as soon as the
// call returns. The worker rebuilds a temporary sheet from the bytes.
void GfxDeviceClient::SetRayTracingGlobalProperties(RayTracingProgramHandle& program, const ShaderPropertySheet& properties)
{
    ClientRayTracingProgramHolder* holder = RayTracingHolder(program);
    if (holder == nullptr)
        return;
    if (!m_Serialize)
    {
        m_Real->SetRayTracingGlobalProperties(holder->real, properties);
        return;
    }
    // The flat form travels as a data block: a global sheet may be larger
    // than one piece of the stream.
    dynamic_array<uint8_t, 4> flat(kMemTempAlloc);
    // Sized exactly by the sheet itself and left uninitialized, since SerializeTo fills it on the
    // next line. The sheet must not change between the two calls.
    flat.resize_uninitialized(properties.GetSerializeSize());
    properties.SerializeTo(flat.data());
    // This method does not publish by itself, unlike the dispatch, which ends with a Publish.
    m_Writer->PutCommand(kGfxCmd_SetRayTracingGlobalProperties);
    m_Writer->PutPointer(holder);
    m_Writer->PutU64(flat.size());
    m_Writer->PutDataBlock(flat.data(), uint32_t(flat.size()), false);
}

void GfxDeviceClient::SetRayTracingShaderResources(RayTracingProgramHandle& program, RayTracingShaderResourceScope scope,
                                                   const RayTracingShaderFunctionResources& r)
{
    ClientRayTracingProgramHolder* holder = RayTracingHolder(program);
    if (holder == nullptr)
        return;
    if (!m_Serialize)
    {
        m_Real->SetRayTracingShaderResources(holder->real, scope, r);
        return;
    }
    // Three groups follow, each a count and then its arrays. Two textures give the count 2 and
    // three arrays of two elements; no textures give just the count 0. The worker sizes each array
    // by the count read before it, so a new array must be added on both sides at the same place.
    m_Writer->PutCommand(kGfxCmd_SetRayTracingShaderResources);
    m_Writer->PutPointer(holder);
    m_Writer->PutI32(int32_t(scope));
    m_Writer->PutI32(r.textureCount);
    PutArray(*m_Writer, r.textureIDs, r.textureCount);
    PutArray(*m_Writer, r.textureDimensions, r.textureCount);
    PutArray(*m_Writer, r.textureBindPoints, r.textureCount);
    m_Writer->PutI32(r.bufferCount);
    PutArray(*m_Writer, r.bufferIDs, r.bufferCount);
    PutArray(*m_Writer, r.bufferBindPoints, r.bufferCount);
    m_Writer->PutI32(r.outputCount);
    // The output arrays are all outputCount long: a buffer ID and a texture ID are sent for each
    // output.
    PutArray(*m_Writer, r.outputBindPoints, r.outputCount);
    PutArray(*m_Writer, r.outputBufferIDs, r.outputCount);
    PutArray(*m_Writer, r.outputTextureIDs, r.outputCount);
    PutArray(*m_Writer, r.outputDimensions, r.outputCount);
}

void GfxDeviceClient::SetRayTracingShaderConstantBuffers(RayTracingProgramHandle& program, unsigned int count, ConstantBufferHandle* handles,
                                                         unsigned int dirtyMask, size_t dataSize, const uint8_t* data, const unsigned int* sizes,
                                                         const unsigned int* offsets, const int* bindPoints)
{
    ClientRayTracingProgramHolder* holder = RayTracingHolder(program);
    // The count is checked before anything is written or copied, because both the direct route
    // here and the worker use arrays of kMaxClientConstantBuffersPerCall entries.
    if (holder == nullptr || count == 0 || !CheckClientConstantBufferCount("SetRayTracingShaderConstantBuffers", count))
        return;
    if (!m_Serialize)
    {
        // The device knows only its own handles, so the holders are swapped for them here. An
        // entry without a holder keeps its default handle and still holds its place, so index i
        // keeps matching sizes[i], offsets[i] and bindPoints[i].
        ConstantBufferHandle real[kMaxClientConstantBuffersPerCall];
        for (unsigned int i = 0; i < count; ++i)
            if (ClientConstantBufferHolder* cb = ConstantBufferHolder(handles[i]))
                real[i] = cb->real;
        m_Real->SetRayTracingShaderConstantBuffers(holder->real, count, real, dirtyMask, dataSize, data, sizes, offsets, bindPoints);
        return;
    }
    // Null data is sent as size 0 whatever dataSize says, so the size never promises bytes that
    // are not there.
    const uint64_t size = data != nullptr ? dataSize : 0;
    m_Writer->PutCommand(kGfxCmd_SetRayTracingShaderConstantBuffers);
    m_Writer->PutPointer(holder);
    m_Writer->PutU32(count);
    m_Writer->PutU32(dirtyMask);
    // One record per buffer, aligned to 8 because it starts with a pointer. The fields go in the
    // struct's order, offset before size, while the parameters list sizes before offsets.
    for (unsigned int i = 0; i < count; ++i)
        m_Writer->PutRecord(RayTracingConstantBufferEntry{ ConstantBufferHolder(handles[i]), offsets[i], sizes[i], bindPoints[i] }, 8);
    m_Writer->PutU64(size);
    m_Writer->PutDataBlock(data, uint32_t(size), false);
}

void GfxDeviceClient::SetRayTracingGeometryCount(RayTracingProgramHandle& program, unsigned int count)
{
    ClientRayTracingProgramHolder* holder = RayTracingHolder(program);
    if (holder == nullptr)
        return;
    if (!m_Serialize)
    {
        m_Real->SetRayTracingGeometryCount(holder->real, count);
        return;
    }
    m_Writer->PutCommand(kGfxCmd_SetRayTracingGeometryCount);
    m_Writer->PutPointer(holder);
    m_Writer->PutU32(count);
}

// Three routes. A direct device that is not threadable gets the sheets themselves. A direct
// threadable device gets values prepared here. When serializing, the same prepared values go
// through the stream, so the worker never reads the sheets.
void GfxDeviceClient::SetGeometryRayTracingShaderMainThread(RayTracingProgramHandle& program, unsigned int index, const SubProgram* subProgram,
                                                            const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties)
{
    ClientRayTracingProgramHolder* holder = RayTracingHolder(program);
    if (holder == nullptr)
        return;
    if (!m_Serialize && !m_Real->IsThreadable())
    {
        // A device that takes the main-thread form prepares the values itself.
        m_Real->SetGeometryRayTracingShaderMainThread(holder->real, index, subProgram, localProperties, globalProperties);
        return;
    }
    // The threadable form: the sub-program's GPU program and its values
    // prepared now, from the sheets as they are at the call.
    GpuProgram* gpuProgram = subProgram != nullptr ? subProgram->GetGpuProgram() : nullptr;
    // The parameters are used only when there is a GPU program. Without one, program, parameters
    // and values all go on as null, and the device is still called for this index.
    const GpuProgramParameters* params = gpuProgram != nullptr ? &subProgram->GetParams() : nullptr;
    // The scratch buffer is a member reused from call to call, so it is emptied first; otherwise
    // values of an earlier geometry would stay in front.
    m_PrepareScratch.clear();
    if (params != nullptr)
        params->PrepareValues(localProperties, globalProperties, m_PrepareScratch, 0, nullptr, nullptr);
    // No values travel as null, in every mode alike.
    const uint32_t size = params != nullptr ? uint32_t(m_PrepareScratch.size()) : 0;
    const uint8_t* values = size != 0 ? m_PrepareScratch.data() : nullptr;
    if (!m_Serialize)
    {
        // The cast holds because the test at the top has already sent devices that are not
        // threadable another way.
        static_cast<GfxThreadableDevice*>(m_Real)->SetGeometryRayTracingShaderThreadable(holder->real, index, gpuProgram, params, values);
        return;
    }
    // The values come from the sheets as they are now: a recording that
    // replays them later would carry stale values.
    MarkNotReusable();
    m_Writer->PutCommand(kGfxCmd_SetGeometryRayTracingShaderMainThread);
    m_Writer->PutPointer(holder);
    m_Writer->PutU32(index);
    // The program and its parameters go as plain pointers, not copies: both must stay alive until
    // the worker has played this command. Only the values are copied.
    m_Writer->PutPointer(gpuProgram);
    m_Writer->PutPointer(params);
    // This size is written as 32 bits, unlike the 64-bit sizes of the other commands here, and the
    // worker reads it with GetU32. Changing one side alone would shift everything read after it.
    m_Writer->PutU32(size);
    m_Writer->PutDataBlock(values, size, false);
    m_Writer->Publish();
}

void GfxDeviceClient::BuildRayTracingAccelerationStructures(RayTracingAccelerationStructure& structure)
{
    // Marked ahead of the mode test, so it applies on both routes: the command holds the address
    // of the caller's structure, which a later replay could not count on.
    MarkNotReusable();
    if (!m_Serialize)
    {
        m_Real->BuildRayTracingAccelerationStructures(structure);
        return;
    }
    // The device writes the structure's identity: the caller reads it
    // when the call returns, so the worker answers first.
    if (!CanWaitForWorker("BuildRayTracingAccelerationStructures"))
        return;
    m_Writer->PutCommand(kGfxCmd_BuildRayTracingAccelerationStructures);
    // The address alone is enough, because the caller stays blocked until the worker has replied
    // and so the structure outlives the command.
    m_Writer->PutPointer(&structure);
    WritePublishAndWait();
}

void GfxDeviceClient::UpdateRayTracingAccelerationStructures(RayTracingAccelerationStructure& structure)
{
    MarkNotReusable();
    if (!m_Serialize)
    {
        m_Real->UpdateRayTracingAccelerationStructures(structure);
        return;
    }
    // As a build: the device may write the structure.
    if (!CanWaitForWorker("UpdateRayTracingAccelerationStructures"))
        return;
    // Same payload as the build and the same reply; the worker tells the two apart by the command
    // id.
    m_Writer->PutCommand(kGfxCmd_UpdateRayTracingAccelerationStructures);
    m_Writer->PutPointer(&structure);
    WritePublishAndWait();
}

// ---- the worker's side ----------------------------------------------------------------------

bool PlayClientRayTracingCommand(uint32_t id, GfxStreamReader& r, GfxDevice& d, bool& reply)
{
    reply = false;
    switch (id)
    {
    case kGfxCmd_CreateRayTracingProgram:
    {
        auto* holder = r.GetPointer<ClientRayTracingProgramHolder>();
        const uint64_t nameLength = r.GetU64();
        const uint64_t codeSize = r.GetU64();
        // The name is copied: the code block may give the name's bytes back.
        char name[256];
        GetName(r, nameLength, name, sizeof(name));
        RayTracingShaderDesc desc;
        desc.name = nameLength != 0 ? name : nullptr;
        // The code is read before the holder is tested, so the stream moves past it either way.
        desc.code = static_cast<const uint8_t*>(r.GetDataBlock(uint32_t(codeSize), false));
        desc.codeSize = size_t(codeSize);
        if (holder != nullptr)
            holder->real = d.CreateRayTracingProgram(desc);
        return true;
    }
    case kGfxCmd_DestroyRayTracingProgram:
        if (auto* holder = r.GetPointer<ClientRayTracingProgramHolder>())
        {
            // The device's program goes first, since its handle is stored in the holder deleted
            // next.
            d.DestroyRayTracingProgram(holder->real);
            ZELTO_DELETE(holder, kMemGfxThread);
        }
        return true;
    case kGfxCmd_DispatchRayTracingProgram:
    {
        auto* holder = r.GetPointer<ClientRayTracingProgramHolder>();
        const uint32_t width = r.GetU32();
        const uint32_t height = r.GetU32();
        const uint32_t depth = r.GetU32();
        const uint64_t nameLength = r.GetU64();
        char name[256];
        GetName(r, nameLength, name, sizeof(name));
        if (holder != nullptr)
            d.DispatchRayTracingProgram(holder->real, nameLength != 0 ? name : nullptr, width, height, depth);
        return true;
    }
    case kGfxCmd_CreateRayTracingConstantBuffers:
    case kGfxCmd_DestroyRayTracingConstantBuffers:
        // Both ids share one player; the flag is true for a creation and false for a destruction
        // and picks between the two device methods.
        PlayConstantBufferHolders(r, d, id == kGfxCmd_CreateRayTracingConstantBuffers, &GfxDevice::CreateRayTracingConstantBuffers,
                                  &GfxDevice::DestroyRayTracingConstantBuffers);
        return true;
    case kGfxCmd_SetRayTracingGlobalProperties:
    {
        auto* holder = r.GetPointer<ClientRayTracingProgramHolder>();
        const uint64_t size = r.GetU64();
        const void* flat = r.GetDataBlock(uint32_t(size), false);
        // A view of the flat form: used before the block is given back.
        ShaderPropertySheet sheet(kMemTempAlloc);
        // By now the block has been read in full, so a damaged sheet costs only this command: an
        // error is logged, the device is not called and the next command plays normally.
        if (flat == nullptr || !sheet.SerializeFromExternal(flat, size_t(size)))
            ErrorString("SetRayTracingGlobalProperties: the property sheet in the command stream is damaged");
        else if (holder != nullptr)
            d.SetRayTracingGlobalProperties(holder->real, sheet);
        return true;
    }
    case kGfxCmd_SetRayTracingShaderResources:
    {
        // The arrays are read in place: the command has no data block, so
        // nothing read here is given back before the call.
        auto* holder = r.GetPointer<ClientRayTracingProgramHolder>();
        // The scope was widened to a signed 32-bit value for the stream and is turned back here.
        const RayTracingShaderResourceScope scope = RayTracingShaderResourceScope(r.GetI32());
        RayTracingShaderFunctionResources res;
        res.textureCount = r.GetI32();
        // Each array is null when its count is 0, and its element type must have the same size as
        // the one the client passed to PutArray.
        res.textureIDs = GetArray<TextureID>(r, res.textureCount);
        res.textureDimensions = GetArray<int32_t>(r, res.textureCount);
        res.textureBindPoints = GetArray<int32_t>(r, res.textureCount);
        res.bufferCount = r.GetI32();
        res.bufferIDs = GetArray<ComputeBufferID>(r, res.bufferCount);
        res.bufferBindPoints = GetArray<int32_t>(r, res.bufferCount);
        res.outputCount = r.GetI32();
        res.outputBindPoints = GetArray<uint32_t>(r, res.outputCount);
        res.outputBufferIDs = GetArray<ComputeBufferID>(r, res.outputCount);
        res.outputTextureIDs = GetArray<TextureID>(r, res.outputCount);
        res.outputDimensions = GetArray<int32_t>(r, res.outputCount);
        if (holder != nullptr)
            d.SetRayTracingShaderResources(holder->real, scope, res);
        return true;
    }
    case kGfxCmd_SetRayTracingShaderConstantBuffers:
    {
        auto* holder = r.GetPointer<ClientRayTracingProgramHolder>();
        const uint32_t count = r.GetU32();
        const uint32_t dirtyMask = r.GetU32();
        ConstantBufferHandle real[kMaxClientConstantBuffersPerCall];
        unsigned int offsets[kMaxClientConstantBuffersPerCall] = {}, sizes[kMaxClientConstantBuffersPerCall] = {};
        int bindPoints[kMaxClientConstantBuffersPerCall] = {};
        // Runs over the full count, not the array size: records beyond the limit are still read
        // and then dropped, so that the data size behind them is found. With a count one above the
        // limit, the last record is skipped and `used` becomes the limit.
        for (uint32_t i = 0; i < count; ++i)
        {
            const RayTracingConstantBufferEntry entry = r.GetRecord<RayTracingConstantBufferEntry>(8);
            if (i >= kMaxClientConstantBuffersPerCall)
                continue;
            // Resolved only now, as the buffer's own creation command may have been played just
            // before this one. A null holder leaves the default handle in its slot.
            if (entry.holder != nullptr)
                real[i] = entry.holder->real;
            offsets[i] = entry.offset;
            sizes[i] = entry.size;
            bindPoints[i] = entry.bindPoint;
        }
        const uint64_t dataSize = r.GetU64();
        const uint8_t* data = static_cast<const uint8_t*>(r.GetDataBlock(uint32_t(dataSize), false));
        const uint32_t used = count < kMaxClientConstantBuffersPerCall ? count : uint32_t(kMaxClientConstantBuffersPerCall);
        if (holder != nullptr)
            d.SetRayTracingShaderConstantBuffers(holder->real, used, real, dirtyMask, size_t(dataSize), data, sizes, offsets, bindPoints);
        return true;
    }
    case kGfxCmd_SetRayTracingGeometryCount:
    {
        auto* holder = r.GetPointer<ClientRayTracingProgramHolder>();
        const uint32_t count = r.GetU32();
        if (holder != nullptr)
            d.SetRayTracingGeometryCount(holder->real, count);
        return true;
    }
    case kGfxCmd_SetGeometryRayTracingShaderMainThread:
    {
        auto* holder = r.GetPointer<ClientRayTracingProgramHolder>();
        const uint32_t index = r.GetU32();
        auto* gpuProgram = r.GetPointer<GpuProgram>();
        auto* params = r.GetPointer<const GpuProgramParameters>();
        const uint32_t size = r.GetU32();
        // With size 0 the client sent no values, which stands for a sub-program without any values
        // to set.
        const uint8_t* values = static_cast<const uint8_t*>(r.GetDataBlock(size, false));
        // A device that is not threadable cannot take prepared values: the
        // render worker drives threadable devices only.
        if (holder != nullptr && d.IsThreadable())
            static_cast<GfxThreadableDevice&>(d).SetGeometryRayTracingShaderThreadable(holder->real, index, gpuProgram, params, values);
        return true;
    }
    case kGfxCmd_BuildRayTracingAccelerationStructures:
    case kGfxCmd_UpdateRayTracingAccelerationStructures:
        if (auto* structure = r.GetPointer<RayTracingAccelerationStructure>())
        {
            if (id == kGfxCmd_BuildRayTracingAccelerationStructures)
                d.BuildRayTracingAccelerationStructures(*structure);
            else
                d.UpdateRayTracingAccelerationStructures(*structure);
        }
        // Set even when the pointer is null: the client is blocked in WritePublishAndWait and
        // needs the answer whether or not the device was called.
        reply = true;
        return true;
    default:
        // Not a ray-tracing command: nothing has been read from the stream and `reply` is false.
        return false;
    }
}
