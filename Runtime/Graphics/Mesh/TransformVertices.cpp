/*
 * Turns a run of source vertices into a packed destination stream: position, then optional normal,
 * tangent, color, extra words and zeroed UV. TransformVertices unpacks the layout, finds the first
 * vertex and hands the run to TransformVerticesStridedARM, which asks ChooseTransformVerticesPath
 * for a route. Two layouts have templated kernels, picked from constant tables by flags and word
 * count; the rest goes through the slower general loop in TransformVerticesStridedREF. Path
 * choice, table indices and GetTransformedVertexSize depend on one another, so a new kernel or
 * flag has to be reflected in all three.
 */
#include "Runtime/Graphics/Mesh/TransformVertices.h"

#include "Runtime/Math/MatrixKernels.h"

#include <cstring>

#include "Runtime/Graphics/Mesh/VertexKernelOps.h"

TransformVerticesSource TransformVerticesSource::Unpack(GfxTransformVerticesParams params)
{
    TransformVerticesSource s;
    // Bits 0..31 hold the offset, 32..39 the extra byte count, 40..47 the extra stride and 48..55
    // the position stride. For example 0x001414080000000C gives offset 12, 8 extra bytes and both
    // strides 20.
    s.extraOffset = static_cast<uint32_t>(params.packed & 0xFFFFFFFFu);
    s.extraBytes = static_cast<uint32_t>((params.packed >> 32) & 0xFF);
    s.extraStride = static_cast<uint32_t>((params.packed >> 40) & 0xFF);
    s.positionStride = static_cast<uint32_t>((params.packed >> 48) & 0xFF);
    return s;
}

GfxTransformVerticesParams TransformVerticesSource::Pack() const
{
    GfxTransformVerticesParams p;
    // Must mirror Unpack bit for bit. Byte counts and strides keep only their low 8 bits, so 255
    // is the largest that survives: a stride of 256 would pack as 0.
    p.packed = static_cast<uint64_t>(extraOffset) | (static_cast<uint64_t>(extraBytes & 0xFF) << 32) | (static_cast<uint64_t>(extraStride & 0xFF) << 40) |
               (static_cast<uint64_t>(positionStride & 0xFF) << 48);
    return p;
}

namespace
{
    const uint32_t kTransformMask = kTransformNormals | kTransformTangents;

    inline void Store3(uint8_t* d, float x, float y, float z)
    {
        const float v[3] = {x, y, z};
        // Goes through memcpy because vertex data need not be float aligned, and writes exactly 12
        // bytes, so unlike O::Store4 it never spills.
        std::memcpy(d, v, 12);
    }

    inline void Load3(const uint8_t* s, float& x, float& y, float& z)
    {
        float v[3];
        std::memcpy(v, s, 12);
        x = v[0];
        y = v[1];
        z = v[2];
    }

    // The matrix times scale(flipX ? -1 : 1, flipY ? -1 : 1, 1): negates
    // column 0 and/or column 1.
    Matrix4x4f FlippedCopy(const Matrix4x4f& matrix, uint32_t flags)
    {
        // Works on a copy because the caller's matrix is const. Storage is column-major, so
        // m_Data[0..3] is column 0 and m_Data[4..7] is column 1. Negating column 0 gives the same
        // result as negating x before the transform.
        Matrix4x4f m;
        CopyMatrix4x4_NEON(matrix.GetPtr(), m.GetPtr());
        if (flags & kFlipX)
            for (int r = 0; r < 4; ++r)
                m.m_Data[r] = -m.m_Data[r];
        if (flags & kFlipY)
            for (int r = 0; r < 4; ++r)
                m.m_Data[4 + r] = -m.m_Data[4 + r];
        return m;
    }

    // ---- vector kernels -------------------------------------------------------------
    // They keep the four columns in registers for the whole run and store each
    // vertex with whole-register stores; a store may spill past the vertex
    // into the next one's slot, which the next iteration overwrites. The last
    // vertex is stored at exact size so nothing past the run is written. A
    // kernel is never handed an empty run.
    using vertexkernels::ScalarOps;
    using vertexkernels::VectorOps;

    // Built once per run, so the loops only splat source components and add. O supplies the
    // register type and operations, which lets one kernel body serve both the vector and the
    // scalar build.
    template <class O>
    struct Columns
    {
        typedef typename O::V V;
        V c0, c1, c2, c3;
        V d0, d1, d2; // columns with w cleared, for directions

        explicit Columns(const Matrix4x4f& m)
            : c0(O::Load4(m.GetPtr())), c1(O::Load4(m.GetPtr() + 4)), c2(O::Load4(m.GetPtr() + 8)), c3(O::Load4(m.GetPtr() + 12)),
              d0(O::ClearW(c0)), d1(O::ClearW(c1)), d2(O::ClearW(c2))
        {
        }

        // Same sums in the same order as the reference loops: ((c0 x + c1 y) + c2 z) + c3.
        V Point(const float* p) const { return O::Add(O::Add(O::Add(O::Mul(c0, O::Splat(p[0])), O::Mul(c1, O::Splat(p[1]))), O::Mul(c2, O::Splat(p[2]))), c3); }
        // xyz the transformed direction, w = w (the tangent's sign).
        V Direction(const float* d, float w) const
        {
            // The d columns have w cleared, which leaves the translation column and any w residue
            // out of the sum; the requested w is inserted last.
            return O::InsertW(O::Add(O::Add(O::Mul(d0, O::Splat(d[0])), O::Mul(d1, O::Splat(d[1]))), O::Mul(d2, O::Splat(d[2]))), w);
        }
    };

    // kWords is the number of 4-byte extra words copied per vertex. kTangent needs kNormal,
    // because the tangent is read at float 6, behind the normal; the tables hold no tangent-only
    // variant.
    template <class O, int kWords, bool kNormal, bool kTangent>
    void TransformStridedKernel(const uint8_t* begin, const uint8_t* end, const uint8_t* extra, const Matrix4x4f& matrix, uint8_t* destination,
                                size_t stride)
    {
        const Columns<O> m(matrix);
        // With normal, tangent and two extra words this is 12 + 12 + 16 + 8 = 48. It has to agree
        // with the kStridedKernel case of GetTransformedVertexSize.
        const size_t vertexSize = 12 + (kNormal ? 12 : 0) + (kTangent ? 16 : 0) + 4 * kWords;
        // The loop ends on pointer equality, so end must lie a whole number of strides past begin.
        for (const uint8_t* s = begin; s != end; s += stride)
        {
            const bool last = s + stride == end;
            // Ten floats is the largest case: position 3, normal 3, tangent 4.
            float src[10];
            // Copies only the attributes in use. A fixed 40-byte copy could read past the end of
            // the source on the last vertex.
            std::memcpy(src, s, (3 + (kNormal ? 3 : 0) + (kTangent ? 4 : 0)) * sizeof(float));
            uint8_t* d = destination;
            const typename O::V p = m.Point(src);
            // Position is the whole vertex here, so the fourth float would land past the
            // destination. With an attribute or extra word behind it, the spill falls inside the
            // vertex and is overwritten by the later write.
            if (last && !kNormal && !kTangent && kWords == 0)
                O::StoreExact3(d, p);
            else
                O::Store4(d, p); // byte 12..15 overwritten below
            d += 12;
            if (kNormal)
            {
                const typename O::V n = m.Direction(src + 3, 0.0f);
                // Same rule one attribute later: the exact store is needed only when neither
                // tangent nor extra words follow to cover the spill.
                if (last && !kTangent && kWords == 0)
                    O::StoreExact3(d, n);
                else
                    O::Store4(d, n);
                d += 12;
            }
            if (kTangent)
            {
                // The tangent really is four floats, so a full store fits exactly, even on the
                // last vertex. src[9] is the source w, passed through untransformed.
                O::Store4(d, m.Direction(src + 6, src[9]));
                d += 16;
            }
            if (kWords > 0)
            {
                // Must come after the vector stores, since it overwrites their spill. With kWords
                // == 0, extra is never touched and may be null.
                std::memcpy(d, extra, 4 * kWords);
                // Extra advances by the position stride, which is why a differing extra stride is
                // sent to the reference loop.
                extra += stride;
            }
            destination += vertexSize;
        }
    }

    template <class O, bool kNormal, bool kTangent>
    void TransformSpriteKernel(const uint8_t* begin, const uint8_t* end, const Matrix4x4f& matrix, uint8_t* destination, uint32_t color)
    {
        const Columns<O> m(matrix);
        // Constant per run: normal = -column 2, tangent = column 0 with w = -1.
        const typename O::V normal = O::Mul(m.d2, O::Splat(-1.0f));
        const typename O::V tangent = O::InsertW(m.d0, -1.0f);
        const size_t stride = 20;
        for (const uint8_t* s = begin; s != end; s += stride)
        {
            float src[5];
            std::memcpy(src, s, sizeof(src));
            uint8_t* d = destination;
            // No exact store is needed for the last vertex: at least 12 more bytes, color and
            // copied data, always follow the position.
            O::Store4(d, m.Point(src)); // position, spill overwritten below
            d += 12;
            if (kNormal)
            {
                // The fourth float spills into the tangent or the color, whichever comes next, so
                // that write has to stay below this one.
                O::Store4(d, normal);
                d += 12;
            }
            if (kTangent)
            {
                O::Store4(d, tangent);
                d += 16;
            }
            std::memcpy(d, &color, 4);
            std::memcpy(d + 4, src + 3, 8);
            // d is at the color here, so 12 more bytes end the vertex: 24 in total for position
            // only, 36 with the normal, 52 with the tangent as well.
            destination = d + 12;
        }
    }

    typedef void (*StridedKernel)(const uint8_t* begin, const uint8_t* end, const uint8_t* extra, const Matrix4x4f& matrix, uint8_t* destination, size_t stride);
    typedef void (*SpriteKernel)(const uint8_t* begin, const uint8_t* end, const Matrix4x4f& matrix, uint8_t* destination, uint32_t color);

    // Every kernel of one implementation, indexed as the dispatch needs them.
    struct KernelSet
    {
        StridedKernel xyz[6];   // by words of extra copied after the position
        StridedKernel xyzn[6];  // with the normal
        StridedKernel xyznt[6]; // with normal and tangent
        SpriteKernel sprite[3]; // XYZ, XYZN, XYZNT
    };

    template <class O>
    constexpr KernelSet MakeKernelSet()
    {
        // Entry order is the contract: index n in a strided row must be the kernel with kWords ==
        // n, and the sprite row runs from no attributes to normal plus tangent.
        return KernelSet{
            {TransformStridedKernel<O, 0, false, false>, TransformStridedKernel<O, 1, false, false>, TransformStridedKernel<O, 2, false, false>,
             TransformStridedKernel<O, 3, false, false>, TransformStridedKernel<O, 4, false, false>, TransformStridedKernel<O, 5, false, false>},
            {TransformStridedKernel<O, 0, true, false>, TransformStridedKernel<O, 1, true, false>, TransformStridedKernel<O, 2, true, false>,
             TransformStridedKernel<O, 3, true, false>, TransformStridedKernel<O, 4, true, false>, TransformStridedKernel<O, 5, true, false>},
            {TransformStridedKernel<O, 0, true, true>, TransformStridedKernel<O, 1, true, true>, TransformStridedKernel<O, 2, true, true>,
             TransformStridedKernel<O, 3, true, true>, TransformStridedKernel<O, 4, true, true>, TransformStridedKernel<O, 5, true, true>},
            {TransformSpriteKernel<O, false, false>, TransformSpriteKernel<O, true, false>, TransformSpriteKernel<O, true, true>},
        };
    }

    constexpr KernelSet s_VectorKernels = MakeKernelSet<VectorOps>();
    constexpr KernelSet s_ScalarKernels = MakeKernelSet<ScalarOps>();

    // The path is looked up on each call, so a change in GetKernelPath applies from the next run.
    // Anything other than kScalar gets the vector set.
    const KernelSet& CurrentKernels()
    {
        return GetKernelPath() == KernelPath::kScalar ? s_ScalarKernels : s_VectorKernels;
    }
}

// Exposed for the tests that hold every strided kernel to the reference
// loops, extra words included; declared in the test, not in the header.
void TransformVerticesStridedKernelForTests(int words, bool normals, bool tangents, const uint8_t* begin, size_t count, const uint8_t* extra,
                                            const Matrix4x4f& matrix, uint8_t* destination, size_t stride)
{
    // Rejects what the tables cannot serve: words index six entries, tangents need normals, and
    // kernels expect a non-empty run. Nothing is written in those cases.
    if (count == 0 || words < 0 || words > 5 || (tangents && !normals))
        return;
    const KernelSet& set = CurrentKernels();
    const StridedKernel* table = tangents ? set.xyznt : normals ? set.xyzn : set.xyz;
    table[words](begin, begin + count * stride, extra, matrix, destination, stride);
}

TransformVerticesPath ChooseTransformVerticesPath(const void* extra, uint32_t positionStride, uint32_t extraStride, uint32_t extraBytes, uint32_t flags)
{
    // A stride difference matters only when there is extra data to read; with a null extra the
    // stride value is ignored.
    const bool mismatch = extra != nullptr && extraStride != positionStride;
    if (mismatch)
        return TransformVerticesPath::kReference;
    // The range 8..11 is the set of byte counts that round down to two words, the fixed 8 bytes
    // the sprite kernel copies. A generated tangent without a generated normal has no kernel, so
    // it is excluded.
    if ((flags & kSpriteSource) && (flags & kTransformMask) == 0 && positionStride == 20 && extraBytes >= 8 && extraBytes <= 11 && (flags & kWriteColor) &&
        !((flags & kGenerateTangent) && !(flags & kGenerateNormal)))
        return TransformVerticesPath::kSpriteKernel;
    // Normals (and tangents) without generated data: the kernels give the
    // loops' bytes (same matrix, same sums) several times faster.
    if ((flags == 0 || flags == kTransformNormals || flags == (kTransformNormals | kTransformTangents)) && extraBytes <= 23)
        return TransformVerticesPath::kStridedKernel;
    return TransformVerticesPath::kReference;
}

size_t GetTransformedVertexSize(TransformVerticesPath path, uint32_t extraBytes, uint32_t flags)
{
    switch (path)
    {
        case TransformVerticesPath::kSpriteKernel:
            return (flags & kGenerateNormal) ? ((flags & kGenerateTangent) ? 52 : 36) : 24;
        case TransformVerticesPath::kStridedKernel:
            // Only whole words are copied, so trailing bytes do not count: extraBytes 11 adds 8. A
            // position and normal with 11 extra bytes take 12 + 12 + 8 = 32.
            return 12 + ((flags & kTransformNormals) ? 12 : 0) + ((flags & kTransformTangents) ? 16 : 0) + 4 * (extraBytes / 4);
        case TransformVerticesPath::kReference:
        default:
        {
            size_t size = 12;
            const bool generated = (flags & kGeneratedDataFlags) != 0;
            // A normal takes 12 bytes whether transformed or generated, and is counted once if
            // both flags are set, since the inner loop lets the source normal win. Tangents follow
            // the same rule.
            if ((flags & kTransformNormals) || (generated && (flags & kGenerateNormal)))
                size += 12;
            if ((flags & kTransformTangents) || (generated && (flags & kGenerateTangent)))
                size += 16;
            if (flags & kWriteColor)
                size += 4;
            size += 4 * (extraBytes / 4);
            if (flags & kWriteZeroUV)
                size += 8;
            return size;
        }
    }
}

// The general loop, and the byte-for-byte reference for the strided kernels. The template flags
// turn the main attribute branches into constants; finer choices are still read from flags per
// vertex.
template <bool kNormals, bool kTangents, bool kGenerated>
void TransformVerticesInnerLoop(uint8_t* destination, const Matrix4x4f& matrix, const Matrix3x3f& normalMatrix, bool sourceHasNormals, size_t count,
                                const uint8_t* positions, uint32_t positionStride, const uint8_t* extra, uint32_t extraStride, uint32_t extraBytes,
                                uint32_t flags, uint32_t color)
{
    const Matrix4x4f flipped = FlippedCopy(matrix, flags);
    const float* f = flipped.GetPtr();
    const float* m = matrix.GetPtr();
    const float* n = normalMatrix.GetPtr();
    // Tangents sit behind the position, or behind position and normal. sourceHasNormals covers a
    // source that stores normals which are not being transformed: they are skipped, but still
    // shift the tangent from byte 12 to 24.
    const size_t tangentOffset = (kNormals || sourceHasNormals) ? 24 : 12;
    const size_t extraCopy = extraBytes >= 4 ? 4 * (extraBytes / 4) : 0;
    const bool sprite = (flags & kSpriteSource) != 0;
    for (size_t i = 0; i < count; ++i)
    {
        float x, y, z;
        Load3(positions, x, y, z);
        // Column-major, with f[12..14] the translation: under a pure translation of (5, 0, 0),
        // vertex (1, 2, 3) becomes (6, 2, 3). The order of additions matches Columns::Point;
        // changing it can alter rounding and break equality with the kernels.
        Store3(destination, f[0] * x + f[4] * y + f[8] * z + f[12], f[1] * x + f[5] * y + f[9] * z + f[13], f[2] * x + f[6] * y + f[10] * z + f[14]);
        destination += 12;
        if (kNormals)
        {
            Load3(positions + 12, x, y, z);
            // The result is not renormalized, so a scaling matrix changes the length of the
            // normals.
            Store3(destination, n[0] * x + n[3] * y + n[6] * z, n[1] * x + n[4] * y + n[7] * z, n[2] * x + n[5] * y + n[8] * z);
            destination += 12;
        }
        else if (kGenerated && (flags & kGenerateNormal))
        {
            // The generated normal is column 2 of the normal matrix, negated for sprites.
            const float s = sprite ? -1.0f : 1.0f;
            Store3(destination, s * n[6], s * n[7], s * n[8]);
            destination += 12;
        }
        if (kTangents)
        {
            float w;
            Load3(positions + tangentOffset, x, y, z);
            // w is a sign rather than a direction component, so it bypasses the matrix and is
            // copied as is.
            std::memcpy(&w, positions + tangentOffset + 12, 4);
            Store3(destination, m[0] * x + m[4] * y + m[8] * z, m[1] * x + m[5] * y + m[9] * z, m[2] * x + m[6] * y + m[10] * z);
            std::memcpy(destination + 12, &w, 4);
            destination += 16;
        }
        else if (kGenerated && (flags & kGenerateTangent))
        {
            const float w = sprite ? -1.0f : 1.0f;
            Store3(destination, m[0], m[1], m[2]);
            std::memcpy(destination + 12, &w, 4);
            destination += 16;
        }
        if (kGenerated && (flags & kWriteColor))
        {
            std::memcpy(destination, &color, 4);
            destination += 4;
        }
        if (extra != nullptr)
        {
            if (extraCopy != 0)
            {
                std::memcpy(destination, extra, extraCopy);
                destination += extraCopy;
            }
            // Has its own stride, so extra data may live in a differently spaced stream from the
            // positions. It advances even when extraBytes is below 4 and nothing was copied.
            extra += extraStride;
        }
        if (kGenerated && (flags & kWriteZeroUV))
        {
            std::memset(destination, 0, 8);
            destination += 8;
        }
        positions += positionStride;
    }
}

// The template body lives in this source file, so all eight combinations are instantiated
// explicitly to let other translation units link against them.
#define TAVRIN_INSTANTIATE_INNER_LOOP(N, T, G)                                                                                                             \
    template void TransformVerticesInnerLoop<N, T, G>(uint8_t*, const Matrix4x4f&, const Matrix3x3f&, bool, size_t, const uint8_t*, uint32_t,             \
                                                      const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
TAVRIN_INSTANTIATE_INNER_LOOP(false, false, false)
TAVRIN_INSTANTIATE_INNER_LOOP(false, false, true)
TAVRIN_INSTANTIATE_INNER_LOOP(false, true, false)
TAVRIN_INSTANTIATE_INNER_LOOP(false, true, true)
TAVRIN_INSTANTIATE_INNER_LOOP(true, false, false)
TAVRIN_INSTANTIATE_INNER_LOOP(true, false, true)
TAVRIN_INSTANTIATE_INNER_LOOP(true, true, false)
TAVRIN_INSTANTIATE_INNER_LOOP(true, true, true)
#undef TAVRIN_INSTANTIATE_INNER_LOOP

void TransformVerticesStridedREF(uint8_t* destination, const Matrix4x4f& matrix, size_t count, const uint8_t* positions, uint32_t positionStride,
                                 const uint8_t* extra, uint32_t extraStride, uint32_t extraBytes, uint32_t flags, uint32_t color)
{
    Matrix3x3f normalMatrix(matrix);
    // The inverse transpose keeps normals perpendicular to surfaces under non-uniform scale: for
    // scale (2, 1, 1) it is scale (0.5, 1, 1).
    if (flags & kNormalsInverseTranspose)
        normalMatrix.InvertTranspose();
    const bool sourceHasNormals = (flags & kSourceHasNormals) != 0;
    typedef void (*Loop)(uint8_t*, const Matrix4x4f&, const Matrix3x3f&, bool, size_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t,
                         uint32_t);
    static const Loop kLoops[8] = {
        TransformVerticesInnerLoop<false, false, false>, TransformVerticesInnerLoop<false, false, true>, TransformVerticesInnerLoop<false, true, false>,
        TransformVerticesInnerLoop<false, true, true>,   TransformVerticesInnerLoop<true, false, false>, TransformVerticesInnerLoop<true, false, true>,
        TransformVerticesInnerLoop<true, true, false>,   TransformVerticesInnerLoop<true, true, true>,
    };
    // Normals contribute 4, tangents 2, generated data 1, matching the order of kLoops. Normals
    // with generated data give 5, the <true, false, true> entry.
    const int index = ((flags & kTransformNormals) ? 4 : 0) | ((flags & kTransformTangents) ? 2 : 0) | ((flags & kGeneratedDataFlags) ? 1 : 0);
    kLoops[index](destination, matrix, normalMatrix, sourceHasNormals, count, positions, positionStride, extra, extraStride, extraBytes, flags, color);
}

void TransformVerticesStridedARM(uint8_t* destination, const Matrix4x4f& matrix, size_t count, const uint8_t* positions, uint32_t positionStride,
                                 const uint8_t* extra, uint32_t extraStride, uint32_t extraBytes, uint32_t flags, uint32_t color)
{
    // Keeps the promise that kernels never see an empty run.
    if (count == 0)
        return;
    switch (ChooseTransformVerticesPath(extra, positionStride, extraStride, extraBytes, flags))
    {
        case TransformVerticesPath::kSpriteKernel:
        {
            // The sprite kernel takes no flags, so flips are folded into the matrix beforehand.
            const Matrix4x4f m = FlippedCopy(matrix, flags);
            // Index 0 is position only, 1 adds the normal, 2 adds normal and tangent. The path
            // choice has already ruled out a tangent without a normal, which would otherwise fall
            // to 0 here.
            const int kernel = (flags & kGenerateNormal) ? ((flags & kGenerateTangent) ? 2 : 1) : 0;
            CurrentKernels().sprite[kernel](positions, positions + count * 20, m, destination, color);
            return;
        }
        case TransformVerticesPath::kStridedKernel:
        {
            const KernelSet& set = CurrentKernels();
            const StridedKernel* table = (flags & kTransformTangents) ? set.xyznt : (flags & kTransformNormals) ? set.xyzn : set.xyz;
            // The path choice guarantees extraBytes / 4 is at most 5 and that any extra data
            // shares positionStride, so one stride serves both pointers.
            table[extraBytes / 4](positions, positions + count * positionStride, extra, matrix, destination, positionStride);
            return;
        }
        case TransformVerticesPath::kReference:
            break;
    }
    TransformVerticesStridedREF(destination, matrix, count, positions, positionStride, extra, extraStride, extraBytes, flags, color);
}

size_t TransformVertices(uint8_t* destination, const Matrix4x4f& matrix, const uint8_t* source, size_t firstVertex, size_t vertexCount,
                         GfxTransformVerticesParams params, uint32_t flags, uint32_t color, const uint8_t* sourcePositions)
{
    const TransformVerticesSource s = TransformVerticesSource::Unpack(params);
    // sourcePositions replaces the base for positions only; extra data is still read from source.
    // With firstVertex 10, both strides 20 and offset 12, positions start at byte 200 and extra at
    // byte 212.
    const uint8_t* positions = (sourcePositions != nullptr ? sourcePositions : source) + firstVertex * s.positionStride;
    // Null marks the absence of extra data, which also stops an unused extraStride from forcing
    // the reference path.
    const uint8_t* extra = s.extraBytes != 0 ? source + s.extraOffset + firstVertex * s.extraStride : nullptr;
    TransformVerticesStridedARM(destination, matrix, vertexCount, positions, s.positionStride, extra, s.extraStride, s.extraBytes, flags, color);
    return vertexCount;
}
