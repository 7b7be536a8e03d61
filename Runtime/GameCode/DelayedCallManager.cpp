/*
 * Turns delays into absolute due times and runs the records from a sorted set that user code may
 * change during the walk. Both public scheduling calls validate the repeat rate and then go
 * through Schedule. Update keeps its next position in m_NextIterator, and records are erased
 * through Remove, which moves that position off a record about to vanish. m_TimeUpdate numbers the
 * updates; a record stamped with the current number is passed over. User code runs only after the
 * data it needs has been copied out of a record being removed.
 */
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <cmath>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(DelayedCallManager)
ZELTO_REGISTER_CLASS(DelayedCallManager, "DelayedCallManager", "", 98, kTypeNoFlags)

DelayedCallManager* GetDelayedCallManagerPtr()
{
    return static_cast<DelayedCallManager*>(GetManagerPtrFromContext(ManagerContext::kDelayedCallManager));
}

DelayedCallManager& GetDelayedCallManager()
{
    // Requires an existing manager; code that may run without one uses the pointer form.
    return *GetDelayedCallManagerPtr();
}

DelayedCallManager::DelayedCallManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_TimeUpdate(0)
{
    // The end position means that no update is walking, so Remove never finds it equal to a real
    // record.
    m_NextIterator = m_CallObjects.end();
}

namespace
{
    // Logs why a call is not scheduled and releases its user data, which the
    // caller handed over with the call.
    bool Refuse(Object* object, DelayedCallManager::CleanupUserData* cleanup, void* userData, const char* format, double value)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, object != nullptr ? object->GetInstanceID() : 0, format, value);
        if (cleanup != nullptr)
            cleanup(userData);
        // False also means that a supplied cleanup has already run, so the caller must not release
        // the user data again.
        return false;
    }
}

bool DelayedCallManager::CallDelayed(DelayedCall* callback, Object* object, float delay, void* userData, float repeatRate,
                                     CleanupUserData* cleanup, int mode)
{
    // The negated comparison also catches NaN, for which every ordered comparison is false;
    // isfinite catches infinity. A rate of 0 passes and gives a one-shot call.
    if (!(repeatRate >= 0.0f) || !std::isfinite(repeatRate))
        return Refuse(object, cleanup, userData,
                      "A delayed call's repeat rate must be 0 (no repeat) or a positive number of seconds, not %f; the call is not scheduled.",
                      double(repeatRate));
    return Schedule(callback, object, delay, userData, repeatRate, cleanup, mode);
}

bool DelayedCallManager::CallRepeating(DelayedCall* callback, Object* object, float delay, void* userData, float repeatRate,
                                       CleanupUserData* cleanup, int mode)
{
    if (!(repeatRate > 0.0f) || !std::isfinite(repeatRate))
        return Refuse(object, cleanup, userData,
                      "A repeating call's repeat rate must be greater than 0 seconds, not %f; the call is not scheduled.",
                      double(repeatRate));
    return Schedule(callback, object, delay, userData, repeatRate, cleanup, mode);
}

bool DelayedCallManager::Schedule(DelayedCall* callback, Object* object, float delay, void* userData, float repeatRate,
                                  CleanupUserData* cleanup, int mode)
{
    // A NaN delay would break the set's ordering.
    if (std::isnan(delay) || callback == nullptr)
        return Refuse(object, cleanup, userData, "A delayed call needs a callback and a delay that is a number (delay %f); the call is not scheduled.",
                      double(delay));
    const TimeManager& clock = GetTimeManager();
    // With both step bits set the earlier clock is the base: fixed time 9.98 and frame time 10.0
    // give 9.98. A negative delay is accepted and yields a due time before the base.
    double base;
    if (mode & kRunFixedFrameRate)
        base = (mode & kRunDynamicFrameRate) ? std::min(clock.GetFixedTime(), clock.GetFrameTime()) : clock.GetFixedTime();
    else if (mode & kRunDynamicFrameRate)
        base = clock.GetFrameTime();
    else
        base = clock.GetCurTime();

    Callback record;
    record.time = base + double(delay);
    // With the flag, a call scheduled in frame 41 carries 42; otherwise -1 lets the frame test in
    // Update pass at once.
    record.frame = (mode & kNotBeforeNextFrame) ? clock.GetFrameCount() + 1 : -1;
    record.repeatRate = repeatRate;
    record.repeat = repeatRate != 0.0f;
    record.userData = userData;
    record.callback = callback;
    record.cleanup = cleanup;
    record.objectInstanceID = object != nullptr ? object->GetInstanceID() : 0;
    record.mode = mode;
    // Inside an update the counter has already advanced, so a callback's new record carries the
    // running number, say 7, and waits for update 8. A record added between updates 7 and 8 also
    // carries 7 and can run in 8.
    record.timeStamp = m_TimeUpdate;
    m_CallObjects.insert(record);
    return true;
}

DelayedCallManager::Container::iterator DelayedCallManager::Remove(Container::iterator it)
{
    // Must come before the erase, which invalidates the iterator. If A is running, B is next and A
    // cancels B, the walk goes on with the record after B.
    if (it == m_NextIterator)
        ++m_NextIterator;
    return m_CallObjects.erase(it);
}

namespace
{
    struct PendingCleanup
    {
        DelayedCallManager::CleanupUserData* cleanup;
        void* userData;
    };
}

template<class Predicate>
void DelayedCallManager::RemoveWhere(Predicate predicate)
{
    // Cleanups run after the removals, so a cleanup that cancels records of
    // its own never meets a half-walked set.
    dynamic_array<PendingCleanup> cleanups(kMemTempAlloc);
    for (Container::iterator it = m_CallObjects.begin(); it != m_CallObjects.end();)
    {
        if (predicate(*it))
        {
            if (it->cleanup != nullptr)
                cleanups.push_back(PendingCleanup{it->cleanup, it->userData});
            it = Remove(it);
        }
        else
            ++it;
    }
    for (const PendingCleanup& pending : cleanups)
        pending.cleanup(pending.userData);
}

void DelayedCallManager::CancelCallDelayed(int32_t objectInstanceID, DelayedCall* callback, ShouldCancelCall* match, void* userData)
{
    RemoveWhere([&](const Callback& record) {
        return record.objectInstanceID == objectInstanceID && record.callback == callback &&
               (match == nullptr || match(record.userData, userData));
    });
}

void DelayedCallManager::CancelCallDelayed2(int32_t objectInstanceID, DelayedCall* callbackA, DelayedCall* callbackB)
{
    RemoveWhere([&](const Callback& record) {
        return record.objectInstanceID == objectInstanceID && (record.callback == callbackA || record.callback == callbackB);
    });
}

// Also sees records that are not yet due. During its own callback a one-shot record is already
// gone, while a repeating one has its next repetition in the set.
bool DelayedCallManager::HasDelayedCall(int32_t objectInstanceID, DelayedCall* callback, ShouldCancelCall* match, void* userData) const
{
    for (const Callback& record : m_CallObjects)
        if (record.objectInstanceID == objectInstanceID && record.callback == callback &&
            (match == nullptr || match(record.userData, userData)))
            return true;
    return false;
}

void DelayedCallManager::Update(int modeMask)
{
    ManagedTempMemScope scope(true);
    const TimeManager& clock = GetTimeManager();
    const double now = clock.GetCurTime();
    const int64_t frameNow = clock.GetFrameCount();
    ++m_TimeUpdate;

    Container::iterator it = m_CallObjects.begin();
    while (it != m_CallObjects.end() && it->time <= now)
    {
        // Stored before any user code runs, so that Remove can correct it if a callback cancels
        // the following record.
        m_NextIterator = std::next(it);
        // This reference dies with Remove, so each branch below copies what it still needs first.
        const Callback& record = *it;
        // A due record that fails one of these tests stays in the set; a fixed-step record, for
        // example, is left alone by an update that runs frame steps only.
        if ((record.mode & modeMask) != 0 && record.timeStamp != m_TimeUpdate && frameNow >= record.frame)
        {
            Object* object = Object::IDToPointer(record.objectInstanceID);
            if (object == nullptr)
            {
                const PendingCleanup pending{record.cleanup, record.userData};
                Remove(it);
                if (pending.cleanup != nullptr)
                    pending.cleanup(pending.userData);
            }
            else if (record.repeat)
            {
                Callback next = record;
                next.time = record.time + double(record.repeatRate);
                // Due at 10.0 with rate 0.5 and now 11.2: the next time is first 10.5, floor(0.7 /
                // 0.5) + 1 gives 2 missed repetitions, and the result is 11.5.
                if (next.time <= now)
                {
                    // Behind by more than one interval (a long frame or a
                    // pause): skip the missed repetitions, keeping the phase.
                    const double missed = std::floor((now - next.time) / double(record.repeatRate)) + 1.0;
                    next.time += missed * double(record.repeatRate);
                    // Rounding can leave the sum at or before now; the phase is then given up for
                    // one interval from now.
                    if (next.time <= now)
                        next.time = now + double(record.repeatRate);
                }
                if (next.mode & kNotBeforeNextFrame)
                    next.frame = frameNow + 1;
                // Never again in this update, whatever its time.
                next.timeStamp = m_TimeUpdate;
                Remove(it);
                // Inserted before the call so that the callback can cancel its own repetition. The
                // cleanup then runs inside the callback, which must not use its user data
                // afterwards.
                m_CallObjects.insert(next);
                // The result is ignored: a repeating record's cleanup waits until it is cancelled,
                // cleared or loses its object.
                next.callback(object, next.userData);
            }
            else
            {
                const Callback once = record;
                Remove(it);
                // Any other result leaves the user data to the callback, and the cleanup does not
                // run.
                if (once.callback(object, once.userData) == kCallObjectCleanup && once.cleanup != nullptr)
                    once.cleanup(once.userData);
            }
        }
        it = m_NextIterator;
    }
    m_NextIterator = m_CallObjects.end();
}

void DelayedCallManager::ClearAll()
{
    // Takes the first record anew each time, because user code may add or cancel records.
    // Additions are cleared too, so a kRunOnClear callback must not reschedule itself
    // unconditionally.
    while (!m_CallObjects.empty())
    {
        const Callback record = *m_CallObjects.begin();
        Remove(m_CallObjects.begin());
        if (record.mode & kRunOnClear)
            if (Object* object = Object::IDToPointer(record.objectInstanceID))
                record.callback(object, record.userData);
        // Unlike in Update, the callback's result does not decide whether the cleanup runs.
        if (record.cleanup != nullptr)
            record.cleanup(record.userData);
    }
    m_NextIterator = m_CallObjects.end();
}

void DelayedCallManager::MainThreadCleanup()
{
    ClearAll();
    Super::MainThreadCleanup();
}
