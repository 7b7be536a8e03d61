#include "MakeupScripts/Compositing/ScenePassObjects.h"

namespace tavrin::compositing
{
namespace
{
    // The plane on the object itself, or on the first of its active
    // descendants that has one (depth first, in child order). `leading`
    // tells whether it was found on the object or through first children
    // only: nothing can then come before it without changing its own place.
    Plane* FindPlane(SceneObject& object, bool& leading)
    {
        leading = true;
        if (Plane* plane = GetComponent<Plane>(object))
            return plane;
        bool first = true;
        for (SceneObject* child : object.GetChildren())
        {
            if (IsAlive(child) && child->IsActiveInHierarchy())
            {
                bool below = false;
                if (Plane* plane = FindPlane(*child, below))
                {
                    leading = first && below;
                    return plane;
                }
            }
            first = false;
        }
        leading = false;
        return nullptr;
    }

    // Whether a plane found before for `object` is still the one a search
    // would find, as far as the hierarchy shows without a search.
    bool StillUnder(const SceneObject& object, const Plane& plane)
    {
        if (!plane.IsAlive())
            return false;
        const SceneObject& holder = plane.GetGameObject();
        if (!IsAlive(&holder))
            return false;
        // The object's own first plane stays first: planes added later
        // come after it.
        if (&holder == &object)
            return true;
        if (!holder.IsActiveInHierarchy())
            return false;
        for (const SceneObject* at = &holder; at != nullptr; at = at->GetParent())
            if (at->GetParent() == &object)
                return true;
        return false;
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
    PlanesChanged();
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
    PlanesChanged();
    m_FoundPlanes.erase(object);
    if (IsAlive(object))
        RemovePlanesUnder(m_Filler, *object);
}

void ScenePassObjects::DeleteCamera(GameObject* cameraObject)
{
    SceneObject* object = AsSceneObject(cameraObject);
    PlanesChanged();
    m_FoundPlanes.erase(object);
    m_Cameras.DeleteCamera(object);
}

Plane* ScenePassObjects::FindPlaneOf(SceneObject& object)
{
    auto found = m_FoundPlanes.find(&object);
    if (found != m_FoundPlanes.end() && found->second.generation == m_PlaneGeneration && found->second.plane != nullptr &&
        StillUnder(object, *found->second.plane))
        return found->second.plane;
    bool leading = false;
    Plane* plane = FindPlane(object, leading);
    // Kept only when nothing else can come first without the plane's own
    // place changing; an object without a plane is searched every time.
    if (plane == nullptr || !leading)
    {
        if (found != m_FoundPlanes.end())
            m_FoundPlanes.erase(found);
        return plane;
    }
    if (found == m_FoundPlanes.end())
        found = m_FoundPlanes.emplace(&object, FoundPlane{}).first;
    found->second = FoundPlane{plane, m_PlaneGeneration};
    return plane;
}

void ScenePassObjects::SetPlaneMode(GameObject* object, int32_t mode)
{
    SceneObject* sceneObject = AsSceneObject(object);
    if (!IsAlive(sceneObject))
        return;
    if (Plane* plane = FindPlaneOf(*sceneObject))
        plane->SetMode(mode);
}
} // namespace tavrin::compositing
