/*
 * Maps filter and blend keys to the scene cameras whose settings new cameras copy. A lookup builds
 * its table on first use: each pair's object is found in the scene by name, its camera is stored
 * under the key and switched off, and later lookups only search the stored list. What goes missing
 * is logged and never thrown, so a caller has to be ready for a null camera.
 */
#include "MakeupScripts/Compositing/LayerConfiguration.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

#include <array>

namespace tavrin::compositing
{
namespace
{
    namespace n = names;
    namespace v = vocabulary;
    using Pair = CameraDictionary::Pair;

    // Orthographic entries 1 to 8: a reference camera each.
    constexpr std::array<Pair, 8> kOrthographicOwn = {
        Pair{v::kBlendTypes[1], n::kRefMultiplyCamera}, // also perspective 1
        Pair{n::kDefaultBlend, n::kRefNormalCamera},    // also perspective 2; the blur wrapper's key
        Pair{v::kFilterNames[1], n::kRefBlurCamera},
        Pair{v::kBlendTypes[2], n::kRefOverlayCamera}, // also perspective 3
        Pair{n::kSecondGlobalFilter, n::kRefSecondGlobalCamera},
        Pair{v::kBlendTypes[3], n::kRefSoftLightCamera}, // also perspective 6
        Pair{n::kColorLayer, n::kRefColorCamera},
        Pair{n::kMaskLayer, n::kRefMaskLayerCamera},
    };
    // Orthographic entries 9 to 18: the shared reference camera.
    constexpr std::array<std::string_view, 10> kOrthographicShared = {
        n::kFilterLayer,
        n::kBlendLayer,
        n::kDisplayObject,
        n::kUploadCamera,
        v::kBlendTypes[4], // also perspective 4
        n::kFirstGlobalFilter,
        n::kCopyFilter,
        n::kVideoObject,
        n::kLipGlossFilter,
        n::kPreProcessQueue,
    };
    // The five blend keys here are also orthographic keys, but they pair with mesh reference
    // cameras. The two tables must therefore stay separate dictionaries, since within one the
    // first camera entered under a key wins.
    constexpr std::array<Pair, 6> kPerspective = {
        Pair{v::kBlendTypes[1], n::kRefMeshMultiplyCamera}, Pair{n::kDefaultBlend, n::kRefMeshNormalCamera},
        Pair{v::kBlendTypes[2], n::kRefMeshOverlayCamera},  Pair{v::kBlendTypes[4], n::kRefMeshScreenCamera},
        Pair{n::kMaskKey, n::kRefMaskCamera},              Pair{v::kBlendTypes[3], n::kRefMeshSoftLightCamera},
    };
} // namespace

// A pair that fails does not stop the rest: eight pairs with distinct keys and one missing object
// give seven entries.
CameraDictionary::CameraDictionary(Scene& scene, std::span<const Pair> pairs) : m_Scene(scene)
{
    for (const Pair& pair : pairs)
        AddToDictionary(pair.first, pair.second);
}

void CameraDictionary::AddToDictionary(std::string_view key, std::string_view objectName)
{
    SceneObject* object = m_Scene.Find(objectName);
    if (!IsAlive(object))
    {
        std::string message(names::kMissingReferenceObject);
        message += objectName;
        m_Scene.LogError(message);
        return;
    }
    if (SceneCamera* camera = object->GetSceneCamera())
        AddToDictionary(key, *camera);
}

void CameraDictionary::AddToDictionary(std::string_view key, SceneCamera& camera)
{
    bool present = false;
    for (const auto& entry : m_Cameras)
        present = present || entry.first == key;
    // The key is copied, so the caller's view may die afterwards. The camera is kept as a plain
    // pointer and must live as long as the table is used.
    if (!present)
        m_Cameras.emplace_back(std::string(key), &camera);
    // This runs for a duplicate key too, so even a camera that was not stored under it stops
    // rendering.
    camera.SetEnabled(false);
}

SceneCamera* CameraDictionary::GetCamera(std::string_view key) const
{
    for (const auto& entry : m_Cameras)
        if (entry.first == key)
            return entry.second;
    std::string message(names::kMissingReferenceCamera);
    message += key;
    m_Scene.LogError(message);
    return nullptr;
}

std::span<const CameraDictionary::Pair> LayerConfigurations::OrthographicOwnCameras() { return kOrthographicOwn; }
std::span<const std::string_view> LayerConfigurations::OrthographicSharedKeys() { return kOrthographicShared; }
std::span<const CameraDictionary::Pair> LayerConfigurations::PerspectiveCameras() { return kPerspective; }

// The table is built once and never refilled. If the shared camera is missing at that moment, the
// eight keys with their own cameras still work, while each lookup of a shared key logs and gives
// null, even if the object appears in the scene later.
CameraDictionary& LayerConfigurations::OrthographicTable()
{
    if (!m_Orthographic)
    {
        m_Orthographic = std::make_unique<CameraDictionary>(m_Scene, kOrthographicOwn);
        // An object without a camera is logged here just like a missing one, whereas the by-name
        // AddToDictionary passes over it silently.
        SceneObject* shared = m_Scene.Find(names::kRefSharedCamera);
        SceneCamera* camera = IsAlive(shared) ? shared->GetSceneCamera() : nullptr;
        if (camera == nullptr)
        {
            std::string message(names::kMissingReferenceObject);
            message += names::kRefSharedCamera;
            m_Scene.LogError(message);
        }
        else
        {
            camera->SetEnabled(false);
            // The camera is already resolved, so ten keys cost one scene search, and a missing
            // object one error line instead of ten.
            for (std::string_view key : kOrthographicShared)
                m_Orthographic->AddToDictionary(key, *camera);
        }
    }
    return *m_Orthographic;
}

CameraDictionary& LayerConfigurations::PerspectiveTable()
{
    if (!m_Perspective)
        m_Perspective = std::make_unique<CameraDictionary>(m_Scene, kPerspective);
    return *m_Perspective;
}

// A key is searched for only in the table asked; neither lookup falls back to the other.
SceneCamera* LayerConfigurations::Orthographic(std::string_view key) { return OrthographicTable().GetCamera(key); }
SceneCamera* LayerConfigurations::Perspective(std::string_view key) { return PerspectiveTable().GetCamera(key); }
} // namespace tavrin::compositing
