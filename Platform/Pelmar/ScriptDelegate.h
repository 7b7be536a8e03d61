// Delegates and events: single and combined delegates, their invocation,
// and the thread-safe add and remove of field-like events.
#pragma once

#include "Platform/Pelmar/ScriptArray.h"

#include <cstdint>

namespace pelmar
{
// ---- Delegates -------------------------------------------------------------

// System.Delegate and System.MulticastDelegate: a target and a method; a
// combined delegate also holds its invocation list, an array of the single
// delegates it calls in order.
struct PelmarDelegate
{
    PelmarObject object;
    PelmarObject* target;
    PelmarMethod* method;
    PelmarArray* invocationList; // Object[] of single delegates; null for a single delegate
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
} // namespace pelmar
