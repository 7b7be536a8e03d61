/*
 * Drives script components through waking, enabling, starting, the fixed, normal and late update
 * passes and destruction, and compares the messages their methods report with an exact list.
 * Reports collect in a list that TakeEvents hands over and empties, and an entry in Actions runs
 * native code during one named report, to throw or to change the scripts in the middle of a pass.
 * One parameterised test repeats the same two passes for different changes. The last part writes a
 * small data folder into a temporary directory and loads its scene through the scene and preload
 * managers, to check the waking order.
 */
#include "Runtime/Mono/Tests/BehaviourScriptTestFixture.h"
#include "Platform/Foundation/HostFolders.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/LoadSceneOperation.h"
#include "Runtime/SceneManager/Tests/SceneTestSupport.h"
#include "Runtime/Scripting/ExecutionOrderManager.h"
#include "Runtime/Scripting/ManagedObjectHost.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Tools/DataFolderWriter/DataFolder.h"
#include <unistd.h>

#include "Runtime/Scripting/ScriptingExceptions.h"

// Its own namespace: test files share translation units in unity builds.
namespace RediZizudezorTestsFile
{

using namespace behaviourtest;

namespace
{
using Calls = std::vector<std::string>;

[[noreturn]] void RaiseBoom()
{
    scripting_raise_exception(Scripting::CreateInvalidOperationException("boom"));
}

TEST_F(BehaviourScriptTest, AnAddedScriptWakesEnablesThenStartsOnceBeforeItsFirstUpdate)
{
    GameObject* a = MakeGameObject("A");
    AddScript(a, "Lifecycle");
    EXPECT_EQ(TakeEvents(), (Calls{"A.Awake", "A.OnEnableINTERNAL", "A.OnEnable"}));
    Frame();
    EXPECT_EQ(TakeEvents(), (Calls{"A.Start", "A.FixedUpdate", "A.Update", "A.LateUpdate"}));
    Frame();
    EXPECT_EQ(TakeEvents(), (Calls{"A.FixedUpdate", "A.Update", "A.LateUpdate"}));
}

TEST_F(BehaviourScriptTest, StartRunsBeforeTheFirstUpdateWhenTheUpdateComesFirst)
{
    GameObject* a = MakeGameObject("A");
    AddScript(a, "Lifecycle");
    TakeEvents();
    GetBehaviourManager().Update();
    EXPECT_EQ(TakeEvents(), (Calls{"A.Start", "A.Update"}));
    // The delayed start call that comes later finds the step done.
    m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(BehaviourScriptTest, ADisabledScriptWakesAtLoadAndEnablesLaterWithoutASecondAwake)
{
    GameObject* a = MakeGameObject("A");
    // The false makes the script start disabled. Awake does not depend on that, but OnEnable,
    // Start and the passes do.
    RediZizudezor* script = AddScript(a, "Lifecycle", false);
    EXPECT_EQ(TakeEvents(), (Calls{"A.Awake"}));
    Frame();
    EXPECT_TRUE(TakeEvents().empty());
    script->SetEnabled(true);
    EXPECT_EQ(TakeEvents(), (Calls{"A.OnEnableINTERNAL", "A.OnEnable"}));
    Frame();
    EXPECT_EQ(TakeEvents(), (Calls{"A.Start", "A.FixedUpdate", "A.Update", "A.LateUpdate"}));
    // The pairs mirror each other: the INTERNAL message comes first on enabling and last on
    // disabling.
    script->SetEnabled(false);
    EXPECT_EQ(TakeEvents(), (Calls{"A.OnDisable", "A.OnDisableINTERNAL"}));
}

TEST_F(BehaviourScriptTest, AScriptOnAnInactiveGameObjectWaitsForItsActivation)
{
    GameObject* a = MakeGameObject("A", false);
    RediZizudezor* script = AddScript(a, "Lifecycle");
    Frame();
    EXPECT_TRUE(TakeEvents().empty());
    // Adding a script to an inactive game object leaves even Awake undone; Activate makes up for
    // it and enables in the same call.
    EXPECT_FALSE(script->DidAwake());
    a->Activate();
    EXPECT_EQ(TakeEvents(), (Calls{"A.Awake", "A.OnEnableINTERNAL", "A.OnEnable"}));
}

TEST_F(BehaviourScriptTest, AScriptThatNeverWokeGetsNoOnDestroy)
{
    GameObject* a = MakeGameObject("A", false);
    RediZizudezor* script = AddScript(a, "Lifecycle");
    DestroyComponent(script);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(BehaviourScriptTest, AThrowingAwakeIsLoggedAndLeavesTheScriptDisabledOutOfThePasses)
{
    // The throw comes before OnEnable, so that pair is missing, yet switching the script off still
    // reports both OnDisable messages.
    Actions()["A.Awake"] = &RaiseBoom;
    GameObject* a = MakeGameObject("A");
    RediZizudezor* script = AddScript(a, "Lifecycle");
    EXPECT_EQ(TakeEvents(), (Calls{"A.Awake", "A.OnDisable", "A.OnDisableINTERNAL"}));
    EXPECT_FALSE(script->GetEnabled());
    EXPECT_TRUE(LogContains("boom"));
    Frame();
    EXPECT_TRUE(TakeEvents().empty());
    // Awake is never called a second time.
    Actions().clear();
    script->SetEnabled(true);
    EXPECT_EQ(TakeEvents(), (Calls{"A.OnEnableINTERNAL", "A.OnEnable"}));
}

TEST_F(BehaviourScriptTest, AThrowingUpdateIsLoggedWithItsTraceAndThePassGoesOn)
{
    GameObject* a = MakeGameObject("A");
    GameObject* b = MakeGameObject("B");
    GameObject* c = MakeGameObject("C");
    AddScript(a, "UpdateOnly");
    AddScript(b, "UpdateOnly");
    AddScript(c, "UpdateOnly");
    Actions()["B.Update"] = &RaiseBoom;
    Frame();
    EXPECT_EQ(TakeEvents(), (Calls{"A.Update", "B.Update", "C.Update"}));
    // One exception entry: the message, then the script stack trace naming
    // the method that threw.
    int exceptionEntries = 0;
    for (const CapturedLine& line : Lines())
        if (line.text.find("boom") != std::string::npos)
        {
            ++exceptionEntries;
            EXPECT_NE(line.text.find("Tavrin.Tests.UpdateOnly:Update ()"), std::string::npos) << line.text;
        }
    EXPECT_EQ(exceptionEntries, 1);
    // The thrower stays in the pass.
    Frame();
    EXPECT_EQ(TakeEvents(), (Calls{"A.Update", "B.Update", "C.Update"}));
}

// One row of the table below. The action runs once, in the first frame, so that list also holds
// the messages the action itself causes; the second list shows the set after the change.
struct PassCase
{
    const char* name;
    const char* trigger;              // the report during which the action runs
    // The scripts do not exist yet when the table is built, so the action gets them by name when
    // it runs.
    std::function<void(std::map<std::string, RediZizudezor*>&)> action;
    Calls firstFrame;
    Calls secondFrame;
};

// The test framework finds this by argument-dependent lookup, so it has to stay in the namespace
// of PassCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PassCase& test, std::ostream* out)
{
    *out << test.name;
}

class BehaviourPassOrderTest : public BehaviourScriptTest, public ::testing::WithParamInterface<PassCase>
{
};

// A, B and D run at order 0 in the order they joined, C (another class,
// order -5) before them,
// E (disabled, awake) waits; each case changes the set during A's Update.
TEST_P(BehaviourPassOrderTest, UpdateOrderFollowsChangesMadeDuringThePass)
{
    const PassCase& test = GetParam();
    std::map<std::string, RediZizudezor*> scripts;
    scripts["A"] = AddScript(MakeGameObject("A"), "UpdateOnly");
    scripts["B"] = AddScript(MakeGameObject("B"), "Lifecycle");
    scripts["C"] = AddScript(MakeGameObject("C"), "Early", true, -5);
    scripts["D"] = AddScript(MakeGameObject("D"), "UpdateOnly");
    scripts["E"] = AddScript(MakeGameObject("E"), "Lifecycle", false);
    // B's start step runs before this test's frames.
    GetBehaviourManager().Update();
    TakeEvents();
    // The lambda refers to locals of this test, so Actions is cleared before the test ends;
    // clearing it ahead of the second frame also keeps the change from happening twice.
    Actions()[test.trigger] = [&] { test.action(scripts); };
    GetBehaviourManager().Update();
    EXPECT_EQ(TakeEvents(), test.firstFrame);
    Actions().clear();
    GetBehaviourManager().Update();
    EXPECT_EQ(TakeEvents(), test.secondFrame);
}

// Rows differ in where the changed script stands relative to the running one. A script still to
// come is skipped at once; one that has already run is missing from the next pass. Enabling E
// during A's Update reports its OnEnable pair between A and B, but E gets no Update in that pass:
// it runs last in the next, with its Start directly before. D reports nothing but its Update, so
// deactivating its game object adds no entry.
const PassCase kPassCases[] = {
    {"NothingChanges", "A.Update", [](auto&) {}, {"C.Update", "A.Update", "B.Update", "D.Update"},
     {"C.Update", "A.Update", "B.Update", "D.Update"}},
    {"DisablingALaterScriptSkipsIt", "A.Update", [](auto& s) { s["B"]->SetEnabled(false); },
     {"C.Update", "A.Update", "B.OnDisable", "B.OnDisableINTERNAL", "D.Update"}, {"C.Update", "A.Update", "D.Update"}},
    {"DestroyingALaterScriptSkipsIt", "A.Update", [](auto& s) { BehaviourScriptTest::DestroyComponent(s["B"]); },
     {"C.Update", "A.Update", "B.OnDisable", "B.OnDisableINTERNAL", "B.OnDestroy", "D.Update"}, {"C.Update", "A.Update", "D.Update"}},
    {"AScriptDestroyingItselfEndsOnlyItsOwnCalls", "B.Update", [](auto& s) { BehaviourScriptTest::DestroyComponent(s["B"]); },
     {"C.Update", "A.Update", "B.Update", "B.OnDisable", "B.OnDisableINTERNAL", "B.OnDestroy", "D.Update"},
     {"C.Update", "A.Update", "D.Update"}},
    {"AnEnabledScriptJoinsTheNextPass", "A.Update", [](auto& s) { s["E"]->SetEnabled(true); },
     {"C.Update", "A.Update", "E.OnEnableINTERNAL", "E.OnEnable", "B.Update", "D.Update"},
     {"C.Update", "A.Update", "B.Update", "D.Update", "E.Start", "E.Update"}},
    {"DeactivatingAGameObjectTakesItsScriptOut", "A.Update", [](auto& s) { s["D"]->GetGameObjectPtr()->Deactivate(); },
     {"C.Update", "A.Update", "B.Update"}, {"C.Update", "A.Update", "B.Update"}},
    {"DisablingAnEarlierScriptTakesEffectNextPass", "B.Update", [](auto& s) { s["A"]->SetEnabled(false); },
     {"C.Update", "A.Update", "B.Update", "D.Update"}, {"C.Update", "B.Update", "D.Update"}},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Changes, BehaviourPassOrderTest, ::testing::ValuesIn(kPassCases),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST_F(BehaviourScriptTest, AScriptWhoseOnEnableDestroysItsComponentStopsThere)
{
    GameObject* a = MakeGameObject("A");
    RediZizudezor* script = nullptr;
    // The component is built by hand because OnEnable already runs inside AddComponentInternal.
    // AddScript would hand back its result too late, and the lambda, which sees script by
    // reference, would still find null.
    Actions()["A.OnEnable"] = [&] { DestroyComponent(script); };
    script = Object::Produce<RediZizudezor>();
    script->Reset();
    ASSERT_TRUE(script->SetScriptClass(Class("Lifecycle")));
    a->AddComponentInternal(script);
    EXPECT_EQ(TakeEvents(), (Calls{"A.Awake", "A.OnEnableINTERNAL", "A.OnEnable", "A.OnDisable", "A.OnDisableINTERNAL", "A.OnDestroy"}));
    Frame();
    EXPECT_TRUE(TakeEvents().empty());
    // Adding a script with a Start normally leaves one delayed call, as the next test counts; here
    // it must not outlive the component.
    EXPECT_EQ(m_Delayed->GetRecordCount(), 0u);
}

TEST_F(BehaviourScriptTest, DisablingBeforeTheDelayedStartCancelsItAndEnablingSchedulesAnother)
{
    GameObject* a = MakeGameObject("A");
    RediZizudezor* script = AddScript(a, "Lifecycle");
    EXPECT_EQ(m_Delayed->GetRecordCount(), 1u);
    script->SetEnabled(false);
    // The count follows the enabled state: 1, 0, 1. A call left over from before the disabling
    // would make the last count 2.
    EXPECT_EQ(m_Delayed->GetRecordCount(), 0u);
    script->SetEnabled(true);
    EXPECT_EQ(m_Delayed->GetRecordCount(), 1u);
    TakeEvents();
    m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(TakeEvents(), (Calls{"A.Start"}));
    Frame();
    EXPECT_EQ(TakeEvents(), (Calls{"A.FixedUpdate", "A.Update", "A.LateUpdate"}));
}

TEST_F(BehaviourScriptTest, AScriptJoinsOnlyThePassesItHasMethodsFor)
{
    GameObject* a = MakeGameObject("A");
    RediZizudezor* script = AddScript(a, "UpdateOnly");
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(m_Delayed->GetRecordCount(), 0u); // no Start, no delayed call
    GetFixedBehaviourManager().Update();
    GetLateBehaviourManager().Update();
    EXPECT_TRUE(TakeEvents().empty());
    GetBehaviourManager().Update();
    EXPECT_EQ(TakeEvents(), (Calls{"A.Update"}));
    // The start step counts as done even for a class without Start; it was passed on the way to
    // the first Update.
    EXPECT_TRUE(script->DidStart());
}

TEST_F(BehaviourScriptTest, DestroyingTheGameObjectTellsEveryScriptOnce)
{
    GameObject* a = MakeGameObject("A");
    AddScript(a, "Lifecycle");
    AddScript(a, "UpdateOnly");
    TakeEvents();
    DestroyGameObject(a);
    // Both scripts would report under the game object's name. UpdateOnly has none of these
    // messages, so a repeated entry would mean that the Lifecycle script was told twice.
    EXPECT_EQ(TakeEvents(), (Calls{"A.OnDisable", "A.OnDisableINTERNAL", "A.OnDestroy"}));
    Frame();
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(BehaviourScriptTest, ASecondDestructionDuringTheFirstIsRefused)
{
    GameObject* a = MakeGameObject("A");
    RediZizudezor* script = AddScript(a, "Lifecycle");
    // The action asks for destruction again from within OnDestroy. Without the refusal the two
    // would call each other without end.
    Actions()["A.OnDestroy"] = [&] { script->WillDestroyComponent(); };
    TakeEvents();
    script->WillDestroyComponent();
    EXPECT_EQ(TakeEvents(), (Calls{"A.OnDestroy"}));
    EXPECT_TRUE(LogContains("DestroyImmediate should not be called on the same game object when destroying a RediZizudezor"));
}

TEST_F(BehaviourScriptTest, AScriptableObjectWakesAndEnablesAtLoadAndDisablesWhenDestroyed)
{
    RediZizudezor* settings = Object::Produce<RediZizudezor>();
    settings->Reset();
    settings->SetName("Settings");
    ASSERT_TRUE(settings->SetScriptClass(Class("Settings")));
    settings->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(TakeEvents(), (Calls{"Settings.Awake", "Settings.OnEnable"}));
    EXPECT_EQ(settings->CalculateSupportedMessages(), 0u);
    // Unlike the component in the test above, a scriptable object gets its OnDisable from this
    // step itself.
    settings->WillDestroyComponent();
    EXPECT_EQ(TakeEvents(), (Calls{"Settings.OnDisable", "Settings.OnDestroy"}));
    DestroySingleObject(settings);
}

TEST_F(BehaviourScriptTest, SetScriptClassRefusesClassesThatAreNoBehaviourScripts)
{
    RediZizudezor* script = Object::Produce<RediZizudezor>();
    script->Reset();
    EXPECT_FALSE(script->SetScriptClass(nullptr));
    EXPECT_FALSE(script->SetScriptClass(scripting_class_from_name(m_Image, "Tavrin.Tests", "Pair")));
    EXPECT_EQ(script->GetInstance(), nullptr);
    // Without an instance every step is the plain behaviour's.
    GameObject* a = MakeGameObject("A");
    a->AddComponentInternal(script);
    Frame();
    EXPECT_TRUE(TakeEvents().empty());
    // Once bound, a second class is refused: the instance keeps its table.
    RediZizudezor* bound = AddScript(MakeGameObject("B"), "UpdateOnly");
    EXPECT_FALSE(bound->SetScriptClass(Class("Lifecycle")));
    EXPECT_EQ(bound->GetScriptCache()->GetClass(), Class("UpdateOnly"));
    GetBehaviourManager().Update();
    EXPECT_EQ(TakeEvents(), (Calls{"B.Update"}));
}
} // namespace

namespace
{
// A scene written by the data-folder writer whose game objects carry script
// components, loaded through the scene manager with the behaviour tests'
// assembly as the script runtime's core module.
class ScriptedSceneLoadTest : public BehaviourScriptTest
{
protected:
    void SetUp() override
    {
        BehaviourScriptTest::SetUp();
        // mkdtemp writes the final name over the X letters, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tavrin-scripted-scene-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        foundation::ResetHostFolders();
        foundation::SetSandboxRoot((m_Root + "/sandbox").c_str());
        foundation::SetMainBundlePath((m_Root + "/App.app").c_str());
        FileSystem::Start();
        // The load asks for level0 and sharedassets0.assets without a folder, so the folder they
        // are written to becomes the current directory. The old one is kept for TearDown.
        m_PreviousDirectory = GetFileSystem()->SetCurrentDirectory(core::string(m_Root.c_str()));
        InitializeAsyncReadManager();
        AwakeFromLoadQueue::InitializeClass();
        // Has to be asked before InitializeClass, after which a manager is expected either way.
        // TearDown then removes the manager only if this test brought it in.
        m_OwnsExecutionOrder = GetExecutionOrderManager() == nullptr;
        ExecutionOrderManager::InitializeClass();
        // The behaviour's script-host hooks, which answer its execution
        // order, for this test; whatever was installed comes back after.
        m_PreviousHooks = ManagedObjectHost::GetHooks();
        RediZizudezor::InitializeClass();
    }
    void TearDown() override
    {
        // Loading is shut down before the objects it made are destroyed, and the file system goes
        // after the managers that read through it. The temporary folder is deleted once the file
        // system is down.
        ReleasePreloadManager();
        ReleaseSceneManager();
        ZeltoScene::ResetRootTable();
        scenetest::DestroyAllGameObjectHierarchies();
        scenetest::UnloadPersistentObjects();
        CleanupPersistentManager();
        ManagedObjectHost::SetHooks(&m_PreviousHooks);
        if (m_OwnsExecutionOrder)
            ExecutionOrderManager::CleanupClass();
        AwakeFromLoadQueue::CleanupClass();
        CleanupAsyncReadManager();
        GetFileSystem()->SetCurrentDirectory(m_PreviousDirectory);
        FileSystem::Shutdown();
        foundation::SetSandboxRoot(nullptr);
        foundation::SetMainBundlePath(nullptr);
        foundation::ResetHostFolders();
        std::error_code ignored;
        std::filesystem::remove_all(m_Root, ignored);
        BehaviourScriptTest::TearDown();
    }

    static DataFolderScript Script(const char* name, const char* className, int executionOrder)
    {
        DataFolderScript script;
        script.name = name;
        script.className = className;
        script.nameSpace = "Tavrin.Tests";
        script.assembly = "ZeltoEngine.CoreModule.dll";
        script.executionOrder = executionOrder;
        return script;
    }
    static DataFolderGameObject Holder(const char* name, const char* script)
    {
        DataFolderGameObject node;
        node.name = name;
        // The entry refers to a script by its name in the source, not by its class: Late stands
        // for the class Lifecycle.
        node.scripts.push_back(script);
        return node;
    }

    void WriteAndLoad(const DataFolderSource& source)
    {
        std::string error;
        std::vector<std::string> notes;
        // The writer stands up its own global managers for the write: the
        // fixture's script and delayed-call managers are put back after.
        Object* scripts = GetManagerPtrFromContext(ManagerContext::kMonoManager);
        Object* delayed = GetManagerPtrFromContext(ManagerContext::kDelayedCallManager);
        // A fatal assertion in a helper leaves the helper alone; the calling test goes on, and its
        // own check of the awake count then stops it.
        ASSERT_TRUE(DataFolder::Write(source, m_Root, error, notes)) << error;
        SetManagerPtrInContext(ManagerContext::kMonoManager, scripts);
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
        InitPathNamePersistentManager();
        ZeltoScene* scene = nullptr;
        InternalLoadSceneParameters parameters;
        parameters.loadingMode = kSceneLoadingAdditive;
        LoadSceneOperation* operation = GetSceneManager().LoadSceneAsync(core::string("Assets/Scripted.zelto"), core::string("level0"),
            core::string("sharedassets0.assets"), ZeltoGUID(), 0, parameters, &scene);
        // UpdatePreloading has to be called repeatedly from here for the load to advance. The
        // limit turns a load that hangs into a failure: 20000 rounds with a pause of 100
        // microseconds make at least 2 seconds.
        for (int frame = 0; frame < 20000 && !operation->IsDone(); ++frame)
        {
            GetPreloadManager()->UpdatePreloading();
            if (!operation->IsDone())
                usleep(100);
        }
        ASSERT_TRUE(operation->IsDone());
        operation->Release();
    }

    std::string m_Root;
    core::string m_PreviousDirectory;
    bool m_OwnsExecutionOrder = false;
    ManagedObjectHostHooks m_PreviousHooks;
};

std::vector<std::string> Awakes(const std::vector<std::string>& events)
{
    std::vector<std::string> awakes;
    // The ending is six characters long. Asking for more than six keeps size() - 6 from wrapping
    // below zero and demands a name in front: One.Awake has 9 and is compared from position 3.
    for (const std::string& event : events)
        if (event.size() > 6 && event.compare(event.size() - 6, 6, ".Awake") == 0)
            awakes.push_back(event);
    return awakes;
}
}

// Freshly loaded behaviours wake by their scripts' execution order, not in
// the order the file holds them: the order comes from the script assets
// before the behaviours have bound their scripts.
TEST_F(ScriptedSceneLoadTest, BehavioursOfALoadedSceneWakeInExecutionOrder)
{
    DataFolderSource source;
    source.assemblies.push_back({ "ZeltoEngine.CoreModule.dll", 0 });
    // The late script is listed first and the holders alternate, so neither list order could
    // produce the expected result by chance.
    source.scripts.push_back(Script("Late", "Lifecycle", 50));
    source.scripts.push_back(Script("First", "Eager", -50));
    source.level0.push_back(Holder("One", "Late"));
    source.level0.push_back(Holder("Two", "First"));
    source.level0.push_back(Holder("Three", "Late"));
    source.level0.push_back(Holder("Four", "First"));
    WriteAndLoad(source);
    const std::vector<std::string> awakes = Awakes(TakeEvents());
    std::string log;
    for (const CapturedLine& line : Lines())
        log += line.text + "\n";
    ASSERT_EQ(4u, awakes.size()) << log;
    // Order -50 first; among equal orders, higher instance IDs first.
    auto scriptID = [](const std::string& awake) {
        // Two.Awake gives Two, and the game object of that name gives the instance ID of its
        // script, the component at index 1. An unknown name gives 0.
        const std::string name = awake.substr(0, awake.size() - 6);
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), gameObjects);
        for (Object* object : gameObjects)
            if (name == object->GetName())
                return static_cast<GameObject*>(object)->GetComponentAtIndex(1).GetInstanceID();
        return 0;
    };
    const std::vector<std::string> early(awakes.begin(), awakes.begin() + 2);
    const std::vector<std::string> late(awakes.begin() + 2, awakes.end());
    // The test does not fix which holder gets the higher instance ID, so either name may come
    // first within a pair; the ID comparison at the end settles whether the order was right.
    EXPECT_TRUE((early == std::vector<std::string>{ "Two.Awake", "Four.Awake" }) || (early == std::vector<std::string>{ "Four.Awake", "Two.Awake" }))
        << early[0] << ", " << early[1];
    EXPECT_TRUE((late == std::vector<std::string>{ "One.Awake", "Three.Awake" }) || (late == std::vector<std::string>{ "Three.Awake", "One.Awake" }))
        << late[0] << ", " << late[1];
    EXPECT_GT(scriptID(early[0]), scriptID(early[1]));
    EXPECT_GT(scriptID(late[0]), scriptID(late[1]));
}
} // namespace RediZizudezorTestsFile
