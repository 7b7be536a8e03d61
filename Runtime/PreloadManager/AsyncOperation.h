#pragma once
// Asynchronous operations: the reference-counted records that script code
// awaits and that the preload manager runs in two halves, Perform on the
// loading thread and integration on the main thread.
//
// Ownership: an operation is allocated under a memory label (ZELTO_NEW) and
// starts with one reference, its creator's. Every holder (the creator, each
// preload queue, a script wrapper) releases its own reference with Release;
// whoever drops the count to 0 destroys the operation and frees it under its
// label. Never delete an operation directly.
//
// Threads: reference counting is thread-safe. Coroutine and script-object
// calls, integration and SetPriority are main-thread calls; Perform runs on
// the loading thread. Nothing here throws.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include <atomic>
#include <cstdint>

class Object;
// What a coroutine callback reports; its values belong to the coroutine
// system, which defines the enumeration.
enum CallObjectState : int;

// What an operation needs of the script runtime beyond the back end's GC
// handles and invocation. The script runtime installs them when it starts;
// until then no script object can be bound and none is notified.
struct AsyncOperationScriptingHooks
{
    // A strong collector handle on the object; ScriptingGCHandle::kInvalid
    // for null.
    uint64_t (*acquireStrongGCHandle)(ScriptingObjectPtr object);
    // ZeltoEngine.AsyncOperation's method "InvokeCompletionEvent".
    ScriptingMethodPtr invokeCompletionEvent;
};
// Installs the hooks (copied); null removes them.
void SetAsyncOperationScriptingHooks(const AsyncOperationScriptingHooks* hooks);

class AsyncOperation
{
public:
    typedef CallObjectState (*CoroutineCallback)(Object* behaviour, void* userData);
    typedef CallObjectState (*CoroutineCleanupCallback)(void* userData);

    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    // Adds one reference.
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the operation and frees it
    // under its label. The caller must not touch the operation afterwards.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    virtual bool IsDone() const = 0;
    virtual float GetProgress() const = 0;
    virtual int GetPriority() const { return 0; }
    virtual void SetPriority(int priority) { (void)priority; }
    virtual bool GetAllowSceneActivation() const { return true; }
    virtual void SetAllowSceneActivation(bool allow) { (void)allow; }
    // Resumes a coroutine waiting on the operation (when its behaviour is
    // still alive), then tells the bound script object through its
    // "InvokeCompletionEvent" and drops the binding. Main thread, once the
    // operation is done.
    virtual void InvokeCoroutine();

    // Set by the coroutine system when a script coroutine yields on the
    // operation. The cleanup callback always comes with the callback.
    void SetCoroutineCallback(CoroutineCallback callback, Object* behaviour, void* userData, CoroutineCleanupCallback cleanup);
    // Stores the behaviour's instance ID (0 for null); it is resolved again
    // when the coroutine is resumed, so a destroyed behaviour is skipped.
    void SetCoroutineBehaviour(Object* behaviour);
    int32_t GetCoroutineBehaviour() const { return m_CoroutineBehaviour; }
    bool HasCoroutineCallback() const { return m_CoroutineCallback != nullptr; }
    // Drops a waiting coroutine without resuming it: its cleanup runs once.
    void CleanupCoroutine();

    // Binds the script-side wrapper with a strong handle (replacing any
    // previous binding); null just clears it.
    void SetCachedScriptingObject(ScriptingObjectPtr object);
    void ClearCachedScriptingObject();
    bool HasCachedScriptingObject() const { return m_CachedScriptingObject != ScriptingGCHandle::kInvalid; }

protected:
    explicit AsyncOperation(MemLabelId label);
    // Releases the script binding. Runs only through Release.
    virtual ~AsyncOperation();

private:
    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount;
    CoroutineCallback m_CoroutineCallback;
    CoroutineCleanupCallback m_CoroutineCleanupCallback;
    void* m_CoroutineUserData;
    int32_t m_CoroutineBehaviour;
    uint64_t m_CachedScriptingObject;
};

// An operation run by the preload manager. Status moves 0 (queued) → 1
// (performed, set by the loading thread after Perform returned) → 2 (done,
// set by the main thread after IntegrateMainThread), never back.
class PreloadManagerOperation : public AsyncOperation
{
public:
    enum Status : int32_t { kQueued = 0, kPerformed = 1, kDone = 2 };

    bool IsDone() const override { return GetStatus() == kDone; }
    float GetProgress() const override { return m_Progress.load(std::memory_order_relaxed); }
    int GetPriority() const override { return m_Priority.load(std::memory_order_relaxed); }
    void SetPriority(int priority) override { m_Priority.store(priority, std::memory_order_relaxed); }

    // Final timings in milliseconds: perform, IntegrateMainThread, the sum of
    // the time-sliced passes, and perform start to completion.
    virtual void SetFinalTiming(float performMs, float integrateMainThreadMs, float timeSlicedMs, float totalMs);
    // The loading thread's half.
    virtual void Perform() = 0;
    // Main thread, possibly while Perform still runs; spends about budgetMs
    // and returns true once the time-sliced part is finished.
    virtual bool IntegrateTimeSliced(int budgetMs);
    // Main thread, once, after Perform and the time-sliced part.
    virtual void IntegrateMainThread() = 0;
    // True makes the next frame wait for every queued operation.
    virtual bool MustCompleteNextFrame() { return false; }
    // False keeps the loading thread waiting after Perform until the main
    // thread has integrated this operation.
    virtual bool GetAllowParallelExecution() { return true; }
    virtual const char* GetDebugName() { return ""; }

    int32_t GetStatus() const { return m_Status.load(std::memory_order_seq_cst); }

protected:
    explicit PreloadManagerOperation(MemLabelId label);
    ~PreloadManagerOperation() override = default;

    void SetProgress(float progress) { m_Progress.store(progress, std::memory_order_relaxed); }
    // The progress field itself, for loaders that report into it directly.
    std::atomic<float>& GetProgressField() { return m_Progress; }

private:
    friend class PreloadManager;

    std::atomic<int32_t> m_Status;
    int64_t m_PerformStart;
    int64_t m_TimeSlicedIntegrationTotal;
    int64_t m_PerformDuration;
    std::atomic<int32_t> m_Priority;
    // The loading thread writes the progress once per object read while the
    // main thread reads the status and adds to the time-sliced total every
    // step: the padding keeps the progress on a cache line of its own, so
    // the two threads do not take one line from each other on every object.
    [[maybe_unused]] char m_ProgressPaddingBefore[64];
    std::atomic<float> m_Progress;
    [[maybe_unused]] char m_ProgressPaddingAfter[64];
    // What the loading thread was told by GetAllowParallelExecution, so that
    // the main thread signals exactly when the loading thread waits.
    bool m_AllowParallelExecution;
};
