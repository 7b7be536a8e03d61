/*
 * Builds and destroys the camera objects of the compositing passes, looks up layer depths in a
 * constant table, and relays a camera's finished render to subscribers. The Get methods resolve
 * the layer mask, and the reference camera where one is used, before they create anything;
 * SetupCameraObject then tags the object and copies the reference, and its caller narrows the copy
 * to one layer. Mesh and mask cameras also change the shared reference and enter the screen
 * filler; DeleteCamera takes them out of the filler but leaves the reference changed. PostRender
 * replaces its handler list under a lock.
 */
#include "MakeupScripts/Compositing/CameraObjects.h"

#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/TextFormat.h"

#include <array>
#include <string>

namespace tavrin::compositing
{
namespace
{
    namespace v = vocabulary;
    // In the order the table lists them: the third whole-face layer lowest,
    // the mascara on top.
    constexpr std::array<CameraOrderingProperties, 11> kOrdering = {
        CameraOrderingProperties{v::kLipstick, 2},      CameraOrderingProperties{v::kLipGloss, 3},
        CameraOrderingProperties{v::kFoundation, 2},    CameraOrderingProperties{v::kMascara, 5},
        CameraOrderingProperties{v::kEyeliner, 4},      CameraOrderingProperties{v::kBlush, 3},
        CameraOrderingProperties{v::kContour, 1},       CameraOrderingProperties{v::kEyeShadow, 3},
        CameraOrderingProperties{v::kEyebrowsFine, 4},  CameraOrderingProperties{v::kEyebrows, 4},
        CameraOrderingProperties{v::kEyebrowsBold, 4},
    };

    std::string Concat(std::initializer_list<std::string_view> parts)
    {
        std::string text;
        for (std::string_view part : parts)
            text += part;
        return text;
    }
} // namespace

// Scans the table in order and returns a pointer into it. The table is constant and static, so the
// pointer stays valid for the whole run.
const CameraOrderingProperties* FeatureOrderingConfiguration::GetProperty(std::string_view featureType)
{
    for (const CameraOrderingProperties& entry : kOrdering)
        if (entry.Type == featureType)
            return &entry;
    return nullptr;
}

bool FeatureOrderingConfiguration::TryGetProperty(std::string_view featureType,
                                                  const CameraOrderingProperties*& properties)
{
    // The output is overwritten even on failure, so a caller's earlier pointer or default becomes
    // null.
    properties = GetProperty(featureType);
    return properties != nullptr;
}

std::span<const CameraOrderingProperties> FeatureOrderingConfiguration::Entries() { return kOrdering; }

std::optional<int32_t> LayerMaskFor(Scene& scene, std::string_view layerName)
{
    const int32_t layer = scene.NameToLayer(layerName);
    // A mask has 32 bits, so only layers 0 to 31 can be shifted into it; a negative shift count
    // cast to unsigned would be undefined behaviour.
    if (layer < 0 || layer > 31)
    {
        std::string message(names::kUnknownLayer);
        message += layerName;
        scene.LogError(message);
        return std::nullopt;
    }
    // Shifting an unsigned 1 lets layer 31 reach the top bit: layer 5 gives 32, and layer 31 gives
    // the lowest int32_t value. Callers must therefore test the optional, not the sign of the
    // mask.
    return static_cast<int32_t>(1u << static_cast<uint32_t>(layer));
}

SceneCamera& CameraGameObjectUtils::SetupCameraObject(std::string_view renderTag, SceneObject& object,
                                                 const SceneCamera& reference)
{
    AddComponent<TagCulling>(object, m_Tags).RenderTag.assign(renderTag);
    SceneCamera& camera = *object.AddCamera();
    camera.SetOrthographic(reference.GetOrthographic());
    camera.SetOrthographicSize(reference.GetOrthographicSize());
    camera.SetClearFlags(reference.GetClearFlags());
    camera.SetCullingMask(reference.GetCullingMask());
    camera.SetBackgroundColor(reference.GetBackgroundColor());
    camera.SetNearClipPlane(reference.GetNearClipPlane());
    camera.SetFarClipPlane(reference.GetFarClipPlane());
    camera.SetDepth(reference.GetDepth());
    return camera;
}

SceneObject* CameraGameObjectUtils::GetFilterCamera(std::string_view name, std::string_view referenceKey,
                                                   std::string_view layerName)
{
    SceneCamera* reference = m_Layers.Orthographic(referenceKey);
    if (reference == nullptr)
        return nullptr;
    // Both lookups come before CreateGameObject, so an early return leaves no half-built object in
    // the scene.
    const std::optional<int32_t> mask = LayerMaskFor(m_Scene, layerName);
    if (!mask)
        return nullptr;
    const std::string tag = Concat({names::kFilterLayer, name});
    SceneObject& object = m_Scene.CreateGameObject(Concat({tag, names::kCameraSuffix}));
    SetupCameraObject(tag, object, *reference).SetCullingMask(*mask);
    return &object;
}

// No TagCulling is added here, so RenderTagOf gives an empty text for this object unless one is
// added later.
SceneObject* CameraGameObjectUtils::GetFakeFilterCamera(std::string_view name, std::string_view layerName)
{
    const std::optional<int32_t> mask = LayerMaskFor(m_Scene, layerName);
    if (!mask)
        return nullptr;
    SceneObject& object = m_Scene.CreateGameObject(Concat({names::kFilterLayer, name, names::kFakeCameraSuffix}));
    SceneCamera& camera = *object.AddCamera();
    camera.SetEnabled(false);
    camera.SetCullingMask(*mask);
    return &object;
}

SceneObject* CameraGameObjectUtils::GetBlendCamera(std::string_view name, std::string_view referenceKey)
{
    SceneCamera* reference = FindReferenceBlendCamera(referenceKey);
    if (reference == nullptr)
        return nullptr;
    const std::optional<int32_t> mask = LayerMaskFor(m_Scene, names::kBlendLayer);
    if (!mask)
        return nullptr;
    // The reference key is part of the tag, so one name used with two blend types normally yields
    // two distinct tags.
    const std::string tag = Concat({names::kBlendLayer, name, referenceKey});
    SceneObject& object = m_Scene.CreateGameObject(Concat({tag, names::kCameraSuffix}));
    SetupCameraObject(tag, object, *reference).SetCullingMask(*mask);
    return &object;
}

SceneObject* CameraGameObjectUtils::GetMeshCamera(std::string_view name, std::string_view referenceKey,
                                                 std::string_view layerName)
{
    SceneCamera* reference = FindReferenceMeshCamera(referenceKey);
    if (reference == nullptr)
        return nullptr;
    const std::optional<int32_t> mask = LayerMaskFor(m_Scene, layerName);
    if (!mask)
        return nullptr;
    // The shared reference itself renders first and clears: every copy of
    // it, now and later, starts from depth 0 with a solid-colour clear.
    reference->SetDepth(0.0f);
    // Read after the reset above, so the tag carries the reset depth and not the one the reference
    // was configured with.
    const std::string depth = FormatFloat(reference->GetDepth());
    const std::string tag = FormatText(names::kMeshCameraFormat, {name, referenceKey, depth});
    SceneObject& object = m_Scene.CreateGameObject(Concat({tag, names::kCameraSuffix}));
    // Must come before SetupCameraObject, which copies the clear flags from the reference; set
    // later, it would miss this camera and reach only the next copy.
    reference->SetClearFlags(kClearSolidColor);
    SceneCamera& camera = SetupCameraObject(tag, object, *reference);
    m_Filler.AddCamera(camera);
    camera.SetCullingMask(*mask);
    return &object;
}

SceneObject* CameraGameObjectUtils::GetMaskCamera(std::string_view name, std::string_view layerName)
{
    SceneCamera* reference = m_Layers.Perspective(names::kMaskKey);
    if (reference == nullptr)
        return nullptr; // the configuration has logged the missing key
    const std::optional<int32_t> mask = LayerMaskFor(m_Scene, layerName);
    if (!mask)
        return nullptr;
    // Unlike the mesh camera, only the depth is reset; the copy keeps whatever clear flags the
    // reference holds.
    reference->SetDepth(0.0f);
    const std::string tag = Concat({names::kMaskKey, name});
    SceneObject& object = m_Scene.CreateGameObject(Concat({tag, names::kCameraSuffix}));
    SceneCamera& camera = SetupCameraObject(tag, object, *reference);
    m_Filler.AddCamera(camera);
    camera.SetCullingMask(*mask);
    return &object;
}

void CameraGameObjectUtils::DeleteCamera(SceneObject* object)
{
    if (!IsAlive(object))
        return;
    // Done before Destroy, while the camera can still be reached through its object. Filter and
    // blend cameras take this path too, although this class never added them to the filler.
    if (SceneCamera* camera = object->GetSceneCamera())
        m_Filler.RemoveCamera(*camera);
    m_Scene.Destroy(*object);
}

std::string_view CameraGameObjectUtils::RenderTagOf(const SceneObject& cameraObject)
{
    const TagCulling* culling = GetComponent<TagCulling>(cameraObject);
    // The view points into the component's own string, so it must not be kept past the component's
    // life or a change of its RenderTag.
    return culling ? std::string_view(culling->RenderTag) : std::string_view();
}

PostRender::Token PostRender::AddOnCameraRendered(Handler handler)
{
    std::lock_guard lock(m_Lock);
    // Works on a copy, because a raise in progress may still be walking the published list. Tokens
    // are counted up from 1, so 0 can serve a caller as "not subscribed".
    auto handlers = m_Handlers ? std::make_shared<std::vector<Entry>>(*m_Handlers)
                               : std::make_shared<std::vector<Entry>>();
    const Token token = ++m_Next;
    handlers->push_back(Entry{token, std::move(handler)});
    m_Handlers = std::move(handlers);
    return token;
}

void PostRender::RemoveOnCameraRendered(Token token)
{
    std::lock_guard lock(m_Lock);
    if (!m_Handlers)
        return;
    // An unknown token matches nothing and gives an equal list, so removing twice does no harm.
    auto handlers = std::make_shared<std::vector<Entry>>();
    for (const Entry& entry : *m_Handlers)
        if (entry.token != token)
            handlers->push_back(entry);
    // An emptied list is stored as null, which lets OnPostRender return early.
    m_Handlers = handlers->empty() ? nullptr : std::move(handlers);
}

void PostRender::OnPostRender()
{
    std::shared_ptr<const std::vector<Entry>> handlers;
    {
        // The lock covers only the copy of the pointer. Were it held during the calls, a handler
        // that subscribes or unsubscribes would lock the same non-recursive mutex again. As a
        // result, a handler removed during a raise may still be called once more, and one added
        // then waits for the next render.
        std::lock_guard lock(m_Lock);
        handlers = m_Handlers;
    }
    if (!handlers)
        return;
    for (const Entry& entry : *handlers)
        entry.handler(*this);
}
} // namespace tavrin::compositing
