/*
 * Packs a mesh's vertex attributes, indices and bone weights into bit vectors, and rebuilds the
 * mesh from them. Compress and Decompress mirror each other: the order of texture-coordinate sets,
 * the sign bits and the running sum of weight steps are implied by the data, so a change to one
 * side needs the same change on the other. Decompress first runs Validate for the member counts
 * and then CheckAgainstData for the contents, and its unpacking loops rely on both having passed.
 * It then sizes the vertex block before it takes pointers into it.
 */
#include "Runtime/Graphics/Mesh/CompressedMesh.h"

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Vector4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // One row per level, with the columns in the order of the struct: level 1 gives positions 20
    // bits, normals and tangents 10, texture coordinates 16 and colours 8.
    const CompressedMeshQuality s_CompressedMeshQualities[4] = {
        {-1, -1, -1, -1},
        {20, 10, 16, 8},
        {16, 8, 10, 6},
        {10, 6, 8, 4},
    };

    struct UvSet
    {
        int set;
        int dimension;
    };

    // The texture-coordinate sets a record describes, in set order.
    int UvSets(uint32_t uvInfo, uint32_t uvValues, uint32_t vertexCount, UvSet* out)
    {
        int count = 0;
        if (uvInfo != 0)
        {
            // Each set has four bits: 4 marks it as present and the low two hold its dimension
            // less one. With uvInfo 0x65, set 0 reads 5 and has two components, and set 1 reads 6
            // and has three.
            for (int set = 0; set < 8; ++set)
            {
                const uint32_t group = (uvInfo >> (4 * set)) & 15u;
                if ((group & 4u) != 0)
                    out[count++] = UvSet{set, int(group & 3u) + 1};
            }
            return count;
        }
        // Without a description the sets follow from the number of values. For 100 vertices, 200
        // values mean one two-component set and 400 mean two.
        if (uvValues == 0 || vertexCount == 0)
            return 0;
        out[count++] = UvSet{0, 2};
        if (uvValues == 4 * vertexCount)
            out[count++] = UvSet{1, 2};
        return count;
    }

    // NaN (damaged data) fails both comparisons and becomes 0: converting
    // it to an integer would be undefined.
    uint8_t ToByte(float v) { return uint8_t((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f + 0.5f); }
}

CompressedMeshQuality CompressedMesh::GetQuality(int level)
{
    return level >= 0 && level < 4 ? s_CompressedMeshQualities[level] : s_CompressedMeshQualities[0];
}

// ---- packing -----------------------------------------------------------------------------

void CompressedMesh::Compress(Mesh& mesh, const CompressedMeshQuality& quality)
{
    const uint32_t n = mesh.GetVertexCount();
    const VertexData& vd = mesh.GetVertexData();

    // Without vertices every vertex stream stays empty: the temporary
    // arrays below would have no storage to point into.
    const StrideIterator<Vector3f> positions = mesh.GetVertexBegin();
    // Positions that can be read as Vector3f in place are packed straight from the vertex stream
    // with its stride. When the iterator is null although the channel exists, they are first
    // extracted to a temporary array.
    if (n > 0 && positions.GetPointer() != nullptr)
        m_Vertices.PackFloats(&positions->x, 3, int(positions.GetStride()), int(n), quality.positionBits, false);
    else if (n > 0 && vd.HasChannel(kChannelPosition))
    {
        dynamic_array<Vector3f> p(n, kMemTempAlloc);
        mesh.ExtractVertexArray(p.data());
        m_Vertices.PackFloats(&p.data()->x, 3, sizeof(Vector3f), int(n), quality.positionBits, false);
    }

    // The index buffer is kept as raw bytes, so the format decides both the element type and the
    // divisor that turns bytes into a count.
    const dynamic_array<uint8_t>& bytes = mesh.GetIndexBytes();
    if (mesh.GetIndexFormat() == 1)
        m_Triangles.PackInts(reinterpret_cast<const uint32_t*>(bytes.data()), bytes.size() / 4);
    else if (mesh.GetIndexFormat() == 0)
        m_Triangles.PackInts(reinterpret_cast<const uint16_t*>(bytes.data()), bytes.size() / 2);
    else
        ErrorStringMsg("Unknown mesh index format %i\n", int(mesh.GetIndexFormat()));

    // Cleared first because the loop below only adds bits to it.
    m_UVInfo = 0;
    dynamic_array<float> uv(kMemTempAlloc);
    for (int set = 0; set < 8 && n > 0; ++set)
    {
        const int channel = kChannelTexCoord0 + set;
        if (!vd.HasChannel(channel))
            continue;
        const int dim = int(vd.GetChannel(channel).GetComponentCount());
        // A two-component set gives 4 | 1 = 5, which is shifted to 0x50 for set 1. UvSets reads
        // the same layout back.
        m_UVInfo |= (4u | uint32_t(dim - 1)) << (4 * set);
        // Remembered as an offset, since the resize may move the storage. Sets follow one another
        // whole, all vertices of one before the next, which is the order Decompress walks with
        // uvStart.
        const size_t at = uv.size();
        uv.resize_initialized(at + size_t(n) * size_t(dim), 0.0f);
        mesh.ExtractUvArray(set, uv.data() + at, dim);
    }
    // All sets go into one call as a single run of values, so they share one quantisation range.
    if (!uv.empty())
        m_UV.PackFloats(uv.data(), int(uv.size()), 0, 1, quality.uvBits, true);

    const StrideIterator<Vector3f> normals = mesh.GetNormalBegin();
    if (n > 0 && vd.HasChannel(kChannelNormal) && normals.GetPointer() != nullptr)
    {
        dynamic_array<float> xy(size_t(n) * 2, kMemTempAlloc);
        dynamic_array<uint32_t> signs(n, kMemTempAlloc);
        for (uint32_t v = 0; v < n; ++v)
        {
            xy[2 * v] = normals[v].x;
            xy[2 * v + 1] = normals[v].y;
            // For a unit vector the size of z follows from x and y, so one bit for its sign is
            // enough. A z of exactly 0 is stored as not positive.
            signs[v] = normals[v].z > 0 ? 1 : 0;
        }
        m_Normals.PackFloats(xy.data(), 2, 8, int(n), quality.normalBits, false);
        m_NormalSigns.PackInts(signs.data(), signs.size());
    }
    const StrideIterator<Vector4f> tangents = mesh.GetTangentBegin();
    if (n > 0 && vd.HasChannel(kChannelTangent) && tangents.GetPointer() != nullptr)
    {
        dynamic_array<float> xy(size_t(n) * 2, kMemTempAlloc);
        dynamic_array<uint32_t> signs(size_t(n) * 2, kMemTempAlloc);
        for (uint32_t v = 0; v < n; ++v)
        {
            xy[2 * v] = tangents[v].x;
            xy[2 * v + 1] = tangents[v].y;
            // Two bits per tangent, z at the even place and w at the odd one. Of w just the sign
            // survives, so it comes back as 1 or -1.
            signs[2 * v] = tangents[v].z > 0 ? 1 : 0;
            signs[2 * v + 1] = tangents[v].w > 0 ? 1 : 0;
        }
        m_Tangents.PackFloats(xy.data(), 2, 8, int(n), quality.normalBits, false);
        m_TangentSigns.PackInts(signs.data(), signs.size());
    }
    if (n > 0 && vd.HasChannel(kChannelColor))
    {
        dynamic_array<ColorRGBAf> colors(n, kMemTempAlloc);
        mesh.ExtractColorArray(colors.data());
        m_FloatColors.PackFloats(&colors.data()->r, 4, 16, int(n), quality.colorBits, false);
    }

    // Null when the mesh has no four-bone weights; both weight vectors are then left as they were.
    const BoneWeights4* weights = static_cast<const BoneWeights4*>(mesh.GetSharedMeshDataForWrite().GetBoneWeights(kBonesPerVertex4));
    if (weights != nullptr)
    {
        dynamic_array<uint32_t> steps(kMemTempAlloc), bones(kMemTempAlloc);
        for (uint32_t v = 0; v < n; ++v)
        {
            const BoneWeights4& w = weights[v];
            // Finds the last slot with a weight other than zero. Slots after it are not stored,
            // while zero weights before it are, to keep the slots in place.
            int h = 0;
            for (int m = 3; m >= 1; --m)
                if (w.weight[m] != 0.0f)
                {
                    h = m;
                    break;
                }
            // A vertex has no stored length: it ends when its steps reach 31 or after its third
            // step. The loop stops by the same rule, so the reader can find the boundaries.
            uint32_t sum = 0;
            size_t last = steps.size();
            for (int m = 0; m <= h && m <= 2 && sum <= 30; ++m)
            {
                const float weight = w.weight[m];
                // The weight is clamped to 0..1, with NaN going to 0, and the product is cut down,
                // not rounded: 0.5 gives 15.
                const uint32_t s = uint32_t((weight > 0.0f ? (weight < 1.0f ? weight : 1.0f) : 0.0f) * 31.0f);
                last = steps.size();
                steps.push_back(s);
                bones.push_back(uint32_t(w.boneIndex[m]));
                sum += s;
            }
            // With four bones the last weight is left implied: four weights of 0.25 store 7, 7, 7
            // and four bone indices, and the reader gives the fourth 31 - 21 = 10 steps. With
            // fewer bones the final step takes what is missing, so 0.5 and 0.5 become 15 and 16. A
            // vertex whose weights are all zero stores a single 31 for its first bone.
            if (h == 3 && sum <= 30)
                bones.push_back(uint32_t(w.boneIndex[3]));
            else if (h <= 2 && sum <= 30 && last < steps.size())
                steps[last] += 31 - sum;
        }
        m_Weights.PackInts(steps.data(), steps.size());
        m_BoneIndices.PackInts(bones.data(), bones.size());
    }
}

// ---- checks ------------------------------------------------------------------------------

bool CompressedMesh::Validate() const
{
    if (m_Vertices.Count() % 3 != 0)
        return false;
    const uint64_t n = m_Vertices.Count() / 3;
    // An empty vector means that the attribute is absent. Otherwise a normal needs two values and
    // one sign per vertex, and a tangent two values and two signs.
    if (m_Normals.Count() != 0 && (m_Normals.Count() != 2 * n || m_NormalSigns.Count() != n))
        return false;
    if (m_Tangents.Count() != 0 && (m_Tangents.Count() != 2 * n || m_TangentSigns.Count() != 2 * n))
        return false;
    if (m_FloatColors.Count() != 0 && m_FloatColors.Count() != 4 * n)
        return false;
    return true;
}

bool CompressedMesh::CheckAgainstData(uint32_t n, int indexFormat) const
{
    // Consistency comes first, because the loops further down read raw bits at offsets computed
    // from count and bit size.
    const PackedFloatVector* floats[] = {&m_Vertices, &m_UV, &m_Normals, &m_Tangents, &m_FloatColors};
    for (const PackedFloatVector* f : floats)
        if (!f->IsConsistent())
            return false;
    const PackedIntVector* ints[] = {&m_NormalSigns, &m_TangentSigns, &m_Weights, &m_BoneIndices, &m_Triangles};
    for (const PackedIntVector* i : ints)
        if (!i->IsConsistent())
            return false;

    UvSet sets[8];
    const int setCount = UvSets(m_UVInfo, m_UV.Count(), n, sets);
    uint64_t uvValues = 0;
    for (int s = 0; s < setCount; ++s)
        uvValues += uint64_t(n) * uint64_t(sets[s].dimension);
    // A described record must hold exactly the sum over its sets; one without a description may
    // hold none, two or four values per vertex. The products are in 64 bits, so a huge vertex
    // count can't wrap to a matching total.
    if (m_UVInfo != 0 ? uvValues != m_UV.Count() : (m_UV.Count() != 0 && m_UV.Count() != 2ull * n && m_UV.Count() != 4ull * n))
        return false;

    // Indices must name vertices; 16-bit data must fit 16 bits.
    if (m_Triangles.Count() != 0 && (indexFormat == 0 || indexFormat == 1))
    {
        // Wider values would lose their upper bits when unpacked into 16-bit indices.
        if (indexFormat == 0 && m_Triangles.GetBitSize() > 16)
            return false;
        for (uint32_t i = 0; i < m_Triangles.Count(); ++i)
            if (PackedBits::Read(m_Triangles.GetData().data(), uint64_t(i) * m_Triangles.GetBitSize(), m_Triangles.GetBitSize()) >= n &&
                m_Triangles.GetBitSize() != 0)
                return false;
        // Catches indices with a bit size of zero, which the loop lets through: they can't name a
        // vertex when there is none.
        if (n == 0)
            return false;
    }

    // The weight steps must describe exactly n vertices with exactly the
    // bone indices stored.
    if (m_Weights.Count() != 0)
    {
        // Replays the walk that Decompress makes, without writing. Steps 7, 7, 7 close a vertex
        // that uses four bones, and 15, 16 close one that uses two.
        uint64_t vertex = 0, bones = 0;
        uint32_t slot = 0, total = 0;
        for (uint32_t i = 0; i < m_Weights.Count(); ++i)
        {
            // More steps than the vertices need would make Decompress write past its weight array.
            if (vertex >= n)
                return false;
            const uint32_t s = m_Weights.GetBitSize() == 0 ? 0 : PackedBits::Read(m_Weights.GetData().data(), uint64_t(i) * m_Weights.GetBitSize(), m_Weights.GetBitSize());
            ++bones;
            total += s;
            // Three steps below 31 leave a fourth weight implied, which has a bone index but no
            // step.
            if (total < 31 && slot == 2)
                ++bones;
            if (total >= 31 || slot == 2)
            {
                ++vertex;
                slot = 0;
                total = 0;
            }
            else
                ++slot;
        }
        // A slot other than 0 means that the data stops inside a vertex. The bone count must match
        // exactly, since Decompress takes bone indices without a bounds test.
        if (vertex != n || slot != 0 || bones != m_BoneIndices.Count())
            return false;
    }
    else if (m_BoneIndices.Count() != 0)
        return false;
    return true;
}

// ---- unpacking ---------------------------------------------------------------------------

bool CompressedMesh::Decompress(Mesh& mesh) const
{
    // The division drops a remainder, which Validate then rejects; nothing is written to the mesh
    // until both checks have passed.
    const uint32_t n = m_Vertices.Count() / 3;
    const int indexFormat = mesh.GetIndexFormat();
    if (!Validate() || !CheckAgainstData(n, indexFormat))
    {
        ErrorString("Corrupt compressed mesh");
        return false;
    }
    // The reference is fetched after unsharing, so that it names the data this mesh is going to
    // write.
    mesh.UnshareMeshData();
    SharedMeshData& shared = mesh.GetSharedMeshDataForWrite();
    if (indexFormat == 0 || indexFormat == 1)
    {
        const size_t size = indexFormat == 1 ? 4 : 2;
        shared.m_IndexBuffer.resize_initialized(size_t(m_Triangles.Count()) * size, 0);
        if (indexFormat == 1)
            m_Triangles.UnpackInts(reinterpret_cast<uint32_t*>(shared.m_IndexBuffer.data()));
        else
            m_Triangles.UnpackInts(reinterpret_cast<uint16_t*>(shared.m_IndexBuffer.data()));
    }
    else
        ErrorStringMsg("Unknown mesh index format %i\n", indexFormat);

    // Default formats hold for all channels but texture coordinates, which become floats of the
    // stored dimension, and colours that don't fit 0..1.
    VertexAttributeFormats formats = VertexAttributeFormats::kDefault;
    ShaderChannelMask channels = 0;
    if (m_Vertices.Count() != 0)
        channels |= 1u << kChannelPosition;
    if (m_Normals.Count() != 0)
        channels |= 1u << kChannelNormal;
    UvSet sets[8];
    const int setCount = UvSets(m_UVInfo, m_UV.Count(), n, sets);
    for (int s = 0; s < setCount; ++s)
    {
        channels |= 1u << (kChannelTexCoord0 + sets[s].set);
        formats.formats[kChannelTexCoord0 + sets[s].set] = {kFormatFloat, uint8_t(sets[s].dimension)};
    }
    if (m_Tangents.Count() != 0)
        channels |= 1u << kChannelTangent;
    // Start and start plus range bound the packed colours. From 0 with a range of 1 they fit
    // bytes; from 0 with a range of 2.5 they stay floats, as bytes would clip them.
    const bool floatColors = m_FloatColors.Count() != 0 && (m_FloatColors.GetStart() < 0 || m_FloatColors.GetStart() + m_FloatColors.GetRange() > 1);
    if (m_FloatColors.Count() != 0)
    {
        channels |= 1u << kChannelColor;
        if (floatColors)
            formats.formats[kChannelColor] = {kFormatFloat, 4};
    }
    if (m_Weights.Count() != 0)
        channels |= kShaderChannelsSkinning;
    // The vertex block gets its final layout here. The iterators, offsets and strides used below
    // are read afterwards, since a resize can change them all.
    mesh.ResizeVertices(n, channels, channels, formats);
    if (mesh.GetVertexCount() != n)
        return false;

    const StrideIterator<Vector3f> positions = mesh.GetVertexBegin();
    if (positions.GetPointer() != nullptr && n > 0)
        m_Vertices.UnpackFloats(&positions->x, 3, int(positions.GetStride()));

    const VertexData& vd = mesh.GetVertexData();
    uint32_t uvStart = 0;
    // A mesh without vertices has no vertex block to write into.
    for (int s = 0; n > 0 && s < setCount; ++s)
    {
        const int channel = kChannelTexCoord0 + sets[s].set;
        const VertexChannelInfo& info = vd.GetChannel(channel);
        // A channel's first value lies at its stream's offset plus its own offset within the
        // vertex; the stream's stride then leads to the next vertex.
        uint8_t* p = const_cast<uint8_t*>(vd.GetDataPtr()) + vd.GetStream(info.stream).offset + info.offset;
        m_UV.UnpackFloats(reinterpret_cast<float*>(p), sets[s].dimension, vd.GetStream(info.stream).stride, int(uvStart), int(n));
        // Moves past one whole set: with 100 vertices, a two-component set starts at value 0 and
        // the set after it at 200.
        uvStart += n * uint32_t(sets[s].dimension);
    }

    auto decodeDirection = [](float x, float y, bool positive, float& z, float& ox, float& oy) {
        // Rebuilds z from unit length: x = 0.6 and y = 0 leave 0.64, so z is 0.8. Quantised values
        // can overshoot, as 0.8 and 0.61 leave -0.0121. The pair is then scaled back to length 1
        // with z at 0; its length exceeds 1 in that case, so the division is by no small number.
        const float zz = 1.0f - x * x - y * y;
        ox = x;
        oy = y;
        if (zz >= 0)
            z = std::sqrt(zz);
        else
        {
            const float len = std::sqrt(x * x + y * y);
            ox = x / len;
            oy = y / len;
            z = 0;
        }
        if (!positive)
            z = -z;
    };
    if (m_Normals.Count() != 0)
    {
        dynamic_array<float> xy(size_t(n) * 2, kMemTempAlloc);
        dynamic_array<uint32_t> signs(n, kMemTempAlloc);
        m_Normals.UnpackFloats(xy.data(), 2, 8);
        m_NormalSigns.UnpackInts(signs.data());
        StrideIterator<Vector3f> normals = mesh.GetNormalBegin();
        for (uint32_t v = 0; v < n && normals.GetPointer() != nullptr; ++v)
        {
            Vector3f& out = normals[v];
            // The lambda takes z before x and y, so the outputs are passed in that order.
            decodeDirection(xy[2 * v], xy[2 * v + 1], signs[v] != 0, out.z, out.x, out.y);
        }
    }
    if (m_Tangents.Count() != 0)
    {
        dynamic_array<float> xy(size_t(n) * 2, kMemTempAlloc);
        dynamic_array<uint32_t> signs(size_t(n) * 2, kMemTempAlloc);
        m_Tangents.UnpackFloats(xy.data(), 2, 8);
        m_TangentSigns.UnpackInts(signs.data());
        StrideIterator<Vector4f> tangents = mesh.GetTangentBegin();
        for (uint32_t v = 0; v < n && tangents.GetPointer() != nullptr; ++v)
        {
            Vector4f& out = tangents[v];
            decodeDirection(xy[2 * v], xy[2 * v + 1], signs[2 * v] != 0, out.z, out.x, out.y);
            // Each tangent has its z sign at the even place and its w sign at the odd one, as
            // Compress stored them.
            out.w = signs[2 * v + 1] != 0 ? 1.0f : -1.0f;
        }
    }
    if (m_FloatColors.Count() != 0 && n > 0)
    {
        dynamic_array<ColorRGBAf> colors(n, kMemTempAlloc);
        m_FloatColors.UnpackFloats(&colors.data()->r, 4, 16);
        const VertexChannelInfo& info = vd.GetChannel(kChannelColor);
        uint8_t* p = const_cast<uint8_t*>(vd.GetDataPtr()) + vd.GetStream(info.stream).offset + info.offset;
        const size_t stride = vd.GetStream(info.stream).stride;
        for (uint32_t v = 0; v < n; ++v, p += stride)
        {
            // The same test that chose the channel's format chooses the write, so 16 bytes go in
            // only where the channel was made for four floats.
            if (floatColors)
                std::memcpy(p, &colors[v], sizeof(ColorRGBAf));
            else
            {
                // ToByte clamps and rounds to nearest: 0.5 becomes 128, and values that
                // quantisation pushed slightly outside 0..1 land on 0 or 255.
                const ColorRGBA32 c(ToByte(colors[v].r), ToByte(colors[v].g), ToByte(colors[v].b), ToByte(colors[v].a));
                std::memcpy(p, &c, sizeof(c));
            }
        }
    }
    if (m_Weights.Count() != 0)
    {
        dynamic_array<uint32_t> steps(m_Weights.Count(), kMemTempAlloc), bones(m_BoneIndices.Count(), kMemTempAlloc);
        m_Weights.UnpackInts(steps.data());
        m_BoneIndices.UnpackInts(bones.data());
        dynamic_array<BoneWeights4> weights(kMemTempAlloc);
        // Slots that no step reaches keep weight 0 and bone 0.
        weights.resize_initialized(n, BoneWeights4{{0, 0, 0, 0}, {0, 0, 0, 0}});
        // Steps 15 and 16 become 15/31 and 16/31, and their total of 31 moves on to the next
        // vertex. The indexing has no bounds tests here because CheckAgainstData has already made
        // the same walk.
        uint32_t vertex = 0, slot = 0, total = 0;
        size_t bone = 0;
        for (uint32_t s : steps)
        {
            BoneWeights4& w = weights[vertex];
            w.weight[slot] = float(double(s) / 31.0);
            w.boneIndex[slot] = int32_t(bones[bone++]);
            total += s;
            if (total < 31 && slot == 2)
            {
                // The fourth weight is whatever the three steps left over: after 7, 7, 7 it is
                // 10/31, so the four add up to 1.
                w.weight[3] = float(double(31 - total) / 31.0);
                w.boneIndex[3] = int32_t(bones[bone++]);
            }
            if (total >= 31 || slot == 2)
            {
                ++vertex;
                slot = 0;
                total = 0;
            }
            else
                ++slot;
        }
        mesh.SetBoneWeights4Internal(weights.data(), n);
    }
    return true;
}
