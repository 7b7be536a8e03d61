/*
 * Stands in for the scene, pipelines, registration, templates, codec and notifier around the
 * effect controller, so that tests run without an engine. The scene, pipelines, registration and
 * notifier fakes append to one shared trace, which makes the order of calls across different ports
 * visible as a single list. Scene objects live in a map that the pipelines fake also reads, in
 * order to print object names instead of handles. Failures are switched on through public fields
 * before the call under test. The rig at the end joins these parts around a real controller.
 */
#pragma once
// Fakes of the effect control's ports that record every call as one line
// of a trace, so a test states the expected sequence of calls.
#include "MakeupScripts/Makeup/CommandQueue.h"
#include "MakeupScripts/Makeup/EffectController.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace effectcontrollerfakes
{
using namespace tavrin::makeup;

// The fakes hold a reference to one Trace, so it has to outlive them.
struct Trace
{
    std::vector<std::string> lines;
    void Add(std::string line) { lines.push_back(std::move(line)); }
    // Hands over the lines and leaves the list empty, so that the next check sees only what
    // happened since this one.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

// Only PrepareMeshObjects writes to the trace; the other changes are checked by looking at the
// objects map. The fake has no way to delete an object, so a test can still read a root's name
// after its effect was destroyed.
class FakeScene : public EffectScene
{
public:
    struct Object
    {
        std::string name;
        SceneObject parent = 0;
        bool active = true;
        bool transformReset = false;
        bool hasMesh = true;
        std::vector<SceneObject> children;
    };
    explicit FakeScene(Trace& trace) : m_Trace(trace) {}

    SceneObject CreateObject(std::string_view name, SceneObject parent) override
    {
        // Handles start at 1, because 0 stands for no object, both as a parent and as the result
        // of FindChild.
        SceneObject id = ++m_Next;
        Object object;
        object.name = name;
        object.parent = parent;
        objects[id] = std::move(object);
        // The parent's child list keeps the order of creation, and tests rely on it when they take
        // the first child as the first element.
        if (parent)
            objects[parent].children.push_back(id);
        return id;
    }
    // Instance ids are negative, as the engine's are for objects made at
    // run time, so the unsigned form is tested.
    int32_t InstanceId(SceneObject object) const override { return -static_cast<int32_t>(object) * 2; }
    void SetName(SceneObject object, std::string_view name) override { objects[object].name = name; }
    void SetActive(SceneObject object, bool active) override { objects[object].active = active; }
    void ResetLocalTransform(SceneObject object) override { objects[object].transformReset = true; }
    SceneObject FindChild(SceneObject parent, std::string_view name) const override
    {
        auto it = objects.find(parent);
        if (it == objects.end())
            return 0;
        // The first child with the name wins, so children that share a name, as finish elements on
        // one area do, cannot be told apart here.
        for (SceneObject child : it->second.children)
            if (objects.at(child).name == name)
                return child;
        return 0;
    }
    std::vector<SceneObject> Children(SceneObject parent) const override { return objects.at(parent).children; }
    bool PrepareMeshObjects(SceneObject elementObject, std::string_view featureType) override
    {
        // The line is written before the result is decided, so a refused call appears in the trace
        // like a successful one.
        m_Trace.Add("meshes " + objects[elementObject].name + " " + std::string(featureType));
        return !failMeshFor.count(objects[elementObject].name);
    }

    std::map<SceneObject, Object> objects;
    // Names of element objects, such as lower_b, for which preparing the meshes fails.
    std::set<std::string> failMeshFor;

private:
    Trace& m_Trace;
    SceneObject m_Next = 0;
};

// Makes no real pipes: a build returns a number and writes down its parameters. Nothing checks
// that a pipe exists or is connected, so a repeated disconnect, or one for an unknown handle, is
// simply recorded.
class FakePipelines : public PipelineDriver
{
public:
    FakePipelines(Trace& trace, FakeScene& scene) : m_Trace(trace), m_Scene(scene) {}

    PipeHandle Build(PipeTemplateRef pipeTemplate, const ColorPipeParameters& p, SceneObject root,
                     const Box& box) override
    {
        return Made("colour", pipeTemplate, p, root, box, 0);
    }
    PipeHandle Build(PipeTemplateRef pipeTemplate, const CopyPipeParameters& p, SceneObject root,
                     const Box& box) override
    {
        // A copy pipe carries the same colour parameters plus the pipe it builds on, which ends up
        // as the "on 101" part of the line.
        return Made("copy", pipeTemplate, p.colorPipeParams, root, box, p.initialPipe);
    }
    void Connect(PipeHandle pipe) override { m_Trace.Add("connect " + std::to_string(pipe)); }
    void Disconnect(PipeHandle pipe) override { m_Trace.Add("disconnect " + std::to_string(pipe)); }
    void Destroy(SceneObject root, const std::vector<PipeHandle>& pipes) override
    {
        // The root's name comes first and the pipes follow in the order the caller passed them.
        // With no pipes the line is just the name.
        std::string line = "destroy " + m_Scene.objects[root].name;
        for (PipeHandle pipe : pipes)
            line += " " + std::to_string(pipe);
        m_Trace.Add(line);
        destroyedRoots.push_back(root);
    }
    void SetArea(PipeHandle pipe, std::string_view path, std::string_view type) override
    {
        m_Trace.Add("area " + std::to_string(pipe) + " " + std::string(path) + " " + std::string(type));
    }
    void SetColor(PipeHandle pipe, const EffectColor& c, std::string_view texture, bool useColor,
                  bool useTexture) override
    {
        // The two flags are printed as digits without a space, so 10 means colour without texture.
        // An empty texture name leaves two spaces in a row, which expected lines have to contain.
        m_Trace.Add("color " + std::to_string(pipe) + " " + Colour(c) + " " + std::string(texture) + " " +
                    std::to_string(useColor) + std::to_string(useTexture));
    }
    void SetTransparency(PipeHandle pipe, float t) override
    {
        m_Trace.Add("transparency " + std::to_string(pipe) + " " + Number(t));
    }
    void SetBoundingBox(PipeHandle pipe, const Box& b) override
    {
        m_Trace.Add("box " + std::to_string(pipe) + " " + BoxText(b));
    }

    static std::string Number(float v)
    {
        char text[32];
        // The %g format keeps six significant digits and drops trailing zeros, so 0.8f prints as
        // 0.8 and 1.0f as 1, and float rounding does not reach the expected lines.
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    static std::string Colour(const EffectColor& c)
    {
        return "(" + Number(c.r) + "," + Number(c.g) + "," + Number(c.b) + "," + Number(c.a) + ")";
    }
    static std::string BoxText(const Box& b)
    {
        return "[" + Number(b[0]) + "," + Number(b[1]) + "," + Number(b[2]) + "," + Number(b[3]) + "]";
    }

    bool IsReady(PipeHandle pipe) const override { return notReady.count(pipe) == 0; }

    int failBuildNumber = 0;     // the n-th build (1-based) fails
    int notReadyBuildNumber = 0; // the n-th build (1-based) makes a pipe that cannot be shown
    std::set<PipeHandle> notReady;
    // Roots in the order of their destruction, for tests that check the order and not the whole
    // trace.
    std::vector<SceneObject> destroyedRoots;

private:
    PipeHandle Made(const char* kind, PipeTemplateRef t, const ColorPipeParameters& p, SceneObject root,
                    const Box& box, PipeHandle initial)
    {
        // Failed builds are counted too. When the second build fails, the next pipe is 103 and not
        // 102, so a handle always tells which build made it.
        ++m_Builds;
        if (m_Builds == failBuildNumber)
        {
            m_Trace.Add(std::string("build failed ") + kind);
            // Zero is the handle that means no pipe; real handles start at 101.
            return 0;
        }
        PipeHandle pipe = 100 + m_Builds;
        if (m_Builds == notReadyBuildNumber)
            notReady.insert(pipe);
        // The name printed is that of the element's own object, p.effect, and not of the root, so
        // lines read like "colour 101 t1 upper_a lips upper".
        std::string line = std::string(kind) + " " + std::to_string(pipe) + " t" + std::to_string(t.id) + " " +
                           m_Scene.objects[p.effect].name + " " + p.type + " " + p.area + " " + Colour(p.color) +
                           " alpha " + Number(p.transparency) + " " + BoxText(box);
        if (initial)
            line += " on " + std::to_string(initial);
        (void)root;
        m_Trace.Add(line);
        return pipe;
    }
    Trace& m_Trace;
    FakeScene& m_Scene;
    int m_Builds = 0;
};

class FakeControllables : public Controllables
{
public:
    explicit FakeControllables(Trace& trace) : m_Trace(trace) {}
    void Add(SceneObject object) override { m_Trace.Add("add " + std::to_string(object)); }
    void Remove(SceneObject object) override { m_Trace.Add("unregister " + std::to_string(object)); }

private:
    Trace& m_Trace;
};

class FakeCatalog : public TemplateCatalog
{
public:
    bool HasType(std::string_view type) const override { return areas.count(std::string(type)) != 0; }
    bool HasArea(std::string_view type, std::string_view area) const override
    {
        auto it = areas.find(std::string(type));
        return it != areas.end() && it->second.count(std::string(area)) != 0;
    }
    // Public so that a test can list more pairs, for example to show that a listed text is still
    // refused by the path rule.
    std::map<std::string, std::set<std::string>> areas = {
        {"lips", {"upper", "lower", "full"}},
        {"eyes", {"lid"}},
        {"../lips", {"upper"}}, // a template that names a path part must still be refused
    };
};

// Payloads are looked up in tables: the codec's own reading is the
// engine's JSON reader, tested with it; here only the drain is.
class FakeCodec : public CommandCodec
{
public:
    std::optional<EffectData> ReadEffect(std::string_view payload, std::string& error) const override
    {
        auto it = effects.find(std::string(payload));
        if (it == effects.end())
        {
            // The error text is set only on a miss; on a hit the caller's string is left
            // untouched.
            error = "JSON parse error: unreadable payload";
            return std::nullopt;
        }
        return it->second;
    }
    // The command code is ignored, so one payload reads the same for whichever command carries it.
    std::optional<CreateRequest> ReadCreate(CommandCode, std::string_view payload, std::string& error) const override
    {
        auto it = creates.find(std::string(payload));
        if (it == creates.end())
        {
            error = "JSON parse error: unreadable payload";
            return std::nullopt;
        }
        return it->second;
    }
    std::string WriteEffect(const EffectData& effect) const override
    {
        // Writes just the id and the number of elements, for example {"id":5,"elements":2}, which
        // is enough to tell in a trace which effect was reported.
        return "{\"id\":" + std::to_string(effect.id) + ",\"elements\":" + std::to_string(effect.elements.size()) +
               "}";
    }
    std::map<std::string, EffectData> effects;
    std::map<std::string, CreateRequest> creates;
};

// Each event becomes one line of the shared trace, so its place among the scene and pipeline calls
// can be checked.
class FakeNotifier : public EffectNotifier
{
public:
    explicit FakeNotifier(Trace& trace) : m_Trace(trace) {}
    void NotifyOnStart() override { m_Trace.Add("OnStart"); }
    void NotifyOnCreate(std::string_view t) override { m_Trace.Add("OnEffectCreated " + std::string(t)); }
    void NotifyOnDisplay(std::string_view t) override { m_Trace.Add("OnEffectDisplayed " + std::string(t)); }
    void NotifyOnHide(std::string_view t) override { m_Trace.Add("OnEffectHidden " + std::string(t)); }
    void NotifyOnRemove(std::string_view t) override { m_Trace.Add("OnEffectRemoved " + std::string(t)); }
    void NotifyOnClear() override { m_Trace.Add("OnClear"); }
    void NotifyOnUpdate(std::string_view t) override { m_Trace.Add("OnEffectUpdated " + std::string(t)); }

private:
    Trace& m_Trace;
};

// Everything wired together.
struct Rig
{
    // Members are built from top to bottom: the fakes take the trace, the pipelines also take the
    // scene, and the controller takes references to the parts above it. The error callback
    // captures this, so a rig is used in place and not copied.
    Trace trace;
    std::vector<std::string> errors;
    FakeScene scene{trace};
    FakePipelines pipelines{trace, scene};
    FakeControllables controllables{trace};
    FakeCatalog catalog;
    EffectController controller{scene, pipelines, controllables, catalog,
                                [this](std::string_view line) { errors.emplace_back(line); }};

    static FeatureTemplateData Lips(std::vector<std::pair<std::string, std::string>> nameAreas)
    {
        FeatureTemplateData feature{"Red", "lips", {}};
        // Templates are numbered from 1 in the order of the elements, so the first element shows
        // as t1 and the second as t2 in the trace.
        int template_ = 1;
        // The alpha of 0.5 differs from 1 on purpose of the check: it must come out as the pipe's
        // transparency while the pipe's colour is opaque. The flags mean colour on and texture
        // off.
        for (auto& [name, area] : nameAreas)
            feature.elements.push_back({name, area, {0.8f, 0.2f, 0.3f, 0.5f}, {template_++}, true, false, ""});
        return feature;
    }
};
} // namespace effectcontrollerfakes
