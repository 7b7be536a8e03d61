#pragma once
// CPU skinning kernels: each vertex is transformed by the blend of its
// bones' matrices. One bone (a 32-bit bone index per vertex), two bones
// (BoneWeights2: two float weights, then two 32-bit indices) or four bones
// (BoneWeights4: four weights, then four indices), over three packed vertex
// layouts, the same for source and destination: position (12 bytes),
// position and normal (24), position, normal and tangent (40).
//
// Arithmetic: B = M[i] for one bone, w0 M[i0] + w1 M[i1] (+ w2 M[i2] +
// w3 M[i3]) over all 16 elements, the weights as stored (never
// renormalised, so weights summing below 1 pull the vertex towards the
// origin); position = B (p, 1) with w dropped, normal = B3x3 n, tangent xyz
// = B3x3 t.xyz with w copied. Nothing is normalised.
//
// Paths: SkinVertices runs the kernel for (bones, layout) on the process's
// kernel path (Runtime/Math/MatrixKernels.h): the vector unit or plain
// four-float records, same operations in the same order, so both give the
// same bits. SkinVerticesREF is the plain reference loop.
//
// Threads: reentrant. Failures: none checked; the caller guarantees count
// vertices of source, influences and destination and valid bone indices. A
// count of 0 writes nothing.
// The influence records (BoneWeights2, BoneWeights4) are the mesh's own.
#include "Runtime/Graphics/Mesh/VariableBoneCountWeights.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstddef>
#include <cstdint>

enum class SkinLayout
{
    kPosition = 0,           // 12 bytes
    kPositionNormal = 1,     // 24 bytes
    kPositionNormalTangent = 2, // 40 bytes
};

size_t GetSkinnedVertexSize(SkinLayout layout);

// `bonesPerVertex` is 1, 2 or 4 (anything else writes nothing and returns
// false); `influences` points at count 32-bit indices, BoneWeights2 or
// BoneWeights4 records.
bool SkinVertices(const Matrix4x4f* bones, size_t count, const uint8_t* source, const void* influences, int bonesPerVertex, SkinLayout layout,
                  uint8_t* destination);
bool SkinVerticesREF(const Matrix4x4f* bones, size_t count, const uint8_t* source, const void* influences, int bonesPerVertex, SkinLayout layout,
                     uint8_t* destination);

// The nine kernels (bone matrices, source begin, source end, influences,
// destination), on the process's kernel path; a kernel is given at least
// one vertex.
void s_SkinVertices_NoNormals_NEON(const Matrix4x4f* bones, const uint8_t* begin, const uint8_t* end, const void* influences, uint8_t* destination);
void s_SkinVertices_NEON(const Matrix4x4f* bones, const uint8_t* begin, const uint8_t* end, const void* influences, uint8_t* destination);
void s_SkinVertices_Tangents_NEON(const Matrix4x4f* bones, const uint8_t* begin, const uint8_t* end, const void* influences, uint8_t* destination);
void s_SkinVertices2Bones_NoNormals_NEON(const Matrix4x4f* bones, const uint8_t* begin, const uint8_t* end, const void* influences, uint8_t* destination);
void s_SkinVertices2Bones_NEON(const Matrix4x4f* bones, const uint8_t* begin, const uint8_t* end, const void* influences, uint8_t* destination);
void s_SkinVertices2Bones_Tangents_NEON(const Matrix4x4f* bones, const uint8_t* begin, const uint8_t* end, const void* influences, uint8_t* destination);
void s_SkinVertices4Bones_NoNormals_NEON(const Matrix4x4f* bones, const uint8_t* begin, const uint8_t* end, const void* influences, uint8_t* destination);
void s_SkinVertices4Bones_NEON(const Matrix4x4f* bones, const uint8_t* begin, const uint8_t* end, const void* influences, uint8_t* destination);
void s_SkinVertices4Bones_Tangents_NEON(const Matrix4x4f* bones, const uint8_t* begin, const uint8_t* end, const void* influences, uint8_t* destination);
