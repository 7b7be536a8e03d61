#pragma once
// The compressed form of a mesh's vertices and indices: every attribute
// quantised and bit-packed, normals and tangents reduced to x and y plus sign
// bits, bone weights to steps of 1/31. Compress builds it from a mesh when a
// compressed mesh is written; Decompress rebuilds the mesh's vertex data,
// indices and bone weights when one is read.
//
// Failures: Decompress checks the whole record before it touches the mesh:
// member counts against the vertex count, every packed vector against its
// byte array and bit size, texture-coordinate sets against their data, bone
// weight steps against the bone indices, and every index against the vertex
// count. A record failing any check logs "Corrupt compressed mesh" and leaves
// the mesh unchanged. An unknown index format logs "Unknown mesh index
// format %i" and leaves the indices out.
#include "Runtime/Graphics/Mesh/PackedBitVector.h"
#include <cstdint>

class Mesh;

// Bits for positions, for normals and tangents, for texture coordinates and
// for colours; -1 everywhere for "not compressed".
struct CompressedMeshQuality
{
    int positionBits;
    int normalBits;
    int uvBits;
    int colorBits;
};

class CompressedMesh
{
public:
    // The quality of a compression level (0-3); level 0 and unknown levels
    // answer the uncompressed row.
    static CompressedMeshQuality GetQuality(int level);

    void Compress(Mesh& mesh, const CompressedMeshQuality& quality);
    // False (logged, mesh unchanged) when the record is not consistent.
    bool Decompress(Mesh& mesh) const;
    // The member counts agree with each other (see the header comment).
    bool Validate() const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Vertices, "m_Vertices");
        transfer.Transfer(m_UV, "m_UV");
        transfer.Transfer(m_Normals, "m_Normals");
        transfer.Transfer(m_Tangents, "m_Tangents");
        transfer.Transfer(m_Weights, "m_Weights");
        transfer.Transfer(m_NormalSigns, "m_NormalSigns");
        transfer.Transfer(m_TangentSigns, "m_TangentSigns");
        transfer.Transfer(m_FloatColors, "m_FloatColors");
        transfer.Transfer(m_BoneIndices, "m_BoneIndices");
        transfer.Transfer(m_Triangles, "m_Triangles");
        transfer.Transfer(m_UVInfo, "m_UVInfo");
    }
    static const char* GetTypeString() { return "CompressedMesh"; }

    PackedFloatVector m_Vertices;
    PackedFloatVector m_UV;
    PackedFloatVector m_Normals;
    PackedIntVector m_NormalSigns;
    PackedFloatVector m_Tangents;
    PackedIntVector m_TangentSigns;
    PackedFloatVector m_FloatColors;
    PackedIntVector m_Weights;
    PackedIntVector m_BoneIndices;
    PackedIntVector m_Triangles;
    uint32_t m_UVInfo = 0;

private:
    bool CheckAgainstData(uint32_t vertexCount, int indexFormat) const;
};
