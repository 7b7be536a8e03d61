#pragma once
// The parameter list of one GPU pass: named parameters written into the
// pass's material every time the pass's camera is about to render. Render
// pass parameters resolve their pass's target at that moment, so a consumer
// reads the texture its input was told to render into most recently.
//
// Made by the GPU filter for its render object once that object's renderer
// has its final material: the material instance and the camera (the first
// camera on the render object or above it) are taken then and never change.
// A render object without a camera above it never applies anything.
//
// Ownership: the GPU filter owns its manager; the manager subscribes to the
// scene's pre-render callback on construction and unsubscribes when it is
// destroyed. Parameters are shared. Main thread only; AddParameter must not
// be called from inside this manager's own pre-render (the list is being
// walked).
#include "MakeupScripts/Compositing/CameraCallbacks.h"
#include "MakeupScripts/Compositing/Parameters.h"

#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tavrin::compositing
{
class RenderPassInputManager
{
public:
    RenderPassInputManager(CameraCallbacks& callbacks, GameObject& renderObject);
    ~RenderPassInputManager();
    RenderPassInputManager(const RenderPassInputManager&) = delete;
    RenderPassInputManager& operator=(const RenderPassInputManager&) = delete;

    // Adds, or replaces the entry of the same name in its place.
    void AddParameter(NamedParameter parameter);
    // Replaces the entry of the same name; nothing when there is none.
    void ReplaceParameter(NamedParameter parameter);
    void ClearParameters() { m_Parameters.clear(); }

    // The pre-render handler: applies every entry in order when `camera` is
    // this pass's camera. An entry without a parameter (or a render-pass
    // parameter without a pass) throws; the entries after it are not
    // applied for that render.
    void OnPreRender(Camera* camera);

    std::span<const NamedParameter> Parameters() const { return m_Parameters; }
    const NamedParameter* Find(std::string_view name) const;
    Material* GetMaterial() const { return m_Material; }
    // Gives the pass a new material: the renderer draws with `material` and
    // the entries are applied to the renderer's instance of it from the next
    // render on. The instance this manager held before is gone with the old
    // material, so the material of a pass is changed only through here.
    void SetMaterial(MeshRenderer& renderer, std::shared_ptr<Material> material);
    Camera* GetCamera() const { return m_Camera; }

private:
    ptrdiff_t IndexOf(std::string_view name) const;

    CameraCallbacks& m_Callbacks;
    Material* m_Material = nullptr;
    Camera* m_Camera = nullptr;
    std::vector<NamedParameter> m_Parameters;
};
} // namespace tavrin::compositing
