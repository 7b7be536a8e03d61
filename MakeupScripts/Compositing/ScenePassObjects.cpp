#include "MakeupScripts/Compositing/ScenePassObjects.h"

namespace tavrin::compositing
{
namespace
{
    // The plane on the object itself, or on the first of its active
    // descendants that has one (depth first, in child order).
    Plane* FindPlane(SceneObject& object)
    {
        if (Plane* plane = GetComponent<Plane>(object))
            return plane;
        for (SceneObject* child : object.GetChildren())
            if (IsAlive(child) && child->IsActiveInHierarchy())
                if (Plane* plane = FindPlane(*child))
                    return plane;
        return nullptr;
    }

    void RemovePlanesUnder(ScreenFiller& filler, SceneObject& object)
    {
        if (Plane* plane = GetComponent<Plane>(object))
            filler.RemovePlane(*plane);
        for (SceneObject* child : object.GetChildren())
            if (IsAlive(child) && child->IsActiveInHierarchy())
                RemovePlanesUnder(filler, *child);
    }
} // namespace

std::string ScenePassObjects::GetRenderTag(GameObject* cameraObject)
{
    SceneObject* object = AsSceneObject(cameraObject);
    return IsAlive(object) ? std::string(CameraGameObjectUtils::RenderTagOf(*object)) : std::string();
}

GameObject* ScenePassObjects::InitializePlaneObject(GameObject* parent, std::string_view tag, std::string_view layer)
{
    SceneObject* parentObject = AsSceneObject(parent);
    if (!IsAlive(parentObject))
        return nullptr;
    Plane* plane = m_Renderables.InitializePlaneObject(*parentObject, tag, layer);
    return plane ? &plane->GetGameObject() : nullptr;
}

GameObject* ScenePassObjects::InitializeMeshObject(GameObject* parent, std::string_view tag, std::string_view layer)
{
    SceneObject* parentObject = AsSceneObject(parent);
    if (!IsAlive(parentObject))
        return nullptr;
    return m_Renderables.InitializeMeshObject(*parentObject, tag, layer);
}

void ScenePassObjects::RemovePlanes(GameObject* root)
{
    SceneObject* object = AsSceneObject(root);
    if (IsAlive(object))
        RemovePlanesUnder(m_Filler, *object);
}

void ScenePassObjects::SetPlaneMode(GameObject* object, int32_t mode)
{
    SceneObject* sceneObject = AsSceneObject(object);
    if (!IsAlive(sceneObject))
        return;
    if (Plane* plane = FindPlane(*sceneObject))
        plane->SetMode(mode);
}
} // namespace tavrin::compositing
