#pragma once
// DelayedCallManager: runs callbacks on engine objects after a delay, once or
// repeatedly, in the steps of the frame their mode selects. Script
// invocations, coroutine resumption, a script component's delayed first call
// and delayed destruction are built on it.
//
// Records are kept sorted by due time (equal times in scheduling order), so
// an update stops at the first record that is not due. A call scheduled while
// an update runs waits for the next update. A callback may schedule or cancel
// any record, itself included.
//
// Repeating calls: a repeat rate must be greater than zero (anything else is
// refused with an error, and the record's cleanup runs at once). A repeating
// call runs at most once per update: after a pause longer than its interval it
// runs once and its next due time skips the missed repetitions, keeping its
// phase, instead of replaying them all in one frame.
//
// A record does not keep its object alive: when the object is no longer
// loaded the record is dropped and its cleanup runs.
//
// Ownership: the manager owns its records; a record's cleanup releases its
// user data. Threads: main thread only; nothing is locked.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameManager.h"

#include <cstddef>
#include <cstdint>
#include <set>

// The std allocator interface over the engine's labelled allocation, so the
// manager's ordered set charges its records to a memory label.
template<class T>
struct DelayedCallAllocator
{
    typedef T value_type;
    DelayedCallAllocator() = default;
    template<class U>
    DelayedCallAllocator(const DelayedCallAllocator<U>&) {}
    T* allocate(size_t count)
    {
        void* storage = ZELTO_MALLOC(kMemManager, count * sizeof(T));
        if (storage == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(storage);
    }
    void deallocate(T* pointer, size_t) { ZELTO_FREE(kMemManager, pointer); }
    template<class U>
    bool operator==(const DelayedCallAllocator<U>&) const { return true; }
    template<class U>
    bool operator!=(const DelayedCallAllocator<U>&) const { return false; }
};

class DelayedCallManager : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(DelayedCallManager, GlobalGameManager)
public:
    enum DelayedCallMode : int32_t
    {
        // Runs in fixed steps; the time base is the fixed-step time.
        kRunFixedFrameRate = 1,
        // Runs in frame steps; the time base is the frame time.
        kRunDynamicFrameRate = 2,
        kRunStartupFrame = 4,
        // Not before the frame after the one it was scheduled in.
        kNotBeforeNextFrame = 8,
        kAfterSceneLoad = 16,
        kEndOfFrame = 32,
        // Still runs when the manager is cleared.
        kRunOnClear = 64,
    };
    // A callback's result: kCallObjectCleanup asks a one-shot record's cleanup
    // to run after the call.
    enum CallObjectState : int32_t
    {
        kCallObjectDone = 0,
        kCallObjectCleanup = 1,
    };
    typedef CallObjectState DelayedCall(Object* object, void* userData);
    typedef void CleanupUserData(void* userData);
    typedef bool ShouldCancelCall(void* recordUserData, void* cancelUserData);

    DelayedCallManager(MemLabelId label, ObjectCreationMode mode);
    ~DelayedCallManager() override { ThreadedCleanup(); }

    // Schedules `callback` for `object` after `delay` seconds; a repeat rate
    // of 0 runs it once, a positive one repeats it. A negative or non-finite
    // rate, a NaN delay or a null callback is refused with an error and the
    // cleanup runs at once; returns whether the call was scheduled.
    bool CallDelayed(DelayedCall* callback, Object* object, float delay, void* userData, float repeatRate,
                     CleanupUserData* cleanup, int mode);
    // The repeating form for callers whose repeat rate comes from outside
    // (script invocations): a rate of 0 or below is refused with an error.
    bool CallRepeating(DelayedCall* callback, Object* object, float delay, void* userData, float repeatRate,
                       CleanupUserData* cleanup, int mode);

    // Removes every record of `object` with `callback` that `match` accepts
    // (all of them when `match` is null), running their cleanups.
    void CancelCallDelayed(int32_t objectInstanceID, DelayedCall* callback, ShouldCancelCall* match, void* userData);
    // Removes every record of `object` whose callback is either one.
    void CancelCallDelayed2(int32_t objectInstanceID, DelayedCall* callbackA, DelayedCall* callbackB);
    bool HasDelayedCall(int32_t objectInstanceID, DelayedCall* callback, ShouldCancelCall* match, void* userData) const;

    // Runs the due records whose mode shares a bit with `modeMask`.
    void Update(int modeMask);
    // Empties the manager: records with kRunOnClear whose object is loaded are
    // called first; every record's cleanup runs.
    void ClearAll();
    size_t GetRecordCount() const { return m_CallObjects.size(); }

    void MainThreadCleanup() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    struct Callback
    {
        double time;
        int64_t frame;
        float repeatRate;
        bool repeat;
        void* userData;
        DelayedCall* callback;
        CleanupUserData* cleanup;
        int32_t objectInstanceID;
        int32_t mode;
        int32_t timeStamp;

        // Equal times keep insertion order: the set inserts after equal keys.
        bool operator<(const Callback& other) const { return time < other.time; }
    };
    typedef std::multiset<Callback, std::less<Callback>, DelayedCallAllocator<Callback> > Container;

    bool Schedule(DelayedCall* callback, Object* object, float delay, void* userData, float repeatRate,
                  CleanupUserData* cleanup, int mode);
    // Removes every record the predicate accepts, then runs their cleanups.
    template<class Predicate>
    void RemoveWhere(Predicate predicate);
    // Removes a record, first moving the running update past it.
    Container::iterator Remove(Container::iterator it);
    void ThreadedCleanup() {}

    Container m_CallObjects;
    Container::iterator m_NextIterator;
    int32_t m_TimeUpdate;
};

// The manager in its context slot, or null when none exists.
DelayedCallManager* GetDelayedCallManagerPtr();
DelayedCallManager& GetDelayedCallManager();
