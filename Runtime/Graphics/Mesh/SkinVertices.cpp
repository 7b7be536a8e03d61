/*
 * Moves packed vertices by their blended bone matrices. SkinVertices validates its arguments,
 * picks one of nine kernels from a table by bone count and layout, and that kernel enters Run,
 * which chooses scalar or vector operations for the whole call. SkinKernel then walks source,
 * influences and destination in step, with BlendBones supplying the matrix for each vertex.
 * SkinVerticesREF computes the same sums with plain loops and shares only the argument checks and
 * vertex sizes, so it can serve as a comparison for the kernels.
 */
#include "Runtime/Graphics/Mesh/SkinVertices.h"

#include "Runtime/Graphics/Mesh/VertexKernelOps.h"
#include "Runtime/Math/MatrixKernels.h"

#include <cstring>

namespace
{
    using vertexkernels::ScalarOps;
    using vertexkernels::VectorOps;

    // Indexed by SkinLayout: 3, 6 or 10 floats. The largest sets the size of the src buffers
    // below.
    constexpr size_t kVertexSizes[3] = { 12, 24, 40 };

    // The blended matrix's columns.
    template <class O>
    struct Blend
    {
        typedef typename O::V V;
        V c[4];
    };

    // Influences are read with memcpy because they arrive as raw bytes, so no alignment is
    // assumed. Bone indices are used unchecked and must lie within the matrix array.
    template <class O, int kBones>
    Blend<O> BlendBones(const Matrix4x4f* bones, const uint8_t* influence)
    {
        Blend<O> b;
        if constexpr (kBones == 1)
        {
            int32_t index;
            std::memcpy(&index, influence, 4);
            // Matrices are stored column by column, so column k starts at float 4 * k and the
            // translation is column 3.
            const float* m = bones[index].GetPtr();
            for (int k = 0; k < 4; ++k)
                b.c[k] = O::Load4(m + 4 * k);
        }
        else
        {
            float weight[kBones];
            int32_t index[kBones];
            std::memcpy(weight, influence, sizeof(weight));
            // The indices follow the weights: they start at byte 8 for two bones and at byte 16
            // for four.
            std::memcpy(index, influence + sizeof(weight), sizeof(index));
            // ((w0 M0 + w1 M1) + w2 M2) + w3 M3, column by column.
            for (int k = 0; k < 4; ++k)
            {
                // The order of additions is part of the result, since float addition is not
                // associative. Regrouping it here would break the bit equality between the paths.
                typename O::V sum = O::Mul(O::Load4(bones[index[0]].GetPtr() + 4 * k), O::Splat(weight[0]));
                for (int j = 1; j < kBones; ++j)
                    sum = O::Add(sum, O::Mul(O::Load4(bones[index[j]].GetPtr() + 4 * k), O::Splat(weight[j])));
                b.c[k] = sum;
            }
        }
        return b;
    }

    // Four-float stores are used for three-float fields, so each one spills 4 bytes past its
    // field. Fields are written in ascending order so that the next store covers the spill. In the
    // 12- and 24-byte layouts the spill reaches the next vertex, so the destination must not be
    // the source there: the next x would be lost before it is read.
    template <class O, int kBones, int kLayout>
    void SkinKernel(const Matrix4x4f* bones, const uint8_t* begin, const uint8_t* end, const void* influences, uint8_t* destination)
    {
        const size_t vertexSize = kVertexSizes[kLayout];
        const size_t influenceSize = kBones == 1 ? 4 : (kBones == 2 ? 16 : 32);
        const uint8_t* influence = static_cast<const uint8_t*>(influences);
        // The loop ends on equality, so end must lie a whole number of vertices after begin.
        for (const uint8_t* s = begin; s != end; s += vertexSize, influence += influenceSize, destination += vertexSize)
        {
            const bool last = s + vertexSize == end;
            float src[10];
            std::memcpy(src, s, vertexSize);
            const Blend<O> b = BlendBones<O, kBones>(bones, influence);
            // Same sums in the same order as the transform kernels:
            // ((c0 x + c1 y) + c2 z) (+ c3 for a point).
            const typename O::V p = O::Add(O::Add(O::Add(O::Mul(b.c[0], O::Splat(src[0])), O::Mul(b.c[1], O::Splat(src[1]))),
                O::Mul(b.c[2], O::Splat(src[2]))), b.c[3]);
            // The last position has no following vertex to cover the spill, and a full store would
            // write 4 bytes past the destination buffer.
            if (kLayout == 0 && last)
                O::StoreExact3(destination, p);
            else
                O::Store4(destination, p); // byte 12..15 overwritten below or by the next vertex
            if constexpr (kLayout >= 1)
            {
                // The translation column b.c[3] is left out, since a direction turns and scales
                // with the bone but does not move.
                const typename O::V d0 = O::ClearW(b.c[0]), d1 = O::ClearW(b.c[1]), d2 = O::ClearW(b.c[2]);
                const typename O::V n = O::Add(O::Add(O::Mul(d0, O::Splat(src[3])), O::Mul(d1, O::Splat(src[4]))), O::Mul(d2, O::Splat(src[5])));
                // The normal ends the 24-byte vertex, so its last store must be exact. In the
                // 40-byte layout the tangent store covers the spill at bytes 24..27.
                if (kLayout == 1 && last)
                    O::StoreExact3(destination + 12, n);
                else
                    O::Store4(destination + 12, n);
                if constexpr (kLayout == 2)
                {
                    const typename O::V t = O::Add(O::Add(O::Mul(d0, O::Splat(src[6])), O::Mul(d1, O::Splat(src[7]))), O::Mul(d2, O::Splat(src[8])));
                    // The tangent fills bytes 24..39 to the end of the vertex, so the last one
                    // needs no exact store. Its w goes through unchanged from the source.
                    O::Store4(destination + 24, O::InsertW(t, src[9]));
                }
            }
        }
    }

    typedef void (*SkinKernelFn)(const Matrix4x4f*, const uint8_t*, const uint8_t*, const void*, uint8_t*);

    template <int kBones, int kLayout>
    void Run(const Matrix4x4f* bones, const uint8_t* begin, const uint8_t* end, const void* influences, uint8_t* destination)
    {
        if (GetKernelPath() == KernelPath::kScalar)
            SkinKernel<ScalarOps, kBones, kLayout>(bones, begin, end, influences, destination);
        else
            SkinKernel<VectorOps, kBones, kLayout>(bones, begin, end, influences, destination);
    }

    // [bones 1, 2, 4][layout]
    const SkinKernelFn s_Kernels[3][3] = {
        { &s_SkinVertices_NoNormals_NEON, &s_SkinVertices_NEON, &s_SkinVertices_Tangents_NEON },
        { &s_SkinVertices2Bones_NoNormals_NEON, &s_SkinVertices2Bones_NEON, &s_SkinVertices2Bones_Tangents_NEON },
        { &s_SkinVertices4Bones_NoNormals_NEON, &s_SkinVertices4Bones_NEON, &s_SkinVertices4Bones_Tangents_NEON },
    };

    // Gives the table row, or -1 for an unsupported count such as 3, which both entry points test
    // before doing any work.
    int BoneRow(int bonesPerVertex)
    {
        return bonesPerVertex == 1 ? 0 : bonesPerVertex == 2 ? 1 : bonesPerVertex == 4 ? 2 : -1;
    }
    bool ValidLayout(SkinLayout layout)
    {
        // An enum class can hold any int through a cast, so the range is checked before it indexes
        // an array.
        return int(layout) >= 0 && int(layout) <= 2;
    }
}

// Each of these wrappers fixes bone count and layout as template arguments, so the kernel loop
// does not test them per vertex. Despite the suffix, Run may still choose the scalar path.
void s_SkinVertices_NoNormals_NEON(const Matrix4x4f* b, const uint8_t* s, const uint8_t* e, const void* i, uint8_t* d) { Run<1, 0>(b, s, e, i, d); }
void s_SkinVertices_NEON(const Matrix4x4f* b, const uint8_t* s, const uint8_t* e, const void* i, uint8_t* d) { Run<1, 1>(b, s, e, i, d); }
void s_SkinVertices_Tangents_NEON(const Matrix4x4f* b, const uint8_t* s, const uint8_t* e, const void* i, uint8_t* d) { Run<1, 2>(b, s, e, i, d); }
void s_SkinVertices2Bones_NoNormals_NEON(const Matrix4x4f* b, const uint8_t* s, const uint8_t* e, const void* i, uint8_t* d) { Run<2, 0>(b, s, e, i, d); }
void s_SkinVertices2Bones_NEON(const Matrix4x4f* b, const uint8_t* s, const uint8_t* e, const void* i, uint8_t* d) { Run<2, 1>(b, s, e, i, d); }
void s_SkinVertices2Bones_Tangents_NEON(const Matrix4x4f* b, const uint8_t* s, const uint8_t* e, const void* i, uint8_t* d) { Run<2, 2>(b, s, e, i, d); }
void s_SkinVertices4Bones_NoNormals_NEON(const Matrix4x4f* b, const uint8_t* s, const uint8_t* e, const void* i, uint8_t* d) { Run<4, 0>(b, s, e, i, d); }
void s_SkinVertices4Bones_NEON(const Matrix4x4f* b, const uint8_t* s, const uint8_t* e, const void* i, uint8_t* d) { Run<4, 1>(b, s, e, i, d); }
void s_SkinVertices4Bones_Tangents_NEON(const Matrix4x4f* b, const uint8_t* s, const uint8_t* e, const void* i, uint8_t* d) { Run<4, 2>(b, s, e, i, d); }

size_t GetSkinnedVertexSize(SkinLayout layout)
{
    // An invalid layout gives 0, so check the result before dividing by it.
    return ValidLayout(layout) ? kVertexSizes[int(layout)] : 0;
}

bool SkinVertices(const Matrix4x4f* bones, size_t count, const uint8_t* source, const void* influences, int bonesPerVertex, SkinLayout layout,
                  uint8_t* destination)
{
    const int row = BoneRow(bonesPerVertex);
    if (row < 0 || !ValidLayout(layout))
        return false;
    // Arguments are checked first, so a bad bone count returns false even with no vertices.
    if (count == 0)
        return true;
    // The end pointer is derived from the layout: 3 vertices with normals span 72 bytes.
    s_Kernels[row][int(layout)](bones, source, source + count * kVertexSizes[int(layout)], influences, destination);
    return true;
}

bool SkinVerticesREF(const Matrix4x4f* bones, size_t count, const uint8_t* source, const void* influences, int bonesPerVertex, SkinLayout layout,
                     uint8_t* destination)
{
    const int row = BoneRow(bonesPerVertex);
    if (row < 0 || !ValidLayout(layout))
        return false;
    const size_t vertexSize = kVertexSizes[int(layout)];
    // Gives 4, 16 or 32 bytes, the same record sizes as in SkinKernel.
    const size_t influenceSize = bonesPerVertex == 1 ? 4 : size_t(bonesPerVertex) * 8;
    const uint8_t* influence = static_cast<const uint8_t*>(influences);
    for (size_t v = 0; v < count; ++v, source += vertexSize, influence += influenceSize, destination += vertexSize)
    {
        float m[16];
        if (bonesPerVertex == 1)
        {
            int32_t index;
            std::memcpy(&index, influence, 4);
            std::memcpy(m, bones[index].GetPtr(), sizeof(m));
        }
        else
        {
            float weight[4];
            int32_t index[4];
            std::memcpy(weight, influence, 4 * size_t(bonesPerVertex));
            std::memcpy(index, influence + 4 * bonesPerVertex, 4 * size_t(bonesPerVertex));
            for (int e = 0; e < 16; ++e)
            {
                // Sums the bones in the same order as BlendBones, but element by element over all
                // 16 floats.
                float sum = bones[index[0]].GetPtr()[e] * weight[0];
                for (int j = 1; j < bonesPerVertex; ++j)
                    sum = sum + bones[index[j]].GetPtr()[e] * weight[j];
                m[e] = sum;
            }
        }
        float src[10], out[10];
        std::memcpy(src, source, vertexSize);
        // Row r of the column-wise matrix is m[r], m[4 + r], m[8 + r], m[12 + r]; for y, r is 1
        // and the elements are 1, 5, 9 and 13.
        for (int r = 0; r < 3; ++r)
            out[r] = ((m[r] * src[0] + m[4 + r] * src[1]) + m[8 + r] * src[2]) + m[12 + r];
        if (layout != SkinLayout::kPosition)
            for (int r = 0; r < 3; ++r)
                out[3 + r] = (m[r] * src[3] + m[4 + r] * src[4]) + m[8 + r] * src[5];
        if (layout == SkinLayout::kPositionNormalTangent)
        {
            for (int r = 0; r < 3; ++r)
                out[6 + r] = (m[r] * src[6] + m[4 + r] * src[7]) + m[8 + r] * src[8];
            out[9] = src[9];
        }
        // Copies exactly one vertex, so nothing spills into the next, and the elements of out that
        // a smaller layout leaves unset are not written.
        std::memcpy(destination, out, vertexSize);
    }
    return true;
}
