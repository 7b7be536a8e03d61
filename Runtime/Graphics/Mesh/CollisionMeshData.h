#pragma once
// The collision data every mesh carries for the physics module: the shapes
// built for the mesh's usage flags 16 and 8 (null when none) and an
// out-of-date flag set when vertices or indices change while a shape exists.
// The mesh owns one as a member and calls it: construction and destruction
// with the mesh, Cleanup from its main-thread clean-up, VertexDataHasChanged
// from every channel and index change, AwakeFromLoadThreaded from its
// threaded load.
//
// VertexDataHasChanged sits on the path of meshes rewritten every frame
// (the makeup generators): it is one test and at most one store, and never
// allocates.
//
// Threads: AwakeFromLoadThreaded on a loading or job worker thread while no
// other thread touches the mesh; everything else on the main thread.
// Nothing fails: without a physics interface (as in this library) nothing is
// built and nothing is released.
class Mesh;

class CollisionMeshData
{
public:
    enum
    {
        kUsageShape8 = 8,
        kUsageShape16 = 16,
        kCookingOptions = 30,
    };

    CollisionMeshData() = default;
    ~CollisionMeshData() { Cleanup(); }
    CollisionMeshData(const CollisionMeshData&) = delete;
    CollisionMeshData& operator=(const CollisionMeshData&) = delete;

    // Builds the shapes `usageFlags` asks for that do not exist yet.
    void AwakeFromLoadThreaded(Mesh& mesh, int usageFlags);
    void AwakeFromLoad(int mode) { (void)mode; }
    // Hands both shapes back to the physics interface.
    void Cleanup();
    void VertexDataHasChanged()
    {
        if (m_Shape16 != nullptr || m_Shape8 != nullptr)
            m_OutOfDate = true;
    }

    void* GetShape16() const { return m_Shape16; }
    void* GetShape8() const { return m_Shape8; }
    bool IsOutOfDate() const { return m_OutOfDate; }

private:
    void* m_Shape8 = nullptr;
    void* m_Shape16 = nullptr;
    bool m_OutOfDate = false;
};
