/*
 * Draws a run of small meshes by transforming them on job threads into shared vertex and index
 * chunks. RenderDynamicBatch packs instances into waves on the calling thread; each wave gets one
 * pair of chunks, one fence and one draw, and ProcessDynamicBatchGeometryJob fills a job's part of
 * the chunks. Chunk sizes, job start vertices and the draw range come from counts added up while
 * packing, so these must follow the same rules as the copy. A wave's records live in one block,
 * freed by the cleanup callback, or at once when the wave stays empty.
 */
#include "Runtime/Graphics/Batching/DynamicBatchJobs.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Batching/BatchRenderNodes.h"
#include "Runtime/Graphics/Batching/DynamicBatch.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"
#include "Runtime/Graphics/Mesh/SubMesh.h"
#include "Runtime/Graphics/Mesh/TransformVertices.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace DynamicBatching;

namespace
{
    // A wave's job data: this header, then one output record and one job per slot.
    struct DynamicBatchWave : SharedGeometryJobData
    {
        // Raw storage for slotCount jobs, of which only the first jobCount have been constructed.
        // The count must follow every construction, because FreeWave relies on it to know what to
        // destroy.
        DynamicBatchJob* jobs = nullptr;
        uint32_t slotCount = 0;
        uint32_t jobCount = 0;
        size_t blockSize = 0;
    };

    // Rounds up by division, so the alignment need not be a power of two but must not be zero: 40
    // aligned to 16 gives 48.
    size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

    DynamicBatchWave* AllocateWave(uint32_t slots)
    {
        // Header, outputs and jobs share one allocation, with both arrays starting on 16-byte
        // boundaries, so a single free releases the whole wave.
        const size_t outputsAt = AlignUp(sizeof(DynamicBatchWave), 16);
        const size_t jobsAt = AlignUp(outputsAt + sizeof(SharedGeometryJobOutput) * slots, 16);
        const size_t size = jobsAt + sizeof(DynamicBatchJob) * slots;
        uint8_t* block = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, size, 16));
        DynamicBatchWave* wave = new (block) DynamicBatchWave();
        wave->outputs = reinterpret_cast<SharedGeometryJobOutput*>(block + outputsAt);
        // All output records are constructed here, while a job is constructed only when packing
        // opens its slot.
        for (uint32_t i = 0; i < slots; ++i)
            new (&wave->outputs[i]) SharedGeometryJobOutput();
        wave->jobs = reinterpret_cast<DynamicBatchJob*>(block + jobsAt);
        wave->slotCount = slots;
        wave->blockSize = size;
        return wave;
    }

    void FreeWave(DynamicBatchWave* wave)
    {
        for (uint32_t i = 0; i < wave->jobCount; ++i)
            wave->jobs[i].~DynamicBatchJob();
        wave->~DynamicBatchWave();
        ZELTO_FREE(kMemTempJobAlloc, wave);
    }

    // Channels the source has are transformed, and channels that are only defaults are generated.
    // The result also feeds the output size check, so a new flag has to be reflected in that size
    // too.
    uint32_t FlagsOf(ShaderChannelMask available, ShaderChannelMask defaults)
    {
        uint32_t flags = 0;
        if (available & (1u << kShaderChannelNormal))
            flags |= kTransformNormals;
        if (available & (1u << kShaderChannelTangent))
            flags |= kTransformTangents;
        if (defaults & (1u << kShaderChannelNormal))
            flags |= kGenerateNormal;
        if (defaults & (1u << kShaderChannelTangent))
            flags |= kGenerateTangent;
        if (defaults & (1u << kShaderChannelColor))
            flags |= kWriteColor;
        if (defaults & (1u << kShaderChannelTexCoord0))
            flags |= kWriteZeroUV;
        return flags;
    }

    // Indices a sub-mesh takes in a wave (DynamicBatchIndicesOut with the
    // quad count taken whole).
    uint32_t IndicesOut(GfxPrimitiveType topology, uint32_t indexCount, bool waveHasVertices)
    {
        return static_cast<uint32_t>(DynamicBatchIndicesOut(topology, indexCount, waveHasVertices));
    }

    // Whether every index of the source names a vertex of [first, first + count).
    bool IndicesInRange(const uint16_t* indices, uint32_t indexCount, uint32_t firstVertex, uint32_t vertexCount)
    {
        // The lower bound is tested first so that the subtraction cannot wrap. With firstVertex 10
        // and vertexCount 4, indices 10 to 13 pass.
        for (uint32_t i = 0; i < indexCount; ++i)
        {
            uint16_t v;
            std::memcpy(&v, indices + i, 2);
            if (v < firstVertex || uint32_t(v) - firstVertex >= vertexCount)
                return false;
        }
        return true;
    }

    void SetupObjectMatrix(GfxDevice& device, const BatchRenderNode& node) { device.SetWorldMatrixAndType(node.worldMatrix, node.transformType); }
}

uint32_t DynamicBatchIndicesPerJob(int workerThreads)
{
    // At least one worker is assumed, which avoids a division by zero. Eight workers give 32000 /
    // 8 = 4000 indices per job, unless kMinIndicesPerJob is larger.
    const uint32_t workers = static_cast<uint32_t>(std::max(workerThreads, 1));
    return std::max<uint32_t>(kMaxIndicesPerBatch / workers, kMinIndicesPerJob);
}

// Describes the source of one mesh in packed form: the position stream's stride, plus one block
// holding colour and texture coordinates. A single offset and stride stand for that whole block,
// so its channels have to lie back to back in one stream.
GfxTransformVerticesParams MakeDynamicBatchParams(const VertexDataInfo& info, ShaderChannelMask available)
{
    TransformVerticesSource source;
    source.positionStride = info.GetStream(0).stride;
    bool first = true;
    uint32_t bytes = 0;
    for (int c = kShaderChannelColor; c <= kShaderChannelTexCoord7; ++c)
    {
        if (!(available & (1u << c)))
            continue;
        const VertexChannelInfo& ch = info.GetChannel(c);
        // Only the first available channel sets the start and stride of the block; later ones just
        // add their size. A 4-byte colour followed by a two-float coordinate gives 4 + 8 = 12
        // extra bytes.
        if (first)
        {
            const VertexStreamInfo& stream = info.GetStream(ch.stream);
            source.extraOffset = stream.offset + ch.offset;
            source.extraStride = stream.stride;
            first = false;
        }
        bytes += ch.GetComponentCount() * GetVertexFormatSize(ch.format);
    }
    source.extraBytes = bytes & 0xFFu;
    return source.Pack();
}

void ProcessDynamicBatchGeometryJob(SharedGeometryJobData* data, unsigned int jobIndex)
{
    DynamicBatchWave* wave = static_cast<DynamicBatchWave*>(data);
    if (jobIndex >= wave->jobCount)
        return;
    const SharedGeometryJobOutput& out = data->outputs[jobIndex];
    const DynamicBatchJob& job = wave->jobs[jobIndex];
    // Without both write pointers there is nowhere to put the result, so the job leaves its
    // outputs untouched.
    if (out.vertexWrite == nullptr || out.indexWrite == nullptr || job.instanceCount == 0)
        return;

    const bool quads = job.topology == kPrimitiveQuads;
    const bool strip = job.topology == kPrimitiveTriangleStrip;
    dynamic_array<uint16_t> scratch(kMemTempAlloc);
    if (quads)
    {
        // The scratch buffer is sized once for the largest instance and reused: 10 quad indices
        // hold two whole quads and need 12 entries.
        uint32_t largest = 0;
        for (uint32_t i = 0; i < job.instanceCount; ++i)
            largest = std::max(largest, job.instances[i].indexCount / 4 * 6);
        scratch.resize_uninitialized(largest);
    }

    uint8_t* vertices = static_cast<uint8_t*>(out.vertexWrite);
    uint16_t* indices = static_cast<uint16_t*>(out.indexWrite);
    uint16_t* const indexStart = indices;
    // Indices are relative to the whole wave, not to the job, so numbering starts after the
    // vertices of the earlier jobs.
    uint32_t vertexOffset = job.baseVertex;
    for (uint32_t i = 0; i < job.instanceCount; ++i)
    {
        const DynamicBatchInstance& inst = job.instances[i];
        // Drops an incomplete last quad, so 10 indices are read as 8. This matches the count used
        // when the wave was packed.
        const uint32_t sourceCount = quads ? inst.indexCount / 4 * 4 : inst.indexCount;
        const bool inRange = IndicesInRange(inst.indices, sourceCount, inst.firstVertex, inst.vertexCount);
        // A strip joins the index before it; the first instance of a strip
        // wave starts at vertex 0, so the join never reads outside the job.
        if (strip && vertexOffset != 0 && indices == indexStart)
            return;
        size_t written;
        if (quads)
        {
            // Splits each quad a b c d into the triangles a b c and a c d, which keeps the
            // winding. The indices stay unshifted here, as TransformIndices rebases them
            // afterwards.
            uint16_t* s = scratch.data();
            for (uint32_t q = 0; q < sourceCount; q += 4)
            {
                uint16_t abcd[4];
                std::memcpy(abcd, inst.indices + q, 8);
                s[0] = abcd[0];
                s[1] = abcd[1];
                s[2] = abcd[2];
                s[3] = abcd[0];
                s[4] = abcd[2];
                s[5] = abcd[3];
                s += 6;
            }
            written = TransformIndices(indices, scratch.data(), 0, sourceCount / 4 * 6, inst.firstVertex, vertexOffset, false);
        }
        else
            written = TransformIndices(indices, inst.indices, 0, inst.indexCount, inst.firstVertex, vertexOffset, strip);
        if (!inRange)
        {
            // Every triangle of the instance collapses onto its first vertex;
            // a strip keeps the joining index so the previous strip's end stays degenerate too.
            const size_t from = (strip && vertexOffset != 0 && written > 0) ? 1 : 0;
            // The written count is left as it is, so the instances that follow keep their places
            // in the chunk.
            std::fill(indices + from, indices + written, static_cast<uint16_t>(vertexOffset));
        }
        // The write position then moves by vertexCount times the stride. That is only right
        // because RenderDynamicBatch has already checked that the chosen copy path produces
        // exactly one stride per vertex.
        TransformVertices(vertices, inst.matrix, inst.vertices, inst.firstVertex, inst.vertexCount, inst.params, inst.flags, 0xFFFFFFFFu, nullptr);
        vertices += static_cast<size_t>(inst.vertexCount) * job.vertexStride;
        indices += written;
        vertexOffset += inst.vertexCount;
    }
}

void CleanupDynamicBatchGeometryJob(SharedGeometryJobData* data)
{
    FreeWave(static_cast<DynamicBatchWave*>(data));
}

void RenderDynamicBatch(GfxDevice& device, const BatchRenderNodeQueue& queue, const BatchInstanceData* instances, uint32_t count, VertexInputMasks masks,
                        ShaderChannelMask available, const VertexAttributeFormats& formats, GfxPrimitiveType topology)
{
    if (instances == nullptr || count == 0)
        return;
    // Defaults are channels the pass needs but the source lacks; the copy generates them, so they
    // count towards the output stride.
    const ShaderChannelMask defaults = CalculateDefaultChannelsToAdd(masks, available);
    VertexChannelsInfo layout = {};
    const uint32_t stride = BuildSingleStreamChannelInfoWithDefaults(layout.channels, formats, available, defaults, masks);
    const uint32_t baseFlags = FlagsOf(available, defaults);

    // The copy must write exactly one output vertex per stride; a layout it
    // cannot produce is drawn instance by instance instead.
    {
        // The first instance's mesh decides for the whole run, its vertex layout standing for the
        // others.
        const SharedMeshData* firstMesh = queue.GetNode(instances[0].nodeIndex).meshData.mesh;
        const TransformVerticesSource source =
            TransformVerticesSource::Unpack(firstMesh ? MakeDynamicBatchParams(firstMesh->GetVertexData(), available) : GfxTransformVerticesParams());
        const TransformVerticesPath path = ChooseTransformVerticesPath(source.extraBytes != 0 ? firstMesh->GetVertexData().GetDataPtr() : nullptr,
                                                                       source.positionStride, source.extraStride, source.extraBytes, baseFlags);
        if (stride == 0 || stride > 0xFFu || GetTransformedVertexSize(path, source.extraBytes, baseFlags) != stride)
        {
            // The fallback sets each node's own matrix before its callback, since the vertices
            // have not been transformed here. Nodes without a callback are skipped.
            for (uint32_t i = 0; i < count; ++i)
            {
                const BatchRenderNode& node = queue.GetNode(instances[i].nodeIndex);
                SetupObjectMatrix(device, node);
                if (node.drawSingle)
                    node.drawSingle(queue, instances[i].nodeIndex, masks, instances[i].subMeshIndex);
            }
            return;
        }
    }
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout, GfxDevice::kVertexDeclarationCacheImmediate);
    const uint32_t budget = DynamicBatchIndicesPerJob(JobSystem::GetJobQueueWorkerThreadCount());
    // The jobs expand quads to triangles, so the draw must use the topology of the written
    // indices, not that of the source.
    const GfxPrimitiveType drawTopology = topology == kPrimitiveQuads ? kPrimitiveTriangles : topology;
    const bool strip = topology == kPrimitiveTriangleStrip;

    // Holds one reference per entry, since the job records point straight into the meshes' vertex
    // and index data.
    dynamic_array<const SharedMeshData*> retained(kMemTempAlloc);
    uint32_t cursor = 0;
    while (cursor < count)
    {
        // A job holds at least one instance, so a wave never needs more slots than there are
        // instances left.
        const uint32_t slots = std::min<uint32_t>(count - cursor, kMaxJobsPerWave);
        DynamicBatchWave* wave = AllocateWave(slots);
        uint32_t waveVertices = 0, waveIndices = 0;
        uint32_t opened = 0;
        DynamicBatchJob* open = nullptr;
        uint32_t openIndices = 0, openVertices = 0;
        bool waveEnds = false;

        // Stores the open job's totals in its output record. For strips it also ends the wave:
        // joining reads the previous index, which has to be written by the same job, so a strip
        // wave has just one job.
        auto closeJob = [&]() {
            SharedGeometryJobOutput& o = wave->outputs[opened - 1];
            o.vertexCount = openVertices;
            o.indexCount = openIndices;
            o.vertexStride = stride;
            o.indexStride = 2;
            wave->jobCount = opened;
            open = nullptr;
            if (strip)
                waveEnds = true;
        };

        // Leaving this loop early keeps the cursor on the instance that did not fit, so the next
        // wave begins with it. The fit test applies only once a job has been opened, so a fresh
        // wave takes the first usable instance and the outer loop always moves on.
        while (cursor < count && !waveEnds)
        {
            const BatchInstanceData& instance = instances[cursor];
            const BatchRenderNode& node = queue.GetNode(instance.nodeIndex);
            const SharedMeshData* mesh = node.meshData.mesh;
            if (mesh == nullptr || mesh->m_SubMeshes.empty())
            {
                ++cursor;
                continue;
            }
            // Compares with the last entry only, which is enough for runs of equal meshes. The
            // order A B A takes three references, and the closing loop releases one per entry, so
            // the counts still balance.
            if (retained.empty() || retained.back() != mesh)
            {
                mesh->AddRef();
                retained.push_back(mesh);
            }
            const size_t subCount = mesh->m_SubMeshes.size();
            const int32_t index = instance.subMeshIndex;
            // Clamps the sub-mesh index: a negative one selects the last sub-mesh, and 9 in a mesh
            // of three selects 2.
            const SubMesh& sm = mesh->m_SubMeshes[index < 0 ? subCount - 1 : std::min<size_t>(static_cast<size_t>(index), subCount - 1)];
            // The whole index range and the whole vertex range must lie in
            // the mesh; otherwise the instance has no source and is left out.
            const uint64_t indexEnd = uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * 2;
            // The start must be even because the data is read as 16-bit indices. The range end is
            // computed in 64 bits so that large values cannot wrap and pass.
            const bool indicesInside = !mesh->m_IndexBuffer.empty() && (sm.firstByte & 1u) == 0 && indexEnd <= mesh->m_IndexBuffer.size();
            const bool verticesInside = uint64_t(sm.firstVertex) + sm.vertexCount <= mesh->GetVertexData().GetVertexCount();
            const uint8_t* vertexSource = mesh->GetVertexData().GetDataPtr();
            // Passing whether the wave already holds vertices mirrors the copy, which adds the two
            // joining indices when its vertex offset is not zero.
            const uint32_t out = IndicesOut(topology, sm.indexCount, waveVertices != 0);
            if (!indicesInside || !verticesInside || vertexSource == nullptr || sm.vertexCount == 0 || out == 0 || sm.vertexCount > 0x10000u ||
                out >= kMaxIndicesPerBatch)
            {
                ++cursor;
                continue;
            }
            // The wave's 16-bit indices must address all of its vertices:
            // an instance that would bring it to 32000 indices or past
            // 65536 vertices starts the next wave.
            if (opened > 0 && (uint64_t(waveIndices) + out >= kMaxIndicesPerBatch || uint64_t(waveVertices) + sm.vertexCount > 0x10000u))
                break;
            bool openedNow = false;
            if (open == nullptr)
            {
                if (opened == slots)
                    break;
                openedNow = true;
                open = new (&wave->jobs[opened]) DynamicBatchJob();
                ++opened;
                wave->jobCount = opened;
                open->topology = topology;
                // A job opened after 500 vertices gets 500 here, which lets it number its vertices
                // without waiting for the earlier jobs.
                open->baseVertex = waveVertices;
                open->channels = available;
                open->vertexStride = stride;
                openIndices = openVertices = 0;
            }

            DynamicBatchInstance& slot = open->instances[open->instanceCount++];
            slot.matrix = node.worldMatrix;
            // Borrowed from the mesh, not copied; the reference taken above is what keeps it
            // alive.
            slot.indices = reinterpret_cast<const uint16_t*>(mesh->m_IndexBuffer.data() + sm.firstByte);
            slot.vertices = vertexSource;
            slot.indexCount = sm.indexCount;
            slot.firstVertex = sm.firstVertex;
            slot.vertexCount = sm.vertexCount;
            slot.params = MakeDynamicBatchParams(mesh->GetVertexData(), available);
            uint32_t flags = baseFlags;
            // Normals need the inverse transpose only under non-uniform scale. When the pass does
            // not use normals but the mesh has them, the copy is told that the source still
            // carries them.
            if (available & (1u << kShaderChannelNormal))
            {
                if (node.transformType & kBatchTransformNonUniformScale)
                    flags |= kNormalsInverseTranspose;
            }
            else if (mesh->GetVertexData().HasChannel(kShaderChannelNormal))
                flags |= kSourceHasNormals;
            slot.flags = flags;

            openVertices += sm.vertexCount;
            openIndices += out;
            waveVertices += sm.vertexCount;
            waveIndices += out;
            ++cursor;

            // The budget is tested after adding, so a job may overshoot by part of one instance:
            // with a budget of 4000, sub-meshes of 36 indices close it at 112 instances and 4032
            // indices, unless the instance limit is reached first.
            if (openIndices >= budget || open->instanceCount == kMaxInstancesPerJob)
                closeJob();
            // The instance that opened the last slot ends the wave.
            if (openedNow && opened == slots)
                waveEnds = true;
        }
        // The last job usually stops short of its budget and is still open here; closing it
        // records its totals.
        if (open != nullptr && open->instanceCount > 0)
            closeJob();
        else if (open != nullptr)
        {
            open->~DynamicBatchJob();
            --opened;
            wave->jobCount = opened;
        }

        // Happens when every remaining instance was skipped. Nothing has been scheduled, so no
        // cleanup callback will run and the wave has to be freed here.
        if (wave->jobCount == 0)
        {
            FreeWave(wave);
            continue;
        }
        // Acquired only after packing, when the wave's exact vertex and index totals are known.
        const DynamicVBOBuffer vertexChunk = DynamicVBOBufferManager::AcquireShared(device, kGfxBufferTargetVertex, waveVertices, stride);
        const DynamicVBOBuffer indexChunk = DynamicVBOBufferManager::AcquireShared(device, kGfxBufferTargetIndex, waveIndices, 2);
        const GeometryJobFence fence = GfxDevice::s_GeometryJobs.CreateFence(true);
        // Hands the wave over to the cleanup callback, which may free it once the jobs finish. The
        // code below must therefore use the local totals and not read the wave again.
        device.ScheduleSharedGeometryJobsInternal(fence, ProcessDynamicBatchGeometryJob, CleanupDynamicBatchGeometryJob, nullptr, wave, wave->jobCount,
                                                  &vertexChunk, &indexChunk);
        // The jobs have already applied each node's world matrix, so the draw uses the identity to
        // avoid transforming twice.
        device.SetWorldMatrixAndType(Matrix4x4f::identity, 0);
        DrawBuffersRange range;
        range.topology = drawTopology;
        // The range covers both chunks from their start, and the base vertex stays zero because
        // the jobs wrote wave-relative indices.
        range.firstIndexByte = 0;
        range.indexCount = waveIndices;
        range.baseVertex = 0;
        range.firstVertex = 0;
        range.vertexCount = waveVertices;
        device.DrawSharedGeometryJobs(vertexChunk, stride, indexChunk, 2, fence, &range, 1, declaration);
    }
    // Released only after the last wave has been scheduled and drawn, and through the device
    // instead of directly on the mesh.
    for (const SharedMeshData* mesh : retained)
        device.ReleaseSharedMeshData(mesh);
}
