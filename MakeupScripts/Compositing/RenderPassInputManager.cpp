/*
 * Keeps a pass's named parameters in the order they were first added and writes them into the
 * pass's material from the pre-render callback. Adding, replacing and finding all go through
 * IndexOf, so a name occurs at most once in the list.
 */
#include "MakeupScripts/Compositing/RenderPassInputManager.h"

namespace tavrin::compositing
{
RenderPassInputManager::RenderPassInputManager(CameraCallbacks& callbacks, GameObject& renderObject)
    : m_Callbacks(callbacks)
{
    if (MeshRenderer* renderer = renderObject.GetRenderer())
        m_Material = renderer->GetMaterial();
    m_Camera = renderObject.GetCameraInParent();
    m_Callbacks.OnPreRender().Add(CameraCallbacks::Callback::Bind<&RenderPassInputManager::OnPreRender>(this));
}

RenderPassInputManager::~RenderPassInputManager()
{
    // Must bind the same method and object as the constructor did, or the callback list would keep
    // pointing at a destroyed manager.
    m_Callbacks.OnPreRender().Remove(CameraCallbacks::Callback::Bind<&RenderPassInputManager::OnPreRender>(this));
}

ptrdiff_t RenderPassInputManager::IndexOf(std::string_view name) const
{
    for (size_t i = 0; i < m_Parameters.size(); ++i)
        if (m_Parameters[i].GetName() == name)
            return static_cast<ptrdiff_t>(i);
    return -1;
}

const NamedParameter* RenderPassInputManager::Find(std::string_view name) const
{
    const ptrdiff_t index = IndexOf(name);
    return index < 0 ? nullptr : &m_Parameters[static_cast<size_t>(index)];
}

void RenderPassInputManager::AddParameter(NamedParameter parameter)
{
    const ptrdiff_t index = IndexOf(parameter.GetName());
    if (index < 0)
        m_Parameters.push_back(std::move(parameter));
    else
        m_Parameters[static_cast<size_t>(index)] = std::move(parameter);
}

void RenderPassInputManager::ReplaceParameter(NamedParameter parameter)
{
    const ptrdiff_t index = IndexOf(parameter.GetName());
    if (index >= 0)
        m_Parameters[static_cast<size_t>(index)] = std::move(parameter);
}

void RenderPassInputManager::SetMaterial(MeshRenderer& renderer, std::shared_ptr<Material> material)
{
    renderer.SetMaterial(std::move(material));
    // Read back from the renderer, because it draws with its own instance and values written to
    // the passed-in material would not show.
    m_Material = renderer.GetMaterial();
}

void RenderPassInputManager::OnPreRender(Camera* camera)
{
    // The null test is needed although the cameras are compared: m_Camera may be null too, and a
    // null camera would then match it.
    if (camera == nullptr || camera != m_Camera || m_Material == nullptr)
        return;
    for (const NamedParameter& parameter : m_Parameters)
        parameter.Apply(*m_Material);
}
} // namespace tavrin::compositing
