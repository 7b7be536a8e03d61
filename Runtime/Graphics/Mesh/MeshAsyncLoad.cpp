// The mesh's side of the asynchronous upload of streamed vertex data.
#include "Runtime/Graphics/Mesh/Mesh.h"

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/MeshAsyncUpload.h"
#include "Runtime/Logging/LogAssert.h"

bool Mesh::HasStreamedVertexData() const
{
    const VertexData& vd = GetVertexData();
    return !m_StreamData.path.empty() && vd.GetDataPtr() == nullptr && vd.GetVertexCount() > 0 && m_StreamData.size >= vd.GetDataSize();
}

void Mesh::AwakeFromLoadThreaded()
{
    Super::AwakeFromLoadThreaded();
    if (HasStreamedVertexData() && GetGfxDevice() != nullptr)
        QueueAsyncUpload(VertexFormatSupport::All());
    // Streamed vertices are not here yet: their shapes are built when the
    // upload is taken.
    if (m_AsyncUpload == nullptr)
        m_CollisionMesh.AwakeFromLoadThreaded(*this, m_MeshUsageFlags);
}

bool Mesh::QueueAsyncUpload(const VertexFormatSupport& caps)
{
    if (m_AsyncUpload != nullptr || !HasStreamedVertexData())
        return false;
    UnshareMeshData();
    VertexData& vd = GetVertexDataForWrite();
    MeshAsyncUpload::UploadInstruction* instruction = MeshAsyncUpload::AllocateUploadInstruction();
    instruction->path = m_StreamData.path;
    instruction->offset = m_StreamData.offset;
    instruction->size = uint32_t(vd.GetDataSize());
    VertexDataInfo::Copy(vd, instruction->source);
    instruction->source.UpdateImplicitData();
    VertexDataInfo::Copy(instruction->source, instruction->target);
    VertexAttributeFormats formats;
    ShaderChannelMask changed = 0;
    VertexUtility::CalcChannelLayoutForCaps(caps, instruction->source, formats, changed);
    if (changed != 0)
        instruction->target.UpdateFormat(vd.GetVertexCount(), changed, 0, CalculateStreamsLayout(vd.GetChannelMask()), formats);
    instruction->indexSize = GetIndexSize();
    instruction->releaseIndices = !m_KeepIndices;
    if (instruction->releaseIndices)
    {
        // The bytes leave the mesh now, before it is published: nothing on
        // another thread ever touches the mesh's own record.
        instruction->indexBytes.swap(m_SharedData->m_IndexBuffer);
        instruction->indexData = instruction->indexBytes.data();
        instruction->indexCount = uint32_t(instruction->indexBytes.size() / instruction->indexSize);
    }
    else
    {
        instruction->keptIndices = AcquireSharedMeshData();
        instruction->indexData = instruction->keptIndices->m_IndexBuffer.data();
        instruction->indexCount = uint32_t(instruction->keptIndices->m_IndexBuffer.size() / instruction->indexSize);
    }
    // The same two state bits and mapping as the mesh's own uploads.
    instruction->usageMode = GfxBufferMode((m_StateBits & kBufferUsageHint) != 0 ? 1 : 0);
    instruction->usageFlags = (m_StateBits & kBufferModeHint) != 0 ? 1u : 0u;
    instruction->name = GetName();
    // The mesh describes what the device gets from now on; the upload
    // provides its buffers, so only later changes make them stale.
    VertexDataInfo::Copy(instruction->target, vd);
    m_StateBits &= uint8_t(~(kVerticesDirty | kIndicesDirty));
    m_AsyncUpload = instruction;
    MeshAsyncUpload::QueueInstruction(instruction);
    return true;
}

bool Mesh::FinishAsyncUpload()
{
    MeshAsyncUpload::UploadInstruction* instruction = m_AsyncUpload;
    if (instruction == nullptr)
        return false;
    m_AsyncUpload = nullptr;
    const int32_t status = MeshAsyncUpload::SyncForMainThread(instruction);
    const bool ready = status == MeshAsyncUpload::kStatusReady;
    if (ready)
    {
        m_GeometryBuffers.AdoptBuffers(instruction->indexBuffer, instruction->vertexBuffers);
        m_CollisionMesh.AwakeFromLoadThreaded(*this, m_MeshUsageFlags);
    }
    else
    {
        ErrorStringMsg("Mesh '%s' could not be uploaded from %s", GetName(), m_StreamData.path.c_str());
        // No vertices arrived: the mesh keeps none.
        VertexData empty(GetVertexData().GetMemoryLabel());
        GetVertexDataForWrite().Swap(empty);
        m_StateBits |= kVerticesDirty;
    }
    MeshAsyncUpload::ReleaseUploadInstruction(instruction);
    return ready;
}

int32_t Mesh::GetAsyncUploadStatus() const
{
    return m_AsyncUpload != nullptr ? m_AsyncUpload->status.load(std::memory_order_acquire) : -1;
}
