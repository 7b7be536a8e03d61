/*
 * Creates and releases up to two physics shapes for a mesh through the physics interface. Loading
 * fills the empty slots that the usage flags ask for, and Cleanup, which the destructor also
 * calls, empties them again.
 */
#include "Runtime/Graphics/Mesh/CollisionMeshData.h"
#include "Runtime/Interfaces/IPhysics.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Math/Matrix4x4.h"

void CollisionMeshData::AwakeFromLoadThreaded(Mesh& mesh, int usageFlags)
{
    IPhysics* physics = GetIPhysics();
    if (physics == nullptr)
        return;
    const Matrix4x4f& scale = Matrix4x4f::identity;
    // The null test keeps a second load from overwriting a live shape, whose pointer would then be
    // lost and never released.
    if ((usageFlags & kUsageShape16) != 0 && m_Shape16 == nullptr)
        m_Shape16 = physics->CreateMeshShape(mesh, IPhysics::kShapeForUsage16, kCookingOptions, scale, false);
    if ((usageFlags & kUsageShape8) != 0 && m_Shape8 == nullptr)
        m_Shape8 = physics->CreateMeshShape(mesh, IPhysics::kShapeForUsage8, kCookingOptions, scale, false);
}

void CollisionMeshData::Cleanup()
{
    if (m_Shape16 == nullptr && m_Shape8 == nullptr)
        return;
    // A shape exists only because an interface built it; should it have gone
    // since, the shapes are dropped rather than handed to nothing.
    IPhysics* physics = GetIPhysics();
    if (m_Shape16 != nullptr)
    {
        if (physics != nullptr)
            physics->ReleaseShapeForUsage16(m_Shape16);
        // Cleared even without an interface, so a repeated Cleanup finds nothing to release.
        m_Shape16 = nullptr;
    }
    if (m_Shape8 != nullptr)
    {
        if (physics != nullptr)
            physics->ReleaseShapeForUsage8(m_Shape8);
        m_Shape8 = nullptr;
    }
}
