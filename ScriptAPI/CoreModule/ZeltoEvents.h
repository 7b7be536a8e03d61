// The script API's serializable events (namespace ZeltoEngine.Events): the
// ZeltoAction delegates, the listener records that wrap them
// (BaseInvokableCall, InvokableCall with none to four arguments,
// CachedInvokableCall with a stored argument), the list of listeners, the
// stored persistent listeners (ArgumentCache, PersistentCall,
// PersistentCallGroup) and the events (ZeltoEventBase, ZeltoEvent with none
// to four arguments).
//
// An event holds two kinds of listeners and calls them all on Invoke:
// persistent ones, stored with the owning object (a target engine object, a
// method name and an argument mode) and turned into listener records by
// looking the method up by name at the first invocation after the records
// were loaded or changed; and run-time ones, added and removed by code.
// Persistent listeners run first, then run-time ones, each group in the
// order it was added.
//
// The script runtime has no reflection objects for methods: where script
// code passes a MethodInfo, these classes pass the method's handle as an
// IntPtr (a PelmarMethod*), which is unique per method, so equal handles
// are equal methods.
//
// Members are inline so that an assembly of script code that imports these
// classes (ImportEventClasses) calls them without linking the core module.
//
// Threads: script code on the main thread; events take no locks. Only the
// Delegate field of the argument-less and one-argument calls is changed
// with a compare-and-exchange loop, so concurrent adds and removes on it
// lose nothing.
//
// Errors: raised into the calling script code as pelmar::ScriptException.
// A listener's exception leaves Invoke; the listeners after it in that pass
// are not called.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include "Platform/Pelmar/ScriptList.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

namespace ZeltoEngine
{
// ---- Delegates ----------------------------------------------------------------

// System.MulticastDelegate, the base of the ZeltoAction delegate classes.
struct MulticastDelegateBase
{
    static constexpr const char* kScriptName = "System.MulticastDelegate";
    pelmar::PelmarDelegate header;
};

namespace detail
{
constexpr const char* kActionNames[] = {"ZeltoEngine.Events.ZeltoAction", "ZeltoEngine.Events.ZeltoAction`1",
                                        "ZeltoEngine.Events.ZeltoAction`2", "ZeltoEngine.Events.ZeltoAction`3",
                                        "ZeltoEngine.Events.ZeltoAction`4"};
constexpr const char* kCallNames[] = {"ZeltoEngine.Events.InvokableCall", "ZeltoEngine.Events.InvokableCall`1",
                                      "ZeltoEngine.Events.InvokableCall`2", "ZeltoEngine.Events.InvokableCall`3",
                                      "ZeltoEngine.Events.InvokableCall`4"};
constexpr const char* kEventNames[] = {"ZeltoEngine.Events.ZeltoEvent", "ZeltoEngine.Events.ZeltoEvent`1",
                                       "ZeltoEngine.Events.ZeltoEvent`2", "ZeltoEngine.Events.ZeltoEvent`3",
                                       "ZeltoEngine.Events.ZeltoEvent`4"};
// Names the generic arguments of an instance; none for the argument-less
// classes, which are not generic.
template<class... A>
struct GenericTag
{
    using GenericArguments = std::tuple<A...>;
};
template<>
struct GenericTag<>
{
};
} // namespace detail

// The class of ZeltoAction with those argument types (the argument-less
// one is not generic).
template<class... A>
struct ZeltoActionClass
{
    static_assert(sizeof...(A) <= 4, "ZeltoAction takes up to four arguments");
    static constexpr const char* kScriptName = detail::kActionNames[sizeof...(A)];
    using GenericArguments = std::tuple<A...>;
    using Parent = MulticastDelegateBase;
    MulticastDelegateBase base;
};
template<>
struct ZeltoActionClass<>
{
    static constexpr const char* kScriptName = "ZeltoEngine.Events.ZeltoAction";
    using Parent = MulticastDelegateBase;
    MulticastDelegateBase base;
};

// A ZeltoAction seen from C++: one target and method, or after combination
// an ordered list of them; invoking it calls each in order with the same
// arguments, reading the list once.
template<class... A>
class ZeltoAction : public pelmar::detail::TypedDelegate<void, A...>
{
    using Base = pelmar::detail::TypedDelegate<void, A...>;

public:
    using Base::Base;
    static PelmarClass* Class() { return pelmar::RegisteredClass<ZeltoActionClass<A...>>(); }
    // A delegate calling method on target (null for a static method).
    // System.ArgumentException when the method takes another number of
    // arguments.
    static ZeltoAction Create(PelmarObject* target, PelmarMethod* method)
    {
        return ZeltoAction(Base::CreateOf(Class(), target, method).Get());
    }
    static ZeltoAction FromFunctionPointer(void (*function)(A...))
    {
        return ZeltoAction(pelmar::DelegateFromFunctionPointer(Class(), reinterpret_cast<void*>(function)));
    }
    // The target and method of the (last) call; null for a null delegate.
    PelmarObject* Target() const { return this->Get() ? this->Get()->target : nullptr; }
    PelmarMethod* Method() const { return this->Get() ? this->Get()->method : nullptr; }
};
} // namespace ZeltoEngine

template<class... A>
struct pelmar::ScriptClassTraits<ZeltoEngine::ZeltoAction<A...>>
{
    static constexpr uint8_t kTypeCode = sizeof...(A) == 0 ? PELMAR_TYPE_CLASS : PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return ZeltoEngine::ZeltoAction<A...>::Class(); }
};

namespace ZeltoEngine
{
// A method handle as these classes pass it (see the header comment).
inline PelmarMethod* MethodOf(IntPtr handle)
{
    return reinterpret_cast<PelmarMethod*>(static_cast<intptr_t>(handle));
}
inline IntPtr HandleOf(PelmarMethod* method)
{
    return static_cast<IntPtr>(reinterpret_cast<intptr_t>(method));
}

namespace detail
{
// A virtual call as script code makes it: the override, for self's
// run-time class, of the method declared with these parameters. The
// result comes back boxed when it is a value.
inline PelmarObject* CallVirtual(PelmarObject* self, PelmarMethod* declared, void** args)
{
    if (self == nullptr)
        pelmar::ThrowNullReference();
    if (declared == nullptr)
        pelmar::Throw("MissingMethodException", "A virtual method of the events is not registered.");
    PelmarMethod* actual = pelmar_object_get_virtual_method(self, declared);
    PelmarObject* error = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(actual != nullptr ? actual : declared, self, args, &error);
    if (error != nullptr)
        pelmar_raise_exception(error);
    return result;
}
inline PelmarMethod* Declared(PelmarClass* klass, const char* name, std::initializer_list<TypeRef> parameters)
{
    return pelmar::GetMethod(klass, name, pelmar::kBindingInstance | pelmar::kBindingPublic | pelmar::kBindingNonPublic,
                             std::span<const TypeRef>(parameters.begin(), parameters.size()));
}
[[noreturn]] inline void ThrowArgumentNull(const char* parameter)
{
    pelmar_raise_exception(pelmar_get_exception_argument_null(parameter));
    __builtin_unreachable();
}
inline std::string TypeName(PelmarClass* klass)
{
    return TypeRef::Of(klass).FullName();
}
} // namespace detail

// ---- Listener records ------------------------------------------------------------

// A listener an event calls: Invoke(object[]) and Find(target, method) are
// virtual and abstract.
struct BaseInvokableCall
{
    static constexpr const char* kScriptName = "ZeltoEngine.Events.BaseInvokableCall";
    PelmarObject header;

    // The parameter names the checked constructor reports.
    static constexpr const char* kTargetParameter = "target";
    static constexpr const char* kFunctionParameter = "function";
    static constexpr const char* kWrongArgumentCount = "Passed argument 'args' is invalid size. Expected size is ";
    static constexpr const char* kWrongArgumentType = "Passed argument 'args[0]' is of the wrong type. Type:";

    // Calls built from a delegate check nothing.
    void Construct() {}
    // Raises ArgumentNullException naming the target when it is null, else
    // the one naming the function when the method is null.
    void Construct(PelmarObject* target, IntPtr function)
    {
        if (target == nullptr)
            detail::ThrowArgumentNull(kTargetParameter);
        if (function == IntPtr{})
            detail::ThrowArgumentNull(kFunctionParameter);
    }

    // Whether a delegate may be called: always for a static method or a
    // target that is no engine object; for an engine-object target, only
    // while its engine object lives.
    static bool AllowInvoke(pelmar::PelmarDelegate* delegate)
    {
        PelmarObject* target = delegate != nullptr ? delegate->target : nullptr;
        if (target == nullptr)
            return true;
        if (!pelmar_class_is_subclass_of(pelmar_object_get_class(target), pelmar::RegisteredClass<Object>(), 0))
            return true;
        return reinterpret_cast<Object*>(target)->IsAlive();
    }

    // Passes null and a T (for a value type: a boxed T); anything else
    // raises ArgumentException naming both types.
    template<class T>
    static void ThrowOnInvalidArg(PelmarObject* argument)
    {
        if (argument == nullptr)
            return;
        PelmarClass* expected = pelmar::ClassOf<T>();
        PelmarClass* actual = pelmar_object_get_class(argument);
        const bool fits = pelmar::kIsReference<T> ? pelmar_class_is_subclass_of(actual, expected, 1) != 0 : actual == expected;
        if (fits)
            return;
        std::string message = kWrongArgumentType;
        message += detail::TypeName(actual);
        message += " Expected:";
        message += detail::TypeName(expected);
        pelmar::Throw("ArgumentException", message.c_str());
    }

    // The virtual operations as an event reaches them, for any subclass.
    static PelmarMethod* InvokeMethod()
    {
        return detail::Declared(pelmar::RegisteredClass<BaseInvokableCall>(), "Invoke",
                                {TypeRef::Of(pelmar::ClassOf<pelmar::ArrayRef<PelmarObject*>>())});
    }
    void InvokeVirtual(pelmar::ArrayRef<PelmarObject*> args)
    {
        void* slots[] = {args.Get()};
        detail::CallVirtual(&header, InvokeMethod(), slots);
    }
    bool FindVirtual(PelmarObject* target, IntPtr method)
    {
        PelmarMethod* find = detail::Declared(pelmar::RegisteredClass<BaseInvokableCall>(), "Find",
                                              {TypeRef::Of(pelmar::ClassOf<PelmarObject*>()), TypeRef::Of(pelmar::ClassOf<IntPtr>())});
        void* slots[] = {target, &method};
        return pelmar::Unbox<bool>(detail::CallVirtual(&header, find, slots));
    }
};

// A listener calling its Delegate with typed arguments (none to four).
template<class... A>
struct InvokableCall
{
    static constexpr size_t kArity = sizeof...(A);
    static constexpr const char* kScriptName = detail::kCallNames[kArity];
    using GenericArguments = std::tuple<A...>;
    using Parent = BaseInvokableCall;
    BaseInvokableCall base;
    ZeltoAction<A...> Delegate;

    PelmarObject* Self() { return &base.header; }
    static InvokableCall* New()
    {
        return reinterpret_cast<InvokableCall*>(pelmar_object_new(pelmar::RegisteredClass<InvokableCall>()));
    }
    static InvokableCall* New(PelmarObject* target, PelmarMethod* method)
    {
        InvokableCall* call = New();
        call->Construct(target, HandleOf(method));
        return call;
    }
    static InvokableCall* New(ZeltoAction<A...> action)
    {
        InvokableCall* call = New();
        call->ConstructFromAction(action);
        return call;
    }

    // The checked base constructor, then an action bound to the target for
    // the method. The argument-less and one-argument calls combine it into
    // Delegate; the others assign it.
    void Construct(PelmarObject* target, IntPtr function)
    {
        base.Construct(target, function);
        ZeltoAction<A...> action = ZeltoAction<A...>::Create(target, MethodOf(function));
        if constexpr (kArity <= 1)
            AddDelegate(action);
        else
            pelmar::StoreReference(Self(), &Delegate, action.Get());
    }
    void ConstructFromAction(ZeltoAction<A...> action)
    {
        base.Construct();
        AddDelegate(action);
    }
    // Combine and remove with the compare-and-exchange loop.
    void AddDelegate(ZeltoAction<A...> action) { pelmar::EventAdd(Self(), &Delegate, action); }
    void RemoveDelegate(ZeltoAction<A...> action) { pelmar::EventRemove(Self(), &Delegate, action); }

    // The untyped call. The argument-less call ignores the array; the
    // others need exactly their arity (ArgumentException), check each
    // element's type in order (ArgumentException), and then, when the
    // target may be called, unbox (a null value argument raises
    // NullReferenceException) and call.
    void InvokeArgs(pelmar::ArrayRef<PelmarObject*> args)
    {
        if constexpr (kArity == 0)
            Invoke();
        else
        {
            if (args.Length() != kArity)
            {
                std::string message = BaseInvokableCall::kWrongArgumentCount;
                message += std::to_string(kArity);
                pelmar::Throw("ArgumentException", message.c_str());
            }
            CheckArguments(args, std::index_sequence_for<A...>());
            if (!BaseInvokableCall::AllowInvoke(Delegate.Get()))
                return;
            CallUnpacked(args, std::index_sequence_for<A...>());
        }
    }
    // Calls Delegate when its target may be called; nothing otherwise.
    void Invoke(A... arguments)
    {
        if (BaseInvokableCall::AllowInvoke(Delegate.Get()))
            Delegate.Invoke(arguments...);
    }
    // Delegate's target is this very object and its method this method.
    bool Find(PelmarObject* target, IntPtr method)
    {
        return Delegate.Get() != nullptr && Delegate.Target() == target && Delegate.Method() == MethodOf(method);
    }

private:
    template<size_t... I>
    static void CheckArguments(pelmar::ArrayRef<PelmarObject*> args, std::index_sequence<I...>)
    {
        (BaseInvokableCall::ThrowOnInvalidArg<A>(args[I]), ...);
    }
    template<class T>
    static T Unpack(PelmarObject* argument)
    {
        if constexpr (pelmar::kIsReference<T>)
            return reinterpret_cast<T>(argument);
        else
            return pelmar::Unbox<T>(argument);
    }
    template<size_t... I>
    void CallUnpacked(pelmar::ArrayRef<PelmarObject*> args, std::index_sequence<I...>)
    {
        // Unboxed in order before the call, as the arguments are evaluated.
        std::tuple<A...> values{Unpack<A>(args[I])...};
        Delegate.Invoke(std::get<I>(values)...);
    }
};
template<>
struct InvokableCall<>
{
    static constexpr size_t kArity = 0;
    static constexpr const char* kScriptName = detail::kCallNames[0];
    using Parent = BaseInvokableCall;
    BaseInvokableCall base;
    ZeltoAction<> Delegate;

    PelmarObject* Self() { return &base.header; }
    static InvokableCall* New() { return reinterpret_cast<InvokableCall*>(pelmar_object_new(pelmar::RegisteredClass<InvokableCall>())); }
    static InvokableCall* New(PelmarObject* target, PelmarMethod* method)
    {
        InvokableCall* call = New();
        call->Construct(target, HandleOf(method));
        return call;
    }
    static InvokableCall* New(ZeltoAction<> action)
    {
        InvokableCall* call = New();
        call->ConstructFromAction(action);
        return call;
    }
    void Construct(PelmarObject* target, IntPtr function)
    {
        base.Construct(target, function);
        AddDelegate(ZeltoAction<>::Create(target, MethodOf(function)));
    }
    void ConstructFromAction(ZeltoAction<> action)
    {
        base.Construct();
        AddDelegate(action);
    }
    void AddDelegate(ZeltoAction<> action) { pelmar::EventAdd(Self(), &Delegate, action); }
    void RemoveDelegate(ZeltoAction<> action) { pelmar::EventRemove(Self(), &Delegate, action); }
    // Ignores the array.
    void InvokeArgs(pelmar::ArrayRef<PelmarObject*>) { Invoke(); }
    void Invoke()
    {
        if (BaseInvokableCall::AllowInvoke(Delegate.Get()))
            Delegate.Invoke();
    }
    bool Find(PelmarObject* target, IntPtr method)
    {
        return Delegate.Get() != nullptr && Delegate.Target() == target && Delegate.Method() == MethodOf(method);
    }
};

// A one-argument listener that always passes the argument stored with it
// (the argument of a persistent listener), whatever it is given.
template<class T>
struct CachedInvokableCall
{
    static constexpr const char* kScriptName = "ZeltoEngine.Events.CachedInvokableCall`1";
    using GenericArguments = std::tuple<T>;
    using Parent = InvokableCall<T>;
    InvokableCall<T> base;
    T m_Arg1;

    PelmarObject* Self() { return base.Self(); }
    static CachedInvokableCall* New(Object* target, PelmarMethod* method, T argument)
    {
        auto* call = reinterpret_cast<CachedInvokableCall*>(pelmar_object_new(pelmar::RegisteredClass<CachedInvokableCall>()));
        call->Construct(target, HandleOf(method), argument);
        return call;
    }
    void Construct(Object* target, IntPtr function, T argument)
    {
        base.Construct(target != nullptr ? target->Self() : nullptr, function);
        pelmar::StoreElement(Self(), &m_Arg1, argument);
    }
    void InvokeArgs(pelmar::ArrayRef<PelmarObject*>) { base.Invoke(m_Arg1); }
    void Invoke(T) { base.Invoke(m_Arg1); }
};

// ---- The list of listeners ---------------------------------------------------------------

// Persistent calls, run-time calls, and the list an invocation walks: the
// persistent calls followed by the run-time calls, remade after any change.
//
// A list handed out by PrepareInvoke is never changed afterwards: a change
// makes the next PrepareInvoke build a new one. So an invocation that a
// listener starts from inside another, after adding or removing listeners,
// walks the new list, while the outer one goes on over the list it took;
// no call is doubled or skipped by the change. Building a list allocates;
// an invocation with no change since the last one allocates nothing.
struct InvokableCallList
{
    static constexpr const char* kScriptName = "ZeltoEngine.Events.InvokableCallList";
    PelmarObject header;
    pelmar::ListRef<BaseInvokableCall*> m_PersistentCalls;
    pelmar::ListRef<BaseInvokableCall*> m_RuntimeCalls;
    pelmar::ListRef<BaseInvokableCall*> m_ExecutingCalls;
    bool m_NeedsUpdate;

    static InvokableCallList* New()
    {
        auto* list = reinterpret_cast<InvokableCallList*>(pelmar_object_new(pelmar::RegisteredClass<InvokableCallList>()));
        list->Construct();
        return list;
    }
    void Construct()
    {
        pelmar::StoreReference(&header, &m_PersistentCalls, pelmar::ListRef<BaseInvokableCall*>::New().Get());
        pelmar::StoreReference(&header, &m_RuntimeCalls, pelmar::ListRef<BaseInvokableCall*>::New().Get());
        pelmar::StoreReference(&header, &m_ExecutingCalls, pelmar::ListRef<BaseInvokableCall*>::New().Get());
        m_NeedsUpdate = true;
    }
    void AddPersistentInvokableCall(BaseInvokableCall* call)
    {
        m_PersistentCalls.Add(call);
        m_NeedsUpdate = true;
    }
    void AddListener(BaseInvokableCall* call)
    {
        m_RuntimeCalls.Add(call);
        m_NeedsUpdate = true;
    }
    // Removes every run-time call whose Find matches; persistent calls stay.
    void RemoveListener(PelmarObject* targetObj, IntPtr method)
    {
        for (int32_t i = m_RuntimeCalls.Count() - 1; i >= 0; --i)
        {
            BaseInvokableCall* call = m_RuntimeCalls[i];
            if (call != nullptr && call->FindVirtual(targetObj, method))
                m_RuntimeCalls.RemoveAt(i);
        }
        m_NeedsUpdate = true;
    }
    void ClearPersistent()
    {
        m_PersistentCalls.Clear();
        m_NeedsUpdate = true;
    }
    pelmar::ListRef<BaseInvokableCall*> PrepareInvoke()
    {
        if (m_NeedsUpdate)
        {
            auto executing = pelmar::ListRef<BaseInvokableCall*>::New(m_PersistentCalls.Count() + m_RuntimeCalls.Count());
            for (BaseInvokableCall* call : m_PersistentCalls.Elements())
                executing.Add(call);
            for (BaseInvokableCall* call : m_RuntimeCalls.Elements())
                executing.Add(call);
            pelmar::StoreReference(&header, &m_ExecutingCalls, executing.Get());
            m_NeedsUpdate = false;
        }
        return m_ExecutingCalls;
    }
};

// ---- Persistent listeners ---------------------------------------------------------------

// How a persistent listener receives its argument; any other value makes
// the listener unusable.
enum class PersistentListenerMode : int32_t
{
    EventArguments = 0, // the event's own arguments
    NoArgument = 1,
    ObjectArgument = 2, // the stored engine object
    IntArgument = 3,
    FloatArgument = 4,
    StringArgument = 5,
    BoolArgument = 6,
};

// 0 switches a persistent listener off; any other value lets it run.
enum class ZeltoEventCallState : int32_t
{
    Off = 0,
    EditorAndRuntime = 1,
    RuntimeOnly = 2,
};

// The argument a persistent listener stores.
struct ArgumentCache
{
    static constexpr const char* kScriptName = "ZeltoEngine.Events.ArgumentCache";
    PelmarObject header;
    Object* m_ObjectArgument;
    PelmarString* m_ObjectArgumentAssemblyTypeName;
    int32_t m_IntArgument;
    float m_FloatArgument;
    PelmarString* m_StringArgument;
    bool m_BoolArgument;

    // The parts of an assembly-qualified name that a stored type name
    // drops, and the module assembly names it folds into the engine's.
    static constexpr const char* kCutMarkers[] = {", Version=", ", Culture=", ", PublicKeyToken="};
    static constexpr const char* kModuleMarker = ", ZeltoEngine.";
    static constexpr const char* kModuleSuffix = "Module";
    static constexpr const char* kModuleReplacement = ", ZeltoEngine";

    static ArgumentCache* New()
    {
        return reinterpret_cast<ArgumentCache*>(pelmar_object_new(pelmar::RegisteredClass<ArgumentCache>()));
    }
    Object* GetZeltoObjectArgument() { return m_ObjectArgument; }
    PelmarString* GetZeltoObjectArgumentAssemblyTypeName() { return m_ObjectArgumentAssemblyTypeName; }
    int32_t GetIntArgument() { return m_IntArgument; }
    float GetFloatArgument() { return m_FloatArgument; }
    PelmarString* GetStringArgument() { return m_StringArgument; }
    bool GetBoolArgument() { return m_BoolArgument; }

    void OnBeforeSerialize() { TidyAssemblyTypeName(); }
    void OnAfterDeserialize() { TidyAssemblyTypeName(); }
    // Drops the version, culture and key of the stored type name, and names
    // a module's type by the engine assembly.
    void TidyAssemblyTypeName()
    {
        if (m_ObjectArgumentAssemblyTypeName == nullptr)
            return;
        const std::string before = pelmar::ToUtf8(m_ObjectArgumentAssemblyTypeName);
        const std::string after = TidyTypeName(before);
        if (after != before)
            pelmar::StoreReference(&header, &m_ObjectArgumentAssemblyTypeName, pelmar::NewString(after));
    }
    static std::string TidyTypeName(std::string name)
    {
        if (name.empty())
            return name;
        size_t cut = std::string::npos;
        for (const char* marker : kCutMarkers)
            cut = std::min(cut, name.find(marker));
        if (cut != std::string::npos)
            name.resize(cut);
        const size_t module = name.find(kModuleMarker);
        const std::string_view suffix(kModuleSuffix);
        if (module != std::string::npos && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name = name.substr(0, module) + kModuleReplacement;
        return name;
    }
    // The stored type, or null when no name is stored or it names no type:
    // a name without an assembly part is first tried in the core module.
    TypeRef ResolveArgumentType()
    {
        if (m_ObjectArgumentAssemblyTypeName == nullptr)
            return TypeRef();
        const std::string name = pelmar::ToUtf8(m_ObjectArgumentAssemblyTypeName);
        if (name.empty())
            return TypeRef();
        if (name.find(',') == std::string::npos)
        {
            std::string qualified = name;
            qualified += ", ZeltoEngine.CoreModule, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
            if (TypeRef type = TypeRef::GetType(qualified); !type.IsNull())
                return type;
        }
        return TypeRef::GetType(name);
    }
};

struct ZeltoEventBase;

// One stored listener: the target, the method's name, how it gets its
// argument, the argument and whether it is switched on.
struct PersistentCall
{
    static constexpr const char* kScriptName = "ZeltoEngine.Events.PersistentCall";
    PelmarObject header;
    Object* m_Target;
    PelmarString* m_MethodName;
    PersistentListenerMode m_Mode;
    ArgumentCache* m_Arguments;
    ZeltoEventCallState m_CallState;

    static PersistentCall* New()
    {
        auto* call = reinterpret_cast<PersistentCall*>(pelmar_object_new(pelmar::RegisteredClass<PersistentCall>()));
        call->Construct();
        return call;
    }
    void Construct()
    {
        m_Mode = PersistentListenerMode::EventArguments;
        pelmar::StoreReference(&header, &m_Arguments, ArgumentCache::New());
        m_CallState = ZeltoEventCallState::RuntimeOnly;
    }
    Object* GetTarget() { return m_Target; }
    PelmarString* GetMethodName() { return m_MethodName; }
    PersistentListenerMode GetMode() { return m_Mode; }
    ArgumentCache* GetArguments() { return m_Arguments; }

    // A live target and a method name.
    bool IsValid()
    {
        return Object::IsTrue(m_Target) && m_MethodName != nullptr && pelmar_string_length(m_MethodName) != 0;
    }
    inline BaseInvokableCall* GetRuntimeCall(ZeltoEventBase* event);
    inline static BaseInvokableCall* GetObjectCall(Object* target, IntPtr method, ArgumentCache* arguments);
};

// The stored listeners of one event.
struct PersistentCallGroup
{
    static constexpr const char* kScriptName = "ZeltoEngine.Events.PersistentCallGroup";
    PelmarObject header;
    pelmar::ListRef<PersistentCall*> m_Calls;

    static PersistentCallGroup* New()
    {
        auto* group = reinterpret_cast<PersistentCallGroup*>(pelmar_object_new(pelmar::RegisteredClass<PersistentCallGroup>()));
        group->Construct();
        return group;
    }
    void Construct() { pelmar::StoreReference(&header, &m_Calls, pelmar::ListRef<PersistentCall*>::New().Get()); }
    // The listener record of each valid stored listener whose method is
    // found, in order; the others are skipped silently.
    inline void Initialize(InvokableCallList* list, ZeltoEventBase* event);
};

// ---- Events ------------------------------------------------------------------------

// The listeners of an event and their invocation; FindMethod_Impl (name,
// target) and GetDelegate (target, method) are virtual and abstract.
struct ZeltoEventBase
{
    static constexpr const char* kScriptName = "ZeltoEngine.Events.ZeltoEventBase";
    PelmarObject header;
    InvokableCallList* m_Calls;
    PersistentCallGroup* m_PersistentCalls;
    bool m_CallsDirty;

    // The binding flags of the method search: instance, public and not.
    static constexpr int32_t kMethodSearch = pelmar::kBindingInstance | pelmar::kBindingPublic | pelmar::kBindingNonPublic;

    void Construct()
    {
        m_CallsDirty = true;
        pelmar::StoreReference(&header, &m_Calls, InvokableCallList::New());
        pelmar::StoreReference(&header, &m_PersistentCalls, PersistentCallGroup::New());
    }

    // The method a stored listener names, with its argument type taken from
    // the stored type name (ZeltoEngine.Object when it names none).
    IntPtr FindMethod(PersistentCall* call)
    {
        TypeRef argumentType = TypeRef::Of(pelmar::RegisteredClass<Object>());
        if (call->m_Arguments != nullptr)
            if (TypeRef stored = call->m_Arguments->ResolveArgumentType(); !stored.IsNull())
                argumentType = stored;
        return FindMethod(call->m_MethodName, call->m_Target != nullptr ? call->m_Target->Self() : nullptr, call->m_Mode,
                          argumentType);
    }
    IntPtr FindMethod(PelmarString* name, PelmarObject* listener, PersistentListenerMode mode, TypeRef argumentType)
    {
        switch (mode)
        {
        case PersistentListenerMode::EventArguments: return FindMethodImplVirtual(name, listener);
        case PersistentListenerMode::NoArgument: return GetValidMethodInfo(listener, name, {});
        case PersistentListenerMode::ObjectArgument:
        {
            const TypeRef type = argumentType.IsNull() ? TypeRef::Of(pelmar::RegisteredClass<Object>()) : argumentType;
            return GetValidMethodInfo(listener, name, {type});
        }
        case PersistentListenerMode::IntArgument: return GetValidMethodInfo(listener, name, {TypeRef::Of<int32_t>()});
        case PersistentListenerMode::FloatArgument: return GetValidMethodInfo(listener, name, {TypeRef::Of<float>()});
        case PersistentListenerMode::StringArgument: return GetValidMethodInfo(listener, name, {TypeRef::Of<PelmarString*>()});
        case PersistentListenerMode::BoolArgument: return GetValidMethodInfo(listener, name, {TypeRef::Of<bool>()});
        }
        return IntPtr{};
    }
    // The first instance method (public or not) of that name taking exactly
    // those types, on the target's class or, walking up, a base class below
    // the root; a private method of a base class is found on that class.
    static IntPtr GetValidMethodInfo(PelmarObject* target, PelmarString* name, std::initializer_list<TypeRef> types)
    {
        return FindValidMethod(target, name, std::span<const TypeRef>(types.begin(), types.size()));
    }
    static IntPtr FindValidMethod(PelmarObject* target, PelmarString* name, std::span<const TypeRef> types)
    {
        if (target == nullptr || name == nullptr)
            return IntPtr{};
        const std::string methodName = pelmar::ToUtf8(name);
        PelmarClass* root = pelmar::CoreClass("System", "Object");
        for (PelmarClass* klass = pelmar_object_get_class(target); klass != nullptr && klass != root;
             klass = pelmar_class_get_parent(klass))
            if (PelmarMethod* method = pelmar::GetMethod(klass, methodName, kMethodSearch, types))
                return HandleOf(method);
        return IntPtr{};
    }
    // The script form, with a Type[] of the parameter types.
    static IntPtr GetValidMethodInfoScript(PelmarObject* target, PelmarString* name, pelmar::ArrayRef<TypeRef> types)
    {
        if (types.IsNull())
            pelmar::ThrowNullReference();
        return FindValidMethod(target, name, types.Elements());
    }

    void DirtyPersistentCalls()
    {
        m_Calls->ClearPersistent();
        m_CallsDirty = true;
    }
    void RebuildPersistentCallsIfNeeded()
    {
        if (!m_CallsDirty)
            return;
        m_PersistentCalls->Initialize(m_Calls, this);
        m_CallsDirty = false;
    }
    void AddCall(BaseInvokableCall* call) { m_Calls->AddListener(call); }
    void RemoveListener(PelmarObject* targetObj, IntPtr method) { m_Calls->RemoveListener(targetObj, method); }
    pelmar::ListRef<BaseInvokableCall*> PrepareInvoke()
    {
        RebuildPersistentCallsIfNeeded();
        return m_Calls->PrepareInvoke();
    }
    void OnBeforeSerialize() {}
    void OnAfterDeserialize() { DirtyPersistentCalls(); }
    // The default object text, the separator, then the event's type name.
    PelmarString* ToString()
    {
        const std::string name = detail::TypeName(pelmar_object_get_class(&header));
        std::string text = name;
        text += " ";
        text += name;
        return pelmar::NewString(text);
    }

    // The abstract operations, reached for this event's run-time class.
    IntPtr FindMethodImplVirtual(PelmarString* name, PelmarObject* targetObj)
    {
        PelmarMethod* declared = detail::Declared(pelmar::RegisteredClass<ZeltoEventBase>(), "FindMethod_Impl",
                                                  {TypeRef::Of<PelmarString*>(), TypeRef::Of<PelmarObject*>()});
        void* slots[] = {name, targetObj};
        return pelmar::Unbox<IntPtr>(detail::CallVirtual(&header, declared, slots));
    }
    BaseInvokableCall* GetDelegateVirtual(PelmarObject* targetObj, IntPtr method)
    {
        PelmarMethod* declared = detail::Declared(pelmar::RegisteredClass<ZeltoEventBase>(), "GetDelegate",
                                                  {TypeRef::Of<PelmarObject*>(), TypeRef::Of<IntPtr>()});
        void* slots[] = {targetObj, &method};
        return reinterpret_cast<BaseInvokableCall*>(detail::CallVirtual(&header, declared, slots));
    }
};

inline BaseInvokableCall* PersistentCall::GetRuntimeCall(ZeltoEventBase* event)
{
    if (m_CallState == ZeltoEventCallState::Off || event == nullptr)
        return nullptr;
    const IntPtr method = event->FindMethod(this);
    if (method == IntPtr{})
        return nullptr;
    PelmarObject* targetObj = m_Target != nullptr ? m_Target->Self() : nullptr;
    PelmarMethod* found = MethodOf(method);
    switch (m_Mode)
    {
    case PersistentListenerMode::EventArguments: return event->GetDelegateVirtual(targetObj, method);
    case PersistentListenerMode::NoArgument: return &InvokableCall<>::New(targetObj, found)->base;
    case PersistentListenerMode::ObjectArgument: return GetObjectCall(m_Target, method, m_Arguments);
    case PersistentListenerMode::IntArgument:
        return &CachedInvokableCall<int32_t>::New(m_Target, found, m_Arguments->m_IntArgument)->base.base;
    case PersistentListenerMode::FloatArgument:
        return &CachedInvokableCall<float>::New(m_Target, found, m_Arguments->m_FloatArgument)->base.base;
    case PersistentListenerMode::StringArgument:
        return &CachedInvokableCall<PelmarString*>::New(m_Target, found, m_Arguments->m_StringArgument)->base.base;
    case PersistentListenerMode::BoolArgument:
        return &CachedInvokableCall<bool>::New(m_Target, found, m_Arguments->m_BoolArgument)->base.base;
    }
    return nullptr;
}

// A stored engine-object argument is passed only when it fits the stored
// type (ZeltoEngine.Object when none resolves); otherwise null is passed.
// Every object argument travels in the engine-object form of the cached
// call: the method was found for the stored type, so the call is the same.
inline BaseInvokableCall* PersistentCall::GetObjectCall(Object* target, IntPtr method, ArgumentCache* arguments)
{
    TypeRef type = TypeRef::Of(pelmar::RegisteredClass<Object>());
    Object* argument = nullptr;
    if (arguments != nullptr)
    {
        if (TypeRef stored = arguments->ResolveArgumentType(); !stored.IsNull())
            type = stored;
        argument = arguments->m_ObjectArgument;
    }
    if (Object::IsTrue(argument) && !type.IsAssignableFrom(TypeRef::GetType(argument->Self())))
        argument = nullptr;
    return &CachedInvokableCall<Object*>::New(target, MethodOf(method), argument)->base.base;
}

inline void PersistentCallGroup::Initialize(InvokableCallList* list, ZeltoEventBase* event)
{
    for (PersistentCall* call : m_Calls.Elements())
    {
        if (call == nullptr || !call->IsValid())
            continue;
        if (BaseInvokableCall* runtimeCall = call->GetRuntimeCall(event))
            list->AddPersistentInvokableCall(runtimeCall);
    }
}

// An event whose Invoke passes none to four typed arguments.
template<class... A>
struct ZeltoEvent : detail::GenericTag<A...>
{
    static_assert(sizeof...(A) <= 4, "ZeltoEvent takes up to four arguments");
    static constexpr size_t kArity = sizeof...(A);
    static constexpr const char* kScriptName = detail::kEventNames[kArity];
    using Parent = ZeltoEventBase;
    ZeltoEventBase base;
    pelmar::ArrayRef<PelmarObject*> m_InvokeArray;

    PelmarObject* Self() { return &base.header; }
    static ZeltoEvent* New()
    {
        auto* event = reinterpret_cast<ZeltoEvent*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoEvent>()));
        event->Construct();
        return event;
    }
    void Construct()
    {
        pelmar::StoreReference(Self(), &m_InvokeArray, nullptr);
        base.Construct();
    }
    // A run-time listener calling the action.
    void AddListener(ZeltoAction<A...> call) { base.AddCall(&GetDelegate(call)->base); }
    // Every run-time listener made for the action's target and method.
    void RemoveListener(ZeltoAction<A...> call) { base.RemoveListener(call.Target(), HandleOf(call.Method())); }
    IntPtr FindMethod_Impl(PelmarString* name, PelmarObject* targetObj)
    {
        return ZeltoEventBase::GetValidMethodInfo(targetObj, name, {TypeRef::Of<A>()...});
    }
    BaseInvokableCall* GetDelegate(PelmarObject* targetObj, IntPtr method)
    {
        return &InvokableCall<A...>::New(targetObj, MethodOf(method))->base;
    }
    static InvokableCall<A...>* GetDelegate(ZeltoAction<A...> action) { return InvokableCall<A...>::New(action); }

    // Calls every listener of the list PrepareInvoke hands out: a typed
    // call of these arguments (a cached one included) directly, an
    // argument-less one without arguments, any other through its untyped
    // Invoke with the arguments in m_InvokeArray (made once, then reused).
    void Invoke(A... arguments)
    {
        pelmar::ListRef<BaseInvokableCall*> calls = base.PrepareInvoke();
        for (int32_t i = 0; i < calls.Count(); ++i)
        {
            BaseInvokableCall* call = calls[i];
            if (call == nullptr)
                pelmar::ThrowNullReference();
            PelmarClass* klass = pelmar_object_get_class(&call->header);
            if constexpr (kArity > 0)
            {
                if (klass == pelmar::RegisteredClass<InvokableCall<A...>>())
                {
                    reinterpret_cast<InvokableCall<A...>*>(call)->Invoke(arguments...);
                    continue;
                }
                if constexpr (kArity == 1)
                    if (klass == ScriptClassOrNull<CachedInvokableCall<A...>>())
                    {
                        reinterpret_cast<CachedInvokableCall<A...>*>(call)->Invoke(arguments...);
                        continue;
                    }
                if (pelmar_class_is_subclass_of(klass, pelmar::RegisteredClass<InvokableCall<A...>>(), 0))
                {
                    InvokeTypedVirtual(call, arguments...);
                    continue;
                }
            }
            if (klass == pelmar::RegisteredClass<InvokableCall<>>())
            {
                reinterpret_cast<InvokableCall<>*>(call)->Invoke();
                continue;
            }
            if (pelmar_class_is_subclass_of(klass, pelmar::RegisteredClass<InvokableCall<>>(), 0))
            {
                void** none = nullptr;
                detail::CallVirtual(&call->header, detail::Declared(pelmar::RegisteredClass<InvokableCall<>>(), "Invoke", {}), none);
                continue;
            }
            if (m_InvokeArray.IsNull())
                pelmar::StoreReference(Self(), &m_InvokeArray, pelmar::ArrayRef<PelmarObject*>::New(kArity).Get());
            StoreArguments(std::index_sequence_for<A...>(), arguments...);
            call->InvokeVirtual(m_InvokeArray);
        }
    }

private:
    template<class C>
    static PelmarClass* ScriptClassOrNull()
    {
        return pelmar::ScriptClassInfo<C>::klass;
    }
    template<class T>
    static PelmarObject* Boxed(const T& value)
    {
        if constexpr (pelmar::kIsReference<T>)
            return reinterpret_cast<PelmarObject*>(value);
        else
            return pelmar::Box(value);
    }
    template<size_t... I>
    void StoreArguments(std::index_sequence<I...>, A... arguments)
    {
        (m_InvokeArray.Set(I, Boxed(arguments)), ...);
    }
    void InvokeTypedVirtual(BaseInvokableCall* call, A... arguments)
    {
        PelmarMethod* declared = detail::Declared(pelmar::RegisteredClass<InvokableCall<A...>>(), "Invoke", {TypeRef::Of<A>()...});
        void* slots[kArity + 1] = {pelmar::detail::ArgumentSlot(arguments)...};
        detail::CallVirtual(&call->header, declared, slots);
    }
};

// Registers the event classes of one argument list into the core module:
// the ZeltoAction, InvokableCall and ZeltoEvent classes (and, for one
// argument, the cached call). The classes of no argument are registered
// by RegisterEventClasses; each argument list is registered once.
template<class... A>
void RegisterEventInstances(pelmar::Registration& registration);

// The event family's classes of the core module, with the instances its
// users need (one argument of bool, int32, float, string, object and
// engine object).
void RegisterEventClasses(pelmar::Registration& registration);

// Makes the core module's event classes of one argument list known to
// another script assembly (after ImportEventClasses).
template<class... A>
bool ImportEventInstances(pelmar::Registration& registration, PelmarImage* core)
{
    bool ok = registration.Import<ZeltoActionClass<A...>>(core) && registration.Import<InvokableCall<A...>>(core) &&
              registration.Import<ZeltoEvent<A...>>(core);
    if constexpr (sizeof...(A) == 1)
        ok = ok && registration.Import<CachedInvokableCall<A...>>(core);
    return ok;
}

// Makes the core module's event classes, with the instances of no
// argument and of the persistent listeners' stored arguments, known to
// another script assembly; false, with the failure reported by the
// registration, when the core module is not open or lacks one.
inline bool ImportEventClasses(pelmar::Registration& registration)
{
    PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    if (!registration.Check(assembly != nullptr, "ZeltoEngine.CoreModule.dll", "cannot be opened"))
        return false;
    PelmarImage* core = pelmar_assembly_get_image(assembly);
    return registration.Import<MulticastDelegateBase>(pelmar_get_corlib()) && registration.Import<Object>(core) &&
           registration.Import<BaseInvokableCall>(core) &&
           registration.Import<InvokableCallList>(core) && registration.Import<ArgumentCache>(core) &&
           registration.Import<PersistentCall>(core) && registration.Import<PersistentCallGroup>(core) &&
           registration.Import<ZeltoEventBase>(core) && ImportEventInstances<>(registration, core) &&
           ImportEventInstances<bool>(registration, core) && ImportEventInstances<int32_t>(registration, core) &&
           ImportEventInstances<float>(registration, core) && ImportEventInstances<PelmarString*>(registration, core) &&
           ImportEventInstances<Object*>(registration, core);
}
} // namespace ZeltoEngine

PELMAR_SCRIPT_ENUM(ZeltoEngine::PersistentListenerMode, "ZeltoEngine.Events.PersistentListenerMode");
PELMAR_SCRIPT_ENUM(ZeltoEngine::ZeltoEventCallState, "ZeltoEngine.Events.ZeltoEventCallState");
