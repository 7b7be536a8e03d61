// Script code of the event tests: listener behaviours that note each call
// in a static log ("tag:Method(argument);"), and static scenario steps the
// tests call by name on one current event of one argument list (int32):
// stored listeners made as the engine's loading would fill them, run-time
// listeners, invocation, untyped calls, and the before-render records.
// Everything runs on the main thread, so the statics need no lock.
#pragma once

#include "ScriptAPI/CoreModule/BeforeRenderHelper.h"
#include "ScriptAPI/CoreModule/CoreModuleServices.h"
#include "ScriptAPI/CoreModule/ZeltoEvents.h"

#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptThreading.h"

#include <string>

namespace coremoduletest
{
using IntEvent = ZeltoEngine::ZeltoEvent<int32_t>;
// Drives one shared event through loading, listening, invocation and re-entry, and records what
// ran as text. NewEvent resets EventLog's statics and installs a fresh event; AddStored and
// Loaded, or AddListener, then give it listeners, and Invoke makes the probes append to the log.
// The other steps build single call records, before-render records and application handlers, while
// EventHolder and EventBench keep events of their own. RegisterEventTestScripts must run first,
// since methods are looked up by registered name.
struct EventProbe;

// The object header of a script object of the tests.
template<class T>
PelmarObject* Obj(T* object)
{
    // The cast holds because these script structs begin with their object header, directly or
    // through a base as first member.
    return reinterpret_cast<PelmarObject*>(object);
}

// The state shared by the probes and the scenario steps. It lives in script statics, so the
// references in it are written through the write barrier.
struct EventLog
{
    static constexpr const char* kScriptName = "Tavrin.Tests.EventLog";
    PelmarObject header;
    struct Statics
    {
        PelmarString* s_Log;
        IntEvent* s_Event;
        EventProbe* s_AddOnReentry;    // gets an OnInt listener from Reenter
        EventProbe* s_RemoveOnReentry; // loses its OnInt listeners in Reenter
        // Counts down with each Reenter call that acts, which bounds the recursion when Reenter
        // invokes the event again.
        int32_t s_Reentries;                  // how many Reenter calls still act
        bool s_InvokeOnReentry;               // Reenter invokes the event again
    };
    static Statics& S() { return pelmar::Statics<EventLog>(); }
    static void Note(const std::string& text)
    {
        PelmarString*& log = S().s_Log;
        // The whole text is rebuilt with a closing semicolon, so calls read in the order they ran:
        // "1:OnInt(5);2:OnInt(5);".
        const std::string all = (log ? pelmar::ToUtf8(log) : std::string()) + text + ";";
        pelmar_gc_wbarrier_set_field(nullptr, &log, reinterpret_cast<PelmarObject*>(pelmar::NewString(all)));
    }
    static PelmarString* Log() { return S().s_Log; }
    // Drops the text but keeps the event and the re-entry settings, so one event can be invoked
    // again and its new calls read alone.
    static void ClearLog() { pelmar_gc_wbarrier_set_field(nullptr, &S().s_Log, nullptr); }
    // Puts all six statics back to null, zero or false, so no event, probe or re-entry setting
    // carries over into the next scenario.
    static void Clear()
    {
        Statics& s = S();
        pelmar_gc_wbarrier_set_field(nullptr, &s.s_Log, nullptr);
        pelmar_gc_wbarrier_set_field(nullptr, &s.s_Event, nullptr);
        pelmar_gc_wbarrier_set_field(nullptr, &s.s_AddOnReentry, nullptr);
        pelmar_gc_wbarrier_set_field(nullptr, &s.s_RemoveOnReentry, nullptr);
        s.s_Reentries = 0;
        s.s_InvokeOnReentry = false;
    }
};

// A base class whose private method only a walk through the bases finds.
struct EventProbeBase
{
    static constexpr const char* kScriptName = "Tavrin.Tests.EventProbeBase";
    using Parent = ZeltoEngine::RediZizudezor;
    // The base object comes first, so a pointer to the probe is also a pointer to its base and its
    // header.
    ZeltoEngine::RediZizudezor base;
    // Tells probes apart in the log. SetTag sets it.
    int32_t m_Tag;

    void Note(const char* method, const std::string& argument) { EventLog::Note(std::to_string(m_Tag) + ":" + method + "(" + argument + ")"); }
    // Registered as private on this class, not on EventProbe; MethodNamed reaches it by going on
    // to the parent class.
    void Hidden(int32_t value) { Note("Hidden", std::to_string(value)); }
};

// The listener object of the tests. Its methods cover the argument types a stored or run-time
// listener can be given, and note the value that really arrived.
struct EventProbe
{
    static constexpr const char* kScriptName = "Tavrin.Tests.EventProbe";
    using Parent = EventProbeBase;
    EventProbeBase base;

    void SetTag(int32_t tag) { base.m_Tag = tag; }
    void OnInt(int32_t value) { base.Note("OnInt", std::to_string(value)); }
    // Keeps the first four characters of the six-decimal text: 2.5 becomes "2.500000" and is noted
    // as "2.50".
    void OnFloat(float value) { base.Note("OnFloat", std::to_string(value).substr(0, 4)); }
    // A null string is noted as "null" and an empty one as nothing between the brackets, so the
    // log tells them apart.
    void OnString(PelmarString* value) { base.Note("OnString", value ? pelmar::ToUtf8(value) : std::string("null")); }
    void OnBool(bool value) { base.Note("OnBool", value ? "true" : "false"); }
    void OnNothing() { base.Note("OnNothing", ""); }
    void OnTransform(ZeltoEngine::Transform* value) { base.Note("OnTransform", value ? "transform" : "null"); }
    void OnObject(ZeltoEngine::Object* value) { base.Note("OnObject", value ? "object" : "null"); }
    void FailNow()
    {
        // The note comes before the throw, so the log proves the call was made even when the
        // exception ends the invocation.
        base.Note("FailNow", "");
        pelmar::Throw("InvalidOperationException", "listener failed");
    }
    void Fail(int32_t value)
    {
        base.Note("Fail", std::to_string(value));
        pelmar::Throw("InvalidOperationException", "listener failed");
    }
    // Changes the current event's listeners, and may invoke it again, from
    // inside its invocation.
    void Reenter(int32_t value)
    {
        // Noted before the counter is checked, so calls that no longer act still show in the log.
        base.Note("Reenter", std::to_string(value));
        EventLog::Statics& s = EventLog::S();
        if (s.s_Reentries <= 0)
            return;
        // Lowered before the nested invocation, or that one would find the same count and recurse
        // without end. With one re-entry and Invoke(5), the nested call brings 105, is noted and
        // returns.
        --s.s_Reentries;
        if (s.s_AddOnReentry)
            AddListener(s.s_AddOnReentry, pelmar::NewString("OnInt"));
        // Comes after the adding, so if both settings name the same probe, the listener just added
        // is a candidate for removal too.
        if (s.s_RemoveOnReentry)
            RemoveListener(s.s_RemoveOnReentry, pelmar::NewString("OnInt"));
        // The added 100 marks nested calls in the log: 5 becomes 105, and a second level 205.
        if (s.s_InvokeOnReentry)
            s.s_Event->Invoke(value + 100);
    }

    // Finds a method by name and argument count, private ones included, and gives null when
    // neither EventProbe nor a class above it has one.
    static PelmarMethod* MethodNamed(PelmarString* name, int count)
    {
        const std::string text = pelmar::ToUtf8(name);
        // Starts at the most derived class, so a method there hides one of the same name and count
        // in a base.
        for (PelmarClass* klass = pelmar::RegisteredClass<EventProbe>(); klass; klass = pelmar_class_get_parent(klass))
            if (PelmarMethod* method = pelmar_class_get_method_from_name(klass, text.c_str(), count))
                return method;
        return nullptr;
    }
    // Needs a current event, so NewEvent has to come first. The method must take one argument, as
    // the lookup asks for that count.
    static void AddListener(EventProbe* probe, PelmarString* method)
    {
        EventLog::S().s_Event->AddListener(ZeltoEngine::ZeltoAction<int32_t>::Create(Obj(probe),
                                                                                   MethodNamed(method, 1)));
    }
    static void RemoveListener(EventProbe* probe, PelmarString* method)
    {
        // A new delegate is made for the removal and the added one is not kept, so the match has
        // to rest on target and method, not on the delegate's identity.
        EventLog::S().s_Event->RemoveListener(ZeltoEngine::ZeltoAction<int32_t>::Create(Obj(probe),
                                                                                      MethodNamed(method, 1)));
    }
};

// An event of one integer as a field the engine serializes: like script
// code, a class of its own derived from the generic event (the engine
// stores no field of a generic class).
struct IntValueEvent
{
    static constexpr const char* kScriptName = "Tavrin.Tests.IntValueEvent";
    using Parent = IntEvent;
    IntEvent base;

    // Has no fields of its own to set up, so the generic event's construction is all it needs.
    void Construct() { base.Construct(); }
};

// A behaviour with an event field, as the engine serializes it.
struct EventHolder
{
    static constexpr const char* kScriptName = "Tavrin.Tests.EventHolder";
    using Parent = ZeltoEngine::RediZizudezor;
    ZeltoEngine::RediZizudezor base;
    // Null until loading fills it or Event makes one; Raise relies on that difference.
    IntValueEvent* m_OnValue;

    IntEvent* Event()
    {
        if (m_OnValue == nullptr)
        {
            // Allocation and construction are separate steps here, so Construct must run before
            // the event is stored and used.
            auto* event = reinterpret_cast<IntValueEvent*>(pelmar_object_new(pelmar::RegisteredClass<IntValueEvent>()));
            event->Construct();
            // The slot lies inside a heap object, so the holder is passed as owner; the statics
            // pass null there.
            pelmar::StoreReference(Obj(this), &m_OnValue, event);
        }
        return &m_OnValue->base;
    }
    // A stored listener (mode and stored integer) and a run-time listener,
    // both calling the probe's method.
    static void Listen(EventHolder* holder, EventProbe* probe, PelmarString* method, int32_t mode, int32_t stored)
    {
        using namespace ZeltoEngine;
        // Goes through Event so that a holder without a loaded event gets one first.
        IntEvent* event = holder->Event();
        PersistentCall* call = PersistentCall::New();
        pelmar::StoreReference(&call->header, &call->m_Target, probe);
        pelmar::StoreReference(&call->header, &call->m_MethodName, method);
        call->m_Mode = static_cast<PersistentListenerMode>(mode);
        // The argument cache is used without being made here, so it has to come from
        // PersistentCall::New. The call state likewise stays as New leaves it.
        call->m_Arguments->m_IntArgument = stored;
        event->base.m_PersistentCalls->m_Calls.Add(call);
        // The call was put straight into the list, past the event's own methods, so the event has
        // to be told that its stored listeners changed.
        event->base.DirtyPersistentCalls();
        // The same method is now listed twice: the run-time entry takes the value given to Raise,
        // while the stored entry follows its mode.
        event->AddListener(ZeltoAction<int32_t>::Create(Obj(probe), EventProbe::MethodNamed(method, 1)));
    }
    // Invokes the event; false when the field holds none.
    static bool Raise(EventHolder* holder, int32_t value)
    {
        // Reads the field and not Event, which would make an event and hide that none was loaded.
        if (holder->m_OnValue == nullptr)
            return false;
        holder->m_OnValue->base.Invoke(value);
        return true;
    }
};

// A scriptable object of the tests' own class.
struct EventAsset
{
    static constexpr const char* kScriptName = "Tavrin.Tests.EventAsset";
    using Parent = ZeltoEngine::ScriptableObject;
    ZeltoEngine::ScriptableObject base;
};

// The scenario steps, on EventLog's current event.
struct EventScenarios
{
    static constexpr const char* kScriptName = "Tavrin.Tests.EventScenarios";
    // Most steps are static, but UntypedPair makes an instance as the target of Pair, so the
    // header is needed.
    PelmarObject header;

    static void NewEvent()
    {
        // Must come before the store below, because Clear also drops the current event.
        EventLog::Clear();
        pelmar_gc_wbarrier_set_field(nullptr, &EventLog::S().s_Event, &IntEvent::New()->base.header);
    }
    static IntEvent* Event() { return EventLog::S().s_Event; }
    // A stored listener as loading fills it: target, method, mode, state,
    // the stored values and the stored object's type name.
    static void AddStored(ZeltoEngine::Object* target, PelmarString* method, int32_t mode, int32_t callState, int32_t intArgument,
                          float floatArgument, PelmarString* stringArgument, ZeltoEngine::Object* objectArgument, PelmarString* typeName)
    {
        using namespace ZeltoEngine;
        // The record is filled completely before it joins the list, and the references in it are
        // stored with the object that holds them as owner.
        PersistentCall* call = PersistentCall::New();
        pelmar::StoreReference(&call->header, &call->m_Target, target);
        pelmar::StoreReference(&call->header, &call->m_MethodName, method);
        call->m_Mode = static_cast<PersistentListenerMode>(mode);
        call->m_CallState = static_cast<ZeltoEventCallState>(callState);
        ArgumentCache* arguments = call->m_Arguments;
        arguments->m_IntArgument = intArgument;
        arguments->m_FloatArgument = floatArgument;
        // The stored bool has no parameter of its own: an integer of 0 stores false, and 7 stores
        // true.
        arguments->m_BoolArgument = intArgument != 0;
        pelmar::StoreReference(&arguments->header, &arguments->m_StringArgument, stringArgument);
        pelmar::StoreReference(&arguments->header, &arguments->m_ObjectArgument, objectArgument);
        pelmar::StoreReference(&arguments->header, &arguments->m_ObjectArgumentAssemblyTypeName, typeName);
        // Does not mark the event as changed. Loaded is the step that follows the last AddStored.
        Event()->base.m_PersistentCalls->m_Calls.Add(call);
    }
    // What loading does once the stored listeners are in.
    static void Loaded()
    {
        // The argument caches are finished before the event itself, so the event's own step sees
        // their final type names.
        for (ZeltoEngine::PersistentCall* call : Event()->base.m_PersistentCalls->m_Calls.Elements())
            call->m_Arguments->OnAfterDeserialize();
        Event()->base.OnAfterDeserialize();
    }
    static void Invoke(int32_t value) { Event()->Invoke(value); }
    // Sets what the probe's Reenter does. A null probe switches adding or removing off. Call it
    // after NewEvent, whose Clear would undo it.
    static void Reentry(EventProbe* add, EventProbe* remove, int32_t times, bool invokeAgain)
    {
        EventLog::Statics& s = EventLog::S();
        pelmar_gc_wbarrier_set_field(nullptr, &s.s_AddOnReentry, Obj(add));
        pelmar_gc_wbarrier_set_field(nullptr, &s.s_RemoveOnReentry, Obj(remove));
        s.s_Reentries = times;
        s.s_InvokeOnReentry = invokeAgain;
    }
    // Looks at the field without creating the array, so asking does not change the answer.
    static bool InvokeArrayMade() { return !Event()->m_InvokeArray.IsNull(); }
    static PelmarString* EventText() { return Event()->base.ToString(); }
    // Gives the stored text as it stands, so reading it before and after Loaded shows what that
    // step did to it. The index must be that of an added listener.
    static PelmarString* StoredTypeName(int32_t index)
    {
        return Event()->base.m_PersistentCalls->m_Calls[index]->m_Arguments->m_ObjectArgumentAssemblyTypeName;
    }

    // Untyped calls of single listener records.
    static void UntypedFloat(EventProbe* probe, pelmar::ArrayRef<PelmarObject*> args)
    {
        // OnFloat is registered as private and is still found by name. The arguments go on as
        // given, so a wrong count or type is left to InvokeArgs.
        auto* call = ZeltoEngine::InvokableCall<float>::New(Obj(probe),
                                                            EventProbe::MethodNamed(pelmar::NewString("OnFloat"), 1));
        call->InvokeArgs(args);
    }
    static void UntypedPair(pelmar::ArrayRef<PelmarObject*> args)
    {
        PelmarMethod* method = pelmar_class_get_method_from_name(pelmar::RegisteredClass<EventScenarios>(), "Pair", 2);
        // Pair is an instance method and needs a target. The bare object will do, as the class has
        // no fields to construct.
        auto* call = ZeltoEngine::InvokableCall<PelmarObject*, PelmarObject*>::New(pelmar_object_new(pelmar::RegisteredClass<EventScenarios>()), method);
        call->InvokeArgs(args);
    }
    void Pair(PelmarObject*, PelmarObject*) { EventLog::Note("Pair"); }
    // Whether a call made for one probe's OnInt is found for the other's.
    static bool FindsOn(EventProbe* made, EventProbe* asked)
    {
        // Both sides use this one method, so the answer turns on the target alone: passing the
        // same probe twice asks for a match, two probes for a mismatch.
        PelmarMethod* method = EventProbe::MethodNamed(pelmar::NewString("OnInt"), 1);
        auto* call = ZeltoEngine::InvokableCall<int32_t>::New(Obj(made), method);
        return call->base.FindVirtual(Obj(asked), ZeltoEngine::HandleOf(method));
    }
    // The checked constructor with a null target (0) or a null method (1).
    static void NullConstruct(int32_t which, EventProbe* probe)
    {
        PelmarMethod* method = EventProbe::MethodNamed(pelmar::NewString("OnInt"), 1);
        // Made without arguments so that the checked constructor can be called by itself below.
        // Any other value of which passes both a target and a method.
        auto* call = ZeltoEngine::InvokableCall<int32_t>::New();
        call->Construct(which == 0 ? nullptr : Obj(probe), which == 1 ? pelmar::IntPtr{} : ZeltoEngine::HandleOf(method));
    }
    // The generic creation and loading: 1 for a new EventAsset, 0 for
    // none, 2 for another class; and whether a missing path loads null.
    static int32_t MakeAsset()
    {
        EventAsset* asset = ZeltoEngine::ScriptableObject::CreateInstance<EventAsset>();
        if (asset == nullptr)
            return 0;
        // Compares the exact class, so even an object of a derived class would give 2.
        return pelmar_object_get_class(Obj(asset)) == pelmar::RegisteredClass<EventAsset>() ? 1 : 2;
    }
    static bool LoadsNothing(PelmarString* path) { return ZeltoEngine::Resources::Load<ZeltoEngine::Transform>(path) == nullptr; }
    static PelmarString* Tidy(PelmarString* name)
    {
        // A null name is tidied as an empty text, so the call itself never sees null.
        return pelmar::NewString(ZeltoEngine::ArgumentCache::TidyTypeName(name ? pelmar::ToUtf8(name) : std::string()));
    }

    // Before-render records calling a probe's OnNothing (none: a null
    // callback), and whether the record list's monitor is held.
    static void AddBeforeRender(int32_t order, EventProbe* probe, bool raising)
    {
        // Zeroed first, so the callback stays null when no probe is given.
        ZeltoEngine::BeforeRenderHelper::OrderBlock block{};
        block.order = order;
        if (probe)
            block.callback = ZeltoEngine::ZeltoAction<>::Create(Obj(probe),
                                                                pelmar_class_get_method_from_name(pelmar::RegisteredClass<EventProbe>(), raising ? "FailNow" : "OnNothing", 0));
        // Added at the end of the list whatever its order value, because the helper's own
        // registration is not used. A test thus decides the sequence of the records itself.
        pelmar::Statics<ZeltoEngine::BeforeRenderHelper>().s_OrderBlocks.Add(block);
    }
    static void ClearBeforeRender() { pelmar::Statics<ZeltoEngine::BeforeRenderHelper>().s_OrderBlocks.Clear(); }
    static bool BeforeRenderLocked()
    {
        // The list object itself serves as the monitor. Asked after a FailNow record has raised,
        // this shows whether the lock was let go.
        return pelmar::MonitorIsEntered(&pelmar::Statics<ZeltoEngine::BeforeRenderHelper>().s_OrderBlocks.Get()->object);
    }

    // The application's log handlers: both note their arguments.
    static void LogMain(PelmarString* message, PelmarString*, int32_t type) { EventLog::Note("main " + pelmar::ToUtf8(message) + " " + std::to_string(type)); }
    // Ignores the second argument and writes the type as a number, as in "threaded text 3". The
    // prefix separates it from LogMain in the shared log. The message must not be null.
    static void LogThreaded(PelmarString* message, PelmarString*, int32_t type)
    {
        EventLog::Note("threaded " + pelmar::ToUtf8(message) + " " + std::to_string(type));
    }
    // Differs from FocusB in its letter alone, so the log shows both that each ran and in what
    // order.
    static void FocusA(bool focused) { EventLog::Note(std::string("focusA ") + (focused ? "1" : "0")); }
    static void FocusB(bool focused) { EventLog::Note(std::string("focusB ") + (focused ? "1" : "0")); }
    static void SubscribeApplication()
    {
        using ZeltoEngine::Application;
        // The handlers are written into the application's static fields directly, replacing what
        // was there and not joining it.
        Application::Statics& application = pelmar::Statics<Application>();
        PelmarClass* klass = pelmar::RegisteredClass<EventScenarios>();
        // Any three-argument delegate class: the handlers are called by
        // their own signature.
        PelmarClass* delegateClass = pelmar::RegisteredClass<ZeltoEngine::ZeltoActionClass<PelmarObject*, PelmarObject*, PelmarObject*>>();
        // The handlers are static, hence the null target. They are found by name with three
        // arguments, so the registered signature must keep that count.
        pelmar::PelmarDelegate* main = pelmar::DelegateCreate(delegateClass, nullptr, pelmar_class_get_method_from_name(klass, "LogMain", 3));
        pelmar::PelmarDelegate* threaded = pelmar::DelegateCreate(delegateClass, nullptr, pelmar_class_get_method_from_name(klass, "LogThreaded", 3));
        pelmar_gc_wbarrier_set_field(nullptr, &application.s_LogCallbackHandler, &main->object);
        pelmar_gc_wbarrier_set_field(nullptr, &application.s_LogCallbackHandlerThreaded, &threaded->object);
        auto a = pelmar::ActionRef<bool>::Create(nullptr, pelmar_class_get_method_from_name(klass, "FocusA", 1));
        auto b = pelmar::ActionRef<bool>::Create(nullptr, pelmar_class_get_method_from_name(klass, "FocusB", 1));
        // One combined delegate calls FocusA and then FocusB: a change to true notes "focusA
        // 1;focusB 1;".
        pelmar_gc_wbarrier_set_field(nullptr, &application.focusChanged, &pelmar::DelegateCombine(a.Get(), b.Get())->object);
    }
    static void UnsubscribeApplication()
    {
        using ZeltoEngine::Application;
        Application::Statics& application = pelmar::Statics<Application>();
        // Empties the three fields outright, whoever set them, so later log messages and focus
        // changes no longer reach the test's log.
        pelmar_gc_wbarrier_set_field(nullptr, &application.s_LogCallbackHandler, nullptr);
        pelmar_gc_wbarrier_set_field(nullptr, &application.s_LogCallbackHandlerThreaded, nullptr);
        pelmar_gc_wbarrier_set_field(nullptr, &application.focusChanged, nullptr);
    }
};

// The benchmarks' script code: one event of `listeners` typed run-time
// listeners (a static counter), the same listeners as one combined
// delegate, and a loop of typed component lookups.
struct EventBench
{
    static constexpr const char* kScriptName = "Tavrin.Tests.EventBench";
    PelmarObject header;
    struct Statics
    {
        IntEvent* s_Event;
        // Holds the same delegates as the event's listeners, so both ways of calling do the same
        // work per round.
        ZeltoEngine::ZeltoAction<int32_t> s_Combined;
        // Grows by one per listener and round, and is 64 bits wide so that long runs do not
        // overflow it.
        int64_t s_Sum;
    };

    static void Count(int32_t value) { pelmar::Statics<EventBench>().s_Sum += value; }
    static void Prepare(int32_t listeners)
    {
        Statics& s = pelmar::Statics<EventBench>();
        IntEvent* event = IntEvent::New();
        PelmarMethod* count = pelmar_class_get_method_from_name(pelmar::RegisteredClass<EventBench>(), "Count", 1);
        // Starts as null, so the first combination yields the first action alone and later ones
        // append to it.
        pelmar::PelmarDelegate* combined = nullptr;
        for (int32_t i = 0; i < listeners; ++i)
        {
            auto action = ZeltoEngine::ZeltoAction<int32_t>::Create(nullptr, count);
            event->AddListener(action);
            combined = pelmar::DelegateCombine(combined, action.Get());
        }
        pelmar_gc_wbarrier_set_field(nullptr, &s.s_Event, &event->base.header);
        // With no listeners the combined delegate stays null, and InvokeDelegate calls it without
        // a check, so its benchmark needs at least one.
        pelmar_gc_wbarrier_set_field(nullptr, &s.s_Combined, combined ? &combined->object : nullptr);
        s.s_Sum = 0;
        // The value 0 leaves the sum at 0, so this warming call does not show in the result.
        event->Invoke(0); // the listener list is built once, before measuring
    }
    // Returns the running sum since Prepare, not that of this call: 10 listeners and 1000 rounds
    // give 10000, and a second such run 20000.
    static int64_t InvokeEvent(int32_t times)
    {
        Statics& s = pelmar::Statics<EventBench>();
        for (int32_t i = 0; i < times; ++i)
            s.s_Event->Invoke(1);
        return s.s_Sum;
    }
    // Adds to the same sum as InvokeEvent, so call Prepare between the two to compare their
    // results directly.
    static int64_t InvokeDelegate(int32_t times)
    {
        Statics& s = pelmar::Statics<EventBench>();
        for (int32_t i = 0; i < times; ++i)
            s.s_Combined.Invoke(1);
        return s.s_Sum;
    }
    static int32_t LookUpTransform(ZeltoEngine::GameObject* gameObject, int32_t times)
    {
        int32_t found = 0;
        // Counting the hits makes the result depend on every lookup; an object with a transform
        // gives back times.
        for (int32_t i = 0; i < times; ++i)
            found += gameObject->GetComponent<ZeltoEngine::Transform>() != nullptr ? 1 : 0;
        return found;
    }
};

inline void RegisterEventTestScripts(pelmar::Registration& registration)
{
    PelmarImage* core = pelmar_assembly_get_image(pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll"));
    ZeltoEngine::ImportEventClasses(registration);
    // UntypedPair needs this two-object form for its call record.
    ZeltoEngine::ImportEventInstances<PelmarObject*, PelmarObject*>(registration, core);
    // SubscribeApplication takes its delegate class from this three-object form.
    ZeltoEngine::ImportEventInstances<PelmarObject*, PelmarObject*, PelmarObject*>(registration, core);
    registration.Import<ZeltoEngine::BeforeRenderHelper>(core);
    // The record type is imported along with the helper because AddBeforeRender builds such
    // records itself.
    registration.Import<ZeltoEngine::BeforeRenderHelper::OrderBlock>(core);
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    // Marks Hidden and OnFloat, so the tests also cover listeners that are not public.
    constexpr uint32_t kPrivate = PELMAR_METHOD_ATTR_PRIVATE;
    registration.Class<EventLog>()
        .StaticField(PELMAR_STATIC_MEMBER(EventLog, s_Log))
        .StaticField(PELMAR_STATIC_MEMBER(EventLog, s_Event))
        .StaticField(PELMAR_STATIC_MEMBER(EventLog, s_AddOnReentry))
        .StaticField(PELMAR_STATIC_MEMBER(EventLog, s_RemoveOnReentry))
        .StaticField(PELMAR_STATIC_MEMBER(EventLog, s_Reentries))
        .StaticField(PELMAR_STATIC_MEMBER(EventLog, s_InvokeOnReentry))
        .Method<&EventLog::Log>("Log", kStatic)
        .Method<&EventLog::ClearLog>("ClearLog", kStatic)
        .Method<&EventLog::Clear>("Clear", kStatic);
    // Registered ahead of EventProbe, which names it as its parent.
    registration.Class<EventProbeBase>()
        .Field(PELMAR_MEMBER(EventProbeBase, m_Tag))
        .Method<&EventProbeBase::Hidden>("Hidden", kPrivate);
    registration.Class<EventProbe>()
        .Method<&EventProbe::SetTag>("SetTag")
        .Method<&EventProbe::OnInt>("OnInt")
        .Method<&EventProbe::OnFloat>("OnFloat", kPrivate)
        .Method<&EventProbe::OnString>("OnString")
        .Method<&EventProbe::OnBool>("OnBool")
        .Method<&EventProbe::OnNothing>("OnNothing")
        .Method<&EventProbe::OnTransform>("OnTransform")
        .Method<&EventProbe::OnObject>("OnObject")
        .Method<&EventProbe::Fail>("Fail")
        .Method<&EventProbe::FailNow>("FailNow")
        .Method<&EventProbe::Reenter>("Reenter")
        .Method<&EventProbe::AddListener>("AddListener", kStatic)
        .Method<&EventProbe::RemoveListener>("RemoveListener", kStatic);
    registration.Class<EventAsset>();
    // Marked serializable so the engine can store it as a field of EventHolder, and given a
    // constructor so script code can create it.
    registration.Class<IntValueEvent>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE).Constructor<&IntValueEvent::Construct>();
    registration.Class<EventHolder>()
        .Field(PELMAR_MEMBER(EventHolder, m_OnValue))
        .Method<&EventHolder::Listen>("Listen", kStatic)
        .Method<&EventHolder::Raise>("Raise", kStatic);
    registration.Class<EventBench>()
        .StaticField(PELMAR_STATIC_MEMBER(EventBench, s_Event))
        .StaticField(PELMAR_STATIC_MEMBER(EventBench, s_Combined))
        .StaticField(PELMAR_STATIC_MEMBER(EventBench, s_Sum))
        .Method<&EventBench::Count>("Count", kStatic)
        .Method<&EventBench::Prepare>("Prepare", kStatic)
        .Method<&EventBench::InvokeEvent>("InvokeEvent", kStatic)
        .Method<&EventBench::InvokeDelegate>("InvokeDelegate", kStatic)
        .Method<&EventBench::LookUpTransform>("LookUpTransform", kStatic);
    // The registered names are what the lookups use: "Pair" is sought with two arguments,
    // "LogMain" with three and "FocusA" with one. A renamed entry still compiles but is no longer
    // found at run time.
    registration.Class<EventScenarios>()
        .Method<&EventScenarios::MakeAsset>("MakeAsset", kStatic)
        .Method<&EventScenarios::LoadsNothing>("LoadsNothing", kStatic)
        .Method<&EventScenarios::NewEvent>("NewEvent", kStatic)
        .Method<&EventScenarios::AddStored>("AddStored", kStatic)
        .Method<&EventScenarios::Loaded>("Loaded", kStatic)
        .Method<&EventScenarios::Invoke>("Invoke", kStatic)
        .Method<&EventScenarios::Reentry>("Reentry", kStatic)
        .Method<&EventScenarios::InvokeArrayMade>("InvokeArrayMade", kStatic)
        .Method<&EventScenarios::EventText>("EventText", kStatic)
        .Method<&EventScenarios::StoredTypeName>("StoredTypeName", kStatic)
        .Method<&EventScenarios::UntypedFloat>("UntypedFloat", kStatic)
        .Method<&EventScenarios::UntypedPair>("UntypedPair", kStatic)
        .Method<&EventScenarios::Pair>("Pair")
        .Method<&EventScenarios::FindsOn>("FindsOn", kStatic)
        .Method<&EventScenarios::NullConstruct>("NullConstruct", kStatic)
        .Method<&EventScenarios::Tidy>("Tidy", kStatic)
        .Method<&EventScenarios::AddBeforeRender>("AddBeforeRender", kStatic)
        .Method<&EventScenarios::ClearBeforeRender>("ClearBeforeRender", kStatic)
        .Method<&EventScenarios::BeforeRenderLocked>("BeforeRenderLocked", kStatic)
        .Method<&EventScenarios::LogMain>("LogMain", kStatic)
        .Method<&EventScenarios::LogThreaded>("LogThreaded", kStatic)
        .Method<&EventScenarios::FocusA>("FocusA", kStatic)
        .Method<&EventScenarios::FocusB>("FocusB", kStatic)
        .Method<&EventScenarios::SubscribeApplication>("SubscribeApplication", kStatic)
        .Method<&EventScenarios::UnsubscribeApplication>("UnsubscribeApplication", kStatic);
}
} // namespace coremoduletest
