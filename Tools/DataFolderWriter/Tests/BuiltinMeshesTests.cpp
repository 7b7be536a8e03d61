// The built-in meshes' geometry: every mesh row of the built-in table has a
// shape, with indices inside its vertices, unit normals, front faces along
// the normals and the primitive's size; the written resources file holds
// them at their rows.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Tools/DataFolderWriter/BuiltinMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace BuiltinMeshesTestsFile
{

namespace
{
struct Extent
{
    float min[3] = {1e9f, 1e9f, 1e9f};
    float max[3] = {-1e9f, -1e9f, -1e9f};
};
}

TEST(BuiltinMeshesTest, EveryMeshRowHasAWellFormedShapeOfItsSize)
{
    struct Case
    {
        const char* name;
        size_t vertices;
        size_t indices;
        float min[3];
        float max[3];
    };
    const float h = 0.5f;
    const Case cases[] = {
        {"Cube.fbx", 24, 36, {-h, -h, -h}, {h, h, h}},
        {"Quad.fbx", 4, 6, {-h, -h, 0}, {h, h, 0}},
        {"New-Plane.fbx", 121, 600, {-5, 0, -5}, {5, 0, 5}},
        {"Plane.fbx", 121, 600, {-5, 0, -5}, {5, 0, 5}},
        {"New-Sphere.fbx", 425, 2304, {-h, -h, -h}, {h, h, h}},
        {"Sphere.fbx", 425, 2304, {-h, -h, -h}, {h, h, h}},
        {"New-Cylinder.fbx", 102, 288, {-h, -1, -h}, {h, 1, h}},
        {"Cylinder.fbx", 102, 288, {-h, -1, -h}, {h, 1, h}},
        {"New-Capsule.fbx", 500, 2448, {-h, -1, -h}, {h, 1, h}},
        {"Capsule.fbx", 500, 2448, {-h, -1, -h}, {h, 1, h}},
        // Its corners (0, +-1, +-golden ratio) and turns of it lie on the
        // sphere of radius 0.5, none on an axis.
        {"icosahedron.fbx", 60, 60, {-0.4253f, -0.4253f, -0.4253f}, {0.4253f, 0.4253f, 0.4253f}},
        {"icosphere.fbx", 162, 960, {-h, -h, -h}, {h, h, h}},
        {"pyramid.fbx", 18, 18, {-h, -h, -h}, {h, h, h}},
    };
    for (const Case& c : cases)
    {
        DataFolderMesh mesh;
        ASSERT_TRUE(DataFolder::MakeBuiltinMeshSource(c.name, mesh)) << c.name;
        EXPECT_EQ(c.name, mesh.name);
        EXPECT_EQ(c.vertices, mesh.vertices.size()) << c.name;
        EXPECT_EQ(c.indices, mesh.triangles.size()) << c.name;
        ASSERT_EQ(mesh.vertices.size(), mesh.normals.size()) << c.name;
        ASSERT_EQ(mesh.vertices.size(), mesh.uv.size()) << c.name;
        Extent extent;
        for (size_t i = 0; i < mesh.vertices.size(); ++i)
        {
            const auto& n = mesh.normals[i];
            EXPECT_NEAR(1.0f, std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-4f) << c.name << " " << i;
            for (int k = 0; k < 3; ++k)
            {
                extent.min[k] = std::fmin(extent.min[k], mesh.vertices[i][k]);
                extent.max[k] = std::fmax(extent.max[k], mesh.vertices[i][k]);
            }
        }
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(c.min[k], extent.min[k], 0.02f) << c.name << " axis " << k;
            EXPECT_NEAR(c.max[k], extent.max[k], 0.02f) << c.name << " axis " << k;
        }
        ASSERT_EQ(0u, mesh.triangles.size() % 3) << c.name;
        int frontFaces = 0;
        int degenerate = 0;
        for (size_t t = 0; t < mesh.triangles.size(); t += 3)
        {
            const uint32_t ia = mesh.triangles[t], ib = mesh.triangles[t + 1], ic = mesh.triangles[t + 2];
            ASSERT_LT(ia, mesh.vertices.size());
            ASSERT_LT(ib, mesh.vertices.size());
            ASSERT_LT(ic, mesh.vertices.size());
            const auto& a = mesh.vertices[ia];
            const auto& b = mesh.vertices[ib];
            const auto& cc = mesh.vertices[ic];
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float e2[3] = {cc[0] - a[0], cc[1] - a[1], cc[2] - a[2]};
            const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const float area = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
            if (area < 1e-7f)
            {
                ++degenerate;
                continue;
            }
            const auto& n = mesh.normals[ia];
            if (cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2] > 0.0f)
                ++frontFaces;
        }
        EXPECT_EQ(int(mesh.triangles.size() / 3) - degenerate, frontFaces) << c.name << ": every face along its normals";
    }
    DataFolderMesh none;
    EXPECT_FALSE(DataFolder::MakeBuiltinMeshSource("Arial.ttf", none));
    EXPECT_FALSE(DataFolder::MakeBuiltinMeshSource("", none));
    // Every mesh row of the built-in table has a shape.
    for (const BuiltinResourceManager::TableRow& row : BuiltinResourceManager::GetBuiltinTable())
        if (std::string(row.className) == "Mesh")
        {
            DataFolderMesh mesh;
            EXPECT_TRUE(DataFolder::MakeBuiltinMeshSource(row.name, mesh)) << row.name;
        }
}

TEST(BuiltinMeshesTest, ShapesMatchTheQuadOfTheDataFolderSource)
{
    // The source's textured quad winds [0, 2, 1, 0, 3, 2] with normals -z:
    // the built-in quad shows the same side to a camera looking along +z.
    DataFolderMesh quad;
    ASSERT_TRUE(DataFolder::MakeBuiltinMeshSource("Quad.fbx", quad));
    for (const auto& n : quad.normals)
        EXPECT_EQ(-1.0f, n[2]);
    EnsureObjectSystemInitialized();
    Mesh* mesh = DataFolder::MakeMesh(quad);
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(4u, mesh->GetVertexCount());
    EXPECT_EQ(6u, mesh->GetIndexCount());
    DestroySingleObject(mesh);
}
} // namespace BuiltinMeshesTestsFile
