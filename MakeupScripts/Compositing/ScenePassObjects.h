#pragma once
// The scene objects of the filters' passes, made in the scene: the camera
// objects (CameraGameObjectUtils), the planes and mesh objects
// (RenderableGameObjectFactory) and the planes' fitting (ScreenFiller),
// behind the PassObjects interface the filters use. It also owns the
// state these share for one scene: the tag registry,
// the screen filler and the layer configurations.
//
// SetPlaneMode runs for every pass every frame, so the plane it finds for
// an object is kept and checked instead of searched for again. It is kept
// only when found on the object itself or through first children (a pass
// camera's plane is its first child), where nothing can come before it
// without the plane's own place changing, and searched afresh when the
// kept plane or its object is gone, is no longer under the object or no
// longer active, and after any plane is made or taken out through this
// scene. (Not noticed: the plane's object moved away and back between two
// calls, coming back after siblings that hold planes; and planes made by
// other means than this scene, which the compositing never does.)
//
// Objects handed in by the filters are objects this scene made. The scene
// outlives this; main thread only.
#include "MakeupScripts/Compositing/CameraObjects.h"
#include "MakeupScripts/Compositing/LayerConfiguration.h"
#include "MakeupScripts/Compositing/PassObjects.h"
#include "MakeupScripts/Compositing/RenderableObjects.h"
#include "MakeupScripts/Compositing/ScreenFiller.h"
#include "MakeupScripts/Compositing/TagSystem.h"

#include <cstdint>
#include <unordered_map>

namespace tavrin::compositing
{
class ScenePassObjects : public PassObjects
{
public:
    explicit ScenePassObjects(Scene& scene)
        : m_Scene(scene), m_Filler(scene), m_Layers(scene), m_Cameras(scene, m_Tags, m_Filler, m_Layers),
          m_Renderables(scene, m_Tags, m_Filler)
    {
    }

    GameObject* GetFilterCamera(std::string_view name, std::string_view referenceKey,
                                std::string_view layer) override
    {
        return m_Cameras.GetFilterCamera(name, referenceKey, layer);
    }
    GameObject* GetFakeFilterCamera(std::string_view name, std::string_view layer) override
    {
        return m_Cameras.GetFakeFilterCamera(name, layer);
    }
    GameObject* GetMeshCamera(std::string_view name, std::string_view blendType, std::string_view layer) override
    {
        return m_Cameras.GetMeshCamera(name, blendType, layer);
    }
    GameObject* GetMaskCamera(std::string_view name, std::string_view layer) override
    {
        return m_Cameras.GetMaskCamera(name, layer);
    }
    GameObject* GetBlendCamera(std::string_view name, std::string_view blendType) override
    {
        return m_Cameras.GetBlendCamera(name, blendType);
    }
    void DeleteFilterCamera(GameObject* cameraObject) override { DeleteCamera(cameraObject); }
    void DeleteMeshCamera(GameObject* cameraObject) override { DeleteCamera(cameraObject); }
    void DeleteBlendCamera(GameObject* cameraObject) override { DeleteCamera(cameraObject); }
    std::string GetRenderTag(GameObject* cameraObject) override;
    GameObject* InitializePlaneObject(GameObject* parent, std::string_view tag, std::string_view layer) override;
    GameObject* InitializeMeshObject(GameObject* parent, std::string_view tag, std::string_view layer) override;
    void RemovePlanes(GameObject* root) override;
    void SetPlaneMode(GameObject* object, int32_t mode) override;

    Scene& GetScene() { return m_Scene; }
    TagSystem& Tags() { return m_Tags; }
    ScreenFiller& Filler() { return m_Filler; }
    LayerConfigurations& Layers() { return m_Layers; }
    CameraGameObjectUtils& Cameras() { return m_Cameras; }
    RenderableGameObjectFactory& Renderables() { return m_Renderables; }

private:
    void DeleteCamera(GameObject* cameraObject);
    Plane* FindPlaneOf(SceneObject& object);
    void PlanesChanged() { ++m_PlaneGeneration; }

    // The plane found for an object, valid while the generation holds.
    struct FoundPlane
    {
        Plane* plane = nullptr;
        uint64_t generation = 0;
    };

    Scene& m_Scene;
    TagSystem m_Tags;
    ScreenFiller m_Filler;
    LayerConfigurations m_Layers;
    CameraGameObjectUtils m_Cameras;
    RenderableGameObjectFactory m_Renderables;
    std::unordered_map<const SceneObject*, FoundPlane> m_FoundPlanes;
    uint64_t m_PlaneGeneration = 0;
};
} // namespace tavrin::compositing
