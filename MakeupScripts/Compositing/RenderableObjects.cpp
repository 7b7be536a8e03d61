/*
 * Builds scene objects for planes and makeup meshes in one pattern: resolve the layer, create a
 * named object, add its drawable with the renderer off, tag it, then set parent, placement and
 * layer. The render tag serves twice, as the end of the object's name and as the tag itself.
 * Callers get a pointer to the new plane or object, or null when the layer does not resolve.
 */
#include "MakeupScripts/Compositing/RenderableObjects.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

#include <string>

namespace tavrin::compositing
{
namespace
{
    bool KnownLayer(Scene& scene, std::string_view layerName, int32_t& layer)
    {
        layer = scene.NameToLayer(layerName);
        // An index outside 0 to 31 is treated like an unknown name; `layer` has been overwritten
        // by then, so callers must rely on the returned flag.
        if (layer >= 0 && layer <= 31)
            return true;
        std::string message(names::kUnknownLayer);
        message += layerName;
        scene.LogError(message);
        return false;
    }
} // namespace

Plane* RenderableGameObjectFactory::InitializePlaneObject(SceneObject& parent, std::string_view renderTag,
                                                          std::string_view layerName)
{
    int32_t layer = 0;
    // Resolved before anything is created, so a failure leaves no half-built object in the scene.
    if (!KnownLayer(m_Scene, layerName, layer))
        return nullptr;
    std::string name(names::kPlaneObjectPrefix);
    name += renderTag;
    SceneObject& object = m_Scene.CreateGameObject(name);
    Plane& plane = AddComponent<Plane>(object, m_Filler, m_Scene);
    m_Filler.AddPlane(plane);
    if (SceneRenderer* renderer = plane.GetMeshRenderer())
        renderer->SetEnabled(false);
    AddComponent<Tag>(object, m_Tags).AddTag(renderTag);
    object.SetParent(&parent);
    object.Translate(Vector3{0.0f, 0.0f, ScreenFiller::kPlaneDistance});
    object.SetLayer(layer);
    return &plane;
}

SceneObject* RenderableGameObjectFactory::InitializeMeshObject(SceneObject& parent, std::string_view renderTag,
                                                              std::string_view layerName)
{
    int32_t layer = 0;
    if (!KnownLayer(m_Scene, layerName, layer))
        return nullptr;
    std::string name(names::kMeshObjectPrefix);
    name += renderTag;
    SceneObject& object = m_Scene.CreateGameObject(name);
    // A missing renderer is tolerated: the object is still tagged, placed and returned.
    if (SceneRenderer* renderer = object.AddMakeupMesh())
        renderer->SetEnabled(false);
    AddComponent<Tag>(object, m_Tags).AddTag(renderTag);
    object.SetParent(&parent);
    // Set after the parent, so these values replace whatever local transform the object had once
    // attached.
    object.SetLocalPosition(Vector3{});
    object.SetLocalRotation(Quaternion{});
    object.SetLocalScale(Vector3{1.0f, 1.0f, 1.0f});
    object.SetLayer(layer);
    return &object;
}
} // namespace tavrin::compositing
