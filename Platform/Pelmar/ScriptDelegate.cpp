// Delegates and events: building, combining and removing invocation lists,
// invoking them, and the compare-and-exchange loop of field-like events.
#include "Platform/Pelmar/ScriptDelegate.h"

#include "Platform/Pelmar/Metadata.h"

#include <string>
#include <vector>

namespace pelmar
{
namespace
{
// Answers null until the core classes exist. After that it looks up, on each call, the base class
// that new delegates are checked against.
PelmarClass* DelegateClass()
{
    return g_Runtime->core.object ? FindClass(&g_Runtime->corlibAssembly.image, "System", "MulticastDelegate")
                                  : nullptr;
}

// The single delegates a delegate calls, in order.
std::vector<PelmarDelegate*> Calls(PelmarDelegate* d)
{
    std::vector<PelmarDelegate*> calls;
    if (!d)
        return calls;
    // The result is flat: a single delegate stands for itself, and a combined one yields its list,
    // whose entries are single because FromCalls is given lists made here.
    if (!d->invocationList)
    {
        calls.push_back(d);
        return calls;
    }
    auto* items = reinterpret_cast<PelmarDelegate**>(reinterpret_cast<char*>(d->invocationList) +
                                                     PELMAR_ARRAY_HEADER_SIZE);
    calls.assign(items, items + d->invocationList->length);
    return calls;
}

// One remaining call gives back that existing delegate instead of a list of one, so a combined
// delegate built here has at least two calls. klass matters only when a new object is made.
PelmarDelegate* FromCalls(PelmarClass* klass, const std::vector<PelmarDelegate*>& calls)
{
    if (calls.empty())
        return nullptr;
    if (calls.size() == 1)
        return calls.front();
    auto* combined = reinterpret_cast<PelmarDelegate*>(pelmar_object_new(klass));
    PelmarArray* list = pelmar_array_new(g_Runtime->core.object, calls.size());
    if (!combined || !list)
        Throw("OutOfMemoryException", "Out of memory.");
    ArrayRef<PelmarObject*> items(list);
    for (size_t i = 0; i < calls.size(); ++i)
        items.Set(i, &calls[i]->object);
    // The combined delegate repeats the last call's target, method and function. A caller must
    // therefore test the invocation list before nativeFunction, as TypedDelegate::Invoke does, or
    // it would run the last call alone.
    StoreReference(&combined->object, &combined->target, calls.back()->target);
    combined->method = calls.back()->method;
    combined->nativeFunction = calls.back()->nativeFunction;
    StoreReference(&combined->object, &combined->invocationList, list);
    return combined;
}

// One subscriber's call; a virtual method runs its override for the target.
// A caller that does not want the result may pass none.
void CallOne(PelmarDelegate* single, void** args, void* result)
{
    PelmarMethod* method = single->method;
    if (!method)
        Throw("NotSupportedException", "A delegate of a native function is called through its typed view only.");
    void* self = nullptr;
    if ((method->flags & PELMAR_METHOD_ATTR_STATIC) == 0)
    {
        if (!single->target)
            ThrowNullReference();
        // The override is resolved before self is chosen, since its class decides what self is: a
        // value type's method gets a pointer to the unboxed value, a method inherited from a
        // reference class such as System.Object gets the box.
        if (PelmarMethod* actual = pelmar_object_get_virtual_method(single->target, method))
            method = actual;
        self = method->klass->IsValueType() ? pelmar_object_unbox(single->target) : single->target;
    }
    // An invoker with a return value needs somewhere to write it. When the caller passes no
    // result, InvokeBoxed provides scratch space that fits the return type.
    if (result)
        InvokeMethod(method, self, args, result);
    else
        InvokeBoxed(method, self, args, false);
}

// The calls of a delegate as they stand when an invocation starts: combined
// delegates are immutable, so holding the list array is reading it once.
struct CallList
{
    explicit CallList(PelmarDelegate* d)
    {
        if (!d)
            ThrowNullReference();
        if (d->invocationList)
        {
            items = reinterpret_cast<PelmarDelegate* const*>(reinterpret_cast<char*>(d->invocationList) +
                                                             PELMAR_ARRAY_HEADER_SIZE);
            count = d->invocationList->length;
        }
        else
        {
            single = d;
            // Here items points at this object's own member, so a CallList has to be used where it
            // was built; a copy would still point into the first one.
            items = &single;
            count = 1;
        }
    }
    PelmarDelegate* single = nullptr;
    PelmarDelegate* const* items = nullptr;
    size_t count = 0;
};
} // namespace

// ---- Delegates -------------------------------------------------------------

PelmarDelegate* DelegateCreate(PelmarClass* delegateClass, PelmarObject* target, PelmarMethod* method)
{
    PelmarClass* multicast = DelegateClass();
    if (!delegateClass || !method)
        pelmar_raise_exception(pelmar_get_exception_argument_null(delegateClass ? "method" : "type"));
    if (!IsSubclassOf(delegateClass, multicast, false) || delegateClass == multicast)
        Throw("ArgumentException", ("Type must derive from Delegate: " + ClassFullName(delegateClass)).c_str());
    const bool isStatic = (method->flags & PELMAR_METHOD_ATTR_STATIC) != 0;
    if (!isStatic && !target)
        pelmar_raise_exception(pelmar_get_exception_argument_null("target"));
    if (!isStatic && !IsSubclassOf(target->klass, method->klass, true))
        Throw("ArgumentException", ("Method " + method->name + " is no method of the target's class " +
                                    ClassFullName(target->klass))
                                       .c_str());
    auto* d = reinterpret_cast<PelmarDelegate*>(pelmar_object_new(delegateClass));
    if (!d)
        Throw("OutOfMemoryException", "Out of memory.");
    // A target passed with a static method is dropped, so DelegateRemove treats two delegates of
    // that method as equal whatever target was given.
    StoreReference(&d->object, &d->target, isStatic ? nullptr : target);
    d->method = method;
    return d;
}

PelmarDelegate* DelegateCombine(PelmarDelegate* a, PelmarDelegate* b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (a->object.klass != b->object.klass)
        Throw("ArgumentException", "Delegates must be of the same type.");
    // The calls go into a new list, so a and b stay as they were. Combining x, y with z gives x,
    // y, z; duplicates are kept, and a handler added twice runs twice.
    std::vector<PelmarDelegate*> calls = Calls(a);
    const std::vector<PelmarDelegate*> added = Calls(b);
    calls.insert(calls.end(), added.begin(), added.end());
    return FromCalls(a->object.klass, calls);
}

PelmarDelegate* DelegateRemove(PelmarDelegate* source, PelmarDelegate* value)
{
    if (!source || !value)
        return source;
    if (source->object.klass != value->object.klass)
        Throw("ArgumentException", "Delegates must be of the same type.");
    std::vector<PelmarDelegate*> calls = Calls(source);
    const std::vector<PelmarDelegate*> removed = Calls(value);
    // Keeps the unsigned start value below from wrapping around.
    if (removed.size() > calls.size())
        return source;
    // Runs from the last possible position down to 0. For calls A, B, A and value A, start is 3 in
    // the test and 2 in the body, matches there and leaves A, B. The run must be contiguous: A, C
    // is not found in A, B, C.
    for (size_t start = calls.size() - removed.size() + 1; start-- > 0;)
    {
        bool match = true;
        // Calls are compared by content, not by address, so a newly created delegate for the same
        // target and method removes the one that was added.
        for (size_t i = 0; i < removed.size() && match; ++i)
            match = calls[start + i]->target == removed[i]->target && calls[start + i]->method == removed[i]->method &&
                    calls[start + i]->nativeFunction == removed[i]->nativeFunction;
        if (!match)
            continue;
        calls.erase(calls.begin() + static_cast<ptrdiff_t>(start),
                    calls.begin() + static_cast<ptrdiff_t>(start + removed.size()));
        return FromCalls(source->object.klass, calls);
    }
    return source;
}

PelmarDelegate* DelegateFromFunctionPointer(PelmarClass* delegateClass, void* function)
{
    PelmarClass* multicast = DelegateClass();
    if (!delegateClass || !function)
        pelmar_raise_exception(pelmar_get_exception_argument_null(delegateClass ? "function" : "type"));
    if (!IsSubclassOf(delegateClass, multicast, false) || delegateClass == multicast)
        Throw("ArgumentException", ("Type must derive from Delegate: " + ClassFullName(delegateClass)).c_str());
    auto* d = reinterpret_cast<PelmarDelegate*>(pelmar_object_new(delegateClass));
    if (!d)
        Throw("OutOfMemoryException", "Out of memory.");
    d->nativeFunction = function;
    return d;
}

void* DelegateToFunctionPointer(PelmarDelegate* d)
{
    if (!d)
        return nullptr;
    // Has to come first: a delegate of a native function has a null method, which the lines below
    // dereference.
    if (d->nativeFunction)
        return d->nativeFunction;
    const PelmarMethod* method = d->method;
    const std::string name = ClassFullName(method->klass) + "::" + method->name;
    if ((method->flags & PELMAR_METHOD_ATTR_STATIC) == 0)
        Throw("NotSupportedException", ("Pelmar does not support marshaling delegates that point to instance methods "
                                        "to native code. The method we're attempting to marshal is: " +
                                        name)
                                           .c_str());
    if (!method->nativeCallable)
        Throw("NotSupportedException", ("The static method has no native-callable wrapper: " + name).c_str());
    return const_cast<void*>(method->nativeCallable);
}

int32_t DelegateCallCount(PelmarDelegate* d)
{
    return static_cast<int32_t>(Calls(d).size());
}

void DelegateInvoke(PelmarDelegate* d, void** args, void* result)
{
    const CallList calls(d);
    // The subscribers share one args array and one result slot, so a later call overwrites an
    // earlier one's result.
    for (size_t i = 0; i < calls.count; ++i)
        CallOne(calls.items[i], args, result);
}

void DelegateInvokeEach(PelmarDelegate* d, void** args, DelegateExceptionHandler onException, void* userData)
{
    // Built outside the try, so a null delegate raises to the caller and is not handed to
    // onException.
    const CallList calls(d);
    for (size_t i = 0; i < calls.count; ++i)
    {
        try
        {
            CallOne(calls.items[i], args, nullptr);
        }
        catch (const ScriptException& e)
        {
            // Without a handler the exception is dropped. One thrown by onException itself is not
            // caught here and ends the loop.
            if (onException)
                onException(e.GetObject(), userData);
        }
    }
}
// ---- Events ----------------------------------------------------------------

// The collector's write barrier is a plain store (the heap neither moves
// objects nor tracks generations by card), so an atomic exchange on the
// slot is a barriered store.
PelmarObject* CompareExchangeReference(PelmarObject*, void* slot, PelmarObject* value, PelmarObject* comparand)
{
    if (!slot)
        ThrowNullReference();
    PelmarObject* expected = comparand;
    // The strong form is needed. A spurious failure of the weak one would leave expected equal to
    // comparand, and ChangeEvent would take that for success. On a real mismatch expected receives
    // the slot's content, so both outcomes answer what the slot held.
    __atomic_compare_exchange_n(static_cast<PelmarObject**>(slot), &expected, value, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    return expected;
}

namespace
{
template<class Change>
void ChangeEvent(PelmarObject* owner, PelmarDelegate** field, PelmarDelegate* handler, Change change)
{
    if (!field)
        ThrowNullReference();
    if (!handler)
        return;
    PelmarDelegate* current = __atomic_load_n(field, __ATOMIC_ACQUIRE);
    for (;;)
    {
        // This may run several times before one result is stored, so change must do nothing but
        // compute a delegate. If it throws, as for delegates of different classes, the field is
        // still unchanged.
        PelmarDelegate* changed = change(current, handler);
        PelmarObject* found = CompareExchangeReference(owner, field, changed ? &changed->object : nullptr,
                                                       current ? &current->object : nullptr);
        if (found == (current ? &current->object : nullptr))
            return;
        // Another thread changed the field first. The next round starts from the delegate it
        // stored, so both changes last.
        current = reinterpret_cast<PelmarDelegate*>(found);
    }
}
} // namespace

void EventAdd(PelmarObject* owner, PelmarDelegate** field, PelmarDelegate* handler)
{
    ChangeEvent(owner, field, handler, DelegateCombine);
}

void EventRemove(PelmarObject* owner, PelmarDelegate** field, PelmarDelegate* handler)
{
    ChangeEvent(owner, field, handler, DelegateRemove);
}
} // namespace pelmar
