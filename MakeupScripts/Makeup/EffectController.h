#pragma once
// EffectController: turns feature templates (optionally with a finish and a
// bounding box) into effects on the tracked face, then displays, hides,
// refreshes and removes them, found again by the instance ID of their root
// object. It also raises a one-time start event at the on-screen camera's
// first rendered frame.
//
// The controller is plain C++ against thin interfaces: the scene
// (EffectScene: objects, names, activity, children, the mesh objects a pipe
// build placed), the compositing's pipeline manager (PipelineDriver), the
// controllable objects and the loaded template catalogue. The script
// component binds them to the engine; tests bind fakes.
//
// Rules this controller keeps that a caller may rely on:
// - A failed Create hands every object and pipe it made to the pipeline
//   manager's Destroy and returns nullopt; nothing is kept, nothing retried.
// - A feature type or area from the host is checked against the loaded
//   templates before it forms any name or path; a rooted text or a ".."
//   part is refused even if a template names it.
// - Every element gets its own finish copy pipe, elements sharing an area
//   included, in element order after the feature elements.
// - Colour and transparency follow one rule everywhere (create, refresh,
//   finish elements): the pipe's colour is the element colour made opaque,
//   and the element colour's alpha is the pipe's transparency.
// - Removing an effect without elements (no pipe location was ever made)
//   removes it; Clear removes every effect even when one removal reports
//   an error.
// - Display, Hide, Refresh and Remove of an id that names no current effect
//   return false and change nothing.
// - At most MaxEffects() effects exist at once (kDefaultMaxEffects unless
//   set): a create past that is refused before anything is made, so a host
//   cannot grow the chain, and the work of every chain change, without
//   bound.
// - A create whose pipe is built but cannot be shown (a pass of it could not
//   be made: an unknown blend, a missing texture) is refused like a failed
//   build: the host only hears of effects that can appear.
// - A refresh keeps the effect's feature type: one naming another type is
//   refused, since the element objects, meshes and areas were made for the
//   first.
// - Every refusal says why through the log and in LastRefusal().
//
// Ownership: the controller owns its bookkeeping (roots, pipes by element
// object); the scene, pipeline driver, controllables, catalogue and log
// outlive it. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::makeup
{
using SceneObject = uint64_t; // 0 is "no object"
using PipeHandle = uint64_t;  // 0 is "no pipe"
using Box = std::array<float, 4>; // x lower-left, y lower-left, x upper-right, y upper-right
inline constexpr Box kFullBox = {0.0f, 0.0f, 1.0f, 1.0f};

struct EffectColor
{
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const EffectColor&) const = default;
};

struct PipeTemplateRef
{
    // The pipe description is passed through untouched; the controller
    // only hands it on. An opaque index into the caller's templates.
    int32_t id = -1;
};

struct ElementTemplateData
{
    std::string name;
    std::string area;
    EffectColor color;
    PipeTemplateRef pipeline;
    bool useColor = false;
    bool useTexture = false;
    std::string texture;
};

struct FeatureTemplateData
{
    std::string name;
    std::string type;
    std::vector<ElementTemplateData> elements;
};

struct FinishTemplateData
{
    std::string name;
    float transparency = 1.0f; // a finish without one is opaque
    PipeTemplateRef pipeline;
};

struct ElementData
{
    std::string name;
    std::string area;
    EffectColor color;
    bool useColor = false;
    bool useTexture = false;
    std::string texture;
    bool operator==(const ElementData&) const = default;
};

struct EffectData
{
    uint32_t id = 0;
    std::string name;
    std::string type;
    std::vector<ElementData> elements;
    std::optional<Box> boundingBox;
};

struct ColorPipeParameters
{
    SceneObject effect = 0; // the element object
    std::string type;
    std::string area;
    float transparency = 1.0f;
    bool useColor = false;
    bool useTexture = false;
    std::string texture;
    EffectColor color; // always opaque
};

struct CopyPipeParameters
{
    ColorPipeParameters colorPipeParams;
    PipeHandle initialPipe = 0;
};

// Scene operations the controller needs.
class EffectScene
{
public:
    virtual ~EffectScene() = default;
    virtual SceneObject CreateObject(std::string_view name, SceneObject parent) = 0;
    virtual int32_t InstanceId(SceneObject object) const = 0;
    virtual void SetName(SceneObject object, std::string_view name) = 0;
    virtual void SetActive(SceneObject object, bool active) = 0;
    virtual void ResetLocalTransform(SceneObject object) = 0;
    // The child named `name`, or 0.
    virtual SceneObject FindChild(SceneObject parent, std::string_view name) const = 0;
    virtual std::vector<SceneObject> Children(SceneObject parent) const = 0;
    // Hands the feature type, the tracker and the generator manager to
    // every mesh object under `elementObject` and activates it; false when
    // a child carries no mesh component.
    virtual bool PrepareMeshObjects(SceneObject elementObject, std::string_view featureType) = 0;
};

// The compositing's pipeline manager and its pipes. Build returns 0 when
// it fails.
class PipelineDriver
{
public:
    virtual ~PipelineDriver() = default;
    virtual PipeHandle Build(PipeTemplateRef pipeTemplate, const ColorPipeParameters& parameters, SceneObject root,
                             const Box& box) = 0;
    virtual PipeHandle Build(PipeTemplateRef pipeTemplate, const CopyPipeParameters& parameters, SceneObject root,
                             const Box& box) = 0;
    virtual void Connect(PipeHandle pipe) = 0;
    virtual void Disconnect(PipeHandle pipe) = 0;
    // Queues the pipes and the root (with everything under it) for
    // destruction at the manager's next update.
    virtual void Destroy(SceneObject root, const std::vector<PipeHandle>& pipes) = 0;
    virtual void SetArea(PipeHandle pipe, std::string_view areaPath, std::string_view type) = 0;
    virtual void SetColor(PipeHandle pipe, const EffectColor& color, std::string_view texture, bool useColor,
                          bool useTexture) = 0;
    virtual void SetTransparency(PipeHandle pipe, float transparency) = 0;
    virtual void SetBoundingBox(PipeHandle pipe, const Box& box) = 0;
    // Whether a built pipe has every pass it needs to be shown.
    virtual bool IsReady(PipeHandle /*pipe*/) const { return true; }
};

class Controllables
{
public:
    virtual ~Controllables() = default;
    virtual void Add(SceneObject object) = 0;
    virtual void Remove(SceneObject object) = 0;
};

// The feature types and their areas of the loaded template files.
class TemplateCatalog
{
public:
    virtual ~TemplateCatalog() = default;
    virtual bool HasType(std::string_view type) const = 0;
    virtual bool HasArea(std::string_view type, std::string_view area) const = 0;
};

// A name part from the host that may join a path: not empty, not rooted,
// no "." or ".." part, no backslash or drive colon.
bool IsSafePathPart(std::string_view text);

class EffectController
{
public:
    // Literals of the scene layout.
    static constexpr std::string_view kElementsContainer = "Elements";
    static constexpr std::string_view kPipesLocation = "PipesLocation";
    static constexpr std::string_view kRootSeparator = "_";
    static constexpr std::string_view kRootSuffix = "_Effect";
    static constexpr std::string_view kElementSeparator = "_";
    static constexpr std::string_view kAreaFolder = "Areas";

    using Log = std::function<void(std::string_view)>;
    // Enough for any look (one effect per feature type, each with its
    // finish) several times over.
    static constexpr size_t kDefaultMaxEffects = 64;

    EffectController(EffectScene& scene, PipelineDriver& pipelines, Controllables& controllables,
                     const TemplateCatalog& catalog, Log log);

    // nullopt (reported to the log) when a text is refused or a build
    // fails; everything made so far is then handed to Destroy.
    std::optional<EffectData> Create(const FeatureTemplateData& feature, const FinishTemplateData* finish,
                                     const Box* boundingBox);
    bool Display(uint32_t id);
    bool Hide(uint32_t id);
    // Whether the face is tracked this frame. While it is not, the
    // displayed effects are taken out of the picture as Hide does (pipes
    // disconnected, roots inactive, so none of their passes runs and the
    // picture is the camera image); once it is again they are put back as
    // Display does. The effects stay displayed: the host hears nothing, the
    // controllables keep their objects, and Display and Hide meanwhile
    // only change what comes back. Tracked until told otherwise.
    void SetFaceTracked(bool tracked);
    bool FaceTracked() const { return m_FaceTracked; }
    bool Refresh(const EffectData& effect);
    bool Remove(uint32_t id);
    void Clear();

    // The on-screen camera rendered a frame: the first call raises the
    // start event, every later one does nothing.
    void OnFrameRendered();
    using StartHandler = std::function<void()>;
    void AddStartHandler(StartHandler handler);

    size_t EffectCount() const { return m_EffectObjects.size(); }
    SceneObject FindRoot(uint32_t id) const;
    size_t MaxEffects() const { return m_MaxEffects; }
    // 0 keeps the current bound. Effects past a lowered bound stay; new
    // creates wait for room.
    void SetMaxEffects(size_t count)
    {
        if (count != 0)
            m_MaxEffects = count;
    }
    // Why the last refused Create, Refresh or lookup was refused.
    const std::string& LastRefusal() const { return m_LastRefusal; }

private:
    ColorPipeParameters MakeColorParameters(SceneObject root, const ElementData& element, std::string_view type);
    bool CheckTexts(std::string_view type, std::string_view area, std::string_view what);
    void Refuse(std::string_view what, std::string reason);
    // The feature type an effect was created with.
    const std::string* TypeOf(SceneObject root) const;
    void RemoveRoot(SceneObject root);
    PipeHandle PipeOf(SceneObject elementObject) const;
    std::vector<SceneObject> ElementObjects(SceneObject root) const;

    EffectScene& m_Scene;
    PipelineDriver& m_Pipelines;
    Controllables& m_Controllables;
    const TemplateCatalog& m_Catalog;
    Log m_Log;
    std::vector<SceneObject> m_EffectObjects;
    std::vector<std::string> m_EffectTypes; // beside m_EffectObjects
    std::vector<std::pair<SceneObject, PipeHandle>> m_EffectPipes;
    size_t m_MaxEffects = kDefaultMaxEffects;
    std::string m_LastRefusal;
    std::vector<StartHandler> m_StartHandlers;
    bool m_Started = false;
    // The displayed effects' roots, in the picture while the face is tracked.
    std::vector<SceneObject> m_Shown;
    bool m_FaceTracked = true;
};
} // namespace tavrin::makeup
