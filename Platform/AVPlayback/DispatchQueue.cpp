/*
 * Runs posted work and repeating handlers on threads of their own. A queue's callers append under
 * its mutex and wake its thread, which pops one item at a time and runs it unlocked; Sync is an
 * Async plus a wait on a promise. A timer's thread works on a state shared with the timer object
 * and sleeps on a condition variable between firings, so cancelling cuts the sleep short.
 */
#include "Platform/AVPlayback/DispatchQueue.h"

#include <chrono>
#include <future>
#include <pthread.h>

namespace avp
{
SerialQueue::SerialQueue(const char* name) : m_Thread([this] { Run(); })
{
    pthread_setname_np(m_Thread.native_handle(), name);
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

void SerialQueue::Async(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Work.push_back(std::move(work));
    }
    m_Wake.notify_one();
}

void SerialQueue::Sync(const std::function<void()>& work)
{
    // Posting from the queue's own thread would wait for an item that only this thread can run, so
    // the work runs in place, ahead of anything still queued.
    if (IsCurrent())
    {
        work();
        return;
    }
    std::promise<void> done;
    Async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::Run()
{
    for (;;)
    {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_Stopping || !m_Work.empty(); });
            // Tests the work, not m_Stopping: with three items left at shutdown, all three run
            // before the thread ends.
            if (m_Work.empty())
                return;
            work = std::move(m_Work.front());
            m_Work.pop_front();
        }
        work();
    }
}

SerialQueue& GetGlobalQueue(QueuePriority priority)
{
    // Never destroyed: work may still be posted while statics go at exit.
    static SerialQueue* high = new SerialQueue("avp.high");
    static SerialQueue* low = new SerialQueue("avp.low");
    return priority == kQueuePriorityHigh ? *high : *low;
}

TimerSource::TimerSource(int64_t intervalNanoseconds, std::function<void()> handler)
    : m_State(std::make_shared<State>())
{
    m_State->interval = intervalNanoseconds > 0 ? intervalNanoseconds : 1;
    m_State->handler = std::move(handler);
    std::shared_ptr<State> state = m_State;
    m_Thread = std::thread([state] { Run(state); });
}

TimerSource::~TimerSource()
{
    Cancel();
}

void TimerSource::Cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->cancelled = true;
    }
    m_State->wake.notify_all();
    if (m_Thread.joinable())
    {
        if (m_Thread.get_id() == std::this_thread::get_id())
            m_Thread.detach();
        else
            m_Thread.join();
    }
}

uint64_t TimerSource::FireCount() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->fired;
}

void TimerSource::Run(const std::shared_ptr<State>& state)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->cancelled)
    {
        ++state->fired;
        // Unlocked because the handler may call Cancel or FireCount, which take this mutex; the
        // count already includes the current firing.
        lock.unlock();
        state->handler();
        lock.lock();
        // The wait starts once the handler returns: a 10 ms interval and a 3 ms handler give about
        // 13 ms between firings.
        state->wake.wait_for(lock, std::chrono::nanoseconds(state->interval), [&] { return state->cancelled; });
    }
}
}
