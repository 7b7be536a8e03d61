/*
 * Builds each effect as a tree of scene objects, a root with one container holding an object per
 * element, and ties each element object to a pipe. Create works on local lists and enters the
 * root, its type and its pipes into the member lists only once every step has succeeded. The other
 * operations find the root by id and reach the pipes through the element objects under it. A
 * separate list of displayed roots lets a change of face tracking take effects out of the picture
 * and put the same ones back. Removal clears all these lists before handing root and pipes to the
 * pipeline driver.
 */
#include "MakeupScripts/Makeup/EffectController.h"

#include <algorithm>
#include <string>

namespace tavrin::makeup
{
// Splits the text at '/' and checks each part on its own, so "Lips/Upper" passes while
// "Lips/../Eyes" and "Lips//Upper" are refused.
bool IsSafePathPart(std::string_view text)
{
    if (text.empty() || text.front() == '/')
        return false;
    if (text.find('\\') != std::string_view::npos || text.find(':') != std::string_view::npos ||
        text.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    // The bound includes text.size() so that a trailing slash is caught: in "Lips/" the slash is
    // at 4, start becomes 5, and the empty last part is refused. For "Lips", end is 4 and start
    // becomes 5, past the size, which ends the loop.
    while (start <= text.size())
    {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

EffectController::EffectController(EffectScene& scene, PipelineDriver& pipelines, Controllables& controllables,
                                   const TemplateCatalog& catalog, Log log)
    : m_Scene(scene), m_Pipelines(pipelines), m_Controllables(controllables), m_Catalog(catalog),
      m_Log(std::move(log))
{
}

// The stored reason leaves out the operation name; only the log line gets it as a prefix. An empty
// log function is allowed.
void EffectController::Refuse(std::string_view what, std::string reason)
{
    m_LastRefusal = std::move(reason);
    if (m_Log)
        m_Log(std::string(what) + ": " + m_LastRefusal);
}

// The area is looked up only under a type that passed, so when both are bad the message names the
// type.
bool EffectController::CheckTexts(std::string_view type, std::string_view area, std::string_view what)
{
    bool typeOk = IsSafePathPart(type) && m_Catalog.HasType(type);
    bool areaOk = typeOk && IsSafePathPart(area) && m_Catalog.HasArea(type, area);
    if (typeOk && areaOk)
        return true;
    Refuse(what, std::string("refused ") + (typeOk ? "area \"" + std::string(area) : "type \"" + std::string(type)) +
                     "\", which names no loaded template");
    return false;
}

// The pointer goes into m_EffectTypes and holds only until an effect is created or removed.
const std::string* EffectController::TypeOf(SceneObject root) const
{
    for (size_t i = 0; i < m_EffectObjects.size(); ++i)
        if (m_EffectObjects[i] == root)
            return &m_EffectTypes[i];
    return nullptr;
}

ColorPipeParameters EffectController::MakeColorParameters(SceneObject root, const ElementData& element,
                                                          std::string_view type)
{
    std::string name = element.area;
    name += kElementSeparator;
    name += element.name;
    SceneObject container = m_Scene.FindChild(root, kElementsContainer);
    SceneObject elementObject = m_Scene.CreateObject(name, container);
    ColorPipeParameters parameters;
    parameters.effect = elementObject;
    parameters.type = type;
    parameters.area = element.area;
    parameters.transparency = element.color.a;
    parameters.useColor = element.useColor;
    parameters.useTexture = element.useTexture;
    parameters.texture = element.texture;
    parameters.color = {element.color.r, element.color.g, element.color.b, 1.0f};
    return parameters;
}

std::optional<EffectData> EffectController::Create(const FeatureTemplateData& feature,
                                                   const FinishTemplateData* finish, const Box* boundingBox)
{
    // The bound and the texts first: nothing is made for a payload that
    // would be refused.
    if (m_EffectObjects.size() >= m_MaxEffects)
    {
        Refuse("Create", "refused: " + std::to_string(m_EffectObjects.size()) +
                             " effects exist, the most this controller keeps; remove one first");
        return std::nullopt;
    }
    // The type is checked on its own because a feature without elements never enters the loop
    // below.
    if (!IsSafePathPart(feature.type) || !m_Catalog.HasType(feature.type))
    {
        Refuse("Create", "refused type \"" + feature.type + "\", which names no loaded template");
        return std::nullopt;
    }
    for (const ElementTemplateData& element : feature.elements)
        if (!CheckTexts(feature.type, element.area, "Create"))
            return std::nullopt;

    // The root starts unnamed because its name contains its instance id, known only once it
    // exists: type "Lipstick" with id 1234 gives "Lipstick_1234_Effect". A negative instance id
    // wraps in the unsigned cast, and FindRoot casts it back to compare.
    SceneObject root = m_Scene.CreateObject("", 0);
    uint32_t id = static_cast<uint32_t>(m_Scene.InstanceId(root));
    m_Scene.SetName(root, feature.type + std::string(kRootSeparator) + std::to_string(id) + std::string(kRootSuffix));
    m_Scene.CreateObject(kElementsContainer, root);
    // Kept inactive while it is being built; Display activates it.
    m_Scene.SetActive(root, false);

    EffectData effect;
    effect.id = id;
    effect.name = feature.name;
    effect.type = feature.type;
    effect.boundingBox = boundingBox ? *boundingBox : kFullBox;
    const Box& box = *effect.boundingBox;

    std::vector<PipeHandle> made;
    std::vector<std::pair<SceneObject, PipeHandle>> madePipes;
    // One colour pipe per element; each keeps its own finish below.
    std::vector<std::pair<std::string, PipeHandle>> colourPipes;
    // Undoes a partial build. The root is not in the member lists yet, so handing it over with the
    // pipes in madePipes is enough; an element object whose pipe failed to build goes with the
    // root above it.
    auto fail = [&](const std::string& reason) -> std::optional<EffectData> {
        Refuse("Create", reason + "; the effect's objects and pipes are destroyed");
        std::vector<PipeHandle> pipes;
        for (auto& [object, pipe] : madePipes)
            pipes.push_back(pipe);
        m_Pipelines.Destroy(root, pipes);
        return std::nullopt;
    };
    // Records the pipe before any check on it, so that a later failure also hands this pipe to
    // Destroy.
    auto finishBuild = [&](PipeHandle pipe, const ColorPipeParameters& parameters) {
        m_Scene.SetActive(parameters.effect, false);
        madePipes.emplace_back(parameters.effect, pipe);
        return m_Scene.PrepareMeshObjects(parameters.effect, feature.type);
    };

    for (const ElementTemplateData& source : feature.elements)
    {
        ElementData element{source.name, source.area, source.color, source.useColor, source.useTexture,
                            source.texture};
        effect.elements.push_back(element);
        ColorPipeParameters parameters = MakeColorParameters(root, element, feature.type);
        PipeHandle pipe = m_Pipelines.Build(source.pipeline, parameters, root, box);
        if (pipe == 0)
            return fail("the colour pipe of element \"" + source.name + "\" was not built");
        // The result is held back until after the readiness check, so a pipe with a missing pass
        // is reported as that even if a mesh component is missing too.
        const bool meshesReady = finishBuild(pipe, parameters);
        if (!m_Pipelines.IsReady(pipe))
            return fail("the colour pipe of element \"" + source.name + "\" cannot be shown: a pass of it was not made");
        if (!meshesReady)
            return fail("a mesh object of element \"" + source.name + "\" has no mesh component");
        colourPipes.emplace_back(source.area, pipe);
    }
    if (finish)
    {
        // Runs once per colour pipe, not per distinct area: two elements on one area plus a finish
        // give four element objects, the two finish ones last.
        for (auto& [area, colourPipe] : colourPipes)
        {
            // The finish has no colour or texture of its own; its transparency travels in the
            // alpha, which MakeColorParameters turns into the pipe's transparency.
            ElementData element{finish->name, area, {0, 0, 0, finish->transparency}, false, false, ""};
            effect.elements.push_back(element);
            CopyPipeParameters parameters{MakeColorParameters(root, element, feature.type), colourPipe};
            PipeHandle pipe = m_Pipelines.Build(finish->pipeline, parameters, root, box);
            if (pipe == 0)
                return fail("the finish pipe of area \"" + area + "\" was not built");
            const bool meshesReady = finishBuild(pipe, parameters.colorPipeParams);
            if (!m_Pipelines.IsReady(pipe))
                return fail("the finish pipe of area \"" + area + "\" cannot be shown: a pass of it was not made");
            if (!meshesReady)
                return fail("a mesh object of the finish on \"" + area + "\" has no mesh component");
        }
    }
    // From here on the effect can be found by id and counts against the bound.
    m_EffectPipes.insert(m_EffectPipes.end(), madePipes.begin(), madePipes.end());
    m_EffectObjects.push_back(root);
    m_EffectTypes.push_back(feature.type);
    return effect;
}

SceneObject EffectController::FindRoot(uint32_t id) const
{
    for (SceneObject root : m_EffectObjects)
        if (m_Scene.InstanceId(root) == static_cast<int32_t>(id))
            return root;
    return 0;
}

PipeHandle EffectController::PipeOf(SceneObject elementObject) const
{
    for (const auto& [object, pipe] : m_EffectPipes)
        if (object == elementObject)
            return pipe;
    return 0;
}

// Refresh pairs these objects with the effect's elements by index, so it relies on the scene
// returning children in the order they were created.
std::vector<SceneObject> EffectController::ElementObjects(SceneObject root) const
{
    SceneObject container = m_Scene.FindChild(root, kElementsContainer);
    return container ? m_Scene.Children(container) : std::vector<SceneObject>{};
}

bool EffectController::Display(uint32_t id)
{
    SceneObject root = FindRoot(id);
    if (!root)
        return false;
    for (SceneObject object : ElementObjects(root))
    {
        m_Scene.ResetLocalTransform(object);
        m_Controllables.Add(object);
        // Without tracking the pipe stays unconnected; SetFaceTracked connects it later because
        // the root is in m_Shown.
        if (PipeHandle pipe = PipeOf(object); pipe && m_FaceTracked)
            m_Pipelines.Connect(pipe);
    }
    // Displaying an effect twice must not list its root twice, or each tracking change would
    // handle it twice.
    if (std::find(m_Shown.begin(), m_Shown.end(), root) == m_Shown.end())
        m_Shown.push_back(root);
    // Held back while the face is not tracked: an active root would let
    // passes of a pipe outside the chain draw.
    if (m_FaceTracked)
        m_Scene.SetActive(root, true);
    return true;
}

bool EffectController::Hide(uint32_t id)
{
    SceneObject root = FindRoot(id);
    if (!root)
        return false;
    for (SceneObject object : ElementObjects(root))
    {
        m_Controllables.Remove(object);
        if (PipeHandle pipe = PipeOf(object))
            m_Pipelines.Disconnect(pipe);
    }
    // Once off this list, the effect does not come back when the face is tracked again.
    m_Shown.erase(std::remove(m_Shown.begin(), m_Shown.end(), root), m_Shown.end());
    m_Scene.SetActive(root, false);
    return true;
}

void EffectController::SetFaceTracked(bool tracked)
{
    // Acts only on a change, so it can be called every frame without reconnecting pipes.
    if (tracked == m_FaceTracked)
        return;
    m_FaceTracked = tracked;
    // As Display and Hide do it, but the controllables keep their objects
    // (they follow the tracking themselves) and the host hears nothing.
    for (SceneObject root : m_Shown)
    {
        for (SceneObject object : ElementObjects(root))
            if (PipeHandle pipe = PipeOf(object))
                tracked ? m_Pipelines.Connect(pipe) : m_Pipelines.Disconnect(pipe);
        m_Scene.SetActive(root, tracked);
    }
}

bool EffectController::Refresh(const EffectData& effect)
{
    SceneObject root = FindRoot(effect.id);
    if (!root)
    {
        m_LastRefusal = "it names no current effect";
        return false;
    }
    if (const std::string* type = TypeOf(root); type && *type != effect.type)
    {
        Refuse("Refresh", "effect " + std::to_string(effect.id) + " is of type \"" + *type + "\", not \"" +
                              effect.type + "\"; a refresh keeps the type, nothing changed");
        return false;
    }
    std::vector<SceneObject> objects = ElementObjects(root);
    // The objects include those made for the finish: a feature of two elements created with a
    // finish has four, so the refresh must list all four.
    if (effect.elements.size() < objects.size())
    {
        Refuse("Refresh", "effect " + std::to_string(effect.id) + " lists fewer elements than it has; nothing changed");
        return false;
    }
    // Every text is checked before anything changes, so a refused refresh
    // leaves the whole effect as it was.
    for (size_t i = 0; i < objects.size(); ++i)
        if (!CheckTexts(effect.type, effect.elements[i].area, "Refresh"))
            return false;
    // A refresh without a box sets the full box; it does not keep the previous one.
    const Box box = effect.boundingBox.value_or(kFullBox);
    for (size_t i = 0; i < objects.size(); ++i)
    {
        const ElementData& element = effect.elements[i];
        m_Scene.SetName(objects[i], element.area + std::string(kElementSeparator) + element.name);
        if (PipeHandle pipe = PipeOf(objects[i]))
        {
            // Gives for example "Areas/Lipstick/Upper"; both host texts in it passed CheckTexts
            // above.
            std::string areaPath = std::string(kAreaFolder) + "/" + effect.type + "/" + element.area;
            m_Pipelines.SetArea(pipe, areaPath, effect.type);
            m_Pipelines.SetColor(pipe, {element.color.r, element.color.g, element.color.b, 1.0f}, element.texture,
                                 element.useColor, element.useTexture);
            m_Pipelines.SetTransparency(pipe, element.color.a);
            m_Pipelines.SetBoundingBox(pipe, box);
        }
    }
    return true;
}

void EffectController::RemoveRoot(SceneObject root)
{
    // Destroy only queues the objects until the manager's next update, so the pipe objects are
    // switched off here to stop at once.
    if (SceneObject location = m_Scene.FindChild(root, kPipesLocation))
        for (SceneObject child : m_Scene.Children(location))
            m_Scene.SetActive(child, false);
    std::vector<PipeHandle> pipes;
    // The element objects lead to the pipes, so they are read while the tree still exists. An
    // effect without elements leaves the pipe list empty, and its root is still destroyed.
    for (SceneObject object : ElementObjects(root))
    {
        m_Controllables.Remove(object);
        auto entry = std::find_if(m_EffectPipes.begin(), m_EffectPipes.end(),
                                  [object](const auto& pair) { return pair.first == object; });
        if (entry != m_EffectPipes.end())
        {
            pipes.push_back(entry->second);
            m_EffectPipes.erase(entry);
        }
    }
    m_Shown.erase(std::remove(m_Shown.begin(), m_Shown.end(), root), m_Shown.end());
    // Both lists lose the same index, which keeps each type beside its root.
    for (size_t i = 0; i < m_EffectObjects.size(); ++i)
        if (m_EffectObjects[i] == root)
        {
            m_EffectObjects.erase(m_EffectObjects.begin() + static_cast<std::ptrdiff_t>(i));
            m_EffectTypes.erase(m_EffectTypes.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    m_Pipelines.Destroy(root, pipes);
}

bool EffectController::Remove(uint32_t id)
{
    SceneObject root = FindRoot(id);
    if (!root)
        return false;
    RemoveRoot(root);
    return true;
}

// RemoveRoot takes its root out of m_EffectObjects, which is what ends the loop.
void EffectController::Clear()
{
    while (!m_EffectObjects.empty())
        RemoveRoot(m_EffectObjects.back());
}

// A handler added after the event was raised is stored but not called.
void EffectController::AddStartHandler(StartHandler handler)
{
    m_StartHandlers.push_back(std::move(handler));
}

void EffectController::OnFrameRendered()
{
    if (m_Started)
        return;
    // Set before the handlers run, so a handler that leads back here does not raise the event
    // again. They run from a copy, so one may add another handler without disturbing the loop.
    m_Started = true;
    std::vector<StartHandler> handlers = m_StartHandlers;
    for (StartHandler& handler : handlers)
        handler();
}
} // namespace tavrin::makeup
