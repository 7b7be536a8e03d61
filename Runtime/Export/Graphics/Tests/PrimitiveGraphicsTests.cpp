// Primitives made by CreatePrimitive get their built-in mesh from the
// written built-in resources file through the graphics set-up the bindings
// install, and the built-in textures load from that file with their pixels.
#include "Runtime/SceneManager/Tests/SceneLoadingTest.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/TestSupport/LogCapture.h"

// Its own namespace: test files share translation units in unity builds.
namespace PrimitiveGraphicsTestsFile
{

namespace
{
// Gives each test a freshly written data folder with the built-in resources loaded from it, and
// destroys the primitives the test made.
class PrimitiveGraphicsTest : public SceneLoadingTest
{
protected:
    void SetUp() override
    {
        // The order matters: the base set-up comes first, then the folder is written and the paths
        // are remapped to it, and only then are the resources initialised, since they are looked
        // up through those paths.
        SceneLoadingTest::SetUp();
        WriteDataFolder(DataFolderSource(), "Data");
        AddPathRemapsForBuiltinResources(core::string(m_Root.c_str()));
        GetBuiltinResourceManager().InitializeAllResources();
    }
    void TearDown() override
    {
        // IDs are kept instead of pointers, so an object that is already gone is looked up as null
        // and skipped, not destroyed twice. The primitives go before the built-in resources they
        // use, and the base fixture is torn down last.
        for (int32_t id : m_Made)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel_Internal(object);
        GetBuiltinResourceManager().DestroyAllResources();
        ReleaseBuiltinResourceManager();
        SceneLoadingTest::TearDown();
    }
    // Only successful creations are recorded; null is passed through so that tests can check kinds
    // that do not exist.
    GameObject* Primitive(int kind)
    {
        GameObject* made = CreatePrimitive(kind);
        if (made != nullptr)
            m_Made.push_back(made->GetInstanceID());
        return made;
    }
    std::vector<int32_t> m_Made;
};
} // namespace

TEST_F(PrimitiveGraphicsTest, EachKindGetsItsBuiltinMesh)
{
    // Without an installed set-up the mesh checks below would say nothing useful, so the test
    // stops here.
    ASSERT_NE(nullptr, GetPrimitiveGraphicsSetUp());
    struct Case
    {
        int kind;
        const char* object;
        const char* mesh;
        uint32_t vertices;
    };
    // The products work out as 425 vertices for the sphere, 500 for the capsule (225 + 50 + 225)
    // and 102 for the cylinder (50 + 52). The cube's 24 are four for each of six faces, so corners
    // are not shared between faces.
    const Case cases[] = {
        {0, "Sphere", "New-Sphere.fbx", 25 * 17}, {1, "Capsule", "New-Capsule.fbx", 25 * 9 + 25 * 2 + 25 * 9},
        {2, "Cylinder", "New-Cylinder.fbx", 25 * 2 + 2 * 26}, {3, "Cube", "Cube.fbx", 24},
        {4, "Plane", "New-Plane.fbx", 121},                 {5, "Quad", "Quad.fbx", 4},
    };
    // Opened before the first primitive is made, so that the check for "MeshRenderer" near the end
    // covers all the creations before it.
    ScopedLogCapture log;
    for (const Case& c : cases)
    {
        GameObject* go = Primitive(c.kind);
        ASSERT_NE(nullptr, go) << c.kind;
        EXPECT_STREQ(c.object, go->GetName());
        MeshFilter* filter = go->QueryComponent<MeshFilter>();
        ASSERT_NE(nullptr, filter) << c.object;
        Mesh* mesh = filter->GetSharedMesh();
        ASSERT_NE(nullptr, mesh) << c.object;
        EXPECT_STREQ(c.mesh, mesh->GetName());
        EXPECT_EQ(c.vertices, mesh->GetVertexCount()) << c.object;
        EXPECT_GT(mesh->GetIndexCount(), 0u) << c.object;
    }
    // The same built-in mesh is shared, not copied.
    EXPECT_EQ(Primitive(3)->QueryComponent<MeshFilter>()->GetSharedMesh().GetInstanceID(),
              Primitive(3)->QueryComponent<MeshFilter>()->GetSharedMesh().GetInstanceID());
    // The filter hands its mesh to the primitive's mesh renderer.
    GameObject* cube = Primitive(3);
    MeshRenderer* renderer = cube->QueryComponent<MeshRenderer>();
    ASSERT_NE(nullptr, renderer);
    // Compares native pointers: the renderer must hold the very same mesh as the filter, not an
    // equal one.
    EXPECT_EQ(static_cast<Mesh*>(cube->QueryComponent<MeshFilter>()->GetSharedMesh()), renderer->GetCachedMesh());
    EXPECT_FALSE(log.Contains("MeshRenderer"));
    // The kinds run from 0 to 5, so 6 and -1 are the nearest values outside on either side.
    EXPECT_EQ(nullptr, Primitive(6));
    EXPECT_EQ(nullptr, Primitive(-1));
}

TEST_F(PrimitiveGraphicsTest, BuiltinTexturesLoadWithTheirPixels)
{
    BuiltinResourceManager& builtin = GetBuiltinResourceManager();
    Texture2D* soft = builtin.GetResource<Texture2D>("Soft.psd");
    ASSERT_NE(nullptr, soft);
    ASSERT_EQ(32, soft->GetDataWidth());
    ASSERT_EQ(32, soft->GetDataHeight());
    // Texels lie row by row, so (x, y) is at y * 32 + x: the centre (16, 16) is element 528 and
    // the last corner (31, 31) is element 1023.
    std::vector<ColorRGBA32> texels(32 * 32);
    ASSERT_TRUE(soft->GetPixels(0, 0, 32, 32, 0, texels.data()));
    // Opaque white at the centre, transparent at the corners, falling in
    // between.
    EXPECT_EQ(255, texels[16 * 32 + 16].r);
    EXPECT_GT(texels[16 * 32 + 16].a, 250);
    EXPECT_EQ(0, texels[0].a);
    EXPECT_EQ(0, texels[31 * 32 + 31].a);
    // Walks along row 16 from x = 16 through 24 to 31; alpha must drop strictly at both steps.
    EXPECT_GT(texels[16 * 32 + 16].a, texels[16 * 32 + 24].a);
    EXPECT_GT(texels[16 * 32 + 24].a, texels[16 * 32 + 31].a);
    Texture2D* warning = builtin.GetResource<Texture2D>("WarningSign.psd");
    ASSERT_NE(nullptr, warning);
    // The buffer still holds the texels of the first texture, so success is asserted before any of
    // them is compared again.
    ASSERT_TRUE(warning->GetPixels(0, 0, 32, 32, 0, texels.data()));
    EXPECT_EQ(0, texels[0].r);
    EXPECT_EQ(255, texels[16 * 32 + 16].r);
    // Every texture row of the table loads as a texture with pixels.
    for (const BuiltinResourceManager::TableRow& row : BuiltinResourceManager::GetBuiltinTable())
        if (std::string(row.className) == "Texture2D")
        {
            Texture2D* texture = builtin.GetResource<Texture2D>(row.name);
            ASSERT_NE(nullptr, texture) << row.name;
            // A lower bound only, as the table's textures need not share one size.
            EXPECT_GE(texture->GetDataWidth(), 8) << row.name;
        }
}
} // namespace PrimitiveGraphicsTestsFile
