/*
 * Keeps a process-wide list of (provider, observer) pairs, so that an observer about to be freed
 * can be taken off the providers that still hold it. Subscribing adds a pair, and unsubscribing or
 * the end of a provider removes it, under one mutex. Before an observer is freed, its pairs are
 * pulled out under the lock and the providers are called with the lock released.
 */
#include "FaceBridge/Bridge/BridgeSubscriptions.h"
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/FrameProvider/FrameProviderRegistry.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace tethra
{
    namespace
    {
        using Pair = std::pair<fpr::FrameProvider*, const fpr::IFrameObserver*>;

        std::mutex& Mutex()
        {
            static std::mutex mutex;
            return mutex;
        }
        // Few entries (one per subscribed script observer): a flat list.
        std::vector<Pair>& Pairs()
        {
            // Callers must hold Mutex() for as long as they use the returned reference.
            static std::vector<Pair> pairs;
            return pairs;
        }
    }

    void RememberSubscription(fpr::FrameProvider* provider, const fpr::IFrameObserver* observer)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<Pair>& pairs = Pairs();
        const Pair pair{provider, observer};
        // A pair is stored once however often it is remembered, so one ForgetSubscription undoes
        // it.
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
            pairs.push_back(pair);
    }

    void ForgetSubscription(fpr::FrameProvider* provider, const fpr::IFrameObserver* observer)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<Pair>& pairs = Pairs();
        pairs.erase(std::remove(pairs.begin(), pairs.end(), Pair{provider, observer}), pairs.end());
    }

    void UnsubscribeEverywhere(const fpr::IFrameObserver* observer)
    {
        std::vector<fpr::FrameProvider*> providers;
        {
            std::lock_guard<std::mutex> lock(Mutex());
            std::vector<Pair>& pairs = Pairs();
            for (auto it = pairs.begin(); it != pairs.end();)
            {
                if (it->second == observer)
                {
                    providers.push_back(it->first);
                    // erase returns the element after the removed one, so stepping here as well
                    // would skip a pair.
                    it = pairs.erase(it);
                }
                else
                    ++it;
            }
        }
        // Outside the registry's lock: Unsubscribe may wait for a cycle whose
        // observers call back into the bridge.
        for (fpr::FrameProvider* provider : providers)
            if (FrameProviderRegistry::IsLive(provider))
                provider->Unsubscribe(*observer);
    }

    void ForgetProvider(const fpr::FrameProvider* provider)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<Pair>& pairs = Pairs();
        // Pairs hold bare addresses; left behind, these would pass for subscriptions of a later
        // provider created at the same address.
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.first == provider; }),
                    pairs.end());
    }

    int RememberedSubscriptionCount()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return static_cast<int>(Pairs().size());
    }
}
