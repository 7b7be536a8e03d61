#pragma once
// A small dispatch layer: concurrent loops over a private worker pool,
// once-guards and counting semaphores. It uses nothing of the engine (no
// engine lock, no job system), so the face core can run on it alone.
//
// Every global queue is the same pool; the priority chooses nothing. The
// caller of dispatch_apply takes part in the work and returns only when every
// iteration has finished.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace dispatch
{
    struct Queue;

    // A non-owning reference to a callable taking the iteration index; it
    // never allocates and must not outlive the callable.
    class IterationRef
    {
    public:
        template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, IterationRef>>>
        IterationRef(F& work) noexcept
            : object(const_cast<void*>(static_cast<const void*>(std::addressof(work))))
            , invoke([](void* o, std::size_t i) { (*static_cast<F*>(o))(i); })
        {
        }
        IterationRef(void* context, void (*function)(void*, std::size_t)) noexcept;

        void operator()(std::size_t i) const { invoke(object, i); }

    private:
        void* object;
        void (*invoke)(void*, std::size_t);
    };

    // Runs work(0) ... work(iterations - 1), each exactly once, spread over
    // the pool and the calling thread, and returns when all have finished.
    // Runs on the caller alone when the pool is 1 wide, for fewer than two
    // iterations, and when called from inside an iteration (so nested loops
    // never wait on workers that are busy with their parent).
    // An exception thrown by an iteration stops nothing: the other
    // iterations still run, and the first exception caught is rethrown to
    // the caller after all of them have finished.
    // Throws std::invalid_argument for a null queue.
    void apply(std::size_t iterations, Queue* queue, IterationRef work);

    // Width of the pool, counting the calling thread: 1 runs every loop
    // inline. 0 restores the default, the hardware concurrency. Waits for
    // the old workers to finish what they are doing; must not be called
    // from inside an iteration (throws std::logic_error).
    void setWorkerCount(unsigned n);
    unsigned workerCount();

    // Stops and joins the workers. Runs by itself at exit; loops started
    // afterwards run on their caller alone.
    void shutdown();

    // Once-guard slow path (see dispatch_once).
    void once(std::atomic<int>* predicate, IterationRef work);

    struct Semaphore;
}

using dispatch_queue_t = dispatch::Queue*;

constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
constexpr long DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768;

// The shared concurrent queue; never null, never released.
dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long flags);

template <typename F>
inline void dispatch_apply(std::size_t iterations, dispatch_queue_t queue, F&& work)
{
    dispatch::apply(iterations, queue, dispatch::IterationRef(work));
}

inline void dispatch_apply_f(std::size_t iterations, dispatch_queue_t queue, void* context,
                             void (*work)(void*, std::size_t))
{
    dispatch::apply(iterations, queue, dispatch::IterationRef(context, work));
}

// Zero-initialised (a static one is constant-initialised). The callable
// runs once; concurrent callers wait until it has returned. If it throws,
// the exception reaches its caller and the guard is open again.
using dispatch_once_t = std::atomic<int>;

template <typename F>
inline void dispatch_once(dispatch_once_t* predicate, F&& work)
{
    // 2: done (see Dispatch.cpp).
    if (predicate->load(std::memory_order_acquire) == 2)
        return;
    auto call = [&work](std::size_t) { work(); };
    dispatch::once(predicate, dispatch::IterationRef(call));
}

// Times are nanoseconds of a monotonic clock.
using dispatch_time_t = std::uint64_t;
constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;
constexpr std::int64_t NSEC_PER_MSEC = 1000000;
constexpr std::int64_t NSEC_PER_SEC = 1000000000;

// `when` (DISPATCH_TIME_NOW for now) plus `deltaNanoseconds`; FOREVER stays
// FOREVER, and the result saturates instead of wrapping.
dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t deltaNanoseconds);

using dispatch_semaphore_t = dispatch::Semaphore*;

// Null for a negative value.
dispatch_semaphore_t dispatch_semaphore_create(long value);
// 0 once the count could be taken, non-zero when the timeout passed first.
long dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout);
// Non-zero when a waiting thread was woken.
long dispatch_semaphore_signal(dispatch_semaphore_t semaphore);
// Frees the semaphore; no thread may be waiting on it. Null is ignored.
void dispatch_release(dispatch_semaphore_t semaphore);
