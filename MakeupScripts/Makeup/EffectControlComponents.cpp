/*
 * Connects the effect controller to the engine: scene objects become GC handles, pipe work becomes
 * requests invoked on the compositing component, and events leave through the host's C callbacks.
 * A binding holds the scene, pipelines and template catalog that a controller is made from, so it
 * has to outlive that controller. Host text enters through the adapter's script methods, waits in
 * a queue and is drained in Update. The adapter and the driver component each own a codec and lend
 * it to the pipelines, because a build asks the codec lent at that moment for the pipe template's
 * text.
 */
#include "MakeupScripts/Makeup/EffectControlComponents.h"

#include "MakeupScripts/Compositing/SceneComponentMethod.h"

#include "MakeupScripts/Makeup/FaceFollowComponents.h"
#include "MakeupScripts/Makeup/MakeupDriver.h"
#include "MakeupScripts/Makeup/MakeupMeshComponent.h"
#include "MakeupScripts/Compositing/PipeRequests.h"
#include "MakeupScripts/Compositing/ScriptTextCache.h"
#include "Platform/Pelmar/ScriptNativeImport.h"
#include "Platform/Pelmar/ScriptReflection.h"
#include "Platform/Pelmar/ScriptString.h"
#include "ScriptAPI/CoreModule/CameraClasses.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::scripts
{
namespace
{
using ZeltoEngine::GameObject;
using ZeltoEngine::Object;
using ZeltoEngine::Transform;

void Warn(ZeltoEngine::RediZizudezor* context, std::string_view line)
{
    constexpr int32_t kLogTypeWarning = 2;
    constexpr int32_t kLogOptionNoStacktrace = 1;
    // The wrapper is a function-local static, so the signature text is handed over once and not
    // for every warning.
    static pelmar::InternalCall<void(int32_t, int32_t, PelmarString*, PelmarObject*)> s_Log(
        "ZeltoEngine.DebugLogHandler::Internal_Log(ZeltoEngine.LogType,ZeltoEngine.LogOption,System.String,ZeltoEngine.Object)");
    s_Log(kLogTypeWarning, kLogOptionNoStacktrace, pelmar::NewString(line), context ? context->Self() : nullptr);
}

// The engine's null test also answers false for an object that was destroyed while its script
// object is still held, which a plain pointer comparison would miss.
bool IsAlive(Object* object)
{
    return Object::IsTrue(object);
}

// Game objects by strong GC handle; a handle is the scene object id the
// effect controller works with. Handles of a root and everything under it
// are let go when the root is destroyed.
class EngineEffectScene final : public makeup::EffectScene
{
public:
    ~EngineEffectScene() override
    {
        // Frees what Forget has not released. A strong handle left behind would keep its script
        // object from being collected.
        for (uint32_t handle : m_Handles)
            pelmar_gchandle_free(handle);
    }
    // Handle 0 means no object and gives null. A non-null answer can still be a destroyed engine
    // object, which is why FindChild and Children test it with IsAlive before using it.
    static GameObject* Get(makeup::SceneObject object)
    {
        return object ? reinterpret_cast<GameObject*>(pelmar_gchandle_get_target(static_cast<uint32_t>(object)))
                      : nullptr;
    }
    // One object has one handle while it is held here: the search returns the existing one, so
    // scene object ids can be compared for equality and Forget has a single entry to free. The
    // search is linear in the number of held handles.
    makeup::SceneObject HandleOf(GameObject* object)
    {
        for (uint32_t handle : m_Handles)
            if (pelmar_gchandle_get_target(handle) == object->Self())
                return handle;
        m_Handles.push_back(pelmar_gchandle_new(object->Self(), 0));
        return m_Handles.back();
    }
    // Lets go of the handles of the object and everything under it.
    void Forget(makeup::SceneObject root)
    {
        // Walks the tree with a stack instead of recursion. For a root 5 with children 6 and 7 it
        // pops 5, pushes 6 and 7, frees 5, then frees 7 and 6.
        std::vector<makeup::SceneObject> pending{root};
        while (!pending.empty())
        {
            const makeup::SceneObject object = pending.back();
            pending.pop_back();
            // The children are listed before the handle is freed, because Children resolves the
            // parent through it. Listing may create handles for objects nobody asked about before;
            // they are pushed too, so they are freed in their turn.
            if (IsAlive(&Get(object)->base))
                for (makeup::SceneObject child : Children(object))
                    pending.push_back(child);
            for (size_t i = 0; i < m_Handles.size(); ++i)
                if (m_Handles[i] == object)
                {
                    pelmar_gchandle_free(m_Handles[i]);
                    m_Handles.erase(m_Handles.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
        }
    }

    makeup::SceneObject CreateObject(std::string_view name, makeup::SceneObject parent) override
    {
        auto* object = reinterpret_cast<GameObject*>(pelmar_object_new(pelmar::RegisteredClass<GameObject>()));
        object->Construct(pelmar::NewString(name));
        // A parent of 0 resolves to null and leaves the new object without a parent.
        if (GameObject* parentObject = Get(parent))
            object->GetTransform()->SetParent(parentObject->GetTransform(), false);
        return HandleOf(object);
    }
    // The object must be a current handle: this method and the setters below dereference the
    // answer of Get directly, unlike the two lookups, which accept a parent that is gone.
    int32_t InstanceId(makeup::SceneObject object) const override { return Get(object)->base.GetInstanceID(); }
    void SetName(makeup::SceneObject object, std::string_view name) override
    {
        Get(object)->base.SetName(pelmar::NewString(name));
    }
    void SetActive(makeup::SceneObject object, bool active) override { Get(object)->SetActive(active); }
    void ResetLocalTransform(makeup::SceneObject object) override
    {
        Transform* transform = Get(object)->GetTransform();
        transform->SetLocalPosition(ZeltoEngine::Vector3::Zero());
        transform->SetLocalRotation(ZeltoEngine::Quaternion::Identity());
        transform->SetLocalScale(ZeltoEngine::Vector3::One());
    }
    // Answers 0 both when the parent is gone and when it has no such child, so the caller can test
    // the result as it would any scene object id.
    makeup::SceneObject FindChild(makeup::SceneObject parent, std::string_view name) const override
    {
        GameObject* parentObject = Get(parent);
        if (!parentObject || !IsAlive(&parentObject->base))
            return 0;
        Transform* child = parentObject->GetTransform()->Find(m_ChildNames.Get(name));
        if (!child || !IsAlive(&child->base.base))
            return 0;
        // The lookup is const for its callers but may have to record a handle for a child seen for
        // the first time, hence the cast.
        return const_cast<EngineEffectScene*>(this)->HandleOf(child->base.GetGameObject());
    }
    // Direct children only, in the order of the transform's child index. The list is a copy, so
    // the caller may change the hierarchy or forget handles while walking it.
    std::vector<makeup::SceneObject> Children(makeup::SceneObject parent) const override
    {
        std::vector<makeup::SceneObject> children;
        GameObject* parentObject = Get(parent);
        if (!parentObject || !IsAlive(&parentObject->base))
            return children;
        Transform* transform = parentObject->GetTransform();
        const int32_t count = transform->GetChildCount();
        for (int32_t i = 0; i < count; ++i)
            children.push_back(const_cast<EngineEffectScene*>(this)->HandleOf(transform->GetChild(i)->base.GetGameObject()));
        return children;
    }
    // The mesh objects a pipe build places under an element get the makeup
    // mesh component for the element's feature type (once: a rebuilt pipe
    // finds it there) and are switched on; the component fills the mesh
    // filter the compositing gave them.
    bool PrepareMeshObjects(makeup::SceneObject elementObject, std::string_view featureType) override
    {
        // An element without children passes through and counts as prepared.
        for (makeup::SceneObject child : Children(elementObject))
        {
            GameObject* object = Get(child);
            MakeupMeshBehaviour* mesh = object->GetComponent<MakeupMeshBehaviour>();
            if (mesh == nullptr)
                mesh = object->AddComponent<MakeupMeshBehaviour>();
            if (mesh == nullptr)
            {
                Warn(nullptr, "EffectController: the makeup mesh component could not be added; the element's mesh stays empty");
                // Stops at the first failure; children handled before it keep their component and
                // stay switched on.
                return false;
            }
            // The type is set on a component that was already there as well, and before the object
            // is switched on, so one that was inactive does not become active without it.
            mesh->SetMeshType(pelmar::NewString(featureType));
            SetActive(child, true);
        }
        return true;
    }

private:
    // The values in this list are the scene object ids given out. The list owns them, so nothing
    // else may free them.
    std::vector<uint32_t> m_Handles;
    // The few names children are found by (the effect's containers), each
    // one script string, asked for again whenever the face comes and goes.
    mutable compositing::ScriptTextCache m_ChildNames{8};
};

// The compositing's pipeline manager component (its own assembly), reached
// through its script method "PipeRequest" with the address of a request
// held through the call. The component is looked up at the first request
// and again only when it has gone. A scene without it builds no pipe (said
// once), and a removed effect's root is then destroyed here, as the
// manager's clean-up would. The pipe templates' texts come from the codec
// that read the commands (the adapter's), set while it lives.
class CompositingPipelines final : public makeup::PipelineDriver
{
public:
    // The scene is kept by reference and must outlive this object.
    CompositingPipelines(EngineEffectScene& scene, ZeltoEngine::RediZizudezor* owner) : m_Scene(scene), m_Owner(owner)
    {
    }
    CompositingPipelines(const CompositingPipelines&) = delete;
    CompositingPipelines& operator=(const CompositingPipelines&) = delete;

    // Returns the codec that was set before, so a caller can lend its own for one build and then
    // put the earlier one back. Null is allowed and means that builds are refused until a codec is
    // set again.
    const makeup::JsonCommandCodec* UsePipeTexts(const makeup::JsonCommandCodec* codec)
    {
        return std::exchange(m_Texts, codec);
    }

    makeup::PipeHandle Build(makeup::PipeTemplateRef pipeTemplate, const makeup::ColorPipeParameters& parameters,
                             makeup::SceneObject root, const makeup::Box& box) override
    {
        compositing::PipeRequest request;
        request.kind = compositing::PipeRequest::Kind::BuildColor;
        return BuildWith(request, pipeTemplate, parameters, root, box);
    }
    makeup::PipeHandle Build(makeup::PipeTemplateRef pipeTemplate, const makeup::CopyPipeParameters& parameters,
                             makeup::SceneObject root, const makeup::Box& box) override
    {
        compositing::PipeRequest request;
        request.kind = compositing::PipeRequest::Kind::BuildCopy;
        // The pipe field is used in both directions: here it carries the initial pipe in, and
        // BuildWith reads the built pipe from the same field once the request was taken.
        request.pipe = parameters.initialPipe;
        return BuildWith(request, pipeTemplate, parameters.colorPipeParams, root, box);
    }
    void Connect(makeup::PipeHandle pipe) override { Simple(compositing::PipeRequest::Kind::Connect, pipe); }
    void Disconnect(makeup::PipeHandle pipe) override { Simple(compositing::PipeRequest::Kind::Disconnect, pipe); }
    // Only the exceptions are stored, so every handle that is not in the list counts as ready,
    // including one this class never built.
    bool IsReady(makeup::PipeHandle pipe) const override
    {
        return std::find(m_NotReady.begin(), m_NotReady.end(), pipe) == m_NotReady.end();
    }
    void Destroy(makeup::SceneObject root, const std::vector<makeup::PipeHandle>& pipes) override
    {
        // The entries go first, whatever the request answers; a later build that is given the same
        // handle value is then not mistaken for an unready one.
        for (makeup::PipeHandle pipe : pipes)
            std::erase(m_NotReady, pipe);
        compositing::PipeRequest request;
        request.kind = compositing::PipeRequest::Kind::Destroy;
        request.root = static_cast<uint32_t>(root);
        // The request borrows the caller's array instead of copying it. That holds because Send
        // returns only after the invoked method has.
        request.pipes = pipes.data();
        request.pipeCount = pipes.size();
        const bool sent = Send(request);
        // The object and its state are read before Forget, which frees the root's handle; after
        // that, the id no longer leads to the object. Forget in turn has to follow Send, since the
        // request names the root by that same handle.
        GameObject* object = EngineEffectScene::Get(root);
        const bool alive = object && IsAlive(&object->base);
        m_Scene.Forget(root);
        // The manager destroys the root at its next update; without one it
        // goes now.
        if (!sent && alive)
            Object::Destroy(&object->base);
    }
    // This and the other setters return nothing, so a refused request is not reported to the
    // controller. Each one fills only the fields its kind needs and leaves the rest of the request
    // at its defaults.
    void SetArea(makeup::PipeHandle pipe, std::string_view areaPath, std::string_view type) override
    {
        compositing::PipeRequest request;
        request.kind = compositing::PipeRequest::Kind::SetArea;
        request.pipe = pipe;
        request.area = areaPath;
        request.type = type;
        Send(request);
    }
    void SetColor(makeup::PipeHandle pipe, const makeup::EffectColor& color, std::string_view texture, bool useColor,
                  bool useTexture) override
    {
        compositing::PipeRequest request;
        request.kind = compositing::PipeRequest::Kind::SetColor;
        request.pipe = pipe;
        Fill(request.color, color);
        request.texture = texture;
        request.useColor = useColor;
        request.useTexture = useTexture;
        Send(request);
    }
    void SetTransparency(makeup::PipeHandle pipe, float transparency) override
    {
        compositing::PipeRequest request;
        request.kind = compositing::PipeRequest::Kind::SetTransparency;
        request.pipe = pipe;
        request.transparency = transparency;
        Send(request);
    }
    void SetBoundingBox(makeup::PipeHandle pipe, const makeup::Box& box) override
    {
        compositing::PipeRequest request;
        request.kind = compositing::PipeRequest::Kind::SetBoundingBox;
        request.pipe = pipe;
        // The length comes from the source box, so the request's array must have room for at least
        // as many elements.
        std::copy(box.begin(), box.end(), request.box);
        Send(request);
    }

private:
    // Taking the array by reference fixes its length at four when compiling; the order is r, g, b,
    // a.
    static void Fill(float (&out)[4], const makeup::EffectColor& color)
    {
        out[0] = color.r;
        out[1] = color.g;
        out[2] = color.b;
        out[3] = color.a;
    }
    // Fills in what both kinds of build share; the two Build methods have already set the kind
    // and, for a copy, the initial pipe. The result 0 means that no pipe was built, whether for
    // lack of a template text, of a component or of its consent.
    makeup::PipeHandle BuildWith(compositing::PipeRequest& request, makeup::PipeTemplateRef pipeTemplate,
                                 const makeup::ColorPipeParameters& parameters, makeup::SceneObject root,
                                 const makeup::Box& box)
    {
        // A missing codec and a template the codec has no text for both end as an empty view, so
        // one test covers them. It comes before Send, and the component never sees a build without
        // a template.
        const std::string_view text = m_Texts ? m_Texts->PipeText(pipeTemplate) : std::string_view();
        if (text.empty())
        {
            Once(m_SaidNoTexts, "EffectController: the pipe template was not read from a command; no pipe is built");
            return 0;
        }
        request.pipeTemplate = text;
        request.root = static_cast<uint32_t>(root);
        request.effect = static_cast<uint32_t>(parameters.effect);
        request.type = parameters.type;
        request.area = parameters.area;
        request.texture = parameters.texture;
        request.transparency = parameters.transparency;
        request.useColor = parameters.useColor;
        request.useTexture = parameters.useTexture;
        Fill(request.color, parameters.color);
        std::copy(box.begin(), box.end(), request.box);
        if (!Send(request))
            return 0;
        // A pipe can exist and still not be showable. If the answer is pipe 7 with ready false, 7
        // is returned and also noted here, and IsReady(7) stays false until Destroy is given 7.
        if (request.pipe != 0 && !request.ready)
            m_NotReady.push_back(request.pipe);
        return request.pipe;
    }
    void Simple(compositing::PipeRequest::Kind kind, makeup::PipeHandle pipe)
    {
        compositing::PipeRequest request;
        request.kind = kind;
        request.pipe = pipe;
        Send(request);
    }
    // False when no component took the request or it refused it.
    bool Send(compositing::PipeRequest& request)
    {
        // This call has to precede the use of Method() below, because the method is looked up in
        // here and is valid only after a non-null answer.
        PelmarObject* component = m_Request.Component();
        if (!component)
        {
            Once(m_SaidAbsent, "EffectController: no pipeline manager in this scene; effects with elements are refused");
            return false;
        }
        // The script method takes the address as a 64-bit integer, and the invocation wants a
        // pointer to each argument, hence the address of the address. The component writes its
        // answers into the caller's request through it, so the request must stay in place until
        // the call returns.
        int64_t address = reinterpret_cast<int64_t>(&request);
        void* args[] = {&address};
        PelmarObject* exception = nullptr;
        // The answer comes back unboxed: connecting and disconnecting as the
        // face comes and goes leaves the collector nothing.
        bool taken = false;
        // A false result means the call raised, and the request then counts as not taken. This is
        // separate from a call that completes and answers false: that is a refusal, and it is
        // returned without a warning.
        if (!pelmar_runtime_invoke_value(m_Request.Method(), component, args, &taken, sizeof(taken), &exception))
        {
            Once(m_SaidRaised, "EffectController: the pipeline manager raised on a pipe request");
            return false;
        }
        return taken;
    }
    // Each reason has a flag of its own, so one warning does not silence another. The flags are
    // not reset, so a reason is logged once in the lifetime of this object even if the condition
    // clears and returns.
    void Once(bool& said, std::string_view line)
    {
        if (!said)
            Warn(m_Owner, line);
        said = true;
    }

    EngineEffectScene& m_Scene;
    ZeltoEngine::RediZizudezor* m_Owner;
    const makeup::JsonCommandCodec* m_Texts = nullptr;
    // Built pipes that cannot be shown, until their destruction.
    std::vector<makeup::PipeHandle> m_NotReady;
    CompositingComponentMethod m_Request{"PipeRequest"};
    bool m_SaidAbsent = false;
    bool m_SaidNoTexts = false;
    bool m_SaidRaised = false;
};

// The controllable objects component found by name; objects go to it as
// game objects, since it keeps handles of its own.
class ControllablesByName final : public makeup::Controllables
{
public:
    void Add(makeup::SceneObject object) override
    {
        // The component is searched for on every call and nothing is cached, so one that appears
        // or disappears between calls is handled. When there is none, the call does nothing.
        if (ControllableObjectsBehaviour* component = Find())
            component->Add(EngineEffectScene::Get(object));
    }
    void Remove(makeup::SceneObject object) override
    {
        if (ControllableObjectsBehaviour* component = Find())
            component->Remove(EngineEffectScene::Get(object));
    }

private:
    // Null covers three cases: no object of that name, one that was destroyed, and one without the
    // component.
    static ControllableObjectsBehaviour* Find()
    {
        GameObject* object = GameObject::Find(pelmar::NewString("ControllableObjects"));
        if (!object || !IsAlive(&object->base))
            return nullptr;
        return object->GetComponent<ControllableObjectsBehaviour>();
    }
};

// The host's C callbacks, found by name through its table on first use.
class HostNotifier final : public makeup::EffectNotifier
{
public:
    void NotifyOnStart() override { Event("OnStart"); }
    void NotifyOnCreate(std::string_view json) override { Text("OnEffectCreated", json); }
    void NotifyOnDisplay(std::string_view json) override { Text("OnEffectDisplayed", json); }
    void NotifyOnHide(std::string_view json) override { Text("OnEffectHidden", json); }
    void NotifyOnRemove(std::string_view json) override { Text("OnEffectRemoved", json); }
    void NotifyOnClear() override { Event("OnClear"); }
    void NotifyOnUpdate(std::string_view json) override { Text("OnEffectUpdated", json); }

private:
    // Only the finder is kept in a static; the callback itself is asked for at each notification.
    // A missing name raises instead of returning null, because Event and Text call the result
    // untested.
    static void* Find(const char* name)
    {
        static pelmar::NativeImport<void*(const char*)> s_Find("RozaZiRadide_FindHostCallback");
        void* callback = s_Find(name);
        if (!callback)
            pelmar::Throw("MissingMethodException",
                          (std::string("The host interface has no callback named '") + name + "'").c_str());
        return callback;
    }
    // The table gives untyped pointers, so the signature follows from the name alone: callbacks
    // reached through Event take nothing, those reached through Text take one C string. A host
    // function of another shape under the same name would be called wrongly.
    static void Event(const char* name) { reinterpret_cast<void (*)()>(Find(name))(); }
    static void Text(const char* name, std::string_view json)
    {
        const std::string text(json); // zero-terminated, for the call only
        reinterpret_cast<void (*)(const char*)>(Find(name))(text.c_str());
    }
};
} // namespace

// Member order matters: the pipelines refer to the scene, and since members are destroyed in
// reverse order, they go before it. They sit behind a pointer because they need the scene and the
// owner when they are constructed.
struct EffectControlBinding
{
    ZeltoEngine::RediZizudezor* owner = nullptr;
    EngineEffectScene scene;
    std::unique_ptr<CompositingPipelines> pipelines;
    ControllablesByName controllables;
    std::unique_ptr<makeup::LoadedTemplates> catalog;
};

// The caller owns the returned binding and gives it back through DestroyEffectControlBinding.
// Until the release at the end, a unique_ptr holds it, so leaving early by a C++ exception would
// free it.
EffectControlBinding* NewEffectControlBinding(ZeltoEngine::RediZizudezor* owner)
{
    auto binding = std::make_unique<EffectControlBinding>();
    binding->owner = owner;
    binding->pipelines = std::make_unique<CompositingPipelines>(binding->scene, owner);
    static pelmar::InternalCall<PelmarString*()> s_StreamingPath("ZeltoEngine.Application::get_streamingAssetsPath()");
    PelmarString* folder = s_StreamingPath();
    // This codec serves only the loading and ends with the function. Builds take their template
    // texts from the codec lent through UsePipeTexts, which starts out null.
    makeup::JsonCommandCodec codec;
    std::string error;
    std::optional<std::vector<makeup::FeatureTemplateData>> features =
        makeup::MakeupDriver::LoadFeatureTemplates(folder ? pelmar::ToUtf8(folder) : std::string(), codec, error);
    if (!features)
    {
        // Without templates every host text is refused: nothing can form a path.
        Warn(owner, "EffectController: no feature templates (" + error + "); every create is refused");
        // An empty list takes the place of the missing one, so the dereference below is valid and
        // the catalog exists in either case.
        features.emplace();
    }
    binding->catalog = std::make_unique<makeup::LoadedTemplates>(*features);
    return binding.release();
}

// The binding must be destroyed after the controller made here, which works on its parts. The log
// function captures the owner and not the binding, so it depends on the owner component alone.
std::unique_ptr<makeup::EffectController> MakeEffectController(EffectControlBinding& binding)
{
    ZeltoEngine::RediZizudezor* owner = binding.owner;
    return std::make_unique<makeup::EffectController>(binding.scene, *binding.pipelines, binding.controllables,
                                                      *binding.catalog,
                                                      [owner](std::string_view line) { Warn(owner, line); });
}

// Callers see the binding only as a declared type, so this forwards to the pipelines for them and
// passes back the codec that was set before.
const makeup::JsonCommandCodec* UsePipeTexts(EffectControlBinding& binding, const makeup::JsonCommandCodec* codec)
{
    return binding.pipelines->UsePipeTexts(codec);
}

// The binding is a complete type only in this translation unit, so the delete has to happen here.
// Null is accepted, as with any delete.
void DestroyEffectControlBinding(EffectControlBinding* binding)
{
    delete binding;
}

// ---- EffectControllerAdapter ------------------------------------------------

namespace
{
// The host's callbacks hold no state: one notifier serves every adapter and
// outlives them, so a start handler the controller keeps never dangles.
HostNotifier& SharedNotifier()
{
    static HostNotifier s_Notifier;
    return s_Notifier;
}
} // namespace

// Creates the queue and the codec on first use. OnDestroy deletes them together, so the test of
// the queue alone speaks for both, and after this call m_Codec and m_Notifier can be dereferenced.
makeup::CommandQueue& EffectControllerAdapter::Queue()
{
    if (!m_Queue)
    {
        m_Queue = new makeup::CommandQueue([this](std::string_view line) { Warn(&base, line); });
        m_Codec = new makeup::JsonCommandCodec();
    }
    m_Notifier = &SharedNotifier();
    return *m_Queue;
}

namespace
{
// Adding and removing each make a fresh callback object; as with .NET delegates, removal goes by
// target and method and not by identity. The method is found by its registered name, so the text
// here must match the one in RegisterEffectControlComponents.
ZeltoEngine::CameraCallback PostRenderCallback(EffectControllerAdapter& adapter)
{
    return ZeltoEngine::CameraCallback::Create(
        adapter.base.Self(),
        pelmar_class_get_method_from_name(pelmar::RegisteredClass<EffectControllerAdapter>(), "OnCameraPostRender", 1));
}
} // namespace

void EffectControllerAdapter::OnCameraPostRender(ZeltoEngine::Camera* camera)
{
    // A camera with a target texture draws off screen, so its frame does not count as a rendered
    // one here.
    if (camera == nullptr || camera->GetTargetTexture() != nullptr)
        return;
    makeup::EffectController* controller =
        loop && IsAlive(&loop->base.base.base.base) ? loop->Controller() : nullptr;
    // With no controller yet the watch stays on, and the next camera that finishes tries again.
    if (controller == nullptr)
        return;
    controller->OnFrameRendered();
    // Set along with the removal of the watch below; without it, Update would find m_Watching
    // false and subscribe again on the next frame.
    m_StartSeen = true;
    // The start event is raised once: no camera needs watching after it.
    if (m_Watching)
    {
        ZeltoEngine::Camera::RemoveOnPostRender(PostRenderCallback(*this));
        m_Watching = false;
    }
}

void EffectControllerAdapter::Start()
{
    // Two conditions guard the subscription: m_Watching prevents a second one when Start runs
    // again, and m_StartSeen prevents a new one once the start event is past.
    if (!m_Watching && !m_StartSeen)
    {
        ZeltoEngine::Camera::AddOnPostRender(PostRenderCallback(*this));
        m_Watching = true;
    }
    Queue();
    // A loop that is already set is kept; the search by name is only the fallback.
    if (!loop)
    {
        GameObject* object = GameObject::Find(pelmar::NewString("GameLoop"));
        if (object && IsAlive(&object->base))
            loop = object->GetComponent<GameLoopBehaviour>();
    }
    if (!loop)
        Warn(&base, "EffectControllerAdapter: no game loop in the scene; commands wait");
}

void EffectControllerAdapter::Update()
{
    // Fetched anew each frame, since the loop may have been destroyed or may not have a controller
    // yet. The alive test has to come before the call on the loop.
    makeup::EffectController* controller =
        loop && IsAlive(&loop->base.base.base.base) ? loop->Controller() : nullptr;
    makeup::CommandQueue& queue = Queue();
    if (controller && !m_Subscribed)
    {
        // Subscribed at the first sight of the controller, so the order in
        // which the engine runs the Start calls does not matter.
        makeup::EffectNotifier* notifier = m_Notifier;
        controller->AddStartHandler([notifier] { notifier->NotifyOnStart(); });
        // Zero and negative settings both become 0. Without the test, a value of -3 would turn
        // into a huge count in the conversion to size_t.
        controller->SetMaxEffects(maxEffects > 0 ? static_cast<size_t>(maxEffects) : 0);
        m_Subscribed = true;
    }
    // The lifecycle methods are found by name like any message, so a host
    // can send "OnDestroy", "Start" or "Update" to this object. None of them
    // may leave the adapter unable to work: every frame re-states what
    // OnDestroy undoes (the codec whose pipe templates the builds name, the
    // camera watch until the start event), the queue and codec come back at
    // the next use, and the notifier is never freed.
    if (controller && loop->m_Binding)
        UsePipeTexts(*loop->m_Binding, m_Codec);
    if (!m_Watching && !m_StartSeen)
    {
        ZeltoEngine::Camera::AddOnPostRender(PostRenderCallback(*this));
        m_Watching = true;
    }
    // Runs without a controller too, with null passed on. The queue and codec are certain to exist
    // because Queue() was called above in this same frame.
    queue.Drain(controller, *m_Codec, *m_Notifier);
}

// m_Subscribed and m_StartSeen are left as they are, so an adapter that keeps running after this
// call neither adds a second start handler nor watches the cameras again after the start event.
void EffectControllerAdapter::OnDestroy()
{
    if (m_Watching)
    {
        ZeltoEngine::Camera::RemoveOnPostRender(PostRenderCallback(*this));
        m_Watching = false;
    }
    // The codec is withdrawn from the pipelines before it is deleted below; otherwise they would
    // keep a dangling pointer and read from it at the next build.
    if (loop && IsAlive(&loop->base.base.base.base) && loop->m_Binding)
        UsePipeTexts(*loop->m_Binding, nullptr);
    delete m_Queue;
    // The null makes Queue() create a new pair when the next command or Update comes.
    m_Queue = nullptr;
    delete m_Codec;
    m_Codec = nullptr;
}

namespace
{
// A null script string becomes empty text, so the queue methods receive a string in every case.
std::string Text(PelmarString* text)
{
    return text ? pelmar::ToUtf8(text) : std::string();
}
} // namespace

// The commands from here on only enter the queue; their work is done when Update drains it. Since
// each goes through Queue(), a message that arrives before Start or after OnDestroy still finds a
// queue.
void EffectControllerAdapter::Refresh(PelmarString* json) { Queue().Refresh(Text(json)); }
void EffectControllerAdapter::Remove(PelmarString* json) { Queue().Remove(Text(json)); }
void EffectControllerAdapter::Display(PelmarString* json) { Queue().Display(Text(json)); }
void EffectControllerAdapter::Hide(PelmarString* json) { Queue().Hide(Text(json)); }
void EffectControllerAdapter::Clear() { Queue().Clear(); }
void EffectControllerAdapter::CreateWithFeature(PelmarString* json) { Queue().CreateWithFeature(Text(json)); }
void EffectControllerAdapter::CreateWithFeatureAndFinish(PelmarString* json)
{
    Queue().CreateWithFeatureAndFinish(Text(json));
}
void EffectControllerAdapter::CreateWithFeatureAndBoundingBox(PelmarString* json)
{
    Queue().CreateWithFeatureAndBoundingBox(Text(json));
}
void EffectControllerAdapter::CreateWithFeatureAndFinishAndBoundingBox(PelmarString* json)
{
    Queue().CreateWithFeatureAndFinishAndBoundingBox(Text(json));
}

// The names given here are what messages and lookups by name use, so renaming one breaks its
// callers without a compile error. The queue, codec and notifier are registered as native because
// they point to C++ objects, not script objects.
void RegisterEffectControlComponents(pelmar::Registration& registration)
{
    using A = EffectControllerAdapter;
    registration.Class<A>()
        .Field(PELMAR_MEMBER(A, loop))
        .Field(PELMAR_MEMBER(A, m_Subscribed), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(A, m_Watching), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(A, m_StartSeen), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(A, maxEffects))
        .Native(PELMAR_NATIVE_MEMBER(A, m_Queue))
        .Native(PELMAR_NATIVE_MEMBER(A, m_Codec))
        .Native(PELMAR_NATIVE_MEMBER(A, m_Notifier))
        .Method<&A::Awake>("Awake")
        .Method<&A::Start>("Start")
        .Method<&A::Update>("Update")
        .Method<&A::OnDestroy>("OnDestroy")
        .Method<&A::OnCameraPostRender>("OnCameraPostRender")
        .Method<&A::Refresh>("Refresh")
        .Method<&A::Remove>("Remove")
        .Method<&A::Display>("Display")
        .Method<&A::Hide>("Hide")
        .Method<&A::Clear>("Clear")
        .Method<&A::CreateWithFeature>("CreateWithFeature")
        .Method<&A::CreateWithFeatureAndFinish>("CreateWithFeatureAndFinish")
        .Method<&A::CreateWithFeatureAndBoundingBox>("CreateWithFeatureAndBoundingBox")
        .Method<&A::CreateWithFeatureAndFinishAndBoundingBox>("CreateWithFeatureAndFinishAndBoundingBox")
        .Property<&A::GetPending>("Pending");
}
} // namespace tavrin::scripts

namespace tavrin::scripts
{
// ---- Tavrin.RozaZiRadide ----------------------------------------------------

void MakeupDriverComponent::Start()
{
    // A second Start would overwrite the pointers below and leak what they own. After OnDestroy
    // the pointer is null again, and Start builds everything anew.
    if (m_Native)
        return;
    if (!loop)
    {
        GameObject* object = GameObject::Find(pelmar::NewString("GameLoop"));
        if (object && IsAlive(&object->base))
            loop = object->GetComponent<GameLoopBehaviour>();
    }
    static pelmar::InternalCall<PelmarString*()> s_StreamingPath("ZeltoEngine.Application::get_streamingAssetsPath()");
    PelmarString* folderText = s_StreamingPath();
    const std::string folder = folderText ? pelmar::ToUtf8(folderText) : std::string();
    // The codec is a member and not a local like the one in NewEffectControlBinding: the templates
    // kept below name pipes of this codec, so it has to live as long as they do.
    m_Codec = new makeup::JsonCommandCodec();
    std::string error;
    // The features and the finishes fail independently. Either failure gives a warning and an
    // empty list, and the driver is created all the same; without features it just has no entries.
    auto features = makeup::MakeupDriver::LoadFeatureTemplates(folder, *m_Codec, error);
    if (!features)
        Warn(&base, "RozaZiRadide: " + error);
    auto finishes = makeup::MakeupDriver::LoadFinishTemplates(folder, *m_Codec, error);
    if (!finishes)
        Warn(&base, "RozaZiRadide: " + error);
    // The lists live on the heap under this component's ownership, and the driver gets only
    // pointers to them.
    m_Features = new std::vector<makeup::FeatureTemplateData>(features ? std::move(*features)
                                                                       : std::vector<makeup::FeatureTemplateData>());
    m_Finishes = new std::vector<makeup::FinishTemplateData>(finishes ? std::move(*finishes)
                                                                      : std::vector<makeup::FinishTemplateData>());
    MakeupDriverComponent* self = this;
    // The driver's templates name pipes of its own codec: the game loop's
    // pipe builder reads them there while the driver's create runs, and
    // goes back to the host commands' codec after it.
    auto create = [self](makeup::EffectController& controller, const makeup::FeatureTemplateData& feature,
                         const makeup::FinishTemplateData* finish,
                         const makeup::Box* box) -> std::optional<makeup::EffectData> {
        EffectControlBinding* binding =
            self->loop && IsAlive(&self->loop->base.base.base.base) ? self->loop->m_Binding : nullptr;
        // Without a binding there are no pipelines to lend the codec to, so the create runs
        // directly.
        if (!binding)
            return controller.Create(feature, finish, box);
        // The earlier codec, which may be null, is put back right after the create. If the
        // adapter's codec was set, the create reads the driver's templates and the next host
        // command finds the adapter's codec in place again.
        const makeup::JsonCommandCodec* previous = UsePipeTexts(*binding, self->m_Codec);
        std::optional<makeup::EffectData> effect = controller.Create(feature, finish, box);
        UsePipeTexts(*binding, previous);
        return effect;
    };
    // The driver gets a function instead of a controller pointer, so each use asks again and
    // receives null once the loop is gone.
    m_Native = new makeup::MakeupDriver(
        [self]() -> makeup::EffectController* {
            return self->loop && IsAlive(&self->loop->base.base.base.base) ? self->loop->Controller() : nullptr;
        },
        m_Features, m_Finishes, std::nullopt, [self](std::string_view line) { Warn(&self->base, line); },
        std::move(create));
    // One entry per feature template, so the index taken by SetEffectActive is the template's
    // index: three templates allow 0 to 2.
    m_Native->Entries().resize(m_Features->size());
}

void MakeupDriverComponent::Update()
{
    if (m_Native)
        m_Native->Update();
}

// The driver goes first because it holds pointers to the two lists, and the codec goes last
// because the templates refer to it. With the pointers set to null, a later Update does nothing
// and GetEntryCount answers 0.
void MakeupDriverComponent::OnDestroy()
{
    delete m_Native;
    m_Native = nullptr;
    delete m_Features;
    m_Features = nullptr;
    delete m_Finishes;
    m_Finishes = nullptr;
    delete m_Codec;
    m_Codec = nullptr;
}

// Only stores the wanted state in the entry and creates or removes nothing itself. Before Start
// and after OnDestroy there are no entries, so any index raises the same exception as one out of
// range.
void MakeupDriverComponent::SetEffectActive(int32_t index, bool active)
{
    if (!m_Native || index < 0 || index >= static_cast<int32_t>(m_Native->Entries().size()))
        pelmar::Throw("ArgumentOutOfRangeException", "No feature entry at that index");
    m_Native->Entries()[static_cast<size_t>(index)].effectActive = active;
}

int32_t MakeupDriverComponent::GetEntryCount()
{
    return m_Native ? static_cast<int32_t>(m_Native->Entries().size()) : 0;
}

// The four native members point to C++ objects that Start creates and OnDestroy deletes, while
// loop is an ordinary script field that Start fills in only when it is empty.
void RegisterMakeupDriverComponent(pelmar::Registration& registration)
{
    using D = MakeupDriverComponent;
    registration.Class<D>()
        .Field(PELMAR_MEMBER(D, loop))
        .Native(PELMAR_NATIVE_MEMBER(D, m_Native))
        .Native(PELMAR_NATIVE_MEMBER(D, m_Features))
        .Native(PELMAR_NATIVE_MEMBER(D, m_Finishes))
        .Native(PELMAR_NATIVE_MEMBER(D, m_Codec))
        .Method<&D::Start>("Start")
        .Method<&D::Update>("Update")
        .Method<&D::OnDestroy>("OnDestroy")
        .Method<&D::SetEffectActive>("SetEffectActive")
        .Method<&D::IsDisplayed>("IsDisplayed")
        .Method<&D::clearMakeup>("clearMakeup")
        .Property<&D::GetEntryCount>("EntryCount");
}
} // namespace tavrin::scripts
