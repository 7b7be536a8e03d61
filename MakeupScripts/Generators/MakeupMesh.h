#pragma once
// MakeupMesh: the logic of the mesh component on every makeup-layer
// object. Every frame in which the face is tracked it points its object's
// mesh filter at the manager's shared engine mesh for its feature type (the
// mesh itself, not a copy), and then runs its two debug switches: a small
// sphere on every vertex, and a one-time OBJ export.
//
// The engine side is reached through MakeupObject (the filter, the debug
// spheres, the export's view of the mesh and transform), so the logic runs
// without an engine in tests. The tracker, the manager and the object
// outlive the component. Main thread, engine late update.
#include "MakeupScripts/Generators/MeshGeneratorManager.h"
#include "MakeupScripts/Generators/ObjExporter.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::makeup
{
class MakeupObject
{
public:
    virtual ~MakeupObject() = default;
    // Makes the object's filter show `mesh` itself.
    virtual void SetFilterMesh(MeshSink* mesh) = 0;
    virtual MeshSink* GetFilterMesh() const = 0;
    // Debug spheres: child `name`, at a local position, uniformly scaled.
    virtual void CreateSphere(std::string_view name, Vec3 localPosition, float scale) = 0;
    virtual void MoveSphere(size_t index, Vec3 localPosition) = 0;
    // The export's view: the filter's shared mesh with its renderer's
    // material names (false: no shared mesh), the transform, the name.
    virtual bool ReadMesh(ObjMesh& mesh) const = 0;
    virtual ObjTransform GetTransform() const = 0;
    virtual std::string GetName() const = 0;
};

class MakeupMesh
{
public:
    MakeupMesh(MakeupObject& object, GeneratorLog& log);

    void SetTracker(const TrackerSource* tracker) { m_Tracker = tracker; }
    void SetMeshGeneratorManager(MeshGeneratorManager* manager) { m_Manager = manager; }
    // The feature type of the effect the object belongs to.
    void SetMeshType(std::string_view featureType) { m_MeshType.assign(featureType); }
    const std::string& GetMeshType() const { return m_MeshType; }

    // Scene settings, written by nothing but the scene data.
    void SetDisplayMesh(bool on) { m_DisplayMesh = on; }
    void SetExport(bool on, std::string exportFolder)
    {
        m_Export = on;
        m_ExportFolder = std::move(exportFolder);
    }
    bool HasExported() const { return m_Exported; }

    void LateUpdate();
    void DisplayMesh();
    // Writes the filter's mesh once in the component's life; a failed
    // export is logged and not tried again.
    void ExportMesh();

    static constexpr float kSphereScale = 0.002f;

private:
    MakeupObject& m_Object;
    GeneratorLog& m_Log;
    const TrackerSource* m_Tracker = nullptr;
    MeshGeneratorManager* m_Manager = nullptr;
    std::string m_MeshType;
    bool m_DisplayMesh = false;
    bool m_Export = false;
    bool m_Exported = false;
    std::string m_ExportFolder;
    size_t m_SphereCount = 0;
    std::vector<Vec3> m_SphereVertices;
};
} // namespace tavrin::makeup
