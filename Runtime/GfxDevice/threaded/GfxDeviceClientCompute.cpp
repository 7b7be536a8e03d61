// The threaded client's compute operations, sparse textures and mapped
// constant buffers' unmapping, and the worker's side of their commands.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/threaded/ClientComputeHolders.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

namespace
{
    // One entry of an UpdateComputeConstantBuffers command.
    struct ConstantBufferUpdateEntry
    {
        // The client-side holder, not a device handle: the worker reads holder->real when it plays
        // the entry, by which time an earlier create command in the same stream has filled it.
        // Null for a handle that has no holder.
        ClientConstantBufferHolder* holder;
        uint32_t offset;
        uint32_t size;
        int32_t bindIndex;
    };

    // Writes the bare elements without their count, so the caller has to write the count first for
    // GetArray to know how much to read. A count of zero or less writes nothing, and GetArray
    // tests the same condition; if the two differed, the reads that follow would start at the
    // wrong place.
    template<class T>
    void PutArray(GfxCommandWriter& writer, const T* values, int count)
    {
        if (count > 0)
            writer.PutBytes(values, uint32_t(sizeof(T)) * uint32_t(count), 4);
    }

    // The counterpart of PutArray: element type, count and the alignment of 4 must match the
    // write. The result points at the bytes the reader hands out rather than at a copy, and is
    // null when the count is zero or less.
    template<class T>
    const T* GetArray(GfxStreamReader& reader, int count)
    {
        return count > 0 ? static_cast<const T*>(reader.GetBytes(uint32_t(sizeof(T)) * uint32_t(count), 4)) : nullptr;
    }

}

// Guards the fixed-size local arrays that the client functions and the worker's playback both size
// with the same constant. A count equal to the limit passes; one more logs the operation's name
// and returns false, and the callers here then return before they touch a handle or write a
// command.
bool CheckClientConstantBufferCount(const char* operation, unsigned int count)
{
    if (count <= kMaxClientConstantBuffersPerCall)
        return true;
    ErrorStringMsg("%s: %u constant buffers in one call, at most %d: nothing was done", operation, count, int(kMaxClientConstantBuffersPerCall));
    return false;
}

// The handle given out holds the address of a client holder, not the device's own handle, so it
// can be returned before the real program exists. Other calls turn it back with ComputeHolder and
// pass holder->real to the device. When serialising, the caller gets a valid handle at once and
// the device's answer ends up in holder->real on the worker.
ComputeProgramHandle GfxDeviceClient::CreateComputeProgram(const uint8_t* code, size_t codeSize, const char* name)
{
    ClientComputeProgramHolder* holder = ZELTO_NEW(ClientComputeProgramHolder, kMemGfxThread)();
    ComputeProgramHandle handle;
    handle.object = reinterpret_cast<uintptr_t>(holder);
    if (!m_Serialize)
    {
        holder->real = m_Real->CreateComputeProgram(code, codeSize, name);
        if (!holder->real.IsValid())
        {
            // The caller learns of the refusal as from the device itself.
            ZELTO_DELETE(holder, kMemGfxThread);
            return ComputeProgramHandle();
        }
        return handle;
    }
    // Playing this command fills one particular holder, so a recording that contains it must not
    // be played again.
    MarkNotReusable();
    // Counts the terminator, which keeps a missing name apart from an empty one: null gives 0, ""
    // gives 1 and "blur" gives 5. The worker passes a null name to the device for 0.
    const uint64_t nameLength = name != nullptr ? std::strlen(name) + 1 : 0;
    // The order is fixed by the worker's case: holder, both lengths, then the name's bytes if
    // there are any, then the code. The lengths come first because the reader needs them to take
    // the two variable parts.
    m_Writer->PutCommand(kGfxCmd_CreateComputeProgram);
    m_Writer->PutPointer(holder);
    m_Writer->PutU64(nameLength);
    m_Writer->PutU64(codeSize);
    if (nameLength != 0)
        m_Writer->PutText(name, uint32_t(nameLength));
    m_Writer->PutDataBlock(code, uint32_t(codeSize), false);
    m_Writer->Publish();
    return handle;
}

void GfxDeviceClient::DestroyComputeProgram(ComputeProgramHandle& program)
{
    ClientComputeProgramHolder* holder = ComputeHolder(program);
    if (holder == nullptr)
        return;
    // Cleared through the reference before the holder goes away, so the caller's handle no longer
    // leads to it. Copies of the handle held elsewhere are not cleared and must not be used after
    // this call.
    program = ComputeProgramHandle();
    if (m_Serialize)
    {
        // The holder is left to the worker to delete. Commands written earlier may still name it,
        // and they play before this one does.
        m_Writer->PutCommand(kGfxCmd_DestroyComputeProgram);
        m_Writer->PutPointer(holder);
        m_Writer->Publish();
        return;
    }
    m_Real->DestroyComputeProgram(holder->real);
    ZELTO_DELETE(holder, kMemGfxThread);
}

void GfxDeviceClient::ResolveComputeProgramResources(ComputeProgramHandle program, ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>& constantBuffers,
                                                     dynamic_array<ComputeShaderParam>& uniforms, bool preResolved)
{
    ClientComputeProgramHolder* holder = ComputeHolder(program);
    if (holder == nullptr)
        return;
    if (!m_Serialize)
    {
        m_Real->ResolveComputeProgramResources(holder->real, kernel, constantBuffers, uniforms, preResolved);
        return;
    }
    // The command carries the addresses of the caller's kernel and arrays, which the worker hands
    // to the device by reference. They have to stay alive and untouched until the reply, hence the
    // wait. Where waiting is not possible, the call returns with the three left as they were.
    if (!CanWaitForWorker("ResolveComputeProgramResources"))
        return;
    m_Writer->PutCommand(kGfxCmd_ResolveComputeProgramResources);
    m_Writer->PutPointer(holder);
    m_Writer->PutPointer(&kernel);
    m_Writer->PutPointer(&constantBuffers);
    m_Writer->PutPointer(&uniforms);
    m_Writer->PutBool(preResolved);
    WritePublishAndWait();
}

// Shared body for creating constant buffers: the caller supplies the command to write and the
// device method to use when passing through. It makes one holder per buffer and hands out their
// addresses as handles, then either fills the real handles now or leaves that to
// PlayConstantBufferHolders. If the count is refused, outHandles is not written.
void GfxDeviceClient::CreateConstantBufferHolders(const char* operation, GfxCommand command, CreateConstantBuffersCall create, unsigned int count,
                                                  const unsigned int* sizes, ConstantBufferHandle* outHandles)
{
    if (!CheckClientConstantBufferCount(operation, count))
        return;
    ClientConstantBufferHolder* holders[kMaxClientConstantBuffersPerCall] = {};
    for (unsigned int i = 0; i < count; ++i)
    {
        holders[i] = ZELTO_NEW(ClientConstantBufferHolder, kMemGfxThread)();
        // The command carries holder pointers without sizes; the worker reads the size back from
        // here, so it must be set before the command is written.
        holders[i]->size = sizes[i];
        outHandles[i].object = reinterpret_cast<uintptr_t>(holders[i]);
    }
    if (!m_Serialize)
    {
        ConstantBufferHandle real[kMaxClientConstantBuffersPerCall];
        (m_Real->*create)(count, sizes, real);
        for (unsigned int i = 0; i < count; ++i)
            holders[i]->real = real[i];
        return;
    }
    m_Writer->PutCommand(command);
    m_Writer->PutU32(count);
    for (unsigned int i = 0; i < count; ++i)
        m_Writer->PutPointer(holders[i]);
    m_Writer->Publish();
}

// Shared body for destroying constant buffers, the reverse of CreateConstantBufferHolders. A
// handle without a holder is tolerated, but a holder must not appear twice in one call, since it
// is deleted where it is met. If the count is refused, the handles stay as they were and remain
// usable.
void GfxDeviceClient::DestroyConstantBufferHolders(const char* operation, GfxCommand command, DestroyConstantBuffersCall destroy, unsigned int count,
                                                   ConstantBufferHandle* handles)
{
    if (!CheckClientConstantBufferCount(operation, count))
        return;
    if (m_Serialize)
    {
        m_Writer->PutCommand(command);
        m_Writer->PutU32(count);
        // One pointer is written per handle, null ones included, so that the number of pointers
        // agrees with the count before them. The worker skips the nulls.
        for (unsigned int i = 0; i < count; ++i)
            m_Writer->PutPointer(ConstantBufferHolder(handles[i]));
        m_Writer->Publish();
    }
    else
    {
        ConstantBufferHandle real[kMaxClientConstantBuffersPerCall];
        // The real handles are packed together, leaving out those without a holder: for handles A,
        // empty, B the device gets A, B and a count of 2. The real handle is copied out before its
        // holder is deleted.
        unsigned int realCount = 0;
        for (unsigned int i = 0; i < count; ++i)
            if (ClientConstantBufferHolder* holder = ConstantBufferHolder(handles[i]))
            {
                real[realCount++] = holder->real;
                ZELTO_DELETE(holder, kMemGfxThread);
            }
        if (realCount != 0)
            (m_Real->*destroy)(realCount, real);
    }
    // Done in both modes. When serialising, the holders now belong to the command, and the worker
    // may delete them at any time after the publish.
    for (unsigned int i = 0; i < count; ++i)
        handles[i] = ConstantBufferHandle();
}

void GfxDeviceClient::CreateComputeConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles)
{
    CreateConstantBufferHolders("CreateComputeConstantBuffers", kGfxCmd_CreateComputeConstantBuffers, &GfxDevice::CreateComputeConstantBuffers, count,
                                sizes, outHandles);
}

void GfxDeviceClient::DestroyComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles)
{
    DestroyConstantBufferHolders("DestroyComputeConstantBuffers", kGfxCmd_DestroyComputeConstantBuffers, &GfxDevice::DestroyComputeConstantBuffers,
                                 count, handles);
}

void GfxDeviceClient::UpdateComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize, const uint8_t* data,
                                                   const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints)
{
    if (count == 0 || !CheckClientConstantBufferCount("UpdateComputeConstantBuffers", count))
        return;
    if (!m_Serialize)
    {
        // Unlike in the destroy path, nothing is packed here: sizes, offsets and bindPoints are
        // parallel arrays, so real[i] has to keep its index. With handles A, empty, B the device
        // gets a count of 3 and a default handle at index 1.
        ConstantBufferHandle real[kMaxClientConstantBuffersPerCall];
        for (unsigned int i = 0; i < count; ++i)
            if (ClientConstantBufferHolder* holder = ConstantBufferHolder(handles[i]))
                real[i] = holder->real;
        m_Real->UpdateComputeConstantBuffers(count, real, dirtyMask, dataSize, data, sizes, offsets, bindPoints);
        return;
    }
    m_Writer->PutCommand(kGfxCmd_UpdateComputeConstantBuffers);
    m_Writer->PutU32(count);
    m_Writer->PutU32(dirtyMask);
    // The four parallel arrays travel as one record per buffer, and the worker splits them up
    // again. The alignment of 8 suits the pointer in the entry and has to be the same in the
    // worker's GetRecord.
    for (unsigned int i = 0; i < count; ++i)
        m_Writer->PutRecord(ConstantBufferUpdateEntry{ ConstantBufferHolder(handles[i]), offsets[i], sizes[i], bindPoints[i] }, 8);
    m_Writer->PutU64(dataSize);
    m_Writer->PutDataBlock(data, uint32_t(dataSize), false);
}

void GfxDeviceClient::UpdateComputeResources(const ComputeShaderResources& r)
{
    if (!m_Serialize)
    {
        m_Real->UpdateComputeResources(r);
        return;
    }
    // Four groups, each a count followed by its arrays, with no names or tags in the stream: the
    // worker's case reads the same fields in the same order, so a field added here must be added
    // there at the same place. With a textureCount of 2, the value 2 is followed by four arrays of
    // two elements; with 0, the next value is already builtinSamplerCount.
    m_Writer->PutCommand(kGfxCmd_UpdateComputeResources);
    m_Writer->PutI32(r.textureCount);
    PutArray(*m_Writer, r.textureIDs, r.textureCount);
    PutArray(*m_Writer, r.textureDimensions, r.textureCount);
    PutArray(*m_Writer, r.textureBindPoints, r.textureCount);
    PutArray(*m_Writer, r.textureSamplerBindPoints, r.textureCount);
    m_Writer->PutI32(r.builtinSamplerCount);
    PutArray(*m_Writer, r.builtinSamplers, r.builtinSamplerCount);
    PutArray(*m_Writer, r.builtinSamplerBindPoints, r.builtinSamplerCount);
    m_Writer->PutI32(r.inBufferCount);
    PutArray(*m_Writer, r.inBufferIDs, r.inBufferCount);
    PutArray(*m_Writer, r.inBufferBindPoints, r.inBufferCount);
    PutArray(*m_Writer, r.inBufferDeviceValues, r.inBufferCount);
    m_Writer->PutI32(r.outputCount);
    PutArray(*m_Writer, r.outputBufferIDs, r.outputCount);
    PutArray(*m_Writer, r.outputTextureIDs, r.outputCount);
    PutArray(*m_Writer, r.outputDimensions, r.outputCount);
    // The mip levels are single bytes, so they go through PutText with the count as their length
    // instead of the 4-aligned PutArray. The worker reads them with GetText under the same test.
    if (r.outputCount > 0)
        m_Writer->PutText(r.outputMipLevels, uint32_t(r.outputCount));
    PutArray(*m_Writer, r.outputBindPoints, r.outputCount);
    PutArray(*m_Writer, r.outputDeviceValues, r.outputCount);
}

void GfxDeviceClient::SetComputeProgram(ComputeProgramHandle program)
{
    ClientComputeProgramHolder* holder = ComputeHolder(program);
    // Without a holder nothing is set, and the program set before stays current.
    if (holder == nullptr)
        return;
    if (!m_Serialize)
    {
        m_Real->SetComputeProgram(holder->real);
        return;
    }
    m_Writer->PutCommand(kGfxCmd_SetComputeProgram);
    m_Writer->PutPointer(holder);
}

void GfxDeviceClient::DispatchComputeProgram(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z)
{
    ClientComputeProgramHolder* holder = ComputeHolder(program);
    if (holder == nullptr)
        return;
    if (!m_Serialize)
    {
        m_Real->DispatchComputeProgram(holder->real, x, y, z);
        return;
    }
    // Three group counts by value, after whatever program and resource commands were written
    // before. Those are written without a publish of their own; this one publishes.
    m_Writer->PutCommand(kGfxCmd_DispatchComputeProgram);
    m_Writer->PutPointer(holder);
    m_Writer->PutU32(x);
    m_Writer->PutU32(y);
    m_Writer->PutU32(z);
    m_Writer->Publish();
}

void GfxDeviceClient::DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    ClientComputeProgramHolder* holder = ComputeHolder(program);
    if (holder == nullptr)
        return;
    if (!m_Serialize)
    {
        m_Real->DispatchComputeProgram(holder->real, argsBuffer, argsOffset);
        return;
    }
    // A command id of its own, because the payload differs from the direct dispatch: a buffer id
    // and an offset instead of three counts. The id is passed on unchanged in both modes; only the
    // program goes through a holder.
    m_Writer->PutCommand(kGfxCmd_DispatchComputeProgramIndirect);
    m_Writer->PutPointer(holder);
    m_Writer->PutU32(argsBuffer);
    m_Writer->PutU32(argsOffset);
    m_Writer->Publish();
}

namespace
{
    // Written and read as raw bytes, so the client and the worker must share this layout. It goes
    // out with an alignment of 8 for the sake of the pointer.
    struct SparseTextureCommand
    {
        uint32_t texture;
        int32_t width, height;
        uint32_t format;
        int32_t mipCount;
        // Fills the sixth 4-byte slot, so that the pointer starts at byte 24, a multiple of 8,
        // without hidden padding.
        uint32_t pad;
        // Points at a local variable of the waiting caller; valid only until the worker has
        // replied.
        SparseTextureInfo* result;
    };
    // Six 4-byte fields and no pointer, so an alignment of 4 is enough. The tile's bytes follow as
    // a separate data block when dataSize is above zero.
    struct SparseTileCommand
    {
        uint32_t texture;
        int32_t tileX, tileY, mip, dataSize, rowPitch;
    };
}

SparseTextureInfo GfxDeviceClient::CreateSparseTexture(TextureID texture, int width, int height, GraphicsFormat format, int mipCount)
{
    MarkNotReusable();
    if (!m_Serialize)
        return m_Real->CreateSparseTexture(texture, width, height, format, mipCount);
    // Returned as constructed when the caller cannot wait. Otherwise the worker writes into it
    // through the pointer in the command, which is why this function must not return before the
    // reply.
    SparseTextureInfo result;
    if (!CanWaitForWorker("CreateSparseTexture"))
        return result;
    m_Writer->PutCommand(kGfxCmd_CreateSparseTexture);
    m_Writer->PutRecord(SparseTextureCommand{ texture.m_ID, width, height, uint32_t(format), mipCount, 0, &result }, 8);
    WritePublishAndWait();
    return result;
}

void GfxDeviceClient::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, int dataSize, int rowPitch)
{
    MarkNotReusable();
    if (!m_Serialize)
    {
        m_Real->UploadSparseTextureTile(texture, tileX, tileY, mip, data, dataSize, rowPitch);
        return;
    }
    // Null data or a size of zero or less becomes 0, so that the record and the block agree: null
    // data with a dataSize of 4096 is sent as 0 with no block behind it. The command is still
    // written, and the worker then calls the device with null data and size 0.
    const int size = data != nullptr && dataSize > 0 ? dataSize : 0;
    m_Writer->PutCommand(kGfxCmd_UploadSparseTextureTile);
    m_Writer->PutRecord(SparseTileCommand{ texture.m_ID, tileX, tileY, mip, size, rowPitch }, 4);
    if (size != 0)
        m_Writer->PutDataBlock(data, uint32_t(size), false);
    m_Writer->Publish();
}

// ---- the worker's side ----------------------------------------------------------------------

void PlayConstantBufferHolders(GfxStreamReader& r, GfxDevice& d, bool creating,
                               void (GfxDevice::*create)(unsigned int, const unsigned int*, ConstantBufferHandle*),
                               void (GfxDevice::*destroy)(unsigned int, ConstantBufferHandle*))
{
    // Every pointer the count announces is read, even those past the array's end, because the next
    // command starts right after them. Only as many as the array holds are kept, and the device
    // calls below use that smaller number.
    const uint32_t count = r.GetU32();
    ClientConstantBufferHolder* holders[kMaxClientConstantBuffersPerCall] = {};
    for (uint32_t i = 0; i < count; ++i)
    {
        auto* holder = r.GetPointer<ClientConstantBufferHolder>();
        if (i < kMaxClientConstantBuffersPerCall)
            holders[i] = holder;
    }
    const uint32_t used = count < kMaxClientConstantBuffersPerCall ? count : uint32_t(kMaxClientConstantBuffersPerCall);
    if (creating)
    {
        unsigned int sizes[kMaxClientConstantBuffersPerCall] = {};
        ConstantBufferHandle real[kMaxClientConstantBuffersPerCall];
        // An entry without a holder keeps its place with size 0, so that real[i] still belongs to
        // holders[i] after the call.
        for (uint32_t i = 0; i < used; ++i)
            sizes[i] = holders[i] != nullptr ? holders[i]->size : 0;
        (d.*create)(used, sizes, real);
        // From here on, later commands in the stream that name these holders find the real
        // buffers.
        for (uint32_t i = 0; i < used; ++i)
            if (holders[i] != nullptr)
                holders[i]->real = real[i];
        return;
    }
    // Packed as on the client's direct path: entries without a holder are left out, and the real
    // handle is saved before the holder is deleted. The device is not called when nothing remains.
    ConstantBufferHandle real[kMaxClientConstantBuffersPerCall];
    uint32_t realCount = 0;
    for (uint32_t i = 0; i < used; ++i)
        if (holders[i] != nullptr)
        {
            real[realCount++] = holders[i]->real;
            ZELTO_DELETE(holders[i], kMemGfxThread);
        }
    if (realCount != 0)
        (d.*destroy)(realCount, real);
}

// Plays one command if its id belongs here. The result says whether the id was known; for an
// unknown one nothing has been read from the stream. reply is set for the commands whose sender
// waits for an answer, so the caller must signal after those, or the sender would stay blocked.
bool PlayClientComputeCommand(uint32_t id, GfxStreamReader& r, GfxDevice& d, bool& reply)
{
    reply = false;
    switch (id)
    {
    case kGfxCmd_CreateComputeProgram:
    {
        auto* holder = r.GetPointer<ClientComputeProgramHolder>();
        const uint64_t nameLength = r.GetU64();
        const uint64_t codeSize = r.GetU64();
        // The name is copied: the code block may give the name's bytes back.
        char name[256] = {};
        // Cut to 255 bytes when too long; the zeroed array supplies the terminator. A nameLength
        // of 5 copies four letters and their terminator, while one of 300 copies 255 bytes and
        // leaves the last element zero.
        if (nameLength != 0)
            if (const char* text = static_cast<const char*>(r.GetText(uint32_t(nameLength))))
                std::memcpy(name, text, nameLength < sizeof(name) ? size_t(nameLength) : sizeof(name) - 1);
        const uint8_t* code = static_cast<const uint8_t*>(r.GetDataBlock(uint32_t(codeSize), false));
        // Tested only after the name and the code have been read, so that the reader stands at the
        // next command even without a holder.
        if (holder != nullptr)
            holder->real = d.CreateComputeProgram(code, size_t(codeSize), nameLength != 0 ? name : nullptr);
        return true;
    }
    case kGfxCmd_DestroyComputeProgram:
        if (auto* holder = r.GetPointer<ClientComputeProgramHolder>())
        {
            d.DestroyComputeProgram(holder->real);
            ZELTO_DELETE(holder, kMemGfxThread);
        }
        return true;
    case kGfxCmd_ResolveComputeProgramResources:
    {
        auto* holder = r.GetPointer<ClientComputeProgramHolder>();
        auto* kernel = r.GetPointer<ComputeShaderKernel>();
        auto* constantBuffers = r.GetPointer<dynamic_array<ComputeShaderCB>>();
        auto* uniforms = r.GetPointer<dynamic_array<ComputeShaderParam>>();
        const bool preResolved = r.GetBool();
        if (holder != nullptr && kernel != nullptr && constantBuffers != nullptr && uniforms != nullptr)
            d.ResolveComputeProgramResources(holder->real, *kernel, *constantBuffers, *uniforms, preResolved);
        // Set even when a pointer was null and the device was not called, because the client is
        // waiting either way.
        reply = true;
        return true;
    }
    case kGfxCmd_CreateComputeConstantBuffers:
    case kGfxCmd_DestroyComputeConstantBuffers:
        PlayConstantBufferHolders(r, d, id == kGfxCmd_CreateComputeConstantBuffers, &GfxDevice::CreateComputeConstantBuffers,
                                  &GfxDevice::DestroyComputeConstantBuffers);
        return true;
    case kGfxCmd_UpdateComputeConstantBuffers:
    {
        const uint32_t count = r.GetU32();
        const uint32_t dirtyMask = r.GetU32();
        ConstantBufferHandle real[kMaxClientConstantBuffersPerCall];
        unsigned int offsets[kMaxClientConstantBuffersPerCall] = {}, sizes[kMaxClientConstantBuffersPerCall] = {};
        int bindPoints[kMaxClientConstantBuffersPerCall] = {};
        // Reads past the limit as well and drops those entries, since the data size and the block
        // come after the last one. An entry without a holder leaves a default handle at its index.
        for (uint32_t i = 0; i < count; ++i)
        {
            const ConstantBufferUpdateEntry entry = r.GetRecord<ConstantBufferUpdateEntry>(8);
            if (i >= kMaxClientConstantBuffersPerCall)
                continue;
            if (entry.holder != nullptr)
                real[i] = entry.holder->real;
            offsets[i] = entry.offset;
            sizes[i] = entry.size;
            bindPoints[i] = entry.bindIndex;
        }
        const uint64_t dataSize = r.GetU64();
        const uint8_t* data = static_cast<const uint8_t*>(r.GetDataBlock(uint32_t(dataSize), false));
        const uint32_t used = count < kMaxClientConstantBuffersPerCall ? count : uint32_t(kMaxClientConstantBuffersPerCall);
        d.UpdateComputeConstantBuffers(used, real, dirtyMask, size_t(dataSize), data, sizes, offsets, bindPoints);
        return true;
    }
    case kGfxCmd_UpdateComputeResources:
    {
        // The arrays are read in place: the command has no data block, so
        // nothing read here is given back before the call.
        ComputeShaderResources res;
        // Must follow the order in GfxDeviceClient::UpdateComputeResources exactly. Each count is
        // read before its arrays, and arrays with a count of zero or less come back as null.
        res.textureCount = r.GetI32();
        res.textureIDs = GetArray<TextureID>(r, res.textureCount);
        res.textureDimensions = GetArray<int32_t>(r, res.textureCount);
        res.textureBindPoints = GetArray<int32_t>(r, res.textureCount);
        res.textureSamplerBindPoints = GetArray<int32_t>(r, res.textureCount);
        res.builtinSamplerCount = r.GetI32();
        res.builtinSamplers = GetArray<uint32_t>(r, res.builtinSamplerCount);
        res.builtinSamplerBindPoints = GetArray<int32_t>(r, res.builtinSamplerCount);
        res.inBufferCount = r.GetI32();
        res.inBufferIDs = GetArray<ComputeBufferID>(r, res.inBufferCount);
        res.inBufferBindPoints = GetArray<int32_t>(r, res.inBufferCount);
        res.inBufferDeviceValues = GetArray<uint64_t>(r, res.inBufferCount);
        res.outputCount = r.GetI32();
        res.outputBufferIDs = GetArray<ComputeBufferID>(r, res.outputCount);
        res.outputTextureIDs = GetArray<TextureID>(r, res.outputCount);
        res.outputDimensions = GetArray<int32_t>(r, res.outputCount);
        res.outputMipLevels = res.outputCount > 0 ? static_cast<const uint8_t*>(r.GetText(uint32_t(res.outputCount))) : nullptr;
        res.outputBindPoints = GetArray<uint32_t>(r, res.outputCount);
        res.outputDeviceValues = GetArray<uint64_t>(r, res.outputCount);
        d.UpdateComputeResources(res);
        return true;
    }
    case kGfxCmd_CreateSparseTexture:
    {
        const SparseTextureCommand c = r.GetRecord<SparseTextureCommand>(8);
        const SparseTextureInfo info = d.CreateSparseTexture(TextureID(c.texture), c.width, c.height, GraphicsFormat(c.format), c.mipCount);
        // Stored before the reply is signalled: the pointer leads into the waiting caller's stack
        // frame.
        if (c.result != nullptr)
            *c.result = info;
        reply = true;
        return true;
    }
    case kGfxCmd_UploadSparseTextureTile:
    {
        const SparseTileCommand c = r.GetRecord<SparseTileCommand>(4);
        // The same test as on the writing side: no block was written for size 0, and reading one
        // would take bytes of the next command.
        const uint8_t* data = c.dataSize > 0 ? static_cast<const uint8_t*>(r.GetDataBlock(uint32_t(c.dataSize), false)) : nullptr;
        d.UploadSparseTextureTile(TextureID(c.texture), c.tileX, c.tileY, c.mip, data, c.dataSize, c.rowPitch);
        return true;
    }
    case kGfxCmd_HandleInvalidState:
    {
        // No writer of its own: a stream may carry it to ask the worker.
        bool* result = r.GetPointer<bool>();
        const bool recovered = d.HandleInvalidState();
        if (result != nullptr)
            *result = recovered;
        reply = true;
        return true;
    }
    case kGfxCmd_UnmapConstantBuffers:
    {
        // After the fence and the count come three parallel arrays: block addresses, keys and
        // sizes, with entry i of each describing one constant buffer. None of them is read from
        // the stream when the count is 0.
        JobFence fence = r.GetRecord<JobFence>(8);
        const uint64_t count = r.GetU64();
        void* const* blocks = count != 0 ? static_cast<void* const*>(r.GetBytes(uint32_t(count * sizeof(void*)), 8)) : nullptr;
        const CbKey* keys = count != 0 ? static_cast<const CbKey*>(r.GetBytes(uint32_t(count * sizeof(CbKey)), 8)) : nullptr;
        const size_t* sizes = count != 0 ? static_cast<const size_t*>(r.GetBytes(uint32_t(count * sizeof(size_t)), 8)) : nullptr;
        // The jobs that fill the blocks end first.
        if (!fence.IsNull())
            CompleteFenceInternal(fence);
        // The blocks belong to this command: each is freed once the device has been given its
        // contents, under the label kMemTempJobAlloc, which must match the one it was allocated
        // with. The fence has to be complete by now, as a job still filling a block would write to
        // freed memory.
        for (uint64_t i = 0; i < count && blocks != nullptr; ++i)
        {
            d.UpdateConstantBuffer(keys[i], blocks[i], sizes[i]);
            ZELTO_FREE(kMemTempJobAlloc, blocks[i]);
        }
        return true;
    }
    default:
        return false;
    }
}
