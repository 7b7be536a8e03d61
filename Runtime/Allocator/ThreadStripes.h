#pragma once
// Counters striped per thread, for statistics on allocation fast paths.
//
// A process-wide counter that every thread bumps bounces its cache line
// between cores on every allocation. Here each thread claims one of 63
// stripes for its lifetime (released when it ends) and updates its own
// stripe with plain loads and stores; a reader sums the stripes. Threads
// beyond 63 at once share stripe 0 with atomic adds. Sums read while other
// threads update are a consistent-enough snapshot for statistics, exact once
// the updating threads are quiet.
#include <atomic>
#include <cstdint>

namespace thread_stripes
{
    constexpr int kStripeCount = 64;
    constexpr int kSharedStripe = 0;

    // -1 until the thread's first update; kSharedStripe after the thread's
    // exit handlers ran (late allocations during thread exit stay correct).
    extern constinit thread_local int t_Stripe __attribute__((tls_model("initial-exec")));
    int ClaimStripe();

    inline int CurrentStripe()
    {
        const int stripe = t_Stripe;
        return stripe >= 0 ? stripe : ClaimStripe();
    }

    // N signed 64-bit values per stripe, each stripe on its own cache line.
    template<int N>
    class Counters
    {
    public:
        // Adds to value i of the given stripe (the caller's CurrentStripe()).
        void Add(int stripe, int i, int64_t delta)
        {
            std::atomic<int64_t>& v = m_Stripes[stripe].values[i];
            if (stripe == kSharedStripe)
                v.fetch_add(delta, std::memory_order_relaxed);
            else
                v.store(v.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
        }
        int64_t Get(int stripe, int i) const { return m_Stripes[stripe].values[i].load(std::memory_order_relaxed); }
        void Set(int stripe, int i, int64_t value) { m_Stripes[stripe].values[i].store(value, std::memory_order_relaxed); }
        int64_t Sum(int i) const
        {
            int64_t sum = 0;
            for (const Stripe& s : m_Stripes)
                sum += s.values[i].load(std::memory_order_relaxed);
            return sum;
        }

    private:
        struct alignas(64) Stripe
        {
            std::atomic<int64_t> values[N] = {};
        };
        Stripe m_Stripes[kStripeCount];
    };
}
