// The threaded client's shared-data releases and skinning: operations the
// worker must see in stream order whenever it runs.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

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

void GfxDeviceClient::AddSetPassStat() { CLIENT_THREADED_ONLY(AddSetPassStat()); }

void GfxDeviceClient::ReleaseSharedMeshData(const SharedMeshData* data)
{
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

void GfxDeviceClient::InitializeGPUSkinPoseBufferInternal(GPUSkinPoseBuffer* buffer) { CLIENT_THREADED_ONLY(InitializeGPUSkinPoseBufferInternal(buffer)); }

void GfxDeviceClient::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* buffer) { CLIENT_THREADED_ONLY(DeleteGPUSkinPoseBuffer(buffer)); }

void GfxDeviceClient::UpdateSkinPoseBuffer(GPUSkinPoseBuffer* buffer, MatrixArrayJobOutput* matrices) { CLIENT_THREADED_ONLY(UpdateSkinPoseBuffer(buffer, matrices)); }

void GfxDeviceClient::SkinOnGPU(GfxBuffer* const* sourceBuffers, int sourceCount, GPUSkinPoseBuffer* pose, GfxBuffer* destination, int vertexCount,
                                int bonesPerVertex, VertexDeclaration* vertexDecl, ShaderChannelMask channels)
{
    if (m_Threaded)
    {
        m_Writer->SkinOnGPU(sourceBuffers, sourceCount, pose, destination, vertexCount, bonesPerVertex, vertexDecl, channels);
        return;
    }
    // Passing through: the buffers the engine holds are the client's
    // substitutes; the real device gets the buffers behind them.
    GfxBuffer* real[16] = {};
    const int count = sourceCount < 16 ? sourceCount : 16;
    for (int i = 0; i < count; ++i)
        real[i] = RealBuffer(sourceBuffers[i]);
    m_Real->SkinOnGPU(real, count, pose, RealBuffer(destination), vertexCount, bonesPerVertex, vertexDecl, channels);
}

void GfxDeviceClient::UpdateComputeSkinPoseBuffer(GfxBuffer* buffer, MatrixArrayJobOutput* matrices)
{
    if (m_Threaded)
        m_Writer->UpdateComputeSkinPoseBuffer(buffer, matrices);
    else
        m_Real->UpdateComputeSkinPoseBuffer(RealBuffer(buffer), matrices);
}

void GfxDeviceClient::MapConstantBuffers(void** blocks, const CbKey* keys, size_t* sizes, size_t count)
{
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
    ClearFenceWithoutSync(fence);
}

bool GfxDeviceClient::HandleInvalidState()
{
    if (IsValidState())
        return true;
    EndDynamicVBOFrame();
    const bool inFrame = IsInsideFrame();
    if (inFrame)
        EndFrame();
    AcquireThreadOwnership();
    const bool recovered = m_Real->HandleInvalidState();
    ReleaseThreadOwnership();
    if (inFrame && recovered)
        BeginFrame();
    return recovered;
}
