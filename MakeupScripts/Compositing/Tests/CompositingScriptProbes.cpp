// Script code of the compositing's script-side tests, in an assembly of its
// own that imports the core module's classes as the compositing's
// components assembly does: a probe whose static methods drive the
// graphics ports, the camera hooks and the behaviour host from script
// code and answer what they saw as text.
#include "MakeupScripts/Compositing/ScriptCameraHooks.h"
#include "MakeupScripts/Compositing/ScriptGraphicsPorts.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include "ScriptAPI/CoreModule/CameraClasses.h"
#include "ScriptAPI/CoreModule/RendererClasses.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tavrin::compositing::probes
{
namespace
{
std::string Format(float value)
{
    // Depths and sizes in the tests are whole numbers.
    return std::to_string(static_cast<int>(value));
}

// A behaviour that writes its messages into the probe's log.
class LoggingBehaviour final : public Behaviour
{
public:
    explicit LoggingBehaviour(std::string& log) : m_Log(log) {}
    void Awake() override { m_Log += "awake;"; }
    void OnEnable() override { m_Log += "enable;"; }
    void Start() override { m_Log += "start;"; }
    void Update() override { m_Log += "update;"; }
    void LateUpdate() override { m_Log += "late;"; }
    void OnDisable() override { m_Log += "disable;"; }
    void OnDestroy() override { m_Log += "destroy;"; }
    void OnPreCull() override { m_Log += "precull;"; }
    void OnPostRender() override { m_Log += "postrender;"; }

private:
    std::string& m_Log;
};
} // namespace

struct CompositingProbe
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CompositingProbe";
    PelmarObject header;

    struct State
    {
        ScriptGraphics graphics;
        CameraCallbacks callbacks{graphics};
        std::unique_ptr<ScriptCameraHooks> hooks;
        std::string log;
        // The scene side of a host's object: the behaviour host needs only
        // the object a behaviour is bound to.
        scaffoldfakes::FakeScene scene;

        void LogPre(Camera* camera) { log.append("pre@").append(Format(camera->GetDepth())).append(";"); }
        void Fail(Camera*) { pelmar::Throw("InvalidOperationException", "pass failed"); }
        void LogPost(Camera* camera) { log.append("post@").append(Format(camera->GetDepth())).append(";"); }
    };
    static std::unique_ptr<State>& Current()
    {
        static std::unique_ptr<State> s_State;
        return s_State;
    }
    static State& Live()
    {
        if (Current() == nullptr)
            pelmar::Throw("InvalidOperationException", "Start was not called");
        return *Current();
    }

    // A fresh ScriptGraphics with hooks subscribed and three handlers:
    // one logging pre-renders, one that fails, one logging post-renders.
    static void Start()
    {
        Current() = std::make_unique<State>();
        State& state = *Current();
        state.hooks = std::make_unique<ScriptCameraHooks>(state.graphics, state.callbacks);
        state.callbacks.OnPreRender().Add(CameraCallbacks::Callback::Bind<&State::LogPre>(&state));
        state.callbacks.OnPreRender().Add(CameraCallbacks::Callback::Bind<&State::Fail>(&state));
        state.callbacks.OnPostRender().Add(CameraCallbacks::Callback::Bind<&State::LogPost>(&state));
    }
    static void StopHooks() { Live().hooks.reset(); }
    static void Stop() { Current().reset(); }
    static PelmarString* Log() { return pelmar::NewString(Live().log); }

    // The camera becomes one the compositing uses (it gets a view).
    static void Watch(ZeltoEngine::Camera* camera) { Live().graphics.ViewOf(camera); }

    // Views: the same view for the same camera, through the object, the
    // parent search and the factory's table; a parent change; enabling.
    static PelmarString* Objects(ZeltoEngine::GameObject* child, ZeltoEngine::GameObject* parent)
    {
        ScriptGraphics& graphics = Live().graphics;
        std::string text;
        ScriptGameObject* childView = graphics.ViewOf(child);
        ScriptGameObject* parentView = graphics.ViewOf(parent);
        text += std::string(childView->GetName()) + ";";
        text += childView->GetCamera() == nullptr ? "no own camera;" : "own camera;";
        Camera* found = childView->GetCameraInParent();
        text += found != nullptr && found == parentView->GetCamera() ? "parent's camera;" : "other camera;";
        childView->SetParent(nullptr);
        text += childView->GetCameraInParent() == nullptr ? "detached;" : "still attached;";
        childView->SetParent(parentView);
        text += childView->GetCameraInParent() == found ? "reattached;" : "not reattached;";
        // A hidden hierarchy still has its camera.
        parent->SetActive(false);
        text += childView->GetCameraInParent() == found ? "found while hidden;" : "lost while hidden;";
        parent->SetActive(true);
        found->SetDepth(7.0f);
        found->SetEnabled(false);
        text.append("depth ").append(Format(found->GetDepth())).append(found->IsEnabled() ? " on;" : " off;");
        found->SetEnabled(true);
        text += graphics.ViewOf(child) == childView ? "one view" : "two views";
        return pelmar::NewString(text);
    }

    // Textures through the port: creation, raw data in (exact, short,
    // null) and out, and a render texture as a camera's target.
    static PelmarString* Textures(ZeltoEngine::Camera* camera)
    {
        ScriptGraphics& graphics = Live().graphics;
        std::string text;
        std::shared_ptr<Texture2D> texture = graphics.CreateTexture2D(4, 2, kTextureRGBA32, false);
        if (texture == nullptr)
            return pelmar::NewString("no texture");
        text += std::to_string(texture->GetWidth()) + "x" + std::to_string(texture->GetHeight()) + " format " +
                std::to_string(texture->GetFormat()) + ";";
        std::vector<uint8_t> bytes(32);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 + 1);
        text += texture->LoadRawTextureData(bytes.data(), bytes.size()) ? "loaded;" : "refused;";
        text += texture->LoadRawTextureData(bytes.data(), 16) ? "short loaded;" : "short refused;";
        text += texture->LoadRawTextureData(nullptr, 32) ? "null loaded;" : "null refused;";
        std::vector<uint8_t> back;
        texture->GetRawTextureData(back);
        text += back == bytes ? "same bytes;" : "other bytes;";
        // The second read fills the first read's array again.
        for (uint8_t& b : bytes)
            b = uint8_t(b ^ 0xA5);
        texture->LoadRawTextureData(bytes.data(), bytes.size());
        texture->GetRawTextureData(back);
        text += back == bytes ? "same bytes again;" : "stale bytes;";
        text += graphics.CreateTexture2D(-1, 2, kTextureRGBA32, false) == nullptr ? "bad size null;" : "bad size made;";

        ScriptCamera* view = graphics.ViewOf(camera);
        auto target = std::make_shared<ScriptRenderTexture>(MakeRenderTexture(8, 4));
        view->SetTargetTexture(target);
        text += view->GetTargetTexture() == target ? "same target;" : "other target;";
        text += std::to_string(view->GetTargetTexture()->GetWidth()) + "x" +
                std::to_string(view->GetTargetTexture()->GetHeight()) + ";";
        view->SetTargetTexture(nullptr);
        text += view->GetTargetTexture() == nullptr ? "screen" : "still a target";
        return pelmar::NewString(text);
    }
    // An upload texture through the port: filled only with LoadAndApply,
    // no longer readable after the first frame, short and null data
    // refused as LoadRawTextureData refuses them.
    static PelmarString* UploadTextures()
    {
        ScriptGraphics& graphics = Live().graphics;
        std::string text;
        std::shared_ptr<Texture2D> texture = graphics.CreateUploadTexture2D(4, 2, kTextureRGBA32);
        if (texture == nullptr)
            return pelmar::NewString("no texture");
        auto* script = static_cast<ScriptTexture2D&>(*texture).Script();
        text += std::to_string(texture->GetWidth()) + "x" + std::to_string(texture->GetHeight()) + " format " +
                std::to_string(texture->GetFormat()) + ";";
        text += script->GetIsReadable() ? "readable;" : "not readable;";
        std::vector<uint8_t> bytes(32, 0x21);
        text += texture->LoadAndApply(bytes.data(), bytes.size()) ? "applied;" : "refused;";
        text += script->GetIsReadable() ? "readable;" : "not readable;";
        text += texture->LoadAndApply(bytes.data(), bytes.size()) ? "applied;" : "refused;";
        // What a rectangle's upload sent comes back through the call.
        const auto sent = [](UploadSent what) {
            return what == UploadSent::kRows ? "rows;" : what == UploadSent::kRectangle ? "rectangle;" : "nothing;";
        };
        text += std::string("rect as ") + sent(texture->LoadAndApplyRect(bytes.data(), bytes.size(), 1, 0, 2, 1));
        text += std::string("outside ") + sent(texture->LoadAndApplyRect(bytes.data(), bytes.size(), 3, 0, 2, 1));
        text += texture->LoadAndApply(bytes.data(), 16) ? "short applied;" : "short refused;";
        text += texture->LoadAndApply(nullptr, 32) ? "null applied;" : "null refused;";
        text += graphics.CreateUploadTexture2D(-1, 2, kTextureRGBA32) == nullptr ? "bad size null" : "bad size made";
        return pelmar::NewString(text);
    }
    // The raw-data view through the port: the texture's bytes without a
    // copy of the caller's, in one kept array that every read fills again.
    static PelmarString* RawTextureViews()
    {
        ScriptGraphics& graphics = Live().graphics;
        std::string text;
        std::shared_ptr<Texture2D> texture = graphics.CreateTexture2D(4, 2, kTextureRGBA32, false);
        if (texture == nullptr)
            return pelmar::NewString("no texture");
        std::vector<uint8_t> bytes(32);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 5 + 3);
        texture->LoadRawTextureData(bytes.data(), bytes.size());
        std::span<const uint8_t> view = texture->ViewRawTextureData();
        const uint8_t* storage = view.data();
        text += std::equal(view.begin(), view.end(), bytes.begin(), bytes.end()) ? "same bytes;" : "other bytes;";
        for (uint8_t& b : bytes)
            b = uint8_t(b ^ 0x5A);
        texture->LoadRawTextureData(bytes.data(), bytes.size());
        view = texture->ViewRawTextureData();
        text += std::equal(view.begin(), view.end(), bytes.begin(), bytes.end()) ? "new bytes;" : "stale bytes;";
        text += view.data() == storage ? "same storage;" : "new storage;";
        std::vector<uint8_t> copy;
        texture->GetRawTextureData(copy);
        text += copy == bytes ? "copy agrees" : "copy differs";
        return pelmar::NewString(text);
    }
    static ZeltoEngine::RenderTexture* MakeRenderTexture(int32_t width, int32_t height)
    {
        auto* texture = reinterpret_cast<ZeltoEngine::RenderTexture*>(
            pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::RenderTexture>()));
        texture->Construct(width, height, 24);
        return texture;
    }

    // A material by resource path: "none", or its name after the port set
    // a colour, a vector and a float on it.
    static PelmarString* Material(PelmarString* path)
    {
        std::shared_ptr<tavrin::compositing::Material> material = Live().graphics.LoadMaterial(pelmar::ToUtf8(path));
        if (material == nullptr)
            return pelmar::NewString("none");
        material->SetColor("_Color", Color{0.25f, 0.5f, 0.75f, 1.0f});
        material->SetVector("_BoundingBox", Vector4{1.0f, 2.0f, 3.0f, 4.0f});
        material->SetFloat("_Amount", 0.5f);
        material->SetInt("_Count", 3);
        auto* script = static_cast<ScriptMaterial*>(material.get())->Script();
        return script->base.GetName();
    }

    // The scene over script objects: made, parented, laid out, given
    // cameras, renderers, meshes and behaviours, hidden and destroyed.
    static PelmarString* Scene()
    {
        ScriptGraphics& scene = Live().graphics;
        std::string text;
        SceneObject& pipe = scene.CreateGameObject("Pipe");
        SceneObject& child = scene.CreateGameObject("Child");
        child.SetParent(&pipe);
        text += std::string(pipe.GetName()) + (pipe.IsAlive() ? " alive;" : " dead;");
        text += pipe.GetInstanceID() < 0 ? "made at run time;" : "from a file;";
        text += scene.Find("Pipe") == &pipe ? "found;" : "not found;";
        text += pipe.FindChild("Child") == &child && child.GetParent() == &pipe ? "child;" : "no child;";
        text += std::to_string(pipe.GetChildren().size()) + " children;";
        pipe.SetLayer(11);
        pipe.SetLocalPosition(Vector3{1.0f, 2.0f, 3.0f});
        pipe.Translate(Vector3{1.0f, 0.0f, 0.0f});
        const Vector3 at = pipe.GetLocalPosition();
        text.append("layer ").append(std::to_string(pipe.GetLayer())).append(" at ").append(Format(at.x));
        text.append(",").append(Format(at.y)).append(",").append(Format(at.z)).append(";");
        pipe.SetLocalScale(Vector3{2.0f, 4.0f, 1.0f});
        text.append("scale ").append(Format(pipe.GetLocalScale().y)).append(";");

        SceneCamera* camera = pipe.AddCamera();
        camera->SetCullingMask(1 << 11);
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(5.0f);
        camera->SetClearFlags(kClearSolidColor);
        text += pipe.GetSceneCamera() == camera && pipe.GetCamera() == camera ? "camera;" : "no camera;";
        text.append("mask ").append(std::to_string(camera->GetCullingMask()));
        text.append(camera->GetOrthographic() ? " ortho " : " persp ").append(Format(camera->GetOrthographicSize()));
        text.append(" clear ").append(std::to_string(camera->GetClearFlags())).append(";");
        text += child.GetCameraInParent() == camera ? "child sees camera;" : "child blind;";

        // (Renderers wait for the engine's mesh renderer class.)
        MeshFilter* filter = child.AddMeshFilter();
        std::shared_ptr<Mesh> mesh = scene.CreateMesh();
        const Vector3 vertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        const int32_t triangles[] = {0, 1, 2};
        const Vector2 uv[] = {{0, 0}, {1, 0}, {0, 1}};
        mesh->SetVertices(vertices);
        mesh->SetTriangles(triangles);
        mesh->SetUV(uv);
        filter->SetMesh(mesh);
        text += filter->GetMesh() == mesh && child.GetMeshFilter() == filter && &filter->GetGameObject() == &child
                    ? "mesh;"
                    : "no mesh;";
        text += mesh->GetUV().size() == 3 && mesh->GetUV()[1] == Vector2{1, 0} ? "uv;" : "no uv;";

        std::string& log = Live().log;
        log.clear();
        pipe.AddBehaviour(std::make_unique<LoggingBehaviour>(log));
        text += std::to_string(pipe.GetBehaviours().size()) + " behaviour " + log;
        pipe.SetActive(false);
        text += child.IsActiveInHierarchy() ? "child active;" : "child inactive;";
        text += scene.Find("Pipe") == nullptr ? "hidden from find;" : "still found;";
        pipe.SetActive(true);
        scene.Destroy(pipe);
        text += !pipe.IsAlive() && !child.IsAlive() ? "destroyed" : "still alive";
        return pelmar::NewString(text);
    }

    static void LogError(PelmarString* message) { Live().graphics.LogError(pelmar::ToUtf8(message)); }

    // The object's own renderer and camera as its view finds them now, by
    // the engine instance ID; the renderer found is switched to `enabled`.
    static PelmarString* ComponentViews(ZeltoEngine::GameObject* object, bool enabled)
    {
        ScriptGameObject* view = Live().graphics.ViewOf(object);
        std::string text = "renderer ";
        if (auto* renderer = static_cast<ScriptMeshRenderer*>(view->GetOwnRenderer()))
        {
            text += std::to_string(renderer->Script()->base.base.GetInstanceID());
            renderer->SetEnabled(enabled);
        }
        else
            text += "none";
        text += ";camera ";
        auto* camera = static_cast<ScriptCamera*>(view->GetSceneCamera());
        text += camera != nullptr ? std::to_string(camera->Script()->base.base.base.GetInstanceID()) : "none";
        text += view->GetCamera() == camera ? "" : " (two views)";
        return pelmar::NewString(text);
    }

    // A behaviour on a host component of the object: its messages as the
    // engine sends them to the host, then the host destroyed.
    static ScriptBehaviourHost* Host(ZeltoEngine::GameObject* object)
    {
        auto* host = object->AddComponent<ScriptBehaviourHost>();
        host->Attach(std::make_unique<LoggingBehaviour>(Live().log), Live().scene.CreateGameObject("Hosted"), true);
        return host;
    }
    static void SetHostedEnabled(ScriptBehaviourHost* host, bool enabled) { host->Hosted()->SetEnabled(enabled); }
};

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    if (!ZeltoEngine::ImportCoreModuleClasses(registration) || !ZeltoEngine::ImportGraphicsClasses(registration) ||
        !ZeltoEngine::ImportMeshClasses(registration) || !ZeltoEngine::ImportCameraClasses(registration) ||
        !ZeltoEngine::ImportRendererClasses(registration))
        return registration.Result();
    RegisterCompositingScriptClasses(registration);
    registration.Class<CompositingProbe>()
        .Method<&CompositingProbe::Start>("Start")
        .Method<&CompositingProbe::StopHooks>("StopHooks")
        .Method<&CompositingProbe::Stop>("Stop")
        .Method<&CompositingProbe::Log>("Log")
        .Method<&CompositingProbe::Watch>("Watch")
        .Method<&CompositingProbe::Objects>("Objects")
        .Method<&CompositingProbe::Textures>("Textures")
        .Method<&CompositingProbe::UploadTextures>("UploadTextures")
        .Method<&CompositingProbe::RawTextureViews>("RawTextureViews")
        .Method<&CompositingProbe::Material>("Material")
        .Method<&CompositingProbe::LogError>("LogError")
        .Method<&CompositingProbe::ComponentViews>("ComponentViews")
        .Method<&CompositingProbe::Scene>("Scene")
        .Method<&CompositingProbe::Host>("Host")
        .Method<&CompositingProbe::SetHostedEnabled>("SetHostedEnabled");
    return registration.Result();
}
} // namespace tavrin::compositing::probes
