/*
 * Drives scene loading, merging, unloading and completion end to end against a small data folder
 * written afresh for each fixture test. A load is queued with LoadAsync, moved on by pumping the
 * preload manager from the test's own loop, and read back through the scene manager and the object
 * registry. The scene manager, the preload manager and the callback lists are global, so what a
 * test registers has to come out again before the next one. Later parts patch links inside a
 * written scene file to check their repair, and record through static probes what the completion
 * callbacks can see. The last test builds a scene by hand and needs no files.
 */
#include "Runtime/SceneManager/SceneManager.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/UnloadUnusedAssetsOperation.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/LoadSceneOperation.h"
#include "Runtime/SceneManager/PreloadData.h"
#include "Runtime/SceneManager/Tests/SceneFileLinks.h"
#include "Runtime/SceneManager/Tests/SceneLoadingTest.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/PersistentManagerPreloadServices.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"
#include "Tools/DataFolderWriter/DataFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

// A level manager class for the scenes of these tests.
class TestLevelSettings : public LevelGameManager
{
    // Adds no data and no behaviour: the unused-asset test just needs a concrete level manager
    // type that can fill a scene's manager slot and can also be produced loose.
    ZELTO_DECLARE_OBJECT(TestLevelSettings, LevelGameManager)
public:
    TestLevelSettings(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode) {}
};
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(TestLevelSettings)
ZELTO_REGISTER_CLASS(TestLevelSettings, "TestLevelSettings", "", 1900391, kTypeNoFlags)

namespace
{
    // Only x of the position can be chosen; y and z stay 0. The values passed for Main Camera
    // (-10) and Lips (0.5) are the ones ExpectLevel0Hierarchy looks for, so change both places
    // together.
    DataFolderGameObject Node(const char* name, std::vector<DataFolderGameObject> children = {}, float x = 0.0f)
    {
        DataFolderGameObject node;
        node.name = name;
        node.position = { x, 0.0f, 0.0f };
        node.children = std::move(children);
        return node;
    }

    // Keeps the order of the input, because callers compare against an ordered list: a root list
    // in the wrong order fails just as a missing root does.
    std::vector<std::string> Names(const dynamic_array<Transform*>& transforms)
    {
        std::vector<std::string> names;
        for (Transform* transform : transforms)
            names.push_back(transform->GetGameObject().GetName());
        return names;
    }

    // One level deep, in sibling order; grandchildren are not visited.
    std::vector<std::string> ChildNames(Transform& transform)
    {
        std::vector<std::string> names;
        for (Transform* child : transform.GetChildren())
            names.push_back(child->GetGameObject().GetName());
        return names;
    }

    // The helpers are static and reach everything through the global managers, so they hold no
    // state between calls. Operations returned by LoadAsync belong to the test, which calls
    // Release on them when it has finished reading them.
    class SceneManagerTest : public SceneLoadingTest
    {
    protected:
        void SetUp() override
        {
            // The base goes first: WriteDataFolder below needs the file system it sets up.
            SceneLoadingTest::SetUp();
            // level0: two roots, the second with two children; its shared
            // assets: one prefab with a child.
            DataFolderSource source;
            source.level0.push_back(Node("Main Camera", {}, -10.0f));
            // With Main Camera this makes four game objects and four transforms in level0. Several
            // expected numbers rest on that: two roots, eight instance IDs, four queued transforms
            // and sixteen steps without a budget.
            source.level0.push_back(Node("Face Root", { Node("Face Mesh"), Node("Lips", {}, 0.5f) }));
            source.sharedAssets.push_back(Node("Makeup Prefab", { Node("Blush") }));
            WriteDataFolder(source, ".");
        }

        void TearDown() override
        {
            // Hooks are taken out before anything is torn down, so the releases below do not call
            // into functions a test installed. The preload manager then goes before the scene
            // manager that its operations work on.
            SetSceneManagerHooks(nullptr);
            ReleasePreloadManager();
            ReleaseSceneManager();
            ZeltoScene::ResetRootTable();
            // Scene objects first (children go with their roots), then what
            // the files still have loaded.
            scenetest::DestroyAllGameObjectHierarchies();
            // The base comes last, since it takes down the persistent manager and the object
            // support that the steps above still use.
            SceneLoadingTest::TearDown();
        }

        // Sets the loading mode and leaves the other parameters at their defaults.
        static InternalLoadSceneParameters Mode(SceneLoadingMode mode)
        {
            InternalLoadSceneParameters parameters;
            parameters.loadingMode = mode;
            return parameters;
        }

        // The scene path gives the scene its identity and name, while the file says what is read.
        // Two calls with different paths and the default file therefore give two scenes with
        // separate copies of the level0 objects. Both share sharedassets0.assets and get build
        // index 0. The new scene comes back through the out parameter at once, still in the
        // loading state.
        static LoadSceneOperation* LoadAsync(SceneLoadingMode mode, ZeltoScene** scene, const char* path = "Assets/Main.zelto",
            const char* file = "level0")
        {
            return GetSceneManager().LoadSceneAsync(core::string(path), core::string(file), core::string("sharedassets0.assets"),
                ZeltoGUID(), 0, Mode(mode), scene);
        }

        // Frames until the operation is done (bounded).
        static void PumpUntilDone(LoadSceneOperation* operation)
        {
            // The bound turns a hang into a failure: 20000 sleeps of 100 microseconds are at least
            // two seconds. Running out is not reported here, so the caller has to check IsDone
            // itself.
            for (int frame = 0; frame < 20000 && !operation->IsDone(); ++frame)
            {
                GetPreloadManager()->UpdatePreloading();
                if (!operation->IsDone())
                    usleep(100);
            }
        }

        // Drives the operation's time-sliced part by hand with the given
        // budget, once its Perform has returned, until the completion is
        // due; returns the steps that put the completion off (bounded).
        static int StepUntilCompletionIsDue(LoadSceneOperation* operation, int budgetMs)
        {
            // Nothing in this helper calls UpdatePreloading, so the loading thread is started by
            // hand and the status is polled until Perform is over.
            GetPreloadManager()->LaunchLoadingThreadIfNeeded(false);
            for (int wait = 0; wait < 20000 && operation->GetStatus() != PreloadManagerOperation::kPerformed; ++wait)
                usleep(100);
            // Counts the calls that returned false; the final call that returns true is not
            // included. Two calls that put the completion off and a third that finds it due give
            // 2.
            int steps = 0;
            while (steps < 100000 && !operation->IntegrateTimeSliced(budgetMs))
                ++steps;
            return steps;
        }

        // Two additive loads of level0, completed: scenes A and B.
        static void LoadTwoAdditive(ZeltoScene*& a, ZeltoScene*& b)
        {
            // The order matters to callers: with no active scene beforehand, the one loaded first,
            // a, ends up active.
            LoadSceneOperation* first = LoadAsync(kSceneLoadingAdditive, &a, "Assets/A.zelto");
            LoadSceneOperation* second = LoadAsync(kSceneLoadingAdditive, &b, "Assets/B.zelto");
            PumpUntilDone(first);
            PumpUntilDone(second);
            // A fatal assertion in a helper leaves the helper, not the test that called it, which
            // is why callers check the scenes again where they depend on them.
            ASSERT_TRUE(first->IsDone() && second->IsDone());
            first->Release();
            second->Release();
        }

        // Searches every loaded object, whatever scene or asset file it belongs to. Since Lips
        // occurs once in level0 and nowhere in the shared assets, its count is the number of
        // activated copies of the scene.
        static size_t CountGameObjectsNamed(const char* name)
        {
            dynamic_array<Object*> gameObjects(kMemTempAlloc);
            Object::FindObjectsOfType(TypeOf<GameObject>(), gameObjects);
            size_t count = 0;
            for (Object* object : gameObjects)
                count += std::string(object->GetName()) == name ? 1 : 0;
            return count;
        }

        // Checks names, order, positions and ownership of one loaded copy of level0.
        static void ExpectLevel0Hierarchy(ZeltoScene& scene)
        {
            dynamic_array<Transform*> roots(kMemTempAlloc);
            scene.GetRoots(roots);
            // Fatal, because the lines below index roots[1].
            ASSERT_EQ((std::vector<std::string>{ "Main Camera", "Face Root" }), Names(roots));
            EXPECT_EQ((std::vector<std::string>{ "Face Mesh", "Lips" }), ChildNames(*roots[1]));
            EXPECT_FLOAT_EQ(-10.0f, roots[0]->GetLocalPosition().x);
            EXPECT_FLOAT_EQ(0.5f, roots[1]->GetChild(1).GetLocalPosition().x);
            // A child is in no root list itself; its scene is found through the root above it.
            EXPECT_EQ(&scene, ZeltoScene::GetSceneOfTransform(roots[1]->GetChild(0)));
            // Scene objects have left their file.
            EXPECT_FALSE(roots[1]->GetChild(1).GetGameObject().IsPersistent());
        }
    };
}

TEST_F(SceneManagerTest, TheFirstSceneLoadsSynchronouslyReplacingTheBootstrapScene)
{
    RuntimeSceneManager& manager = GetSceneManager();
    int timings = 0;
    // The listener captures nothing, so it reaches the counter through a static pointer. The
    // pointer is set again on each run, as the counter is a local.
    static int* s_Timings;
    s_Timings = &timings;
    auto listener = [](const SceneLoadTiming& timing, const core::string& name) {
        EXPECT_EQ(0, timing.buildIndex);
        EXPECT_EQ("Main", std::string(name.c_str()));
        ++*s_Timings;
    };
    RuntimeSceneManager::sceneTiming.Register(listener);
    // No operation comes back to pump: when the call returns the scene is already loaded, which
    // the checks below rely on by not running a single frame.
    EXPECT_EQ(nullptr, manager.PlayerLoadFirstScene(core::string("Assets/Scenes/Main.zelto"), false));
    RuntimeSceneManager::sceneTiming.Unregister(listener);

    // The bootstrap scene was unloaded by the single-scene completion.
    ASSERT_EQ(1, manager.GetSceneCount());
    ZeltoScene* scene = manager.GetSceneAt(0);
    EXPECT_EQ(scene, manager.GetActiveScene());
    EXPECT_TRUE(scene->IsLoaded());
    EXPECT_EQ("Main", std::string(scene->GetName().c_str()));
    EXPECT_EQ(0, scene->GetBuildIndex());
    EXPECT_EQ(1, timings);
    ExpectLevel0Hierarchy(*scene);
    // The shared assets were loaded with the scene and stay assets.
    EXPECT_EQ(1u, CountGameObjectsNamed("Makeup Prefab"));
    // The list holds scenes whose load has not finished, so a scene left in it would mean the
    // completion did not clear its entry.
    EXPECT_TRUE(manager.GetWaitingForLoadingScenes().empty());
}

TEST_F(SceneManagerTest, AnAsynchronousLoadWaitsForSceneActivationAndThenCompletes)
{
    RuntimeSceneManager& manager = GetSceneManager();
    // Gives the manager a loaded, active scene first. Without one the new scene would itself
    // become active, and the check at the end that the active scene is unchanged would have
    // nothing to compare.
    ASSERT_TRUE(manager.PrepareNewBootstrapScene());
    ZeltoScene* bootstrap = manager.GetActiveScene();
    ZeltoScene* scene = nullptr;
    LoadSceneOperation* operation = LoadAsync(kSceneLoadingAdditive, &scene);
    ASSERT_NE(nullptr, operation);
    // Set before the first frame is pumped, so the load has no chance to activate ahead of it.
    operation->SetAllowSceneActivation(false);
    EXPECT_EQ(ZeltoScene::kLoading, scene->GetLoadingState());
    // Counts the bootstrap scene alone; a scene that is still loading is listed but not counted as
    // loaded.
    EXPECT_EQ(1, manager.GetLoadedSceneCount());

    // Read completely, yet held at the head of the queue.
    for (int frame = 0; frame < 2000 && operation->GetProgress() < 0.9f; ++frame)
    {
        GetPreloadManager()->UpdatePreloading();
        usleep(500);
    }
    // Progress has reached its held value by now. A few more frames give the operation the
    // opportunity to complete, which it must not take while activation is off.
    for (int frame = 0; frame < 5; ++frame)
        GetPreloadManager()->UpdatePreloading();
    EXPECT_FALSE(operation->IsDone());
    EXPECT_EQ(ZeltoScene::kLoading, scene->GetLoadingState());
    // The objects have been read but cannot be found by type before activation.
    EXPECT_EQ(0u, CountGameObjectsNamed("Lips"));

    operation->SetAllowSceneActivation(true);
    PumpUntilDone(operation);
    ASSERT_TRUE(operation->IsDone());
    EXPECT_FLOAT_EQ(1.0f, operation->GetProgress());
    EXPECT_TRUE(scene->IsLoaded());
    // Additive: the bootstrap scene stays, and stays active.
    EXPECT_EQ(2, manager.GetLoadedSceneCount());
    EXPECT_EQ(bootstrap, manager.GetActiveScene());
    ExpectLevel0Hierarchy(*scene);
    operation->Release();
}

TEST_F(SceneManagerTest, WithNoActiveSceneTheSceneBeingIntegratedIsActiveAndThenBecomesTheActiveScene)
{
    // Static because the callback captures nothing, and cleared because a static outlives one run
    // of the test.
    static ZeltoScene* s_SeenActive;
    s_SeenActive = nullptr;
    auto beforeAwake = [](int, AwakeFromLoadQueue&, SceneLoadingMode) { s_SeenActive = GetSceneManager().GetActiveScene(); };
    GetSceneCallbacks().sceneLoadedBeforeAwake.Register(beforeAwake);
    ZeltoScene* scene = nullptr;
    // No bootstrap scene is prepared here, so the manager has no active scene when the integration
    // starts.
    LoadSceneOperation* operation = LoadAsync(kSceneLoadingAdditiveWithoutPostProcessing, &scene);
    PumpUntilDone(operation);
    GetSceneCallbacks().sceneLoadedBeforeAwake.Unregister(beforeAwake);
    // Seen from inside the callback, before the objects awake: the scene being integrated already
    // answers as the active one, so code run by awakening objects finds a scene.
    EXPECT_EQ(scene, s_SeenActive);
    EXPECT_EQ(scene, GetSceneManager().GetActiveScene());
    operation->Release();
}

TEST_F(SceneManagerTest, AdditiveLoadsMakeSeparateObjectsAndUnloadingOneLeavesTheOther)
{
    RuntimeSceneManager& manager = GetSceneManager();
    ZeltoScene* first = nullptr;
    ZeltoScene* second = nullptr;
    LoadTwoAdditive(first, second);
    ASSERT_TRUE(first->IsLoaded());
    ASSERT_TRUE(second->IsLoaded());
    // The first scene found no active scene and took the place; the second load left it alone.
    EXPECT_EQ(first, manager.GetActiveScene());
    EXPECT_EQ(2u, CountGameObjectsNamed("Lips"));
    ExpectLevel0Hierarchy(*second);

    // Destroys the objects within the call, so the count falls from 2 to 1 without a frame being
    // pumped. The unloaded scene was the active one, and the role passes to the scene that is
    // left.
    EXPECT_TRUE(manager.UnloadScene(first));
    EXPECT_EQ(1u, CountGameObjectsNamed("Lips"));
    EXPECT_EQ(1, manager.GetSceneCount());
    EXPECT_EQ(second, manager.GetActiveScene());
    ExpectLevel0Hierarchy(*second);

    // The last loaded scene is not unloaded.
    ScopedLogCapture log;
    // Refusing returns false and logs, and the scene stays loaded. The manager is never left
    // without a loaded scene by this call.
    EXPECT_FALSE(manager.UnloadScene(second));
    EXPECT_TRUE(log.Contains("Unloading the last loaded scene Assets/B.zelto(build index: 0), is not supported."));
    EXPECT_TRUE(second->IsLoaded());
}

TEST_F(SceneManagerTest, MergingMovesTheRootsAndUnloadsTheSource)
{
    RuntimeSceneManager& manager = GetSceneManager();
    ZeltoScene* source = nullptr;
    ZeltoScene* destination = nullptr;
    // The destination is passed first and so loads first and is active; merging then removes the
    // scene that is not active.
    LoadTwoAdditive(destination, source);
    static int s_Changed;
    static int s_Merged;
    static int s_Culling;
    s_Changed = 0;
    s_Merged = 0;
    s_Culling = 0;
    auto changed = [](GameObject&, ZeltoScene*) { ++s_Changed; };
    auto merged = [](ZeltoScene*, ZeltoScene*) { ++s_Merged; };
    auto culling = [](GameObject&) { ++s_Culling; };
    GlobalCallbacks::Get().gameObjectChangedScene.Register(changed);
    GlobalCallbacks::Get().scenesMerged.Register(merged);
    GetSceneCallbacks().cullingMaskChanged.Register(culling);
    manager.MergeScenes(source, destination);
    GlobalCallbacks::Get().gameObjectChangedScene.Unregister(changed);
    GlobalCallbacks::Get().scenesMerged.Unregister(merged);
    GetSceneCallbacks().cullingMaskChanged.Unregister(culling);

    // Reported once per moved root, not per object: the source has four game objects but two
    // roots.
    EXPECT_EQ(2, s_Changed);
    EXPECT_EQ(1, s_Merged);
    // Both scenes have the same culling mask.
    EXPECT_EQ(0, s_Culling);
    EXPECT_EQ(1, manager.GetSceneCount());
    dynamic_array<Transform*> roots(kMemTempAlloc);
    destination->GetRoots(roots);
    // The destination keeps its own roots in front and the source's are appended in their old
    // order. Equal names are not merged or renamed.
    EXPECT_EQ((std::vector<std::string>{ "Main Camera", "Face Root", "Main Camera", "Face Root" }), Names(roots));
    // The moved objects were not destroyed with their old scene.
    EXPECT_EQ(2u, CountGameObjectsNamed("Lips"));
}

TEST_F(SceneManagerTest, ASingleLoadReplacesEveryLoadedSceneButKeepsDontDestroyOnLoadObjects)
{
    RuntimeSceneManager& manager = GetSceneManager();
    ZeltoScene* first = nullptr;
    LoadSceneOperation* a = LoadAsync(kSceneLoadingAdditive, &first, "Assets/A.zelto");
    PumpUntilDone(a);
    // One root moves to the DontDestroyOnLoad scene.
    dynamic_array<Transform*> roots(kMemTempAlloc);
    first->GetRoots(roots);
    ASSERT_EQ(2u, roots.size());
    // Moving a root by hand takes both calls: out of the old scene's list, then into the new one.
    // roots[0] is Main Camera.
    ZeltoScene::RemoveRootFromScene(*roots[0]);
    ZeltoScene::AddRootToScene(manager.GetDontDestroyOnLoadScene(), *roots[0]);

    static int s_LevelLoaded;
    s_LevelLoaded = 0;
    // Value-initialised, so every hook not set below is null.
    SceneManagerHooks hooks{};
    hooks.sendLevelWasLoaded = [](int buildIndex) { EXPECT_EQ(0, buildIndex); ++s_LevelLoaded; };
    SetSceneManagerHooks(&hooks);
    ZeltoScene* second = nullptr;
    LoadSceneOperation* b = LoadAsync(kSceneLoadingSingle, &second, "Assets/B.zelto");
    PumpUntilDone(b);

    EXPECT_EQ(1, s_LevelLoaded);
    ASSERT_EQ(1, manager.GetSceneCount());
    EXPECT_EQ(second, manager.GetActiveScene());
    // The new scene's objects and the kept camera; the old face is gone.
    EXPECT_EQ(1u, CountGameObjectsNamed("Lips"));
    // One camera came with the new scene, the other is the one moved out before the load.
    EXPECT_EQ(2u, CountGameObjectsNamed("Main Camera"));
    // The array still holds pointers taken before the single load. Only roots[0] may be read here,
    // since Face Root behind roots[1] was destroyed with its scene.
    EXPECT_FALSE(roots[0]->GetGameObject().IsEditorOnlyObject());
    EXPECT_EQ(1u, manager.GetDontDestroyOnLoadScene().GetRootCount());
    // The DontDestroyOnLoad scene can be looked up by its handle although GetSceneCount, which is
    // 1 here, leaves it out. A handle that belongs to no scene gives null.
    EXPECT_EQ(&manager.GetDontDestroyOnLoadScene(), manager.GetScene(manager.GetDontDestroyOnLoadScene().GetHandle()));
    EXPECT_EQ(nullptr, manager.GetScene(12345));
    a->Release();
    b->Release();
}

TEST_F(SceneManagerTest, ResettingDuringAnAsynchronousLoadCancelsItAndActivatesNothing)
{
    // At several points of the load: before the loading thread starts, right
    // after, and once reading has gone some way.
    for (int delay : { -1, 0, 200, 2000 })
    {
        SCOPED_TRACE(delay);
        RuntimeSceneManager& manager = GetSceneManager();
        // Each round needs a new bootstrap scene, because the reset of the round before left the
        // manager with no scene at all.
        ASSERT_TRUE(manager.PrepareNewBootstrapScene());
        ZeltoScene* scene = nullptr;
        LoadSceneOperation* operation = LoadAsync(kSceneLoadingAdditive, &scene);
        if (delay >= 0)
        {
            // A delay of -1 skips this, so the reset meets an operation that is merely queued. The
            // other values are microseconds of head start for the loading thread.
            GetPreloadManager()->LaunchLoadingThreadIfNeeded(false);
            usleep(delay);
        }
        // Empties the manager straight away, but the loading thread may still be busy with the
        // cancelled operation. Hence cancellation is checked here and IsDone after the wait below.
        ZeltoResetSceneManager();
        EXPECT_TRUE(operation->IsCancelled());
        EXPECT_EQ(0, manager.GetSceneCount());
        EXPECT_EQ(nullptr, manager.GetActiveScene());
        EXPECT_TRUE(manager.GetWaitingForLoadingScenes().empty());

        GetPreloadManager()->WaitForAllAsyncOperationsToComplete();
        // Cancelled operations finish too; one that never became done would block whatever waits
        // on the queue.
        EXPECT_TRUE(operation->IsDone());
        // Nothing was activated, and nothing of the scene file stays.
        EXPECT_EQ(nullptr, manager.GetActiveScene());
        EXPECT_EQ(0, manager.GetSceneCount());
        EXPECT_EQ(0u, CountGameObjectsNamed("Lips"));
        EXPECT_EQ(0u, scene->GetRootCount());
        operation->Release();
    }
}

TEST_F(SceneManagerTest, AMalformedSceneFileIsReportedAndLeavesTheScenesAsTheyWere)
{
    RuntimeSceneManager& manager = GetSceneManager();
    ZeltoScene* first = nullptr;
    LoadSceneOperation* a = LoadAsync(kSceneLoadingAdditive, &first, "Assets/A.zelto");
    PumpUntilDone(a);
    // Goes into the same data folder as level0, so the load finds the file and fails on its
    // content. The second name in the loop was never written and fails at opening.
    Write("broken-level", std::string("not a serialized file at all, just words"));

    for (const char* file : { "broken-level", "missing-level" })
    {
        SCOPED_TRACE(file);
        ScopedLogCapture log;
        ZeltoScene* broken = nullptr;
        // Single mode is the harder case: a successful load would have removed the first scene, so
        // a failed one must not get as far as unloading it.
        LoadSceneOperation* operation = LoadAsync(kSceneLoadingSingle, &broken, "Assets/Broken.zelto", file);
        PumpUntilDone(operation);
        // A failed load still ends as done, so code that waits for the operation does not hang.
        EXPECT_TRUE(operation->IsDone());
        EXPECT_TRUE(log.Contains("could not be loaded")) << file;
        // The scene that could not be loaded has left the list again, and just the earlier one
        // remains.
        EXPECT_EQ(1, manager.GetSceneCount());
        EXPECT_EQ(first, manager.GetActiveScene());
        EXPECT_TRUE(first->IsLoaded());
        ExpectLevel0Hierarchy(*first);
        operation->Release();
    }
    a->Release();
}

namespace
{
    // One damage to the links of level0: the holder's link of that kind
    // (the nth of them) is pointed at the target's transform, or at
    // nothing for an empty target name.
    struct LinkDamage
    {
        // Becomes part of the test's name, so it must be unique in the table and consist of
        // letters, digits and underscores.
        const char* name;
        scenetest::SceneFileLinks::Kind kind;
        const char* holder;
        // Counted from 0 among the holder's links of this kind, in file order.
        size_t nth;
        // The empty name stands for a link written as 0.
        const char* target;
        const char* expectedLog;
    };

    // In the first row, child link 1 of Face Root is Lips, as Face Mesh is link 0. Clearing it
    // leaves Lips naming a father that does not list it. In the third row Lips becomes its own
    // father while Face Root still lists it. Each row damages one side of a link and leaves the
    // other as it was.
    const LinkDamage kLinkDamages[] = {
        // The father does not list the child: the child comes back to it.
        { "FatherDoesNotListTheChild", scenetest::SceneFileLinks::kChild, "Face Root", 1, "", "Transform child can't be loaded" },
        // Two transforms each other's father.
        { "TwoTransformsAreEachOthersFather", scenetest::SceneFileLinks::kFather, "Face Root", 0, "Face Mesh", "own ancestor" },
        { "ATransformIsItsOwnFather", scenetest::SceneFileLinks::kFather, "Lips", 0, "Lips", "own ancestor" },
        // Listed by one transform, its father another that does not list it.
        { "AChildListedByAnotherThanItsFather", scenetest::SceneFileLinks::kFather, "Lips", 0, "Main Camera", "has another parent" },
        // The game object no longer names a component that points at it.
        { "AGameObjectDropsAComponentThatPointsAtIt", scenetest::SceneFileLinks::kComponentEntry, "Lips", 0, "",
          "GameObject does not reference component Transform" },
    };

    // The load driven frame by frame, or its completion's preparation a
    // piece per step (no budget) first.
    class SceneLinkRepairTest : public SceneManagerTest, public ::testing::WithParamInterface<std::tuple<LinkDamage, bool> >
    {
    };

    // Opened in binary mode, since the bytes are later patched at exact offsets and a newline
    // conversion would shift them. A file that cannot be opened gives an empty string.
    std::string ReadFile(const std::string& path)
    {
        std::string bytes;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            return bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
        return bytes;
    }
}

// A scene file whose links a damaged write left inconsistent loads into
// trees: the load repairs the links before anything is awoken, each repair
// logged, and everything unloads cleanly afterwards.
TEST_P(SceneLinkRepairTest, TheLoadRepairsDamagedLinksBeforeObjectsAwake)
{
    // The damage is made on a copy in memory and written under another name, so level0 itself
    // stays intact.
    const LinkDamage& damage = std::get<0>(GetParam());
    std::string bytes = ReadFile(Path("level0"));
    scenetest::SceneFileLinks links;
    ASSERT_TRUE(links.Find(bytes));
    // Component entries are stored with the game object, father and child links with the
    // transform, so the kind of link decides which of the two objects is the holder.
    const int64_t holder = damage.kind == scenetest::SceneFileLinks::kComponentEntry ? links.GameObjectNamed(damage.holder)
                                                                                     : links.TransformOf(bytes, damage.holder);
    const std::vector<size_t> offsets = links.Of(damage.kind, holder);
    // Fatal, because offsets[damage.nth] is used below; a table row asking for a link that does
    // not exist stops here.
    ASSERT_LT(damage.nth, offsets.size());
    const int64_t target = damage.target[0] != '\0' ? links.TransformOf(bytes, damage.target) : 0;
    // Tells an intended 0 from a name that was not found: a row that names a target must resolve
    // to a real ID, or it would quietly test an emptied link instead.
    ASSERT_TRUE(damage.target[0] == '\0' || target != 0);
    scenetest::SceneFileLinks::Point(bytes, offsets[damage.nth], target);
    Write("damaged-level", bytes);

    ScopedLogCapture log;
    ZeltoScene* scene = nullptr;
    LoadSceneOperation* operation = LoadAsync(kSceneLoadingAdditive, &scene, "Assets/Damaged.zelto", "damaged-level");
    // With the flag set, the link check is first stepped by hand with a budget of 0, so the repair
    // has to survive being interrupted between pieces. Otherwise the frames pumped below do all of
    // it.
    if (std::get<1>(GetParam()))
        StepUntilCompletionIsDue(operation, 0);
    PumpUntilDone(operation);
    ASSERT_TRUE(operation->IsDone());
    EXPECT_TRUE(log.Contains(damage.expectedLog)) << damage.expectedLog;
    EXPECT_TRUE(scene->IsLoaded());

    // Every game object of the scene holds one transform, first, that
    // names it; every transform's record keeps its invariants.
    for (const char* name : { "Main Camera", "Face Root", "Face Mesh", "Lips" })
    {
        SCOPED_TRACE(name);
        // Exactly one of each: the repair neither loses an object nor attaches it twice.
        ASSERT_EQ(1u, CountGameObjectsNamed(name));
    }
    dynamic_array<Object*> transforms(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Transform>(), transforms);
    for (Object* object : transforms)
    {
        Transform& transform = *static_cast<Transform*>(object);
        // Skips the transforms of the shared assets, which are loaded too but still belong to
        // their file and are in no scene.
        if (transform.IsPersistent())
            continue;
        ASSERT_TRUE(transform.HasHierarchy()) << transform.GetName();
        // The checker returns a description of the first problem, so the empty string means the
        // hierarchy is sound.
        EXPECT_EQ("", CheckHierarchyInvariants(*transform.GetTransformAccess().hierarchy)) << transform.GetName();
        GameObject* go = transform.GetGameObjectPtr();
        ASSERT_NE(nullptr, go);
        ASSERT_GT(go->GetComponentCount(), 0);
        EXPECT_EQ(&transform, &go->GetComponentAtIndex(0)) << transform.GetName();
        // Each transform must be reachable from above: a root through the scene, a child through
        // its father's list. An index below the child count means the father really lists it.
        if (transform.GetParent() == nullptr)
            EXPECT_EQ(scene, ZeltoScene::GetSceneOfTransform(transform)) << transform.GetName();
        else
            EXPECT_LT(transform.GetParent()->Find(&transform), transform.GetParent()->GetChildrenCount());
    }
    operation->Release();
}

// Five damages with both settings of the flag make ten tests. The suffix keeps the names of a pair
// apart, for example ATransformIsItsOwnFather and ATransformIsItsOwnFatherPreparedAPiecePerStep.
INSTANTIATE_TEST_SUITE_P(Damages, SceneLinkRepairTest, ::testing::Combine(::testing::ValuesIn(kLinkDamages), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<LinkDamage, bool> >& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "PreparedAPiecePerStep" : "");
    });

// The completion's preparation (the transform link check, room in the
// registry) moves on a piece per step when the budget is spent, so no step
// before the completion holds the main thread for a whole scene's check;
// with time to spare the check takes one step and the registry's room,
// which may rebuild the whole registry, a step of its own.
TEST_F(SceneManagerTest, TheCompletionsPreparationTakesAPiecePerStepWhenNoBudgetIsLeft)
{
    struct Case
    {
        const char* name;
        int budgetMs;
        // Both bounds count the steps that put the completion off, as StepUntilCompletionIsDue
        // returns them.
        int fewestSteps;
        int mostSteps;
    };
    // level0 holds four transforms: gathered, their links tested, their
    // fathers walked and their links repaired, one step each.
    const Case cases[] = { { "no budget", 0, 4 * 4, 100 }, { "ample budget", 1000, 2, 2 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ZeltoScene* scene = nullptr;
        // The first case's scene is still loaded when the second case runs, so they get different
        // paths.
        LoadSceneOperation* operation = LoadAsync(kSceneLoadingAdditive, &scene, c.budgetMs == 0 ? "Assets/A.zelto" : "Assets/B.zelto");
        ASSERT_NE(nullptr, operation);
        const int steps = StepUntilCompletionIsDue(operation, c.budgetMs);
        EXPECT_GE(steps, c.fewestSteps);
        EXPECT_LE(steps, c.mostSteps);
        // Being due is not being complete: the preparation is over, yet the scene stays in the
        // loading state until the frames pumped below carry out the completion.
        EXPECT_FALSE(operation->IsDone());
        EXPECT_EQ(ZeltoScene::kLoading, scene->GetLoadingState());
        PumpUntilDone(operation);
        ASSERT_TRUE(operation->IsDone());
        ExpectLevel0Hierarchy(*scene);
        operation->Release();
    }
}

TEST_F(SceneManagerTest, UnloadingAllScenesWithoutDestroyingKeepsTheScenesStillLoading)
{
    RuntimeSceneManager& manager = GetSceneManager();
    ASSERT_TRUE(manager.PrepareNewBootstrapScene());
    ZeltoScene* loading = nullptr;
    LoadSceneOperation* operation = LoadAsync(kSceneLoadingAdditive, &loading);
    static int s_Passed;
    s_Passed = 0;
    // The callback would be handed each scene that is let go with its objects alive. It captures
    // nothing, so the counter is static.
    manager.UnloadAllScenesWithoutDestroyingGameObjects([](ZeltoScene&) { ++s_Passed; });
    // The bootstrap scene was unloading, so it was not handed to the callback.
    EXPECT_EQ(0, s_Passed);
    ASSERT_EQ(1, manager.GetSceneCount());
    EXPECT_EQ(loading, manager.GetSceneAt(0));
    EXPECT_EQ(nullptr, manager.GetActiveScene());
    PumpUntilDone(operation);
    EXPECT_TRUE(loading->IsLoaded());
    // The unload left no active scene, so the load that survived it takes the place when it
    // completes, as in any load without an active scene.
    EXPECT_EQ(loading, manager.GetActiveScene());
    operation->Release();
}

TEST_F(SceneManagerTest, SharedAssetsStartWithAPreloadTableListingThem)
{
    PersistentManager& persistent = GetPersistentManager();
    // File ID 1 is the first object of the file. No scene has been loaded in this test, so
    // InstanceIDToObject has to bring the object in from the file.
    const int32_t id = persistent.GetInstanceIDFromPathAndFileID(core::string("sharedassets0.assets"), 1);
    PreloadData* preload = dynamic_cast<PreloadData*>(InstanceIDToObject(id));
    ASSERT_NE(nullptr, preload);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    preload->GetInstanceIDArray(ids);
    // Makeup Prefab and Blush, each with a transform, make four objects. They have file IDs 2 to
    // 5, and the loop expects the table to list them in that order: entry 0 is file ID 2, entry 3
    // is file ID 5.
    ASSERT_EQ(4u, ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(persistent.GetInstanceIDFromPathAndFileID(core::string("sharedassets0.assets"), int64_t(i) + 2), ids[i]);
}

TEST_F(SceneManagerTest, TheThreadedLoadReportsProgressAndAwakensSharedAssetsBeforeTheSceneActivates)
{
    // With integration services the shared assets are awoken in time slices
    // while the scene waits for activation; the scene objects only at it.
    PersistentManagerPreloadServices services;
    SetPreloadObjectServices(&services);
    const int32_t prefabID =
        GetPersistentManager().GetInstanceIDFromPathAndFileID(core::string("sharedassets0.assets"), 2);
    // IDToPointer looks up loaded objects without loading anything, so it can show that the prefab
    // is not in memory before the load starts.
    ASSERT_EQ(nullptr, Object::IDToPointer(prefabID));

    ZeltoScene* scene = nullptr;
    LoadSceneOperation* operation = LoadAsync(kSceneLoadingAdditive, &scene);
    operation->SetAllowSceneActivation(false);
    std::vector<float> progress;
    // Waits for both conditions, because reading can be finished while the prefab is still to be
    // integrated. The bound of 4000 frames amounts to at least 0.8 seconds.
    for (int frame = 0; frame < 4000 && !(operation->GetProgress() >= 0.9f && Object::IDToPointer(prefabID) != nullptr);
         ++frame)
    {
        GetPreloadManager()->UpdatePreloading();
        progress.push_back(operation->GetProgress());
        usleep(200);
    }
    for (int frame = 0; frame < 5; ++frame)
        GetPreloadManager()->UpdatePreloading();
    // Progress may stand still but must not fall from one frame to the next.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1], progress[i]) << i;
    // With activation off, progress stops at 0.9; the remaining tenth belongs to the activation.
    EXPECT_FLOAT_EQ(0.9f, operation->GetProgress());
    EXPECT_FALSE(operation->IsDone());
    Object* prefab = Object::IDToPointer(prefabID);
    ASSERT_NE(nullptr, prefab);
    EXPECT_EQ(std::string("Makeup Prefab"), prefab->GetName());
    EXPECT_EQ(0u, CountGameObjectsNamed("Lips"));

    operation->SetAllowSceneActivation(true);
    PumpUntilDone(operation);
    ASSERT_TRUE(operation->IsDone());
    ExpectLevel0Hierarchy(*scene);
    // Nothing may be left queued for activation once the scene is complete, or an object would
    // stay loaded but never awoken.
    EXPECT_EQ(0, GetPersistentManager().GetActivationQueueCount());
    operation->Release();
    // The services are a local of this test, and the tests after it expect to run without
    // time-sliced integration.
    SetPreloadObjectServices(nullptr);
}

TEST_F(SceneManagerTest, ReparentingKeepsTheSceneRootListsAndReportsChangesOfScene)
{
    RuntimeSceneManager& manager = GetSceneManager();
    ZeltoScene* a = nullptr;
    ZeltoScene* b = nullptr;
    LoadTwoAdditive(a, b);
    dynamic_array<Transform*> rootsA(kMemTempAlloc);
    dynamic_array<Transform*> rootsB(kMemTempAlloc);
    a->GetRoots(rootsA);
    b->GetRoots(rootsB);
    ASSERT_EQ(2u, rootsA.size());
    ASSERT_EQ(2u, rootsB.size());
    // Lips, the second child of Face Root in scene A. The test follows this one object through two
    // moves.
    Transform& lips = rootsA[1]->GetChild(1);

    static std::vector<std::pair<std::string, ZeltoScene*> > s_Changes;
    // A static list outlives the test body, so entries from an earlier run in the same process are
    // dropped first.
    s_Changes.clear();
    auto changed = [](GameObject& gameObject, ZeltoScene* oldScene) {
        s_Changes.emplace_back(gameObject.GetName(), oldScene);
    };
    GlobalCallbacks::Get().gameObjectChangedScene.Register(changed);

    // Out to the top level: a new root of its old scene, no change of scene.
    ASSERT_TRUE(lips.SetParent(nullptr, kSetParentKeepWorld));
    EXPECT_EQ(a, ZeltoScene::GetSceneOfTransform(lips));
    // Two roots plus Lips, which now stands beside its old father.
    EXPECT_EQ(3u, a->GetRootCount());
    EXPECT_TRUE(s_Changes.empty());

    // Under a root of the other scene: it leaves A's roots and changes scene.
    ASSERT_TRUE(lips.SetParent(rootsB[0], kSetParentKeepWorld));
    // A falls from 3 to 2 as Lips leaves its list. B stays at 2, since Lips arrives there as a
    // child of Main Camera and not as a root.
    EXPECT_EQ(2u, a->GetRootCount());
    EXPECT_EQ(2u, b->GetRootCount());
    EXPECT_EQ(b, ZeltoScene::GetSceneOfTransform(lips));
    ASSERT_EQ(1u, s_Changes.size());
    EXPECT_EQ("Lips", s_Changes[0].first);
    EXPECT_EQ(a, s_Changes[0].second);

    // A root of A under a DontDestroyOnLoad object: it goes with it.
    ZeltoScene& keep = manager.GetDontDestroyOnLoadScene();
    // Moving the root through the lists directly does not raise the callback: the list of changes
    // grows from 1 to 2 over this whole step, and the new entry is Main Camera.
    ZeltoScene::RemoveRootFromScene(*rootsB[1]);
    ZeltoScene::AddRootToScene(keep, *rootsB[1]);
    ASSERT_TRUE(rootsA[0]->SetParent(rootsB[1], kSetParentKeepWorld));
    EXPECT_EQ(&keep, ZeltoScene::GetSceneOfTransform(*rootsA[0]));
    EXPECT_EQ(1u, a->GetRootCount());
    ASSERT_EQ(2u, s_Changes.size());
    EXPECT_EQ("Main Camera", s_Changes[1].first);
    EXPECT_EQ(a, s_Changes[1].second);
    dynamic_array<Transform*> remaining(kMemTempAlloc);
    a->GetRoots(remaining);
    EXPECT_EQ((std::vector<std::string>{ "Face Root" }), Names(remaining));
    GlobalCallbacks::Get().gameObjectChangedScene.Unregister(changed);

    // A destroyed root leaves its list at once.
    DestroyObjectHighLevel(&rootsA[1]->GetGameObject());
    EXPECT_EQ(0u, a->GetRootCount());
    EXPECT_EQ(nullptr, a->GetOldestRoot());
}

TEST_F(SceneManagerTest, UnloadingASceneDestroysItsWholeHierarchyThroughTheDefaultHook)
{
    RuntimeSceneManager& manager = GetSceneManager();
    ZeltoScene* a = nullptr;
    ZeltoScene* b = nullptr;
    LoadTwoAdditive(a, b);
    dynamic_array<Transform*> roots(kMemTempAlloc);
    a->GetRoots(roots);
    ASSERT_EQ(2u, roots.size());
    // IDs are collected before the unload because the pointers are not valid after it. The two
    // nested loops go two levels deep, which is all level0 has, and give eight IDs: four
    // transforms and four game objects.
    std::vector<int32_t> ids;
    for (Transform* root : roots)
    {
        ids.push_back(root->GetInstanceID());
        ids.push_back(root->GetGameObject().GetInstanceID());
        for (Transform* child : root->GetChildren())
        {
            ids.push_back(child->GetInstanceID());
            ids.push_back(child->GetGameObject().GetInstanceID());
        }
    }
    ASSERT_TRUE(manager.UnloadScene(a));
    // No hooks are installed in this test, so the destruction seen here is the manager's default.
    for (int32_t id : ids)
        EXPECT_EQ(nullptr, Object::IDToPointer(id)) << id;
    EXPECT_EQ(1u, CountGameObjectsNamed("Lips"));
    ExpectLevel0Hierarchy(*b);
}

TEST_F(SceneManagerTest, ASingleLoadCollectsTheAssetsNothingUsesAnyMore)
{
    ZeltoScene* first = nullptr;
    LoadSceneOperation* a = LoadAsync(kSceneLoadingAdditive, &first, "Assets/A.zelto");
    PumpUntilDone(a);
    a->Release();
    const int32_t prefabID =
        GetPersistentManager().GetInstanceIDFromPathAndFileID(core::string("sharedassets0.assets"), 2);
    // Makes sure the prefab was there at all; otherwise its absence at the end would prove
    // nothing.
    ASSERT_NE(nullptr, Object::IDToPointer(prefabID));

    // The single load queues a collection behind itself; nothing in the
    // scenes refers to the shared prefab, so it goes.
    ZeltoScene* second = nullptr;
    LoadSceneOperation* b = LoadAsync(kSceneLoadingSingle, &second, "Assets/B.zelto");
    PumpUntilDone(b);
    ASSERT_TRUE(b->IsDone());
    b->Release();
    // The collection is an operation of its own behind the load, and PumpUntilDone returned as
    // soon as the load was done. Without this wait the prefab could still be in memory.
    GetPreloadManager()->WaitForAllAsyncOperationsToComplete();
    EXPECT_EQ(nullptr, Object::IDToPointer(prefabID));
    EXPECT_EQ(0u, CountGameObjectsNamed("Makeup Prefab"));
    // Scene objects are never collected.
    ExpectLevel0Hierarchy(*second);
}

TEST_F(SceneManagerTest, TheLevelManagersOfListedScenesSurviveTheUnusedAssetCollection)
{
    ScopedManagerContext context;
    // Has to come before the bootstrap scene is made, because the scene gets its level managers
    // from the classes known in the context at that time.
    SetManagerClassInContext(ZeltoScene::kFirstLevelManagerSlot, TypeOf<TestLevelSettings>());
    RuntimeSceneManager& manager = GetSceneManager();
    ASSERT_TRUE(manager.PrepareNewBootstrapScene());
    const int32_t listed = manager.GetActiveScene()->GetLevelGameManagerID(ZeltoScene::kFirstLevelManagerSlot);
    // An ID of 0 would mean the slot was not filled, and the survival check below would then look
    // up nothing.
    ASSERT_NE(0, listed);
    // A level manager of no scene is collected like any unused object.
    TestLevelSettings* loose = Object::Produce<TestLevelSettings>();
    loose->Reset();
    // Taken now, since the object may not be touched after the collection; the ID can still be
    // looked up.
    const int32_t looseID = loose->GetInstanceID();

    UnloadUnusedAssetsImmediate(true, false);
    // The two objects have the same class and differ in that one is held by a slot of a listed
    // scene, so it is this reference that keeps it alive.
    EXPECT_NE(nullptr, Object::IDToPointer(listed));
    EXPECT_EQ(nullptr, Object::IDToPointer(looseID));
}

// The visible order of a scene's completion, for a single and an additive
// load over a loaded scene, with and without time-sliced integration: while
// activation is held (progress 0.9) nothing of the new scene can be found and
// the loaded scene stays whole; at activation a single load's old scene is
// gone before any new object wakes; every new object has woken before the
// scene-loaded callbacks.
namespace
{
    struct CompletionOrderCase
    {
        const char* name;
        SceneLoadingMode mode;
        // Whether the preload services are installed, so that objects are integrated in slices
        // over several frames.
        bool timeSliced;
    };

    // What the completion's callbacks saw (plain functions: static).
    struct CompletionOrderProbe
    {
        // The first three count calls. Each is expected to be exactly 1, which also catches a
        // callback that comes twice.
        int beforeAwake = 0;
        int awakeCompleted = 0;
        int sceneLoaded = 0;
        size_t lipsBeforeAwake = 0;
        // Transforms found in the awake queue. The two counts after it are meaningful only
        // together with this one: none awake too early out of zero would say nothing.
        size_t newTransforms = 0;
        size_t newTransformsAwakeBeforeAwake = 0;
        size_t newTransformsAsleepAfterAwake = 0;
        size_t sceneTransformsAsleepAtSceneLoaded = 0;
        bool awakeCompletedBeforeSceneLoaded = false;
    };
    // Points at a local of the running test and is null otherwise. The probe functions use it
    // without a check, so it must be set before they are registered.
    CompletionOrderProbe* s_Probe = nullptr;

    // Stands outside the fixture because the probes, being plain functions, cannot reach its
    // protected helpers.
    size_t CountLips()
    {
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), gameObjects);
        size_t count = 0;
        for (Object* object : gameObjects)
            count += std::string(object->GetName()) == "Lips" ? 1 : 0;
        return count;
    }

    // A transform counts as awake once it has a hierarchy. The result covers the transform and
    // everything below it: an awake root with one of two children asleep gives 1.
    size_t CountAsleep(Transform& transform)
    {
        size_t asleep = transform.HasHierarchy() ? 0 : 1;
        for (Transform* child : transform.GetChildren())
            asleep += CountAsleep(*child);
        return asleep;
    }

    void ProbeBeforeAwake(int, AwakeFromLoadQueue& queue, SceneLoadingMode)
    {
        ++s_Probe->beforeAwake;
        s_Probe->lipsBeforeAwake = CountLips();
        // The queue holds instance IDs. That each can be turned into a pointer here shows the new
        // objects are registered before they are awoken.
        for (const AwakeFromLoadQueue::Item& item : queue.GetItems(AwakeFromLoadQueue::kTransformQueue))
        {
            ++s_Probe->newTransforms;
            if (static_cast<Transform*>(Object::IDToPointer(item.instanceID))->HasHierarchy())
                ++s_Probe->newTransformsAwakeBeforeAwake;
        }
    }

    void ProbeAwakeCompleted(int, AwakeFromLoadQueue& queue, SceneLoadingMode)
    {
        ++s_Probe->awakeCompleted;
        // Goes over the same queue after the awake, now counting the transforms that were left
        // without a hierarchy.
        for (const AwakeFromLoadQueue::Item& item : queue.GetItems(AwakeFromLoadQueue::kTransformQueue))
            if (!static_cast<Transform*>(Object::IDToPointer(item.instanceID))->HasHierarchy())
                ++s_Probe->newTransformsAsleepAfterAwake;
    }

    void ProbeSceneLoaded(int32_t handle, SceneLoadingMode)
    {
        ++s_Probe->sceneLoaded;
        // True only if the awake callback has come exactly once by now, so both a late and a
        // repeated one show up.
        s_Probe->awakeCompletedBeforeSceneLoaded = s_Probe->awakeCompleted == 1;
        ZeltoScene* scene = GetSceneManager().GetScene(handle);
        ASSERT_NE(nullptr, scene);
        dynamic_array<Transform*> roots(kMemTempAlloc);
        scene->GetRoots(roots);
        for (Transform* root : roots)
            s_Probe->sceneTransformsAsleepAtSceneLoaded += CountAsleep(*root);
    }

    class SceneCompletionOrderTest : public SceneManagerTest, public ::testing::WithParamInterface<CompletionOrderCase>
    {
    protected:
        void TearDown() override
        {
            // The callbacks are taken out before the pointer is cleared, because they write
            // through it. This runs also when a fatal assertion has ended the test early.
            GetSceneCallbacks().sceneLoadedBeforeAwake.Unregister(&ProbeBeforeAwake);
            GlobalCallbacks::Get().sceneAwakeCompleted.Unregister(&ProbeAwakeCompleted);
            SetPreloadObjectServices(nullptr);
            s_Probe = nullptr;
            SceneManagerTest::TearDown();
        }
    };

    const CompletionOrderCase kCompletionOrderCases[] = {
        { "Single", kSceneLoadingSingle, false },
        { "SingleTimeSliced", kSceneLoadingSingle, true },
        { "Additive", kSceneLoadingAdditive, false },
        { "AdditiveTimeSliced", kSceneLoadingAdditive, true },
    };
}

TEST_P(SceneCompletionOrderTest, NothingShowsBeforeActivationAndTheCompletionKeepsItsOrder)
{
    const CompletionOrderCase& param = GetParam();
    PersistentManagerPreloadServices services;
    if (param.timeSliced)
        SetPreloadObjectServices(&services);
    // The scene that is already there when the load under test starts. It contributes one Lips,
    // which the counts below build on.
    ZeltoScene* old = nullptr;
    LoadSceneOperation* first = LoadAsync(kSceneLoadingAdditive, &old, "Assets/A.zelto");
    PumpUntilDone(first);
    ASSERT_TRUE(first->IsDone());
    first->Release();
    ASSERT_EQ(1u, CountLips());

    CompletionOrderProbe probe;
    // Set after the first load is complete and before the callbacks are registered, so the probe
    // records the second load alone.
    s_Probe = &probe;
    SceneManagerHooks hooks{};
    hooks.sceneLoaded = &ProbeSceneLoaded;
    SetSceneManagerHooks(&hooks);
    GetSceneCallbacks().sceneLoadedBeforeAwake.Register(&ProbeBeforeAwake);
    GlobalCallbacks::Get().sceneAwakeCompleted.Register(&ProbeAwakeCompleted);

    ZeltoScene* scene = nullptr;
    LoadSceneOperation* operation = LoadAsync(param.mode, &scene, "Assets/B.zelto");
    ASSERT_NE(nullptr, operation);
    operation->SetAllowSceneActivation(false);
    // Until the loading thread has finished with it, then many frames more:
    // held at 0.9.
    int heldFrames = 0;
    // Frames count as held only from the moment the loading thread has performed the operation;
    // earlier ones check the same things but do not add up. The loop ends after 50 held frames or
    // gives up after 4000 in all.
    for (int frame = 0; frame < 4000 && heldFrames < 50; ++frame)
    {
        GetPreloadManager()->UpdatePreloading();
        ASSERT_FALSE(operation->IsDone()) << frame;
        ASSERT_LE(operation->GetProgress(), 0.9f) << frame;
        ASSERT_EQ(1u, CountLips()) << frame;
        ASSERT_EQ(ZeltoScene::kLoading, scene->GetLoadingState()) << frame;
        ASSERT_TRUE(old->IsLoaded()) << frame;
        // The counters never go down, so a sum of 0 means none of the three callbacks has run.
        ASSERT_EQ(0, probe.beforeAwake + probe.awakeCompleted + probe.sceneLoaded) << frame;
        if (operation->GetStatus() == PreloadManagerOperation::kPerformed)
            ++heldFrames;
        usleep(200);
    }
    // Tells the two ways out of the loop apart: fewer than 50 means that reading did not finish in
    // time.
    ASSERT_EQ(50, heldFrames);
    EXPECT_FLOAT_EQ(0.9f, operation->GetProgress());

    operation->SetAllowSceneActivation(true);
    PumpUntilDone(operation);
    ASSERT_TRUE(operation->IsDone());
    EXPECT_EQ(1, probe.beforeAwake);
    EXPECT_EQ(1, probe.awakeCompleted);
    EXPECT_EQ(1, probe.sceneLoaded);
    // The new objects are registered, not awake, when the awake begins; a
    // single load's old scene is gone by then, an additive load's stays.
    EXPECT_EQ(param.mode == kSceneLoadingSingle ? 1u : 2u, probe.lipsBeforeAwake);
    // One for each transform of level0. The old scene's transforms are long awake and are not
    // queued again.
    EXPECT_EQ(4u, probe.newTransforms);
    EXPECT_EQ(0u, probe.newTransformsAwakeBeforeAwake);
    EXPECT_EQ(0u, probe.newTransformsAsleepAfterAwake);
    EXPECT_TRUE(probe.awakeCompletedBeforeSceneLoaded);
    EXPECT_EQ(0u, probe.sceneTransformsAsleepAtSceneLoaded);
    ExpectLevel0Hierarchy(*scene);
    EXPECT_EQ(param.mode == kSceneLoadingSingle ? 1u : 2u, CountLips());
    operation->Release();
}

INSTANTIATE_TEST_SUITE_P(Modes, SceneCompletionOrderTest, ::testing::ValuesIn(kCompletionOrderCases),
    [](const ::testing::TestParamInfo<CompletionOrderCase>& info) { return std::string(info.param.name); });

// Works on a scene that no manager lists, with bare transforms made by hand, so just the object
// system is needed.
TEST(ZeltoSceneTest, RootsKeepInsertionOrderAndDropDeadOrParentedEntries)
{
    EnsureObjectSystemInitialized();
    ZeltoScene* scene = ZELTO_NEW(ZeltoScene, kMemSceneManager)(kMemSceneManager, core::string("Assets/Dir/My.Scene.zelto"),
        core::string(), ZeltoGUID(), -1);
    // The name is the last part of the path without its final extension; the earlier dot is kept.
    EXPECT_EQ("My.Scene", std::string(scene->GetName().c_str()));
    EXPECT_LT(scene->GetHandle(), 0);
    Transform* transforms[3];
    // Iterates by reference to the pointers, so that the array itself is filled.
    for (Transform*& transform : transforms)
    {
        transform = Object::Produce<Transform>();
        transform->Reset();
        ZeltoScene::AddRootToScene(*scene, *transform);
    }
    // A second add changes nothing.
    ZeltoScene::AddRootToScene(*scene, *transforms[0]);
    // The second add must not move the entry to the end either: transforms[0] is still expected in
    // front below.
    dynamic_array<Transform*> roots(kMemTempAlloc);
    scene->GetRoots(roots);
    ASSERT_EQ(3u, roots.size());
    EXPECT_EQ(transforms[0], roots[0]);
    EXPECT_EQ(transforms[2], roots[2]);

    ZeltoScene::RemoveRootFromScene(*transforms[1]);
    EXPECT_EQ(2u, scene->GetRootCount());
    // Read before the object is destroyed, for the lookup afterwards.
    const int32_t deadID = transforms[0]->GetInstanceID();
    DestroySingleObject(transforms[0]);
    // The list was 0, 2 after the removal. The destroyed entry is passed over, so transforms[2] is
    // now the oldest and the only root.
    EXPECT_EQ(transforms[2], scene->GetOldestRoot());
    EXPECT_EQ(1u, scene->GetRootCount());
    EXPECT_EQ(nullptr, Object::IDToPointer(deadID));

    // Detaches the roots without destroying them: transforms[2] is still valid below and, like
    // transforms[1], has to be destroyed by the test.
    scene->ClearRoots();
    EXPECT_EQ(nullptr, ZeltoScene::GetSceneOfTransform(*transforms[2]));
    DestroySingleObject(transforms[1]);
    DestroySingleObject(transforms[2]);
    scene->Release();
}
