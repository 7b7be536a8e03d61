#include "MakeupScripts/Generators/MakeupMesh.h"

#include <charconv>

namespace tavrin::makeup
{
MakeupMesh::MakeupMesh(MakeupObject& object, GeneratorLog& log) : m_Object(object), m_Log(log) {}

void MakeupMesh::LateUpdate()
{
    if (m_Tracker == nullptr || !m_Tracker->IsTrackOk() || m_Manager == nullptr)
        return;
    // An unknown feature type gives no mesh (the manager logs it once); the
    // filter then keeps what it shows.
    MeshSink* mesh = m_Manager->GetMesh(m_MeshType);
    if (mesh == nullptr)
        return;
    m_Object.SetFilterMesh(mesh);
    if (m_DisplayMesh)
        DisplayMesh();
    if (m_Export)
        ExportMesh();
}

void MakeupMesh::DisplayMesh()
{
    MeshSink* mesh = m_Object.GetFilterMesh();
    if (mesh == nullptr)
        return;
    mesh->GetVertices(m_SphereVertices);
    if (m_SphereCount == 0)
    {
        for (size_t i = 0; i < m_SphereVertices.size(); ++i)
        {
            char name[24];
            const auto end = std::to_chars(name, name + sizeof(name), i).ptr;
            m_Object.CreateSphere(std::string_view(name, size_t(end - name)), m_SphereVertices[i], kSphereScale);
        }
        m_SphereCount = m_SphereVertices.size();
        return;
    }
    // Spheres are never added or removed once made; a mesh with more
    // vertices than spheres moves the ones there are.
    for (size_t i = 0; i < m_SphereVertices.size() && i < m_SphereCount; ++i)
        m_Object.MoveSphere(i, m_SphereVertices[i]);
}

void MakeupMesh::ExportMesh()
{
    if (m_Exported)
        return;
    m_Exported = true;
    ObjMesh mesh;
    const bool hasMesh = m_Object.ReadMesh(mesh);
    std::string text;
    if (!ObjExporter::MeshToString(hasMesh ? &mesh : nullptr, m_Object.GetTransform(), text))
    {
        m_Log.LogError("Makeup mesh export: the mesh has more submeshes than materials");
        return;
    }
    if (!ObjExporter::WriteFile(m_ExportFolder, m_Object.GetName(), text))
        m_Log.LogError("Makeup mesh export: the file could not be written");
}
} // namespace tavrin::makeup
