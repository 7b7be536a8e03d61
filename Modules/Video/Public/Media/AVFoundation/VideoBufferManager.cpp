/*
 * Keeps returned read buffers in one list per size class so that later requests can reuse them.
 * Checkout pops the newest buffer or allocates one, Checkin appends it with age 0, and
 * EvictBuffers, run by a repeating timer, frees those that lay unused too long. A shared atomic
 * count of pooled buffers decides whether the timer exists: CheckEvictionLoop creates or cancels
 * it from that count. A list lock and the eviction lock are not held together, which keeps the two
 * kinds of lock free of any order.
 */
#include "Modules/Video/Public/Media/AVFoundation/VideoBufferManager.h"

#include "Platform/AVPlayback/DispatchQueue.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Threads/SimpleLock.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace
{
    struct UnusedBufferInfo
    {
        void* buffer;
        // Eviction passes survived since the last check-in, not a time.
        int32_t age;
    };

    struct UnusedBufferList
    {
        // Checkin pushes and Checkout pops at the back, so ages do not rise from front to back.
        // EvictBuffers relies on that order.
        std::deque<UnusedBufferInfo> buffers;
        ReadWriteSpinLock lock;
    };

    struct UnusedBufferLists
    {
        UnusedBufferList lists[VideoBufferManager::kClassCount];
    };

    RuntimeStatic<UnusedBufferLists> s_UnusedBufferList(kMemVideo);
    // Checkout and Checkin change it after releasing the list lock, so it can briefly differ from
    // the list sizes, even dip to -1 when a buffer is taken before its Checkin has counted it.
    std::atomic<int32_t> s_UnusedBufferCount{0};

    class ListLock
    {
    public:
        explicit ListLock(UnusedBufferList& list) : m_List(list) { m_List.lock.WriteLock(); }
        ~ListLock() { m_List.lock.WriteUnlock(); }
        ListLock(const ListLock&) = delete;
        ListLock& operator=(const ListLock&) = delete;

    private:
        UnusedBufferList& m_List;
    };

    UnusedBufferList& List(int sizeClass)
    {
        return s_UnusedBufferList->lists[sizeClass];
    }

    // The timer and the lock that serialises starting and stopping it.
    SimpleLock& EvictionLock()
    {
        static SimpleLock* lock = new SimpleLock();
        return *lock;
    }
    std::unique_ptr<avp::TimerSource>& EvictionTimer()
    {
        static std::unique_ptr<avp::TimerSource>* timer = new std::unique_ptr<avp::TimerSource>();
        return *timer;
    }

    // Set by ScopedManualEviction: the timer is wanted but not started.
    bool s_ManualEviction = false;
    // Both flags are read and written under EvictionLock.
    bool s_TimerWanted = false;

    void FreeBuffer(void* buffer)
    {
        ZELTO_FREE(kMemVideo, buffer);
    }
}

int VideoBufferManager::SizeClass(uint64_t size)
{
    if (size > kLargestBuffer)
        return -1;
    int sizeClass = 0;
    // 200000 bytes: 131072 is too small, 262144 holds it, so class 1. The check above ends the
    // loop at class 7 at the latest.
    while ((kSmallestBuffer << sizeClass) < size)
        ++sizeClass;
    return sizeClass;
}

void* VideoBufferManager::Checkout(uint64_t size)
{
    const int sizeClass = SizeClass(size);
    if (sizeClass < 0)
        return ZELTO_MALLOC_ALIGNED(kMemVideo, size, 16);
    UnusedBufferList& list = List(sizeClass);
    void* buffer = nullptr;
    {
        ListLock lock(list);
        if (!list.buffers.empty())
        {
            buffer = list.buffers.back().buffer;
            list.buffers.pop_back();
        }
    }
    if (buffer != nullptr)
    {
        s_UnusedBufferCount.fetch_sub(1, std::memory_order_acq_rel);
        return buffer;
    }
    // Allocates the full class size, not the requested one, because the buffer may next serve any
    // request of its class.
    return ZELTO_MALLOC_ALIGNED(kMemVideo, kSmallestBuffer << sizeClass, 16);
}

void VideoBufferManager::Checkin(void* buffer, uint64_t size)
{
    if (buffer == nullptr)
        return;
    const int sizeClass = SizeClass(size);
    if (sizeClass < 0)
    {
        FreeBuffer(buffer);
        return;
    }
    UnusedBufferList& list = List(sizeClass);
    {
        ListLock lock(list);
        list.buffers.push_back(UnusedBufferInfo{buffer, 0});
    }
    // Only the step from 0 to 1 can need a new timer, so other check-ins skip the eviction lock.
    if (s_UnusedBufferCount.fetch_add(1, std::memory_order_acq_rel) + 1 == 1)
        CheckEvictionLoop();
}

void VideoBufferManager::CheckEvictionLoop()
{
    std::unique_ptr<avp::TimerSource> stopped;
    {
        SimpleLock::AutoLock lock(EvictionLock());
        std::unique_ptr<avp::TimerSource>& timer = EvictionTimer();
        if (s_UnusedBufferCount.load(std::memory_order_acquire) <= 0)
        {
            stopped = std::move(timer);
            s_TimerWanted = false;
        }
        else if (s_ManualEviction)
            s_TimerWanted = true;
        else if (timer == nullptr)
            timer = std::make_unique<avp::TimerSource>(1000000000, [] { EvictBuffers(); });
    }
    // Cancelled outside the lock: a pass that is running may be waiting
    // for it.
    if (stopped != nullptr)
        stopped->Cancel();
}

void VideoBufferManager::EvictBuffers()
{
    std::vector<void*> freed;
    for (int i = 0; i < kClassCount; ++i)
    {
        UnusedBufferList& list = List(i);
        ListLock lock(list);
        const int n = int(list.buffers.size());
        size_t taken = 0;
        // With 12 buffers all of age 2 the limit starts at max(-2, 1) = 1. Four are freed while
        // the threshold climbs from -2 to 2, then 2 <= 2 ends the walk and eight stay. A lone
        // buffer has limit 9 and goes at the eleventh pass, at age 10.
        int threshold = 10 - n;
        for (const UnusedBufferInfo& info : list.buffers)
        {
            if (info.age <= std::max(threshold, 1))
                break;
            freed.push_back(info.buffer);
            s_UnusedBufferCount.fetch_sub(1, std::memory_order_acq_rel);
            ++taken;
            ++threshold;
        }
        list.buffers.erase(list.buffers.begin(), list.buffers.begin() + std::ptrdiff_t(taken));
        for (UnusedBufferInfo& info : list.buffers)
            ++info.age;
    }
    for (void* buffer : freed)
        FreeBuffer(buffer);
    // Checkout does not stop the timer when it takes the last buffer; the next pass does it here.
    if (s_UnusedBufferCount.load(std::memory_order_acquire) == 0)
        CheckEvictionLoop();
}

int32_t VideoBufferManager::GetUnusedBufferCount()
{
    return s_UnusedBufferCount.load(std::memory_order_acquire);
}

size_t VideoBufferManager::GetListSize(int sizeClass)
{
    if (sizeClass < 0 || sizeClass >= kClassCount)
        return 0;
    UnusedBufferList& list = List(sizeClass);
    ListLock lock(list);
    return list.buffers.size();
}

int32_t VideoBufferManager::GetBufferAge(int sizeClass, size_t index)
{
    if (sizeClass < 0 || sizeClass >= kClassCount)
        return -1;
    UnusedBufferList& list = List(sizeClass);
    ListLock lock(list);
    return index < list.buffers.size() ? list.buffers[index].age : -1;
}

bool VideoBufferManager::IsEvictionTimerRunning()
{
    SimpleLock::AutoLock lock(EvictionLock());
    return EvictionTimer() != nullptr || s_TimerWanted;
}

VideoBufferManager::ScopedManualEviction::ScopedManualEviction()
{
    std::unique_ptr<avp::TimerSource> stopped;
    {
        SimpleLock::AutoLock lock(EvictionLock());
        // Set under the same lock that takes the timer, so a concurrent Checkin cannot start
        // another one in between.
        s_ManualEviction = true;
        stopped = std::move(EvictionTimer());
    }
    if (stopped != nullptr)
        stopped->Cancel();
    FreeAllForTesting();
}

VideoBufferManager::ScopedManualEviction::~ScopedManualEviction()
{
    // Emptied while manual mode still holds, so no timer starts on the way out. The flag is a
    // plain bool: scopes must not be nested, as the inner one would end manual mode for both.
    FreeAllForTesting();
    SimpleLock::AutoLock lock(EvictionLock());
    s_ManualEviction = false;
    s_TimerWanted = false;
}

void VideoBufferManager::FreeAllForTesting()
{
    std::vector<void*> freed;
    for (int i = 0; i < kClassCount; ++i)
    {
        UnusedBufferList& list = List(i);
        ListLock lock(list);
        for (const UnusedBufferInfo& info : list.buffers)
        {
            freed.push_back(info.buffer);
            s_UnusedBufferCount.fetch_sub(1, std::memory_order_acq_rel);
        }
        list.buffers.clear();
    }
    for (void* buffer : freed)
        FreeBuffer(buffer);
    CheckEvictionLoop();
}
