#pragma once
// The scene objects a pass is made of, as the filters ask for them: filter,
// mesh, mask and blend cameras copied from their reference cameras (each
// tagged for what it draws), the screen planes and mesh objects they render,
// and their removal. The camera-object utilities, the renderable-object
// factory and the screen filler implement it; tests use a fake.
//
// Every object returned belongs to the scene; the compositing destroys
// cameras only through the Delete operations here, which destroy the camera
// object with everything under it.
//
// Main thread only.
#include "MakeupScripts/Compositing/CompositingPorts.h"

#include <string>
#include <string_view>

namespace tavrin::compositing
{
class PassObjects
{
public:
    virtual ~PassObjects() = default;

    // A camera object for a filter pass, its camera copied from the
    // reference camera registered under `referenceKey` and drawing `layer`;
    // null (after the lookup's error line) when no reference camera is
    // registered under the key.
    virtual GameObject* GetFilterCamera(std::string_view name, std::string_view referenceKey,
                                        std::string_view layer) = 0;
    // A camera object whose camera is disabled (CPU filters render nothing
    // of their own).
    virtual GameObject* GetFakeFilterCamera(std::string_view name, std::string_view layer) = 0;
    // The colour pass's camera, from the perspective reference camera of the
    // blend type; null when there is none.
    virtual GameObject* GetMeshCamera(std::string_view name, std::string_view blendType, std::string_view layer) = 0;
    // A mask pass's camera; null when the mask reference camera is missing.
    virtual GameObject* GetMaskCamera(std::string_view name, std::string_view layer) = 0;
    // A blend's camera, from the orthographic reference camera of the blend
    // type; null when there is none.
    virtual GameObject* GetBlendCamera(std::string_view name, std::string_view blendType) = 0;

    virtual void DeleteFilterCamera(GameObject* cameraObject) = 0;
    virtual void DeleteMeshCamera(GameObject* cameraObject) = 0;
    virtual void DeleteBlendCamera(GameObject* cameraObject) = 0;

    // The render tag of a camera object's tag culling.
    virtual std::string GetRenderTag(GameObject* cameraObject) = 0;

    // A screen plane under `parent`, tagged and on the layer, registered
    // with the screen filler; its renderer has no material yet.
    virtual GameObject* InitializePlaneObject(GameObject* parent, std::string_view tag, std::string_view layer) = 0;
    // A makeup-mesh object under `parent`, tagged and on the layer, its
    // renderer disabled until the mesh has data.
    virtual GameObject* InitializeMeshObject(GameObject* parent, std::string_view tag, std::string_view layer) = 0;
    // Unregisters from the screen filler every plane on `root` or its active
    // descendants.
    virtual void RemovePlanes(GameObject* root) = 0;
    // The fitting mode of the first plane on `object` or its children: 0
    // fits the uncropped camera image, 1 a cropped picture.
    virtual void SetPlaneMode(GameObject* object, int32_t mode) = 0;
};
} // namespace tavrin::compositing
