// The first floor of the script API as script code and the engine meet it:
// the null rule of engine objects over every state a script object can be
// in, the instance-ID offset asked once, the order of the coroutine
// argument checks, coroutine and operation handles freed under the
// collector (also when it runs on another thread), the generic component
// helpers, the attribute classes and helper, and the log filter.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Runtime/Scripting/ScriptingInvokers.h"

#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace CoreModuleObjectRuleTestsFile
{

namespace coremoduleobjectruletests
{
using coremoduletest::CoreModuleTest;

// Each test drives script methods through the Outcome-returning call helpers and checks the boxed
// result, or the class and text of the exception raised. The helpers here turn those results into
// plain C++ values and produce the script objects the tests share.
class CoreModuleObjectRuleTest : public CoreModuleTest
{
protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
    }
    void TearDown() override
    {
        // The process-wide logger outlives a test: put its settings back.
        if (ScriptingObjectPtr logger = CallCore("Debug", "get_zeltoLogger", 0).result)
        {
            // These calls run script code, so they come before the base class takes its own set-up
            // down.
            CallCore("Logger", "set_logEnabled", 1, logger, [](ScriptingArguments& a) { a.AddBoolean(true); });
            // 3 is the widest filter: with it and logging enabled, all five log types reach the
            // handler, as the first row of the log filter table shows.
            CallCore("Logger", "set_filterLogType", 1, logger, [](ScriptingArguments& a) { a.AddEnum(3); });
            // A new handler replaces whatever recording sink a test has installed; otherwise the
            // logger would go on writing into that test's object.
            ScriptingObjectPtr handler = scripting_object_new(CoreClass("ZeltoEngine", "DebugLogHandler"));
            CallCore("Logger", "set_logHandler", 1, logger, [&](ScriptingArguments& a) { a.AddObject(handler); });
        }
        CoreModuleTest::TearDown();
    }
    static ScriptingObjectPtr Wrap(Object* object) { return Scripting::ScriptingWrapperFor(object); }
    // A script boolean comes back boxed as one byte, so it is unboxed as such and compared with
    // zero.
    bool Bool(const Outcome& outcome) { return Unboxed<uint8_t>(outcome.result) != 0; }
    ScriptingObjectPtr String(const char* text) { return reinterpret_cast<ScriptingObjectPtr>(scripting_string_new(text)); }
    // Gives a script object whose engine object is already gone. The wrapper has to be fetched
    // before the destruction, because the engine pointer must not be used afterwards; only the
    // script object is returned.
    ScriptingObjectPtr DestroyedWrapper()
    {
        GameObject* go = CreateGameObject("Doomed", "Transform", nullptr);
        ScriptingObjectPtr wrapper = Wrap(go);
        DestroyObjectHighLevel_Internal(go);
        return wrapper;
    }
    ScriptingObjectPtr Logger() { return CallCore("Debug", "get_zeltoLogger", 0).result; }
    // A static method of the tests' assembly.
    Outcome Test(const char* className, const char* method, int count, const Arguments& arguments = nullptr)
    {
        return Call(TestClass(className), method, count, nullptr, arguments);
    }
    // A running count that is not reset here, so a test takes it before and after and compares the
    // difference.
    int32_t Conversions() { return Unboxed<int32_t>(Test("CountedMessage", "Conversions", 0).result); }
    // Refers straight into the static data of the script class, so a write here is what script
    // code reads next. It takes the offset to be at the very start of that data: a static field
    // placed before it in the script class would break this.
    int32_t& InstanceIdOffsetStatic()
    {
        return *static_cast<int32_t*>(pelmar_class_get_static_data(reinterpret_cast<PelmarClass*>(CoreClass("ZeltoEngine", "Object"))));
    }
};

enum class State
{
    NullReference,
    NeverLinked,
    Live,
    Destroyed,
};

// One state with the answers expected of it. The expectations stand in separate columns, although
// isTrue is the opposite of equalsNull in each row, because separate script methods produce them.
struct NullRuleRow
{
    State state;
    const char* what;
    bool equalsNull;
    bool isTrue;
    bool nameRaises;
    // Null only for the null reference, whose row leaves the loop before ToString is called.
    const char* printed;
};
} // namespace coremoduleobjectruletests

using namespace coremoduleobjectruletests;

TEST_F(CoreModuleObjectRuleTest, NullRuleOverEveryStateOfAScriptObject)
{
    // An object never linked and a destroyed one must answer exactly alike: both equal null,
    // convert to false, raise on the name and print "null".
    const NullRuleRow rows[] = {
        {State::NullReference, "a null reference", true, false, true, nullptr},
        {State::NeverLinked, "a script object never linked", true, false, true, "null"},
        {State::Live, "a live object", false, true, false, "Alive (ZeltoEngine.GameObject)"},
        {State::Destroyed, "a destroyed object", true, false, true, "null"},
    };
    GameObject* live = Make("Alive");
    for (const NullRuleRow& row : rows)
    {
        // The null reference row keeps this value; the other cases replace it.
        ScriptingObjectPtr object = nullptr;
        switch (row.state)
        {
            case State::NullReference: break;
            // The object is allocated without running its constructor, so no engine object is ever
            // created for it.
            case State::NeverLinked: object = scripting_object_new(CoreClass("ZeltoEngine", "GameObject")); break;
            case State::Live: object = Wrap(live); break;
            case State::Destroyed: object = DestroyedWrapper(); break;
        }
        // Takes both operands, despite its name, so that null can be tried on either side of the
        // operator.
        const auto withNull = [&](const char* op, ScriptingObjectPtr left, ScriptingObjectPtr right) {
            return Bool(CallCore("Object", op, 2, nullptr, [&](ScriptingArguments& a) {
                a.AddObject(left);
                a.AddObject(right);
            }));
        };
        EXPECT_EQ(row.equalsNull, withNull("op_Equality", object, nullptr)) << row.what;
        // The same question with null on the left: the rule must not depend on which operand is
        // the engine object.
        EXPECT_EQ(row.equalsNull, withNull("op_Equality", nullptr, object)) << row.what;
        EXPECT_EQ(!row.equalsNull, withNull("op_Inequality", object, nullptr)) << row.what;
        EXPECT_EQ(row.isTrue, Bool(CallCore("Object", "op_Implicit", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(object); })))
            << row.what;
        // This is also called on the null reference itself, where it must raise the same exception
        // class as for a destroyed object. ClassOf answers "(none)" when nothing was raised.
        const Outcome name = CallCore("Object", "get_name", 0, object);
        EXPECT_EQ(row.nameRaises ? "System.NullReferenceException" : "(none)", ClassOf(name)) << row.what;
        if (object == nullptr)
            continue;
        // The reference itself stays a reference: Equals answers through
        // the same rule, never raises, and a foreign object is never equal.
        EXPECT_EQ(row.equalsNull, Bool(CallCore("Object", "Equals", 1, object, [](ScriptingArguments& a) { a.AddObject(nullptr); })))
            << row.what;
        // The string holds the live object's own name, so a comparison by name would be caught
        // here.
        EXPECT_FALSE(Bool(CallCore("Object", "Equals", 1, object, [&](ScriptingArguments& a) { a.AddObject(String("Alive")); })))
            << row.what;
        // A destroyed object still equals itself, although it equals null as well.
        EXPECT_TRUE(Bool(CallCore("Object", "Equals", 1, object, [&](ScriptingArguments& a) { a.AddObject(object); }))) << row.what;
        const int32_t id = Unboxed<int32_t>(CallCore("Object", "GetInstanceID", 0, object).result);
        // Only the live row has an ID to compare with the engine's; an object without an engine
        // object answers 0 and does not raise.
        EXPECT_EQ(row.state == State::Live ? live->GetInstanceID() : 0, id) << row.what;
        // A live object prints its name and then its full class in brackets, while the others
        // print the word "null" as text, not a null string.
        EXPECT_EQ(row.printed, Text(CallCore("Object", "ToString", 0, object).result)) << row.what;
        // The hash is the script object's own, stable, whatever the state.
        const Outcome hash = CallCore("Object", "GetHashCode", 0, object);
        EXPECT_FALSE(hash.Raised()) << row.what;
        EXPECT_EQ(Unboxed<int32_t>(hash.result), Unboxed<int32_t>(CallCore("Object", "GetHashCode", 0, object).result)) << row.what;
    }
    // Two distinct script objects are never equal, whatever their engine
    // objects: two destroyed ones, or two never linked.
    ScriptingClassPtr gameObjectClass = CoreClass("ZeltoEngine", "GameObject");
    // Equality with null does not carry over: a and b may both equal null and still differ from
    // each other. An implementation that first reduced both sides to "is null" would wrongly call
    // these pairs equal.
    for (auto [left, right] : {std::pair{DestroyedWrapper(), DestroyedWrapper()},
                               std::pair{scripting_object_new(gameObjectClass), scripting_object_new(gameObjectClass)}})
    {
        EXPECT_FALSE(Bool(CallCore("Object", "op_Equality", 2, nullptr, [&](ScriptingArguments& a) {
            a.AddObject(left);
            a.AddObject(right);
        })));
    }
}

TEST_F(CoreModuleObjectRuleTest, TheInstanceIdOffsetIsAskedOnceThenReadFromTheStatic)
{
    GameObject* live = Make("Counted");
    ScriptingObjectPtr wrapper = Wrap(live);
    // As the class's static initialiser leaves it.
    InstanceIdOffsetStatic() = -1;
    // An unlinked object answers 0 without asking.
    ScriptingObjectPtr unlinked = scripting_object_new(CoreClass("ZeltoEngine", "GameObject"));
    // The unlinked object has to be asked first: a call on the linked one fills the static, and
    // the check that it is still -1 would then prove nothing.
    EXPECT_EQ(0, Unboxed<int32_t>(CallCore("Object", "GetInstanceID", 0, unlinked).result));
    EXPECT_EQ(-1, InstanceIdOffsetStatic());
    // The first call on a linked object. It must both return the right ID and replace the -1 with
    // the engine's offset, which the next check reads.
    EXPECT_EQ(live->GetInstanceID(), Unboxed<int32_t>(CallCore("Object", "GetInstanceID", 0, wrapper).result));
    EXPECT_EQ(static_cast<int32_t>(Object::GetOffsetOfInstanceIdMember()), InstanceIdOffsetStatic());
    // Later reads use the stored offset: a planted one is what they use.
    const int32_t real = InstanceIdOffsetStatic();
    // Shifts the offset to the four bytes just behind the ID. If the real offset were 8, the
    // getter would now read bytes 12 to 15 of the engine object. A getter that asked the engine
    // again would still return the true ID.
    InstanceIdOffsetStatic() = real + 4;
    int32_t beyond = 0;
    // Reads the same bytes directly from the engine object, to have the value the getter should
    // return. They are copied because their real type is not known here.
    std::memcpy(&beyond, reinterpret_cast<const char*>(live) + real + 4, sizeof(beyond));
    EXPECT_EQ(beyond, Unboxed<int32_t>(CallCore("Object", "GetInstanceID", 0, wrapper).result));
    // The static belongs to the class, not to this test, so a planted value left behind would make
    // later ID reads use the wrong place. The checks above are EXPECTs, which do not leave the
    // test early, so this line is reached even when one fails.
    InstanceIdOffsetStatic() = real;
}

TEST_F(CoreModuleObjectRuleTest, CoroutineArgumentsAreCheckedBeforeTheBehaviourIsExamined)
{
    GameObject* owner = Make("Owner");
    RediZizudezor* behaviour = AddScript(owner, "CoreProbe");
    ScriptingObjectPtr probe = Wrap(behaviour);
    ScriptingClassPtr behaviourClass = CoreClass("ZeltoEngine", "RediZizudezor");
    // Made while the behaviour is still alive, since Tick is called on it. It serves below as the
    // valid routine that passes the argument checks.
    ScriptingObjectPtr ticker = Call(TestClass("CoreProbe"), "Tick", 1, probe, [](ScriptingArguments& a) { a.AddInt(1); }).result;
    // Destroyed: the script-side argument checks still come first, with
    // their own texts; only a call that passes them meets the engine's
    // empty null reference.
    DestroyObjectHighLevel_Internal(behaviour);
    struct Row
    {
        const char* method;
        // StartCoroutine and StopCoroutine have several overloads with one parameter, so the
        // argument count alone could not choose between them.
        const char* parameter; // the overload, by its parameter's class
        bool nullArgument;
        const char* exception;
        const char* message;
    };
    // The first four rows pass null and expect the text of the argument check. The last three pass
    // a good argument, get past that check and expect the empty message. Both kinds raise the same
    // exception class, so the message alone tells which check answered.
    const Row rows[] = {
        {"StartCoroutine", "String", true, "System.NullReferenceException", "Coroutine method name must not be null or empty."},
        {"StartCoroutine", "IEnumerator", true, "System.NullReferenceException", "The routine to start or stop is null."},
        {"StopCoroutine", "IEnumerator", true, "System.NullReferenceException", "The routine to start or stop is null."},
        {"StopCoroutine", "Coroutine", true, "System.NullReferenceException", "The routine to start or stop is null."},
        {"StartCoroutine", "String", false, "System.NullReferenceException", ""},
        {"StartCoroutine", "IEnumerator", false, "System.NullReferenceException", ""},
        {"StopCoroutine", "IEnumerator", false, "System.NullReferenceException", ""},
    };
    for (const Row& row : rows)
    {
        // A null argument is handled first, whatever the overload; after that the string overload
        // gets a method name and the others get the routine.
        const Outcome outcome = CallMethod(FindOverload(behaviourClass, row.method, row.parameter), probe, [&](ScriptingArguments& a) {
            if (row.nullArgument)
                a.AddObject(nullptr);
            else if (std::strcmp(row.parameter, "String") == 0)
                a.AddString("Run");
            else
                a.AddObject(ticker);
        });
        // Labels a failure with the call it came from, for example "StartCoroutine(String null)"
        // or "StopCoroutine(IEnumerator)".
        const std::string what = std::string(row.method) + "(" + row.parameter + (row.nullArgument ? " null)" : ")");
        EXPECT_EQ(row.exception, ClassOf(outcome)) << what;
        EXPECT_EQ(row.message, MessageOf(outcome)) << what;
    }
    // The empty name raises the null reference of the name check, not the
    // behaviour check's argument error.
    const Outcome empty = CallMethod(FindOverload(behaviourClass, "StartCoroutine", "String"), probe,
                                     [](ScriptingArguments& a) { a.AddString(""); });
    EXPECT_EQ("Coroutine method name must not be null or empty.", MessageOf(empty));
}

TEST_F(CoreModuleObjectRuleTest, CoroutineHandlesAreFreedOnceUnderTheCollector)
{
    GameObject* owner = Make("Runner");
    RediZizudezor* behaviour = AddScript(owner, "CoreProbe");
    ScriptingObjectPtr probe = Wrap(behaviour);
    ScriptingClassPtr behaviourClass = CoreClass("ZeltoEngine", "RediZizudezor");
    // Makes a routine of the given number of steps and starts it. The result of the outcome is the
    // coroutine handle, or null if the routine ended at once.
    const auto start = [&](int32_t steps) {
        ScriptingObjectPtr ticker = Call(TestClass("CoreProbe"), "Tick", 1, probe, [&](ScriptingArguments& a) { a.AddInt(steps); }).result;
        return CallMethod(FindOverload(behaviourClass, "StartCoroutine", "IEnumerator"), probe,
                          [&](ScriptingArguments& a) { a.AddObject(ticker); });
    };
    // One handle kept by script code through the run, one dropped at once,
    // one that ends in its first step (no handle at all).
    pelmar_gc_scope_begin();
    const Outcome kept = start(3);
    ASSERT_FALSE(kept.Raised()) << MessageOf(kept);
    ASSERT_NE(nullptr, kept.result);
    // Keeps the script object reachable from here until the matching free below, standing in for a
    // script field that holds the coroutine.
    const uint32_t keptHandle = pelmar_gchandle_new(reinterpret_cast<PelmarObject*>(kept.result), 0);
    // The handle is only compared and not stored, so nothing in this test keeps it once the call
    // is over.
    EXPECT_NE(nullptr, start(2).result);
    EXPECT_EQ(nullptr, start(0).result) << "a coroutine that ends in its first step has no handle";
    pelmar_gc_scope_end();
    // Of the three started, those with 3 and 2 steps are still running; the one with 0 steps never
    // stays active.
    EXPECT_EQ(2, CoroutineBehaviour::GetActiveCoroutineCount(*behaviour));

    // Running coroutines hold their handles: collecting frees nothing.
    pelmar_gc_safe_point();
    // Collects while both coroutines are still running. The frames that follow step them again,
    // and would touch freed records if this collection had released any.
    pelmar_gc_collect(0);
    // Six frames are more than the longer coroutine's 3 steps need; the check after the loop
    // confirms that both have ended.
    for (int frame = 0; frame < 6; ++frame)
        Frame();
    EXPECT_EQ(0, CoroutineBehaviour::GetActiveCoroutineCount(*behaviour));
    // Ended: the dropped handle goes with a collection on another thread,
    // whose finalizer hands the record back off the main thread; the kept
    // one only once script code lets it go. The sanitized build reports a
    // record freed twice, or never.
    pelmar_gc_safe_point();
    std::thread collector([] {
        // A thread the runtime does not know must attach to the domain before it makes runtime
        // calls such as a collection.
        pelmar_thread_attach(pelmar_domain_get());
        pelmar_gc_collect(0);
    });
    // The join comes before the kept handle is freed, so the other thread's collection runs while
    // that coroutine object is still held.
    collector.join();
    // Nothing in the test holds the kept coroutine from here on, so the collections below may
    // release it, this time started from the test's own thread.
    pelmar_gchandle_free(keptHandle);
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
    // An object with a finalizer commonly outlives the collection that finds it unreachable, so a
    // second pass follows.
    pelmar_gc_collect(0);
}

TEST_F(CoreModuleObjectRuleTest, GenericComponentHelpersAnswerWithTheRequestedClassOrNull)
{
    GameObject* parent = Make("Parent");
    GameObject* child = Make("Child", parent);
    GameObject* grandchild = Make("Grandchild", child);
    // The probe sits on the middle object, which lets the checks tell a search upward, a search
    // downward and a look at one object apart.
    RediZizudezor* probe = AddScript(child, "CoreProbe");
    ScriptingObjectPtr parentWrapper = Wrap(parent);
    // Returns the raw script object, which is null when the helper finds nothing; comparing it
    // with Wrap checks identity, not merely that something was found.
    const auto on = [&](const char* method, ScriptingObjectPtr target) {
        return Test("ComponentUser", method, 1, [&](ScriptingArguments& a) { a.AddObject(target); }).result;
    };
    EXPECT_EQ(Wrap(probe), on("ProbeOf", Wrap(child)));
    EXPECT_EQ(Wrap(parent->QueryComponent<Transform>()), on("TransformOf", parentWrapper));
    EXPECT_EQ(nullptr, on("MarkerOf", Wrap(child))) << "a class nothing carries";
    // The probe is on the child, so an answer here would mean the helper had searched below its
    // target.
    EXPECT_EQ(nullptr, on("ProbeOf", parentWrapper)) << "the game object itself only";
    EXPECT_EQ(Wrap(probe), on("ProbeInParent", Wrap(grandchild)));
    EXPECT_EQ(nullptr, on("ProbeInParent", parentWrapper)) << "never downward";
    EXPECT_EQ(Wrap(probe), on("ProbeOfComponent", Wrap(child->QueryComponent<Transform>())));
    // Returns the whole outcome because the two helpers answer differently: one with the component
    // itself, the other with a boxed count.
    const auto inChildren = [&](const char* method, bool includeInactive) {
        return Test("ComponentUser", method, 2, [&](ScriptingArguments& a) {
            a.AddObject(parentWrapper);
            a.AddBoolean(includeInactive);
        });
    };
    EXPECT_EQ(Wrap(probe), inChildren("ProbeInChildren", false).result);
    EXPECT_EQ(1, Unboxed<int32_t>(inChildren("ProbesInChildren", false).result));
    // An inactive descendant is found only by the include-inactive searches.
    child->SetSelfActive(false);
    // Neither the parent nor the probe has changed, only the active state of the object carrying
    // it. Without inactive objects the search now gives null and the count 0; with them it gives
    // the same probe and 1.
    EXPECT_EQ(nullptr, inChildren("ProbeInChildren", false).result);
    EXPECT_EQ(Wrap(probe), inChildren("ProbeInChildren", true).result);
    EXPECT_EQ(0, Unboxed<int32_t>(inChildren("ProbesInChildren", false).result));
    EXPECT_EQ(1, Unboxed<int32_t>(inChildren("ProbesInChildren", true).result));
}

TEST_F(CoreModuleObjectRuleTest, BindingAttributesRefuseMissingNamesAndKeepTheirValues)
{
    struct Row
    {
        const char* className;
        const char* text; // null: a null argument
        const char* exception;
    };
    // A null name and an empty one raise different exception classes, so a constructor that
    // treated both alike would fail one of its rows.
    const Row rows[] = {
        {"Bindings.NativeHeaderAttribute", nullptr, "System.ArgumentNullException"},
        {"Bindings.NativeHeaderAttribute", "", "System.ArgumentException"},
        {"Bindings.NativeHeaderAttribute", "Runtime/Mono/Coroutine.h", "(none)"},
        {"Bindings.NativeNameAttribute", nullptr, "System.ArgumentNullException"},
        {"Bindings.NativeNameAttribute", "", "System.ArgumentException"},
        {"Bindings.NativeNameAttribute", "m_Bits", "(none)"},
        {"Bindings.NativeMethodAttribute", nullptr, "System.ArgumentNullException"},
        {"Bindings.NativeMethodAttribute", "", "System.ArgumentException"},
        {"Bindings.FreeFunctionAttribute", "", "System.ArgumentException"},
        {"Bindings.NativePropertyAttribute", nullptr, "System.ArgumentNullException"},
    };
    for (const Row& row : rows)
    {
        const std::string full = row.className;
        // Splits the class name from its namespace at the last dot. In
        // "Bindings.NativeHeaderAttribute" that is position 8, giving the namespace
        // "ZeltoEngine.Bindings" and the class "NativeHeaderAttribute".
        const size_t dot = full.rfind('.');
        ScriptingClassPtr klass = CoreClass(("ZeltoEngine." + full.substr(0, dot)).c_str(), full.substr(dot + 1).c_str());
        // Ends the test if the class is not found, because the next steps allocate an object of it
        // and look up its constructor.
        ASSERT_NE(nullptr, klass) << row.className;
        ScriptingObjectPtr attribute = scripting_object_new(klass);
        // Allocation and construction are separate steps, so an exception from the constructor
        // arrives in the outcome and can be compared with the row.
        const Outcome made = CallMethod(FindOverload(klass, ".ctor", "String"), attribute, [&](ScriptingArguments& a) { a.AddString(row.text); });
        EXPECT_EQ(row.exception, ClassOf(made)) << row.className << " \"" << (row.text ? row.text : "null") << "\"";
    }

    // Constructor defaults and flags.
    ScriptingClassPtr freeFunction = CoreClass("ZeltoEngine.Bindings", "FreeFunctionAttribute");
    ScriptingObjectPtr threadSafeFree = scripting_object_new(freeFunction);
    ASSERT_FALSE(Call(freeFunction, ".ctor", 2, threadSafeFree, [](ScriptingArguments& a) {
                     a.AddString("Scripting::DestroyObjectFromScripting");
                     a.AddBoolean(true);
                 }).Raised());
    ScriptingClassPtr method = CoreClass("ZeltoEngine.Bindings", "NativeMethodAttribute");
    // The getters are looked up on NativeMethodAttribute but called on a FreeFunctionAttribute, so
    // this relies on the second deriving from the first. The thread-safe flag comes from the
    // constructor's second argument; the exception flag was not given and stays false.
    EXPECT_TRUE(Bool(Call(method, "get_IsFreeFunction", 0, threadSafeFree)));
    EXPECT_TRUE(Bool(Call(method, "get_IsThreadSafe", 0, threadSafeFree)));
    EXPECT_FALSE(Bool(Call(method, "get_ThrowsException", 0, threadSafeFree)));
    EXPECT_EQ("Scripting::DestroyObjectFromScripting", Text(Call(method, "get_Name", 0, threadSafeFree).result));

    ScriptingClassPtr nativeClass = CoreClass("ZeltoEngine", "NativeClassAttribute");
    ScriptingObjectPtr bitField = scripting_object_new(nativeClass);
    ASSERT_FALSE(CallMethod(FindOverload(nativeClass, ".ctor", "String"), bitField, [](ScriptingArguments& a) { a.AddString("BitField"); }).Raised());
    EXPECT_EQ("class BitField;", Text(Call(nativeClass, "get_Declaration", 0, bitField).result));

    ScriptingClassPtr rule = CoreClass("ZeltoEngine.Internal", "TypeInferenceRuleAttribute");
    ScriptingObjectPtr arrayRule = scripting_object_new(rule);
    // The enumeration value 2 must come back from ToString as the name of the rule, not as a
    // number.
    ASSERT_FALSE(CallMethod(FindOverload(rule, ".ctor", "TypeInferenceRules"), arrayRule, [](ScriptingArguments& a) { a.AddEnum(2); }).Raised());
    EXPECT_EQ("ArrayOfTypeReferencedByFirstArgument", Text(Call(rule, "ToString", 0, arrayRule).result));

    // MovedFrom: the namespace given, everything else unchanged.
    ScriptingClassPtr movedFrom = CoreClass("ZeltoEngine.Scripting.APIUpdating", "MovedFromAttribute");
    ScriptingObjectPtr moved = scripting_object_new(movedFrom);
    ASSERT_FALSE(Call(movedFrom, ".ctor", 1, moved, [](ScriptingArguments& a) { a.AddString("Old.Place"); }).Raised());
    // Mirrors the fields of the script attribute as they lie in memory: three references, then
    // four one-byte booleans. Order and types must follow the script class, or the checks below
    // read the wrong bytes.
    struct MovedData
    {
        ScriptingStringPtr className, nameSpace, assembly;
        bool classHasChanged, nameSpaceHasChanged, assemblyHasChanged, autoUpdate;
    };
    // The instance fields start right behind the runtime's object header, so the header's size is
    // skipped.
    const auto* data = reinterpret_cast<const MovedData*>(reinterpret_cast<const char*>(moved) + sizeof(PelmarObject));
    EXPECT_EQ("Old.Place", Text(reinterpret_cast<ScriptingObjectPtr>(data->nameSpace)));
    // A part that was not given stays null with its flag false, which tells "unchanged" from
    // "changed".
    EXPECT_EQ(nullptr, data->className);
    EXPECT_EQ(nullptr, data->assembly);
    EXPECT_TRUE(data->nameSpaceHasChanged);
    EXPECT_FALSE(data->classHasChanged);
    EXPECT_FALSE(data->assemblyHasChanged);
    EXPECT_TRUE(data->autoUpdate);
}

TEST_F(CoreModuleObjectRuleTest, DefaultValuesAreEqualByValueAndHashAlike)
{
    ScriptingClassPtr klass = CoreClass("ZeltoEngine.Internal", "DefaultValueAttribute");
    const auto make = [&](const char* text) {
        ScriptingObjectPtr attribute = scripting_object_new(klass);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a lambda that returns the attribute.
        EXPECT_FALSE(Call(klass, ".ctor", 1, attribute, [&](ScriptingArguments& a) { a.AddString(text); }).Raised());
        return attribute;
    };
    const auto equals = [&](ScriptingObjectPtr left, ScriptingObjectPtr right) {
        return Bool(Call(klass, "Equals", 1, left, [&](ScriptingArguments& a) { a.AddObject(right); }));
    };
    const auto hash = [&](ScriptingObjectPtr attribute) { return Unboxed<int32_t>(Call(klass, "GetHashCode", 0, attribute).result); };
    ScriptingObjectPtr zero = make("0.0F");
    ScriptingObjectPtr zeroAgain = make("0.0F");
    ScriptingObjectPtr other = make("null");
    // A null text is accepted here and makes an attribute without a value, unlike the binding
    // attributes, which refuse a null name.
    ScriptingObjectPtr none = make(nullptr);
    ScriptingObjectPtr noneAgain = make(nullptr);
    EXPECT_TRUE(equals(zero, zeroAgain));
    // Equal objects have to hash alike, or a hashed collection could not find one by the other.
    EXPECT_EQ(hash(zero), hash(zeroAgain));
    EXPECT_FALSE(equals(zero, other));
    EXPECT_FALSE(equals(zero, none));
    // Asked in both directions, since here the side without a value is the one doing the
    // comparing.
    EXPECT_FALSE(equals(none, zero));
    EXPECT_TRUE(equals(none, noneAgain)) << "two without a value";
    EXPECT_FALSE(equals(zero, String("0.0F"))) << "only another default value";
    EXPECT_FALSE(equals(zero, nullptr));
    // Shows that hashing works without a value and gives the same answer twice.
    EXPECT_EQ(hash(none), hash(none));
}

TEST_F(CoreModuleObjectRuleTest, AttributeHelperAnswersForNullAndExecuteModesPerClass)
{
    ScriptingClassPtr helper = CoreClass("ZeltoEngine", "AttributeHelperEngine");
    // The type argument is either null or the script type object of a test class; the answer stays
    // boxed because the helper's methods return different kinds.
    const auto ask = [&](const char* method, ScriptingObjectPtr type) {
        return Call(helper, method, 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(type); });
    };
    EXPECT_EQ(nullptr, ask("GetParentTypeDisallowingMultipleInclusion", nullptr).result);
    EXPECT_EQ(nullptr, ask("GetRequiredComponents", nullptr).result);
    EXPECT_EQ(0, Unboxed<int32_t>(ask("CheckIsEditorScript", nullptr).result));
    // Unlike the three questions before it, this one does not accept a null type and raises.
    EXPECT_EQ("System.NullReferenceException", ClassOf(ask("GetDefaultExecutionOrderFor", nullptr)));
    // The execute mode of one class counts only its own attributes.
    const auto mode = [&](const char* name) { return Unboxed<int32_t>(ask("GetExecuteMode", TypeObject(TestClass(name))).result); };
    EXPECT_EQ(2, mode("AlwaysParent"));
    // This class answers with its own mode, 1, and not with the 2 that AlwaysParent gives.
    EXPECT_EQ(1, mode("EditModeChild"));
    EXPECT_EQ(0, mode("Marker"));
    EXPECT_EQ(1, Unboxed<int32_t>(ask("CheckIsEditorScript", TypeObject(TestClass("EditModeChild"))).result)) << "the nearest class wins";
}

TEST_F(CoreModuleObjectRuleTest, TheLogFilterTableDecidesWhatReachesTheSink)
{
    // Filter, then for each log type 0..4 whether it reaches the sink.
    struct Row
    {
        int32_t filter;
        bool enabled;
        const char* passes; // one character per type Error, Assert, Warning, Log, Exception
    };
    // Read each string by position, which is the number of the log type. With filter 2, types 0 to
    // 2 pass, 3 is dropped, and exceptions pass: "yyyny". Filters 4 and -1 let only exceptions
    // through, so 4 is not "everything up to 4". When logging is disabled, exceptions are dropped
    // too.
    const Row rows[] = {
        {3, true, "yyyyy"}, {2, true, "yyyny"}, {1, true, "yynny"}, {0, true, "ynnny"},
        {4, true, "nnnny"}, {-1, true, "nnnny"}, {3, false, "nnnnn"}, {4, false, "nnnnn"},
    };
    ScriptingObjectPtr logger = Logger();
    ScriptingClassPtr handlerClass = TestClass("RecordingHandler");
    for (const Row& row : rows)
    {
        // A new sink for each row, so its lines hold only what that row let through.
        ScriptingObjectPtr sink = scripting_object_new(handlerClass);
        CallCore("Logger", "set_logHandler", 1, logger, [&](ScriptingArguments& a) { a.AddObject(sink); });
        CallCore("Logger", "set_filterLogType", 1, logger, [&](ScriptingArguments& a) { a.AddEnum(row.filter); });
        CallCore("Logger", "set_logEnabled", 1, logger, [&](ScriptingArguments& a) { a.AddBoolean(row.enabled); });
        // The order has to match the log type numbers 0 to 3, because the index serves both as the
        // type and as the position in the row's string. Type 4 is logged separately, as it takes
        // an exception object.
        const char* facade[] = {"LogError", "LogAssertion", "LogWarning", "Log"};
        std::string expected;
        for (int32_t type = 0; type < 4; ++type)
        {
            const std::string text = "message " + std::to_string(type);
            ASSERT_FALSE(CallCore("Debug", facade[type], 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(String(text.c_str())); }).Raised());
            // A recorded line is the type number, a space and the text, for example "2 message 2".
            if (row.passes[type] == 'y')
                expected += std::to_string(type) + " " + text + "\n";
            // The logger's own answer must agree with what actually arrives in the sink, so both
            // are checked against the same character.
            EXPECT_EQ(row.passes[type] == 'y', Bool(CallCore("Logger", "IsLogTypeAllowed", 1, logger, [&](ScriptingArguments& a) { a.AddEnum(type); })))
                << "filter " << row.filter << " type " << type;
        }
        ScriptingObjectPtr exception = reinterpret_cast<ScriptingObjectPtr>(
            pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", "InvalidOperationException", "thrown"));
        ASSERT_FALSE(CallCore("Debug", "LogException", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(exception); }).Raised());
        // The expected line names only the exception's class; its message "thrown" does not appear
        // in it.
        if (row.passes[4] == 'y')
            expected += "exception InvalidOperationException\n";
        // A sink that recorded nothing returns a null string, which Text shows as "(null)". That
        // is the expected result for the two disabled rows.
        EXPECT_EQ(expected.empty() ? "(null)" : expected, Text(Call(handlerClass, "Lines", 0, sink).result))
            << "filter " << row.filter << (row.enabled ? "" : ", disabled");
    }
}

TEST_F(CoreModuleObjectRuleTest, ADroppedMessageIsNeverConvertedToText)
{
    ScriptingObjectPtr logger = Logger();
    ScriptingObjectPtr sink = scripting_object_new(TestClass("RecordingHandler"));
    CallCore("Logger", "set_logHandler", 1, logger, [&](ScriptingArguments& a) { a.AddObject(sink); });
    ScriptingObjectPtr message = scripting_object_new(TestClass("CountedMessage"));
    const int32_t before = Conversions();
    // With filter 2 a plain Log, type 3, is dropped, so the message must not be asked for its
    // text.
    CallCore("Logger", "set_filterLogType", 1, logger, [](ScriptingArguments& a) { a.AddEnum(2); });
    CallCore("Debug", "Log", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(message); });
    CallCore("Logger", "set_logEnabled", 1, logger, [](ScriptingArguments& a) { a.AddBoolean(false); });
    // An error would pass filter 2, so only the switch set just before can be what drops it.
    CallCore("Debug", "LogError", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(message); });
    EXPECT_EQ(before, Conversions()) << "dropped by the filter and by the switch";
    CallCore("Logger", "set_logEnabled", 1, logger, [](ScriptingArguments& a) { a.AddBoolean(true); });
    // The filter is still 2, and a warning is type 2, so this one passes once logging is on again.
    CallCore("Debug", "LogWarning", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(message); });
    // Exactly one conversion: a logger that turned the message into text twice on its way to the
    // sink would fail here as well.
    EXPECT_EQ(before + 1, Conversions());
    // The sink was in place from the start, so this single line also shows that neither dropped
    // message reached it.
    EXPECT_EQ("2 counted\n", Text(Call(TestClass("RecordingHandler"), "Lines", 0, sink).result));
}
} // namespace CoreModuleObjectRuleTestsFile
