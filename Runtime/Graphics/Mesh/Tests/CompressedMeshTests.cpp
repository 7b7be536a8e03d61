/*
 * Covers the packed bit vectors and CompressedMesh, which stores a mesh's channels in them. The
 * vector tests check exact bit layouts and how floats map to codes between a start and the start
 * plus a range. The mesh tests mainly follow one path: fill m_Mesh, Compress it at a quality,
 * Decompress into a newly produced mesh and compare. Some change the packed record between those
 * steps, through its fields or its serialized bytes, and check whether Decompress refuses it and
 * what the target then holds.
 */
#include "Runtime/Graphics/Mesh/CompressedMesh.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Mesh/Tests/MeshTestSupport.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CompressedMeshTestsFile
{

namespace
{
    std::vector<uint8_t> Bytes(const dynamic_array<uint8_t>& a) { return std::vector<uint8_t>(a.begin(), a.end()); }
}

TEST(PackedBitVector, FloatsFromTheFormatDescription)
{
    const float values[3] = {0, 0.5f, 1};
    PackedFloatVector v;
    // Two bits give the codes 0 to 3 over the range 0 to 1. 0.5 x 3 = 1.5 is stored as 2, which
    // comes back as 2/3 and not as 0.5. Codes fill a byte from its lowest bit: 0 + (2 << 2) + (3
    // << 4) = 0x38.
    v.PackFloats(values, 1, 4, 3, 2, false);
    EXPECT_EQ(3u, v.Count());
    EXPECT_EQ(2, v.GetBitSize());
    EXPECT_FLOAT_EQ(1.0f, v.GetRange());
    EXPECT_FLOAT_EQ(0.0f, v.GetStart());
    EXPECT_EQ(std::vector<uint8_t>({0x38}), Bytes(v.GetData()));  // 0, 2, 3
    float out[3];
    ASSERT_TRUE(v.UnpackFloats(out, 1, 4));
    EXPECT_FLOAT_EQ(0.0f, out[0]);
    EXPECT_NEAR(0.6667f, out[1], 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, out[2]);
}

TEST(PackedBitVector, EqualFloatsNeedNoBits)
{
    const float values[4] = {2.5f, 2.5f, 2.5f, 2.5f};
    PackedFloatVector v;
    // Two chunks of two floats, 8 bytes apart. With no spread between the values the ten bits
    // asked for drop to none, and unpacking rebuilds the values from the start alone.
    v.PackFloats(values, 2, 8, 2, 10, false);
    EXPECT_EQ(0, v.GetBitSize());
    EXPECT_TRUE(v.GetData().empty());
    float out[4] = {};
    ASSERT_TRUE(v.UnpackFloats(out, 2, 8));
    for (float f : out)
        EXPECT_FLOAT_EQ(2.5f, f);
}

TEST(PackedBitVector, AdjustmentWidensWideRanges)
{
    const float values[2] = {-3, 5};
    PackedFloatVector v;
    v.PackFloats(values, 2, 8, 1, 8, true);
    EXPECT_EQ(11, v.GetBitSize());  // 8 + ceil(log2 8)
}

// A NaN takes no part in the range and packs as its start (0); a range of
// NaNs only packs as zeros. Converting the NaN itself to an integer is
// undefined (the sanitizer build stops on it).
TEST(PackedBitVector, NotANumberPacksAsTheStart)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[4] = {0.25f, nan, 1.25f, 0.75f};
    PackedFloatVector v;
    // The range spans the three real numbers, 0.25 to 1.25. The last value is not checked below,
    // because two bits turn 0.75 into code 2, about 0.917.
    v.PackFloats(values, 1, 4, 4, 2, false);
    EXPECT_FLOAT_EQ(0.25f, v.GetStart());
    EXPECT_FLOAT_EQ(1.0f, v.GetRange());
    float out[4];
    ASSERT_TRUE(v.UnpackFloats(out, 1, 4));
    EXPECT_FLOAT_EQ(0.25f, out[0]);
    EXPECT_FLOAT_EQ(0.25f, out[1]);
    EXPECT_FLOAT_EQ(1.25f, out[2]);

    const float nans[3] = {nan, nan, nan};
    PackedFloatVector allNaN;
    allNaN.PackFloats(nans, 1, 4, 3, 8, true);
    EXPECT_EQ(0, allNaN.GetBitSize());
    EXPECT_FLOAT_EQ(0.0f, allNaN.GetStart());
    // out[2] still holds 1.25 from the first half, so reading 0 there shows that unpacking
    // zero-bit data does write its output.
    ASSERT_TRUE(allNaN.UnpackFloats(out, 1, 4, 0, 3));
    EXPECT_FLOAT_EQ(0.0f, out[2]);
}

TEST(PackedBitVector, IntsFromTheFormatDescription)
{
    const uint32_t values[3] = {5, 1, 7};
    PackedIntVector v;
    // The largest value, 7, sets the width at 3 bits. 5 + (1 << 3) + (7 << 6) = 0x1CD is nine bits
    // long, so the last bit spills into a second byte.
    v.PackInts(values, 3);
    EXPECT_EQ(3, v.GetBitSize());
    EXPECT_EQ(std::vector<uint8_t>({0xCD, 0x01}), Bytes(v.GetData()));
    uint16_t out[3];
    ASSERT_TRUE(v.UnpackInts(out));
    EXPECT_EQ(5, out[0]);
    EXPECT_EQ(1, out[1]);
    EXPECT_EQ(7, out[2]);
}

TEST(PackedBitVector, ValuesStraddlingBytesRoundTrip)
{
    std::vector<uint32_t> values;
    // The mask keeps 17 bits, and the value for i = 1, 0x179B1, uses the top one, so the width is
    // 17. Value n starts at bit 17n, which passes through all eight positions within a byte.
    for (uint32_t i = 0; i < 100; ++i)
        values.push_back((i * 2654435761u) & 0x1FFFFu);
    PackedIntVector v;
    v.PackInts(values.data(), values.size());
    std::vector<uint32_t> out(values.size());
    ASSERT_TRUE(v.UnpackInts(out.data()));
    EXPECT_EQ(values, out);
}

namespace
{
    class CompressedMeshTest : public MeshTest
    {
    protected:
        // Four vertices of a unit square with normals, tangents, uvs, colours and a quad as two triangles.
        void FillSquare()
        {
            const Vector3f p[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
            m_Mesh->SetVertices(p, 4);
            // Unit-length normals with z both positive and negative, and tangents with w both 1
            // and -1, so that a round trip that loses a sign is noticed.
            const Vector3f n[4] = {Vector3f(0, 0, 1), Vector3f(0, 0, -1), Vector3f(0.6f, 0, 0.8f), Vector3f(0, 1, 0)};
            m_Mesh->SetNormals(n, 4);
            const Vector4f t[4] = {Vector4f(1, 0, 0, 1), Vector4f(1, 0, 0, -1), Vector4f(0, 1, 0, 1), Vector4f(0, 0, 1, -1)};
            m_Mesh->SetTangents(t, 4);
            const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            m_Mesh->SetUv(0, uv, 2, 4);
            const ColorRGBA32 c[4] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255), ColorRGBA32(255, 255, 255, 0)};
            m_Mesh->SetColors(c, 4);
            const uint16_t tris[6] = {0, 1, 2, 0, 2, 3};
            ASSERT_TRUE(m_Mesh->SetIndices(tris, 6, 0, kPrimitiveTriangles));
        }
    };
}

TEST_F(CompressedMeshTest, RoundTripRestoresEveryChannelWithinItsQuantisation)
{
    FillSquare();
    CompressedMesh packed;
    packed.Compress(*m_Mesh, CompressedMesh::GetQuality(1));
    // A uv set takes four bits of m_UVInfo: 4 marks it as present, and the low bits hold the
    // component count less one, here 1.
    EXPECT_EQ(0x4u | 0x1u, packed.m_UVInfo) << "set 0 present with two components";
    Mesh* copy = Object::Produce<Mesh>();
    ASSERT_TRUE(packed.Decompress(*copy));
    ASSERT_EQ(4u, copy->GetVertexCount());
    for (uint32_t v = 0; v < 4; ++v)
    {
        const Vector3f a = m_Mesh->GetVertexBegin()[v], b = copy->GetVertexBegin()[v];
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
        const Vector3f na = m_Mesh->GetNormalBegin()[v], nb = copy->GetNormalBegin()[v];
        EXPECT_NEAR(na.x, nb.x, 2e-3f);
        EXPECT_NEAR(na.z, nb.z, 2e-2f) << v;
        EXPECT_FLOAT_EQ(m_Mesh->GetTangentBegin()[v].w, copy->GetTangentBegin()[v].w);
        // Colours can be compared exactly because FillSquare uses 0 and 255, the two ends of the
        // packed range, and the ends come back without rounding loss.
        EXPECT_EQ(m_Mesh->GetColorBegin()[v].g, copy->GetColorBegin()[v].g);
        EXPECT_EQ(m_Mesh->GetColorBegin()[v].a, copy->GetColorBegin()[v].a);
    }
    float uv[8];
    copy->ExtractUvArray(0, uv, 2);
    EXPECT_FLOAT_EQ(1.0f, uv[4]);
    EXPECT_EQ(m_Mesh->GetIndexBytes().size(), copy->GetIndexBytes().size());
    EXPECT_EQ(0, std::memcmp(m_Mesh->GetIndexBytes().data(), copy->GetIndexBytes().data(), copy->GetIndexBytes().size()));
    DestroySingleObject(copy);
}

TEST_F(CompressedMeshTest, BoneWeightsInStepsOfOneThirtyFirst)
{
    const Vector3f p[2] = {};
    m_Mesh->SetVertices(p, 2);
    const BoneWeights4 w[2] = {{{0.5f, 0.5f, 0, 0}, {3, 4, 0, 0}}, {{0.4f, 0.3f, 0.2f, 0.1f}, {1, 2, 3, 4}}};
    m_Mesh->SetBoneWeights4Internal(w, 2);
    CompressedMesh packed;
    packed.Compress(*m_Mesh, CompressedMesh::GetQuality(2));
    std::vector<uint32_t> steps(packed.m_Weights.Count());
    ASSERT_TRUE(packed.m_Weights.UnpackInts(steps.data()));
    // Weights are counted in steps of 1/31, and the steps of a vertex add up to 31. The first
    // vertex stores 15 and 16, which reach 31, so its zero weights take no entry. The second
    // stores 12, 9 and 6; its fourth is the rest, 31 - 27 = 4, and is not stored.
    EXPECT_EQ(std::vector<uint32_t>({15, 16, 12, 9, 6}), steps);
    // Two indices for the first vertex and four for the second: the fourth bone needs its index
    // even though its weight is implied.
    EXPECT_EQ(6u, packed.m_BoneIndices.Count());
    Mesh* copy = Object::Produce<Mesh>();
    ASSERT_TRUE(packed.Decompress(*copy));
    const BoneWeights4* back = static_cast<const BoneWeights4*>(copy->GetSharedMeshDataForWrite().GetBoneWeights(kBonesPerVertex4));
    ASSERT_NE(nullptr, back);
    EXPECT_FLOAT_EQ(15.0f / 31, back[0].weight[0]);
    EXPECT_FLOAT_EQ(16.0f / 31, back[0].weight[1]);
    EXPECT_EQ(4, back[0].boneIndex[1]);
    EXPECT_FLOAT_EQ(4.0f / 31, back[1].weight[3]);
    EXPECT_EQ(4, back[1].boneIndex[3]);
    DestroySingleObject(copy);
}

TEST_F(CompressedMeshTest, ColourRangeDecidesTheChannelFormat)
{
    FillSquare();
    CompressedMesh packed;
    packed.Compress(*m_Mesh, CompressedMesh::GetQuality(1));
    Mesh* copy = Object::Produce<Mesh>();
    ASSERT_TRUE(packed.Decompress(*copy));
    EXPECT_EQ(kFormatUNorm8, copy->GetVertexData().GetChannel(kChannelColor).format);
    // One component of 2 lies outside 0 to 1, which a normalized byte cannot hold. Decoding into
    // the same copy again shows that the colour channel changes its format and does not keep the
    // earlier one.
    const ColorRGBAf bright[4] = {ColorRGBAf(2, 0, 0, 1), ColorRGBAf(0, 0, 0, 1), ColorRGBAf(0, 0, 0, 1), ColorRGBAf(0, 0, 0, 1)};
    m_Mesh->SetColors(bright, 4);
    CompressedMesh wide;
    wide.Compress(*m_Mesh, CompressedMesh::GetQuality(1));
    ASSERT_TRUE(wide.Decompress(*copy));
    EXPECT_EQ(kFormatFloat, copy->GetVertexData().GetChannel(kChannelColor).format);
    DestroySingleObject(copy);
}

// A damaged record can store a NaN colour start; turning NaN into a byte is
// undefined, so such colours become 0 instead of whatever the conversion
// gives.
TEST_F(CompressedMeshTest, NotANumberColoursBecomeZeroBytes)
{
    FillSquare();
    // A distinctive smallest colour value, so its stored start is found.
    const ColorRGBAf c[4] = {ColorRGBAf(0.3125f, 0.5f, 0.5f, 0.5f), ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f),
                             ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f), ColorRGBAf(0.5f, 0.5f, 0.5f, 0.75f)};
    m_Mesh->SetColors(c, 4);
    CompressedMesh packed;
    packed.Compress(*m_Mesh, CompressedMesh::GetQuality(1));
    // 0.3125 is 5/16, which a float holds exactly, so the byte search below can find it.
    ASSERT_FLOAT_EQ(0.3125f, packed.m_FloatColors.GetStart());
    dynamic_array<uint8_t> bytes = WriteForm(packed);
    const float start = 0.3125f, nan = std::numeric_limits<float>::quiet_NaN();
    size_t patched = 0;
    // The value may sit at an unaligned position in the serialized form, so each byte offset is
    // tried. Writing the bound as i + 4 avoids an unsigned subtraction that would wrap on a short
    // buffer.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, &start, 4) == 0)
        {
            std::memcpy(bytes.data() + i, &nan, 4);
            ++patched;
        }
    // Exactly one match means that the start was replaced and no other stored value with the same
    // bytes was hit.
    ASSERT_EQ(1u, patched);
    CompressedMesh damaged;
    {
        StreamedBinaryRead reader(bytes.data(), bytes.size(), 0u);
        reader.TransferRoot(damaged);
    }
    Mesh* copy = Object::Produce<Mesh>();
    ASSERT_TRUE(damaged.Decompress(*copy));
    // The loop reads byte colours, so the format is settled first. A NaN start plus a code's
    // offset stays NaN, hence 0 also for the vertices that held 0.5.
    ASSERT_EQ(kFormatUNorm8, copy->GetVertexData().GetChannel(kChannelColor).format);
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_EQ(0, copy->GetColorBegin()[v].r) << v;
    DestroySingleObject(copy);
}

// A record may name texture-coordinate sets for a mesh with no vertices;
// there is no vertex block then, and nothing may be written through it.
TEST_F(CompressedMeshTest, UvSetsWithoutVerticesDecodeToAnEmptyMesh)
{
    CompressedMesh empty;
    // Set 0 is declared with two components but has no data. Without vertices that is accepted,
    // whereas the damaged record below, which names a set beyond its data for four vertices, is
    // refused.
    empty.m_UVInfo = 0x4u | 0x1u;
    Mesh* copy = Object::Produce<Mesh>();
    EXPECT_TRUE(empty.Decompress(*copy));
    EXPECT_EQ(0u, copy->GetVertexCount());
    DestroySingleObject(copy);
}

// Written back with compression: a NaN texture coordinate packs as the
// set's start, and a mesh that has a position channel but no vertices packs
// empty streams (no temporary array without storage is read).
TEST_F(CompressedMeshTest, NotANumberTextureCoordinatePacksAsTheStart)
{
    FillSquare();
    // The NaN is the u of vertex 1. The remaining numbers span 0.5 to 1, so the start is 0.5, and
    // code 0 gives it back exactly.
    const float uv[8] = {0.5f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.75f, 1, 1, 0.5f, 1};
    m_Mesh->SetUv(0, uv, 2, 4);
    CompressedMesh packed;
    packed.Compress(*m_Mesh, CompressedMesh::GetQuality(1));
    EXPECT_FLOAT_EQ(0.5f, packed.m_UV.GetStart());
    Mesh* copy = Object::Produce<Mesh>();
    ASSERT_TRUE(packed.Decompress(*copy));
    float out[8];
    copy->ExtractUvArray(0, out, 2);
    EXPECT_FLOAT_EQ(0.5f, out[2]);
    EXPECT_NEAR(0.75f, out[3], 1e-3f);
    EXPECT_NEAR(1.0f, out[4], 1e-3f);
    DestroySingleObject(copy);
}

TEST_F(CompressedMeshTest, NoVerticesWithChannelsPackEmptyStreams)
{
    m_Mesh->ResizeVertices(0, (1u << kChannelPosition) | (1u << kChannelNormal) | (1u << kChannelTangent) | (1u << kChannelColor) |
                                  (1u << kChannelTexCoord0));
    // Without this check the streams below could be empty merely because the mesh had no channels.
    ASSERT_TRUE(m_Mesh->GetVertexData().HasChannel(kChannelPosition));
    ASSERT_EQ(0u, m_Mesh->GetVertexCount());
    CompressedMesh packed;
    packed.Compress(*m_Mesh, CompressedMesh::GetQuality(2));
    EXPECT_EQ(0u, packed.m_Vertices.Count());
    EXPECT_EQ(0u, packed.m_UV.Count());
    EXPECT_EQ(0u, packed.m_Normals.Count());
    EXPECT_EQ(0u, packed.m_FloatColors.Count());
    Mesh* copy = Object::Produce<Mesh>();
    EXPECT_TRUE(packed.Decompress(*copy));
    EXPECT_EQ(0u, copy->GetVertexCount());
    DestroySingleObject(copy);
}

TEST_F(CompressedMeshTest, DamagedRecordsAreRefusedAndLeaveTheMeshAlone)
{
    FillSquare();
    CompressedMesh good;
    good.Compress(*m_Mesh, CompressedMesh::GetQuality(1));
    struct Case
    {
        const char* name;
        void (*damage)(CompressedMesh&);
    };
    // The damage starts from a record that is valid for four vertices. Two floats cannot make four
    // normals; 0x50 switches on a second uv set while the data covers one; index 4 is one past the
    // last vertex, 3; steps of 31 give each vertex one full weight, but no bone indices exist. In
    // the last case the count of four signs is right, and only the width is wrong, as 0x80000000
    // needs 32 bits.
    const Case cases[] = {
        {"vertex count not a multiple of 3", [](CompressedMesh& c) { const float f[4] = {0, 1, 2, 3}; c.m_Vertices.PackFloats(f, 4, 16, 1, 8, false); }},
        {"normals for another count", [](CompressedMesh& c) { const float f[2] = {0, 1}; c.m_Normals.PackFloats(f, 2, 8, 1, 8, false); }},
        {"uv sets beyond the uv data", [](CompressedMesh& c) { c.m_UVInfo |= 0x50; }},
        {"an index past the vertices", [](CompressedMesh& c) { const uint32_t t[3] = {0, 1, 4}; c.m_Triangles.PackInts(t, 3); }},
        {"weights without bones", [](CompressedMesh& c) { const uint32_t s[4] = {31, 31, 31, 31}; c.m_Weights.PackInts(s, 4); }},
        // Bit size 0 needs no bytes, so only a bound on the count stops a
        // damaged record from asking for gigabytes.
        {"a huge count with no bytes behind it", [](CompressedMesh& c) {
             // Emptying the record first makes the count the reason for the refusal, not a
             // mismatch with the other channels.
             c = CompressedMesh();
             const float f[3] = {1, 1, 1};
             // Stride 0 reads the same three floats for each of the 6,000,000 chunks. Equal values
             // pack to 0 bits, so 18,000,000 entries are claimed without one data byte.
             c.m_Vertices.PackFloats(f, 3, 0, 6000000, 16, false);
         }},
        {"a 32-bit int vector", [](CompressedMesh& c) { const uint32_t s[4] = {0x80000000u, 1, 0, 1}; c.m_NormalSigns.PackInts(s, 4); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CompressedMesh bad = good;
        c.damage(bad);
        Mesh* target = Object::Produce<Mesh>();
        ScopedLogCapture log;
        EXPECT_FALSE(bad.Decompress(*target));
        EXPECT_TRUE(log.Contains("Corrupt compressed mesh"));
        // The target was new and empty, so zero counts show that no part of the record was left in
        // it.
        EXPECT_EQ(0u, target->GetVertexCount());
        EXPECT_EQ(0u, target->GetIndexCount());
        DestroySingleObject(target);
    }
}
} // namespace CompressedMeshTestsFile
