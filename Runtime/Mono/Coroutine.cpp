/*
 * Runs script iterators as coroutines, one step at a time: a step calls MoveNext, reads Current,
 * and the yielded value decides what resumes it, be it a delayed call, another coroutine or an
 * asynchronous operation. Each such wait holds a reference on the record, given back by its
 * clean-up callback, and a record whose count reaches zero ends and takes along a coroutine
 * waiting for it. Running records are also listed per behaviour, so that stop requests can find
 * them. InstallCoroutineSupport must succeed first, since steps depend on the classes and offsets
 * it resolves.
 */
#include "Runtime/Mono/Coroutine.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

// From the script cache, whose header cannot sit beside the behaviour's
// method table: the method's return type is exactly IEnumerator.
bool IsCoroutine(ScriptingMethodPtr method);

namespace
{
// Delayed-call modes: the next frame's dynamic-frame pass, the fixed-frame
// pass, the end-of-frame pass.
constexpr int kNextFrameMode = DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kNotBeforeNextFrame;
constexpr int kFixedFrameMode = DelayedCallManager::kRunFixedFrameRate;
constexpr int kEndOfFrameMode = DelayedCallManager::kEndOfFrame;

// Filled by a successful InstallCoroutineSupport and emptied on uninstall. An optional class that
// could not be found stays null here.
CoroutineScriptingClasses s_Classes;
// The hooks that were in place before the install, put back by UninstallCoroutineSupport.
const RediZizudezorCoroutineHooks* s_PreviousHooks = nullptr;
bool s_Installed = false;
// Offsets resolved with the classes: WaitForSeconds' first field and the
// m_Ptr fields of the Coroutine and AsyncOperation wrappers (-1: none).
int s_SecondsOffset = -1;
int s_CoroutinePtrOffset = -1;
int s_AsyncOperationPtrOffset = -1;

// Gives an empty string instead of null, so that strcmp and the log formats can take the result
// directly.
const char* MethodName(ScriptingMethodPtr method)
{
    const char* name = method != nullptr ? scripting_method_get_name(method) : nullptr;
    return name != nullptr ? name : "";
}

// A null base matches nothing: when the runtime lacks one of the optional yield classes, values
// fall through to the later cases and finally to the one-frame wait.
bool DerivesFrom(ScriptingClassPtr klass, ScriptingClassPtr base)
{
    return klass != nullptr && base != nullptr && scripting_class_is_subclass_of(klass, base);
}

// Looks a field up by name, or takes the first instance field when name is null. That lets
// WaitForSeconds be read without relying on what its field is called. The result is -1 when the
// class or the field is missing, and callers must test for it before using FieldAddress.
int FieldOffset(ScriptingClassPtr klass, const char* name)
{
    if (klass == nullptr)
        return -1;
    ScriptingFieldPtr field = nullptr;
    if (name != nullptr)
        field = scripting_class_get_field_from_name(klass, name);
    else
    {
        std::vector<ScriptingFieldPtr> fields;
        scripting_class_get_fields(klass, fields);
        for (ScriptingFieldPtr candidate : fields)
            if ((scripting_field_get_flags(candidate) & 0x10) == 0)  // not static
            {
                field = candidate;
                break;
            }
    }
    return field != nullptr ? scripting_field_get_offset(field) : -1;
}

// Plain address arithmetic with no checks: T must match the field's real type, the offset must not
// be negative, and the object must not be null.
template<class T>
T* FieldAddress(ScriptingObjectPtr object, int offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(object) + offset);
}

// The active coroutines of each behaviour, oldest first, by instance ID.
struct ActiveList
{
    // The list borrows its records. Their lifetime follows the reference count, and
    // CleanupCoroutine unlinks a record before its memory can go.
    Coroutine* first = nullptr;
    Coroutine* last = nullptr;
};
std::unordered_map<int32_t, ActiveList>& ActiveLists()
{
    static std::unordered_map<int32_t, ActiveList> lists;
    return lists;
}
} // namespace

// The list and stop operations need the record's links.
class CoroutineBehaviourOps
{
public:
    static void Append(Coroutine& coroutine)
    {
        // Indexing creates the behaviour's entry on its first coroutine; Unlink erases it again
        // with the last one.
        ActiveList& list = ActiveLists()[coroutine.m_BehaviourID];
        coroutine.m_Previous = list.last;
        coroutine.m_Next = nullptr;
        if (list.last != nullptr)
            list.last->m_Next = &coroutine;
        else
            list.first = &coroutine;
        list.last = &coroutine;
        coroutine.m_InList = true;
    }
    static void Unlink(Coroutine& coroutine)
    {
        // A stopped coroutine comes here twice, from DoStopCoroutine and again from
        // CleanupCoroutine, so the second call must do nothing.
        if (!coroutine.m_InList)
            return;
        // The lookup uses the stored ID and not m_Behaviour, which a stop has already set to null
        // by the time the clean-up unlinks.
        auto it = ActiveLists().find(coroutine.m_BehaviourID);
        if (it != ActiveLists().end())
        {
            ActiveList& list = it->second;
            if (coroutine.m_Previous != nullptr)
                coroutine.m_Previous->m_Next = coroutine.m_Next;
            else
                list.first = coroutine.m_Next;
            if (coroutine.m_Next != nullptr)
                coroutine.m_Next->m_Previous = coroutine.m_Previous;
            else
                list.last = coroutine.m_Previous;
            // Dropping the empty entry keeps the map to behaviours with running coroutines. The
            // reference list is dangling from here on.
            if (list.first == nullptr)
                ActiveLists().erase(it);
        }
        coroutine.m_Previous = coroutine.m_Next = nullptr;
        coroutine.m_InList = false;
    }
    static Coroutine* First(int32_t behaviourID)
    {
        auto it = ActiveLists().find(behaviourID);
        return it != ActiveLists().end() ? it->second.first : nullptr;
    }
    static Coroutine* Next(const Coroutine& coroutine) { return coroutine.m_Next; }

    // Cancels the behaviour's delayed ContinueCoroutine calls that the match function picks, with
    // userData as what it compares against. Cancelling may release the last reference, so callers
    // must expect records to be gone afterwards.
    static void CancelMatching(int32_t behaviourID, DelayedCallManager::ShouldCancelCall* match, void* userData)
    {
        if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
            delayed->CancelCallDelayed(behaviourID, &Coroutine::ContinueCoroutine, match, userData);
    }

    static void StopManaged(Coroutine& coroutine)
    {
        // An ended record only waits for its script object to be finalized.
        if (coroutine.m_RefCount == 0)
            return;
        // Held across the cancellation, which may release every other
        // reference, so that the stop step never touches a freed record.
        ++coroutine.m_RefCount;
        // The pending step sits with the behaviour that runs the coroutine,
        // which need not be the one asked to stop it: cancelling under any
        // other behaviour would leave the step scheduled for a coroutine
        // that no longer runs.
        CancelMatching(coroutine.m_BehaviourID, &Coroutine::CompareCoroutineDirect, &coroutine);
        // Still needed after the cancellation, because a coroutine that is waiting for another one
        // or for an operation, or that is stopping itself from inside its own step, has no delayed
        // call of its own to cancel.
        DoStopCoroutine(coroutine);
        Coroutine::CleanupCoroutine(&coroutine);
    }

    // Detaches a coroutine from its behaviour and cancels what would resume it. The caller must
    // not touch the record afterwards unless it holds a reference, as StopManaged does.
    static void DoStopCoroutine(Coroutine& coroutine)
    {
        Unlink(coroutine);
        const int32_t behaviourID = coroutine.m_BehaviourID;
        // A null behaviour marks the record as stopped: Run then skips reading Current after a
        // MoveNext that stopped its own coroutine, and ContinueCoroutine refuses to go on.
        coroutine.m_Behaviour = nullptr;
        if (coroutine.m_WaitingFor != nullptr)
        {
            // The pending step of a chain of nested iterators sits at its
            // innermost one; cancelling it ends the chain from the inside
            // out. An awaited coroutine that is not nested keeps running and
            // only releases this one when it finishes.
            Coroutine* last = &coroutine;
            // With A waiting for nested B and B for nested C, last moves from A to B to C.
            // Cleaning up C then releases B, and B's clean-up releases A.
            while (last->m_WaitingFor != nullptr && last->m_WaitingFor->m_IsNested)
                last = last->m_WaitingFor;
            CancelMatching(behaviourID, &Coroutine::CompareCoroutineDirect, last);
        }
        else if (coroutine.m_AsyncOperation != nullptr)
        {
            coroutine.m_AsyncOperation->SetCoroutineBehaviour(nullptr);
            CancelMatching(behaviourID, &Coroutine::CompareCoroutineDirect, &coroutine);
        }
    }
};

// ---- Coroutine ---------------------------------------------------------------

bool Coroutine::TryCreateAndRunCoroutine(RediZizudezor& behaviour, ScriptingObjectPtr iterator, ScriptingMethodPtr method,
                                         Coroutine** out)
{
    *out = nullptr;
    // Creates the record and runs its first step at once, before the start call returns. The
    // result is false if the coroutine could not start or its first step threw. It is true with
    // *out still null when the iterator finished within that step, and callers rely on telling
    // these cases apart.
    const int32_t behaviourID = behaviour.GetInstanceID();
    // Finds the iterator's own implementations of the two interface methods once, for use in later
    // steps. A null iterator gives null methods and so takes the failure path below.
    ScriptingMethodPtr moveNext = iterator != nullptr ? scripting_object_get_virtual_method(iterator, s_Classes.moveNext) : nullptr;
    ScriptingMethodPtr current = iterator != nullptr ? scripting_object_get_virtual_method(iterator, s_Classes.current) : nullptr;
    if (moveNext == nullptr || current == nullptr)
    {
        if (method != nullptr)
            DebugStringToFileFormatted(kLog, __FILE__, __LINE__, behaviourID, "Coroutine '%s' couldn't be started!", MethodName(method));
        else
            DebugStringToFileFormatted(kLog, __FILE__, __LINE__, behaviourID, "Coroutine couldn't be started!");
        return false;
    }
    GameObject* gameObject = behaviour.GetGameObjectPtr();
    if (gameObject != nullptr &&
        (gameObject->GetActivationState() & (GameObject::kDeactivatingChildren | GameObject::kDeactivatingComponents)) != 0)
    {
        if (method != nullptr)
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, behaviourID,
                                       "Coroutine '%s' couldn't be started because the game object '%s' is being deactivated!",
                                       MethodName(method), behaviour.GetName());
        else
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, behaviourID,
                                       "Coroutine couldn't be started because the game object '%s' is being deactivated!",
                                       behaviour.GetName());
        return false;
    }

    Coroutine* coroutine = new Coroutine();
    // The strong handle keeps the iterator from being collected between steps; CleanupCoroutine
    // lets it go.
    coroutine->m_Iterator.AcquireStrong(iterator);
    coroutine->m_StartMethod = method;
    coroutine->m_MoveNext = moveNext;
    coroutine->m_Current = current;
    coroutine->m_Behaviour = &behaviour;
    coroutine->m_BehaviourID = behaviourID;
    // This first reference belongs to the function itself and is given back after the first step.
    // m_RefCount counts the native uses of the record, while m_Owners decides who frees its
    // memory.
    coroutine->m_RefCount = 1;
    // Listed before the first step runs, so that script code in that step can already stop this
    // coroutine through its behaviour.
    CoroutineBehaviourOps::Append(*coroutine);

    bool exceptionThrown = false;
    if (coroutine->Run(&exceptionThrown) == 0)
        return !exceptionThrown;  // already cleaned up; the record is gone
    // Read before the release, which may free the record. For a first step that yields null, the
    // count is 1 plus 1 for the scheduled call, so 2, and the coroutine is handed out. An iterator
    // that ends at once leaves 1, and *out stays null.
    const int32_t count = coroutine->m_RefCount;
    CleanupCoroutine(coroutine);
    if (count > 1)
    {
        *out = coroutine;
        return true;
    }
    return !exceptionThrown;
}

// Performs one step and returns 0 when the record was released along the way, in which case the
// caller must not touch it again, or 1 while it is still there. A step that throws also returns 1
// and schedules nothing, so the coroutine ends when its remaining references are released.
int Coroutine::Run(bool* exceptionThrown)
{
    // Keeps the record in place while script code runs, since that code may stop this very
    // coroutine and cancel its other references.
    ++m_RefCount;
    ScriptingExceptionPtr exception = nullptr;
    const bool moved = InvokeMoveNext(&exception);
    // Taken before the release: a count of 1 means that the release below is the last one, after
    // which no member may be read.
    const int32_t count = m_RefCount;
    CleanupCoroutine(this);
    if (count == 1)
        return 0;
    *exceptionThrown = exception != nullptr;
    if (exception != nullptr)
        return 1;
    if (moved)
    {
        // Null when MoveNext stopped its own coroutine; the value it yielded is then ignored.
        if (m_Behaviour != nullptr)
            ProcessCoroutineCurrent();
        return 1;
    }

    // Finished: a coroutine waiting for this one runs its next step now.
    ++m_RefCount;
    // Both links are cut before the waiting coroutine runs, because its step may set up a new wait
    // and write these fields again.
    if (Coroutine* waiting = m_ContinueWhenFinished)
    {
        waiting->m_WaitingFor = nullptr;
        m_ContinueWhenFinished = nullptr;
        if (waiting->m_Behaviour != nullptr)
        {
            // Set before the waiting coroutine's step, so that if it yields this same coroutine
            // again it continues at once instead of waiting for an end that has already come.
            m_DoneRunning = true;
            bool waitingThrew = false;
            waiting->Run(&waitingThrew);
        }
        // Gives back the reference the waiting coroutine took when it began to wait, whether or
        // not it was run.
        CleanupCoroutine(waiting);
    }
    const int32_t finalCount = m_RefCount;
    CleanupCoroutine(this);
    return finalCount != 1 ? 1 : 0;
}

// Calls the script helper with the iterator and the address of a local bool, into which the helper
// writes MoveNext's result. False means either the end of the iterator or an exception; Run
// separates the two by looking at exception.
bool Coroutine::InvokeMoveNext(ScriptingExceptionPtr* exception)
{
    bool result = false;
    ScriptingInvocation invocation(s_Classes.invokeMoveNext);
    invocation.Arguments().AddObject(m_Iterator.Resolve());
    invocation.Arguments().AddIntPtr(&result);
    invocation.SetContextInstanceID(m_BehaviourID);
    invocation.Invoke(exception);
    return result && *exception == nullptr;
}

void Coroutine::ProcessCoroutineCurrent()
{
    ScriptingObjectPtr iterator = m_Iterator.Resolve();
    ScriptingClassPtr methodClass = scripting_method_get_class(m_Current);
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr value;
    // An iterator can be a boxed struct. Its method then needs the address of the value inside the
    // box as its target, not the object reference.
    if (methodClass != nullptr && scripting_class_is_valuetype(methodClass))
    {
        ScriptingInvocation invocation(m_Current);
        invocation.SetTargetValue(scripting_object_unbox(iterator));
        invocation.SetContextInstanceID(m_BehaviourID);
        value = invocation.Invoke(&exception);
    }
    else
    {
        ScriptingInvocation invocation(iterator, m_Current);
        invocation.SetContextInstanceID(m_BehaviourID);
        value = invocation.Invoke(&exception);
    }
    // Nothing is scheduled after a failing Current, so no new reference is taken and the coroutine
    // ends with those it has.
    if (exception != nullptr)
        return;
    if (value == nullptr)
    {
        ScheduleContinuation(0.0f, kNextFrameMode);
        return;
    }
    HandleIEnumerableCurrentReturnValue(value);
}

// Turns a yielded object into a wait. A branch that leaves something pending takes one reference
// for it; a branch that only returns leaves the coroutine to end.
void Coroutine::HandleIEnumerableCurrentReturnValue(ScriptingObjectPtr value)
{
    ScriptingClassPtr klass = scripting_object_get_class(value);
    if (DerivesFrom(klass, s_Classes.waitForSeconds))
    {
        // Yielding a WaitForSeconds of 2 schedules the step 2.0 seconds ahead. Without a known
        // offset the delay is 0, which still means the next frame because of the mode.
        const float seconds = s_SecondsOffset >= 0 ? *FieldAddress<float>(value, s_SecondsOffset) : 0.0f;
        if (std::isnan(seconds))
            ErrorString("float.NaN has been passed into WaitForSeconds which will result in an infinite wait time.");
        // The delayed-call manager refuses a NaN delay and runs the clean-up:
        // the coroutine ends instead of waiting forever.
        ScheduleContinuation(seconds, kNextFrameMode);
        return;
    }
    if (DerivesFrom(klass, s_Classes.waitForFixedUpdate))
    {
        ScheduleContinuation(0.0f, kFixedFrameMode);
        return;
    }
    if (DerivesFrom(klass, s_Classes.waitForEndOfFrame))
    {
        ScheduleContinuation(-1.0f, kEndOfFrameMode);
        return;
    }
    if (DerivesFrom(klass, s_Classes.iEnumerator))
    {
        // Taken before the child's first step, so that this record outlives whatever that step
        // does. The reference then serves whichever wait follows, or is released if the child
        // fails.
        ++m_RefCount;
        Coroutine* child = nullptr;
        if (!TryCreateAndRunCoroutine(*m_Behaviour, value, nullptr, &child))
        {
            CleanupCoroutine(this);
            return;
        }
        // The nested iterator finished within its first step, so nobody would wake this coroutine.
        // It resumes next frame through ScheduleDelayedStep, which uses the reference already held
        // instead of adding one.
        if (child == nullptr)
        {
            ScheduleDelayedStep(0.0f, kNextFrameMode);
            return;
        }
        child->m_IsNested = true;
        m_IsNested = true;
        // The pair of links is set together: the child's end resumes this record through one, and
        // stopping this record finds the child through the other.
        child->m_ContinueWhenFinished = this;
        m_WaitingFor = child;
        return;
    }
    if (DerivesFrom(klass, s_Classes.coroutine))
    {
        Coroutine* other = FromManagedWrapper(value);
        if (other == nullptr)
        {
            // A wrapper without a record has nothing to wait for, so it costs one frame.
            ScheduleContinuation(0.0f, kNextFrameMode);
            return;
        }
        if (other->m_DoneRunning)
        {
            // The awaited coroutine is already over, so the next step runs immediately in the same
            // frame. Nothing is left pending, hence no extra reference.
            ContinueCoroutine(m_Behaviour, this);
            return;
        }
        // There is a single slot for a waiting coroutine, and one waiting for itself would never
        // be woken. Neither case schedules anything, so the yielding coroutine goes no further.
        if (other->m_ContinueWhenFinished != nullptr || other == this)
        {
            DebugStringToFileFormatted(kLog, __FILE__, __LINE__, m_BehaviourID,
                                       "Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another coroutine!");
            return;
        }
        ++m_RefCount;
        other->m_ContinueWhenFinished = this;
        m_WaitingFor = other;
        return;
    }
    if (DerivesFrom(klass, s_Classes.asyncOperation))
    {
        ++m_RefCount;
        AsyncOperation* operation =
            s_AsyncOperationPtrOffset >= 0 ? *FieldAddress<AsyncOperation*>(value, s_AsyncOperationPtrOffset) : nullptr;
        if (operation == nullptr || operation->IsDone())
        {
            ScheduleDelayedStep(0.0f, kNextFrameMode);
            return;
        }
        if (operation->HasCoroutineCallback())
        {
            ErrorString("This asynchronous operation is already being yielded from another coroutine. An asynchronous operation can only be yielded once.");
            ScheduleDelayedStep(0.0f, kNextFrameMode);
            return;
        }
        // The reference taken at the start of this branch now stands for the callback;
        // AsyncCleanup is the function that gives it back.
        operation->SetCoroutineCallback(&AsyncContinue, m_Behaviour, this, &AsyncCleanup);
        HoldAsyncOperation(operation);
        return;
    }
    // Any other value, such as a number or a string, waits for one frame just like null.
    ScheduleContinuation(0.0f, kNextFrameMode);
}

void Coroutine::ScheduleContinuation(float time, int mode)
{
    ++m_RefCount;
    ScheduleDelayedStep(time, mode);
}

// Hands an already held reference over to the delayed call. Callers that hold none for it must use
// ScheduleContinuation.
void Coroutine::ScheduleDelayedStep(float time, int mode)
{
    DelayedCallManager* delayed = GetDelayedCallManagerPtr();
    if (delayed == nullptr)
    {
        // Without a manager no call would ever release the reference, so it is dropped here, which
        // may end the coroutine.
        CleanupCoroutine(this);
        return;
    }
    // A refused call runs the clean-up at once, which releases the reference.
    delayed->CallDelayed(&ContinueCoroutine, m_Behaviour, time, this, 0.0f, &CleanupCoroutineCallback, mode);
}

CallObjectState Coroutine::AsyncContinue(Object* behaviour, void* coroutine)
{
    return static_cast<CallObjectState>(ContinueCoroutine(behaviour, coroutine));
}

CallObjectState Coroutine::AsyncCleanup(void* coroutine)
{
    return static_cast<CallObjectState>(CleanupCoroutine(static_cast<Coroutine*>(coroutine)));
}

void Coroutine::HoldAsyncOperation(AsyncOperation* operation)
{
    AsyncOperation* previous = m_AsyncOperation;
    m_AsyncOperation = operation;
    // Retained before the previous one is released, so that holding the same operation twice never
    // lets its count drop to zero in between.
    operation->Retain();
    if (previous != nullptr)
        previous->Release();
}

void Coroutine::ReleaseAsyncOperation()
{
    AsyncOperation* operation = m_AsyncOperation;
    if (operation == nullptr)
        return;
    // Cleared before the calls below, so that a repeated clean-up finds nothing to release.
    m_AsyncOperation = nullptr;
    // Cleared without running the clean-up: this is the clean-up.
    operation->SetCoroutineCallback(nullptr, nullptr, nullptr, nullptr);
    operation->Release();
}

Coroutine::CallState Coroutine::ContinueCoroutine(Object* object, void* userData)
{
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    // The behaviour is gone, or the coroutine was stopped and its m_Behaviour is null. Asking for
    // the clean-up still releases the reference of this call.
    if (object == nullptr || object != coroutine->m_Behaviour)
    {
        ErrorString("Coroutine continue failure");
        return DelayedCallManager::kCallObjectCleanup;
    }
    bool exceptionThrown = false;
    // When Run returns 0 the record no longer exists, so the caller is told not to run the
    // clean-up on it. An exception needs no handling here: Run returns 1 and the clean-up releases
    // the call's reference.
    return coroutine->Run(&exceptionThrown) != 0 ? DelayedCallManager::kCallObjectCleanup : DelayedCallManager::kCallObjectDone;
}

// Releases one reference and returns 1 while others remain. The last release ends the coroutine
// and returns 0, after which the caller must treat the record as freed, although a script object
// may keep it a little longer.
int Coroutine::CleanupCoroutine(Coroutine* coroutine)
{
    if (--coroutine->m_RefCount > 0)
        return 1;
    // Matters for a record that outlives its run through its script object: a coroutine that
    // yields that object later sees the flag and continues at once.
    coroutine->m_DoneRunning = true;
    if (Coroutine* waiting = coroutine->m_ContinueWhenFinished)
    {
        // A coroutine waiting for one that was stopped or failed ends too.
        coroutine->m_ContinueWhenFinished = nullptr;
        // The waiting record's link back is cut first, so that its own clean-up does not reach
        // into this half-ended one.
        waiting->m_WaitingFor = nullptr;
        CleanupCoroutine(waiting);
    }
    if (Coroutine* awaited = coroutine->m_WaitingFor)
    {
        // The awaited coroutine keeps running but must forget this record, or it would resume
        // freed memory when it finishes.
        awaited->m_ContinueWhenFinished = nullptr;
        coroutine->m_WaitingFor = nullptr;
    }
    CoroutineBehaviourOps::Unlink(*coroutine);
    coroutine->ReleaseAsyncOperation();
    coroutine->m_Iterator.ReleaseAndClear();
    // The script-side object may still point at the record: letting it go
    // lets it be collected, and its finalizer then frees the record, unless
    // it was finalized already and the record is ours to free now.
    coroutine->m_Wrapper.ReleaseAndClear();
    // The previous value 1 means no other owner is left. Otherwise the wrapper's finalizer is
    // still to come and will delete the record in CleanupCoroutineGC.
    if (coroutine->m_Owners.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete coroutine;
    return 0;
}

// The finalizer's half of the shared ownership. Whichever of this and CleanupCoroutine gives up
// its share last deletes the record, so the two may run on different threads in either order.
void Coroutine::CleanupCoroutineGC(Coroutine* coroutine)
{
    if (coroutine == nullptr)
        return;
    // A count that is not zero means the native side still runs the
    // coroutine: its last release on the main thread frees the record.
    // Only atomics are read here; the wrapper's handle is the main
    // thread's to release.
    if (coroutine->m_Owners.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The native side unlinks the record before giving up its share, so a listed record at this
    // point means that order was broken.
    if (coroutine->IsInList())
        ErrorString("coroutine->IsInList()");
    delete coroutine;
}

bool Coroutine::CompareCoroutineMethodName(void* record, void* name)
{
    const Coroutine* coroutine = static_cast<const Coroutine*>(record);
    // Coroutines started directly from an iterator, nested ones included, have no start method and
    // do not match by name.
    return coroutine->m_StartMethod != nullptr && name != nullptr &&
           std::strcmp(MethodName(coroutine->m_StartMethod), static_cast<const char*>(name)) == 0;
}

bool Coroutine::CompareCoroutineEnumerator(void* record, void* iteratorSlot)
{
    const Coroutine* coroutine = static_cast<const Coroutine*>(record);
    if (iteratorSlot == nullptr || !coroutine->m_Iterator.HasTarget())
        return false;
    // The argument is the address of a variable holding the iterator reference, not the reference
    // itself.
    ScriptingObjectPtr iterator = *static_cast<ScriptingObjectPtr*>(iteratorSlot);
    if (coroutine->m_Iterator.Resolve() == iterator)
        return true;
    // When an outer iterator waits for a nested one, the pending step belongs to the nested
    // record. Matching its parent's iterator lets a stop of the outer one find that step.
    return coroutine->m_IsNested && coroutine->m_ContinueWhenFinished != nullptr &&
           coroutine->m_ContinueWhenFinished->m_Iterator.Resolve() == iterator;
}

bool Coroutine::CompareCoroutineDirect(void* record, void* target)
{
    const Coroutine* coroutine = static_cast<const Coroutine*>(record);
    return coroutine == target || (coroutine->m_IsNested && coroutine->m_ContinueWhenFinished == target);
}

ScriptingObjectPtr Coroutine::CreateManagedWrapper(Coroutine* coroutine)
{
    // A null coroutine is an ordinary case: it ended within its first step or could not start, and
    // the script then receives null.
    if (coroutine == nullptr || s_Classes.coroutine == nullptr || s_CoroutinePtrOffset < 0)
        return nullptr;
    // One record has one script object, so asking again returns the same one and does not add
    // another owner.
    if (coroutine->m_Wrapper.HasTarget())
        return coroutine->m_Wrapper.Resolve();
    ScriptingObjectPtr wrapper = scripting_object_new(s_Classes.coroutine);
    if (wrapper == nullptr)
        return nullptr;
    *FieldAddress<Coroutine*>(wrapper, s_CoroutinePtrOffset) = coroutine;
    // The strong handle keeps the script object, and with it the finalizer, from going while the
    // coroutine runs. CleanupCoroutine lets it go.
    coroutine->m_Wrapper.AcquireStrong(wrapper);
    // The wrapper's finalizer is the record's second owner.
    coroutine->m_Owners.fetch_add(1, std::memory_order_relaxed);
    return wrapper;
}

Coroutine* Coroutine::FromManagedWrapper(ScriptingObjectPtr wrapper)
{
    if (wrapper == nullptr || s_CoroutinePtrOffset < 0 || !DerivesFrom(scripting_object_get_class(wrapper), s_Classes.coroutine))
        return nullptr;
    // Reading the record through the wrapper is valid even after the coroutine ended, because the
    // wrapper holds its own share in m_Owners.
    return *FieldAddress<Coroutine*>(wrapper, s_CoroutinePtrOffset);
}

// ---- Behaviour operations --------------------------------------------------

namespace CoroutineBehaviour
{
namespace
{
bool IsActive(const RediZizudezor& behaviour)
{
    const GameObject* gameObject = behaviour.GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive();
}
} // namespace

// Starts a coroutine by method name and requires an active game object.
// HandleCoroutineReturnValue, registered as a hook, is the part that turns an iterator returned by
// the method into a running coroutine.
Coroutine* StartCoroutine(RediZizudezor& behaviour, const char* methodName, ScriptingObjectPtr argument)
{
    const char* name = methodName != nullptr ? methodName : "";
    if (!IsActive(behaviour))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, behaviour.GetInstanceID(),
                                   "Coroutine '%s' couldn't be started because the the game object '%s' is inactive!", name,
                                   behaviour.GetName());
        return nullptr;
    }
    ScriptingMethodPtr method = nullptr;
    // A lookup needs both the script cache and a live script instance; lacking either is reported
    // like an unknown method.
    if (behaviour.GetScriptCache() != nullptr && behaviour.GetInstance() != nullptr)
        method = scripting_class_get_method_from_name_filter(behaviour.GetScriptCache()->GetClass(), name, -1, kScriptingMethodInstanceOnly, nullptr);
    if (method == nullptr)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, behaviour.GetInstanceID(), "Coroutine '%s' couldn't be started!", name);
        return nullptr;
    }
    return behaviour.InvokeMethodOrCoroutineChecked(method, argument);
}

ScriptingObjectPtr StartCoroutineManaged(RediZizudezor& behaviour, const char* methodName, ScriptingObjectPtr argument)
{
    return Coroutine::CreateManagedWrapper(StartCoroutine(behaviour, methodName, argument));
}

ScriptingObjectPtr StartCoroutineManaged2(RediZizudezor& behaviour, ScriptingObjectPtr iterator)
{
    if (!IsActive(behaviour))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, behaviour.GetInstanceID(),
                                   "Coroutine couldn't be started because the the game object '%s' is inactive!", behaviour.GetName());
        return nullptr;
    }
    Coroutine* coroutine = nullptr;
    // The result can be ignored, because coroutine stays null on failure and the wrapper is then
    // null too.
    Coroutine::TryCreateAndRunCoroutine(behaviour, iterator, nullptr, &coroutine);
    return Coroutine::CreateManagedWrapper(coroutine);
}

Coroutine* HandleCoroutineReturnValue(RediZizudezor& behaviour, ScriptingMethodPtr method, ScriptingObjectPtr result)
{
    if (method == nullptr || !IsCoroutine(method))
        return nullptr;
    Coroutine* coroutine = nullptr;
    Coroutine::TryCreateAndRunCoroutine(behaviour, result, method, &coroutine);
    return coroutine;
}

void StopCoroutine(RediZizudezor& behaviour, const char* methodName)
{
    if (methodName == nullptr)
        return;
    const int32_t id = behaviour.GetInstanceID();
    // Reaches coroutines that have a scheduled step. The search below is for one that has none,
    // for example because it waits for an asynchronous operation.
    CoroutineBehaviourOps::CancelMatching(id, &Coroutine::CompareCoroutineMethodName, const_cast<char*>(methodName));
    for (Coroutine* coroutine = CoroutineBehaviourOps::First(id); coroutine != nullptr; coroutine = CoroutineBehaviourOps::Next(*coroutine))
        if (Coroutine::CompareCoroutineMethodName(coroutine, const_cast<char*>(methodName)))
        {
            CoroutineBehaviourOps::DoStopCoroutine(*coroutine);
            // The loop cannot go on: stopping unlinked the record and may have freed it, so its
            // next link is no longer usable.
            return;
        }
}

void StopCoroutineFromEnumeratorManaged(RediZizudezor& behaviour, ScriptingObjectPtr iterator)
{
    if (iterator == nullptr)
        return;
    const int32_t id = behaviour.GetInstanceID();
    CoroutineBehaviourOps::CancelMatching(id, &Coroutine::CompareCoroutineEnumerator, &iterator);
    // Here the iterator must be the record's own, since a nested child was already covered by the
    // parent check in CompareCoroutineEnumerator.
    for (Coroutine* coroutine = CoroutineBehaviourOps::First(id); coroutine != nullptr; coroutine = CoroutineBehaviourOps::Next(*coroutine))
        if (coroutine->GetIterator() == iterator)
        {
            CoroutineBehaviourOps::DoStopCoroutine(*coroutine);
            return;
        }
}

void StopCoroutineManaged(RediZizudezor&, Coroutine* coroutine)
{
    if (coroutine == nullptr)
        return;
    CoroutineBehaviourOps::StopManaged(*coroutine);
}

void StopAllCoroutines(RediZizudezor& behaviour)
{
    const int32_t id = behaviour.GetInstanceID();
    if (CoroutineBehaviourOps::First(id) == nullptr)
        return;
    CoroutineBehaviourOps::CancelMatching(id, nullptr, nullptr);
    // Starts from the head each time because stopping one coroutine may release others in the
    // list. DoStopCoroutine unlinks the head before anything else, so the list shrinks on every
    // pass and the loop ends.
    while (Coroutine* coroutine = CoroutineBehaviourOps::First(id))
        CoroutineBehaviourOps::DoStopCoroutine(*coroutine);
}

// Walks the list, so the cost grows with its length. Nested iterators have records of their own:
// an outer coroutine waiting for one nested iterator counts as 2.
int GetActiveCoroutineCount(const RediZizudezor& behaviour)
{
    int count = 0;
    for (Coroutine* coroutine = CoroutineBehaviourOps::First(behaviour.GetInstanceID()); coroutine != nullptr;
         coroutine = CoroutineBehaviourOps::Next(*coroutine))
        ++count;
    return count;
}
} // namespace CoroutineBehaviour

// ---- Installation ----------------------------------------------------------

namespace
{
// Registered by address, so it must have static lifetime.
const RediZizudezorCoroutineHooks kHooks = {&CoroutineBehaviour::HandleCoroutineReturnValue, &CoroutineBehaviour::StopAllCoroutines};

ScriptingClassPtr CoreClass(const char* name)
{
    return scripting_class_from_fullname("ZeltoEngine.CoreModule.dll", "ZeltoEngine", name);
}

// Passes a null class through as a null method, which lets the install look everything up first
// and check once.
ScriptingMethodPtr Method(ScriptingClassPtr klass, const char* name, int parameterCount)
{
    return klass != nullptr ? scripting_class_get_method_from_name(klass, name, parameterCount) : nullptr;
}
} // namespace

// Looks everything up into a local copy and publishes it only if the three required methods exist,
// so a failed call leaves an earlier install as it was. The yield classes are optional.
bool InstallCoroutineSupport(bool logMissing)
{
    CoroutineScriptingClasses classes;
    classes.invokeMoveNext = Method(CoreClass("SetupCoroutine"), "InvokeMoveNext", 2);
    classes.waitForSeconds = CoreClass("WaitForSeconds");
    classes.waitForFixedUpdate = CoreClass("WaitForFixedUpdate");
    classes.waitForEndOfFrame = CoreClass("WaitForEndOfFrame");
    classes.coroutine = CoreClass("Coroutine");
    classes.asyncOperation = CoreClass("AsyncOperation");
    classes.iEnumerator = scripting_class_from_fullname("mscorlib.dll", "System.Collections", "IEnumerator");
    classes.moveNext = Method(classes.iEnumerator, "MoveNext", 0);
    classes.current = Method(classes.iEnumerator, "get_Current", 0);
    if (classes.invokeMoveNext == nullptr || classes.moveNext == nullptr || classes.current == nullptr)
    {
        if (logMissing)
            ErrorString("Coroutines are unavailable: the script runtime lacks SetupCoroutine.InvokeMoveNext or IEnumerator");
        return false;
    }
    s_Classes = classes;
    s_SecondsOffset = FieldOffset(classes.waitForSeconds, nullptr);
    s_CoroutinePtrOffset = FieldOffset(classes.coroutine, "m_Ptr");
    s_AsyncOperationPtrOffset = FieldOffset(classes.asyncOperation, "m_Ptr");
    // A repeated install refreshes classes and offsets but must not set the hooks again: the
    // previous hooks would then be kHooks itself, and uninstalling would put them back.
    if (!s_Installed)
        s_PreviousHooks = SetRediZizudezorCoroutineHooks(&kHooks);
    s_Installed = true;
    return true;
}

// Does nothing unless an install succeeded before, so unmatched calls cannot overwrite hooks set
// by others.
void UninstallCoroutineSupport()
{
    if (!s_Installed)
        return;
    SetRediZizudezorCoroutineHooks(s_PreviousHooks);
    s_PreviousHooks = nullptr;
    s_Installed = false;
    s_Classes = CoroutineScriptingClasses();
    s_SecondsOffset = s_CoroutinePtrOffset = s_AsyncOperationPtrOffset = -1;
}

// Holds null entries before a successful install and after an uninstall.
const CoroutineScriptingClasses& GetCoroutineScriptingClasses()
{
    return s_Classes;
}
