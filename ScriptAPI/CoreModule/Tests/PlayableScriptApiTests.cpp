// The script side of playable graphs on the running script runtime: handle
// equality as script code sees it, the asset base's answers and engine
// entries, and the director's calls into behaviours (its method cache and
// the calls of a play preparation).
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Director/Core/Tests/PlayableTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

#include <cmath>

namespace PlayableScriptApiTestsFile
{
using namespace coremoduletest;

// Checks the script side of playables from native code: the tests call script methods by name or
// through cached method entries, pass value types as raw structs and unbox what comes back. Handle
// stands in for the script's handle struct in both directions, so its field order and sizes have
// to match that struct. The call counters live in statics of the script classes, not in the
// fixture, so the tests that read PlayCounter or NotifyCounter reset them before and after use.
struct Handle
{
    void* node;
    uint32_t version;
};

class PlayableScriptApiTest : public CoreModuleTest
{
protected:
    ScriptingClassPtr Playables(const char* name) { return CoreClass("ZeltoEngine.Playables", name); }
    // The getter must return int32_t, because the result is unboxed as that type. LastVersion
    // converts its unsigned value on the script side to fit.
    int32_t Counter(const char* name) { return Unboxed<int32_t>(Call(TestClass("PlayCounter"), name, 0).result); }
};

TEST_F(PlayableScriptApiTest, ScriptHandlesCompareEveryBitOfTheirVersion)
{
    ScriptingClassPtr handleClass = Playables("PlayableHandle");
    ASSERT_NE(nullptr, handleClass);
    int marker = 0;
    // Versions 2 and 3 differ only in their lowest bit, the smallest difference there can be. The
    // third case keeps the version and changes the node instead.
    const struct { Handle a; Handle b; bool equal; } cases[] = {
        {{&marker, 2}, {&marker, 2}, true},
        {{&marker, 2}, {&marker, 3}, false},  // the engine's check would accept both
        {{&marker, 2}, {nullptr, 2}, false},
    };
    for (const auto& c : cases)
    {
        const Outcome equal = Call(handleClass, "op_Equality", 2, nullptr, [&](ScriptingArguments& args) {
            args.AddStruct(&c.a);
            args.AddStruct(&c.b);
        });
        ASSERT_FALSE(equal.Raised()) << MessageOf(equal);
        EXPECT_EQ(c.equal, Unboxed<bool>(equal.result)) << c.a.version << " " << c.b.version;
    }
    const Handle null = Unboxed<Handle>(Call(handleClass, "get_Null", 0).result);
    EXPECT_EQ(nullptr, null.node);
    EXPECT_EQ(0u, null.version);
    // The wrapper compares through its handle.
    const struct { Handle handle; } left{{&marker, 2}}, right{{&marker, 3}};
    ScriptingClassPtr playable = Playables("Playable");
    ASSERT_NE(nullptr, playable);
    // self is taken by value, which gives the invocation a mutable copy to use as its target.
    // Logging is off because the exception is handed back in the outcome.
    auto equals = [&](auto self, const auto& other) {
        // The parameter type is named to pick the typed Equals, as a value type also has the one
        // that takes any object.
        ScriptingInvocation invocation(FindOverload(playable, "Equals", "Playable"));
        invocation.SetTargetValue(&self);
        invocation.SetLogException(false);
        invocation.Arguments().AddStruct(&other);
        Outcome outcome;
        outcome.result = invocation.Invoke(&outcome.exception);
        return outcome;
    };
    const Outcome same = equals(left, left);
    const Outcome other = equals(left, right);
    EXPECT_TRUE(Unboxed<bool>(same.result));
    EXPECT_FALSE(Unboxed<bool>(other.result));
}

TEST_F(PlayableScriptApiTest, AnAssetWithoutOverridesLastsForeverAndBindsNothing)
{
    ScriptingClassPtr plain = TestClass("PlainAsset");
    ASSERT_NE(nullptr, plain);
    ScriptingObjectPtr asset = scripting_object_new(plain);
    const Outcome duration = Call(plain, "get_duration", 0, asset);
    ASSERT_FALSE(duration.Raised()) << MessageOf(duration);
    EXPECT_TRUE(std::isinf(Unboxed<double>(duration.result)));
    // isinf accepts negative infinity as well, so the sign needs a check of its own.
    EXPECT_GT(Unboxed<double>(duration.result), 0.0);
    const Outcome first = Call(plain, "get_outputs", 0, asset);
    const Outcome second = Call(plain, "get_outputs", 0, asset);
    ASSERT_NE(nullptr, first.result);
    EXPECT_EQ(first.result, second.result) << "one empty array, the same each time";
    EXPECT_EQ(0u, scripting_array_length(reinterpret_cast<ScriptingArrayPtr>(first.result)));
}

TEST_F(PlayableScriptApiTest, TheEngineEntriesOfTheAssetWriteThroughTheirPointers)
{
    const CoreScriptingClasses* classes = GetCoreScriptingClassesPtr();
    ASSERT_NE(nullptr, classes->playableAsset_Internal_CreatePlayable);
    ASSERT_NE(nullptr, classes->playableAsset_Internal_GetPlayableAssetDuration);
    // An asset without an engine object (destroyed) and no asset at all
    // both give the null playable.
    ScriptingObjectPtr destroyed = scripting_object_new(TestClass("SpanAsset"));
    // An object that was only allocated has no engine object, so it serves as the destroyed asset.
    // SpanAsset's override would answer node 0x40 with version 6; the null result shows that this
    // answer was not used.
    for (ScriptingObjectPtr asset : {destroyed, ScriptingObjectPtr(nullptr)})
    {
        // Filled with other values beforehand, so that the zeros expected below can only come from
        // a write through the pointer.
        Handle written{reinterpret_cast<void*>(uintptr_t(0x99)), 7};
        const Handle graph{nullptr, 0};
        const Outcome created = CallMethod(classes->playableAsset_Internal_CreatePlayable, nullptr, [&](ScriptingArguments& args) {
            args.AddObject(asset);
            args.AddStruct(&graph);
            args.AddObject(nullptr);
            args.AddIntPtr(&written);
        });
        ASSERT_FALSE(created.Raised()) << MessageOf(created);
        EXPECT_EQ(nullptr, written.node);
        EXPECT_EQ(0u, written.version);
    }
    // The duration is the asset's own override.
    double duration = 0.0;
    // Unlike the creation above, this reaches the override although the asset has no engine
    // object. 2.5 is exact in binary, so the comparison needs no tolerance.
    const Outcome asked = CallMethod(classes->playableAsset_Internal_GetPlayableAssetDuration, nullptr, [&](ScriptingArguments& args) {
        args.AddObject(destroyed);
        args.AddIntPtr(&duration);
    });
    ASSERT_FALSE(asked.Raised()) << MessageOf(asked);
    EXPECT_EQ(2.5, duration);
}

TEST_F(PlayableScriptApiTest, TheDirectorCachesWhichMethodsABehaviourOverrides)
{
    DirectorManager director;
    ScriptingClassPtr counter = TestClass("PlayCounter");
    ASSERT_NE(nullptr, counter);
    // The entry carries both the record's place and the cache's generation: 4 here, and 4 | 1 = 5
    // once the cache has been cleared below.
    const int16_t entry = director.CacheScriptingMethodsForClass(counter);
    EXPECT_EQ(4, entry) << "the first record, generation 0";
    EXPECT_EQ(entry, director.CacheScriptingMethodsForClass(counter));
    const PlayableMethods& methods = director.GetScriptMethods(entry);
    // PlayCounter registers overrides for OnBehaviourPlay and OnGraphStart and for no other
    // callback, so just these two queries may be true.
    EXPECT_TRUE(methods.CanInvokePlay());
    EXPECT_TRUE(methods.CanInvokeOnGraphStart());
    EXPECT_FALSE(methods.CanInvokePause());
    EXPECT_FALSE(methods.CanInvokeOnGraphStop());
    EXPECT_FALSE(methods.CanInvokePrepareData());
    // Nothing overridden: no record.
    EXPECT_EQ(-1, director.CacheScriptingMethodsForClass(TestClass("QuietBehaviour")));
    // The base class itself is treated like a class without overrides: its own methods do not
    // count.
    EXPECT_EQ(-1, director.CacheScriptingMethodsForClass(Playables("PlayableBehaviour")));
    // A cleared cache makes old entries stale.
    director.ClearScriptMethodCache();
    // Looking up the old entry 4 is still allowed after the clear; it yields methods that cannot
    // be invoked.
    EXPECT_FALSE(director.GetScriptMethods(entry).CanInvokePlay());
    EXPECT_EQ(4 | 1, director.CacheScriptingMethodsForClass(counter));
}

TEST_F(PlayableScriptApiTest, APlayPreparationCallsTheBehavioursStartAndPlayOnce)
{
    Call(TestClass("PlayCounter"), "Reset", 0);
    DirectorManager director;
    PlayableGraph* graph = director.CreateGraph();
    playabletest::TestPlayable* p = playabletest::MakePlayable(*graph, "p");
    playabletest::MakeOutput(*graph, p);
    // With the playable itself marked thread-safe, its script behaviour is what rules out
    // preparation on jobs in the last check.
    p->SetFlags(Playable::kThreadSafe);
    // The strong handle keeps the behaviour alive, as nothing else in this test refers to it.
    p->GetScriptObject().AcquireStrong(scripting_object_new(TestClass("PlayCounter")));
    director.ScheduleGraphCommand(kGraphCommandPlay, graph->Handle());
    director.ProcessPlayStateChanges();
    EXPECT_EQ(1, Counter("Starts"));
    EXPECT_EQ(1, Counter("Plays"));
    EXPECT_EQ(int32_t(p->Handle().version), Counter("LastVersion"));
    EXPECT_EQ(0x20 | 0x2, Counter("LastFlags")) << "playing, flag 0x80 clear";
    // A second play starts nothing new and the state did not change.
    director.ScheduleGraphCommand(kGraphCommandPlay, graph->Handle());
    director.ProcessPlayStateChanges();
    EXPECT_EQ(1, Counter("Starts"));
    EXPECT_EQ(1, Counter("Plays"));
    // A playable with a behaviour may not be prepared on jobs.
    graph->EvaluateMultithread();
    EXPECT_FALSE(graph->HasFlag(PlayableGraph::kPreparedOnJobs));
    Call(TestClass("PlayCounter"), "Reset", 0);
}
TEST_F(PlayableScriptApiTest, ACombinedCreateOutputMethodCallsEachAndReturnsTheLastResult)
{
    int marker = 0;
    const Handle graph{&marker, 40};
    const Outcome outcome = Call(TestClass("OutputMaker"), "InvokeBoth", 2, nullptr, [&](ScriptingArguments& args) {
        args.AddStruct(&graph);
        args.AddString("main");
    });
    ASSERT_FALSE(outcome.Raised()) << MessageOf(outcome);
    // First returns version 1 and Second returns 40 + 4 = 44, so the result is 4402. Getting 102
    // would mean that the first method's output came back.
    EXPECT_EQ((40 + 4) * 100 + 2, Unboxed<int32_t>(outcome.result)) << "the second method's output, both called";
}

TEST_F(PlayableScriptApiTest, ReceiversAreSkippedWhileDisabledAndDroppedOnceDestroyed)
{
    MapWrapperClasses();
    Call(TestClass("NotifyCounter"), "Reset", 0);
    GameObject* owner = Make("Receiver");
    RediZizudezor* receiver = AddScript(owner, "NotifyCounter");
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(receiver);
    ASSERT_NE(nullptr, wrapper);
    ScriptingMethodPtr onNotify = FindMethod(TestClass("NotifyCounter"), "OnNotify", 3);
    ASSERT_NE(nullptr, onNotify);

    DirectorManager director;
    PlayableGraph* graph = director.CreateGraph();
    playabletest::TestPlayable* p = playabletest::MakePlayable(*graph, "p");
    playabletest::TestOutput* output = playabletest::MakeOutput(*graph, p);
    ScriptingGCHandle handle;
    // A weak handle leaves the receiver's lifetime to its component, so that the output does not
    // keep a destroyed one's wrapper alive.
    handle.Acquire(wrapper, GCHANDLE_WEAK);
    // Receivers and receiver methods are parallel lists: entry i of one belongs to entry i of the
    // other, so they are filled in pairs and must shrink in pairs.
    output->GetReceivers().push_back(handle);
    output->GetReceiverMethods().push_back(onNotify);
    // Sends one notification. The entry and the pending flag are set anew on each call, and the
    // flag is added to the others so that none of them is lost.
    auto dispatch = [&] {
        PlayableNotificationEntry entry;
        entry.origin = p->Handle();
        output->GetNotifications().push_back(entry);
        graph->SetFlags(graph->GetFlags() | PlayableGraph::kNotificationsPending);
        graph->DispatchOutputNotifications();
    };
    dispatch();
    EXPECT_EQ(1, Unboxed<int32_t>(Call(TestClass("NotifyCounter"), "Notified", 0).result));

    receiver->SetEnabled(false);
    dispatch();
    EXPECT_EQ(1, Unboxed<int32_t>(Call(TestClass("NotifyCounter"), "Notified", 0).result)) << "disabled: skipped";
    EXPECT_EQ(1u, output->GetReceivers().size()) << "but kept";
    receiver->SetEnabled(true);
    dispatch();
    // The count is 2 and not 3: the notification sent while the receiver was disabled is gone, not
    // kept for later.
    EXPECT_EQ(2, Unboxed<int32_t>(Call(TestClass("NotifyCounter"), "Notified", 0).result));

    // receiver must not be used after this; the remaining checks go through the output and the
    // script counter.
    DestroyObjectHighLevel_Internal(receiver);
    dispatch();
    EXPECT_EQ(2, Unboxed<int32_t>(Call(TestClass("NotifyCounter"), "Notified", 0).result));
    EXPECT_TRUE(output->GetReceivers().empty()) << "a destroyed component is dropped";
    EXPECT_TRUE(output->GetReceiverMethods().empty());
    Call(TestClass("NotifyCounter"), "Reset", 0);
}
} // namespace PlayableScriptApiTestsFile
