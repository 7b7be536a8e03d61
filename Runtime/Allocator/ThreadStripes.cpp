#include "Runtime/Allocator/ThreadStripes.h"

namespace thread_stripes
{
    constinit thread_local int t_Stripe __attribute__((tls_model("initial-exec"))) = -1;

    namespace
    {
        // Bit i set: stripe i is owned by a live thread. Stripe 0 is never
        // handed out.
        constinit std::atomic<uint64_t> g_Owned{1};

        void Release(int stripe)
        {
            if (stripe != kSharedStripe)
                g_Owned.fetch_and(~(uint64_t(1) << stripe), std::memory_order_release);
        }

        // Gives the stripe back when the thread ends.
        struct StripeOwner
        {
            int stripe = kSharedStripe;
            ~StripeOwner()
            {
                t_Stripe = kSharedStripe;
                Release(stripe);
            }
        };
    }

    int ClaimStripe()
    {
        // Marks the thread as shared first: the exit handler's registration
        // below may itself allocate.
        t_Stripe = kSharedStripe;
        uint64_t owned = g_Owned.load(std::memory_order_relaxed);
        int stripe = kSharedStripe;
        while (~owned != 0)
        {
            const int free = __builtin_ctzll(~owned);
            if (g_Owned.compare_exchange_weak(owned, owned | (uint64_t(1) << free), std::memory_order_acquire, std::memory_order_relaxed))
            {
                stripe = free;
                break;
            }
        }
        if (stripe != kSharedStripe)
        {
            static thread_local StripeOwner owner;
            owner.stripe = stripe;
        }
        t_Stripe = stripe;
        return stripe;
    }
}
