#pragma once
// Reference cameras. The compositing's cameras are not configured in code:
// the scene holds reference cameras, each on an object of its own, and every
// new filter camera copies the settings of the reference camera chosen for
// it (CameraGameObjectUtils). CameraDictionary is a table from a key to a
// reference camera, filled from (key, scene object name) pairs; every
// camera entered is disabled, so a reference camera never renders itself.
//
// LayerConfigurations holds the two fixed tables, each built the first
// time it is asked for (the reference objects must be in the loaded scene
// by then):
// - orthographic: 18 keys (blend types, filter names, the global filters,
//   the copy filter, the video object's name) for filter and blend
//   cameras; eight with a reference camera of their own, ten sharing one;
// - perspective: 6 keys (five blend types and the mask key) for the mesh
//   cameras of colour passes and the mask cameras.
// A key a table does not hold is logged (missing-camera text + key) and
// gives null. A reference object missing from the scene is logged by name
// and its keys stay unregistered, so lookups of them log and give null.
//
// Owned by the compositing's owner; the cameras belong to the scene. Main
// thread only.
#include "MakeupScripts/Compositing/CompositingScene.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::compositing
{
class CameraDictionary
{
public:
    using Pair = std::pair<std::string_view, std::string_view>; // key, object name

    CameraDictionary(Scene& scene, std::span<const Pair> pairs);
    explicit CameraDictionary(Scene& scene) : m_Scene(scene) {}

    // Finds the object and registers its camera; an object without a
    // camera is skipped, a missing object is logged.
    void AddToDictionary(std::string_view key, std::string_view objectName);
    // Adds the camera under the key (a key already present keeps its first
    // camera) and disables it.
    void AddToDictionary(std::string_view key, SceneCamera& camera);
    // The key's camera, or null with the missing-camera line logged.
    SceneCamera* GetCamera(std::string_view key) const;
    size_t Count() const { return m_Cameras.size(); }

private:
    Scene& m_Scene;
    std::vector<std::pair<std::string, SceneCamera*>> m_Cameras; // insertion order
};

class LayerConfigurations
{
public:
    explicit LayerConfigurations(Scene& scene) : m_Scene(scene) {}

    // The reference camera of the key, or null (logged).
    SceneCamera* Orthographic(std::string_view key);
    SceneCamera* Perspective(std::string_view key);

    // The tables' contents, for the scene's authors and the tests.
    static std::span<const CameraDictionary::Pair> OrthographicOwnCameras();
    static std::span<const std::string_view> OrthographicSharedKeys();
    static std::span<const CameraDictionary::Pair> PerspectiveCameras();

private:
    CameraDictionary& OrthographicTable();
    CameraDictionary& PerspectiveTable();

    Scene& m_Scene;
    std::unique_ptr<CameraDictionary> m_Orthographic;
    std::unique_ptr<CameraDictionary> m_Perspective;
};
} // namespace tavrin::compositing
