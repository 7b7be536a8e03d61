// Script code of the behaviour tests, opened as the engine's core module:
// the engine classes a script behaviour derives from, the reflection entry
// of calls by name, and test behaviours that report every call through an
// internal call the tests register.
#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptException.h"
#include "Runtime/Mono/Tests/BehaviourTestTypes.h"
#include "Runtime/Scripting/Tests/ScriptingTestTypes.h"

#include <cstring>
#include <string>

namespace behaviourtest
{
// The core exception, the engine exception, the engine object's wrapper and
// the value pair are the scripting tests' own.
using scriptingtest::CoreException;
using scriptingtest::Pair;
using scriptingtest::ZeltoException;
using scriptingtest::ZeltoObject;

using behaviourtypes::Behaviour;
using behaviourtypes::Component;
using behaviourtypes::ScriptBehaviour;

// Defines the script classes of the behaviour tests as plain C++ structs and registers them with
// the runtime. A test behaviour's method builds a short text and hands it to Record, which crosses
// into native code through an internal call, where the fixture stores the report and may run a
// test's action before control returns. Inheritance is modelled by embedding: a derived struct
// holds its parent as first member and names it as Parent. The counting behaviour and the call
// loops report nothing, as they serve benchmarks. pelmar_assembly_register ties it together and
// must list whatever script code is to find by name.
struct ScriptableObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.ScriptableObject";
    using Parent = ZeltoObject;
    // Has to stay the first member: the address of the whole struct is then also the address of
    // the object it extends, which the casts from this to an object pointer depend on.
    ZeltoObject base;
};

// Every report goes to the tests: (the behaviour, what happened).
void Record(void* self, const std::string& event)
{
    // Built once, on the first report. The name before the parenthesis must match the one the
    // fixture registers, "Tavrin.Tests.Events::Record"; a rename has to be made on both sides.
    static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Record("Tavrin.Tests.Events::Record(ZeltoEngine.Object,System.String)");
    // A test's action runs inside this call and may destroy the behaviour, so callers do nothing
    // with the object once it returns. The native side still accepts a wrapper whose native object
    // is gone and reports it as "(destroyed)".
    s_Record(static_cast<PelmarObject*>(self), pelmar::NewString(event));
}

// The behaviour with the full set of callbacks. Each one reports its own method name, so on a game
// object called "A" the report reads "A.Awake", which is also the key a test uses to attach an
// action.
struct Lifecycle
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Lifecycle";
    using Parent = ScriptBehaviour;
    ScriptBehaviour base;

    void Awake() { Record(this, "Awake"); }
    void OnEnable() { Record(this, "OnEnable"); }
    // Reported apart from OnEnable, so a test sees whether both were called and in which order.
    void OnEnableINTERNAL() { Record(this, "OnEnableINTERNAL"); }
    void Start() { Record(this, "Start"); }
    void Update() { Record(this, "Update"); }
    void LateUpdate() { Record(this, "LateUpdate"); }
    void FixedUpdate() { Record(this, "FixedUpdate"); }
    void OnDisable() { Record(this, "OnDisable"); }
    void OnDisableINTERNAL() { Record(this, "OnDisableINTERNAL"); }
    void OnDestroy() { Record(this, "OnDestroy"); }
};

// A scriptable object: woken and enabled when it is loaded.
struct Settings
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Settings";
    using Parent = ScriptableObject;
    // The parent is the engine object without the component layers, so there is no game object
    // behind it; Record still works because it needs no more than the engine object.
    ScriptableObject base;

    void Awake() { Record(this, "Awake"); }
    void OnEnable() { Record(this, "OnEnable"); }
    void OnDisable() { Record(this, "OnDisable"); }
    void OnDestroy() { Record(this, "OnDestroy"); }
};

// Only Update: it joins only the update pass and has no start step.
struct UpdateOnly
{
    static constexpr const char* kScriptName = "Tavrin.Tests.UpdateOnly";
    using Parent = ScriptBehaviour;
    ScriptBehaviour base;

    void Update() { Record(this, "Update"); }
};

// Reports only its Awake: a second class beside Lifecycle, so that the two
// can carry different execution orders (one order per class).
struct Eager
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Eager";
    using Parent = ScriptBehaviour;
    ScriptBehaviour base;

    void Awake() { Record(this, "Awake"); }
};

// Another class with only Update, for a second execution order.
struct Early
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Early";
    using Parent = ScriptBehaviour;
    ScriptBehaviour base;

    void Update() { Record(this, "Update"); }
};

// Target for calls by name and for messages. The text of a report holds the method and the value
// received, so a test can check the argument's conversion: TakeInt called with 5 reports "TakeInt
// 5".
struct Receiver
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Receiver";
    using Parent = ScriptBehaviour;
    ScriptBehaviour base;

    // Takes no argument, so InvokeMember, which asks for exactly one parameter, doesn't find it
    // and throws MissingMethodException. The same goes for TakeTwo and the messages without
    // parameters.
    void NoArgs() { Record(this, "NoArgs"); }
    void TakeFloat(float value) { Record(this, "TakeFloat " + pelmar::FormatInvariant(value)); }
    void TakeDouble(double value) { Record(this, "TakeDouble " + pelmar::FormatInvariant(value)); }
    void TakeInt(int32_t value) { Record(this, "TakeInt " + std::to_string(value)); }
    void TakeLong(int64_t value) { Record(this, "TakeLong " + std::to_string(value)); }
    // The parentheses around the conditional are needed because + binds tighter than ?:, and the
    // std::string in front makes the + a string concatenation.
    void TakeBool(bool value) { Record(this, std::string("TakeBool ") + (value ? "true" : "false")); }
    void TakeString(PelmarString* value) { Record(this, "TakeString " + (value ? pelmar::ToUtf8(value) : std::string("null"))); }
    // Reports the class of the object that arrives, not the declared parameter type, and without
    // its namespace: a Receiver gives "TakeObject Receiver".
    void TakeObject(PelmarObject* value)
    {
        Record(this, std::string("TakeObject ") + (value ? pelmar_class_get_name(pelmar_object_get_class(value)) : "null"));
    }
    void TakeReceiver(Receiver* value) { Record(this, std::string("TakeReceiver ") + (value ? "set" : "null")); }
    void TakePair(Pair value) { Record(this, "TakePair " + std::to_string(value.a) + "/" + pelmar::FormatInvariant(value.b)); }
    // Reports the sum, so 2 and 3 give "TakeTwo 5".
    void TakeTwo(int32_t a, int32_t b) { Record(this, "TakeTwo " + std::to_string(a + b)); }
    // The parameter is a reference to the caller's integer; it is read and never written back.
    void TakeRef(int32_t& value) { Record(this, "TakeRef " + std::to_string(value)); }
    // Messages.
    void OnApplicationPause(bool paused) { Record(this, std::string("OnApplicationPause ") + (paused ? "true" : "false")); }
    void OnLevelWasLoaded(int32_t level) { Record(this, "OnLevelWasLoaded " + std::to_string(level)); }
    void OnBecameVisible() { Record(this, "OnBecameVisible"); }
    void OnPreRender() { Record(this, "OnPreRender"); }
    void OnWillRenderObject() { Record(this, "OnWillRenderObject"); }
};

// The benchmarks' behaviour: an Update that only counts.
struct Counter
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Counter";
    using Parent = ScriptBehaviour;
    ScriptBehaviour base;
    int32_t m_Count;

    // Makes no report, so a benchmark measures the call itself plus one increment rather than
    // string building and an internal call.
    void Update() { ++m_Count; }
};

// Internal-call round trips from script code, against the same loop calling
// a native function directly.
int32_t (*g_DirectEcho)(int32_t) = nullptr;

// Has no parent and only static methods, so it can be called without creating an instance.
struct CallLoops
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CallLoops";
    PelmarObject header;

    // The results are summed and returned so that the calls have a visible effect. If the native
    // function returns its argument, a count of 4 gives 0 + 1 + 2 + 3 = 6; a count of zero or less
    // makes no call and gives 0.
    static int32_t Echo(int32_t count)
    {
        static pelmar::InternalCall<int32_t(int32_t)> s_Echo("Tavrin.Tests.CallLoops::NativeEcho(System.Int32)");
        int32_t sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += s_Echo(i);
        return sum;
    }
    static int32_t DirectEcho(int32_t count)
    {
        // Resolved on the first run and kept in the global, so the lookup by name stays out of
        // later runs.
        if (g_DirectEcho == nullptr)
            g_DirectEcho = reinterpret_cast<int32_t (*)(int32_t)>(pelmar_codegen_resolve_icall("Tavrin.Tests.CallLoops::NativeEcho(System.Int32)"));
        // The pointer itself is volatile, not the function: it is loaded again for each call,
        // which keeps the compiler from assuming a fixed target and folding the loop.
        int32_t (*volatile direct)(int32_t) = g_DirectEcho;
        int32_t sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += direct(i);
        return sum;
    }
};

// The script side's call by name: the named instance method of the
// object's class (or a base) with one parameter, the argument converted the
// way reflection converts it (a mismatch is an ArgumentException).
struct SetupCoroutine
{
    static constexpr const char* kScriptName = "ZeltoEngine.SetupCoroutine";
    PelmarObject header;

    static PelmarObject* InvokeMember(PelmarObject* behaviour, PelmarString* name, PelmarObject* argument)
    {
        const std::string methodName = pelmar::ToUtf8(name);
        PelmarMethod* method = nullptr;
        // Starts at the object's own class and moves to its parents, stopping at the first match,
        // so a derived method wins over a base method of the same name.
        for (PelmarClass* klass = pelmar_object_get_class(behaviour); klass && !method; klass = pelmar_class_get_parent(klass))
            method = pelmar_class_get_method_from_name(klass, methodName.c_str(), 1);
        // Throw doesn't come back, so the code below may rely on a method being found and on
        // parameter 0 existing.
        if (!method)
            pelmar::Throw("MissingMethodException", ("Method not found: " + methodName).c_str());
        PelmarType* parameter = pelmar_method_get_param(method, 0);
        PelmarClass* parameterClass = pelmar_type_get_class_or_element_class(parameter);
        PelmarClass* argumentClass = argument ? pelmar_object_get_class(argument) : nullptr;
        // A null argument has no class and skips the check, so TakeReceiver can be called with
        // null and reports "TakeReceiver null". A boxed number must match the parameter's class:
        // an Int32 for TakeFloat is refused, not widened.
        if (argumentClass && parameterClass && !pelmar_class_is_subclass_of(argumentClass, parameterClass, 1))
        {
            char* parameterName = pelmar_type_get_name(parameter);
            const std::string message = std::string("Object of type '") + pelmar_class_get_namespace(argumentClass) + "." +
                                        pelmar_class_get_name(argumentClass) + "' cannot be converted to type '" + parameterName + "'.";
            // The name is the caller's to free. It has been copied into the message by now, and it
            // must be freed before Throw, since nothing after that runs.
            pelmar_free(parameterName);
            pelmar::Throw("ArgumentException", message.c_str());
        }
        // Invocation wants a pointer to the data for a value type and the object itself for a
        // reference type, hence the unboxing. The null test comes first, so the class is only
        // asked about when there is one.
        void* value = argument && pelmar_class_is_valuetype(argumentClass) ? pelmar_object_unbox(argument) : argument;
        void* params[] = {value};
        PelmarObject* exception = nullptr;
        PelmarObject* result = pelmar_runtime_invoke(method, behaviour, params, &exception);
        // The invocation hands a script exception back through the last argument; raising it again
        // here lets the caller see the method's own exception, and the result is returned only
        // when there was none.
        if (exception)
            pelmar_raise_exception(exception);
        return result;
    }
};
} // namespace behaviourtest

// The runtime finds this entry by its plain name, so it needs C linkage, and default visibility to
// be exported from the library.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    using namespace behaviourtest;
    pelmar::Registration registration(image);
    // Import binds to a class that already exists in the core library, whereas Class defines a new
    // one in this image.
    registration.Import<CoreException>(pelmar_get_corlib());
    registration.Class<ZeltoException>();
    // Parents are registered ahead of the classes that derive from them, from here down to the
    // test behaviours; keep that order when adding one.
    registration.Class<ZeltoObject>().Field(PELMAR_MEMBER(ZeltoObject, m_CachedPtr));
    registration.Class<Component>();
    registration.Class<Behaviour>();
    registration.Class<ScriptBehaviour>();
    registration.Class<ScriptableObject>();
    registration.Class<Pair>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(Pair, a))
        .Field(PELMAR_MEMBER(Pair, b));
    // The string is the name a lookup sees and the template argument the code that runs. A method
    // left out of this list exists in C++ only, and the runtime never calls it.
    registration.Class<Lifecycle>()
        .Method<&Lifecycle::Awake>("Awake")
        .Method<&Lifecycle::OnEnable>("OnEnable")
        .Method<&Lifecycle::OnEnableINTERNAL>("OnEnableINTERNAL")
        .Method<&Lifecycle::Start>("Start")
        .Method<&Lifecycle::Update>("Update")
        .Method<&Lifecycle::LateUpdate>("LateUpdate")
        .Method<&Lifecycle::FixedUpdate>("FixedUpdate")
        .Method<&Lifecycle::OnDisable>("OnDisable")
        .Method<&Lifecycle::OnDisableINTERNAL>("OnDisableINTERNAL")
        .Method<&Lifecycle::OnDestroy>("OnDestroy");
    registration.Class<Settings>()
        .Method<&Settings::Awake>("Awake")
        .Method<&Settings::OnEnable>("OnEnable")
        .Method<&Settings::OnDisable>("OnDisable")
        .Method<&Settings::OnDestroy>("OnDestroy");
    // Only the one method is listed, and the same holds for the next two classes: a lookup of any
    // other callback must fail on them.
    registration.Class<UpdateOnly>().Method<&UpdateOnly::Update>("Update");
    registration.Class<Early>().Method<&Early::Update>("Update");
    registration.Class<Eager>().Method<&Eager::Awake>("Awake");
    registration.Class<Receiver>()
        .Method<&Receiver::NoArgs>("NoArgs")
        .Method<&Receiver::TakeFloat>("TakeFloat")
        .Method<&Receiver::TakeDouble>("TakeDouble")
        .Method<&Receiver::TakeInt>("TakeInt")
        .Method<&Receiver::TakeLong>("TakeLong")
        .Method<&Receiver::TakeBool>("TakeBool")
        .Method<&Receiver::TakeString>("TakeString")
        .Method<&Receiver::TakeObject>("TakeObject")
        .Method<&Receiver::TakeReceiver>("TakeReceiver")
        .Method<&Receiver::TakePair>("TakePair")
        .Method<&Receiver::TakeTwo>("TakeTwo")
        .Method<&Receiver::TakeRef>("TakeRef")
        .Method<&Receiver::OnApplicationPause>("OnApplicationPause")
        .Method<&Receiver::OnLevelWasLoaded>("OnLevelWasLoaded")
        .Method<&Receiver::OnBecameVisible>("OnBecameVisible")
        .Method<&Receiver::OnPreRender>("OnPreRender")
        .Method<&Receiver::OnWillRenderObject>("OnWillRenderObject");
    registration.Class<Counter>().Field(PELMAR_MEMBER(Counter, m_Count)).Method<&Counter::Update>("Update");
    registration.Class<CallLoops>().Method<&CallLoops::Echo>("Echo").Method<&CallLoops::DirectEcho>("DirectEcho");
    registration.Class<SetupCoroutine>().Method<&SetupCoroutine::InvokeMember>("InvokeMember");
    return registration.Result();
}
