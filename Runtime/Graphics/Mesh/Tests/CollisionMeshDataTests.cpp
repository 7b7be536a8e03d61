/*
 * Checks when a mesh asks the physics interface for collision shapes, which kinds it asks for and
 * when it gives them back. A recording IPhysics is installed for the length of each test, so
 * loading and destroying a mesh leave strings that can be compared. Usage flags are set before
 * AwakeFromLoadThreaded, since the flags found at load choose the shapes. The mesh's own collision
 * data is read as well, for the shape pointers and the out-of-date mark.
 */
#include "Runtime/Graphics/Mesh/Tests/MeshTestSupport.h"

#include "Runtime/Interfaces/IPhysics.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstring>
#include <string>
#include <vector>

namespace CollisionMeshDataTestsFile
{
    // Hands out distinct handles and logs every call.
    class RecordingPhysics : public IPhysics
    {
    public:
        // The handle is the address of handles[shapeKind], so shapeKind has to be 0 or 1, and a
        // shape can later be recognised by its pointer alone.
        void* CreateMeshShape(Mesh& mesh, int shapeKind, int cookingOptions, const Matrix4x4f& scale, bool flag) override
        {
            const bool identity = std::memcmp(scale.m_Data, Matrix4x4f::identity.m_Data, sizeof(scale.m_Data)) == 0;
            // The mesh suffix is empty on a match, so a test that compares whole strings also
            // checks the mesh: a foreign one gives "create 0 options 30 identity false wrong
            // mesh".
            calls.push_back("create " + std::to_string(shapeKind) + " options " + std::to_string(cookingOptions) + (identity ? " identity" : " scaled") +
                            (flag ? " true" : " false") + (&mesh == expectedMesh ? "" : " wrong mesh"));
            return &handles[shapeKind];
        }
        void ReleaseShapeForUsage16(void* shape) override { calls.push_back(std::string("release16 ") + Which(shape)); }
        void ReleaseShapeForUsage8(void* shape) override { calls.push_back(std::string("release8 ") + Which(shape)); }
        const char* Which(void* shape) const { return shape == &handles[0] ? "kind0" : shape == &handles[1] ? "kind1" : "unknown"; }

        std::vector<std::string> calls;
        int handles[2] = {0, 0};
        Mesh* expectedMesh = nullptr;
    };

    class CollisionMeshDataTest : public MeshTest
    {
    protected:
        void SetUp() override
        {
            // The base set-up goes first because m_Mesh is read right after it. The old interface
            // has to be saved before the recorder goes in, or TearDown would put back a recorder
            // that dies with the fixture.
            MeshTest::SetUp();
            m_Saved = GetIPhysics();
            m_Physics.expectedMesh = m_Mesh;
            SetIPhysics(&m_Physics);
        }
        void TearDown() override
        {
            MeshTest::TearDown();  // destroys the mesh while the interface is still ours
            SetIPhysics(m_Saved);
        }
        RecordingPhysics m_Physics;
        IPhysics* m_Saved = nullptr;
    };

    TEST_F(CollisionMeshDataTest, BothShapesAreBuiltOnceAndReleasedByTheirKindsRelease)
    {
        SetLine(3);
        m_Mesh->SetMeshUsageFlags(8 | 16);
        m_Mesh->AwakeFromLoadThreaded();
        m_Mesh->AwakeFromLoadThreaded();  // loaded twice: nothing new
        const std::vector<std::string> built = {"create 0 options 30 identity false", "create 1 options 30 identity false"};
        EXPECT_EQ(built, m_Physics.calls);
        EXPECT_EQ(&m_Physics.handles[0], m_Mesh->GetCollisionMeshData().GetShape16());
        EXPECT_EQ(&m_Physics.handles[1], m_Mesh->GetCollisionMeshData().GetShape8());

        // Destroyed by hand so that the release calls can be checked inside the test; clearing
        // m_Mesh keeps the dead pointer out of TearDown.
        DestroySingleObject(m_Mesh);
        m_Mesh = nullptr;
        const std::vector<std::string> all = {built[0], built[1], "release16 kind0", "release8 kind1"};
        EXPECT_EQ(all, m_Physics.calls);
    }

    TEST_F(CollisionMeshDataTest, UsageFlagsChooseTheShapes)
    {
        struct Case { int flags; const char* expected; };
        for (const Case c : {Case{0, ""}, Case{8, "create 1"}, Case{16, "create 0"}, Case{4 | 32, ""}})
        {
            SCOPED_TRACE(c.flags);
            Mesh* mesh = Object::Produce<Mesh>();
            m_Physics.expectedMesh = mesh;
            // Drops the releases logged when the previous round's mesh was destroyed.
            m_Physics.calls.clear();
            mesh->SetMeshUsageFlags(c.flags);
            mesh->AwakeFromLoadThreaded();
            std::string kinds;
            // "create 1" is 8 characters long, so options and scale are cut off. A second shape
            // would give "create 0create 1" and fail the comparison.
            for (const std::string& call : m_Physics.calls)
                kinds += call.substr(0, 8);
            EXPECT_EQ(c.expected, kinds);
            DestroySingleObject(mesh);
        }
        m_Physics.expectedMesh = m_Mesh;
    }

    TEST_F(CollisionMeshDataTest, ChangesMarkTheDataOutOfDateOnlyWhenAShapeExists)
    {
        SetLine(4);
        const uint32_t triangle[] = {0, 1, 2};
        ASSERT_TRUE(m_Mesh->SetIndices(triangle, 3, 0, kPrimitiveTriangles));
        EXPECT_FALSE(m_Mesh->GetCollisionMeshData().IsOutOfDate()) << "no shape yet";

        // Flag 16 gives the mesh one shape, and building it leaves the data up to date. The same
        // SetIndices call that had no effect above now sets the mark.
        m_Mesh->SetMeshUsageFlags(16);
        m_Mesh->AwakeFromLoadThreaded();
        EXPECT_FALSE(m_Mesh->GetCollisionMeshData().IsOutOfDate());
        ASSERT_TRUE(m_Mesh->SetIndices(triangle, 3, 0, kPrimitiveTriangles));
        EXPECT_TRUE(m_Mesh->GetCollisionMeshData().IsOutOfDate()) << "index change";

        // A fresh mesh with a shape: a vertex change marks it too.
        Mesh* other = Object::Produce<Mesh>();
        m_Physics.expectedMesh = other;
        other->SetMeshUsageFlags(8);
        other->AwakeFromLoadThreaded();
        const Vector3f p[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
        other->SetVertices(p, 3);
        EXPECT_TRUE(other->GetCollisionMeshData().IsOutOfDate()) << "vertex change";
        DestroySingleObject(other);
        m_Physics.expectedMesh = m_Mesh;
    }

    TEST_F(CollisionMeshDataTest, WithoutAPhysicsInterfaceNothingIsBuilt)
    {
        SetIPhysics(nullptr);
        m_Mesh->SetMeshUsageFlags(8 | 16);
        m_Mesh->AwakeFromLoadThreaded();
        EXPECT_EQ(nullptr, m_Mesh->GetCollisionMeshData().GetShape16());
        EXPECT_EQ(nullptr, m_Mesh->GetCollisionMeshData().GetShape8());
        // Changing the geometry after the load sets no mark either, as there is no shape that
        // could be stale.
        SetLine(3);
        EXPECT_FALSE(m_Mesh->GetCollisionMeshData().IsOutOfDate());
        SetIPhysics(&m_Physics);
        EXPECT_TRUE(m_Physics.calls.empty());
    }
}
