// Script code of the core module's tests, in an assembly of its own that
// imports the core module's classes the way an assembly of script
// behaviours does: behaviours derived from RediZizudezor that call the
// script API from script code, a coroutine iterator, classes carrying the
// core module's attributes, obsolete classes naming their replacements,
// and helpers that subscribe to the application's quit vote.
#include "ScriptAPI/CoreModule/CoreModuleServices.h"
#include "ScriptAPI/CoreModule/Tests/MeshTestScripts.h"
#include "ScriptAPI/CoreModule/Tests/GraphicsTestScripts.h"
#include "ScriptAPI/CoreModule/Tests/CameraTestScripts.h"
#include "ScriptAPI/CoreModule/Tests/DisplayTestScripts.h"
#include "ScriptAPI/CoreModule/Tests/PlayableTestScripts.h"
#include "ScriptAPI/CoreModule/Tests/GLESTestScripts.h"
#include "ScriptAPI/CoreModule/Tests/SyncContextTestScripts.h"
#include "ScriptAPI/CoreModule/Tests/EventTestScripts.h"
#include "ScriptAPI/CoreModule/Tests/RenderHookTestScripts.h"

#include <string>

namespace coremoduletest
{
using namespace ZeltoEngine;

// Counts its own steps and yields null until m_Limit steps are done.
struct Ticker
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Ticker";
    // The header has to stay the first member: the struct is cast to and from PelmarObject*, and
    // the runtime's own data lies at the start of the object.
    PelmarObject header;
    int32_t m_Steps;
    int32_t m_Limit;

    // The step is counted before the comparison. With a limit of 2 the calls give 1 and 2, both
    // true, then 3, which is false and ends the enumeration.
    bool MoveNext() { return ++m_Steps <= m_Limit; }
    PelmarObject* GetCurrent() { return nullptr; }
};

struct Probe
{
    // The script name differs from the C++ name: tests look this class up as "CoreProbe", while
    // native code refers to it as Probe.
    static constexpr const char* kScriptName = "Tavrin.Tests.CoreProbe";
    using Parent = RediZizudezor;
    // Holding the parent as first member puts the inherited fields in front of Probe's own, so a
    // pointer to a Probe can also be read as a pointer to its parent.
    RediZizudezor base;
    // Has to remain the first field after the base, because the behaviour test reads it at a fixed
    // offset from the start of the object.
    int32_t m_Updates;
    // Written in two ways: Receive overwrites it with the value passed in, Ping adds one to
    // whatever is there.
    int32_t m_Received;

    void Update() { ++m_Updates; }
    void Receive(int32_t value) { m_Received = value; }
    void Ping() { ++m_Received; }
    // Script code reaching the engine through the inherited API.
    Vector3 MoveBy(float dx)
    {
        // The position is a copy, so changing x has no effect until SetLocalPosition writes it
        // back. The result is read from the transform again and so shows what was stored, not what
        // was computed.
        Transform* transform = base.GetTransform();
        Vector3 position = transform->GetLocalPosition();
        position.x += dx;
        transform->SetLocalPosition(position);
        return transform->GetLocalPosition();
    }
    // count local-position steps of the transform, as a frame's script
    // code makes them.
    static void MoveLoop(Transform* transform, int32_t count)
    {
        // A null transform raises the script exception up front, even when count is 0 and the loop
        // would not touch it.
        if (transform == nullptr)
            pelmar::ThrowNullReference();
        for (int32_t i = 0; i < count; ++i)
        {
            // Reads and writes the position through the API on every pass instead of adding count
            // once, so the number of calls grows with count. A count of zero or less leaves the
            // transform as it is.
            Vector3 position = transform->GetLocalPosition();
            position.x += 1.0f;
            transform->SetLocalPosition(position);
        }
    }
    PelmarString* OwnerName() { return base.GetGameObject()->base.GetName(); }
    // Sets just the limit and relies on the new object's zeroed fields for m_Steps. A limit of 0
    // gives an enumerator whose first MoveNext already returns false, since 1 <= 0 does not hold.
    pelmar::IEnumerator* Tick(int32_t limit)
    {
        auto* ticker = reinterpret_cast<Ticker*>(pelmar_object_new(pelmar::RegisteredClass<Ticker>()));
        ticker->m_Limit = limit;
        return reinterpret_cast<pelmar::IEnumerator*>(ticker);
    }
};

// ---- Attribute queries ----

struct Marker
{
    // Carries no attribute and no members of its own, so it serves as the plain behaviour for
    // which the attribute queries must find nothing.
    static constexpr const char* kScriptName = "Tavrin.Tests.Marker";
    using Parent = RediZizudezor;
    RediZizudezor base;
};

// Describes a RequireComponent attribute naming the given types. The initializer runs on the
// attribute object and fills its three type fields.
template<class... Required>
pelmar::AttributeUse Requires()
{
    return {pelmar::RegisteredClass<RequireComponent>(), [](PelmarObject* attribute, void*) {
                auto* self = reinterpret_cast<RequireComponent*>(attribute);
                // Three nulls follow the given types so that indexes 0 to 2 exist for any number
                // of them. Requires<Transform>() yields Transform, null, null and one unused null;
                // a fourth type would be ignored.
                PelmarObject* types[] = {TypeRef::Of(pelmar::RegisteredClass<Required>()).Get()..., nullptr, nullptr, nullptr};
                pelmar::StoreReference(attribute, &self->m_Type0, types[0]);
                pelmar::StoreReference(attribute, &self->m_Type1, types[1]);
                pelmar::StoreReference(attribute, &self->m_Type2, types[2]);
            }};
}

// The order is a template argument, so it is compiled into the initializer, which then needs
// neither a capture nor the data pointer.
template<int32_t Order>
pelmar::AttributeUse ExecutionOrder()
{
    return {pelmar::RegisteredClass<DefaultExecutionOrder>(),
            [](PelmarObject* attribute, void*) { reinterpret_cast<DefaultExecutionOrder*>(attribute)->m_Order = Order; }};
}

// For attributes whose presence alone matters: without an initializer their fields keep the values
// of a new object.
template<class A>
pelmar::AttributeUse Plain()
{
    return {pelmar::RegisteredClass<A>()};
}

// One RequireComponent (Transform) directly below the behaviour base.
#define CORETEST_BEHAVIOUR(Type, Base)                                                                                 \
    struct Type                                                                                                        \
    {                                                                                                                  \
        static constexpr const char* kScriptName = "Tavrin.Tests." #Type;                                              \
        using Parent = Base;                                                                                           \
        Base base;                                                                                                     \
    }
// The chains below matter as much as the classes, because the queries walk from a class towards
// its parents. The attributes themselves are attached at registration, further down.
CORETEST_BEHAVIOUR(NeedsOne, RediZizudezor);
CORETEST_BEHAVIOUR(NeedsTwo, RediZizudezor);
CORETEST_BEHAVIOUR(NeedsParent, RediZizudezor);
CORETEST_BEHAVIOUR(NeedsChild, NeedsParent);
CORETEST_BEHAVIOUR(SingleBase, RediZizudezor);
// The middle one of three classes, so that a query can start below, at and above the class that
// carries the attribute.
CORETEST_BEHAVIOUR(SingleMiddle, SingleBase);
CORETEST_BEHAVIOUR(SingleLeaf, SingleMiddle);
CORETEST_BEHAVIOUR(AlwaysParent, RediZizudezor);
// Child and parent get different edit-mode attributes, which makes it visible which of the two a
// query picks.
CORETEST_BEHAVIOUR(EditModeChild, AlwaysParent);
CORETEST_BEHAVIOUR(OrderedParent, RediZizudezor);
CORETEST_BEHAVIOUR(OrderedChild, OrderedParent);
#undef CORETEST_BEHAVIOUR

// ---- Obsolete classes naming replacements ----

#define CORETEST_PLAIN(Type)                                                                                           \
    struct Type                                                                                                        \
    {                                                                                                                  \
        static constexpr const char* kScriptName = "Tavrin.Tests.Old." #Type;                                          \
        PelmarObject header;                                                                                           \
    }
CORETEST_PLAIN(Bracketed);
CORETEST_PLAIN(Dotted);
CORETEST_PLAIN(BareName);
CORETEST_PLAIN(Unclosed);
CORETEST_PLAIN(NoMarker);
CORETEST_PLAIN(Empty);
CORETEST_PLAIN(Moved);
CORETEST_PLAIN(MovedTwice);
#undef CORETEST_PLAIN

// The message travels to the initializer as its data pointer. It is not copied here, so the text
// has to stay valid until the attribute is created; the string literals passed at registration do.
// The const_cast only fits the void* parameter, and the initializer casts back before reading.
pelmar::AttributeUse ObsoleteWith(const char* message)
{
    return {pelmar::CoreClass("System", "ObsoleteAttribute"),
            [](PelmarObject* attribute, void* text) {
                auto* obsolete = reinterpret_cast<pelmar::PelmarObsoleteAttribute*>(attribute);
                pelmar::StoreReference(attribute, &obsolete->message, pelmar::NewString(static_cast<const char*>(text)));
            },
            const_cast<char*>(message)};
}

// Varies the former class name and fixes the former namespace to "Tavrin.Former", the value the
// redirection test expects. The attribute's other data is left unset.
pelmar::AttributeUse MovedFromWith(const char* className)
{
    return {pelmar::RegisteredClass<MovedFromAttribute>(),
            [](PelmarObject* attribute, void* text) {
                auto* moved = reinterpret_cast<MovedFromAttribute*>(attribute);
                pelmar::StoreReference(attribute, &moved->data.className, pelmar::NewString(static_cast<const char*>(text)));
                pelmar::StoreReference(attribute, &moved->data.nameSpace, pelmar::NewString("Tavrin.Former"));
            },
            const_cast<char*>(className)};
}

// ---- A replaced log sink ----

// Keeps what it is handed, one line each.
struct RecordingHandler
{
    // Script-side log handler whose methods are registered as virtual under the names of the
    // ILogHandler interface, so the logger reaches them through that interface.
    static constexpr const char* kScriptName = "Tavrin.Tests.RecordingHandler";
    PelmarObject header;
    PelmarString* m_Lines;

    void Append(const std::string& line)
    {
        // Builds a new string from the old text plus the line, as script strings are not changed
        // in place. The first call finds m_Lines null and starts from empty text.
        const std::string text = (m_Lines ? pelmar::ToUtf8(m_Lines) : std::string()) + line + "\n";
        pelmar::StoreReference(&header, &m_Lines, pelmar::NewString(text));
    }
    void LogFormat(LogType type, Object*, PelmarString* format, pelmar::ArrayRef<PelmarObject*> args)
    {
        // A null argument array is treated as an empty list, so a format without placeholders can
        // still be written.
        std::span<PelmarObject* const> values;
        if (!args.IsNull())
            values = args.Elements();
        // Puts the numeric log type in front of the formatted text: a warning "to the sink"
        // becomes "2 to the sink".
        Append(std::to_string(static_cast<int32_t>(type)) + " " + pelmar::FormatComposite(pelmar::ToUtf8(format), values));
    }
    void LogException(PelmarObject* exception, Object* context)
    {
        // Records the class name without its namespace and whether a context was given, not which
        // one, so the expected text does not depend on the exception's message or the object's
        // name.
        Append(std::string("exception ") + pelmar_class_get_name(pelmar_object_get_class(exception)) +
               (context ? " with context" : ""));
    }
    PelmarString* Lines() { return m_Lines; }
};

// ---- Operation completion ----

struct Completion
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Completion";
    PelmarObject header;
    struct Statics
    {
        // Nothing in this class resets the counter, so a caller has to compare it with a reading
        // taken before the operation.
        int32_t s_Count;
    };

    static void OnComplete(AsyncOperation* operation)
    {
        if (operation == nullptr)
            pelmar::ThrowNullReference();
        ++pelmar::Statics<Completion>().s_Count;
    }
    // Subscribes OnComplete to the operation's completion.
    static void Subscribe(AsyncOperation* operation)
    {
        // OnComplete is static, so the delegate has no target. The method is found by name and
        // argument count, which must agree with its registration below.
        auto callback = pelmar::ActionRef<AsyncOperation*>::Create(
            nullptr, pelmar_class_get_method_from_name(pelmar::RegisteredClass<Completion>(), "OnComplete", 1));
        // Assigns the callback instead of combining it, so a callback the operation already had is
        // replaced.
        pelmar::StoreReference(&operation->base.header, &operation->m_completeCallback, callback.Get());
    }
    static int32_t Count() { return pelmar::Statics<Completion>().s_Count; }
};

// ---- Quit vote ----

// The voters answer by plan and record their turn.
struct Voters
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Voters";
    PelmarObject header;
    struct Statics
    {
        // Null until a voter or the quitting subscriber writes its letter; the tests rely on this
        // to recognise that nobody was called.
        PelmarString* s_Calls;
    };

    static void Note(const char* what)
    {
        PelmarString*& calls = pelmar::Statics<Voters>().s_Calls;
        const std::string text = (calls ? pelmar::ToUtf8(calls) : std::string()) + what;
        // The field is static and has no owning object, hence the null owner, but the store still
        // goes through the write barrier so that the collector knows of the new string.
        pelmar_gc_wbarrier_set_field(nullptr, &calls, reinterpret_cast<PelmarObject*>(pelmar::NewString(text)));
    }
    static bool Yes()
    {
        Note("y");
        return true;
    }
    static bool No()
    {
        Note("n");
        return false;
    }
    static bool Raise()
    {
        // The letter is noted before the throw, so a raising voter appears in the record: the plan
        // "ryy" gives "ryy".
        Note("r");
        pelmar::Throw("InvalidOperationException", "voter failed");
    }
    static void Quitting() { Note("q"); }
    // Subscribes one voter per letter of the plan ("y", "n", "r") to the
    // application's quit vote, in order, and the quitting event.
    static void Subscribe(PelmarString* plan)
    {
        // Starts a new record for this plan. Storing null needs no write barrier, as no new
        // reference comes into being.
        pelmar::Statics<Voters>().s_Calls = nullptr;
        Application::Statics& application = pelmar::Statics<Application>();
        PelmarClass* klass = pelmar::RegisteredClass<Voters>();
        pelmar::PelmarDelegate* combined = nullptr;
        for (char c : plan ? pelmar::ToUtf8(plan) : std::string())
        {
            // Any letter other than y and n selects Raise, so a mistyped plan shows up as a
            // failing voter and is not skipped.
            const char* name = c == 'y' ? "Yes" : c == 'n' ? "No" : "Raise";
            auto single = pelmar::FuncRef<bool>::Create(nullptr, pelmar_class_get_method_from_name(klass, name, 0));
            // The list starts as null and grows at its end, so the voters are asked in the order
            // of the letters.
            combined = pelmar::DelegateCombine(combined, single.Get());
        }
        // Overwrites the whole vote list, dropping voters of an earlier plan. With an empty plan
        // combined is still null and the vote has no subscribers.
        pelmar_gc_wbarrier_set_field(nullptr, &application.wantsToQuit, combined ? &combined->object : nullptr);
        auto quitting = pelmar::ActionRef<>::Create(nullptr, pelmar_class_get_method_from_name(klass, "Quitting", 0));
        pelmar_gc_wbarrier_set_field(nullptr, &application.quitting, &quitting.Get()->object);
    }
    // Clears both events completely, whoever subscribed to them, but keeps the record, so Calls
    // can still be read afterwards.
    static void Unsubscribe()
    {
        Application::Statics& application = pelmar::Statics<Application>();
        pelmar_gc_wbarrier_set_field(nullptr, &application.wantsToQuit, nullptr);
        pelmar_gc_wbarrier_set_field(nullptr, &application.quitting, nullptr);
    }
    static PelmarString* Calls() { return pelmar::Statics<Voters>().s_Calls; }
};
// ---- Script objects, generic component helpers and the log filter ----

// A message object that counts its conversions to text: a message the
// filter drops is never converted.
struct CountedMessage
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CountedMessage";
    PelmarObject header;
    struct Statics
    {
        // Has no reset in this class, so a test must look at the difference between two readings
        // of Conversions.
        int32_t s_Conversions;
    };

    // Registered as a virtual method of the usual name, so text conversion of a message object
    // ends up here and is counted.
    PelmarString* ToString()
    {
        ++pelmar::Statics<CountedMessage>().s_Conversions;
        return pelmar::NewString("counted");
    }
    static int32_t Conversions() { return pelmar::Statics<CountedMessage>().s_Conversions; }
};

// Script code using the generic component helpers on a game object.
struct ComponentUser
{
    // Wraps template helpers in plain static methods, because tests call script code by method
    // name and need one named method per component type.
    static constexpr const char* kScriptName = "Tavrin.Tests.ComponentUser";
    PelmarObject header;

    static Probe* ProbeOf(GameObject* gameObject) { return gameObject->GetComponent<Probe>(); }
    static Transform* TransformOf(GameObject* gameObject) { return gameObject->GetComponent<Transform>(); }
    static Marker* MarkerOf(GameObject* gameObject) { return gameObject->GetComponent<Marker>(); }
    static Probe* ProbeInChildren(GameObject* gameObject, bool includeInactive)
    {
        return gameObject->GetComponentInChildren<Probe>(includeInactive);
    }
    static Probe* ProbeInParent(GameObject* gameObject) { return gameObject->GetComponentInParent<Probe>(); }
    static int32_t ProbesInChildren(GameObject* gameObject, bool includeInactive)
    {
        pelmar::ArrayRef<Probe*> probes = gameObject->GetComponentsInChildren<Probe>(includeInactive);
        // Returns -1 for a null array, so that it can be told apart from an empty one, which gives
        // 0.
        return probes.IsNull() ? -1 : static_cast<int32_t>(probes.Length());
    }
    // Starts from a component instead of the game object and so uses the lookup that Transform
    // inherits from its base.
    static Probe* ProbeOfComponent(Transform* transform) { return transform->base.GetComponent<Probe>(); }
    static Transform* FirstTransform() { return Object::FindObjectOfType<Transform>(); }
    // A script call that does nothing with its argument.
    static void Nothing(PelmarObject*) {}
};

} // namespace coremoduletest

// Entry point by which the runtime fills the assembly. C linkage and default visibility keep the
// name findable in the built library. The core module's classes are imported first, as the classes
// registered afterwards use them as parents, interfaces and attributes.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    using namespace coremoduletest;
    pelmar::Registration registration(image);
    // Without the core module's classes none of the registrations below could name their parents,
    // so the function returns the recorded result at once.
    if (!ZeltoEngine::ImportCoreModuleClasses(registration))
        return registration.Result();
    // Takes the core image from a class that has just been imported, so this line has to come
    // after ImportCoreModuleClasses.
    PelmarImage* core = pelmar_class_get_image(pelmar::RegisteredClass<ZeltoEngine::Object>());
    // These types have to be imported before the registrations that use them: the attribute
    // helpers ask for RegisteredClass of the attribute type, and RecordingHandler implements
    // ILogHandler.
    registration.Import<RequireComponent>(core);
    registration.Import<DefaultExecutionOrder>(core);
    registration.Import<DisallowMultipleComponent>(core);
    registration.Import<ExecuteAlways>(core);
    registration.Import<ExecuteInEditMode>(core);
    registration.Import<MovedFromAttribute>(core);
    registration.Import<Application>(core);
    registration.Import<ILogHandler>(core);
    // The enum cannot be imported by name through the authoring API.
    pelmar::ScriptClassInfo<LogType>::klass = pelmar_class_from_name(core, "ZeltoEngine", "LogType");

    // Implementing IEnumerator is what allows Probe::Tick to hand a Ticker out as an enumerator;
    // MoveNext is virtual so that it can be called through the interface.
    registration.Class<Ticker>()
        .Implements<pelmar::IEnumerator>()
        .Field(PELMAR_MEMBER(Ticker, m_Steps))
        .Field(PELMAR_MEMBER(Ticker, m_Limit))
        .Method<&Ticker::MoveNext>("MoveNext", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Property<&Ticker::GetCurrent>("Current");
    // The names given here are what the engine and the tests call: "Update" is run with the other
    // behaviours, "Ping" is the target of the invoke test. Renaming one breaks its callers without
    // a compile error.
    registration.Class<Probe>()
        .Field(PELMAR_MEMBER(Probe, m_Updates))
        .Field(PELMAR_MEMBER(Probe, m_Received))
        .Method<&Probe::Update>("Update")
        .Method<&Probe::Receive>("Receive")
        .Method<&Probe::Ping>("Ping")
        .Method<&Probe::MoveBy>("MoveBy")
        .Method<&Probe::OwnerName>("OwnerName")
        .Method<&Probe::MoveLoop>("MoveLoop", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Probe::Tick>("Tick");
    registration.Class<Marker>();
    registration.Class<CountedMessage>()
        .StaticField(PELMAR_STATIC_MEMBER(CountedMessage, s_Conversions))
        .Method<&CountedMessage::ToString>("ToString", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Method<&CountedMessage::Conversions>("Conversions", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC);
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    registration.Class<ComponentUser>()
        .Method<&ComponentUser::ProbeOf>("ProbeOf", kStatic)
        .Method<&ComponentUser::TransformOf>("TransformOf", kStatic)
        .Method<&ComponentUser::MarkerOf>("MarkerOf", kStatic)
        .Method<&ComponentUser::ProbeInChildren>("ProbeInChildren", kStatic)
        .Method<&ComponentUser::ProbeInParent>("ProbeInParent", kStatic)
        .Method<&ComponentUser::ProbesInChildren>("ProbesInChildren", kStatic)
        .Method<&ComponentUser::ProbeOfComponent>("ProbeOfComponent", kStatic)
        .Method<&ComponentUser::FirstTransform>("FirstTransform", kStatic)
        .Method<&ComponentUser::Nothing>("Nothing", kStatic);
    RegisterMeshTestScripts(registration);
    RegisterGraphicsTestScripts(registration);
    RegisterCameraTestScripts(registration);
    RegisterDisplayTestScripts(registration);
    RegisterPlayableTestScripts(registration);
    RegisterGLESTestScripts(registration);
    RegisterSyncContextTestScripts(registration);
    RegisterEventTestScripts(registration);
    RegisterRenderHookTestScripts(registration);

    registration.Class<NeedsOne>().Attribute(Requires<Transform>());
    // Two separate attributes with one type each, not one attribute with two types; the query has
    // to merge them.
    registration.Class<NeedsTwo>().Attribute(Requires<Transform>()).Attribute(Requires<GameObject>());
    // Registered before NeedsChild, which derives from it; the other parent and child pairs below
    // keep the same order.
    registration.Class<NeedsParent>().Attribute(Requires<GameObject>());
    registration.Class<NeedsChild>().Attribute(Requires<Transform>());
    registration.Class<SingleBase>();
    registration.Class<SingleMiddle>().Attribute(Plain<DisallowMultipleComponent>());
    registration.Class<SingleLeaf>();
    registration.Class<AlwaysParent>().Attribute(Plain<ExecuteAlways>());
    registration.Class<EditModeChild>().Attribute(Plain<ExecuteInEditMode>());
    registration.Class<OrderedParent>().Attribute(ExecutionOrder<-40>());
    registration.Class<OrderedChild>();

    // The text before "Replaced by:" shows that the marker need not open the message.
    registration.Class<Bracketed>().Attribute(ObsoleteWith("Use the new one. Replaced by: [Other.Assembly] Tavrin.New.Place"));
    // The spaces around the name have to be trimmed: the test expects exactly Tavrin.New and
    // Place.
    registration.Class<Dotted>().Attribute(ObsoleteWith("Replaced by:  Tavrin.New.Place  "));
    registration.Class<BareName>().Attribute(ObsoleteWith("Replaced by: Place"));
    // The opening bracket is never closed, so no assembly can be cut out, and the test expects no
    // redirection instead of a guess.
    registration.Class<Unclosed>().Attribute(ObsoleteWith("Replaced by: [Other.Assembly Tavrin.New.Place"));
    registration.Class<NoMarker>().Attribute(ObsoleteWith("Tavrin.New.Place"));
    // The marker is followed by spaces alone; after trimming no name is left, which counts as not
    // found.
    registration.Class<Empty>().Attribute(ObsoleteWith("Replaced by:    "));
    registration.Class<Moved>().Attribute(MovedFromWith("Formerly"));
    // Two attributes of the same kind on one class, which the moved-from query must answer with
    // false instead of choosing one.
    registration.Class<MovedTwice>().Attribute(MovedFromWith("One")).Attribute(MovedFromWith("Two"));

    constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    registration.Class<RecordingHandler>()
        .Implements<ILogHandler>()
        .Field(PELMAR_MEMBER(RecordingHandler, m_Lines))
        .Method<&RecordingHandler::LogFormat>("LogFormat", kOverride)
        .Method<&RecordingHandler::LogException>("LogException", kOverride)
        .Method<&RecordingHandler::Lines>("Lines");
    registration.Class<Completion>()
        .StaticField(PELMAR_STATIC_MEMBER(Completion, s_Count))
        .Method<&Completion::OnComplete>("OnComplete", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Completion::Subscribe>("Subscribe", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Completion::Count>("Count", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC);
    // The voter names must match the strings in Voters::Subscribe, which looks the methods up by
    // name when a plan is subscribed.
    registration.Class<Voters>()
        .StaticField(PELMAR_STATIC_MEMBER(Voters, s_Calls))
        .Method<&Voters::Yes>("Yes", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Voters::No>("No", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Voters::Raise>("Raise", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Voters::Quitting>("Quitting", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Voters::Subscribe>("Subscribe", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Voters::Unsubscribe>("Unsubscribe", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Voters::Calls>("Calls", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC);
    return registration.Result();
}
