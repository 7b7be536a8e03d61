// A mesh's device buffers: lazy rebuild of the stale buffers, triangle lists
// for quad-list and strip sub-meshes, draw ranges, and the load-time upload
// that drops the CPU copy of meshes scripts may not read.
#include "Runtime/Graphics/Mesh/Mesh.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/TriangleStrip.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // Device features that would add skinning, blend-shape and compute
    // bits to a mesh's buffer descriptions. No device of this build offers
    // them, so meshes get plain vertex and index buffers.
    bool CapsGpuSkinningRawStreams() { return false; }
    bool CapsGpuBlendShapes() { return false; }
    bool CapsComputeIdForEveryBuffer() { return false; }

    // Appends the triangle list of every quad-list and strip sub-mesh behind
    // the copy of the index bytes in `bytes`, and records where it lies.
    template<class Index>
    void ConvertSubMeshesToTriangles(dynamic_array<SubMesh>& subMeshes, dynamic_array<uint8_t>& bytes)
    {
        // Fixed before anything is appended, so the range check below admits only original indices
        // and never triangles written for an earlier sub-mesh.
        const size_t sourceBytes = bytes.size();
        for (SubMesh& sm : subMeshes)
        {
            const bool quads = sm.topology == kPrimitiveQuads;
            const bool strip = sm.topology == kPrimitiveTriangleStrip;
            if (!quads && !strip)
                continue;
            // Widened to 64 bits because the product can wrap in 32: 0x80000000 two-byte indices
            // would come out as zero bytes and pass.
            const bool inside = uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * sizeof(Index) <= sourceBytes;
            const uint32_t minimum = quads ? 4 : 3;
            if (!inside || sm.indexCount < minimum)
            {
                // Too short to make a triangle: an old range would point at
                // triangles of earlier indices, or past the new buffer.
                sm.triangleFirstByte = 0;
                sm.triangleIndexCount = 0;
                continue;
            }
            // Each list starts at the current end of the array. With 8 two-byte quad indices as
            // the whole source, start is 16, the list takes 2 * 6 * 2 = 24 bytes, and the array
            // ends at 40.
            const size_t start = bytes.size();
            if (quads)
            {
                // Integer division drops an incomplete last quad: 10 indices give 2 quads and 12
                // triangle indices, and the last two are ignored.
                const uint32_t q = sm.indexCount / 4;
                bytes.resize_uninitialized(start + size_t(q) * 6 * sizeof(Index));
                // Both pointers are taken after the resize, since growing the array may move its
                // storage.
                const Index* s = reinterpret_cast<const Index*>(bytes.data() + sm.firstByte);
                Index* d = reinterpret_cast<Index*>(bytes.data() + start);
                for (uint32_t i = 0; i < q; ++i, s += 4, d += 6)
                {
                    // Splits the quad along the diagonal from its first to its third corner. Both
                    // triangles keep the quad's winding, so 0 1 2 3 becomes 0 1 2 and 0 2 3.
                    d[0] = s[0]; d[1] = s[1]; d[2] = s[2];
                    d[3] = s[0]; d[4] = s[2]; d[5] = s[3];
                }
                sm.triangleIndexCount = 6 * q;
            }
            else
            {
                // A first pass only counts, so the array grows by exactly what the walker reports
                // instead of relying on indexCount - 2. The second pass must see the same indices
                // to fill that space exactly.
                uint32_t triangles = 0;
                ForEachStripTriangle(reinterpret_cast<const Index*>(bytes.data() + sm.firstByte), sm.indexCount,
                                     [&](uint32_t, uint32_t, uint32_t) { ++triangles; });
                bytes.resize_uninitialized(start + size_t(triangles) * 3 * sizeof(Index));
                Index* d = reinterpret_cast<Index*>(bytes.data() + start);
                // The source pointer is formed again here because the resize may have moved the
                // bytes that the counting pass read.
                ForEachStripTriangle(reinterpret_cast<const Index*>(bytes.data() + sm.firstByte), sm.indexCount, [&](uint32_t a, uint32_t b, uint32_t c) {
                    *d++ = Index(a);
                    *d++ = Index(b);
                    *d++ = Index(c);
                });
                sm.triangleIndexCount = 3 * triangles;
            }
            // A byte offset into the combined buffer, not an index number.
            // GetSubMeshDrawBuffersRange hands it out as firstIndexByte.
            sm.triangleFirstByte = uint32_t(start);
        }
    }

    bool IsFinite(float v) { return std::isfinite(v); }
}

// Testing the squared length covers all three components at once, as a NaN or infinity in one of
// them carries into the sum. Finite components whose square overflows a float, such as 1e20, are
// rejected too. On failure the bounds and the mesh are cleared and ok is false.
void Mesh::CheckBoundsBeforeUpload(bool& ok)
{
    const Vector3f& c = m_LocalAABB.GetCenter();
    const Vector3f& e = m_LocalAABB.GetExtent();
    // A non-finite extent is as broken as a non-finite centre: either gives
    // culling boxes that contain everything or nothing.
    ok = IsFinite(SqrMagnitude(c)) && IsFinite(SqrMagnitude(e));
    if (ok)
        return;
    // The corners are computed as values before m_LocalAABB is overwritten below, because c and e
    // may refer into it.
    const Vector3f mn = c - e, mx = c + e;
    ErrorStringMsg("Mesh '%s': abnormal mesh bounds - most likely it has some invalid vertices (+/-inifinity or NANs) due to errors exporting.\n"
                   "Mesh bounds min=(%.2f, %.2f, %.2f), max=(%.2f, %.2f, %.2f). Please make sure the mesh is exported without any errors.",
                   GetName(), double(mn.x), double(mn.y), double(mn.z), double(mx.x), double(mx.y), double(mx.z));
    m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    Clear(true);
}

// Brings the device buffers up to date with the CPU data, touching only the kinds whose dirty bit
// is set. Triangle lists come first because they decide the size and contents of the index buffer,
// then the vertex streams, then the indices.
void Mesh::CreateMesh()
{
    bool boundsOk = true;
    CheckBoundsBeforeUpload(boundsOk);
    if (!boundsOk)
        return;

    dynamic_array<uint8_t> triangles(kMemTempAlloc);
    // Conversion is tied to dirty indices: while they are clean, the triangle ranges stored in the
    // sub-meshes still describe the index buffer on the device.
    if (IsIndicesDirty() && GetIndexCount() != 0 && GetSubMeshCount() != 0)
    {
        bool needsLists = false;
        for (const SubMesh& sm : m_SharedData->m_SubMeshes)
            needsLists |= sm.topology == kPrimitiveQuads || sm.topology == kPrimitiveTriangleStrip;
        if (needsLists)
        {
            // Only the bytes in use are copied. They stay at the front of the new buffer, so each
            // sub-mesh's firstByte remains valid there.
            const size_t used = size_t(GetIndexCount()) * GetIndexSize();
            triangles.assign(GetIndexBytes().data(), GetIndexBytes().data() + used);
            // The conversion writes triangle ranges into the sub-mesh records, so this mesh needs
            // its own record first; otherwise other holders would see ranges for a buffer they do
            // not have.
            UnshareMeshData();
            if (GetIndexFormat() == 1)
                ConvertSubMeshesToTriangles<uint32_t>(m_SharedData->m_SubMeshes, triangles);
            else
                ConvertSubMeshesToTriangles<uint16_t>(m_SharedData->m_SubMeshes, triangles);
        }
    }

    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr)
        return;  // nothing to upload to; the dirty bits stay for the next try
    // The device may read the CPU data after this call: it holds the record
    // until its release, and any later change unshares instead of writing.
    const SharedMeshData* reference = AcquireSharedMeshData();
    const char* name = GetName();
    const uint32_t hints = m_StateBits & (kBufferUsageHint | kBufferModeHint);

    if (IsVerticesDirty())
    {
        const VertexData& vd = GetVertexData();
        const bool boneWeights = m_SharedData->HasBoneWeights();
        const BlendShapeData* shapes = m_SharedData->GetBlendShapes();
        const bool blendShapes = shapes != nullptr && !shapes->channels.empty();
        for (int s = 0; s < kMaxVertexStreams; ++s)
        {
            const VertexStreamInfo& stream = vd.GetStream(s);
            if (stream.channelMask != 0 && vd.GetVertexCount() != 0 && vd.GetDataPtr() != nullptr)
            {
                GfxBufferDesc desc;
                // Widened before multiplying, so a large vertex count cannot wrap the size in 32
                // bits.
                desc.size = uint64_t(stream.stride) * vd.GetVertexCount();
                desc.stride = stream.stride;
                uint32_t target = kGfxBufferTargetVertex;
                desc.mode = GfxBufferMode((hints & kBufferUsageHint) != 0 ? 1 : 0);
                desc.flags = (hints & kBufferModeHint) != 0 ? 1 : 0;
                const ShaderChannelMask skinned = (1u << kChannelPosition) | (1u << kChannelNormal) | (1u << kChannelTangent) | kShaderChannelsSkinning;
                if (boneWeights && CapsGpuSkinningRawStreams() && (stream.channelMask & skinned) != 0)
                {
                    target |= 0x10;
                    GfxBuffer* old = m_GeometryBuffers.GetVertexBuffer(s);
                    // An ID already held by this stream's buffer is kept across the rebuild; a new
                    // one is requested only when there is none.
                    desc.computeBufferID = old != nullptr && old->GetComputeBufferID() != 0 ? old->GetComputeBufferID()
                                                                                          : GetRealGfxDevice()->CreateComputeBufferID();
                }
                if (CapsComputeIdForEveryBuffer() && desc.computeBufferID == 0)
                    desc.computeBufferID = GetRealGfxDevice()->CreateComputeBufferID();
                const ShaderChannelMask shaped = (1u << kChannelPosition) | (1u << kChannelNormal) | (1u << kChannelTangent);
                if (blendShapes && CapsGpuBlendShapes() && (stream.channelMask & shaped) != 0)
                    target |= 0x4;
                desc.target = GfxBufferTarget(target);
                // All streams lie in one CPU block, each from its own offset, and each becomes a
                // separate device buffer in the slot of its stream number.
                m_GeometryBuffers.CreateOrUpdateVertexBuffer(*device, s, desc, vd.GetDataPtr() + stream.offset, kGfxUpdateBufferDataStaysValid, name);
            }
            else if (m_GeometryBuffers.GetVertexBuffer(s) == nullptr)
                break;
            else
                m_GeometryBuffers.FreeVertexBuffer(s);
        }
        m_VertexFormat = GetMeshVertexFormatManager().GetMeshVertexFormat(vd.GetChannels());
    }

    if (IsIndicesDirty())
    {
        if (GetIndexCount() == 0)
            m_GeometryBuffers.FreeIndexBuffer();
        else
        {
            const uint32_t size = GetIndexSize();
            // Not empty exactly when some sub-mesh needed conversion, because the array then holds
            // at least the copied source indices.
            const bool temporary = !triangles.empty();
            const void* data = temporary ? static_cast<const void*>(triangles.data()) : static_cast<const void*>(GetIndexBytes().data());
            // Counts the source indices and the appended lists together: 40 bytes of two-byte
            // indices give 20.
            const uint64_t count = temporary ? triangles.size() / size : GetIndexCount();
            GfxBufferDesc desc;
            desc.size = count * size;
            desc.stride = size;
            desc.target = kGfxBufferTargetIndex;
            desc.mode = GfxBufferMode((hints & kBufferUsageHint) != 0 ? 1 : 0);
            desc.flags = (hints & kBufferModeHint) != 0 ? 1 : 0;
            if (CapsComputeIdForEveryBuffer())
                desc.computeBufferID = GetRealGfxDevice()->CreateComputeBufferID();
            // The temporary array is destroyed when this function returns, so the device must take
            // its contents during the call. The mesh's own index bytes are covered by the
            // reference acquired above.
            m_GeometryBuffers.CreateOrUpdateIndexBuffer(*device, desc, data, temporary ? kGfxUpdateBufferConsumeNow : kGfxUpdateBufferDataStaysValid, name);
        }
    }

    // Released only after the last buffer call that may read from the shared record.
    device->ReleaseSharedMeshData(reference);
    m_StateBits &= uint8_t(~(kVerticesDirty | kIndicesDirty));
    m_SkinBuffers.Free();
}

bool Mesh::GetMeshBuffers(MeshBuffers& buffers, const Mesh* secondMesh)
{
    // A rebuild needs the CPU copy, so it runs only if the mesh is readable or keeps its vertices.
    // Otherwise the existing buffers are used as they are.
    if ((m_IsReadable || m_KeepVertices) && (m_StateBits & (kVerticesDirty | kIndicesDirty)) != 0)
        CreateMesh();
    const bool result = m_GeometryBuffers.GetMeshBuffers(buffers);
    // The second mesh is const and is not rebuilt here; its current vertex buffers are added after
    // this mesh's own.
    if (secondMesh != nullptr && !secondMesh->m_GeometryBuffers.AppendVertexBuffers(buffers))
    {
        ErrorStringMsg("Meshes '%s' and '%s' combined use too many vertex streams (maximum is %d).", GetName(), secondMesh->GetName(),
                       int(MeshBuffers::kMaxStreams));
        return false;
    }
    return result;
}

DrawBuffersRange Mesh::GetSubMeshDrawBuffersRange(uint32_t subMesh, bool useStripTriangles) const
{
    DrawBuffersRange range;
    if (subMesh >= GetSubMeshCount())
    {
        range.indexCount = 0;  // a bad index draws nothing rather than reading a record that is not there
        return range;
    }
    const SubMesh& sm = GetSubMesh(subMesh);
    range.topology = sm.topology;
    range.firstIndexByte = sm.firstByte;
    range.indexCount = sm.indexCount;
    range.baseVertex = sm.baseVertex;
    range.firstVertex = sm.firstVertex;
    range.vertexCount = sm.vertexCount;
    if ((!useStripTriangles && sm.topology == kPrimitiveQuads) || (useStripTriangles && sm.topology == kPrimitiveTriangleStrip))
    {
        // The list sits in the same index buffer and reuses the same index values, so only
        // topology, start and count change; baseVertex and the vertex range still apply.
        range.topology = kPrimitiveTriangles;
        range.firstIndexByte = sm.triangleFirstByte;
        range.indexCount = sm.triangleIndexCount;
    }
    // The device reads what the range names: never more than the uploaded
    // index buffer holds, whatever the sub-mesh record says.
    if (const GfxBuffer* indices = m_GeometryBuffers.GetIndexBuffer())
    {
        const uint64_t size = indices->GetBufferSize();
        const uint64_t indexSize = indices->GetStride() == 4 ? 4 : 2;
        // The comparison keeps the unsigned subtraction from wrapping when the range starts past
        // the end. In a 48-byte buffer of two-byte indices, a start of 24 leaves 12, so a count of
        // 20 is cut to 12.
        const uint64_t available = range.firstIndexByte < size ? (size - range.firstIndexByte) / indexSize : 0;
        range.indexCount = uint32_t(std::min<uint64_t>(range.indexCount, available));
    }
    return range;
}

void Mesh::UploadMeshData(bool markNotReadable)
{
    if (markNotReadable)
        m_IsReadable = false;
    ClearSkinCache();
    UpdateVertexFormat();
    // Must run before the CPU data is dropped below, since the buffers are filled from it.
    if ((m_StateBits & (kVerticesDirty | kIndicesDirty)) != 0)
        CreateMesh();
    // Bone weights keep the whole CPU copy alive even when the mesh is not readable.
    if (m_IsReadable || m_SharedData->HasBoneWeights())
        return;
    // Freeing happens on this mesh's own record, so others sharing the old one keep their vertices
    // and indices.
    UnshareMeshData();
    if (!m_KeepVertices)
        GetVertexDataForWrite().Deallocate();
    UnloadIndicesIfNeeded();
}

// Clears the index bytes in m_SharedData directly, so the caller must have unshared the record
// first, as UploadMeshData does.
void Mesh::UnloadIndicesIfNeeded()
{
    if (!m_KeepIndices)
        m_SharedData->m_IndexBuffer.clear_dealloc();
}
