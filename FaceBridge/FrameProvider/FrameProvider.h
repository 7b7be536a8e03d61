#pragma once
// The single entry of camera frames. The newest frame goes to every observer
// once all of them released the previous one; frames that arrive meanwhile
// replace each other, so a slow observer always gets the latest frame and the
// producer never waits for an observer.

#include "FaceBridge/FrameProvider/FrameObserver.h"
#include "FaceBridge/FrameProvider/TripleBuffer.h"
#include "FaceBridge/Image/Image.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace fpr
{
    class FrameProvider : public IPromiseResolver, public TripleBufferObserver<VadUV::Image>
    {
    public:
        FrameProvider();
        ~FrameProvider();
        FrameProvider(const FrameProvider&) = delete;
        FrameProvider& operator=(const FrameProvider&) = delete;

        // The stored frame shares the argument's pixels. Returns the frame id.
        long AddFrame(const VadUV::Image& frame);
        long AddFrame(VadUV::Image&& frame);

        // A new observer counts as resolved; it gets the next frame that
        // arrives. Subscribing twice makes two subscriptions.
        void Subscribe(IFrameObserver& observer);
        // Removes every subscription of the observer. A frame it still holds
        // no longer holds up the others, and a later resolve of that frame
        // is ignored.
        void Unsubscribe(const IFrameObserver& observer);

        // Each observer is handed its own resolver in Notify, so a resolve is
        // counted against the subscription it belongs to and a second resolve
        // of the same frame is ignored. This provider-wide resolve releases
        // the oldest outstanding subscription, for callers without one.
        void Resolve() override;
        void UpdateCounter() { Resolve(); }

        // Waits until every observer resolved, then empties the buffer.
        void Clear();
        VadUV::Image& ReuseInputFrame() { return tripleBuffer.WriteSlot(); }
        VadUV::Image& GetFrame() { return tripleBuffer.UseSlot(); }

        void onOverwrite(VadUV::Image& slot) override;

        int GetObserverCount();

        // Lock-step: observers keep each frame until they have finished their
        // work on it and published its result, not only until they copied it.
        // A host that feeds recorded frames one at a time and waits for the
        // release then renders every frame with that frame's own result,
        // however loaded the machine. Off by default: a live camera wants its
        // buffer back at once and the latest result is good enough. Any
        // thread; observers read it per frame.
        void SetLockStep(bool on) { lockStep.store(on, std::memory_order_relaxed); }
        bool IsLockStep() const { return lockStep.load(std::memory_order_relaxed); }

    private:
        struct Subscription final : IPromiseResolver
        {
            Subscription(FrameProvider& provider_, IFrameObserver& observer_)
                : provider(&provider_), observer(&observer_) {}
            void Resolve() override { provider->ResolveSubscription(*this); }

            FrameProvider* provider;
            // Null once unsubscribed.
            IFrameObserver* observer;
            bool outstanding = false;
        };

        long AddAndNotify(VadUV::Image&& frame);
        void ResolveSubscription(Subscription& subscription);
        // Starts cycles while every observer resolved and a frame waits;
        // observersMutex held.
        void Notify();

        TripleBuffer<VadUV::Image> tripleBuffer;
        std::vector<std::unique_ptr<Subscription>> observers;
        // Unsubscribed subscriptions stay alive so a late resolve through
        // them is harmless.
        std::vector<std::unique_ptr<Subscription>> retired;
        int nResolvedObservers = 0;
        std::atomic<bool> newFrame{false};
        std::atomic<bool> lockStep{false};
        bool notifying = false;
        std::recursive_mutex observersMutex;
        std::condition_variable_any observersCondition;
        long frameId = 0;
    };
}
