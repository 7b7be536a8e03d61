#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/FrameProvider/FrameProviderRegistry.h"

#include <algorithm>

namespace fpr
{
    // A provider is known to the host-message path only while it is fully
    // usable: registered last in construction, unregistered first in
    // destruction.
    FrameProvider::FrameProvider() : tripleBuffer(this) { FrameProviderRegistry::Register(this); }

    FrameProvider::~FrameProvider() { FrameProviderRegistry::Unregister(this); }

    long FrameProvider::AddFrame(const VadUV::Image& frame)
    {
        return AddAndNotify(VadUV::Image(frame));
    }

    long FrameProvider::AddFrame(VadUV::Image&& frame)
    {
        return AddAndNotify(std::move(frame));
    }

    long FrameProvider::AddAndNotify(VadUV::Image&& frame)
    {
        tripleBuffer.Write(std::move(frame));
        std::lock_guard<std::recursive_mutex> lock(observersMutex);
        // Always asked after the write landed: a cycle that started while this
        // write was under way may have taken the previous frame, and this
        // frame must not wait for the next one to be delivered.
        Notify();
        return frameId++;
    }

    void FrameProvider::onOverwrite(VadUV::Image&)
    {
        newFrame.store(true, std::memory_order_relaxed);
    }

    void FrameProvider::Notify()
    {
        // A resolve from inside an observer's Notify lands here while the
        // cycle is still being handed out; the running loop starts the next
        // cycle once every observer has had this one.
        if (notifying)
            return;
        while (nResolvedObservers == static_cast<int>(observers.size()) && tripleBuffer.TakeNewest())
        {
            newFrame.store(false, std::memory_order_relaxed);
            nResolvedObservers = 0;
            for (const std::unique_ptr<Subscription>& s : observers)
                s->outstanding = true;
            notifying = true;
            const long id = frameId;
            const VadUV::Image& frame = tripleBuffer.UseSlot();
            try
            {
                for (size_t i = 0; i < observers.size(); ++i)
                    observers[i]->observer->Notify(id, frame, *observers[i]);
            }
            catch (...)
            {
                notifying = false;
                throw;
            }
            notifying = false;
        }
    }

    void FrameProvider::Subscribe(IFrameObserver& observer)
    {
        std::lock_guard<std::recursive_mutex> lock(observersMutex);
        observers.push_back(std::make_unique<Subscription>(*this, observer));
        ++nResolvedObservers;
    }

    void FrameProvider::Unsubscribe(const IFrameObserver& observer)
    {
        std::lock_guard<std::recursive_mutex> lock(observersMutex);
        bool removed = false;
        for (auto it = observers.begin(); it != observers.end();)
        {
            if ((*it)->observer != &observer)
            {
                ++it;
                continue;
            }
            if (!(*it)->outstanding)
                --nResolvedObservers;
            (*it)->observer = nullptr;
            (*it)->outstanding = false;
            retired.push_back(std::move(*it));
            it = observers.erase(it);
            removed = true;
        }
        if (!removed)
            return;
        observersCondition.notify_all();
        // The removed observer may have been the last one holding up a cycle.
        Notify();
    }

    void FrameProvider::ResolveSubscription(Subscription& subscription)
    {
        std::lock_guard<std::recursive_mutex> lock(observersMutex);
        if (subscription.observer == nullptr || !subscription.outstanding)
            return;
        subscription.outstanding = false;
        ++nResolvedObservers;
        observersCondition.notify_all();
        Notify();
    }

    void FrameProvider::Resolve()
    {
        std::lock_guard<std::recursive_mutex> lock(observersMutex);
        for (const std::unique_ptr<Subscription>& s : observers)
            if (s->outstanding)
            {
                ResolveSubscription(*s);
                return;
            }
    }

    void FrameProvider::Clear()
    {
        std::unique_lock<std::recursive_mutex> lock(observersMutex);
        observersCondition.wait(lock, [this] { return nResolvedObservers == static_cast<int>(observers.size()); });
        tripleBuffer.Clear();
        newFrame.store(false, std::memory_order_relaxed);
    }

    int FrameProvider::GetObserverCount()
    {
        std::lock_guard<std::recursive_mutex> lock(observersMutex);
        return static_cast<int>(observers.size());
    }
}
