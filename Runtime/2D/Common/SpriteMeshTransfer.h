#pragma once
// The serialized form of a sprite mesh inside its render data: "m_SubMeshes"
// (vector of "SubMesh", version 2), "m_IndexBuffer" (vector of "UInt8"),
// "m_VertexData" ("VertexData", version 3: "m_VertexCount", "m_Channels" of
// "ChannelInfo", "m_DataSize" as typeless bytes), "m_Bindpose" (vector of
// "Matrix4x4f"), then an alignment.
//
// Reading trusts nothing: the vertex block must be exactly the size the
// channel records describe, every channel record must be one the layout code
// accepts, the indices must be 16-bit, name existing vertices, and every
// sub-mesh must lie inside the index bytes. Otherwise the whole mesh is
// logged ("Sprite mesh data is inconsistent (...)") and read as empty, so a
// later draw never reads outside its buffers.
//
// Threads: the loading thread or the main thread, on a mesh nobody else holds.
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/ValueTypes/Vector2.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <cstring>

namespace spritemesh
{
    struct SubMeshRecord
    {
        uint32_t firstByte = 0;
        uint32_t indexCount = 0;
        int32_t topology = 0;
        uint32_t baseVertex = 0;
        uint32_t firstVertex = 0;
        uint32_t vertexCount = 0;
        AABB localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(2);
            transfer.Transfer(firstByte, "firstByte");
            transfer.Transfer(indexCount, "indexCount");
            transfer.Transfer(topology, "topology");
            transfer.Transfer(baseVertex, "baseVertex");
            transfer.Transfer(firstVertex, "firstVertex");
            transfer.Transfer(vertexCount, "vertexCount");
            transfer.Transfer(localAABB, "localAABB");
        }
        static const char* GetTypeString() { return "SubMesh"; }
    };

    struct ChannelRecord
    {
        uint8_t stream = 0, offset = 0, format = 0, dimension = 0;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(stream, "stream");
            transfer.Transfer(offset, "offset");
            transfer.Transfer(format, "format");
            transfer.Transfer(dimension, "dimension");
        }
        static const char* GetTypeString() { return "ChannelInfo"; }
    };

    // The "VertexData" node; reading fills `vertexCount`, `channels` and
    // `bytes` and leaves the checks to ApplyVertexData.
    struct VertexDataRecord
    {
        uint32_t vertexCount = 0;
        dynamic_array<ChannelRecord> channels{kMemSprites};
        dynamic_array<uint8_t> bytes{kMemSprites};

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(3);
            transfer.Transfer(vertexCount, "m_VertexCount", TransferMetaFlags(1));
            transfer.Transfer(channels, "m_Channels", TransferMetaFlags(1));
            transfer.Align();
            int32_t size = int32_t(bytes.size());
            transfer.TransferTypeless(&size, "m_DataSize", TransferMetaFlags(1));
            if constexpr (TransferFunction::IsReading())
            {
                bytes.clear();
                if (size > 0)
                    bytes.resize_uninitialized(size_t(size));
                transfer.TransferTypelessData(size, size > 0 ? bytes.data() : nullptr);
            }
            else
                transfer.TransferTypelessData(size, bytes.data());
        }
        static const char* GetTypeString() { return "VertexData"; }
    };

    // Mesh -> records (writing).
    void FillRecords(const SharedMeshData& mesh, dynamic_array<SubMeshRecord>& subMeshes, VertexDataRecord& vertexData);
    // Records -> mesh (reading). False (mesh emptied, error logged) when the
    // data is inconsistent.
    bool ApplyRecords(SharedMeshData& mesh, const dynamic_array<SubMeshRecord>& subMeshes, dynamic_array<uint8_t>& indexBytes,
                      const VertexDataRecord& vertexData, dynamic_array<Matrix4x4f>& bindPoses);
    // Whether the mesh's indices and sub-meshes stay inside its data.
    bool ValidateSpriteMesh(const SharedMeshData& mesh, core::string* reason);
}

// Returns whether the stored data had the current mesh fields ("m_SubMeshes").
template<class TransferFunction>
bool TransferSpriteMesh(TransferFunction& transfer, SharedMeshData& mesh)
{
    dynamic_array<spritemesh::SubMeshRecord> subMeshes(kMemSprites);
    spritemesh::VertexDataRecord vertexData;
    if constexpr (TransferFunction::IsWriting())
        spritemesh::FillRecords(mesh, subMeshes, vertexData);
    const bool present = transfer.Transfer(subMeshes, "m_SubMeshes");
    if constexpr (TransferFunction::IsReading())
    {
        dynamic_array<uint8_t> indexBytes(kMemSprites);
        dynamic_array<Matrix4x4f> bindPoses(kMemSprites);
        transfer.Transfer(indexBytes, "m_IndexBuffer");
        transfer.Transfer(vertexData, "m_VertexData");
        transfer.Transfer(bindPoses, "m_Bindpose");
        transfer.Align();
        spritemesh::ApplyRecords(mesh, subMeshes, indexBytes, vertexData, bindPoses);
    }
    else
    {
        transfer.Transfer(mesh.m_IndexBuffer, "m_IndexBuffer");
        transfer.Transfer(vertexData, "m_VertexData");
        transfer.Transfer(mesh.m_BindPoses, "m_Bindpose");
        transfer.Align();
    }
    return present;
}

namespace spritemesh
{
    // An element of the oldest form's vertex array.
    struct LegacyVertex
    {
        Vector3f pos{0, 0, 0};
        Vector2f uv{0, 0};

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(pos, "pos");
            transfer.Transfer(uv, "uv");
        }
        static const char* GetTypeString() { return "SpriteVertex"; }
    };

    // Builds the sprite mesh from the oldest form's arrays (both non-empty);
    // false (mesh emptied, logged) when an index names a missing vertex.
    bool ApplyLegacyVertices(SharedMeshData& mesh, const dynamic_array<LegacyVertex>& vertices, const dynamic_array<uint16_t>& indices);
}

// The oldest form: "vertices" and "indices" instead of the mesh fields.
template<class TransferFunction>
void TransferLegacySpriteMesh(TransferFunction& transfer, SharedMeshData& mesh)
{
    dynamic_array<spritemesh::LegacyVertex> vertices(kMemSprites);
    dynamic_array<uint16_t> indices(kMemSprites);
    transfer.Transfer(vertices, "vertices");
    transfer.Transfer(indices, "indices");
    if (!vertices.empty() && !indices.empty())
        spritemesh::ApplyLegacyVertices(mesh, vertices, indices);
}
