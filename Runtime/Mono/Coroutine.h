#pragma once
// Coroutines of script behaviours: a script method that returns an iterator
// (System.Collections.IEnumerator) is stepped by calling MoveNext, and what
// Current holds says when the next step runs:
//
//   null or any other value     the next frame's dynamic-frame pass
//   WaitForSeconds(s)           after s seconds (dynamic-frame pass); NaN
//                               is logged and the coroutine ends
//   WaitForFixedUpdate          the next fixed-frame pass
//   WaitForEndOfFrame           the end-of-frame pass
//   an iterator                 it runs as a nested coroutine of the same
//                               behaviour; this one resumes inside the
//                               child's final step (the next frame when the
//                               child finished in its first step)
//   ZeltoEngine.Coroutine       resumes when that coroutine finishes (at once
//                               when it already has); only one waiter each
//   ZeltoEngine.AsyncOperation  resumes when the operation completes
//
// Resumption goes through the delayed-call manager (ContinueCoroutine with
// CleanupCoroutine as the clean-up), or through the operation's coroutine
// callback. Every coroutine belongs to one RediZizudezor and sits in that
// behaviour's active list (oldest first) until it ends; deactivating or
// destroying the behaviour stops all of them.
//
// Lifetime: the record is reference counted. One reference each is held by
// the starter during the first step, by a step while it runs, by a scheduled
// continuation (released by CleanupCoroutine once the call ran or was
// cancelled) and by a wait on another coroutine. At zero the coroutine ends:
// it is unlinked, its iterator handle is released, and the record is freed,
// or, when script code holds a ZeltoEngine.Coroutine wrapper for it, freed
// when that wrapper is finalized (CleanupCoroutineGC).
//
// Threads: main thread only, except CleanupCoroutineGC, which the script
// runtime's collector calls from whichever thread collects. That call reads
// only atomics: the reference count, and the record's owner count (the
// native side, plus the wrapper once one exists), whose last holder frees
// the record, so a finalizer racing the main thread's last release frees
// it exactly once. Script exceptions are logged with the behaviour's
// instance ID and never reach native callers.
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <atomic>
#include <cstdint>

class AsyncOperation;
enum CallObjectState : int;
class RediZizudezor;

// The script classes and methods coroutines use, resolved by name in the
// core module and the core library when coroutine support is installed (the
// same names as the core class table's slots).
struct CoroutineScriptingClasses
{
    ScriptingMethodPtr invokeMoveNext = nullptr;  // ZeltoEngine.SetupCoroutine.InvokeMoveNext(iterator, bool*)
    ScriptingClassPtr iEnumerator = nullptr;
    ScriptingMethodPtr moveNext = nullptr;        // IEnumerator.MoveNext
    ScriptingMethodPtr current = nullptr;         // IEnumerator.get_Current
    ScriptingClassPtr waitForSeconds = nullptr;
    ScriptingClassPtr waitForFixedUpdate = nullptr;
    ScriptingClassPtr waitForEndOfFrame = nullptr;
    ScriptingClassPtr coroutine = nullptr;        // ZeltoEngine.Coroutine, field m_Ptr
    ScriptingClassPtr asyncOperation = nullptr;   // ZeltoEngine.AsyncOperation, field m_Ptr
};

class Coroutine
{
public:
    // The delayed-call results: 1 while the coroutine still needs its
    // clean-up call, 0 when it was already cleaned up.
    typedef DelayedCallManager::CallObjectState CallState;

    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;

    // Starts `iterator` on the behaviour and runs its first step. True and
    // *out set when it still runs; true and *out null when it finished in
    // its first step; false (logged) when it could not start or its first
    // step threw.
    static bool TryCreateAndRunCoroutine(RediZizudezor& behaviour, ScriptingObjectPtr iterator, ScriptingMethodPtr method,
                                         Coroutine** out);

    // Delayed-call function: one step when `object` is the coroutine's
    // behaviour, otherwise the error "Coroutine continue failure".
    static CallState ContinueCoroutine(Object* object, void* coroutine);
    // Drops one reference; 1 while references remain, 0 once cleaned up.
    static int CleanupCoroutine(Coroutine* coroutine);
    // The delayed-call clean-up form of CleanupCoroutine.
    static void CleanupCoroutineCallback(void* coroutine) { CleanupCoroutine(static_cast<Coroutine*>(coroutine)); }
    // The script-side wrapper was finalized (any thread): frees the record
    // when the native side is done with it, else leaves it to the main
    // thread's last release.
    static void CleanupCoroutineGC(Coroutine* coroutine);

    // Matches for cancelling delayed calls (record user data first).
    static bool CompareCoroutineMethodName(void* coroutine, void* name);
    static bool CompareCoroutineEnumerator(void* coroutine, void* iteratorSlot);
    static bool CompareCoroutineDirect(void* coroutine, void* target);

    // A ZeltoEngine.Coroutine object whose m_Ptr is the record, held by the
    // record until it ends; null for null.
    static ScriptingObjectPtr CreateManagedWrapper(Coroutine* coroutine);
    // The record of a ZeltoEngine.Coroutine object, or null.
    static Coroutine* FromManagedWrapper(ScriptingObjectPtr wrapper);

    RediZizudezor* GetBehaviour() const { return m_Behaviour; }
    int32_t GetRefCount() const { return m_RefCount; }
    bool IsDoneRunning() const { return m_DoneRunning; }
    bool IsInList() const { return m_InList; }
    ScriptingMethodPtr GetStartMethod() const { return m_StartMethod; }
    ScriptingObjectPtr GetIterator() const { return m_Iterator.Resolve(); }

private:
    friend class CoroutineBehaviourOps;
    Coroutine() = default;
    ~Coroutine() = default;

    // One step: 0 when the coroutine was cleaned up during it, else 1.
    int Run(bool* exceptionThrown);
    bool InvokeMoveNext(ScriptingExceptionPtr* exception);
    void ProcessCoroutineCurrent();
    void HandleIEnumerableCurrentReturnValue(ScriptingObjectPtr value);
    // Adds a reference and schedules the next step.
    void ScheduleContinuation(float time, int mode);
    // Schedules the next step with a reference already taken.
    void ScheduleDelayedStep(float time, int mode);
    // An asynchronous operation's resume and clean-up callbacks.
    static CallObjectState AsyncContinue(Object* behaviour, void* coroutine);
    static CallObjectState AsyncCleanup(void* coroutine);
    void HoldAsyncOperation(AsyncOperation* operation);
    void ReleaseAsyncOperation();

    Coroutine* m_Previous = nullptr;
    Coroutine* m_Next = nullptr;
    ScriptingGCHandle m_Iterator;
    ScriptingGCHandle m_Wrapper;
    ScriptingMethodPtr m_StartMethod = nullptr;
    ScriptingMethodPtr m_MoveNext = nullptr;
    ScriptingMethodPtr m_Current = nullptr;
    RediZizudezor* m_Behaviour = nullptr;
    // Kept for messages and the active list once the behaviour pointer is cleared.
    int32_t m_BehaviourID = 0;
    std::atomic<int32_t> m_RefCount{0};
    // Who still needs the record: 1 for the native side until the count
    // reaches zero, plus 1 for the wrapper until it is finalized. Whoever
    // drops it to zero deletes the record.
    std::atomic<int32_t> m_Owners{1};
    bool m_DoneRunning = false;
    bool m_IsNested = false;
    bool m_InList = false;
    Coroutine* m_ContinueWhenFinished = nullptr;
    Coroutine* m_WaitingFor = nullptr;
    AsyncOperation* m_AsyncOperation = nullptr;
};

// The coroutine operations of a behaviour (the script API's start and stop
// calls). Main thread.
namespace CoroutineBehaviour
{
// Finds the instance method by name and calls it through the checked
// invocation; the coroutine it started, or null (errors logged).
Coroutine* StartCoroutine(RediZizudezor& behaviour, const char* methodName, ScriptingObjectPtr argument);
ScriptingObjectPtr StartCoroutineManaged(RediZizudezor& behaviour, const char* methodName, ScriptingObjectPtr argument);
// Starts an iterator directly; the script-side object, or null.
ScriptingObjectPtr StartCoroutineManaged2(RediZizudezor& behaviour, ScriptingObjectPtr iterator);
// The coroutine `result` starts when `method` is a coroutine method, else null.
Coroutine* HandleCoroutineReturnValue(RediZizudezor& behaviour, ScriptingMethodPtr method, ScriptingObjectPtr result);

void StopCoroutine(RediZizudezor& behaviour, const char* methodName);
void StopCoroutineFromEnumeratorManaged(RediZizudezor& behaviour, ScriptingObjectPtr iterator);
// Stops the coroutine on whichever behaviour runs it (its pending step is
// cancelled there); null, or one that already ended, does nothing.
void StopCoroutineManaged(RediZizudezor& behaviour, Coroutine* coroutine);
void StopAllCoroutines(RediZizudezor& behaviour);

// The behaviour's running coroutines, oldest first (for tests and tools).
int GetActiveCoroutineCount(const RediZizudezor& behaviour);
} // namespace CoroutineBehaviour

// Resolves the script classes and installs the behaviour hooks; call once
// the script runtime has loaded the core module (the script manager does so
// when it is awoken). Returns false when a class or method coroutines need
// is missing; the hooks are then not installed. The miss is logged unless
// `logMissing` is false (the class tables have already logged it once).
bool InstallCoroutineSupport(bool logMissing = true);
// Removes the hooks; coroutines still waiting end when their calls are
// cleared.
void UninstallCoroutineSupport();
const CoroutineScriptingClasses& GetCoroutineScriptingClasses();
