/*
 * Gives the camera on the same game object a visibility array in the flare manager and takes it
 * away again; without that array the manager neither steps nor draws flares for the camera.
 */
#include "Runtime/Camera/FlareLayer.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/FlareGeometry.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(FlareLayer)
// Not a file class yet: the number lies in the range kept for classes made
// only in code.
ZELTO_REGISTER_CLASS(FlareLayer, "FlareLayer", "", 1960003, kTypeIsSealed)

FlareLayer::FlareLayer(MemLabelId label, ObjectCreationMode mode) : Super(label, mode)
{
}

FlareLayer::~FlareLayer() = default;

void FlareLayer::AddToManager()
{
    GameObject* gameObject = GetGameObjectPtr();
    const Camera* camera = gameObject != nullptr ? gameObject->QueryComponent<Camera>() : nullptr;
    FlareManager* manager = GetFlareManager();
    if (camera == nullptr || manager == nullptr)
        return;
    // The ID is kept because removal works from it alone, without looking up the camera component
    // again. A layer that found no camera keeps 0 and removes nothing.
    m_CameraID = camera->GetInstanceID();
    manager->GetOrCreateCameraVisibility(m_CameraID);
}

void FlareLayer::RemoveFromManager()
{
    if (m_CameraID != 0)
        if (FlareManager* manager = GetFlareManager())
            manager->RemoveCamera(m_CameraID);
    m_CameraID = 0;
}
