// The threaded client's shared-data releases and skinning: operations the
// worker must see in stream order whenever it runs.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GeometryJobTasks.h"
#include "Runtime/GfxDevice/threaded/ResolvedBatchHeader.h"

// Writes into the current stream whenever a worker runs; passes through
// otherwise.
#define CLIENT_THREADED_ONLY(call) \
    do                             \
    {                              \
        if (m_Threaded)            \
            m_Writer->call;        \
        else                       \
            m_Real->call;          \
    } while (0)

// Tests m_Threaded, not m_Serialize as CLIENT_FORWARD does. With a worker running, the call is
// therefore written even at moments when m_Serialize is false and the forwards would reach the
// real device directly.
void GfxDeviceClient::AddSetPassStat() { CLIENT_THREADED_ONLY(AddSetPassStat()); }

void GfxDeviceClient::ReleaseSharedMeshData(const SharedMeshData* data)
{
    // Null is ignored in both modes, so no empty release gets into the stream. The release takes
    // its place behind the commands written before it, which may still use the data. The macro is
    // a single statement, so the if needs no braces.
    if (data != nullptr)
        CLIENT_THREADED_ONLY(ReleaseSharedMeshData(data));
}

void GfxDeviceClient::ReleaseSharedTextureData(const SharedTextureData* data)
{
    if (data != nullptr)
        CLIENT_THREADED_ONLY(ReleaseSharedTextureData(data));
}

void GfxDeviceClient::ReleaseAsyncCommandHeader(GfxDeviceAsyncCommand::Arg* header)
{
    if (header != nullptr)
        CLIENT_THREADED_ONLY(ReleaseAsyncCommandHeader(header));
}

// Pose buffers are handed on as they are in both modes; unlike GfxBuffer pointers they do not go
// through RealBuffer.
void GfxDeviceClient::InitializeGPUSkinPoseBufferInternal(GPUSkinPoseBuffer* buffer) { CLIENT_THREADED_ONLY(InitializeGPUSkinPoseBufferInternal(buffer)); }

void GfxDeviceClient::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* buffer) { CLIENT_THREADED_ONLY(DeleteGPUSkinPoseBuffer(buffer)); }

void GfxDeviceClient::UpdateSkinPoseBuffer(GPUSkinPoseBuffer* buffer, MatrixArrayJobOutput* matrices) { CLIENT_THREADED_ONLY(UpdateSkinPoseBuffer(buffer, matrices)); }

void GfxDeviceClient::SkinOnGPU(GfxBuffer* const* sourceBuffers, int sourceCount, GPUSkinPoseBuffer* pose, GfxBuffer* destination, int vertexCount,
                                int bonesPerVertex, VertexDeclaration* vertexDecl, ShaderChannelMask channels)
{
    // The written command keeps the client's buffers untranslated; only the direct call below
    // needs the real ones.
    if (m_Threaded)
    {
        m_Writer->SkinOnGPU(sourceBuffers, sourceCount, pose, destination, vertexCount, bonesPerVertex, vertexDecl, channels);
        return;
    }
    // Passing through: the buffers the engine holds are the client's
    // substitutes; the real device gets the buffers behind them.
    GfxBuffer* real[16] = {};
    // Keeps the loop inside the 16-slot array. The real device is given this count, not
    // sourceCount: 3 sources pass as 3, while 20 would pass as the first 16.
    const int count = sourceCount < 16 ? sourceCount : 16;
    for (int i = 0; i < count; ++i)
        real[i] = RealBuffer(sourceBuffers[i]);
    m_Real->SkinOnGPU(real, count, pose, RealBuffer(destination), vertexCount, bonesPerVertex, vertexDecl, channels);
}

void GfxDeviceClient::UpdateComputeSkinPoseBuffer(GfxBuffer* buffer, MatrixArrayJobOutput* matrices)
{
    // Of the two arguments only the buffer has a client substitute, so the matrices go through
    // unchanged on both paths.
    if (m_Threaded)
        m_Writer->UpdateComputeSkinPoseBuffer(buffer, matrices);
    else
        m_Real->UpdateComputeSkinPoseBuffer(RealBuffer(buffer), matrices);
}

void GfxDeviceClient::MapConstantBuffers(void** blocks, const CbKey* keys, size_t* sizes, size_t count)
{
    // Without serialising, the real device supplies the blocks. Otherwise the loop below allocates
    // one 16-byte aligned block per entry, of sizes[i] bytes, for the caller to fill, and the keys
    // are not needed until UnmapConstantBuffers. Both calls of a pair must see the same
    // m_Serialize, or blocks allocated here would be given to a real device that never mapped
    // them.
    if (!m_Serialize)
    {
        m_Real->MapConstantBuffers(blocks, keys, sizes, count);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        blocks[i] = ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizes[i], 16);
}

void GfxDeviceClient::UnmapConstantBuffers(JobFence& fence, void** blocks, const CbKey* keys, size_t* sizes, size_t count)
{
    if (!m_Serialize)
    {
        m_Real->UnmapConstantBuffers(fence, blocks, keys, sizes, count);
        return;
    }
    // The reader must take the fields in exactly this order: command, fence, count, then the
    // blocks, keys and sizes arrays. The arrays are left out when count is 0. With count 3 and
    // 8-byte pointers, the blocks part is 24 bytes: the addresses are written, not the constant
    // data they point to.
    m_Writer->PutCommand(kGfxCmd_UnmapConstantBuffers);
    m_Writer->PutRecord(fence, 8);
    m_Writer->PutU64(count);
    if (count != 0)
    {
        m_Writer->PutBytes(blocks, uint32_t(count * sizeof(void*)), 8);
        m_Writer->PutBytes(keys, uint32_t(count * sizeof(CbKey)), 8);
        m_Writer->PutBytes(sizes, uint32_t(count * sizeof(size_t)), 8);
    }
    // The worker owns the blocks and waits for the jobs now.
    for (size_t i = 0; i < count; ++i)
        blocks[i] = nullptr;
    // Comes after PutRecord, which has to write the fence while it still names the jobs. Clearing
    // without a sync keeps this thread from waiting, and the caller is left with no fence or block
    // pointers to use twice.
    ClearFenceWithoutSync(fence);
}

// Returns true at once when the state is valid. Otherwise it closes what is open on the client,
// lets the real device recover, and reopens the frame if that worked.
bool GfxDeviceClient::HandleInvalidState()
{
    if (IsValidState())
        return true;
    EndDynamicVBOFrame();
    // Remembered before EndFrame, because afterwards the client could no longer tell whether a
    // frame had been open.
    const bool inFrame = IsInsideFrame();
    if (inFrame)
        EndFrame();
    // The recovery is called directly on m_Real from this thread, not written to the stream, so
    // ownership is taken just before it and given back just after.
    AcquireThreadOwnership();
    const bool recovered = m_Real->HandleInvalidState();
    ReleaseThreadOwnership();
    // After a failed recovery the frame stays closed and the caller gets false. A call made
    // outside a frame does not open one.
    if (inFrame && recovered)
        BeginFrame();
    return recovered;
}

// ---- geometry jobs, dynamic batching, batch draws ------------------------------------------------

void GfxDeviceClient::AcquireSharedDynamicVBOChunk(GfxBufferTarget target, size_t count, unsigned int stride)
{
    CLIENT_THREADED_ONLY(AcquireSharedDynamicVBOChunk(target, count, stride));
}

void GfxDeviceClient::DrawSharedGeometryJobs(const DynamicVBOBuffer& vertexBuffer, unsigned int vertexStride, const DynamicVBOBuffer& indexBuffer,
                                             unsigned int indexStride, GeometryJobFence fence, const DrawBuffersRange* ranges, size_t rangeCount,
                                             VertexDeclaration* vertexDecl)
{
    // Runs before the draw is issued in either mode, so anything it emits comes ahead of the draw.
    // EndDynamicBatching and DrawBuffersBatchMode do the same.
    BeforeDrawCall();
    CLIENT_THREADED_ONLY(DrawSharedGeometryJobs(vertexBuffer, vertexStride, indexBuffer, indexStride, fence, ranges, rangeCount, vertexDecl));
}

GeometryJobFence GfxDeviceClient::ScheduleGeometryJobsInternal(void (*jobFunc)(GeometryJobData*), const GeometryJobInstruction* instructions, unsigned int count)
{
    // With a worker the jobs are only written here, so there is no real fence to return yet. The
    // caller gets kGeometryJobFenceNone and cannot use the result to wait for them.
    if (m_Threaded)
    {
        m_Writer->ScheduleGeometryJobsInternal(jobFunc, instructions, count);
        return kGeometryJobFenceNone;
    }
    // Passing through: the instructions name the client's substitutes.
    dynamic_array<GeometryJobInstruction> real(kMemTempAlloc);
    // The edits below are made to a copy, since the caller's instructions are const. A null
    // pointer leaves the list empty, and the real device is then told 0 instructions whatever
    // count says.
    if (instructions != nullptr)
        real.assign(instructions, instructions + count);
    for (GeometryJobInstruction& instruction : real)
    {
        instruction.vertexBuffer = RealBuffer(instruction.vertexBuffer);
        instruction.indexBuffer = RealBuffer(instruction.indexBuffer);
    }
    return m_Real->ScheduleGeometryJobsInternal(jobFunc, real.data(), static_cast<unsigned int>(real.size()));
}

void GfxDeviceClient::ScheduleSharedGeometryJobsInternal(GeometryJobFence fence, void (*jobFunc)(SharedGeometryJobData*, unsigned int),
                                                         void (*releaseFunc)(SharedGeometryJobData*), void (*dependencyFunc)(const JobFence&),
                                                         SharedGeometryJobData* data, unsigned int jobCount, const DynamicVBOBuffer* vertexBuffer,
                                                         const DynamicVBOBuffer* indexBuffer)
{
    // Chunks are never mapped on the client's thread (their memory is the
    // worker's), so with a worker the group is always written.
    CLIENT_THREADED_ONLY(ScheduleSharedGeometryJobsInternal(fence, jobFunc, releaseFunc, dependencyFunc, data, jobCount, vertexBuffer, indexBuffer));
}

void GfxDeviceClient::PutGeometryJobFence(GeometryJobFence& fence) { CLIENT_THREADED_ONLY(PutGeometryJobFence(fence)); }

void GfxDeviceClient::EndGeometryJobFrame() { CLIENT_THREADED_ONLY(EndGeometryJobFrame()); }

void GfxDeviceClient::BeginDynamicBatching(ShaderChannelMask shaderChannels, ShaderChannelMask availableChannels, unsigned int maxVertices,
                                           VertexDeclaration* vertexDecl, size_t vertexStride, size_t indexCount, GfxPrimitiveType topology)
{
    CLIENT_THREADED_ONLY(BeginDynamicBatching(shaderChannels, availableChannels, maxVertices, vertexDecl, vertexStride, indexCount, topology));
}

void GfxDeviceClient::DynamicBatchMesh(const Matrix4x4f& matrix, const uint8_t* vertices, unsigned int firstVertex, unsigned int vertexCount,
                                       const uint16_t* indices, unsigned int indexCount, GfxTransformVerticesParams params, GfxTransformVerticesFlags flags,
                                       unsigned int extra)
{
    CLIENT_THREADED_ONLY(DynamicBatchMesh(matrix, vertices, firstVertex, vertexCount, indices, indexCount, params, flags, extra));
}

void GfxDeviceClient::EndDynamicBatching(int transformType)
{
    // Only the end of a batch prepares for a draw; BeginDynamicBatching and DynamicBatchMesh just
    // pass their data on. The three must reach the same target in this order: begin, the meshes,
    // end.
    BeforeDrawCall();
    CLIENT_THREADED_ONLY(EndDynamicBatching(transformType));
}

void GfxDeviceClient::DrawBuffersBatchMode(const GfxBatchHeader& batch)
{
    BeforeDrawCall();
    if (m_Threaded)
    {
        m_Writer->DrawBuffersBatchMode(batch);
        return;
    }
    // Builds a header whose buffers have been mapped through RealBuffer. The local has to stay
    // alive during the draw, because the real device is given what Get() returns from it.
    ResolvedBatchHeader real(batch, [this](GfxBuffer* b) { return RealBuffer(b); });
    m_Real->DrawBuffersBatchMode(real.Get());
}
