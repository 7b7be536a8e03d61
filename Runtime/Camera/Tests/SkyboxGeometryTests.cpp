// Skybox geometry: the six-face cube table and the tessellated sphere.
#include "Runtime/Camera/SkyboxGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace SkyboxGeometryTestsFile
{

TEST(SkyboxGeometry, SixFaceTableFacesLieOnTheirPlanesWithSharedUVs)
{
    const SkyboxGenerator::SixFaceSkyboxVertex* v = SkyboxGenerator::GetSixFaceSkyboxVertices();
    // Face i: the axis and sign of its plane.
    const int axis[6] = {2, 2, 0, 0, 1, 1};
    const float sign[6] = {1, -1, 1, -1, 1, -1};
    const float uvs[6][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 0}};
    for (int face = 0; face < 6; ++face)
    {
        for (int k = 0; k < 6; ++k)
        {
            const auto& vertex = v[face * 6 + k];
            const float coords[3] = {vertex.position.x, vertex.position.y, vertex.position.z};
            EXPECT_EQ(sign[face], coords[axis[face]]) << "face " << face << " vertex " << k;
            EXPECT_EQ(uvs[k][0], vertex.uv.x);
            EXPECT_EQ(uvs[k][1], vertex.uv.y);
            EXPECT_EQ(0xFFFFFFFFu, vertex.color.GetUInt32());
        }
        // The second triangle repeats vertices 0 and 2 of the first.
        EXPECT_EQ(v[face * 6].position.x, v[face * 6 + 3].position.x);
        EXPECT_EQ(v[face * 6 + 2].position.y, v[face * 6 + 4].position.y);
    }
    // The whole position table, face by face, vertex by vertex.
    const float table[6][6][3] = {
        {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},
        {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
        {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, 1, 1}, {1, -1, -1}, {1, -1, 1}},
        {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}},
        {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
    };
    for (int face = 0; face < 6; ++face)
        for (int k = 0; k < 6; ++k)
        {
            const Vector3f& p = v[face * 6 + k].position;
            EXPECT_EQ(table[face][k][0], p.x) << face << "/" << k;
            EXPECT_EQ(table[face][k][1], p.y) << face << "/" << k;
            EXPECT_EQ(table[face][k][2], p.z) << face << "/" << k;
        }
}

TEST(SkyboxGeometry, CubemapSphereHas5040UnitVerticesWithUVEqualToPosition)
{
    dynamic_array<SkyboxGenerator::CubemapSkyboxVertex> vertices(kMemRenderer);
    SkyboxGenerator::BuildCubemapSkyboxVertices(vertices);
    ASSERT_EQ(size_t(SkyboxGenerator::kCubemapSkyboxVertexCount), vertices.size());
    for (const auto& vertex : vertices)
    {
        const Vector3f& p = vertex.position;
        EXPECT_NEAR(1.0f, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1e-5f);
        EXPECT_EQ(p.x, vertex.uv.x);
        EXPECT_EQ(p.y, vertex.uv.y);
        EXPECT_EQ(p.z, vertex.uv.z);
        EXPECT_EQ(0xFFFFFFFFu, vertex.color.GetUInt32());
    }
    // Building again clears the output first.
    SkyboxGenerator::BuildCubemapSkyboxVertices(vertices);
    EXPECT_EQ(size_t(SkyboxGenerator::kCubemapSkyboxVertexCount), vertices.size());
}

TEST(SkyboxGeometry, CubemapSphereIsRefinedNearTheHorizonAndWoundOutwardConsistently)
{
    dynamic_array<SkyboxGenerator::CubemapSkyboxVertex> vertices(kMemRenderer);
    SkyboxGenerator::BuildCubemapSkyboxVertices(vertices);
    int nearHorizon = 0, nearPole = 0;
    int inward = 0, outward = 0;
    for (size_t i = 0; i + 2 < vertices.size(); i += 3)
    {
        const Vector3f a = vertices[i].position, b = vertices[i + 1].position, c = vertices[i + 2].position;
        // No degenerate triangles.
        const Vector3f n = Cross(b - a, c - a);
        ASSERT_GT(SqrMagnitude(n), 1e-12f) << "triangle " << i / 3;
        const float side = Dot(n, a + b + c);
        (side > 0 ? outward : inward)++;
        const float maxY = std::fmax(std::fabs(a.y), std::fmax(std::fabs(b.y), std::fabs(c.y)));
        if (maxY <= 0.25f)
            ++nearHorizon;
        else if (maxY > 0.9f)
            ++nearPole;
    }
    // Every triangle keeps the winding of the octahedron it came from.
    EXPECT_TRUE(inward == 0 || outward == 0) << inward << " inward, " << outward << " outward";
    // The horizon band holds many more (smaller) triangles than the poles.
    EXPECT_GT(nearHorizon, 2 * nearPole);
}

TEST(SkyboxGeometry, CubemapSphereCoversEveryDirection)
{
    dynamic_array<SkyboxGenerator::CubemapSkyboxVertex> vertices(kMemRenderer);
    SkyboxGenerator::BuildCubemapSkyboxVertices(vertices);
    // The flat triangles inscribed in the unit sphere cover just under its
    // area of 4 pi: no hemisphere or band is missing.
    double area = 0;
    for (size_t i = 0; i + 2 < vertices.size(); i += 3)
    {
        const Vector3f a = vertices[i].position, b = vertices[i + 1].position, c = vertices[i + 2].position;
        area += 0.5 * Magnitude(Cross(b - a, c - a));
    }
    EXPECT_NEAR(4.0 * 3.14159265358979, area, 0.15);
    EXPECT_LT(area, 4.0 * 3.14159265358979);
}

TEST(SkyboxGeometry, InfiniteProjectionKeepsTheSkyJustInsideTheFarLimit)
{
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.5f, 0.003f, 1000.0f);
    const Matrix4x4f original = projection;
    MakeSkyboxProjectionInfinite(projection, 0.003f, 1.0f);
    // Only the depth terms change.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!((r == 2 && c == 2) || (r == 3 && c == 2) || (r == 2 && c == 3))) {
                EXPECT_EQ(original.Get(r, c), projection.Get(r, c)) << r << "," << c;
            }
    // Depth of points ever farther approaches 1 - epsilon from below and
    // never reaches the far limit; the near plane maps to -1.
    for (float z : {10.0f, 1e4f, 1e7f})
    {
        const Vector4f clip = projection.MultiplyVector4(Vector4f(0, 0, -z, 1));
        EXPECT_LT(clip.z / clip.w, 1.0f) << z;
        EXPECT_GT(clip.z / clip.w, 0.99f) << z;
    }
    const Vector4f nearClip = projection.MultiplyVector4(Vector4f(0, 0, -0.003f, 1));
    EXPECT_NEAR(-1.0f, nearClip.z / nearClip.w, 1e-4f);

    // Orthographic: the identity with the three depth terms replaced.
    Matrix4x4f ortho;
    ortho.SetIdentity();
    MakeSkyboxProjectionInfinite(ortho, 0.5f, 2.0f);
    EXPECT_FLOAT_EQ(2e-6f - 1.0f, ortho.Get(2, 2));
    EXPECT_EQ(-1.0f, ortho.Get(3, 2));
    EXPECT_FLOAT_EQ(0.5f * (2e-6f - 2.0f), ortho.Get(2, 3));
    EXPECT_EQ(1.0f, ortho.Get(3, 3));
}

TEST(SkyboxGeometry, WorldMatrixSurroundsTheCameraAtTenTimesTheFarPlane)
{
    const Matrix4x4f world = CalculateSkyboxWorldMatrix(Vector3f(1, 2, 3), 50.0f);
    const Vector3f p = world.MultiplyPoint3(Vector3f(0, 0, -1));
    EXPECT_FLOAT_EQ(1.0f, p.x);
    EXPECT_FLOAT_EQ(2.0f, p.y);
    EXPECT_FLOAT_EQ(3.0f - 500.0f, p.z);
}

}
