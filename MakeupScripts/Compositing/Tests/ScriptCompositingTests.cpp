// The compositing's script side on a booted core module: its graphics
// ports, camera hooks and behaviour host driven by script code (the probe
// assembly, CompositingScriptProbes.cpp) over engine cameras, game objects,
// textures and a material the resource index lists, with the engine's
// camera callbacks fired the way the render loop fires them.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <set>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptCompositingTestsFile
{
using coremoduletest::CoreModuleTest;

// Both names serve twice: as the file name the assembly is copied to, and as the name it is later
// opened by.
constexpr const char kProbes[] = "CompositingScriptTests.dll";
constexpr const char kComponents[] = "TavrinCompositingComponents.dll";

// Builds a shader's runtime form straight from its parsed form. It is installed as a hook together
// with DestroyForm, and the two must stay a pair, since DestroyForm deletes what this creates.
ZezadoDad::IntShader* BuildKeepingEmpty(Shader& shader)
{
    return ZezadoDad::IntShader::CreateFromSerializedShader(*shader.GetParsedForm());
}
void DestroyForm(ZezadoDad::IntShader* form) { ZELTO_DELETE(form, kMemShader); }

// Base for tests that drive engine objects through the probe's static script methods. Most probes
// return a string with one entry per step, so a single comparison checks both the results and
// their order. The fixture replaces some process-wide state for each test and puts it back
// afterwards.
class ScriptCompositingTest : public CoreModuleTest
{
public:
    static void SetUpTestSuite()
    {
        CoreModuleTest::SetUpTestSuite();
        // copy_file without options fails when the target exists, so this works once per managed
        // folder and belongs in the suite's set-up, not in that of each test.
        std::filesystem::copy_file(COMPOSITING_SCRIPT_TEST_ASSEMBLY, Managed() / kProbes);
        std::filesystem::copy_file(COMPOSITING_COMPONENTS_ASSEMBLY, Managed() / kComponents);
    }

protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
        // Each pair is linked in both directions, native type to script class and script class to
        // native type. A test that hands out or creates wrappers of other types, such as renderers
        // or meshes, has to add those links itself.
        const std::pair<const Zelto::Type*, const char*> links[] = {
            {TypeOf<Camera>(), "Camera"},        {TypeOf<Texture2D>(), "Texture2D"}, {TypeOf<Material>(), "Material"},
            {TypeOf<Shader>(), "Shader"},        {TypeOf<RenderTexture>(), "RenderTexture"}};
        for (const auto& [type, name] : links)
        {
            Scripting::SetScriptingWrapperClassForNativeType(type, CoreClass("ZeltoEngine", name));
            scripting_class_set_zeltoclassinformation(CoreClass("ZeltoEngine", name), type);
        }
        // The form hooks and the color space outlive a test, so the old values are kept for
        // TearDown to restore.
        m_PreviousHooks = Shader::GetRuntimeFormHooks();
        m_PreviousColorSpace = GetActiveColorSpace();
        SetActiveColorSpace(0);
        Shader::RuntimeFormHooks hooks;
        hooks.build = &BuildKeepingEmpty;
        hooks.destroy = &DestroyForm;
        Shader::SetRuntimeFormHooks(hooks);
        // The snapshot must precede the probe's Start: whatever appears after it counts as made by
        // the test and is destroyed in TearDown.
        m_Before = Existing();
        m_Resources = Object::Produce<ResourceManager>();
        m_Resources->Reset();
        SetManagerPtrInContext(ManagerContext::kResourceManager, m_Resources);
        // Runs last, so script code starts with the wrapper links, form hooks and resource manager
        // already in place.
        const Outcome started = Probe("Start", 0);
        ASSERT_FALSE(started.Raised()) << MessageOf(started);
    }
    // Undoes SetUp roughly in reverse. Script code is stopped first, while its objects still
    // exist; then cameras, leftovers and listed assets go; and the managers and global settings
    // are put back before the base class shuts down.
    void TearDown() override
    {
        Probe("Stop", 0);
        m_Cameras.DestroyAll();
        DestroyWhatScriptCodeMade();
        // IDs are looked up again because a listed object may already be gone. The material of the
        // resource test is removed with the leftovers above, while its shader, a type Existing
        // does not collect, is still here to destroy.
        for (int32_t id : m_Objects)
            if (Object* object = Object::IDToPointer(id))
            {
                object->MainThreadCleanup();
                DestroySingleObject(object);
            }
        // The context lets go of the manager before it is deleted, so nothing can look up a dead
        // one.
        SetManagerPtrInContext(ManagerContext::kResourceManager, nullptr);
        DestroySingleObject(m_Resources);
        // Restored only now, so the hooks that built the test's shader forms are still installed
        // while those shaders are destroyed.
        Shader::SetRuntimeFormHooks(m_PreviousHooks);
        SetActiveColorSpace(m_PreviousColorSpace);
        CoreModuleTest::TearDown();
    }

    // The game objects and assets alive now, by instance ID.
    static std::set<int32_t> Existing()
    {
        // Holds IDs and not pointers: an ID can still be looked up after its object has died, and
        // the result is then null.
        std::set<int32_t> ids;
        for (const Zelto::Type* type : {TypeOf<GameObject>(), TypeOf<Texture>(), TypeOf<Mesh>(), TypeOf<Material>()})
        {
            dynamic_array<Object*> objects(kMemTempAlloc);
            Object::FindObjectsOfType(type, objects);
            for (Object* object : objects)
                ids.insert(object->GetInstanceID());
        }
        return ids;
    }
    // What script code made during the test (objects the compositing
    // created, with their behaviour hosts; textures, meshes) goes with the
    // test: a behaviour left behind would be updated under the next test's
    // runtime.
    void DestroyWhatScriptCodeMade()
    {
        // Existing returns a set of its own, so destroying objects inside the loop does not
        // disturb the iteration.
        for (int32_t id : Existing())
        {
            if (m_Before.count(id) != 0)
                continue;
            // An object from the list can be gone by its turn, for instance a child destroyed
            // along with its root earlier in this loop.
            Object* object = Object::IDToPointer(id);
            if (object == nullptr)
                continue;
            if (auto* gameObject = dynamic_cast<GameObject*>(object))
            {
                // Roots take their children along.
                Transform* transform = gameObject->QueryComponent<Transform>();
                if (transform == nullptr || transform->GetParent() == nullptr)
                    DestroyObjectHighLevel_Internal(gameObject);
            }
        }
        // The second pass takes a fresh list. It catches new objects under a parent that was there
        // before the test, which the first pass skips as non-roots, and the textures, meshes and
        // materials. Those assets wait until now so that the root objects using them are gone
        // first.
        for (int32_t id : Existing())
            if (m_Before.count(id) == 0)
                if (Object* object = Object::IDToPointer(id))
                {
                    if (dynamic_cast<GameObject*>(object) != nullptr)
                        DestroyObjectHighLevel_Internal(object);
                    else
                    {
                        object->MainThreadCleanup();
                        DestroySingleObject(object);
                    }
                }
    }

    // Finds the probe class anew on each call, so no class pointer is kept from one test's runtime
    // to the next. If the assembly cannot be opened, the test is marked as failed and null is
    // returned.
    ScriptingClassPtr ProbeClass()
    {
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), kProbes);
        EXPECT_NE(assembly, nullptr);
        if (assembly == nullptr)
            return nullptr;
        return scripting_class_from_name(reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly)),
                                         "Tavrin.Tests", "CompositingProbe");
    }
    // Calls a static probe method, chosen by its name and number of parameters; count must match
    // what arguments adds. A script exception does not end the test here: it comes back in the
    // outcome, and the caller has to check Raised.
    Outcome Probe(const char* name, int count, const Arguments& arguments = nullptr)
    {
        return Call(ProbeClass(), name, count, nullptr, arguments);
    }
    // For probes that return a string. An exception is reported with its class and message, but
    // the test goes on, so the comparison that follows will usually fail too.
    std::string ProbeText(const char* name, int count, const Arguments& arguments = nullptr)
    {
        const Outcome outcome = Probe(name, count, arguments);
        EXPECT_FALSE(outcome.Raised()) << name << ": " << ClassOf(outcome) << ": " << MessageOf(outcome);
        return Text(outcome.result);
    }
    static ScriptingObjectPtr WrapperOf(Object* object) { return Scripting::ScriptingWrapperFor(object); }

    enum Phase
    {
        kPreRender,
        kPostRender
    };
    // Calls the same static script entry points the engine holds in its table of core classes,
    // with the camera's wrapper as the argument. No instance is needed, hence the null.
    Outcome Fire(Phase phase, Camera* camera)
    {
        const CoreScriptingClasses* table = GetCoreScriptingClassesPtr();
        ScriptingMethodPtr entry = phase == kPreRender ? table->camera_FireOnPreRender : table->camera_FireOnPostRender;
        return CallMethod(entry, nullptr, [&](ScriptingArguments& a) { a.AddObject(WrapperOf(camera)); });
    }
    // Stands in for one camera's turn in the render loop: pre-render, then post-render. Nothing is
    // drawn; only the callbacks run.
    void Render(Camera* camera)
    {
        for (Phase phase : {kPreRender, kPostRender})
        {
            const Outcome fired = Fire(phase, camera);
            EXPECT_FALSE(fired.Raised()) << ClassOf(fired) << ": " << MessageOf(fired);
        }
    }

    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::CameraMaker m_Cameras;
    // Instance IDs of assets a test made itself, destroyed front to back. An asset that uses
    // another has to stand before it, as a material before its shader.
    std::vector<int32_t> m_Objects;
    ResourceManager* m_Resources = nullptr;
    std::set<int32_t> m_Before;
    Shader::RuntimeFormHooks m_PreviousHooks{};
    int m_PreviousColorSpace = 0;
};

TEST_F(ScriptCompositingTest, CameraHooksRaiseTheCompositingsCallbacksForItsCamerasOnlyUntilTheyGo)
{
    Camera* watched = m_Cameras.Make("Pass", 3.0f);
    Camera* other = m_Cameras.Make("Elsewhere", 5.0f);
    ASSERT_FALSE(Probe("Watch", 1, [&](ScriptingArguments& a) { a.AddObject(WrapperOf(watched)); }).Raised());
    // Capturing starts before the first render, since the failing handler's message is written
    // while the callbacks run.
    ScopedLogCapture log;
    // The unwatched camera goes first. It was made with 5, so a callback raised for it would put
    // "@5" entries ahead of the expected "@3" ones.
    Render(other);
    Render(watched);
    // The failing handler between the two logging ones cost them nothing,
    // and was logged as a failed callback with its script exception's class
    // and message.
    EXPECT_EQ("pre@3;post@3;", ProbeText("Log", 0));
    bool failureLogged = false;
    for (const std::string& line : log.GetLines())
        failureLogged = failureLogged ||
                        line.find("Camera callback failed: System.InvalidOperationException: pass failed") != std::string::npos;
    EXPECT_TRUE(failureLogged);

    // Reading the log does not clear it. The same text after another render therefore means that
    // no callback arrived once the hooks were stopped.
    ASSERT_FALSE(Probe("StopHooks", 0).Raised());
    Render(watched);
    EXPECT_EQ("pre@3;post@3;", ProbeText("Log", 0));
}

TEST_F(ScriptCompositingTest, ObjectViewsAreOnePerEngineObjectAndFollowTheHierarchy)
{
    Camera* camera = m_Cameras.Make("Filter Camera", 2.0f);
    GameObject* parent = &camera->GetGameObject();
    GameObject* child = Make("Plane", parent);
    // The probe changes the hierarchy while it runs: it detaches the child, attaches it again and
    // hides an object, noting after each step what the views answer.
    const std::string seen = ProbeText("Objects", 2, [&](ScriptingArguments& a) {
        a.AddObject(WrapperOf(child));
        a.AddObject(WrapperOf(parent));
    });
    EXPECT_EQ("Plane;no own camera;parent's camera;detached;reattached;found while hidden;depth 7 off;one view", seen);
    // These look at the engine's side: the depth went from 2 to the 7 that script code set, the
    // camera is enabled again after its "off" step, and the child is back under its parent.
    EXPECT_EQ(7.0f, camera->GetDepth());
    EXPECT_TRUE(camera->GetEnabled());
    EXPECT_EQ(child->QueryComponent<Transform>()->GetParent(), parent->QueryComponent<Transform>());
}

// Tag culling and the passes' camera checks ask an object's view for its
// renderer and camera at every render; what the view answers must follow
// the engine's components: one added after a miss, the same while it
// lives, none once it is destroyed, and a replacement after that.
TEST_F(ScriptCompositingTest, AnObjectsRendererAndCameraViewsFollowItsComponentsAsTheyComeAndGo)
{
    // The fixture does not link these two types. Without the links, script code could not be given
    // proper wrappers for the renderers added below.
    for (const auto& [type, name] : {std::pair{TypeOf<Renderer>(), "Renderer"}, std::pair{TypeOf<MeshRenderer>(), "MeshRenderer"}})
    {
        Scripting::SetScriptingWrapperClassForNativeType(type, CoreClass("ZeltoEngine", name));
        scripting_class_set_zeltoclassinformation(CoreClass("ZeltoEngine", name), type);
    }
    GameObject* object = Make("Tagged");
    // One call both writes and reads: it sets the renderer's enabled state through the view and
    // returns the IDs the views report. The native GetEnabled checks below confirm that the write
    // reached the component.
    const auto views = [&](bool enabled) {
        return ProbeText("ComponentViews", 2, [&](ScriptingArguments& a) {
            a.AddObject(WrapperOf(object));
            a.AddBoolean(enabled);
        });
    };
    // Instance IDs tell a replacement from the component it replaced, which a plain "has a
    // renderer" answer could not do.
    const auto named = [](Object* renderer, Object* camera) {
        return "renderer " + std::to_string(renderer->GetInstanceID()) + ";camera " + std::to_string(camera->GetInstanceID());
    };
    // Asked before any component exists, so that a miss remembered by the view would show up as a
    // wrong answer in the next step.
    EXPECT_EQ("renderer none;camera none", views(true));

    auto* first = dynamic_cast<MeshRenderer*>(AddComponent(*object, TypeOf<MeshRenderer>()));
    auto* firstCamera = dynamic_cast<Camera*>(AddComponent(*object, TypeOf<Camera>()));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(firstCamera, nullptr);
    EXPECT_EQ(named(first, firstCamera), views(false));
    EXPECT_FALSE(first->GetEnabled());
    EXPECT_EQ(named(first, firstCamera), views(true));
    EXPECT_TRUE(first->GetEnabled());

    // Destroys the components only. The game object and its view live on, and that view now has to
    // answer "none" instead of naming a dead component.
    DestroyObjectHighLevel_Internal(first);
    DestroyObjectHighLevel_Internal(firstCamera);
    EXPECT_EQ("renderer none;camera none", views(true));

    // The second pair has new IDs, so a view still holding on to the first pair, or to the miss
    // after it, would give a different string.
    auto* second = dynamic_cast<MeshRenderer*>(AddComponent(*object, TypeOf<MeshRenderer>()));
    auto* secondCamera = dynamic_cast<Camera*>(AddComponent(*object, TypeOf<Camera>()));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(secondCamera, nullptr);
    EXPECT_EQ(named(second, secondCamera), views(false));
    EXPECT_FALSE(second->GetEnabled());
    EXPECT_EQ(named(second, secondCamera), views(true));
    EXPECT_TRUE(second->GetEnabled());
}

TEST_F(ScriptCompositingTest, TexturesLoadExactRawDataAndCamerasKeepTheTargetsSetOnThem)
{
    Camera* camera = m_Cameras.Make("Target Camera", 1.0f);
    ScopedLogCapture log;
    const std::string seen = ProbeText("Textures", 1, [&](ScriptingArguments& a) { a.AddObject(WrapperOf(camera)); });
    // Data that is too short or null is refused and the texture keeps its bytes, hence "same
    // bytes" after the two refusals. The camera's target is then set, read back as the same object
    // and cleared, which is why the native target is null in the end.
    EXPECT_EQ("4x2 format 4;loaded;short refused;null refused;same bytes;same bytes again;bad size null;same target;8x4;screen", seen);
    EXPECT_EQ(nullptr, camera->GetTargetTexture());
}

// Without a device the upload texture's CPU copy is never taken, so every
// frame refreshes it; the port's answers are those of a device run. A
// rectangle then goes up in the whole image, and the call says the rows
// went whole.
TEST_F(ScriptCompositingTest, UploadTexturesStopBeingReadableAfterTheirFirstFrame)
{
    ScopedLogCapture log;
    const std::string seen = ProbeText("UploadTextures", 0, nullptr);
    EXPECT_EQ("4x2 format 4;readable;applied;not readable;applied;rect as rows;outside nothing;short refused;null refused;bad size null", seen);
}

// A read-back hands its bytes on from the texture's kept script array:
// each read refills the same array with the texture's latest bytes.
TEST_F(ScriptCompositingTest, RawTextureViewsShowTheLatestBytesInOneKeptArray)
{
    ScopedLogCapture log;
    const std::string seen = ProbeText("RawTextureViews", 0, nullptr);
    // "new bytes" next to "same storage" is the point: the content changes while the array stays
    // the same object, so a caller that needs the old bytes must copy them before the next read.
    EXPECT_EQ("same bytes;new bytes;same storage;copy agrees", seen);
}

TEST_F(ScriptCompositingTest, MaterialsLoadByResourcePathAndTakePropertiesByName)
{
    Shader* shader = Object::Produce<Shader>();
    shader->GetParsedForm()->m_Name = "Tavrin/Compositing/Color";
    // The property has to be in the parsed form before CreateFromParsedForm runs, because the
    // runtime shader is built from that form through the hooks set in SetUp.
    ZezadoDad::SerializedProperty& color = shader->GetParsedForm()->m_PropInfo.m_Props.emplace_back();
    color.m_Name = "_Color";
    color.m_Type = ZezadoDad::SerializedProperty::kColor;
    shader->CreateFromParsedForm();
    m_Objects.push_back(shader->GetInstanceID());
    Material* material = Material::CreateMaterial(shader, Object::kHideNone);
    material->SetName("Color");
    // Goes to the front so that the material is destroyed before the shader it uses, which was
    // listed first.
    m_Objects.insert(m_Objects.begin(), material->GetInstanceID());
    m_Resources->AddResource("Materials/Color", material->GetInstanceID());

    EXPECT_EQ("Color", ProbeText("Material", 1, [](ScriptingArguments& a) { a.AddString("Materials/Color"); }));
    // Read from the native material, which shows that the script's change reached the listed asset
    // and not a copy. The three values are exact in binary, so equality needs no tolerance.
    const ColorRGBAf set = material->GetColor(ZezadoDad::FastPropertyName("_Color"));
    EXPECT_EQ(0.25f, set.r);
    EXPECT_EQ(0.5f, set.g);
    EXPECT_EQ(0.75f, set.b);
    // An unknown path is an ordinary answer and no exception; ProbeText would report a raised one.
    EXPECT_EQ("none", ProbeText("Material", 1, [](ScriptingArguments& a) { a.AddString("Materials/Missing"); }));
}

TEST_F(ScriptCompositingTest, TheErrorLogIsTheEnginesErrorLine)
{
    ScopedLogCapture log;
    ASSERT_FALSE(Probe("LogError", 1, [](ScriptingArguments& a) { a.AddString("Material not found: x"); }).Raised());
    // Exactly one line is allowed, so an error logged twice fails as well. Being fatal, the check
    // also protects the index below.
    ASSERT_EQ(1u, log.GetLines().size());
    EXPECT_NE(std::string::npos, log.GetLines()[0].find("Material not found: x"));
}

TEST_F(ScriptCompositingTest, TheBehaviourHostForwardsTheEnginesMessagesWhileTheBehaviourIsEnabled)
{
    GameObject* object = Make("Compositing");
    // The probe returns the host component itself. The test keeps it in hosted.result to send
    // messages to it and to switch it on and off.
    const Outcome hosted = Probe("Host", 1, [&](ScriptingArguments& a) { a.AddObject(WrapperOf(object)); });
    ASSERT_FALSE(hosted.Raised()) << MessageOf(hosted);
    // Both entries are there before any message is sent, so awake and enable happen while the
    // behaviour is being hosted.
    EXPECT_EQ("awake;enable;", ProbeText("Log", 0));
    ScriptingClassPtr hostClass = scripting_object_get_class(hosted.result);
    for (const char* message : {"Update", "LateUpdate", "OnPreCull", "OnPostRender"})
        ASSERT_FALSE(Call(hostClass, message, 0, hosted.result).Raised()) << message;
    EXPECT_EQ("awake;enable;update;late;precull;postrender;", ProbeText("Log", 0));
    // Disabled, the behaviour hears nothing until it is enabled again.
    ASSERT_FALSE(Probe("SetHostedEnabled", 2, [&](ScriptingArguments& a) {
                     a.AddObject(hosted.result);
                     a.AddBoolean(false);
                 }).Raised());
    // Called directly, the host's method runs even while disabled and raises nothing. It is the
    // host that must hold the message back, so the log gains only "disable".
    ASSERT_FALSE(Call(hostClass, "Update", 0, hosted.result).Raised());
    EXPECT_EQ("awake;enable;update;late;precull;postrender;disable;", ProbeText("Log", 0));
    ASSERT_FALSE(Probe("SetHostedEnabled", 2, [&](ScriptingArguments& a) {
                     a.AddObject(hosted.result);
                     a.AddBoolean(true);
                 }).Raised());
    // The behaviour was enabled again just before, so its destruction has to report "disable" and
    // then "destroy", in that order.
    DestroyObjectHighLevel_Internal(object);
    // The object is already destroyed, so the fixture's list must not hold on to it.
    m_Created.clear();
    EXPECT_EQ("awake;enable;update;late;precull;postrender;disable;enable;disable;destroy;", ProbeText("Log", 0));
}
TEST_F(ScriptCompositingTest, TheSceneMakesFindsLaysOutAndDestroysScriptObjects)
{
    // The probe creates a mesh and a mesh filter from script code, so these two types need their
    // links before it runs.
    Scripting::SetScriptingWrapperClassForNativeType(TypeOf<MeshFilter>(), CoreClass("ZeltoEngine", "MeshFilter"));
    scripting_class_set_zeltoclassinformation(CoreClass("ZeltoEngine", "MeshFilter"), TypeOf<MeshFilter>());
    Scripting::SetScriptingWrapperClassForNativeType(TypeOf<Mesh>(), CoreClass("ZeltoEngine", "Mesh"));
    const std::string seen = ProbeText("Scene", 0);
    EXPECT_EQ("Pipe alive;made at run time;found;child;1 children;layer 11 at 2,2,3;scale 4;camera;mask 2048 ortho 5 "
              "clear 2;child sees camera;mesh;uv;1 behaviour awake;enable;child inactive;hidden from "
              "find;destroyed",
              seen);
    // The engine destroys the objects at the end of the frame; the probe's
    // views already count them as gone.
    Frame();
}
namespace
{
namespace names = tavrin::compositing::names;

// The makeup scene's compositing part: the reference cameras (disabled, as
// the scene authors them) and the two endpoint objects, then the pipeline
// manager's component on its own object, as the engine adds it.
class PipelineComponentTest : public ScriptCompositingTest
{
protected:
    // The makeup scene's layers, in a tag manager of the test's own.
    void SetUp() override
    {
        // The base set-up comes first. The tag manager is swapped afterwards, but before any test
        // adds the pipeline component, whose Awake already needs the layers.
        ScriptCompositingTest::SetUp();
        m_PreviousTags = GetManagerPtrFromContext(ManagerContext::kTagManager);
        m_Tags = Object::Produce<TagManager>();
        m_Tags->Reset();
        const std::pair<uint32_t, std::string_view> layers[] = {
            {8, "Makeup"},           {9, "FaceMesh"},          {10, names::kVideoLayer}, {11, names::kFilterLayer},
            {12, names::kColorLayer}, {13, names::kMaskLayer}, {14, names::kBlendLayer}, {15, names::kDisplayLayer}};
        // A string_view need not end in a zero byte, so the name passes through a std::string
        // before c_str is taken.
        for (const auto& [index, name] : layers)
            m_Tags->RegisterLayer(index, core::string(std::string(name).c_str(), kMemString));
        SetManagerPtrInContext(ManagerContext::kTagManager, m_Tags);
    }
    // The component goes first, while the test's layers and the script runtime are still there.
    // The earlier tag manager is then put back before the test's own is deleted.
    void TearDown() override
    {
        // A test may have destroyed the component itself. The pointer is therefore only compared
        // with what its ID finds now, and used only if the two agree.
        if (m_Component != nullptr && Object::IDToPointer(m_ComponentID) == m_Component)
            DestroyObjectHighLevel_Internal(m_Component);
        SetManagerPtrInContext(ManagerContext::kTagManager, m_PreviousTags);
        DestroySingleObject(m_Tags);
        ScriptCompositingTest::TearDown();
    }

    // Makes all 15 reference cameras, disabled. An enabled one without a target texture would be
    // counted as a screen camera and break the check for exactly one.
    void MakeReferenceCameras()
    {
        for (std::string_view name :
             {names::kRefBlurCamera, names::kRefColorCamera, names::kRefMaskLayerCamera, names::kRefMultiplyCamera,
              names::kRefNormalCamera, names::kRefOverlayCamera, names::kRefSecondGlobalCamera, names::kRefSharedCamera,
              names::kRefSoftLightCamera, names::kRefMaskCamera, names::kRefMeshMultiplyCamera,
              names::kRefMeshNormalCamera, names::kRefMeshOverlayCamera, names::kRefMeshScreenCamera,
              names::kRefMeshSoftLightCamera})
            m_Cameras.Make(std::string(name).c_str())->SetEnabled(false);
    }
    // Follows the steps of adding a script component by hand. Adding it runs the script's Awake at
    // once, so everything Awake looks up by name, such as cameras, endpoint objects and layers,
    // must exist before this call.
    RediZizudezor* AddPipelineManager()
    {
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), kComponents);
        EXPECT_NE(assembly, nullptr);
        ScriptingClassPtr klass = scripting_class_from_name(
            reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly)), "", "PipelineManager");
        EXPECT_NE(klass, nullptr);
        GameObject* object = Make("Pipeline Manager");
        RediZizudezor* behaviour = Object::Produce<RediZizudezor>();
        behaviour->Reset();
        // The class is set before the component joins the object; otherwise there would be no
        // script for Awake to run on.
        EXPECT_TRUE(behaviour->SetScriptClass(klass, 0));
        object->AddComponentInternal(behaviour);
        m_Component = behaviour;
        m_ComponentID = behaviour->GetInstanceID();
        m_Class = klass;
        return behaviour;
    }
    // Calls a parameterless message on the component's script object. The engine's own loop does
    // not run here, so tests send Start, Update and LateUpdate themselves and in that order.
    Outcome Send(const char* message)
    {
        return Call(m_Class, message, 0, Scripting::ScriptingWrapperFor(m_Component));
    }
    static int ChildCount(GameObject* object) { return object->QueryComponent<Transform>()->GetChildrenCount(); }

    RediZizudezor* m_Component = nullptr;
    // Kept beside the pointer so that TearDown can tell whether the component still lives without
    // touching it.
    int32_t m_ComponentID = 0;
    ScriptingClassPtr m_Class = nullptr;
    Object* m_PreviousTags = nullptr;
    TagManager* m_Tags = nullptr;
};
} // namespace

TEST_F(PipelineComponentTest, AwakeMakesBothEndpointsAndStartShowsTheVideoOnTheDisplay)
{
    MakeReferenceCameras();
    // Both endpoints are made before the component is added, because its Awake looks for them by
    // name.
    GameObject* video = Make(std::string(names::kVideoObject).c_str());
    GameObject* display = Make(std::string(names::kDisplayObject).c_str());
    ScopedLogCapture log;
    AddPipelineManager();
    // The video's upload camera hangs under the video object, disabled (the
    // raw input renders it on demand); the display's camera, the one
    // enabled camera (the reference cameras are all disabled), renders to
    // the screen.
    ASSERT_EQ(1, ChildCount(video));
    GameObject& upload = video->QueryComponent<Transform>()->GetChild(0).GetGameObject();
    ASSERT_NE(nullptr, upload.QueryComponent<Camera>());
    EXPECT_FALSE(upload.QueryComponent<Camera>()->GetEnabled());
    for (const char* message : {"Start", "Update", "LateUpdate"})
    {
        const Outcome sent = Send(message);
        EXPECT_FALSE(sent.Raised()) << message << ": " << MessageOf(sent);
    }
    // Searches all cameras alive and not just the display's children, so a pass camera left
    // enabled without a target would be caught too. An empty target texture means that the camera
    // draws to the screen.
    std::vector<Camera*> screenCameras;
    dynamic_array<Object*> cameras(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Camera>(), cameras);
    for (Object* object : cameras)
    {
        auto* camera = static_cast<Camera*>(object);
        if (camera->GetEnabled() && camera->GetTargetTexture() == nullptr)
            screenCameras.push_back(camera);
    }
    EXPECT_EQ(1u, screenCameras.size());
    // Looks for the phrase the pipeline logs when it cannot run; the next test expects the same
    // words.
    for (const std::string& line : log.GetLines())
        EXPECT_EQ(std::string::npos, line.find("stays off")) << line;
    // The component goes first: its endpoints' behaviours end with it, and
    // the scene's objects can go after.
    DestroyObjectHighLevel_Internal(m_Component);
    DestroyObjectHighLevel_Internal(video);
    DestroyObjectHighLevel_Internal(display);
}

TEST_F(PipelineComponentTest, WithoutTheEndpointObjectsThePipelineSaysSoAndStaysOff)
{
    MakeReferenceCameras();
    ScopedLogCapture log;
    AddPipelineManager();
    // With nothing to work on, the messages must still pass without an exception: the pipeline
    // reports the problem in the log and ignores the frames that follow.
    for (const char* message : {"Start", "Update", "LateUpdate"})
        EXPECT_FALSE(Send(message).Raised()) << message;
    bool said = false;
    for (const std::string& line : log.GetLines())
        said = said || line.find("stays off") != std::string::npos;
    EXPECT_TRUE(said);
}
} // namespace ScriptCompositingTestsFile
