#pragma once
// Which observers script code subscribed to which frame providers through
// the flat bridge. A native observer may not be freed while a provider
// still holds it, and script code frees observers by disposing (or letting
// go of) their proxies, in any order. So the bridge remembers every
// subscription it made, and its delete functions for observers first take
// the observer off every provider it is still subscribed to; deleting a
// provider forgets its subscriptions.
//
// Unsubscribing waits for a notification cycle that is under way (the
// provider's observer lock), so once an observer is forgotten no provider
// calls it again. A frame the observer still held no longer holds up the
// provider.
//
// Threads: every function is safe from any thread. Lock order: this
// registry's lock is never held while a provider is called.

namespace fpr
{
    class FrameProvider;
    class IFrameObserver;
}

namespace tethra
{
    void RememberSubscription(fpr::FrameProvider* provider, const fpr::IFrameObserver* observer);
    void ForgetSubscription(fpr::FrameProvider* provider, const fpr::IFrameObserver* observer);
    // Takes the observer off every provider it was subscribed to through the
    // bridge that is still alive, and forgets it.
    void UnsubscribeEverywhere(const fpr::IFrameObserver* observer);
    // The provider is going away: its subscriptions are forgotten.
    void ForgetProvider(const fpr::FrameProvider* provider);
    // How many (provider, observer) pairs are remembered; for tests.
    int RememberedSubscriptionCount();
}
