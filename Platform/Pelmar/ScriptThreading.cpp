// Monitors and thread-static fields of the core library.
#include "Platform/Pelmar/ScriptThreading.h"

#include "Platform/Pelmar/Metadata.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pelmar
{
// ---- Monitors ----------------------------------------------------------------

namespace
{
// A thread in Monitor.Wait, on its own stack. A pulse goes to the thread
// that has waited longest, by name: a count of pending pulses would let a
// thread that starts waiting after the pulse take it, and leave the one it
// was meant for asleep.
struct MonitorSleeper
{
    MonitorSleeper* next = nullptr;
    bool pulsed = false;
};

// A monitor. A record stays with its object after the last holder leaves,
// so that locking the same object every frame allocates nothing; idle
// records are swept out when the table has grown, which bounds it by the
// objects locked at one time. The collector never has to know about them:
// a held object is reachable from its holder, and an idle record of a dead
// object is only found again by an object at the same address, for which
// it is as good as new.
struct MonitorRecord
{
    std::thread::id owner;
    uint32_t recursion = 0;
    uint32_t waiters = 0;  // threads waiting to enter
    uint32_t sleepers = 0; // threads in Wait, pulsed or not
    MonitorSleeper* firstUnpulsed = nullptr; // in the order they began waiting
    MonitorSleeper* lastUnpulsed = nullptr;
    std::condition_variable released;
    std::condition_variable pulsed;

    bool Idle() const { return recursion == 0 && waiters == 0 && sleepers == 0; }
    void Enqueue(MonitorSleeper* sleeper)
    {
        (lastUnpulsed ? lastUnpulsed->next : firstUnpulsed) = sleeper;
        lastUnpulsed = sleeper;
    }
    // Takes a sleeper that timed out off the queue.
    void Unlink(MonitorSleeper* sleeper)
    {
        MonitorSleeper* previous = nullptr;
        for (MonitorSleeper* s = firstUnpulsed; s; previous = s, s = s->next)
            if (s == sleeper)
            {
                (previous ? previous->next : firstUnpulsed) = s->next;
                if (lastUnpulsed == s)
                    lastUnpulsed = previous;
                return;
            }
    }
    bool PulseFirst()
    {
        MonitorSleeper* sleeper = firstUnpulsed;
        if (!sleeper)
            return false;
        firstUnpulsed = sleeper->next;
        if (!firstUnpulsed)
            lastUnpulsed = nullptr;
        sleeper->next = nullptr;
        sleeper->pulsed = true;
        return true;
    }
};

// One table lock for every monitor: taking and giving back a monitor is a
// lookup under it, and the system locks few objects.
struct MonitorTable
{
    static constexpr size_t kMinimumSweepSize = 64;

    std::mutex mutex;
    std::unordered_map<PelmarObject*, MonitorRecord*> records;
    std::vector<MonitorRecord*> pool; // swept records, reused
    size_t sweepSize = kMinimumSweepSize;

    MonitorRecord* Find(PelmarObject* obj)
    {
        if (const auto found = records.find(obj); found != records.end())
            return found->second;
        if (records.size() >= sweepSize)
            Sweep();
        MonitorRecord* record = nullptr;
        if (pool.empty())
            record = new MonitorRecord;
        else
        {
            record = pool.back();
            pool.pop_back();
        }
        records.emplace(obj, record);
        return record;
    }
    void Sweep()
    {
        for (auto it = records.begin(); it != records.end();)
        {
            if (it->second->Idle())
            {
                pool.push_back(it->second);
                it = records.erase(it);
            }
            else
                ++it;
        }
        sweepSize = std::max(kMinimumSweepSize, records.size() * 2);
    }
    ~MonitorTable()
    {
        for (auto& [obj, record] : records)
            delete record;
        for (MonitorRecord* record : pool)
            delete record;
    }
};

MonitorTable& Monitors()
{
    static MonitorTable table;
    return table;
}

void CheckObject(PelmarObject* obj)
{
    if (!obj)
        pelmar_raise_exception(pelmar_get_exception_argument_null("obj"));
}

// Timeouts in milliseconds: -1 waits without end.
void CheckTimeout(int32_t millisecondsTimeout)
{
    if (millisecondsTimeout < -1)
        Throw("ArgumentOutOfRangeException", "Number must be either non-negative and less than or equal to "
                                             "Int32.MaxValue or -1.");
}

// Takes the record for the calling thread, `recursion` times.
void Acquire(std::unique_lock<std::mutex>& lock, MonitorRecord* record, uint32_t recursion)
{
    ++record->waiters; // keeps the record from being swept while waiting
    record->released.wait(lock, [record] { return record->recursion == 0; });
    --record->waiters;
    record->owner = std::this_thread::get_id();
    record->recursion = recursion;
}

// The record of a monitor the calling thread holds, or null.
MonitorRecord* HeldRecord(MonitorTable& table, PelmarObject* obj)
{
    const auto found = table.records.find(obj);
    return found != table.records.end() && found->second->recursion > 0 &&
                   found->second->owner == std::this_thread::get_id()
               ? found->second
               : nullptr;
}

// The record of a monitor the calling thread holds;
// System.Threading.SynchronizationLockException, raised with the table
// unlocked, when it holds none.
MonitorRecord* HeldRecordOrThrow(std::unique_lock<std::mutex>& lock, MonitorTable& table, PelmarObject* obj)
{
    if (MonitorRecord* record = HeldRecord(table, obj))
        return record;
    lock.unlock();
    Throw("System.Threading", "SynchronizationLockException",
          "Object synchronization method was called from an unsynchronized block of code.");
}
} // namespace

void MonitorEnter(PelmarObject* obj)
{
    CheckObject(obj);
    MonitorTable& table = Monitors();
    std::unique_lock<std::mutex> lock(table.mutex);
    MonitorRecord* record = table.Find(obj);
    if (record->recursion > 0 && record->owner == std::this_thread::get_id())
    {
        ++record->recursion;
        return;
    }
    Acquire(lock, record, 1);
}

bool MonitorWait(PelmarObject* obj, int32_t millisecondsTimeout)
{
    CheckObject(obj);
    CheckTimeout(millisecondsTimeout);
    MonitorTable& table = Monitors();
    std::unique_lock<std::mutex> lock(table.mutex);
    MonitorRecord* record = HeldRecordOrThrow(lock, table, obj);
    // Give the monitor up entirely, sleep until pulsed, take it back as held.
    const uint32_t recursion = record->recursion;
    record->recursion = 0;
    record->owner = std::thread::id();
    if (record->waiters > 0)
        record->released.notify_one();
    MonitorSleeper self;
    record->Enqueue(&self);
    ++record->sleepers;
    const auto wasPulsed = [&self] { return self.pulsed; };
    if (millisecondsTimeout < 0)
        record->pulsed.wait(lock, wasPulsed);
    else if (!record->pulsed.wait_for(lock, std::chrono::milliseconds(millisecondsTimeout), wasPulsed))
        record->Unlink(&self);
    --record->sleepers;
    Acquire(lock, record, recursion);
    return self.pulsed;
}

void MonitorPulse(PelmarObject* obj, bool all)
{
    CheckObject(obj);
    MonitorTable& table = Monitors();
    std::unique_lock<std::mutex> lock(table.mutex);
    MonitorRecord* record = HeldRecordOrThrow(lock, table, obj);
    bool any = false;
    while (record->PulseFirst())
    {
        any = true;
        if (!all)
            break;
    }
    // Every sleeper shares the condition; only the pulsed ones find their
    // flag set, so all are woken to let the right one see it.
    if (any)
        record->pulsed.notify_all();
}

void MonitorExit(PelmarObject* obj)
{
    CheckObject(obj);
    MonitorTable& table = Monitors();
    std::unique_lock<std::mutex> lock(table.mutex);
    MonitorRecord* record = HeldRecordOrThrow(lock, table, obj);
    if (--record->recursion == 0)
    {
        record->owner = std::thread::id();
        if (record->waiters > 0)
            record->released.notify_one();
    }
}

bool MonitorIsEntered(PelmarObject* obj)
{
    CheckObject(obj);
    MonitorTable& table = Monitors();
    std::lock_guard<std::mutex> lock(table.mutex);
    return HeldRecord(table, obj) != nullptr;
}

// ---- Manual-reset events -----------------------------------------------------

void ManualResetEventSet(PelmarManualResetEvent* event)
{
    if (!event)
        ThrowNullReference();
    MonitorLock lock(&event->object);
    event->signaled = true;
    MonitorPulse(&event->object, true);
}

void ManualResetEventReset(PelmarManualResetEvent* event)
{
    if (!event)
        ThrowNullReference();
    MonitorLock lock(&event->object);
    event->signaled = false;
}

bool ManualResetEventWaitOne(PelmarManualResetEvent* event, int32_t millisecondsTimeout)
{
    if (!event)
        ThrowNullReference();
    CheckTimeout(millisecondsTimeout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millisecondsTimeout);
    MonitorLock lock(&event->object);
    while (!event->signaled)
    {
        if (millisecondsTimeout < 0)
        {
            MonitorWait(&event->object, -1);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0 || !MonitorWait(&event->object, static_cast<int32_t>(left.count())))
            return event->signaled;
    }
    return true;
}

int32_t CurrentManagedThreadId()
{
    static std::atomic<int32_t> s_Next{1};
    thread_local const int32_t t_Id = s_Next.fetch_add(1, std::memory_order_relaxed);
    return t_Id;
}

// ---- Thread statics ----------------------------------------------------------

namespace
{
std::atomic<uint32_t> g_NextThreadStatic{0};

uint64_t RunningGeneration()
{
    RuntimeState* runtime = g_Runtime;
    return runtime ? runtime->generation : 0;
}

// One thread's values. A strong handle keeps each value alive; the handle
// belongs to the runtime that was running when it was made (a value of an
// earlier runtime reads as null and its handle is gone with that heap).
struct ThreadValues
{
    struct Entry
    {
        PelmarObject* target = nullptr;
        uint32_t handle = 0;
        uint64_t generation = 0;
    };
    std::vector<Entry> entries;

    ~ThreadValues()
    {
        const uint64_t generation = RunningGeneration();
        for (const Entry& entry : entries)
            if (entry.handle && entry.generation == generation)
                pelmar_gchandle_free(entry.handle);
    }
};

ThreadValues& CurrentThreadValues()
{
    thread_local ThreadValues values;
    return values;
}
} // namespace

ThreadStaticSlot::ThreadStaticSlot() : m_Index(g_NextThreadStatic.fetch_add(1, std::memory_order_relaxed)) {}

PelmarObject* ThreadStaticSlot::Get() const
{
    const ThreadValues& values = CurrentThreadValues();
    if (m_Index >= values.entries.size())
        return nullptr;
    const ThreadValues::Entry& entry = values.entries[m_Index];
    return entry.target && entry.generation == RunningGeneration() ? entry.target : nullptr;
}

void ThreadStaticSlot::Set(PelmarObject* value) const
{
    ThreadValues& values = CurrentThreadValues();
    if (m_Index >= values.entries.size())
        values.entries.resize(m_Index + 1);
    ThreadValues::Entry& entry = values.entries[m_Index];
    const uint64_t generation = RunningGeneration();
    if (entry.handle && entry.generation == generation)
        pelmar_gchandle_free(entry.handle);
    entry = {};
    if (!value)
        return;
    entry.handle = pelmar_gchandle_new(value, 0);
    if (!entry.handle)
        Throw("OutOfMemoryException", "Out of handles for thread-static values.");
    entry.target = value;
    entry.generation = generation;
}
} // namespace pelmar
