// Delegates and events: single and combined delegates, their invocation,
// and the thread-safe add and remove of field-like events.
#pragma once

#include "Platform/Pelmar/ScriptArray.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pelmar
{
// ---- Delegates -------------------------------------------------------------

// System.Delegate and System.MulticastDelegate: a target and a method, or
// a native function it wraps; a combined delegate also holds its invocation
// list, an array of the single delegates it calls in order (and the last
// one's target, method and function).
struct PelmarDelegate
{
    PelmarObject object;
    PelmarObject* target;
    PelmarMethod* method;        // null for a delegate of a native function
    PelmarArray* invocationList; // Object[] of single delegates; null for a single delegate
    void* nativeFunction;        // the native function a delegate wraps
};

template<>
struct ScriptClassTraits<PelmarDelegate*>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return CoreClass("System", "MulticastDelegate"); }
};

// A single delegate of delegateClass (a subclass of System.MulticastDelegate)
// calling method on target (null for a static method).
PELMAR_API PelmarDelegate* DelegateCreate(PelmarClass* delegateClass, PelmarObject* target, PelmarMethod* method);
// a's calls followed by b's; either may be null. System.ArgumentException
// when both are delegates of different classes.
PELMAR_API PelmarDelegate* DelegateCombine(PelmarDelegate* a, PelmarDelegate* b);
// source without the last run of calls equal to value's (same targets and
// methods, in order); null when nothing remains, source when none matched.
PELMAR_API PelmarDelegate* DelegateRemove(PelmarDelegate* source, PelmarDelegate* value);
// A single delegate of delegateClass that wraps a native function (a
// callback native code handed to script code). Only a typed view
// (ActionRef, FuncRef) knows its signature and can call it; invoked through
// DelegateInvoke it raises System.NotSupportedException.
PELMAR_API PelmarDelegate* DelegateFromFunctionPointer(PelmarClass* delegateClass, void* function);
// The native function a delegate stands for when it is passed to native
// code: null for null; the function a delegate of a native function wraps;
// the native-callable wrapper of a static method (registered with the
// method). System.NotSupportedException for a delegate of an instance
// method, whose target native code could not carry, and for a static
// method without a wrapper.
PELMAR_API void* DelegateToFunctionPointer(PelmarDelegate* d);
// How many calls the delegate makes (0 for null).
PELMAR_API int32_t DelegateCallCount(PelmarDelegate* d);
// Calls every subscriber in order with args (as for pelmar_runtime_invoke);
// result receives the last one's. The invocation list is read once, so
// subscribers added or removed by a call take effect from the next
// invocation. A subscriber's exception stops the invocation and propagates.
PELMAR_API void DelegateInvoke(PelmarDelegate* d, void** args, void* result);
// The same, but each subscriber's exception is caught and handed to
// onException, and the next subscriber runs.
using DelegateExceptionHandler = void (*)(PelmarObject* exception, void* userData);
PELMAR_API void DelegateInvokeEach(PelmarDelegate* d, void** args, DelegateExceptionHandler onException,
                                   void* userData);
// ---- Events ----------------------------------------------------------------

// Stores value into a reference slot of owner (null for native memory) if
// the slot still holds comparand; answers what the slot held. Atomic, so
// threads that race on one slot each see a consistent value.
PELMAR_API PelmarObject* CompareExchangeReference(PelmarObject* owner, void* slot, PelmarObject* value,
                                                  PelmarObject* comparand);

// A field-like event is a delegate field. Adding and removing a handler
// combine into (or remove from) the delegate read from the field and
// compare-and-exchange the result back, retrying when another thread
// changed the field in between, so no concurrent change is lost. A null
// handler changes nothing.
PELMAR_API void EventAdd(PelmarObject* owner, PelmarDelegate** field, PelmarDelegate* handler);
PELMAR_API void EventRemove(PelmarObject* owner, PelmarDelegate** field, PelmarDelegate* handler);
// Raises the event: reads the field once and invokes what it found; an
// event without subscribers does nothing.
inline void EventRaise(PelmarDelegate* const* field, void** args)
{
    if (PelmarDelegate* d = __atomic_load_n(field, __ATOMIC_ACQUIRE))
        DelegateInvoke(d, args, nullptr);
}

// ---- Generic delegates -------------------------------------------------------

namespace detail
{
// The argument array of a call: a value's address, a reference (a pointer
// or a one-pointer handle) itself.
template<class A>
void* ArgumentSlot(A& value)
{
    constexpr uint8_t code = ScriptClassTraits<A>::kTypeCode;
    if constexpr (code == PELMAR_TYPE_STRING || code == PELMAR_TYPE_OBJECT || code == PELMAR_TYPE_CLASS ||
                  code == PELMAR_TYPE_SZARRAY || code == PELMAR_TYPE_GENERICINST)
    {
        static_assert(sizeof(A) == sizeof(void*) && std::is_trivially_copyable_v<A>);
        void* object;
        std::memcpy(&object, &value, sizeof(object));
        return object;
    }
    else
        return &value;
}

// The view both generic delegate kinds share: one delegate pointer, so that
// it is stored, passed and returned as the delegate object itself.
template<class R, class... A>
class TypedDelegate
{
public:
    TypedDelegate(PelmarDelegate* d = nullptr) : m_Delegate(d) {}
    PelmarDelegate* Get() const { return m_Delegate; }
    bool IsNull() const { return m_Delegate == nullptr; }
    explicit operator bool() const { return m_Delegate != nullptr; }
    // System.NullReferenceException for null; a subscriber's exception
    // propagates and stops the invocation.
    R Invoke(A... args) const
    {
        if (!m_Delegate)
            ThrowNullReference();
        // A delegate of a native function is called with this signature.
        if (!m_Delegate->invocationList && m_Delegate->nativeFunction)
            return reinterpret_cast<R (*)(A...)>(m_Delegate->nativeFunction)(args...);
        void* slots[sizeof...(A) + 1] = {ArgumentSlot(args)...};
        if constexpr (std::is_void_v<R>)
            DelegateInvoke(m_Delegate, slots, nullptr);
        else
        {
            R result{};
            DelegateInvoke(m_Delegate, slots, &result);
            return result;
        }
    }
    R operator()(A... args) const { return Invoke(args...); }

protected:
    static TypedDelegate CreateOf(PelmarClass* klass, PelmarObject* target, PelmarMethod* method)
    {
        // A method of another arity would read arguments that are not there.
        if (method && pelmar_method_get_param_count(method) != static_cast<int>(sizeof...(A)))
            Throw("ArgumentException", "Method arguments are incompatible with the delegate's.");
        return TypedDelegate(DelegateCreate(klass, target, method));
    }

private:
    PelmarDelegate* m_Delegate;
};
} // namespace detail

// System.Action, Action`1 and Action`2 of the argument types.
template<class... A>
class ActionRef : public detail::TypedDelegate<void, A...>
{
    static_assert(sizeof...(A) <= 2, "the core library has Action with up to two arguments");
    using Base = detail::TypedDelegate<void, A...>;

public:
    using Base::Base;
    static PelmarClass* Class()
    {
        if constexpr (sizeof...(A) == 0)
            return CoreClass("System", "Action");
        else
        {
            PelmarClass* arguments[] = {ClassOf<A>()...};
            return InflateClass("System", sizeof...(A) == 1 ? "Action`1" : "Action`2", arguments, sizeof...(A));
        }
    }
    // A delegate calling method on target (null for a static method).
    static ActionRef Create(PelmarObject* target, PelmarMethod* method)
    {
        return ActionRef(Base::CreateOf(Class(), target, method).Get());
    }
    static ActionRef FromFunctionPointer(void (*function)(A...))
    {
        return ActionRef(DelegateFromFunctionPointer(Class(), reinterpret_cast<void*>(function)));
    }
};

// System.Func`1 and Func`2: the result type last, as script code writes it.
template<class... T>
class FuncRef;

template<class R>
class FuncRef<R> : public detail::TypedDelegate<R>
{
    using Base = detail::TypedDelegate<R>;

public:
    using Base::Base;
    static PelmarClass* Class()
    {
        PelmarClass* argument = ClassOf<R>();
        return InflateClass("System", "Func`1", &argument, 1);
    }
    static FuncRef Create(PelmarObject* target, PelmarMethod* method)
    {
        return FuncRef(Base::CreateOf(Class(), target, method).Get());
    }
    static FuncRef FromFunctionPointer(R (*function)())
    {
        return FuncRef(DelegateFromFunctionPointer(Class(), reinterpret_cast<void*>(function)));
    }
};

template<class A, class R>
class FuncRef<A, R> : public detail::TypedDelegate<R, A>
{
    using Base = detail::TypedDelegate<R, A>;

public:
    using Base::Base;
    static PelmarClass* Class()
    {
        PelmarClass* arguments[] = {ClassOf<A>(), ClassOf<R>()};
        return InflateClass("System", "Func`2", arguments, 2);
    }
    static FuncRef Create(PelmarObject* target, PelmarMethod* method)
    {
        return FuncRef(Base::CreateOf(Class(), target, method).Get());
    }
    static FuncRef FromFunctionPointer(R (*function)(A))
    {
        return FuncRef(DelegateFromFunctionPointer(Class(), reinterpret_cast<void*>(function)));
    }
};

template<class... A>
struct ScriptClassTraits<ActionRef<A...>>
{
    static constexpr uint8_t kTypeCode = sizeof...(A) == 0 ? PELMAR_TYPE_CLASS : PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return ActionRef<A...>::Class(); }
};

template<class... T>
struct ScriptClassTraits<FuncRef<T...>>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return FuncRef<T...>::Class(); }
};

// Events of a typed delegate field, as EventAdd and EventRemove above.
template<class R, class... A>
void EventAdd(PelmarObject* owner, detail::TypedDelegate<R, A...>* field, detail::TypedDelegate<R, A...> handler)
{
    static_assert(sizeof(*field) == sizeof(PelmarDelegate*));
    EventAdd(owner, reinterpret_cast<PelmarDelegate**>(field), handler.Get());
}
template<class R, class... A>
void EventRemove(PelmarObject* owner, detail::TypedDelegate<R, A...>* field, detail::TypedDelegate<R, A...> handler)
{
    EventRemove(owner, reinterpret_cast<PelmarDelegate**>(field), handler.Get());
}
// Raises a typed event with its arguments; nothing without subscribers.
template<class... A>
void EventRaise(const ActionRef<A...>* field, A... args)
{
    if (PelmarDelegate* d = __atomic_load_n(reinterpret_cast<PelmarDelegate* const*>(field), __ATOMIC_ACQUIRE))
        ActionRef<A...>(d).Invoke(args...);
}
} // namespace pelmar
