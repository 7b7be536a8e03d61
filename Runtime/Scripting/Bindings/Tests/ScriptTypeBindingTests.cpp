// The calls that start and stop coroutines, turn script types into engine
// objects, name a behaviour's script and start the unused-asset collection,
// called through script call sites with valid and invalid arguments, with a
// running script runtime whose core module holds the script types
// (ScriptTypeTestAssembly.cpp) and behaviours driven over frames.
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/Tests/BehaviourScriptTestFixture.h"

#include "Platform/CrashReport/CrashReport.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Misc/BatchDeleteObjects.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/Scripting/Bindings/InternalCallRegistration.h"
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"
#include "Runtime/Scripting/Bindings/Tests/CallSiteRunner.h"
#include "Runtime/Scripting/ManagedObjectHost.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Transform/Transform.h"

#include <csignal>
#include <functional>
#include <unistd.h>
#include <thread>

namespace
{
using behaviourtest::BehaviourScriptTest;
using Arguments = icalltest::CallArguments;

// These names are matched as text, parameter list included, and each goes with a shape that fits
// its native signature. Instance calls leave the receiver out: "(System.String,System.Object)" is
// called through "ObjectStringObjectToObject", with the behaviour as the first object.
constexpr const char kStart[] = "ZeltoEngine.RediZizudezor::StartCoroutineManaged(System.String,System.Object)";
constexpr const char kStart2[] = "ZeltoEngine.RediZizudezor::StartCoroutineManaged2(System.Collections.IEnumerator)";
constexpr const char kStopByName[] = "ZeltoEngine.RediZizudezor::StopCoroutine(System.String)";
constexpr const char kStopByIterator[] = "ZeltoEngine.RediZizudezor::StopCoroutineFromEnumeratorManaged(System.Collections.IEnumerator)";
constexpr const char kStopByObject[] = "ZeltoEngine.RediZizudezor::StopCoroutineManaged(ZeltoEngine.Coroutine)";
constexpr const char kStopAll[] = "ZeltoEngine.RediZizudezor::StopAllCoroutines()";
// The argument is the address of the native record and not a script object, so the calls use the
// "AddressToNone" shape.
constexpr const char kRelease[] = "ZeltoEngine.Coroutine::ReleaseCoroutine(System.IntPtr)";
constexpr const char kClassName[] = "ZeltoEngine.RediZizudezor::GetScriptClassName()";
// ToString lists the object among its parameters, unlike GetScriptClassName above it, yet both go
// through "ObjectToString" because the native side gets one object either way.
constexpr const char kToString[] = "ZeltoEngine.Object::ToString(ZeltoEngine.Object)";
constexpr const char kAddComponent[] = "ZeltoEngine.GameObject::Internal_AddComponentWithType(System.Type)";
constexpr const char kCreateFromType[] = "ZeltoEngine.ScriptableObject::CreateScriptableObjectInstanceFromType(System.Type,System.Boolean)";
constexpr const char kCreateFromNew[] = "ZeltoEngine.ScriptableObject::CreateScriptableObject(ZeltoEngine.ScriptableObject)";
constexpr const char kUnload[] = "ZeltoEngine.Resources::UnloadUnusedAssets()";
constexpr const char kDestroyOperation[] = "ZeltoEngine.AsyncOperation::InternalDestroy(System.IntPtr)";
constexpr const char kUnhandled[] = "ZeltoEngine.UnhandledExceptionHandler::iOSNativeUnhandledExceptionHandler(System.String,System.String,System.String)";

// Adds to the behaviour fixture a core module with the script types, the call sites, the
// registered calls and coroutine support. The assemblies are copied once for the suite; classes,
// hooks and wrapper mappings are set up again for each test and taken down in TearDown. Objects
// that no game object carries go into m_Assets by instance ID.
class ScriptTypeBindingTest : public BehaviourScriptTest
{
public:
    static void SetUpTestSuite()
    {
        BehaviourScriptTest::SetUpTestSuite();
        // Overwriting lets this module take the place of one the base suite may have put there
        // under the same name. CoroutineStartupTest does without this step and so runs with the
        // base suite's files.
        std::filesystem::copy_file(SCRIPT_TYPE_TEST_ASSEMBLY, Folder() / "ZeltoEngine.CoreModule.dll", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(ICALL_TEST_ASSEMBLY, Folder() / "ICallTests.dll", std::filesystem::copy_options::overwrite_existing);
    }

protected:
    void SetUp() override
    {
        BehaviourScriptTest::SetUp();
        // A hook that is already set shows that the class was initialised earlier in this process,
        // so the initialisation is not repeated for each test.
        if (ManagedObjectHost::GetHooks().setScriptClass == nullptr)
            RediZizudezor::InitializeClass();
        // Class initialisation allows several script behaviours per game
        // object; the component-rule tests clear every rule after them.
        if (!DoesComponentAllowMultipleInclusion(TypeOf<RediZizudezor>()))
            RegisterAllowsMultipleInclusion(TypeOf<RediZizudezor>());
        PelmarAssembly* sites = pelmar_domain_assembly_open(pelmar_domain_get(), "ICallTests.dll");
        ASSERT_NE(sites, nullptr);
        m_Sites = scripting_class_from_name(reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(sites)), "Tavrin.Tests", "CallSites");
        ASSERT_NE(m_Sites, nullptr);
        RegisterAllInternalCalls();
        // Tests that start coroutines depend on this. The two start-up tests at the end of the
        // file uninstall it again to see what happens without it.
        ASSERT_TRUE(InstallCoroutineSupport());
        // These pairs tell which script class a wrapper gets for each native type; Wrap and the
        // results of AddComponent rely on them.
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<GameObject>(), EngineClass("GameObject"));
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<Transform>(), EngineClass("Transform"));
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<UI::RectTransform>(), EngineClass("RectTransform"));
        // What the script manager installs when it wakes: operations hold
        // their script objects.
        static const AsyncOperationScriptingHooks s_OperationHooks = {&AcquireStrong, nullptr};
        // The table is static because its address is handed over and stays in use until TearDown
        // sets it back to null.
        SetAsyncOperationScriptingHooks(&s_OperationHooks);
        // Lines logged during set-up are dropped, so LogContains answers for the test body alone.
        Lines().clear();
    }
    void TearDown() override
    {
        // IDs are kept instead of pointers: an asset the test has already destroyed looks up as
        // null and is skipped.
        for (int32_t id : m_Assets)
            if (Object* asset = Object::IDToPointer(id))
                DestroySingleObject(asset);
        // Every coroutine ends and the script-side coroutine objects are
        // finalized (handing their records back) before the runtime goes.
        dynamic_array<Object*> behaviours(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<RediZizudezor>(), behaviours);
        for (Object* behaviour : behaviours)
            CoroutineBehaviour::StopAllCoroutines(*static_cast<RediZizudezor*>(behaviour));
        // Steps still waiting for a later frame are dropped before the collection, so none can run
        // against a coroutine that has ended.
        m_Delayed->ClearAll();
        pelmar_gc_safe_point();
        // The finalisers hand records back through the registered calls, so the collections run
        // while the runtime and coroutine support are both still up.
        pelmar_gc_collect(0);
        pelmar_gc_collect(0);
        SetAsyncOperationScriptingHooks(nullptr);
        BehaviourScriptTest::TearDown();
        // Support goes only after the base has torn down, so whatever ends during that step still
        // finds it installed.
        UninstallCoroutineSupport();
        Scripting::ClearScriptingWrapperClasses();
    }

    // Gives an operation a handle to its script object. Both a null object and a handle of 0 are
    // turned into kInvalid, so the caller has one value to test for failure.
    static uint64_t AcquireStrong(ScriptingObjectPtr object)
    {
        const uint32_t handle = object != nullptr ? scripting_gchandle_new(object, true) : 0;
        return handle != 0 ? handle : ScriptingGCHandle::kInvalid;
    }
    // Looks in the engine namespace of the core module, while Class finds the tests' own script
    // types. Both know a "RectTransform", and the AddComponent cases use the two to show that a
    // matching short name is not enough.
    ScriptingClassPtr EngineClass(const char* name) const { return scripting_class_from_name(m_Image, "ZeltoEngine", name); }
    // Calls that take a System.Type want the type's script object, not the class pointer.
    static ScriptingObjectPtr TypeObject(ScriptingClassPtr klass)
    {
        return reinterpret_cast<ScriptingObjectPtr>(scripting_class_get_object(klass));
    }

    // Calls a call-site shape with the call-site name first.
    ScriptingObjectPtr Run(const char* shape, const char* site, const Arguments& arguments, ScriptingExceptionPtr* exception)
    {
        return icalltest::RunCallSite(m_Sites, shape, site, arguments, exception);
    }
    // Runs a call that must not raise. A raised exception fails the test but the result is still
    // returned, since an ASSERT cannot be used in a function that returns a value; callers check
    // the result themselves.
    ScriptingObjectPtr Ok(const char* shape, const char* site, const Arguments& arguments = nullptr)
    {
        ScriptingExceptionPtr exception;
        ScriptingObjectPtr result = Run(shape, site, arguments, &exception);
        EXPECT_TRUE(exception.IsNull()) << site;
        return result;
    }
    // The "<null>" text keeps a null string apart from an empty one, which matters for the
    // behaviour without a script, whose class name must be "".
    static std::string Text(ScriptingObjectPtr string)
    {
        return string == nullptr ? "<null>" : scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(string)).c_str();
    }
    static std::string ClassName(ScriptingObjectPtr object)
    {
        return object == nullptr ? "<null>" : scripting_class_get_name(scripting_object_get_class(object));
    }

    RediZizudezor* MakeMover(const char* name)
    {
        return AddScript(MakeGameObject(name), "Mover");
    }
    static ScriptingObjectPtr Wrap(Object* object) { return Scripting::ScriptingWrapperFor(object); }

    // Calls of the coroutine API on a behaviour.
    ScriptingObjectPtr StartByName(RediZizudezor* behaviour, const char* method, const char* argument)
    {
        return Ok("ObjectStringObjectToObject", kStart, [&](ScriptingArguments& a) {
            a.AddObject(behaviour->GetInstance());
            a.AddString(method);
            a.AddString(argument);
        });
    }
    // Calls the script method directly and keeps the iterator it returns. Stopping by iterator
    // compares against the object that was started, so a test has to hold on to this one and must
    // not ask for a new one.
    ScriptingObjectPtr Iterator(RediZizudezor* behaviour, const char* method)
    {
        ScriptingInvocation invocation(behaviour->GetInstance(), method);
        return invocation.Invoke<ScriptingObjectPtr>();
    }
    ScriptingObjectPtr StartIterator(RediZizudezor* behaviour, ScriptingObjectPtr iterator)
    {
        return Ok("ObjectObjectToObject", kStart2, [&](ScriptingArguments& a) {
            a.AddObject(behaviour->GetInstance());
            a.AddObject(iterator);
        });
    }
    // The receiver goes first and the optional argument after it; a null function leaves the
    // receiver alone, as StopAllCoroutines needs.
    void Stop(const char* shape, const char* site, RediZizudezor* behaviour, const Arguments& argument)
    {
        Ok(shape, site, [&](ScriptingArguments& a) {
            a.AddObject(behaviour->GetInstance());
            if (argument)
                argument(a);
        });
    }

    // Every report of a frame, as one line.
    std::string FrameEvents()
    {
        // Events are taken, not just read, so anything reported before this frame and not yet
        // taken would show up in the line. Tests therefore call TakeEvents before the first frame
        // they check. Two events "a" and "b" become "a b", and a frame without events gives "".
        Frame();
        std::string line;
        for (const std::string& event : TakeEvents())
            line += (line.empty() ? "" : " ") + event;
        return line;
    }

    ScriptingClassPtr m_Sites = nullptr;
    // Instance IDs of objects that TearDown has to destroy because no game object does it for
    // them.
    std::vector<int32_t> m_Assets;
};

// --- receivers -------------------------------------------------------------------

struct ReceiverCall
{
    const char* shape;
    const char* site;
    // Adds the arguments after the receiver, and is null for calls that take none.
    Arguments rest;
};

TEST_F(ScriptTypeBindingTest, EveryBehaviourCallRefusesANullOrDestroyedReceiver)
{
    const std::vector<ReceiverCall> calls = {
        {"ObjectStringObjectToObject", kStart, [](ScriptingArguments& a) { a.AddString("Walk"); a.AddObject(nullptr); }},
        {"ObjectObjectToObject", kStart2, [](ScriptingArguments& a) { a.AddObject(nullptr); }},
        {"ObjectString", kStopByName, [](ScriptingArguments& a) { a.AddString("Walk"); }},
        {"ObjectObject", kStopByIterator, [](ScriptingArguments& a) { a.AddObject(nullptr); }},
        {"ObjectObject", kStopByObject, [](ScriptingArguments& a) { a.AddObject(nullptr); }},
        {"ObjectToNone", kStopAll, nullptr},
        {"ObjectToString", kClassName, nullptr},
        {"ObjectObjectToObject", kAddComponent, [this](ScriptingArguments& a) { a.AddObject(TypeObject(Class("Mover"))); }},
    };
    for (const ReceiverCall& call : calls)
    {
        // Each call gets a behaviour of its own, because the one before it has been destroyed.
        RediZizudezor* behaviour = MakeMover("Doomed");
        GameObject* owner = behaviour->GetGameObjectPtr();
        // The game-object call takes the game object as its receiver.
        const bool onGameObject = std::strcmp(call.site, kAddComponent) == 0;
        ScriptingObjectPtr wrapper = onGameObject ? Wrap(owner) : behaviour->GetInstance();
        // Without the handle the collector could take the wrapper once its object is gone, and the
        // destroyed case needs it as a receiver.
        const uint32_t handle = scripting_gchandle_new(wrapper, false);
        DestroyGameObject(owner);
        // Counted after the owner is destroyed, so an object created by a refused call would be
        // the one thing that raises the number.
        const int32_t before = static_cast<int32_t>(Object::GetLoadedObjectCount());
        for (ScriptingObjectPtr receiver : {ScriptingObjectPtr(nullptr), wrapper})
        {
            SCOPED_TRACE(std::string(call.site) + (receiver ? " destroyed" : " null"));
            ScriptingExceptionPtr exception;
            Run(call.shape, call.site,
                [&](ScriptingArguments& a) {
                    // The receiver always goes first, so the rest can be shared between the null
                    // pass and the destroyed pass.
                    a.AddObject(receiver);
                    if (call.rest)
                        call.rest(a);
                },
                &exception);
            ASSERT_FALSE(exception.IsNull());
            EXPECT_STREQ(scripting_class_get_name(scripting_object_get_class(exception.GetBackendPtr())), "NullReferenceException");
        }
        // Nothing was made for the refused receiver.
        EXPECT_EQ(static_cast<int32_t>(Object::GetLoadedObjectCount()), before);
        scripting_gchandle_free(handle);
    }
}

// --- coroutines ----------------------------------------------------------------------

TEST_F(ScriptTypeBindingTest, StartByNameRunsOneStepAFrameUntilDone)
{
    RediZizudezor* walker = MakeMover("Walker");
    TakeEvents();
    ScriptingObjectPtr coroutine = StartByName(walker, "Walk", "w");
    EXPECT_EQ(ClassName(coroutine), "Coroutine");
    EXPECT_NE(Coroutine::FromManagedWrapper(coroutine), nullptr);
    // The first step runs inside the start call, before any frame. The following frames then give
    // step 2, step 3 and the end, and the fourth frame must be silent.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Walker.w 1"});
    EXPECT_EQ(FrameEvents(), "Walker.w 2");
    EXPECT_EQ(FrameEvents(), "Walker.w 3");
    EXPECT_EQ(FrameEvents(), "Walker.w done");
    EXPECT_EQ(FrameEvents(), "");
    EXPECT_EQ(CoroutineBehaviour::GetActiveCoroutineCount(*walker), 0);
}

// Each way of stopping ends exactly the coroutine it names: of "Walk"
// (started by name) and "hop" (started from an iterator), only the other
// one goes on.
TEST_F(ScriptTypeBindingTest, EachStopEndsOnlyTheCoroutineItNames)
{
    // Tells for each way of stopping which of the two coroutines must end; the other has to report
    // its second step in the next frame.
    struct StopCase
    {
        const char* label;
        bool stopsWalk;
        bool stopsHop;
    };
    const StopCase cases[] = {
        {"by name", true, false},
        {"by iterator", false, true},
        {"by coroutine object", true, false},
        {"all", true, true},
    };
    for (const StopCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        RediZizudezor* walker = MakeMover("Walker");
        ScriptingObjectPtr walk = StartByName(walker, "Walk", "w");
        // The iterator is kept in a variable because the case "by iterator" has to pass the very
        // object that was started.
        ScriptingObjectPtr hopIterator = Iterator(walker, "Hop");
        ASSERT_NE(StartIterator(walker, hopIterator), nullptr);
        EXPECT_EQ(CoroutineBehaviour::GetActiveCoroutineCount(*walker), 2);
        // Both coroutines have reported their first step by now; taking those events leaves just
        // the next frame in the line checked below.
        TakeEvents();
        const std::string label = c.label;
        if (label == "by name")
            Stop("ObjectString", kStopByName, walker, [](ScriptingArguments& a) { a.AddString("Walk"); });
        else if (label == "by iterator")
            Stop("ObjectObject", kStopByIterator, walker, [&](ScriptingArguments& a) { a.AddObject(hopIterator); });
        else if (label == "by coroutine object")
            Stop("ObjectObject", kStopByObject, walker, [&](ScriptingArguments& a) { a.AddObject(walk); });
        else
            Stop("ObjectToNone", kStopAll, walker, nullptr);
        const std::string frame = FrameEvents();
        // Presence in the line must be the opposite of having been stopped. For "by name"
        // stopsWalk is true, so "Walker.w 2" must be missing while "Walker.hop 2" must be there,
        // and one coroutine stays active.
        EXPECT_EQ(frame.find("Walker.w 2") != std::string::npos, !c.stopsWalk) << frame;
        EXPECT_EQ(frame.find("Walker.hop 2") != std::string::npos, !c.stopsHop) << frame;
        EXPECT_EQ(CoroutineBehaviour::GetActiveCoroutineCount(*walker), int(!c.stopsWalk) + int(!c.stopsHop));
        // All cases use the name "Walker", so a hopping coroutine left over from one case would
        // report under the same text in the next.
        DestroyGameObject(walker->GetGameObjectPtr());
    }
    EXPECT_FALSE(LogContains("Coroutine continue failure"));
}

TEST_F(ScriptTypeBindingTest, StartAndStopArgumentsThatNameNothingDoNothing)
{
    RediZizudezor* walker = MakeMover("Walker");
    // This coroutine is the witness: after all the calls below it must still take its second step,
    // and nothing else may report in that frame.
    StartByName(walker, "Walk", "w");
    TakeEvents();

    // Starts that cannot start: logged, null, nothing runs.
    EXPECT_EQ(StartByName(walker, nullptr, nullptr), nullptr);
    EXPECT_TRUE(LogContains("Coroutine '' couldn't be started!"));
    EXPECT_EQ(StartByName(walker, "Nowhere", nullptr), nullptr);
    EXPECT_TRUE(LogContains("Coroutine 'Nowhere' couldn't be started!"));
    EXPECT_EQ(StartIterator(walker, nullptr), nullptr);
    EXPECT_TRUE(LogContains("Coroutine couldn't be started!"));
    // The second argument makes the game object inactive. The method exists here, so the refusal
    // comes from the object's state and not from the name.
    RediZizudezor* idle = AddScript(MakeGameObject("Idle", false), "Mover");
    EXPECT_EQ(StartByName(idle, "Walk", "i"), nullptr);
    EXPECT_TRUE(LogContains("because the the game object 'Idle' is inactive!"));

    // Stops that name nothing leave the running coroutine alone.
    Stop("ObjectString", kStopByName, walker, [](ScriptingArguments& a) { a.AddString(nullptr); });
    // The script does have a method "Hop", but no coroutine of that name was started on this
    // behaviour, so there is nothing to stop.
    Stop("ObjectString", kStopByName, walker, [](ScriptingArguments& a) { a.AddString("Hop"); });
    Stop("ObjectObject", kStopByIterator, walker, [](ScriptingArguments& a) { a.AddObject(nullptr); });
    Stop("ObjectObject", kStopByObject, walker, [](ScriptingArguments& a) { a.AddObject(nullptr); });
    // An object that is no coroutine is not read as one.
    Stop("ObjectObject", kStopByObject, walker, [&](ScriptingArguments& a) { a.AddObject(walker->GetInstance()); });
    Ok("AddressToNone", kRelease, [](ScriptingArguments& a) { a.AddIntPtr(nullptr); });
    // The exact comparison covers both sides: the stops did not end the running coroutine, and
    // none of the failed starts left one behind.
    EXPECT_EQ(FrameEvents(), "Walker.w 2");
    EXPECT_EQ(CoroutineBehaviour::GetActiveCoroutineCount(*walker), 1);
}

// A coroutine stopped through another behaviour ends for good: its pending
// step is cancelled where it was scheduled, so no step of it runs later.
TEST_F(ScriptTypeBindingTest, StopThroughAnotherBehaviourCancelsThePendingStep)
{
    RediZizudezor* walker = MakeMover("Walker");
    RediZizudezor* other = MakeMover("Other");
    ScriptingObjectPtr walk = StartByName(walker, "Walk", "w");
    TakeEvents();
    // The receiver is a different behaviour from the one that runs the coroutine, so the stop has
    // to work from the coroutine object's own record.
    Stop("ObjectObject", kStopByObject, other, [&](ScriptingArguments& a) { a.AddObject(walk); });
    EXPECT_EQ(CoroutineBehaviour::GetActiveCoroutineCount(*walker), 0);
    // Two frames are run because a step left in the schedule would show in one of them, either as
    // an event or as a logged continue failure.
    EXPECT_EQ(FrameEvents(), "");
    EXPECT_EQ(FrameEvents(), "");
    EXPECT_FALSE(LogContains("Coroutine continue failure"));
}

// The coroutine object's finaliser hands the record back through the call;
// the record of a running coroutine survives it.
TEST_F(ScriptTypeBindingTest, ReleaseOfARunningCoroutineKeepsItRunning)
{
    RediZizudezor* walker = MakeMover("Walker");
    ScriptingObjectPtr walk = StartByName(walker, "Walk", "w");
    // The record is fetched while the script object still points to it, as the pointer is cleared
    // by hand further down.
    Coroutine* record = Coroutine::FromManagedWrapper(walk);
    ASSERT_NE(record, nullptr);
    TakeEvents();
    // As the finaliser does, once: the script object then no longer holds the record.
    Ok("AddressToNone", kRelease, [&](ScriptingArguments& a) { a.AddIntPtr(record); });
    // The field's offset counts from the start of the script object, so it is added to the object
    // pointer itself. Clearing the field keeps the later collection in TearDown from handing the
    // same record back a second time.
    ScriptingFieldPtr field = scripting_class_get_field_from_name(scripting_object_get_class(walk), "m_Ptr");
    *reinterpret_cast<void**>(reinterpret_cast<char*>(walk) + scripting_field_get_offset(field)) = nullptr;
    EXPECT_EQ(FrameEvents(), "Walker.w 2");
    EXPECT_EQ(FrameEvents(), "Walker.w 3");
    EXPECT_EQ(FrameEvents(), "Walker.w done");
}

// --- script class names -----------------------------------------------------------

TEST_F(ScriptTypeBindingTest, ScriptClassNameAndToStringNameTheScript)
{
    RediZizudezor* walker = MakeMover("Walker");
    // The receiver is passed separately from the behaviour because a bare behaviour has no script
    // instance and is reached through a wrapper linked by hand.
    auto className = [&](RediZizudezor* behaviour, ScriptingObjectPtr receiver) {
        (void)behaviour;
        return Text(Ok("ObjectToString", kClassName, [&](ScriptingArguments& a) { a.AddObject(receiver); }));
    };
    auto toString = [&](ScriptingObjectPtr object) {
        return Text(Ok("ObjectToString", kToString, [&](ScriptingArguments& a) { a.AddObject(object); }));
    };
    EXPECT_EQ(className(walker, walker->GetInstance()), "Mover");
    // The text is the object's name, a space and the full type name in parentheses. For a script
    // behaviour that is the script's class with its namespace and not the native type.
    EXPECT_EQ(toString(walker->GetInstance()), "Walker (Tavrin.Tests.Mover)");

    // A loaded script asset names the script.
    MonoScript* script = MonoScript::CreateMonoScriptFromScriptingType(Class("Palette"));
    m_Assets.push_back(script->GetInstanceID());
    // The instance remains a Mover; only the script reference changes. The answer "Palette"
    // therefore shows that a loaded script asset decides the name ahead of the instance's class.
    walker->SetScript(PPtr<MonoScript>(script));
    EXPECT_EQ(className(walker, walker->GetInstance()), "Palette");

    // A behaviour without a script: no name, and the native type.
    RediZizudezor* bare = Object::Produce<RediZizudezor>();
    m_Assets.push_back(bare->GetInstanceID());
    ScriptingObjectPtr bareWrapper = scripting_object_new(EngineClass("RediZizudezor"));
    Scripting::SetCachedPtrOnScriptingWrapper(bareWrapper, bare);
    EXPECT_EQ(className(bare, bareWrapper), "");
    // The object has no name, so the text begins with the space that separates name and type.
    EXPECT_EQ(toString(bareWrapper), " (ZeltoEngine.RediZizudezor)");
    // The link is cut because TearDown destroys the bare behaviour through m_Assets, and the
    // wrapper must not go on pointing to it.
    Scripting::SetCachedPtrOnScriptingWrapper(bareWrapper, nullptr);

    // A game object keeps its native type name.
    EXPECT_EQ(toString(Wrap(walker->GetGameObjectPtr())), "Walker (ZeltoEngine.GameObject)");
}

// --- AddComponent with a script type -------------------------------------------------

TEST_F(ScriptTypeBindingTest, AddComponentWithTypeAddsWhatTheTypeStandsFor)
{
    struct AddCase
    {
        const char* label;
        // A function instead of a class pointer, so that the lookup happens when the case runs.
        std::function<ScriptingClassPtr()> type;
        const char* resultClass; // null: no component
        const char* logged;      // a text the log must hold, or null
    };
    const AddCase cases[] = {
        {"script behaviour", [&] { return Class("Mover"); }, "Mover", nullptr},
        {"engine component", [&] { return EngineClass("RectTransform"); }, "RectTransform", nullptr},
        {"engine component already there", [&] { return EngineClass("Transform"); }, nullptr, "such a component is already added"},
        {"abstract engine component", [&] { return EngineClass("Behaviour"); }, nullptr, "because it is abstract"},
        {"abstract script behaviour", [&] { return Class("AbstractMover"); }, nullptr, "its class is abstract or generic"},
        {"the bare behaviour class", [&] { return EngineClass("RediZizudezor"); }, nullptr, "AddComponent with RediZizudezor is not allowed."},
        {"scriptable object", [&] { return Class("Palette"); }, nullptr, "AddComponent asking for \"Palette\" which is not a Zelto engine type."},
        {"engine name on a script class", [&] { return Class("RectTransform"); }, nullptr,
         "AddComponent asking for \"RectTransform\" which is not a Zelto engine type."},
        {"null type", [] { return ScriptingClassPtr(nullptr); }, nullptr, "AddComponent asking for invalid type"},
    };
    for (const AddCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The log is emptied for each case, as several expect nearly the same text and an earlier
        // line could otherwise satisfy a later check.
        Lines().clear();
        TakeEvents();
        GameObject* target = MakeGameObject("Target");
        // The transform is added before the count is taken. It gives the case "already there" its
        // duplicate, and a refused case must leave the count where it is now.
        ASSERT_NE(AddComponent(*target, "Transform"), nullptr);
        const int componentsBefore = target->GetComponentCount();
        ScriptingClassPtr klass = c.type();
        ScriptingObjectPtr added = Ok("ObjectObjectToObject", kAddComponent, [&](ScriptingArguments& a) {
            a.AddObject(Wrap(target));
            // A null class is passed on as a null type object, since there is no class to ask for
            // one.
            a.AddObject(klass != nullptr ? TypeObject(klass) : nullptr);
        });
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(LogContains(c.logged)) << (Lines().empty() ? "nothing logged" : Lines().back().text);
        }
        // A refusal has two signs that must agree: the call answers null, and the target has as
        // many components as before.
        if (c.resultClass == nullptr)
        {
            EXPECT_EQ(added, nullptr);
            EXPECT_EQ(target->GetComponentCount(), componentsBefore);
            continue;
        }
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(ClassName(added), c.resultClass);
        Object* native = Scripting::GetCachedPtrFromScriptingWrapper(added);
        ASSERT_NE(native, nullptr);
        // The native component is reached through the returned wrapper, which proves that the
        // wrapper is linked and that the component sits on the game object asked for.
        EXPECT_EQ(static_cast<Zelto::Component*>(native)->GetGameObjectPtr(), target);
        // The answer is the component's own wrapper.
        EXPECT_EQ(added, Wrap(native));
    }
}

TEST_F(ScriptTypeBindingTest, AddedScriptBehaviourWakesWithItsScriptAndRuntimeScriptAsset)
{
    GameObject* target = MakeGameObject("Target");
    TakeEvents();
    ScriptingObjectPtr added = Ok("ObjectObjectToObject", kAddComponent, [&](ScriptingArguments& a) {
        a.AddObject(Wrap(target));
        a.AddObject(TypeObject(Class("Mover")));
    });
    // The cast checks the native type too: it gives null if the wrapper is unlinked or belongs to
    // something other than a script behaviour.
    auto* behaviour = dynamic_cast<RediZizudezor*>(Scripting::GetCachedPtrFromScriptingWrapper(added));
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(behaviour->GetInstance(), added);
    // Both messages arrive before the add call returns, Awake ahead of OnEnable.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Target.Awake", "Target.OnEnable"}));
    // The class got a runtime script asset, which a second add reuses.
    Object* script = Object::IDToPointer(behaviour->GetScript().GetInstanceID());
    ASSERT_NE(script, nullptr);
    // The script asset is noted for TearDown, so it does not stay loaded into the next test, where
    // a new runtime has new classes.
    m_Assets.push_back(script->GetInstanceID());
    EXPECT_EQ(static_cast<MonoScript*>(script)->GetScriptClassName(), "Mover");
    // The added behaviour runs coroutines like any other.
    StartByName(behaviour, "Walk", "a");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Target.a 1"});

    // A game object carries any number of script behaviours; the class's
    // runtime script asset is made once.
    ScriptingObjectPtr second = Ok("ObjectObjectToObject", kAddComponent, [&](ScriptingArguments& a) {
        a.AddObject(Wrap(target));
        a.AddObject(TypeObject(Class("Mover")));
    });
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, added);
    auto* secondBehaviour = static_cast<RediZizudezor*>(Scripting::GetCachedPtrFromScriptingWrapper(second));
    // Equal instance IDs mean that both behaviours refer to one script asset, so the second add
    // found the first one's asset.
    EXPECT_EQ(secondBehaviour->GetScript().GetInstanceID(), script->GetInstanceID());
}

// --- scriptable objects ----------------------------------------------------------------

TEST_F(ScriptTypeBindingTest, CreateInstanceFromTypeMakesOnlyConcreteScriptableObjects)
{
    // The events and the made flag are checked in each case, while a null log text means that the
    // log is not looked at, as for the null type.
    struct CreateCase
    {
        const char* label;
        std::function<ScriptingClassPtr()> type;
        bool applyDefaults;
        bool made;
        // The reports begin with a dot because the part before it is the object's name, and a
        // fresh scriptable object has none. Without defaults no message is sent at all, so the
        // list is empty although an object is made.
        std::vector<std::string> events;
        const char* logged;
    };
    const CreateCase cases[] = {
        {"scriptable object, defaults", [&] { return Class("Palette"); }, true, true, {".Awake", ".OnEnable"}, nullptr},
        {"scriptable object, no defaults", [&] { return Class("Palette"); }, false, true, {}, nullptr},
        {"abstract scriptable object", [&] { return Class("AbstractPalette"); }, true, false, {}, "not a concrete class derived from ScriptableObject"},
        {"behaviour class", [&] { return Class("Mover"); }, true, false, {}, "not a concrete class derived from ScriptableObject"},
        {"engine class", [&] { return EngineClass("Transform"); }, true, false, {}, "not a concrete class derived from ScriptableObject"},
        {"null type", [] { return ScriptingClassPtr(nullptr); }, true, false, {}, nullptr},
    };
    for (const CreateCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        Lines().clear();
        TakeEvents();
        // A refused type must not leave a half-made host behind, so the number of loaded objects
        // is compared as well as the answer.
        const size_t objectsBefore = Object::GetLoadedObjectCount();
        ScriptingClassPtr klass = c.type();
        ScriptingObjectPtr made = Ok("ObjectBoolToObject", kCreateFromType, [&](ScriptingArguments& a) {
            a.AddObject(klass != nullptr ? TypeObject(klass) : nullptr);
            a.AddBoolean(c.applyDefaults);
        });
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(LogContains(c.logged));
        }
        EXPECT_EQ(TakeEvents(), c.events);
        if (!c.made)
        {
            EXPECT_EQ(made, nullptr);
            EXPECT_EQ(Object::GetLoadedObjectCount(), objectsBefore);
            continue;
        }
        ASSERT_NE(made, nullptr);
        // The class must be the requested one itself, not a base class of it.
        EXPECT_EQ(scripting_object_get_class(made), klass);
        auto* host = dynamic_cast<RediZizudezor*>(Scripting::GetCachedPtrFromScriptingWrapper(made));
        ASSERT_NE(host, nullptr);
        m_Assets.push_back(host->GetInstanceID());
        // A scriptable object is hosted by the same native class as a script behaviour; the
        // missing game object is what sets the two apart here.
        EXPECT_EQ(host->GetGameObjectPtr(), nullptr);
        EXPECT_NE(host->GetInstanceID(), 0);
        EXPECT_EQ(host->GetInstance(), made);
    }
}

TEST_F(ScriptTypeBindingTest, ScriptableObjectMadeWithNewIsAdoptedWithAWarning)
{
    ScriptingObjectPtr palette = scripting_object_new(Class("Palette"));
    // The script object is used across several calls below, so a handle keeps it alive for the
    // whole test.
    const uint32_t handle = scripting_gchandle_new(palette, false);
    Ok("ObjectToNone", kCreateFromNew, [&](ScriptingArguments& a) { a.AddObject(palette); });
    EXPECT_TRUE(LogContains("Tavrin.Tests.Palette must be instantiated using the ScriptableObject.CreateInstance method instead of new Palette."));
    auto* host = dynamic_cast<RediZizudezor*>(Scripting::GetCachedPtrFromScriptingWrapper(palette));
    ASSERT_NE(host, nullptr);
    m_Assets.push_back(host->GetInstanceID());
    // Adoption links a new native host to the script object that already exists; the host's
    // instance must be that object and not a second one.
    EXPECT_EQ(host->GetInstance(), palette);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{".Awake", ".OnEnable"}));

    // Linked already, null, or of a class no scriptable object can be: left alone.
    const size_t objects = Object::GetLoadedObjectCount();
    Ok("ObjectToNone", kCreateFromNew, [&](ScriptingArguments& a) { a.AddObject(palette); });
    Ok("ObjectToNone", kCreateFromNew, [&](ScriptingArguments& a) { a.AddObject(nullptr); });
    ScriptingObjectPtr abstractOne = scripting_object_new(Class("AbstractPalette"));
    Ok("ObjectToNone", kCreateFromNew, [&](ScriptingArguments& a) { a.AddObject(abstractOne); });
    EXPECT_EQ(Scripting::GetCachedPtrFromScriptingWrapper(abstractOne), nullptr);
    EXPECT_EQ(Object::GetLoadedObjectCount(), objects);
    scripting_gchandle_free(handle);
}

// --- unused-asset collection ----------------------------------------------------------

TEST_F(ScriptTypeBindingTest, UnloadUnusedAssetsReturnsTheRunningCollection)
{
    // Everything that exists now stays; only the orphan asset made below is unused.
    dynamic_array<Object*> existing(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Object>(), existing);
    std::vector<int32_t> guarded;
    for (Object* object : existing)
        if ((object->GetHideFlags() & Object::kDontUnloadUnusedAsset) == 0)
        {
            // Only objects without the flag are noted, so the end of the test takes it away just
            // where it was added and leaves flags set by others alone.
            guarded.push_back(object->GetInstanceID());
            object->SetHideFlags(Object::HideFlags(object->GetHideFlags() | Object::kDontUnloadUnusedAsset));
        }
    // Set up before the collection starts and cleaned up once it has finished.
    InitializeBatchDelete();
    // Made after the loop above, so it is the one object without the protecting flag that the loop
    // could not have reached.
    TestAsset* orphan = Object::Produce<TestAsset>();
    orphan->SetIsPersistent(true);
    const int32_t orphanID = orphan->GetInstanceID();

    ScriptingObjectPtr operationObject = Ok("NoneToObject", kUnload);
    ASSERT_NE(operationObject, nullptr);
    EXPECT_EQ(ClassName(operationObject), "AsyncOperation");
    ScriptingFieldPtr field = scripting_class_get_field_from_name(scripting_object_get_class(operationObject), "m_Ptr");
    // The script object stores the native operation's address in m_Ptr; it is read at the field's
    // offset from the start of the object.
    auto* operation = *reinterpret_cast<AsyncOperation**>(reinterpret_cast<char*>(operationObject) + scripting_field_get_offset(field));
    ASSERT_NE(operation, nullptr);
    EXPECT_TRUE(operation->HasCachedScriptingObject());
    // The test takes a reference of its own, so the operation can still be read after it completes
    // and after the script object's reference is dropped. The Release further down balances it.
    operation->Retain();
    // The call above just starts the collection. Waiting here finishes it, so the orphan can be
    // looked up without running frames.
    GetPreloadManager()->WaitForAllAsyncOperationsToComplete();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(Object::IDToPointer(orphanID), nullptr);

    // The finaliser's call drops the script object's reference; null does nothing.
    operation->SetCachedScriptingObject(operationObject);
    Ok("AddressToNone", kDestroyOperation, [&](ScriptingArguments& a) { a.AddIntPtr(operation); });
    EXPECT_FALSE(operation->HasCachedScriptingObject());
    Ok("AddressToNone", kDestroyOperation, [](ScriptingArguments& a) { a.AddIntPtr(nullptr); });
    operation->Release();

    // EXPECT lets the test go on after a failure, so an orphan that was not collected is destroyed
    // here and does not reach later tests.
    if (Object* left = Object::IDToPointer(orphanID))
        DestroySingleObject(left);
    CleanupBatchDelete();
    // The lookup by ID passes over objects that have gone in the meantime.
    for (int32_t id : guarded)
        if (Object* object = Object::IDToPointer(id))
            object->SetHideFlags(Object::HideFlags(object->GetHideFlags() & ~Object::kDontUnloadUnusedAsset));
}

// --- unhandled script exceptions --------------------------------------------------------

TEST_F(ScriptTypeBindingTest, UnhandledExceptionOffTheMainThreadChangesNothing)
{
    // A known value is stored first, so "changes nothing" can be told apart from "nothing was ever
    // stored".
    StoreCrashReportManagedExceptionDetails("earlier", "", "");
    ScriptingStringPtr type = scripting_string_new("System.Exception");
    // The wrapper is called directly, without a script invocation on the worker thread. Null
    // message and stack trace are enough, as the call has to give up before it stores anything.
    std::thread worker([&] { UnhandledExceptionHandler_CUSTOM_iOSNativeUnhandledExceptionHandler(Marshalling::ToOpaque(type), nullptr, nullptr); });
    // Joining first means the record is read when the worker can no longer write to it.
    worker.join();
    EXPECT_EQ(GetCrashReportManagedExceptionDetails().type, "earlier");
}

TEST_F(ScriptTypeBindingTest, UnhandledExceptionOnTheMainThreadIsRecordedAndTheProcessGoesOn)
{
    StoreCrashReportManagedExceptionDetails("earlier", "", "");
    // The null message must be stored as empty text. That Ok returns at all shows that the process
    // goes on after the exception is recorded.
    Ok("StringStringString", kUnhandled, [](ScriptingArguments& a) {
        a.AddString("System.Exception");
        a.AddString(nullptr);
        a.AddString("at Tavrin.Tests.Mover.Walk ()");
    });
    EXPECT_EQ(GetCrashReportManagedExceptionDetails().type, "System.Exception");
    EXPECT_EQ(GetCrashReportManagedExceptionDetails().message, "");
    EXPECT_EQ(GetCrashReportManagedExceptionDetails().stackTrace, "at Tavrin.Tests.Mover.Walk ()");
    // The details are shared by the whole process, so they are emptied again for the tests that
    // follow.
    StoreCrashReportManagedExceptionDetails("", "", "");
}
} // namespace

// --- coroutine support at start-up --------------------------------------------------------

namespace
{
// The cast is unchecked: the fixture must have put a script manager in place before this is
// called.
MonoManager& ScriptManager()
{
    return *static_cast<MonoManager*>(GetScriptingManagerPtr());
}

// Coroutines work once the script manager has woken with a core module that
// steps iterators; nothing else installs them.
TEST_F(ScriptTypeBindingTest, WakingTheScriptManagerInstallsCoroutineSupport)
{
    // SetUp has installed support already; removing it gives the state before the manager wakes.
    UninstallCoroutineSupport();
    RediZizudezor* walker = MakeMover("Walker");
    TakeEvents();
    // Without support a start answers null and raises nothing, since StartByName goes through Ok
    // and that would fail on an exception.
    EXPECT_EQ(StartByName(walker, "Walk", "before"), nullptr);
    EXPECT_TRUE(TakeEvents().empty());

    // Waking is the only step between the failed start and the one that works, so the support must
    // come from it.
    ScriptManager().AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_NE(StartByName(walker, "Walk", "w"), nullptr);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Walker.w 1"});
    EXPECT_EQ(FrameEvents(), "Walker.w 2");
}

// A core module without the stepping entry: the class tables report the
// miss once, behaviours run, and no coroutine machinery is installed.
class CoroutineStartupTest : public BehaviourScriptTest
{
};

// The fixture adds nothing to its base, so the core module of the script-type tests is not copied
// over and the one in use lacks InvokeMoveNext.
TEST_F(CoroutineStartupTest, CoreModuleWithoutTheSteppingEntryRunsBehavioursWithoutCoroutines)
{
    // Clears whatever support may be installed, so the null hooks checked below are the result of
    // this wake.
    UninstallCoroutineSupport();
    Lines().clear();
    ScriptManager().AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(GetRediZizudezorCoroutineHooks(), nullptr);
    EXPECT_TRUE(LogContains("Unable to find method InvokeMoveNext"));
    // The missing method is reported once, by the lookup; a second message about coroutines must
    // not follow it.
    EXPECT_FALSE(LogContains("Coroutines are unavailable"));
    TakeEvents();
    AddScript(MakeGameObject("Life"), "Lifecycle");
    const std::vector<std::string> events = TakeEvents();
    // A behaviour that still receives Awake shows that the missing entry costs coroutines and not
    // scripts as a whole.
    EXPECT_NE(std::find(events.begin(), events.end(), "Life.Awake"), events.end());
}
} // namespace

namespace
{
// A script that destroys its game object while it wakes leaves nothing to
// answer with: the call gives null instead of a component that is gone.
TEST_F(ScriptTypeBindingTest, AddedBehaviourThatDestroysItsGameObjectWhileWakingGivesNull)
{
    GameObject* target = MakeGameObject("Target");
    // The ID is read now because the pointer is no longer valid once the script has destroyed the
    // object.
    const int32_t targetID = target->GetInstanceID();
    // Actions are keyed by object name and message, the same text the events use. This one runs
    // inside the add call below, while the new behaviour is being woken.
    Actions()["Target.Awake"] = [target] { DestroyGameObject(target); };
    ScriptingObjectPtr added = Ok("ObjectObjectToObject", kAddComponent, [&](ScriptingArguments& a) {
        a.AddObject(Wrap(target));
        a.AddObject(TypeObject(Class("Mover")));
    });
    // The stored function holds a pointer to the destroyed object, so it is removed before another
    // object named "Target" can trigger it.
    Actions().clear();
    EXPECT_EQ(added, nullptr);
    EXPECT_EQ(Object::IDToPointer(targetID), nullptr);
}
} // namespace
