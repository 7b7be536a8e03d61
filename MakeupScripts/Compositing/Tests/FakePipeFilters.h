/*
 * FakePipeFactory answers a pipe's requests with FakeFilter objects whose inputs, depth and target
 * can be read directly. Each filter gets a real object in the FakeScene, so parenting and camera
 * lookups work as they do for other scene objects. Scene and trace are held by reference and must
 * outlive the factory and its filters. Since all filters write to one trace, the order of connects
 * and deletes across a whole pipe can be checked. The casts back to FakeFilter throw if another
 * kind of filter is passed in.
 */
#pragma once
// Fake filters for the pipe tests, living in a FakeScene: each has a camera
// object whose camera depth follows its inputs (1 + the deepest, as the
// filters' cameras do) and a renderer with a material, and writes what is
// done to it (connects, deletes) into a shared trace. The factory makes
// them for every request a pipe makes, refuses the names the test marks as
// missing, and offers one global filter on the video input.
#include "MakeupScripts/Compositing/PipeParts.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace scaffoldfakes
{
// Serves as both a one-input filter and a blend, so one class covers every kind of pass the
// factory hands out. The number of entries in inputs shows which way it was last connected.
class FakeFilter : public IMonoInputFilter, public IBlend
{
public:
    FakeFilter(FakeScene& scene, std::vector<std::string>& trace, std::string filterName, std::vector<FilterPtr> in)
        : name(std::move(filterName)), inputs(std::move(in)), m_Trace(trace)
    {
        // Uses the member name, as filterName has already been moved from. The camera has to exist
        // before Redepth, which writes to it.
        object = static_cast<FakeGameObject*>(&scene.CreateGameObject(name));
        object->AddCamera();
        object->AddMeshRenderer();
        Redepth();
    }
    void AttachListener(const GPUOutputPreparedEventHandler&) override {}
    void AttachListener(const CPUOutputPreparedEventHandler&) override {}
    void DetachListener(const GPUOutputPreparedEventHandler&) override {}
    void DetachListener(const CPUOutputPreparedEventHandler&) override {}
    GameObject* GetGameObject() const override { return object; }
    MeshRenderer* GetRenderer() override { return object->GetOwnRenderer(); }
    // Only recorded: the scene object stays alive, and a count above 1 reveals a filter deleted
    // twice.
    void Delete() override
    {
        m_Trace.push_back("delete " + name);
        ++deletes;
    }
    void SetTarget(std::shared_ptr<RenderTexture> target) override
    {
        ++s_TargetSets;
        object->Cam()->target = std::move(target);
    }
    // Every target given to any fake pass: a measure of the queues' work,
    // which a test that reads it zeroes first.
    static inline size_t s_TargetSets = 0;
    std::shared_ptr<RenderTexture> GetTarget() const override { return object->Cam()->target; }
    float GetDepth() const override { return object->Cam()->depth; }
    // The trace line is built before the move, which would leave input empty. All former inputs
    // are replaced, so after this Top and Mask return the empty pointer. The camera depth stays as
    // it was until Redepth is called.
    void Connect(FilterPtr input) override
    {
        m_Trace.push_back("connect " + name + " <- " + NameOf(input));
        inputs = {std::move(input)};
    }
    void Connect(FilterPtr bottom, FilterPtr top, FilterPtr mask) override
    {
        m_Trace.push_back("blend " + name + " <- " + NameOf(bottom) + ", " + NameOf(top) + ", " + NameOf(mask));
        inputs = {std::move(bottom), std::move(top), std::move(mask)};
    }
    const FilterPtr& Bottom() const override { return At(0); }
    const FilterPtr& Top() const override { return At(1); }
    const FilterPtr& Mask() const override { return At(2); }
    // Returns a reference, so the fallback has to be a static object; a temporary empty pointer
    // would be gone before the caller could read it.
    const FilterPtr& At(size_t index) const { return index < inputs.size() ? inputs[index] : s_None; }
    static inline const FilterPtr s_None;
    void SetBoundingBox(std::shared_ptr<Vector4Parameter> box) override { boundingBox = std::move(box); }
    void SetDrawsOverBottom(bool on) override { drawsOverBottom = on; }
    bool drawsOverBottom = false;

    // With no inputs the deepest stays -1 and the depth is 0. A blend of inputs at depths 0 and 1
    // with no mask gets 2. Inputs must have their final depth first, so a changed chain has to be
    // updated from its source onwards.
    void Redepth()
    {
        float deepest = -1.0f;
        for (const FilterPtr& input : inputs)
            if (input)
                deepest = std::max(deepest, input->GetDepth());
        object->Cam()->depth = deepest + 1.0f;
    }
    // The cast holds as long as no other kind of material was set on the renderer. The first call
    // creates the material if there is none yet.
    FakeMaterial& Material() { return static_cast<FakeMaterial&>(*GetRenderer()->GetMaterial()); }
    static std::string NameOf(const FilterPtr& filter)
    {
        return filter ? dynamic_cast<FakeFilter&>(*filter).name : std::string("none");
    }

    std::string name;
    std::vector<FilterPtr> inputs;
    FakeGameObject* object = nullptr;
    std::shared_ptr<Vector4Parameter> boundingBox;
    int deletes = 0;

private:
    std::vector<std::string>& m_Trace;
};

class FakeTexture : public Texture
{
public:
    explicit FakeTexture(std::string texturePath) : path(std::move(texturePath)) {}
    int32_t GetWidth() const override { return 4; }
    int32_t GetHeight() const override { return 4; }
    std::string path;
};

// The names given to the filters are what tests look for in the trace and the scene. A refused
// request returns null before anything is made, so it leaves no object behind.
class FakePipeFactory : public PipeFilterFactory
{
public:
    // The video source comes first because the global filter takes it as input, which gives them
    // depths 0 and 1. Both put an object in the scene before any request is made.
    FakePipeFactory(FakeScene& scene, std::vector<std::string>& trace) : m_Scene(scene), m_Trace(trace)
    {
        video = Make("video", {});
        global = Make("global", {video});
    }

    FilterPtr CreateColorPass(std::string_view tag, std::string_view blendType, const ColorPipeParameters&,
                              FilterPtr input) override
    {
        // Tag and blend type are joined without a separator: tag "a" and type "b" give "color ab".
        std::string name = "color ";
        name += tag;
        name += blendType;
        return Make(std::move(name), {std::move(input)});
    }
    FilterPtr CreateMaskPass(std::string_view name, GameObject*, Color color, std::shared_ptr<Texture> texture,
                             std::string_view, FilterPtr input) override
    {
        std::string maskName = "mask ";
        maskName += name;
        auto mask = Make(std::move(maskName), {std::move(input)});
        // Keyed by the name as requested, without the "mask " prefix. A second request for the
        // same name overwrites the first one's alpha and texture.
        maskAlpha[std::string(name)] = color.a;
        maskTexture[std::string(name)] = texture;
        return mask;
    }
    BlendPtr CreateBlend(std::string_view name, std::string_view blendType, FilterPtr bottom, FilterPtr top,
                         FilterPtr mask) override
    {
        // Refusal goes by the blend type, not by the name of the blend. Filter names and texture
        // paths are looked up in the same set.
        if (missing.count(std::string(blendType)))
            return nullptr;
        std::string blendName = "blend ";
        blendName += name;
        return Make(std::move(blendName), {std::move(bottom), std::move(top), std::move(mask)});
    }
    MonoInputFilterPtr CreateMonoInput(std::string_view prefix, const FilterTemplate& filterTemplate, FilterPtr input,
                                       const FilterMasks*, GameObject* parent) override
    {
        if (missing.count(filterTemplate.name))
            return nullptr;
        auto filter = Make(std::string(prefix) + ":" + filterTemplate.name, {std::move(input)});
        if (parent)
            filter->object->SetParent(parent);
        return filter;
    }
    // The list must not be empty, as the last filter is read. All filters become children of the
    // shared object, and their own cameras remain.
    FilterPtr CreateSharedTarget(std::vector<FilterPtr> filters) override
    {
        auto shared = Make("shared", {});
        for (const FilterPtr& filter : filters)
            dynamic_cast<FakeFilter&>(*filter).object->SetParent(shared->object);
        // Takes the last filter's depth as it is, without adding 1: filters at depths 1, 2 and 3
        // give a shared depth of 3. It has to be read before the list is moved away below.
        shared->object->Cam()->depth = filters.back()->GetDepth();
        shared->inputs = std::move(filters);
        return shared;
    }
    // Both the name and the input must match, so the same template further down a chain gets null.
    // Each successful call hands out the same filter and counts one more user.
    FilterPtr GetGlobalFilter(const FilterTemplate& filterTemplate, const FilterPtr& input) override
    {
        if (filterTemplate.name != "global" || input != video)
            return nullptr;
        ++globalUsers;
        return global;
    }
    // Other passes are ignored, so this may be called for any filter. A globalUsers count of 0 at
    // the end means that takes and gives back were balanced.
    void ReleaseGlobalFilter(const IRenderPass& pass) override
    {
        if (&pass == global.get())
            --globalUsers;
    }
    bool IsGlobalFilter(const IRenderPass& pass) const override { return &pass == global.get(); }
    std::shared_ptr<Texture> LoadTexture(std::string_view path) override
    {
        // Recorded before the check, so failed loads show up as well, and repeated ones appear
        // once per call.
        loads.emplace_back(path);
        if (missing.count(std::string(path)))
            return nullptr;
        return std::make_shared<FakeTexture>(std::string(path));
    }
    std::shared_ptr<Texture> WhiteTexture() override { return white; }

    std::shared_ptr<FakeFilter> Make(std::string name, std::vector<FilterPtr> inputs)
    {
        return std::make_shared<FakeFilter>(m_Scene, m_Trace, std::move(name), std::move(inputs));
    }
    // For reaching the fake's fields from a pointer the pipe holds. The pointer must not be null.
    static FakeFilter& Of(const FilterPtr& filter) { return dynamic_cast<FakeFilter&>(*filter); }

    std::shared_ptr<FakeFilter> video;
    std::shared_ptr<FakeFilter> global;
    int globalUsers = 0; // takes minus gives back
    std::shared_ptr<Texture> white = std::make_shared<FakeTexture>("white");
    std::set<std::string> missing;
    std::vector<std::string> loads;
    std::map<std::string, float> maskAlpha;
    std::map<std::string, std::shared_ptr<Texture>> maskTexture;

private:
    FakeScene& m_Scene;
    std::vector<std::string>& m_Trace;
};
} // namespace scaffoldfakes
