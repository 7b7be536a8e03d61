#pragma once
// What the engine core asks of a 3D physics module, as far as meshes need it:
// building and releasing the collision shapes a mesh asks for. Reached through
// GetIPhysics(); null when no physics module registered itself, which is the
// case in this library. The module owns the shapes it returns; the caller
// hands each one back to the release of its kind exactly once.
//
// Threads: shape creation runs on loading or job worker threads (the mesh
// guarantees no other thread touches it then); release on the main thread.
class Matrix4x4f;
class Mesh;

class IPhysics
{
public:
    // Shape kinds a mesh asks for through its usage flags.
    enum ShapeKind : int
    {
        kShapeForUsage16 = 0,  // asked for by usage flag value 16
        kShapeForUsage8 = 1,   // asked for by usage flag value 8
    };

    virtual ~IPhysics() = default;
    // A collision shape cooked from the mesh, or null when it cannot be made.
    virtual void* CreateMeshShape(Mesh& mesh, int shapeKind, int cookingOptions, const Matrix4x4f& scale, bool flag) = 0;
    virtual void ReleaseShapeForUsage16(void* shape) = 0;
    virtual void ReleaseShapeForUsage8(void* shape) = 0;
};
