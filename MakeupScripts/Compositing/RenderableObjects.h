#pragma once
// RenderableGameObjectFactory makes the objects the compositing's cameras
// draw: plane objects (a Plane showing a filter's input) and mesh objects
// (the makeup-object mesh component, for colour passes and masks). Each is
// made with its renderer disabled, tagged with its camera's render tag (so
// only that camera's TagCulling enables it), put under the given parent and
// on the given layer. Planes are registered with the screen filler and
// placed 3 units in front of their camera (its planes' distance).
//
// A layer name the scene does not define is logged and nothing is made
// (null): an object on the wrong layer would be drawn by the wrong
// cameras or by none. Main thread only; the scene, tag registry and filler
// outlive the factory.
#include "MakeupScripts/Compositing/CompositingScene.h"
#include "MakeupScripts/Compositing/ScreenFiller.h"
#include "MakeupScripts/Compositing/TagSystem.h"

#include <string_view>

namespace tavrin::compositing
{
class RenderableGameObjectFactory
{
public:
    RenderableGameObjectFactory(Scene& scene, TagSystem& tags, ScreenFiller& filler)
        : m_Scene(scene), m_Tags(tags), m_Filler(filler)
    {
    }

    Plane* InitializePlaneObject(SceneObject& parent, std::string_view renderTag, std::string_view layerName);
    SceneObject* InitializeMeshObject(SceneObject& parent, std::string_view renderTag, std::string_view layerName);

private:
    Scene& m_Scene;
    TagSystem& m_Tags;
    ScreenFiller& m_Filler;
};
} // namespace tavrin::compositing
