#include "MakeupScripts/Compositing/Endpoints.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

namespace tavrin::compositing
{
void Video::Awake()
{
    SceneObject& object = GetGameObject();
    SceneObject* camera =
        AsSceneObject(m_Objects.GetFakeFilterCamera(std::string(object.GetName()), names::kVideoLayer));
    if (!compositing::IsAlive(camera))
        return;
    camera->SetParent(&object);
    m_VideoFilter = std::make_shared<RawInputFilter>(m_Context, camera);
}

void Video::OnDestroy()
{
    if (m_VideoFilter)
        m_VideoFilter->Delete();
    m_VideoFilter.reset();
}

void Display::OnDestroy()
{
    if (m_DisplayFilter)
        m_DisplayFilter->Delete();
    m_DisplayFilter.reset();
}

void Display::Awake()
{
    SceneObject& object = GetGameObject();
    m_CameraObject = AsSceneObject(
        m_Objects.GetFilterCamera(std::string(object.GetName()), names::kCopyFilter, names::kDisplayLayer));
    if (!compositing::IsAlive(m_CameraObject))
        return;
    m_CameraObject->SetParent(&object);
    // The display plane stays drawn: nothing switches it off after a render.
    if (TagCulling* culling = GetComponent<TagCulling>(*m_CameraObject))
        culling->SetEnabled(false);
    m_DisplayFilter.reset();
}

void Display::Connect(FilterPtr input)
{
    if (m_DisplayFilter)
    {
        m_DisplayFilter->Connect(std::move(input));
        return;
    }
    if (!compositing::IsAlive(m_CameraObject))
        return;
    std::shared_ptr<Material> material = m_Context.resources.LoadMaterial(names::kCopyMaterial);
    GameObject* plane = m_Objects.InitializePlaneObject(m_CameraObject, m_Objects.GetRenderTag(m_CameraObject),
                                                        names::kDisplayLayer);
    if (plane == nullptr)
        return;
    if (SceneRenderer* renderer = AsSceneObject(plane)->GetOwnRenderer())
    {
        renderer->SetMaterial(std::move(material));
        renderer->SetEnabled(true);
    }
    const FilterMasks masks;
    m_DisplayFilter =
        std::make_shared<SingleInputGPUFilter>(m_Context, m_CameraObject, plane, std::move(input), &masks,
                                               std::span<const FilterParameterTemplate>{});
}
} // namespace tavrin::compositing
