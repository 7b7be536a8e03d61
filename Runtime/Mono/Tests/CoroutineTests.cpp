// Frame-stepped coroutine tests: each frame runs the fixed pass, Update, the
// dynamic-frame pass, LateUpdate, the dynamic-frame pass again and the
// end-of-frame pass; the delayed-call passes are marked in the report list
// as "[fixed]", "[update]", "[late]" and "[end]".
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/Tests/BehaviourScriptTestFixture.h"

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/PreloadManager/PreloadObjectServices.h"

#include <thread>
#include <sstream>

// Its own namespace: test files share translation units in unity builds.
namespace CoroutineTestsFile
{

namespace
{
using behaviourtest::BehaviourScriptTest;

class CoroutineTest : public BehaviourScriptTest
{
public:
    static void SetUpTestSuite()
    {
        BehaviourScriptTest::SetUpTestSuite();
        std::filesystem::copy_file(COROUTINE_TEST_ASSEMBLY, Folder() / "ZeltoEngine.CoreModule.dll",
                                   std::filesystem::copy_options::overwrite_existing);
    }

protected:
    void SetUp() override
    {
        BehaviourScriptTest::SetUp();
        scripting_add_internal_call("ZeltoEngine.Coroutine::ReleaseCoroutine", reinterpret_cast<const void*>(&ReleaseCoroutine));
        ASSERT_TRUE(InstallCoroutineSupport());
    }
    void TearDown() override
    {
        // Everything still running ends, and the script-side coroutine
        // objects are finalized before the runtime goes (it frees without
        // finalizing).
        for (int32_t id : m_Behaviours)
            if (Object* behaviour = Object::IDToPointer(id))
                DestroyGameObject(static_cast<RediZizudezor*>(behaviour)->GetGameObjectPtr());
        m_Delayed->ClearAll();
        Collect();
        BehaviourScriptTest::TearDown();
        UninstallCoroutineSupport();
    }

    static void Collect()
    {
        pelmar_gc_safe_point();
        pelmar_gc_collect(0);
        pelmar_gc_collect(0);
    }

    RediZizudezor* MakeRunner(const char* name, const char* className = "Runner")
    {
        RediZizudezor* behaviour = AddScript(MakeGameObject(name), className);
        m_Behaviours.push_back(behaviour->GetInstanceID());
        return behaviour;
    }

    static ScriptingObjectPtr Text(const char* text) { return reinterpret_cast<ScriptingObjectPtr>(scripting_string_new(text)); }

    static Coroutine* Start(RediZizudezor* behaviour, const char* method, const char* plan)
    {
        return CoroutineBehaviour::StartCoroutine(*behaviour, method, Text(plan));
    }

    // One frame with its passes marked.
    void Tick()
    {
        m_Time += 1.0 / 30.0;
        m_Clock.BeginFrame(m_Time);
        m_Clock.SetFixedTime(m_Time);
        m_Clock.SetInFixedStep(true);
        GetFixedBehaviourManager().Update();
        Events().push_back("[fixed]");
        m_Delayed->Update(DelayedCallManager::kRunFixedFrameRate);
        m_Clock.SetInFixedStep(false);
        GetBehaviourManager().Update();
        Events().push_back("[update]");
        m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
        GetLateBehaviourManager().Update();
        Events().push_back("[late]");
        m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
        Events().push_back("[end]");
        m_Delayed->Update(DelayedCallManager::kEndOfFrame);
    }

    // The reports so far as one line, then forgets them.
    static std::string Take()
    {
        std::string line;
        for (const std::string& event : TakeEvents())
            line += (line.empty() ? "" : " ") + event;
        return line;
    }
    std::string TickAndTake()
    {
        Tick();
        return Take();
    }

    static void SetAwaited(RediZizudezor* behaviour, ScriptingObjectPtr value)
    {
        ScriptingObjectPtr instance = behaviour->GetInstance();
        ScriptingFieldPtr field = scripting_class_get_field_from_name(scripting_object_get_class(instance), "m_Awaited");
        ASSERT_NE(field, nullptr);
        scripting_gc_wbarrier_set_field(instance, reinterpret_cast<char*>(instance) + scripting_field_get_offset(field), value);
    }

    static int Active(RediZizudezor* behaviour) { return CoroutineBehaviour::GetActiveCoroutineCount(*behaviour); }

    static void ReleaseCoroutine(void* record) { Coroutine::CleanupCoroutineGC(static_cast<Coroutine*>(record)); }

    std::vector<int32_t> m_Behaviours;
};

struct YieldCase
{
    const char* plan;
    // What the start reports, then each of three frames.
    const char* frames[4];
};

TEST_F(CoroutineTest, EachYieldResumesInItsPass)
{
    const YieldCase cases[] = {
        // Null and any other value: the next frame's first dynamic-frame
        // pass, never the same frame's later one.
        {"null,null", {"A.Run 1 null", "[fixed] [update] A.Run 2 null [late] [end]", "[fixed] [update] A.Run done [late] [end]", "[fixed] [update] [late] [end]"}},
        {"int", {"A.Run 1 int", "[fixed] [update] A.Run done [late] [end]", "[fixed] [update] [late] [end]", "[fixed] [update] [late] [end]"}},
        {"fixed,fixed", {"A.Run 1 fixed", "[fixed] A.Run 2 fixed [update] [late] [end]", "[fixed] A.Run done [update] [late] [end]", "[fixed] [update] [late] [end]"}},
        {"end,end", {"A.Run 1 end", "[fixed] [update] [late] [end] A.Run 2 end", "[fixed] [update] [late] [end] A.Run done", "[fixed] [update] [late] [end]"}},
        // 0.05 s at 30 frames a second: due in the second frame.
        {"sec:0.05", {"A.Run 1 sec:0.05", "[fixed] [update] [late] [end]", "[fixed] [update] A.Run done [late] [end]", "[fixed] [update] [late] [end]"}},
        // A long-running child: the parent resumes inside the child's last step.
        {"nested:null/null", {"A.Run 1 nested:null/null A.child 1 null", "[fixed] [update] A.child 2 null [late] [end]",
                              "[fixed] [update] A.child done A.Run done [late] [end]", "[fixed] [update] [late] [end]"}},
        // A child done in its first step: the parent resumes next frame.
        {"nested:,null", {"A.Run 1 nested: A.child done", "[fixed] [update] A.Run 2 null [late] [end]", "[fixed] [update] A.Run done [late] [end]", "[fixed] [update] [late] [end]"}},
        // A throw ends the coroutine.
        {"null,throw,null", {"A.Run 1 null", "[fixed] [update] A.Run 2 throw [late] [end]", "[fixed] [update] [late] [end]", "[fixed] [update] [late] [end]"}},
    };
    for (const YieldCase& c : cases)
    {
        SCOPED_TRACE(c.plan);
        RediZizudezor* runner = MakeRunner("A");
        TakeEvents();
        Start(runner, "Run", c.plan);
        EXPECT_EQ(Take(), c.frames[0]);
        for (int frame = 1; frame < 4; ++frame)
            EXPECT_EQ(TickAndTake(), c.frames[frame]) << "frame " << frame;
        EXPECT_EQ(Active(runner), 0);
        DestroyGameObject(runner->GetGameObjectPtr());
    }
    EXPECT_TRUE(LogContains("The coroutine failed."));
}

TEST_F(CoroutineTest, NaNSecondsIsLoggedAndNeverResumes)
{
    RediZizudezor* runner = MakeRunner("A");
    TakeEvents();
    EXPECT_EQ(Start(runner, "Run", "sec:nan,null"), nullptr);
    EXPECT_TRUE(LogContains("float.NaN has been passed into WaitForSeconds which will result in an infinite wait time."));
    EXPECT_EQ(Active(runner), 0);
    Take();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");
}

TEST_F(CoroutineTest, StartStepCoroutineRuns)
{
    RediZizudezor* runner = MakeRunner("S", "StartRunner");
    TakeEvents();
    // The start step runs at the first pass and returns an iterator.
    EXPECT_EQ(TickAndTake(), "[fixed] S.Start 1 null [update] [late] [end]");
    EXPECT_EQ(Active(runner), 1);
    EXPECT_EQ(TickAndTake(), "[fixed] [update] S.Start 2 null [late] [end]");
    EXPECT_EQ(TickAndTake(), "[fixed] [update] S.Start done [late] [end]");
    EXPECT_EQ(Active(runner), 0);
}

TEST_F(CoroutineTest, StartErrors)
{
    RediZizudezor* runner = MakeRunner("A");
    EXPECT_EQ(Start(runner, "Missing", ""), nullptr);
    EXPECT_TRUE(LogContains("Coroutine 'Missing' couldn't be started!"));
    // A method that is no coroutine starts nothing.
    EXPECT_EQ(CoroutineBehaviour::StartCoroutine(*runner, "Plain", nullptr), nullptr);
    EXPECT_EQ(Active(runner), 0);

    runner->GetGameObjectPtr()->Deactivate();
    runner->GetGameObjectPtr()->SetSelfActive(false);
    EXPECT_EQ(Start(runner, "Run", "null"), nullptr);
    EXPECT_TRUE(LogContains("Coroutine 'Run' couldn't be started because the the game object 'A' is inactive!"));
    EXPECT_EQ(CoroutineBehaviour::StartCoroutineManaged2(*runner, nullptr), nullptr);
    EXPECT_TRUE(LogContains("Coroutine couldn't be started because the the game object 'A' is inactive!"));
    EXPECT_EQ(Active(runner), 0);
}

TEST_F(CoroutineTest, StartDuringDeactivationIsRefused)
{
    RediZizudezor* runner = MakeRunner("A");
    Start(runner, "Run", "null,null");
    Start(runner, "Run", "null,null");
    EXPECT_EQ(Active(runner), 2);
    // Deactivation stops all coroutines; one started while the game object
    // is being deactivated is refused.
    static RediZizudezor* s_Runner;
    static Coroutine* s_Late;
    static bool s_Attempted;
    s_Runner = runner;
    s_Late = nullptr;
    s_Attempted = false;
    static const RediZizudezorCoroutineHooks hooks = {
        &CoroutineBehaviour::HandleCoroutineReturnValue, [](RediZizudezor& behaviour) {
            CoroutineBehaviour::StopAllCoroutines(behaviour);
            s_Attempted = true;
            // As a message returning an iterator would, past the activity check.
            ScriptingMethodPtr run = scripting_class_get_method_from_name(s_Runner->GetScriptCache()->GetClass(), "Run", 1);
            s_Late = s_Runner->InvokeMethodOrCoroutineChecked(run, Text("null"));
        }};
    const RediZizudezorCoroutineHooks* installed = SetRediZizudezorCoroutineHooks(&hooks);
    runner->GetGameObjectPtr()->Deactivate();
    SetRediZizudezorCoroutineHooks(installed);
    EXPECT_TRUE(s_Attempted);
    EXPECT_EQ(s_Late, nullptr);
    EXPECT_TRUE(LogContains("Coroutine 'Run' couldn't be started because the game object 'A' is being deactivated!"));
    EXPECT_EQ(Active(runner), 0);
}

TEST_F(CoroutineTest, DeactivatingStopsButDisablingDoesNot)
{
    RediZizudezor* runner = MakeRunner("A");
    Start(runner, "Run", "null,null,null");
    runner->SetEnabled(false);
    TakeEvents();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] A.Run 2 null [late] [end]");
    runner->GetGameObjectPtr()->Deactivate();
    EXPECT_EQ(Active(runner), 0);
    Take();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");
}

TEST_F(CoroutineTest, YieldingACoroutineObject)
{
    RediZizudezor* a = MakeRunner("A");
    RediZizudezor* b = MakeRunner("B");
    ScriptingObjectPtr awaited = CoroutineBehaviour::StartCoroutineManaged(*b, "Other", Text("null,null"));
    ASSERT_NE(awaited, nullptr);
    SetAwaited(a, awaited);
    Start(a, "Run", "awaited,null");
    // A second waiter is refused and not resumed.
    Start(a, "Run", "awaited,null");
    EXPECT_TRUE(LogContains("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another coroutine!"));
    TakeEvents();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] B.Other 2 null [late] [end]");
    // The waiter resumes inside the awaited one's last step.
    EXPECT_EQ(TickAndTake(), "[fixed] [update] B.Other done A.Run 2 null [late] [end]");
    EXPECT_EQ(TickAndTake(), "[fixed] [update] A.Run done [late] [end]");
    EXPECT_EQ(Active(a), 0);
    EXPECT_EQ(Active(b), 0);

    // The finished record lives on with its script object: yielding it
    // continues at once, in the same step.
    Coroutine* finished = Coroutine::FromManagedWrapper(awaited);
    ASSERT_NE(finished, nullptr);
    EXPECT_TRUE(finished->IsDoneRunning());
    EXPECT_EQ(finished->GetRefCount(), 0);
    Start(a, "Run", "awaited,null");
    EXPECT_EQ(Take(), "A.Run 1 awaited A.Run 2 null");
}

TEST_F(CoroutineTest, ReferenceCounts)
{
    RediZizudezor* a = MakeRunner("A");
    Coroutine* waiting = Start(a, "Run", "null,null");
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->GetRefCount(), 1);  // its scheduled continuation

    Coroutine* parent = Start(a, "Run", "nested:null/null,null");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->GetRefCount(), 1);  // the wait on its child
    EXPECT_EQ(Active(a), 3);
    // Finishing in the first step leaves nothing.
    EXPECT_EQ(Start(a, "Run", ""), nullptr);
    EXPECT_EQ(Active(a), 3);
    for (int i = 0; i < 4; ++i)
        Tick();
    EXPECT_EQ(Active(a), 0);
}

TEST_F(CoroutineTest, FinalizerReleasesTheRecordOfAFinishedCoroutine)
{
    RediZizudezor* a = MakeRunner("A");
    static int s_Released;
    s_Released = 0;
    scripting_add_internal_call("ZeltoEngine.Coroutine::ReleaseCoroutine", reinterpret_cast<const void*>(+[](void* record) {
                                    ++s_Released;
                                    Coroutine::CleanupCoroutineGC(static_cast<Coroutine*>(record));
                                }));
    {
        pelmar_gc_scope_begin();
        ScriptingObjectPtr wrapper = CoroutineBehaviour::StartCoroutineManaged(*a, "Run", Text("null"));
        ASSERT_NE(wrapper, nullptr);
        pelmar_gc_scope_end();
    }
    // Running: the record holds its script object.
    Collect();
    EXPECT_EQ(s_Released, 0);
    Tick();
    EXPECT_EQ(Active(a), 0);
    // Ended: the script object goes, and its finalizer frees the record.
    Collect();
    EXPECT_EQ(s_Released, 1);
}

// A finalizer that hands the record back on another thread while the
// coroutine still runs leaves it to the main thread's last release, which
// frees it once (the sanitized build reports a record freed twice, used
// after being freed, or never freed).
TEST_F(CoroutineTest, AFinalizerOnAnotherThreadWhileRunningLeavesTheRecordToTheLastRelease)
{
    RediZizudezor* a = MakeRunner("A");
    Coroutine* record = nullptr;
    {
        pelmar_gc_scope_begin();
        ScriptingObjectPtr wrapper = CoroutineBehaviour::StartCoroutineManaged(*a, "Run", Text("null,null"));
        ASSERT_NE(wrapper, nullptr);
        record = Coroutine::FromManagedWrapper(wrapper);
        // Its own finalizer is the one simulated below.
        pelmar_gc_suppress_finalize(reinterpret_cast<PelmarObject*>(wrapper));
        pelmar_gc_scope_end();
    }
    ASSERT_NE(record, nullptr);
    std::thread finalizer([record] { Coroutine::CleanupCoroutineGC(record); });
    finalizer.join();
    EXPECT_EQ(Active(a), 1) << "still running after the early release";
    for (int i = 0; i < 4; ++i)
        Tick();
    EXPECT_EQ(Active(a), 0);
    Collect();
}

TEST_F(CoroutineTest, StopFromOutside)
{
    RediZizudezor* a = MakeRunner("A");
    // By name: every waiting coroutine of that method ends; others keep going.
    Start(a, "Run", "null,null");
    Start(a, "Run", "fixed,null");
    Start(a, "Run", "sec:1,null");
    Start(a, "Other", "null,null");
    EXPECT_EQ(Active(a), 4);
    CoroutineBehaviour::StopCoroutine(*a, "Run");
    EXPECT_EQ(Active(a), 1);
    TakeEvents();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] A.Other 2 null [late] [end]");

    // By script object, by iterator, then all.
    ScriptingObjectPtr wrapper = CoroutineBehaviour::StartCoroutineManaged(*a, "Run", Text("null,null"));
    Coroutine* byIterator = Start(a, "Run", "end,null");
    Coroutine* last = Start(a, "Run", "null,null");
    EXPECT_EQ(Active(a), 4);
    CoroutineBehaviour::StopCoroutineManaged(*a, Coroutine::FromManagedWrapper(wrapper));
    EXPECT_EQ(Active(a), 3);
    CoroutineBehaviour::StopCoroutineFromEnumeratorManaged(*a, byIterator->GetIterator());
    EXPECT_EQ(Active(a), 2);
    (void)last;
    CoroutineBehaviour::StopAllCoroutines(*a);
    EXPECT_EQ(Active(a), 0);
    Take();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");

    // A record whose only reference is the cancelled continuation, and one
    // that already ended and lives only for its script object.
    CoroutineBehaviour::StopCoroutineManaged(*a, Start(a, "Run", "null,null"));
    EXPECT_EQ(Active(a), 0);
    CoroutineBehaviour::StopCoroutineManaged(*a, Coroutine::FromManagedWrapper(wrapper));
    Take();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");
}

TEST_F(CoroutineTest, StoppingAParentEndsItsNestedChild)
{
    RediZizudezor* a = MakeRunner("A");
    Start(a, "Run", "nested:null/null/null,null");
    TakeEvents();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] A.child 2 null [late] [end]");
    EXPECT_EQ(Active(a), 2);
    CoroutineBehaviour::StopCoroutine(*a, "Run");
    EXPECT_EQ(Active(a), 0);
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");

    // Two levels: the pending step is the grandchild's.
    Start(a, "Run", "nested:nested:null;null;null/null,null");
    EXPECT_EQ(Take(), "A.Run 1 nested:nested:null;null;null/null A.child 1 nested:null/null/null A.child 1 null");
    EXPECT_EQ(TickAndTake(), "[fixed] [update] A.child 2 null [late] [end]");
    EXPECT_EQ(Active(a), 3);
    CoroutineBehaviour::StopCoroutine(*a, "Run");
    EXPECT_EQ(Active(a), 0);
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");
}

TEST_F(CoroutineTest, StopFromInside)
{
    RediZizudezor* a = MakeRunner("A");
    Start(a, "Run", "null,null,null");
    Actions()["A.Run 2 null"] = [a] { CoroutineBehaviour::StopCoroutine(*a, "Run"); };
    TakeEvents();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] A.Run 2 null [late] [end]");
    EXPECT_EQ(Active(a), 0);
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");

    // A nested child stopping everything from its own step.
    Start(a, "Run", "nested:null/null,null");
    Actions()["A.child 2 null"] = [a] { CoroutineBehaviour::StopAllCoroutines(*a); };
    Take();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] A.child 2 null [late] [end]");
    EXPECT_EQ(Active(a), 0);
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");
}

TEST_F(CoroutineTest, OwnerDestroyedMidCoroutine)
{
    // Destroyed between steps.
    RediZizudezor* a = MakeRunner("A");
    Start(a, "Run", "null,null");
    Start(a, "Run", "nested:sec:1,null");
    DestroyGameObject(a->GetGameObjectPtr());
    TakeEvents();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");

    // Destroyed from inside its own step.
    RediZizudezor* b = MakeRunner("B");
    Start(b, "Run", "null,null,null");
    Start(b, "Other", "nested:null/null,null");
    Actions()["B.Run 2 null"] = [b] { DestroyGameObject(b->GetGameObjectPtr()); };
    Take();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] B.Run 2 null [late] [end]");
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");

    // The owner of an awaited coroutine destroyed: its waiter ends too.
    RediZizudezor* c = MakeRunner("C");
    RediZizudezor* d = MakeRunner("D");
    SetAwaited(c, CoroutineBehaviour::StartCoroutineManaged(*d, "Other", Text("null,null")));
    Start(c, "Run", "awaited,null");
    EXPECT_EQ(Active(c), 1);
    DestroyGameObject(d->GetGameObjectPtr());
    EXPECT_EQ(Active(c), 0);
    Take();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");

    // The waiter's owner destroyed: the awaited one finishes alone.
    RediZizudezor* e = MakeRunner("E");
    RediZizudezor* f = MakeRunner("F");
    SetAwaited(e, CoroutineBehaviour::StartCoroutineManaged(*f, "Other", Text("null")));
    Start(e, "Run", "awaited,null");
    DestroyGameObject(e->GetGameObjectPtr());
    Take();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] F.Other done [late] [end]");
    EXPECT_EQ(Active(f), 0);
}

TEST_F(CoroutineTest, ContinuationForAnotherObjectIsRefused)
{
    RediZizudezor* a = MakeRunner("A");
    RediZizudezor* b = MakeRunner("B");
    Coroutine* coroutine = Start(a, "Run", "sec:5,null");
    ASSERT_NE(coroutine, nullptr);
    EXPECT_EQ(Coroutine::ContinueCoroutine(b, coroutine), DelayedCallManager::kCallObjectCleanup);
    EXPECT_TRUE(LogContains("Coroutine continue failure"));
}
// An operation the test completes by hand.
class ManualOperation : public AsyncOperation
{
public:
    ManualOperation() : AsyncOperation(kMemManager) {}
    bool IsDone() const override { return m_Done; }
    float GetProgress() const override { return m_Done ? 1.0f : 0.0f; }
    bool m_Done = false;
};

// Operations resolve their coroutine's behaviour through the object registry.
class RegistryServices : public PreloadObjectServices
{
public:
    int32_t GetInstanceID(const Object& object) override { return object.GetInstanceID(); }
    Object* ResolveInstanceID(int32_t instanceID) override { return Object::IDToPointer(instanceID); }
    bool IsTimeSlicableAssetAndHasNoDependencies(const Object&) override { return false; }
    void LoadObjectsThreaded(const int32_t*, int, LoadProgress&, bool, int) override {}
    void ExtractTimeSliceAwakeFromLoadQueue(TimeSliceAwakeFromLoadQueue&, int) override {}
    bool TryLockIntegrationMutex() override { return false; }
    void IntegrateObjectAndUnlockIntegrationMutex(int32_t) override {}
};

TEST_F(CoroutineTest, YieldingAnAsynchronousOperation)
{
    RegistryServices services;
    SetPreloadObjectServices(&services);
    RediZizudezor* a = MakeRunner("A");
    auto scriptOperation = [](AsyncOperation* operation) {
        ScriptingClassPtr klass = GetCoroutineScriptingClasses().asyncOperation;
        ScriptingObjectPtr object = scripting_object_new(klass);
        const int offset = scripting_field_get_offset(scripting_class_get_field_from_name(klass, "m_Ptr"));
        *reinterpret_cast<AsyncOperation**>(reinterpret_cast<char*>(object) + offset) = operation;
        return object;
    };

    ManualOperation* operation = ZELTO_NEW(ManualOperation, kMemManager)();
    SetAwaited(a, scriptOperation(operation));
    Start(a, "Run", "awaited,null");
    EXPECT_EQ(operation->GetRefCount(), 2);
    EXPECT_TRUE(operation->HasCoroutineCallback());
    // Yielded twice: the second is refused and resumes next frame.
    Start(a, "Other", "awaited");
    EXPECT_TRUE(LogContains("This asynchronous operation is already being yielded from another coroutine. An asynchronous operation can only be yielded once."));
    TakeEvents();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] A.Other done [late] [end]");
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");
    operation->m_Done = true;
    operation->InvokeCoroutine();
    EXPECT_EQ(Take(), "A.Run 2 null");
    EXPECT_EQ(TickAndTake(), "[fixed] [update] A.Run done [late] [end]");
    // The coroutine held the operation until it ended.
    EXPECT_EQ(operation->GetRefCount(), 1);
    // A finished operation resumes next frame.
    Start(a, "Run", "awaited");
    Take();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] A.Run done [late] [end]");
    operation->Release();

    // Stopped while waiting: completion only releases it.
    ManualOperation* stopped = ZELTO_NEW(ManualOperation, kMemManager)();
    SetAwaited(a, scriptOperation(stopped));
    Start(a, "Run", "awaited,null");
    CoroutineBehaviour::StopCoroutine(*a, "Run");
    EXPECT_EQ(Active(a), 0);
    stopped->m_Done = true;
    stopped->InvokeCoroutine();
    EXPECT_EQ(stopped->GetRefCount(), 1);
    Take();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");
    stopped->Release();

    // The owner destroyed while waiting.
    ManualOperation* orphaned = ZELTO_NEW(ManualOperation, kMemManager)();
    SetAwaited(a, scriptOperation(orphaned));
    Start(a, "Run", "awaited,null");
    DestroyGameObject(a->GetGameObjectPtr());
    orphaned->m_Done = true;
    orphaned->InvokeCoroutine();
    EXPECT_EQ(orphaned->GetRefCount(), 1);
    Take();
    EXPECT_EQ(TickAndTake(), "[fixed] [update] [late] [end]");
    orphaned->Release();
    SetPreloadObjectServices(nullptr);
}
} // namespace
} // namespace CoroutineTestsFile
