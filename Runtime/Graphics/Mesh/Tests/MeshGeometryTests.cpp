/*
 * Checks the geometry a mesh derives from its vertices and indices: normals, bounds of the whole
 * mesh, of a sub-mesh and of bones, and triangle lists made from other topologies. Expected values
 * are worked out by hand from small point sets; SetLine places vertex i at (i, 2i, 3i), so a wrong
 * index shows up as a wrong position. Vertices are set before indices, because setting indices can
 * also compute the sub-mesh bounds from them.
 */
#include "Runtime/Graphics/Mesh/Tests/MeshTestSupport.h"

#include "Runtime/Graphics/Mesh/TriangleStrip.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cmath>
#include <limits>

// Its own namespace: test files share translation units in unity builds.
namespace MeshGeometryTestsFile
{

namespace
{
    std::vector<uint32_t> ToVector(const dynamic_array<uint32_t>& a) { return std::vector<uint32_t>(a.begin(), a.end()); }

    // Compares each component within 1e-5, enough for rounding in square roots and divisions;
    // 'what' names the vertex or box that failed.
    void ExpectNear(const Vector3f& expected, const Vector3f& actual, const char* what)
    {
        EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
        EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
        EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
    }
}

TEST_F(MeshTest, NormalsAreAreaWeightedPerVertexAndZeroWhereNoTriangleAdds)
{
    // Vertex 0 is shared by a unit triangle in the xy plane (normal +z, area
    // 1/2) and a larger one in the xz plane (normal -y, area 2); vertex 4 is
    // used by a degenerate triangle only, vertex 6 by nothing.
    const Vector3f p[7] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 2),
                           Vector3f(5, 5, 5), Vector3f(2, 0, 0), Vector3f(9, 9, 9)};
    m_Mesh->SetVertices(p, 7);
    // The last triangle, (4, 4, 1), repeats a corner and has no area. It touches vertex 1 too,
    // whose normal must still come from the first triangle alone.
    const uint16_t tris[9] = {0, 1, 2, 0, 3, 5, 4, 4, 1};
    ASSERT_TRUE(m_Mesh->SetIndices(tris, 9, 0, kPrimitiveTriangles));
    m_Mesh->RecalculateNormals();
    StrideIterator<Vector3f> n = m_Mesh->GetNormalBegin();
    ASSERT_FALSE(n.IsNull());
    // (1,0,0)x(0,1,0) = (0,0,1); (0,0,2)x(2,0,0) = (0,4,0); sum (0,4,1).
    const float len = std::sqrt(17.0f);
    // The cross products are added at full length and normalised at the end, giving about (0,
    // 0.97, 0.24). Adding unit normals would give (0, 0.71, 0.71) instead.
    ExpectNear(Vector3f(0, 4 / len, 1 / len), n[0], "shared vertex");
    ExpectNear(Vector3f(0, 0, 1), n[1], "first triangle only (degenerate adds nothing)");
    ExpectNear(Vector3f(0, 0, 1), n[2], "first triangle");
    ExpectNear(Vector3f(0, 1, 0), n[3], "second triangle");
    // A zero sum has to stay zero; dividing it by its length would produce NaN.
    ExpectNear(Vector3f(0, 0, 0), n[4], "degenerate only");
    ExpectNear(Vector3f(0, 0, 0), n[6], "unused");
    EXPECT_TRUE(m_Mesh->IsVerticesDirty());
}

TEST_F(MeshTest, NormalsFollowQuadsStripsAndBaseVertices)
{
    const Vector3f p[6] = {Vector3f(9, 9, 9), Vector3f(9, 9, 9), Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
    m_Mesh->SetVertices(p, 6);
    m_Mesh->SetSubMeshCount(2, false);
    const uint16_t quad[4] = {0, 1, 2, 3};
    // Base vertex 2 moves the quad's indices 0 to 3 onto vertices 2 to 5. Vertices 0 and 1 lie far
    // away at (9, 9, 9), so ignoring the base would spoil the normals.
    ASSERT_TRUE(m_Mesh->SetIndices(quad, 4, 0, kPrimitiveQuads, true, 2));
    const uint16_t strip[3] = {0, 1, 0};  // degenerate only
    ASSERT_TRUE(m_Mesh->SetIndices(strip, 3, 1, kPrimitiveTriangleStrip));
    m_Mesh->RecalculateNormals();
    StrideIterator<Vector3f> n = m_Mesh->GetNormalBegin();
    for (int v = 2; v < 6; ++v)
        ExpectNear(Vector3f(0, 0, 1), n[v], "quad vertex");
    ExpectNear(Vector3f(0, 0, 0), n[0], "degenerate strip");
}

TEST_F(MeshTest, CalculateNormalsOverAnIndexList)
{
    const Vector3f p[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    Vector3f n[3];
    const uint32_t tri[3] = {0, 1, 2};
    // The iterator takes a non-const pointer even for input, hence the cast on the positions; the
    // normals are written to the separate array n.
    CalculateNormals(StrideIterator<Vector3f>(const_cast<Vector3f*>(p), sizeof(Vector3f)), tri, 3, 1, StrideIterator<Vector3f>(n, sizeof(Vector3f)));
    for (const Vector3f& v : n)
        ExpectNear(Vector3f(0, 0, 1), v, "unit triangle");
}

TEST_F(MeshTest, BoundsTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<Vector3f> points;
        Vector3f center, extent;
    };
    // In the NaN row only the bad x is dropped, not the whole vertex: x runs from 0 to 4, while
    // the y of 2 still counts, so the centre is (2, 1, 0).
    const Case cases[] = {
        {"one vertex", {Vector3f(1, 2, 3)}, Vector3f(1, 2, 3), Vector3f(0, 0, 0)},
        {"two corners", {Vector3f(-1, 0, 2), Vector3f(3, 4, 2)}, Vector3f(1, 2, 2), Vector3f(2, 2, 0)},
        {"NaN component ignored", {Vector3f(0, 0, 0), Vector3f(nan, 2, 0), Vector3f(4, 0, 0)}, Vector3f(2, 1, 0), Vector3f(2, 1, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Mesh->SetVertices(c.points.data(), uint32_t(c.points.size()));
        m_Mesh->RecalculateBounds();
        ExpectNear(c.center, m_Mesh->GetLocalAABB().GetCenter(), "center");
        ExpectNear(c.extent, m_Mesh->GetLocalAABB().GetExtent(), "extent");
        // Empties the mesh so that no row inherits vertices, and leaves it empty for the check
        // after the loop, where the extent must be zero and not an inverted box.
        m_Mesh->Clear(false);
    }
    m_Mesh->RecalculateBounds();
    ExpectNear(Vector3f(0, 0, 0), m_Mesh->GetLocalAABB().GetExtent(), "no vertices");
}

TEST_F(MeshTest, BlendShapesWidenTheBoundsWithoutAnyWeight)
{
    SetLine(2);  // (0,0,0), (1,2,3)
    BlendShapeData shapes;
    BlendShapeVertex v{}; // zeroed: its normal and tangent are copied too
    v.index = 0;
    // Vertex 0 sits at the origin, so the shape carries it to z = 5, past the z = 3 of vertex 1.
    // The largest x and y still come from vertex 1, giving (1, 2, 5).
    v.vertex = Vector3f(0, 0, 5);
    shapes.vertices.push_back(v);
    shapes.shapes.push_back(BlendShape{0, 1, false, false});
    BlendShapeChannel channel;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    shapes.fullWeights.push_back(100.0f);
    m_Mesh->SetBlendShapeData(shapes);
    m_Mesh->RecalculateBounds();
    ExpectNear(Vector3f(0, 0, 0), m_Mesh->GetLocalAABB().GetMin(), "min");
    ExpectNear(Vector3f(1, 2, 5), m_Mesh->GetLocalAABB().GetMax(), "max");
}

TEST_F(MeshTest, SubMeshBoundsUseOnlyTheSubMeshVerticesWithItsBaseVertex)
{
    SetLine(6);  // (i, 2i, 3i)
    const uint16_t tri[3] = {0, 1, 0};
    // With base 4, indices 0 and 1 mean vertices (4, 8, 12) and (5, 10, 15). Their midpoint is
    // (4.5, 9, 13.5) and half their distance (0.5, 1, 1.5).
    ASSERT_TRUE(m_Mesh->SetIndices(tri, 3, 0, kPrimitiveTriangles, true, 4));
    ExpectNear(Vector3f(4.5f, 9, 13.5f), m_Mesh->GetSubMesh(0).localAABB.GetCenter(), "center");
    ExpectNear(Vector3f(0.5f, 1, 1.5f), m_Mesh->GetSubMesh(0).localAABB.GetExtent(), "extent");
    EXPECT_EQ(4u, m_Mesh->GetSubMesh(0).baseVertex);
    // The vertex range is kept without the base: it starts at index value 0 and spans the two
    // values 0 and 1, although three indices are stored.
    EXPECT_EQ(0u, m_Mesh->GetSubMesh(0).firstVertex);
    EXPECT_EQ(2u, m_Mesh->GetSubMesh(0).vertexCount);
}

TEST_F(MeshTest, TrianglesTable)
{
    SetLine(20);
    struct Case
    {
        const char* name;
        std::vector<uint16_t> indices;
        GfxPrimitiveType topology;
        int32_t baseVertex;
        bool applyBase;
        std::vector<uint32_t> expected;
    };
    // In a strip, each odd triangle swaps its first two corners to keep the winding: {0, 1, 2, 3}
    // gives (0, 1, 2) and then (2, 1, 3). A skipped degenerate triangle still counts for that
    // parity. So in {0, 0, 1, 2} the triangle (0, 1, 2) is the second one and comes out as (1, 0,
    // 2).
    const Case cases[] = {
        {"triangles with base", {0, 1, 2}, kPrimitiveTriangles, 10, true, {10, 11, 12}},
        {"triangles without base", {0, 1, 2}, kPrimitiveTriangles, 10, false, {0, 1, 2}},
        {"quad list, fifth index ignored", {0, 1, 2, 3, 4}, kPrimitiveQuads, 0, false, {0, 1, 2, 0, 2, 3}},
        {"strip", {0, 1, 2, 3}, kPrimitiveTriangleStrip, 0, false, {0, 1, 2, 2, 1, 3}},
        {"strip with a degenerate start", {0, 0, 1, 2}, kPrimitiveTriangleStrip, 0, false, {1, 0, 2}},
        {"strip with base", {0, 1, 2}, kPrimitiveTriangleStrip, 5, true, {5, 6, 7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_Mesh->SetIndices(c.indices.data(), uint32_t(c.indices.size()), 0, c.topology, true, c.baseVertex));
        dynamic_array<uint32_t> out(kMemTempAlloc);
        // A leftover value that must be gone afterwards: GetTriangles replaces the content of the
        // array, where AppendTriangles adds to it.
        out.push_back(99);
        m_Mesh->GetTriangles(out, 0, c.applyBase);
        EXPECT_EQ(c.expected, ToVector(out));
    }
}

TEST_F(MeshTest, TrianglesOfLinesAndMissingSubMeshesAreErrors)
{
    SetLine(4);
    const uint16_t lines[4] = {0, 1, 2, 3};
    ASSERT_TRUE(m_Mesh->SetIndices(lines, 4, 0, kPrimitiveLines));
    dynamic_array<uint32_t> out(kMemTempAlloc);
    ScopedLogCapture log;
    EXPECT_EQ(kMeshTrianglesBadTopology, m_Mesh->AppendTriangles(out, 0, true));
    EXPECT_TRUE(log.Contains("Failed getting triangles. Submesh topology is lines or points."));
    // Only sub-mesh 0 exists, so index 1 is the first one out of range. Neither error may leave
    // indices in the output.
    EXPECT_EQ(kMeshTrianglesSubMeshOutOfRange, m_Mesh->AppendTriangles(out, 1, true));
    EXPECT_TRUE(log.Contains("Failed getting triangles. Submesh index is out of bounds."));
    EXPECT_TRUE(out.empty());
}

TEST_F(MeshTest, AllTrianglesApplyEachSubMeshBase)
{
    SetLine(10);
    m_Mesh->SetSubMeshCount(2, false);
    const uint16_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(m_Mesh->SetIndices(tri, 3, 0, kPrimitiveTriangles, true, 1));
    ASSERT_TRUE(m_Mesh->SetIndices(tri, 3, 1, kPrimitiveTriangles, true, 7));
    dynamic_array<uint32_t> out(kMemTempAlloc);
    // This form takes no sub-mesh and no flag for the base: it joins the sub-meshes in order and
    // adds each one's base vertex.
    m_Mesh->GetTriangles(out);
    EXPECT_EQ(std::vector<uint32_t>({1, 2, 3, 7, 8, 9}), ToVector(out));
}

TEST(Destripify, AppendsTrianglesKeepingWinding)
{
    dynamic_array<uint32_t> out(kMemTempAlloc);
    const uint32_t strip[6] = {0, 1, 2, 2, 3, 4};
    Destripify(strip, 6, out);
    // (1,2,2) and (2,2,3) are joints; (2,3,4) is odd and swaps its first two.
    EXPECT_EQ(std::vector<uint32_t>({0, 1, 2, 3, 2, 4}), ToVector(out));
}

namespace
{
    // Four vertices on the x axis with four-bone weights.
    void SetSkinnedLine(Mesh& mesh, const BoneWeights4* weights)
    {
        const Vector3f p[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(3, 0, 0)};
        mesh.SetVertices(p, 4);
        // One weight entry belongs to each vertex, so 'weights' must point to at least four.
        mesh.SetBoneWeights4Internal(weights, 4);
    }
}

TEST_F(MeshTest, BoneBoundsInBindPoseSpace)
{
    // Each entry lists four weights and then four bone indices. Vertices 2 and 3 also name bone 0,
    // but with weight 0, which must not count: bone 0 covers x from 0 to 1 only. Vertex 1 is
    // shared half and half and widens the boxes of both bones.
    const BoneWeights4 w[4] = {
        {{1, 0, 0, 0}, {0, 0, 0, 0}},
        {{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}},
        {{1, 0, 0, 0}, {1, 0, 0, 0}},
        {{1, 0, 0, 0}, {1, 0, 0, 0}},
    };
    SetSkinnedLine(*m_Mesh, w);
    Matrix4x4f poses[3];
    for (Matrix4x4f& m : poses)
        m.SetIdentity();
    // Bone 1 measures its vertices after this shift, so its box lies at y = 10. Vertex 1 gets the
    // full shift although its weight for that bone is only 0.5.
    poses[1].SetTranslate(Vector3f(0, 10, 0));
    m_Mesh->SetBindPoses(poses, 3);
    // Comes from the weights and not from the three bind poses; the number of boxes follows the
    // bind poses.
    EXPECT_EQ(1, m_Mesh->GetMaxBoneIndex());
    m_Mesh->UpdateCachedBonesBounds();
    ASSERT_EQ(3u, m_Mesh->GetBonesAABB().size());
    ExpectNear(Vector3f(0, 0, 0), m_Mesh->GetBonesAABB()[0].GetMin(), "bone 0 min");
    ExpectNear(Vector3f(1, 0, 0), m_Mesh->GetBonesAABB()[0].GetMax(), "bone 0 max");
    ExpectNear(Vector3f(1, 10, 0), m_Mesh->GetBonesAABB()[1].GetMin(), "bone 1 min");
    ExpectNear(Vector3f(3, 10, 0), m_Mesh->GetBonesAABB()[1].GetMax(), "bone 1 max");
    EXPECT_EQ(Vector3f::infinityVec, m_Mesh->GetBonesAABB()[2].GetMin()) << "a bone without vertices keeps the empty box";
}

TEST_F(MeshTest, NegativeBoneIndexIsReportedAndEmptiesBoneBounds)
{
    const BoneWeights4 w[4] = {
        {{1, 0, 0, 0}, {0, 0, 0, 0}},
        {{1, 0, 0, 0}, {-1, 0, 0, 0}},
        {{1, 0, 0, 0}, {0, 0, 0, 0}},
        {{1, 0, 0, 0}, {0, 0, 0, 0}},
    };
    SetSkinnedLine(*m_Mesh, w);
    Matrix4x4f pose;
    pose.SetIdentity();
    m_Mesh->SetBindPoses(&pose, 1);
    // A negative index anywhere in the weights gives -2 here, which cannot be mistaken for a bone.
    EXPECT_EQ(-2, m_Mesh->GetMaxBoneIndex());
    ScopedLogCapture log;
    m_Mesh->UpdateCachedBonesBounds();
    EXPECT_TRUE(log.Contains("Bone index is not within the number of bones."));
    // One bad vertex empties the whole list, although the other three name the valid bone 0.
    EXPECT_TRUE(m_Mesh->GetBonesAABB().empty());
}
} // namespace MeshGeometryTestsFile
