#pragma once
// The few queue services the playback layer and its clients use: serial
// queues that run posted work in order on a thread of their own, the two
// process-wide queues (high and low priority) that stand in for the
// platform's global queues, and repeating timer sources.
//
// Ownership: queues and timers are shared objects; a queue's thread ends
// when the queue goes (after the work already posted has run); a timer's
// thread ends on Cancel or with the timer.
// Threads: Async and Cancel from any thread; work and handlers run on the
// queue's or timer's thread. A timer's Cancel called from its own handler
// does not wait for itself.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace avp
{
class SerialQueue
{
public:
    explicit SerialQueue(const char* name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void Async(std::function<void()> work);
    // Runs the work on the queue and waits for it (never call from the queue).
    void Sync(const std::function<void()>& work);
    bool IsCurrent() const { return std::this_thread::get_id() == m_Thread.get_id(); }

private:
    void Run();

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Work;
    bool m_Stopping = false;
    std::thread m_Thread;
};

enum QueuePriority
{
    kQueuePriorityHigh = 2,
    kQueuePriorityLow = -2,
};
// Created on first use and kept for the process.
SerialQueue& GetGlobalQueue(QueuePriority priority);

class TimerSource
{
public:
    // Fires handler at once, then every intervalNanoseconds, until cancelled.
    TimerSource(int64_t intervalNanoseconds, std::function<void()> handler);
    ~TimerSource();
    TimerSource(const TimerSource&) = delete;
    TimerSource& operator=(const TimerSource&) = delete;

    void Cancel();
    uint64_t FireCount() const;

private:
    // Shared with the timer's thread, so a handler that cancels and drops
    // its own timer leaves the thread a live state to finish on.
    struct State
    {
        int64_t interval;
        std::function<void()> handler;
        std::mutex mutex;
        std::condition_variable wake;
        bool cancelled = false;
        uint64_t fired = 0;
    };
    static void Run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_State;
    std::thread m_Thread;
};
}
