#pragma once
// The cameras of the compositing's passes, and the order of makeup layers.
//
// CameraGameObjectUtils makes the camera objects of the five kinds of
// filter cameras from the reference cameras (LayerConfigurations) and
// deletes them again:
// - filter cameras (orthographic reference by filter name), render tag
//   filter layer + name;
// - fake filter cameras: a plain camera, disabled at once, that stands in
//   the graph where a filter needs a camera object that never renders;
// - blend cameras (orthographic reference by blend type), render tag
//   blend layer + name + blend type, drawing only the blend layer;
// - mesh cameras (perspective reference by blend type) and mask cameras
//   (perspective reference under the mask key), both handed to the screen
//   filler. Making one sets the shared reference camera's own depth to 0
//   (and, for mesh cameras, its clearing to solid colour), so every later
//   copy gets them too.
// Every camera but the fake one carries a TagCulling with its render tag;
// callers tag the renderable objects they make for it with that text.
// A camera copies from its reference: orthographic flag and size, clear
// flags, culling mask, background colour, clip planes and depth; then its
// culling mask becomes the mask of its one layer.
//
// Failures give null and create nothing: a key the configuration does not
// hold (logged by the configuration), a layer name the scene does not
// define (logged: a wrong name must not quietly become layer 31), and the
// mask key missing from the perspective configuration.
//
// FeatureOrderingConfiguration is the fixed table of ordering depths: a
// pipe takes its feature type's depth, and the pipes chain in ascending
// depth, so it decides which makeup layer composites over which.
//
// PostRender reports each completed render of its camera; the effect
// controller learns from the one under the display that the first frame
// reached the screen. Subscribing may happen on any thread; the event is
// raised on the main thread.
//
// The utilities hold references to the scene, the tag registry, the screen
// filler and the layer configurations, which outlive them. Main thread.
#include "MakeupScripts/Compositing/CompositingScene.h"
#include "MakeupScripts/Compositing/LayerConfiguration.h"
#include "MakeupScripts/Compositing/ScreenFiller.h"
#include "MakeupScripts/Compositing/TagSystem.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavrin::compositing
{
struct CameraOrderingProperties
{
    std::string_view Type;
    int32_t Depth = 0;
};

class FeatureOrderingConfiguration
{
public:
    // The entry of a feature type (exact, case-sensitive), or null.
    static const CameraOrderingProperties* GetProperty(std::string_view featureType);
    static bool TryGetProperty(std::string_view featureType, const CameraOrderingProperties*& properties);
    static std::span<const CameraOrderingProperties> Entries();
};

// The culling mask of one layer by name; an unknown name is logged and
// gives nothing.
std::optional<int32_t> LayerMaskFor(Scene& scene, std::string_view layerName);

class CameraGameObjectUtils
{
public:
    CameraGameObjectUtils(Scene& scene, TagSystem& tags, ScreenFiller& filler, LayerConfigurations& layers)
        : m_Scene(scene), m_Tags(tags), m_Filler(filler), m_Layers(layers)
    {
    }

    SceneObject* GetFilterCamera(std::string_view name, std::string_view referenceKey, std::string_view layerName);
    SceneObject* GetFakeFilterCamera(std::string_view name, std::string_view layerName);
    SceneObject* GetBlendCamera(std::string_view name, std::string_view referenceKey);
    SceneObject* GetMeshCamera(std::string_view name, std::string_view referenceKey, std::string_view layerName);
    SceneObject* GetMaskCamera(std::string_view name, std::string_view layerName);

    SceneCamera* FindReferenceBlendCamera(std::string_view referenceKey) { return m_Layers.Orthographic(referenceKey); }
    SceneCamera* FindReferenceMeshCamera(std::string_view referenceKey) { return m_Layers.Perspective(referenceKey); }

    // Adds a TagCulling with the render tag and a camera copied from the
    // reference; returns the new (enabled) camera.
    SceneCamera& SetupCameraObject(std::string_view renderTag, SceneObject& object, const SceneCamera& reference);

    // Takes the object's camera out of the screen filler and destroys the
    // object; a null or destroyed object is ignored.
    void DeleteCamera(SceneObject* object);
    void DeleteFilterCamera(SceneObject* object) { DeleteCamera(object); }
    void DeleteBlendCamera(SceneObject* object) { DeleteCamera(object); }
    void DeleteMeshCamera(SceneObject* object) { DeleteCamera(object); }

    // The render tag of a camera object made here (empty for none).
    static std::string_view RenderTagOf(const SceneObject& cameraObject);

private:
    Scene& m_Scene;
    TagSystem& m_Tags;
    ScreenFiller& m_Filler;
    LayerConfigurations& m_Layers;
};

class PostRender : public Behaviour
{
public:
    using Handler = std::function<void(PostRender& sender)>;
    using Token = uint64_t;

    // Any thread. Returns a token for removal.
    Token AddOnCameraRendered(Handler handler);
    void RemoveOnCameraRendered(Token token);

    void OnPostRender() override;

private:
    struct Entry
    {
        Token token;
        Handler handler;
    };
    std::mutex m_Lock;
    Token m_Next = 0;
    // Replaced, never changed in place: a raise walks the list as it was.
    std::shared_ptr<const std::vector<Entry>> m_Handlers;
};
} // namespace tavrin::compositing
