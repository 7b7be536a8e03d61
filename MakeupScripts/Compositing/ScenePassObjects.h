#pragma once
// The scene objects of the filters' passes, made in the scene: the camera
// objects (CameraGameObjectUtils), the planes and mesh objects
// (RenderableGameObjectFactory) and the planes' fitting (ScreenFiller),
// behind the PassObjects interface the filters use. It also owns the
// state these share for one scene: the tag registry,
// the screen filler and the layer configurations.
//
// Objects handed in by the filters are objects this scene made. The scene
// outlives this; main thread only.
#include "MakeupScripts/Compositing/CameraObjects.h"
#include "MakeupScripts/Compositing/LayerConfiguration.h"
#include "MakeupScripts/Compositing/PassObjects.h"
#include "MakeupScripts/Compositing/RenderableObjects.h"
#include "MakeupScripts/Compositing/ScreenFiller.h"
#include "MakeupScripts/Compositing/TagSystem.h"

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
    void DeleteFilterCamera(GameObject* cameraObject) override { m_Cameras.DeleteCamera(AsSceneObject(cameraObject)); }
    void DeleteMeshCamera(GameObject* cameraObject) override { m_Cameras.DeleteCamera(AsSceneObject(cameraObject)); }
    void DeleteBlendCamera(GameObject* cameraObject) override { m_Cameras.DeleteCamera(AsSceneObject(cameraObject)); }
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
    Scene& m_Scene;
    TagSystem m_Tags;
    ScreenFiller m_Filler;
    LayerConfigurations m_Layers;
    CameraGameObjectUtils m_Cameras;
    RenderableGameObjectFactory m_Renderables;
};
} // namespace tavrin::compositing
