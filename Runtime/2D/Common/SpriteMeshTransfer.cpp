/*
 * Turns a sprite mesh into flat records for writing and rebuilds it from such records, or from the
 * oldest vertex and index arrays, when reading. ApplyRecords checks the vertex layout first, then
 * moves everything into the mesh and validates indices and sub-meshes there, so the mesh holds
 * unchecked data until that last step. Both reading routes end in ValidateSpriteMesh, and on
 * failure Reject logs the reason and leaves an empty mesh.
 */
#include "Runtime/2D/Common/SpriteMeshTransfer.h"

#include "Runtime/2D/Common/SpriteRenderData.h"

#include <cstdio>

namespace spritemesh
{
    void FillRecords(const SharedMeshData& mesh, dynamic_array<SubMeshRecord>& subMeshes, VertexDataRecord& vertexData)
    {
        subMeshes.clear();
        for (const SubMesh& s : mesh.m_SubMeshes)
        {
            SubMeshRecord r;
            r.firstByte = s.firstByte;
            r.indexCount = s.indexCount;
            r.topology = int32_t(s.topology);
            r.baseVertex = s.baseVertex;
            r.firstVertex = s.firstVertex;
            r.vertexCount = s.vertexCount;
            r.localAABB = s.localAABB;
            subMeshes.push_back(r);
        }
        const VertexData& vd = mesh.GetVertexData();
        vertexData.vertexCount = vd.GetVertexCount();
        // A record is written for every shader channel, unused ones included, because ApplyRecords
        // takes a record's position as its channel number.
        vertexData.channels.resize_initialized(kShaderChannelCount);
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            const VertexChannelInfo& info = vd.GetChannel(c);
            vertexData.channels[c] = ChannelRecord{info.stream, info.offset, info.format, info.dimension};
        }
        vertexData.bytes.clear();
        if (vd.GetDataPtr() != nullptr && vd.GetDataSize() != 0)
            vertexData.bytes.assign(vd.GetDataPtr(), vd.GetDataPtr() + vd.GetDataSize());
    }

    static void Reject(SharedMeshData& mesh, const char* reason)
    {
        ErrorStringMsg("Sprite mesh data is inconsistent (%s); the sprite is read without a mesh.", reason);
        mesh.m_SubMeshes.clear();
        mesh.m_IndexBuffer.clear();
        mesh.m_BindPoses.clear();
        mesh.m_IndexFormat = 0;
        VertexData empty(mesh.GetVertexData().GetMemoryLabel());
        mesh.GetVertexData().Swap(empty);
    }

    // Stops at the first failure; reason may be null. A 16-bit mesh with no indices and no
    // sub-meshes passes.
    bool ValidateSpriteMesh(const SharedMeshData& mesh, core::string* reason)
    {
        const auto fail = [reason](const char* text) {
            if (reason != nullptr)
                reason->assign(text);
            return false;
        };
        if (mesh.m_IndexFormat != 0)
            return fail("indices are not 16-bit");
        if ((mesh.m_IndexBuffer.size() & 1u) != 0)
            return fail("odd index byte count");
        const uint32_t vertexCount = mesh.GetVertexData().GetVertexCount();
        const size_t indexCount = mesh.m_IndexBuffer.size() / 2;
        for (size_t i = 0; i < indexCount; ++i)
        {
            uint16_t index;
            std::memcpy(&index, mesh.m_IndexBuffer.data() + i * 2, 2);
            if (index >= vertexCount)
                return fail("an index names a missing vertex");
        }
        for (const SubMesh& s : mesh.m_SubMeshes)
        {
            // Summed in 64 bits: an index count of 0x80000000 doubles to 0 in 32 bits and would
            // pass. Six indices from byte 12 need 24 bytes.
            if ((s.firstByte & 1u) != 0 || uint64_t(s.firstByte) + uint64_t(s.indexCount) * 2 > mesh.m_IndexBuffer.size())
                return fail("a sub-mesh lies outside the indices");
            // The unsigned cast turns a negative topology into a large number, so one comparison
            // rejects both ends.
            if (uint32_t(s.topology) > uint32_t(kPrimitivePoints))
                return fail("a sub-mesh has an unknown topology");
            // A base of 0 is let through so that an empty sub-mesh of a mesh without vertices is
            // accepted.
            if (s.baseVertex != 0 && uint64_t(s.baseVertex) >= vertexCount)
                return fail("a sub-mesh's base vertex is outside the vertices");
            // The device draws index + base vertex, and takes the vertex
            // range as given: both must stay inside the vertices.
            if (s.indexCount > 0 && uint64_t(s.baseVertex) + s.firstVertex + s.vertexCount > vertexCount)
                return fail("a sub-mesh's vertex range lies outside the vertices");
            // The first loop tested bare indices. With 8 vertices and a base of 4, index 5 passed
            // there but fails here, as 9 is out of range.
            for (uint32_t i = 0; i < s.indexCount; ++i)
            {
                uint16_t index;
                std::memcpy(&index, mesh.m_IndexBuffer.data() + s.firstByte + size_t(i) * 2, 2);
                if (uint64_t(index) + s.baseVertex >= vertexCount)
                    return fail("an index plus its sub-mesh's base vertex names a missing vertex");
            }
        }
        return true;
    }

    // indexBytes and bindPoses are swapped into the mesh, so their contents can't be relied on
    // after the call; the other records are only read.
    bool ApplyRecords(SharedMeshData& mesh, const dynamic_array<SubMeshRecord>& subMeshes, dynamic_array<uint8_t>& indexBytes,
                      const VertexDataRecord& vertexData, dynamic_array<Matrix4x4f>& bindPoses)
    {
        // The layout the records describe, checked by the layout code itself.
        VertexDataInfo info;
        // Records beyond the known channels are ignored, and channels without a record stay as
        // VertexDataInfo leaves them.
        for (size_t c = 0; c < vertexData.channels.size() && c < size_t(kShaderChannelCount); ++c)
        {
            const ChannelRecord& r = vertexData.channels[c];
            VertexChannelInfo& target = info.GetChannelForWrite(int(c));
            target.stream = r.stream;
            target.offset = r.offset;
            target.format = r.format;
            target.dimension = r.dimension;
        }
        info.SetVertexCount(vertexData.vertexCount);
        if (!info.UpdateImplicitData())
        {
            Reject(mesh, "bad channel records");
            return false;
        }
        // The match must be exact: the memcpy below takes its length from the layout, and a
        // shorter block would be read past its end.
        if (info.GetDataSize() != vertexData.bytes.size())
        {
            Reject(mesh, "vertex block size does not match its layout");
            return false;
        }
        VertexData& vd = mesh.GetVertexData();
        VertexData fresh(vd.GetMemoryLabel());
        if (info.GetChannelMask() != 0 &&
            !fresh.Resize(vertexData.vertexCount, info.GetChannelMask(), 0, info.CalculateStreamsLayout(), info.GetAttributeFormats()))
        {
            Reject(mesh, "vertex layout refused");
            return false;
        }
        // The stored offsets must be the ones the layout code places, so the
        // block can be taken byte for byte.
        if (fresh.GetChannels() != info.GetChannels() || fresh.GetDataSize() != info.GetDataSize())
        {
            Reject(mesh, "vertex channels are not packed");
            return false;
        }
        if (fresh.GetDataSize() != 0)
            std::memcpy(fresh.GetDataPtr(), vertexData.bytes.data(), size_t(fresh.GetDataSize()));
        vd.Swap(fresh);

        // The stored form has no index format; 0 is the 16-bit one that ValidateSpriteMesh asks
        // for.
        mesh.m_IndexFormat = 0;
        mesh.m_IndexBuffer.swap(indexBytes);
        mesh.m_BindPoses.swap(bindPoses);
        mesh.m_SubMeshes.clear();
        for (const SubMeshRecord& r : subMeshes)
        {
            SubMesh s;
            s.firstByte = r.firstByte;
            s.indexCount = r.indexCount;
            // Cast unchecked here; ValidateSpriteMesh tests the range before the mesh is accepted.
            s.topology = GfxPrimitiveType(r.topology);
            s.baseVertex = r.baseVertex;
            s.firstVertex = r.firstVertex;
            s.vertexCount = r.vertexCount;
            s.localAABB = r.localAABB;
            mesh.m_SubMeshes.push_back(s);
        }
        core::string reason(kMemTempAlloc);
        if (!ValidateSpriteMesh(mesh, &reason))
        {
            Reject(mesh, reason.c_str());
            return false;
        }
        return true;
    }

    bool ApplyLegacyVertices(SharedMeshData& mesh, const dynamic_array<LegacyVertex>& vertices, const dynamic_array<uint16_t>& indices)
    {
        const uint32_t vertexCount = uint32_t(vertices.size());
        const uint32_t indexCount = uint32_t(indices.size());
        // Sizing comes first: the index copy needs two bytes per index, and the channel positions
        // read below are those the resize chose.
        SetSpriteMeshIndexCount(mesh, indexCount);
        SetSpriteMeshVertexCount(mesh, vertexCount);
        std::memcpy(mesh.m_IndexBuffer.data(), indices.data(), size_t(indexCount) * 2);
        VertexData& vd = mesh.GetVertexData();
        const VertexChannelInfo& pos = vd.GetChannel(kShaderChannelVertex);
        const VertexChannelInfo& uv = vd.GetChannel(kShaderChannelTexCoord0);
        for (uint32_t i = 0; i < vertexCount && vd.GetDataPtr() != nullptr; ++i)
        {
            // Block start, stream offset, channel offset, then one stride per vertex. With a
            // single stream of stride 20 and uv at offset 12, vertex 2 has its uv at byte 52.
            std::memcpy(vd.GetDataPtr() + vd.GetStream(pos.stream).offset + pos.offset + size_t(i) * vd.GetStream(pos.stream).stride, &vertices[i].pos,
                        sizeof(Vector3f));
            std::memcpy(vd.GetDataPtr() + vd.GetStream(uv.stream).offset + uv.offset + size_t(i) * vd.GetStream(uv.stream).stride, &vertices[i].uv,
                        sizeof(Vector2f));
        }
        mesh.m_SubMeshes.clear();
        SubMesh sub;
        sub.firstByte = 0;
        sub.indexCount = indexCount;
        sub.topology = kPrimitiveTriangles;
        sub.vertexCount = vertexCount;
        // The old form stores no box, so a zero one is set rather than computed.
        sub.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        mesh.m_SubMeshes.push_back(sub);
        core::string reason(kMemTempAlloc);
        // SetSpriteMeshVertexCount returns nothing, so a refused resize shows only as a wrong
        // vertex count. The reason is still empty then, and Reject gets the general text.
        if (vd.GetVertexCount() != vertexCount || !ValidateSpriteMesh(mesh, &reason))
        {
            Reject(mesh, reason.empty() ? "vertex layout refused" : reason.c_str());
            return false;
        }
        return true;
    }
}
