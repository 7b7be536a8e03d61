#include "Platform/Dispatch/Dispatch.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace dispatch
{
    IterationRef::IterationRef(void* context, void (*function)(void*, std::size_t)) noexcept
        : object(context)
        , invoke(function)
    {
    }

    struct Queue
    {
    };

    namespace
    {
        Queue globalQueue;

        // Set while this thread runs an iteration (on a worker or on the
        // caller): a loop started there runs inline, and the pool cannot be
        // resized from there.
        thread_local bool insideIteration = false;

        class IterationScope
        {
        public:
            IterationScope() : previous(insideIteration) { insideIteration = true; }
            ~IterationScope() { insideIteration = previous; }
            IterationScope(const IterationScope&) = delete;
            IterationScope& operator=(const IterationScope&) = delete;

        private:
            bool previous;
        };

        // One running loop. It lives on its caller's stack; the caller
        // leaves only when no worker refers to it any more.
        struct Job
        {
            Job(std::size_t n, IterationRef w) : iterations(n), work(w) {}

            const std::size_t iterations;
            const IterationRef work;
            std::atomic<std::size_t> next{0};
            std::atomic<bool> failed{false};
            std::exception_ptr error;
            // Workers inside this job; guarded by the pool mutex.
            int workers = 0;
            // Still in the pool's list of jobs; guarded by the pool mutex.
            bool listed = true;
            Job* nextJob = nullptr;

            // Claims and runs iterations until none is left.
            void run()
            {
                IterationScope scope;
                for (;;)
                {
                    const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
                    if (i >= iterations)
                        return;
                    try
                    {
                        work(i);
                    }
                    catch (...)
                    {
                        // The first failure is kept; its store is published
                        // to the caller by the pool mutex (workers) or is
                        // the caller's own.
                        if (!failed.exchange(true, std::memory_order_acq_rel))
                            error = std::current_exception();
                    }
                }
            }
        };

        // Runs a loop on the calling thread alone, with the same failure
        // rule as the pool.
        void runInline(std::size_t iterations, IterationRef work)
        {
            Job job(iterations, work);
            job.run();
            if (job.error)
                std::rethrow_exception(job.error);
        }

        unsigned defaultWidth()
        {
            const unsigned n = std::thread::hardware_concurrency();
            return n == 0 ? 1 : n;
        }

        class Pool
        {
        public:
            unsigned width()
            {
                std::lock_guard<std::mutex> lock(mutex);
                return desiredWidth;
            }

            void apply(std::size_t iterations, IterationRef work)
            {
                Job job(iterations, work);
                std::size_t workerThreads;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    if (stopped || desiredWidth <= 1)
                    {
                        lock.unlock();
                        runInline(iterations, work);
                        return;
                    }
                    startWorkers();
                    // Appended: older loops are served first.
                    Job** tail = &jobs;
                    while (*tail)
                        tail = &(*tail)->nextJob;
                    *tail = &job;
                    workerThreads = workers.size();
                }
                // Wake only as many workers as there is work for.
                const std::size_t wake = iterations - 1;
                if (wake >= workerThreads)
                    workAvailable.notify_all();
                else
                    for (std::size_t i = 0; i < wake; ++i)
                        workAvailable.notify_one();

                job.run();

                {
                    std::unique_lock<std::mutex> lock(mutex);
                    unlist(job);
                    jobDone.wait(lock, [&job] { return job.workers == 0; });
                }
                if (job.error)
                    std::rethrow_exception(job.error);
            }

            void setWidth(unsigned n)
            {
                retireWorkers([this, n] { desiredWidth = n == 0 ? defaultWidth() : n; });
            }

            void stop()
            {
                retireWorkers([this] { stopped = true; });
            }

        private:
            // Applies `change` under the mutex and ends the current workers;
            // the next loop starts new ones for the new settings.
            template <typename Change>
            void retireWorkers(Change change)
            {
                std::lock_guard<std::mutex> resizing(resizeMutex);
                std::vector<std::thread> old;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    change();
                    ++generation;
                    old.swap(workers);
                }
                workAvailable.notify_all();
                for (std::thread& t : old)
                    t.join();
            }

            // Called with the mutex held. A thread the system refuses is no
            // failure: the caller and the workers there are do the work.
            void startWorkers()
            {
                try
                {
                    while (workers.size() + 1 < desiredWidth)
                        workers.emplace_back(&Pool::workerLoop, this, generation);
                }
                catch (const std::system_error&)
                {
                }
            }

            // Called with the mutex held.
            void unlist(Job& job)
            {
                if (!job.listed)
                    return;
                for (Job** link = &jobs; *link; link = &(*link)->nextJob)
                {
                    if (*link == &job)
                    {
                        *link = job.nextJob;
                        break;
                    }
                }
                job.listed = false;
            }

            void workerLoop(unsigned myGeneration)
            {
                std::unique_lock<std::mutex> lock(mutex);
                for (;;)
                {
                    workAvailable.wait(lock, [&] { return generation != myGeneration || jobs != nullptr; });
                    if (generation != myGeneration)
                        return;
                    Job& job = *jobs;
                    ++job.workers;
                    lock.unlock();
                    job.run();
                    lock.lock();
                    // Every iteration is claimed: nobody may join it any more.
                    unlist(job);
                    if (--job.workers == 0)
                        jobDone.notify_all();
                }
            }

            std::mutex resizeMutex;
            std::mutex mutex;
            std::condition_variable workAvailable;
            std::condition_variable jobDone;
            Job* jobs = nullptr;
            std::vector<std::thread> workers;
            unsigned desiredWidth = defaultWidth();
            unsigned generation = 0;
            bool stopped = false;
        };

        void stopAtExit()
        {
            dispatch::shutdown();
        }

        // Never destroyed: a loop started by another static's destructor
        // still finds a pool (a stopped one, which runs it inline). The
        // workers are joined by an exit handler, before static destruction
        // of everything constructed earlier.
        Pool& pool()
        {
            static Pool* instance = [] {
                Pool* p = new Pool;
                std::atexit(stopAtExit);
                return p;
            }();
            return *instance;
        }
    }

    void apply(std::size_t iterations, Queue* queue, IterationRef work)
    {
        if (queue == nullptr)
            throw std::invalid_argument("dispatch_apply: null queue");
        if (iterations == 0)
            return;
        if (iterations == 1 || insideIteration)
        {
            runInline(iterations, work);
            return;
        }
        pool().apply(iterations, work);
    }

    void setWorkerCount(unsigned n)
    {
        if (insideIteration)
            throw std::logic_error("dispatch::setWorkerCount: called from inside an iteration");
        pool().setWidth(n);
    }

    unsigned workerCount()
    {
        return pool().width();
    }

    void shutdown()
    {
        pool().stop();
    }

    namespace
    {
        // The once-guard states: 0 open, 1 running, 2 done. Waiting is rare
        // (only while the first call runs), so all guards share one lock.
        constexpr int kOpen = 0;
        constexpr int kRunning = 1;
        constexpr int kDone = 2;
        std::mutex onceMutex;
        std::condition_variable onceChanged;
    }

    void once(std::atomic<int>* predicate, IterationRef work)
    {
        for (;;)
        {
            int state = kOpen;
            if (predicate->compare_exchange_strong(state, kRunning, std::memory_order_acquire))
                break;
            if (state == kDone)
                return;
            std::unique_lock<std::mutex> lock(onceMutex);
            onceChanged.wait(lock, [predicate] { return predicate->load(std::memory_order_acquire) != kRunning; });
        }
        try
        {
            work(0);
        }
        catch (...)
        {
            {
                std::lock_guard<std::mutex> lock(onceMutex);
                predicate->store(kOpen, std::memory_order_release);
            }
            onceChanged.notify_all();
            throw;
        }
        {
            std::lock_guard<std::mutex> lock(onceMutex);
            predicate->store(kDone, std::memory_order_release);
        }
        onceChanged.notify_all();
    }

    struct Semaphore
    {
        std::mutex mutex;
        std::condition_variable available;
        long count = 0;
        long waiting = 0;
    };
}

dispatch_queue_t dispatch_get_global_queue(long, unsigned long)
{
    return &dispatch::globalQueue;
}

namespace
{
    std::uint64_t nowNanoseconds()
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    }
}

dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t deltaNanoseconds)
{
    if (when == DISPATCH_TIME_FOREVER)
        return DISPATCH_TIME_FOREVER;
    const std::uint64_t base = when == DISPATCH_TIME_NOW ? nowNanoseconds() : when;
    if (deltaNanoseconds >= 0)
    {
        const auto delta = static_cast<std::uint64_t>(deltaNanoseconds);
        // FOREVER itself stays reserved.
        return delta >= DISPATCH_TIME_FOREVER - 1 - base ? DISPATCH_TIME_FOREVER - 1 : base + delta;
    }
    // -(INT64_MIN) does not fit an int64, so negate in unsigned arithmetic.
    const std::uint64_t delta = 0 - static_cast<std::uint64_t>(deltaNanoseconds);
    // 1, not 0: 0 means "now" to the next call.
    return delta >= base ? 1 : base - delta;
}

dispatch_semaphore_t dispatch_semaphore_create(long value)
{
    if (value < 0)
        return nullptr;
    auto* semaphore = new dispatch::Semaphore;
    semaphore->count = value;
    return semaphore;
}

long dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout)
{
    if (semaphore == nullptr)
        throw std::invalid_argument("dispatch_semaphore_wait: null semaphore");
    std::unique_lock<std::mutex> lock(semaphore->mutex);
    const auto ready = [semaphore] { return semaphore->count > 0; };
    std::uint64_t left = 0;
    bool forever = timeout == DISPATCH_TIME_FOREVER;
    if (!forever)
    {
        const std::uint64_t now = nowNanoseconds();
        const std::uint64_t deadline = timeout == DISPATCH_TIME_NOW ? now : timeout;
        left = deadline > now ? deadline - now : 0;
        // Beyond a century is forever (and keeps the clock arithmetic of
        // wait_for from overflowing).
        forever = left > 100ull * 365 * 24 * 3600 * NSEC_PER_SEC;
    }
    ++semaphore->waiting;
    bool taken = true;
    if (forever)
        semaphore->available.wait(lock, ready);
    else
        taken = semaphore->available.wait_for(lock, std::chrono::nanoseconds(left), ready);
    --semaphore->waiting;
    if (!taken)
        return 1;
    --semaphore->count;
    return 0;
}

long dispatch_semaphore_signal(dispatch_semaphore_t semaphore)
{
    if (semaphore == nullptr)
        throw std::invalid_argument("dispatch_semaphore_signal: null semaphore");
    bool woke;
    {
        std::lock_guard<std::mutex> lock(semaphore->mutex);
        ++semaphore->count;
        woke = semaphore->waiting > 0;
    }
    semaphore->available.notify_one();
    return woke ? 1 : 0;
}

void dispatch_release(dispatch_semaphore_t semaphore)
{
    delete semaphore;
}
