// The face-following components as the engine runs them: behaviours of the
// components' assembly on game objects of a booted core module, the bridge's
// assembly beside them, a frame provider the host owns and a scripted face
// tracker (ScriptTestHost). The game loop binds the tracker on the host's
// message, each Update takes a snapshot, and LateUpdate places or parks the
// registered objects through the engine's transforms.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "MakeupScripts/Generators/LipAnalysis.h"
#include "MakeupScripts/LumoraCore/Tests/ScriptTestHost.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/VirtualFileSystem/ApplicationPaths.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace FaceFollowEngineTestsFile
{
using coremoduletest::CoreModuleTest;

constexpr const char kComponents[] = "TavrinMakeupComponents.dll";

class FaceFollowEngineTest : public CoreModuleTest
{
public:
    static void SetUpTestSuite()
    {
        CoreModuleTest::SetUpTestSuite();
        std::filesystem::copy_file(MAKEUP_COMPONENTS_ASSEMBLY, Managed() / kComponents);
        std::filesystem::copy_file(LUMORA_CORE_ASSEMBLY, Managed() / "LumoraCore.dll");
    }

protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
        TavrinTestHost_UseTracker(0, 1);
        m_Provider = TavrinTestHost_NewProvider();
    }
    void TearDown() override
    {
        // The components go first (OnDestroy frees their trackers), then
        // the provider they observed.
        for (RediZizudezor* behaviour : m_Behaviours)
            DestroyObjectHighLevel_Internal(behaviour);
        CoreModuleTest::TearDown();
        TavrinTestHost_StopProducer();
        TavrinTestHost_DeleteProvider(m_Provider);
        TavrinTestHost_UseTracker(1, 0);
        TavrinTestHost_RestoreDataBundle();
    }

    ScriptingClassPtr Component(const char* name)
    {
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), kComponents);
        EXPECT_NE(assembly, nullptr);
        if (assembly == nullptr)
            return nullptr;
        return scripting_class_from_name(reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly)), "",
                                         name);
    }
    RediZizudezor* Attach(GameObject* go, const char* className)
    {
        RediZizudezor* behaviour = Object::Produce<RediZizudezor>();
        behaviour->Reset();
        EXPECT_TRUE(behaviour->SetScriptClass(Component(className), 0)) << className;
        go->AddComponentInternal(behaviour);
        m_Behaviours.push_back(behaviour);
        return behaviour;
    }
    Outcome Run(RediZizudezor* behaviour, const char* className, const char* method, int count = 0,
                const Arguments& arguments = nullptr)
    {
        Outcome outcome = Call(Component(className), method, count, Scripting::ScriptingWrapperFor(behaviour), arguments);
        EXPECT_FALSE(outcome.Raised()) << className << "." << method << ": " << MessageOf(outcome);
        return outcome;
    }

    void* m_Provider = nullptr;
    std::vector<RediZizudezor*> m_Behaviours;
};

TEST_F(FaceFollowEngineTest, ObjectsAreParkedUntilTheFaceIsTrackedThenFollowIt)
{
    GameObject* trackerObject = Make("Tracker");
    RediZizudezor* tracker = Attach(trackerObject, "Tracker");
    RediZizudezor* loop = Attach(Make("GameLoop"), "GameLoop");
    RediZizudezor* controllables = Attach(Make("ControllableObjects"), "ControllableObjects");
    GameObject* part = Make("Lips element");
    part->QueryComponent<Transform>()->SetPosition(Vector3f(0.5f, 0.0f, 0.0f));

    Run(tracker, "Tracker", "Awake");
    Run(loop, "GameLoop", "Start");
    Run(controllables, "ControllableObjects", "Start");
    ScriptingObjectPtr partWrapper = Scripting::ScriptingWrapperFor(part);
    Run(controllables, "ControllableObjects", "Add", 1, [&](ScriptingArguments& a) { a.AddObject(partWrapper); });
    Run(controllables, "ControllableObjects", "Add", 1, [&](ScriptingArguments& a) { a.AddObject(partWrapper); });
    EXPECT_EQ(Unboxed<int32_t>(Run(controllables, "ControllableObjects", "get_Count").result), 1);

    // No provider yet: nothing is tracked, the object is parked and hidden.
    Run(loop, "GameLoop", "Update");
    Run(controllables, "ControllableObjects", "LateUpdate");
    Vector3f parked = part->QueryComponent<Transform>()->GetPosition();
    EXPECT_EQ(parked.x, -10000.0f);
    EXPECT_EQ(parked.y, -10000.0f);
    EXPECT_FALSE(part->IsSelfActive());

    // The host's message binds the tracker to its provider.
    const std::string address = std::to_string(reinterpret_cast<intptr_t>(m_Provider));
    Run(loop, "GameLoop", "SetFrameProviderPointer", 1, [&](ScriptingArguments& a) { a.AddString(address.c_str()); });
    EXPECT_EQ(TavrinTestHost_ObserverCount(m_Provider), 1);
    bool tracked = false;
    for (int i = 0; i < 400 && !tracked; ++i)
    {
        TavrinTestHost_AddFrame(m_Provider, 32, 24, 1);
        Run(loop, "GameLoop", "Update");
        tracked = Unboxed<bool>(Run(tracker, "Tracker", "get_IsTrackOk").result);
        if (!tracked)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(tracked);
    // The compositing's lip-gloss filter reads the lips through the
    // tracker's lip-point source, handed out by address.
    const tavrin::makeup::LipPointSource* lipPoints = nullptr;
    Run(tracker, "Tracker", "LipPointsAt", 1,
        [&](ScriptingArguments& a) { a.AddInt64(reinterpret_cast<int64_t>(&lipPoints)); });
    ASSERT_NE(lipPoints, nullptr);
    EXPECT_TRUE(lipPoints->IsTrackOk());
    Run(controllables, "ControllableObjects", "LateUpdate");
    EXPECT_TRUE(part->IsSelfActive());
    const Vector3f placed = part->QueryComponent<Transform>()->GetPosition();
    EXPECT_FLOAT_EQ(placed.x, 0.5f);
    EXPECT_FLOAT_EQ(placed.y, 0.0f);
    EXPECT_FLOAT_EQ(placed.z, 0.0f);
    const Vector3f scale = part->QueryComponent<Transform>()->GetLocalScale();
    EXPECT_FLOAT_EQ(scale.x, 1.0f);
    EXPECT_FLOAT_EQ(scale.z, -1.0f);

    // A second message re-binds: still one tracker on the provider.
    Run(loop, "GameLoop", "SetFrameProviderPointer", 1, [&](ScriptingArguments& a) { a.AddString(address.c_str()); });
    EXPECT_EQ(TavrinTestHost_ObserverCount(m_Provider), 1);
    Run(controllables, "ControllableObjects", "Remove", 1, [&](ScriptingArguments& a) { a.AddObject(partWrapper); });
    EXPECT_EQ(Unboxed<int32_t>(Run(controllables, "ControllableObjects", "get_Count").result), 0);

    // The tracker component destroyed before the others: its tracker leaves
    // the provider, and the loop and the controllables stop reaching it (the
    // sanitizers report any use of its freed native half).
    Run(controllables, "ControllableObjects", "Add", 1, [&](ScriptingArguments& a) { a.AddObject(partWrapper); });
    DestroyObjectHighLevel_Internal(tracker);
    m_Behaviours.erase(m_Behaviours.begin());
    EXPECT_EQ(TavrinTestHost_ObserverCount(m_Provider), 0);
    Run(loop, "GameLoop", "Update");
    Run(loop, "GameLoop", "SetFrameProviderPointer", 1, [&](ScriptingArguments& a) { a.AddString(address.c_str()); });
    EXPECT_EQ(TavrinTestHost_ObserverCount(m_Provider), 0);
    Run(controllables, "ControllableObjects", "LateUpdate");
    EXPECT_TRUE(part->IsSelfActive()); // untouched without a tracker
}
// The makeup mesh on an element's mesh object, with the fixture face tracker
// behind the tracker component: nothing is shown before the face is
// tracked; once it is, the object's mesh filter shows an engine mesh holding
// the lips generator's output (its 184 vertices, triangles and one texture
// coordinate per vertex, in the face's own coordinates); a frame without a
// face keeps that mesh.
TEST_F(FaceFollowEngineTest, TheMakeupMeshShowsTheLipsOfTheTrackedFace)
{
    char pattern[] = "/tmp/makeup-mesh-engine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ASSERT_EQ(TavrinTestHost_UseFixtureDataFolder(folder.c_str()), 1);
    TavrinTestHost_UseTracker(1, 0);

    RediZizudezor* tracker = Attach(Make("Tracker"), "Tracker");
    Run(tracker, "Tracker", "Awake");
    Run(tracker, "Tracker", "SetTrackerConfigFile", 1, [](ScriptingArguments& a) { a.AddString("tracker.cfg"); });
    GameObject* lips = Make("Mesh_lips");
    MeshFilter* filter = Object::Produce<MeshFilter>();
    filter->Reset();
    lips->AddComponentInternal(filter);
    RediZizudezor* mesh = Attach(lips, "MakeupMesh");
    Run(mesh, "MakeupMesh", "SetMeshType", 1, [](ScriptingArguments& a) { a.AddString("lipstick"); });

    // Not tracked yet: the filter is left alone.
    Run(tracker, "Tracker", "UpdateData");
    Run(mesh, "MakeupMesh", "LateUpdate");
    EXPECT_EQ(static_cast<Mesh*>(filter->GetSharedMesh()), nullptr);

    const int64_t address = static_cast<int64_t>(reinterpret_cast<intptr_t>(m_Provider));
    Run(tracker, "Tracker", "SetFrameProvider", 1, [&](ScriptingArguments& a) { a.AddInt64(address); });
    TavrinTestHost_StartProducer(m_Provider, 320, 240, 1, 2000);
    bool tracked = false;
    for (int i = 0; i < 600 && !tracked; ++i)
    {
        Run(tracker, "Tracker", "UpdateData");
        tracked = Unboxed<bool>(Run(tracker, "Tracker", "get_IsTrackOk").result);
        if (!tracked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TavrinTestHost_StopProducer();
    ASSERT_TRUE(tracked);
    Run(mesh, "MakeupMesh", "LateUpdate");
    Mesh* shown = static_cast<Mesh*>(filter->GetSharedMesh());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetVertexCount(), 184u);
    EXPECT_EQ(Unboxed<int32_t>(Run(mesh, "MakeupMesh", "get_VertexCount").result), 184);
    EXPECT_GT(shown->GetIndexCount(), 0u);
    EXPECT_TRUE(shown->GetVertexData().HasChannel(kChannelTexCoord0));
    // Face-relative: centimetres around the face's origin, not the pose.
    const AABB bounds = shown->GetLocalAABB();
    EXPECT_LT(SqrMagnitude(bounds.GetExtent()), 0.2f * 0.2f);
    EXPECT_GT(SqrMagnitude(bounds.GetExtent()), 0.001f * 0.001f);

    // A frame without a face: the filter keeps the same, unchanged mesh.
    const Vector3f before = shown->GetVertexBegin()[0];
    for (int i = 0; i < 200 && Unboxed<bool>(Run(tracker, "Tracker", "get_IsTrackOk").result); ++i)
    {
        TavrinTestHost_AddFrame(m_Provider, 320, 240, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Run(tracker, "Tracker", "UpdateData");
    }
    ASSERT_FALSE(Unboxed<bool>(Run(tracker, "Tracker", "get_IsTrackOk").result));
    Run(mesh, "MakeupMesh", "LateUpdate");
    EXPECT_EQ(static_cast<Mesh*>(filter->GetSharedMesh()), shown);
    EXPECT_EQ(shown->GetVertexCount(), 184u);
    EXPECT_EQ(shown->GetVertexBegin()[0], before);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
// The OBJ files in a folder.
size_t ObjFilesIn(const std::filesystem::path& folder)
{
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        count += entry.path().extension() == ".obj";
    return count;
}

// The debug switches of the makeup mesh, as the scene data gives them: a
// mesh object woken before the scene holds the switches shows the lips
// and nothing else; one woken after gets a sphere child on every vertex of
// the shown mesh (named by index, scaled 0.002, following the vertices
// frame by frame). Its export needs the application's persistent data
// folder, which this host (no engine file system) does not give: the
// export then writes nothing rather than a file where the process runs.
// What the export writes is checked through the try-on (TryOnTests).
TEST_F(FaceFollowEngineTest, TheSceneSwitchesPutSpheresOnTheVerticesOfTheShownMesh)
{
    char pattern[] = "/tmp/makeup-mesh-debug-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    ASSERT_EQ(TavrinTestHost_UseFixtureDataFolder(folder.c_str()), 1);
    TavrinTestHost_UseTracker(1, 0);
    ASSERT_TRUE(GetPersistentDataPathApplicationSpecific().empty());
    const size_t objFilesBefore = ObjFilesIn(std::filesystem::current_path());

    RediZizudezor* tracker = Attach(Make("Tracker"), "Tracker");
    Run(tracker, "Tracker", "Awake");
    Run(tracker, "Tracker", "SetTrackerConfigFile", 1, [](ScriptingArguments& a) { a.AddString("tracker.cfg"); });
    // A named material on the renderer, as the compositing gives its mesh
    // objects, so that nothing but the folder stands in the export's way.
    Material* material = Object::Produce<Material>();
    material->Reset();
    material->SetName("LipsColour");
    auto meshObject = [&](const char* name) {
        GameObject* object = Make(name);
        MeshFilter* filter = Object::Produce<MeshFilter>();
        filter->Reset();
        object->AddComponentInternal(filter);
        MeshRenderer* renderer = Object::Produce<MeshRenderer>();
        renderer->Reset();
        object->AddComponentInternal(renderer);
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(PPtr<Material>(material), 0);
        // Added as the effect control adds it: the engine runs its Awake.
        RediZizudezor* mesh = Attach(object, "MakeupMesh");
        Run(mesh, "MakeupMesh", "SetMeshType", 1, [](ScriptingArguments& a) { a.AddString("lipstick"); });
        return std::pair{object, mesh};
    };
    const auto [plainObject, plain] = meshObject("Mesh_lips");
    GameObject* switches = Make("MakeupMeshDebug");
    Make("displayMesh", switches);
    Make("export", switches);
    const auto [debugObject, debug] = meshObject("Mesh_lips_debug");

    const int64_t address = static_cast<int64_t>(reinterpret_cast<intptr_t>(m_Provider));
    Run(tracker, "Tracker", "SetFrameProvider", 1, [&](ScriptingArguments& a) { a.AddInt64(address); });
    TavrinTestHost_StartProducer(m_Provider, 320, 240, 1, 2000);
    bool tracked = false;
    for (int i = 0; i < 600 && !tracked; ++i)
    {
        Run(tracker, "Tracker", "UpdateData");
        tracked = Unboxed<bool>(Run(tracker, "Tracker", "get_IsTrackOk").result);
        if (!tracked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(tracked);
    Run(plain, "MakeupMesh", "LateUpdate");
    Run(debug, "MakeupMesh", "LateUpdate");

    EXPECT_EQ(plainObject->QueryComponent<Transform>()->GetChildrenCount(), 0);
    Transform* debugTransform = debugObject->QueryComponent<Transform>();
    Mesh* shown = static_cast<Mesh*>(debugObject->QueryComponent<MeshFilter>()->GetSharedMesh());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->GetVertexCount(), 184u);
    auto expectSpheresOnTheVertices = [&] {
        ASSERT_EQ(debugTransform->GetChildrenCount(), 184);
        for (int i = 0; i < 184; ++i)
        {
            Transform& sphere = debugTransform->GetChild(i);
            EXPECT_EQ(std::string(sphere.GetGameObject().GetName()), std::to_string(i));
            EXPECT_EQ(sphere.GetLocalPosition(), shown->GetVertexBegin()[i]) << i;
            EXPECT_FLOAT_EQ(sphere.GetLocalScale().x, 0.002f);
        }
    };
    expectSpheresOnTheVertices();

    // Later frames move the spheres with the face; none is added.
    const Vector3f before = shown->GetVertexBegin()[0];
    bool moved = false;
    for (int i = 0; i < 200 && !moved; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Run(tracker, "Tracker", "UpdateData");
        if (!Unboxed<bool>(Run(tracker, "Tracker", "get_IsTrackOk").result))
            continue;
        Run(debug, "MakeupMesh", "LateUpdate");
        moved = !(shown->GetVertexBegin()[0] == before);
    }
    TavrinTestHost_StopProducer();
    expectSpheresOnTheVertices();
    EXPECT_EQ(ObjFilesIn(std::filesystem::current_path()), objFilesBefore);

    DestroySingleObject(material);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
} // namespace FaceFollowEngineTestsFile
