#include "FaceBridge/FrameProvider/FrameProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace FrameProviderTestsFile
{

using fpr::FrameProvider;
using VadUV::Image;

namespace
{
    // A frame whose first byte names it.
    Image Frame(int marker)
    {
        Image image(4, 2, VadUV::LUMINANCE);
        image.GetPlane(0).SetByte(0, static_cast<char>(marker));
        return image;
    }

    struct Delivery
    {
        long id;
        int marker;
    };

    // Records every notification and keeps the resolvers until the test
    // releases them; optionally resolves at once from inside Notify.
    class ScriptedObserver : public fpr::IFrameObserver
    {
    public:
        void Notify(long frameId, const Image& frame, fpr::IPromiseResolver& resolver) override
        {
            deliveries.push_back({frameId, frame.GetPlane(0).GetByte(0)});
            held.push_back(&resolver);
            if (onNotify)
                onNotify();
            if (resolveInside)
                ResolveOldest();
        }

        void ResolveOldest()
        {
            fpr::IPromiseResolver* r = held.front();
            held.erase(held.begin());
            r->Resolve();
        }

        std::vector<Delivery> deliveries;
        std::vector<fpr::IPromiseResolver*> held;
        bool resolveInside = false;
        std::function<void()> onNotify;
    };
}

TEST(FrameProvider, SlowObserverGetsOnlyTheNewestWaitingFrame)
{
    FrameProvider provider;
    ScriptedObserver observer;
    provider.Subscribe(observer);

    EXPECT_EQ(provider.AddFrame(Frame(10)), 0);
    ASSERT_EQ(observer.deliveries.size(), 1u);
    EXPECT_EQ(observer.deliveries[0].id, 0);
    EXPECT_EQ(observer.deliveries[0].marker, 10);

    EXPECT_EQ(provider.AddFrame(Frame(11)), 1);
    EXPECT_EQ(provider.AddFrame(Frame(12)), 2);
    EXPECT_EQ(observer.deliveries.size(), 1u);

    observer.ResolveOldest();
    ASSERT_EQ(observer.deliveries.size(), 2u);
    EXPECT_EQ(observer.deliveries[1].marker, 12);
    EXPECT_EQ(observer.deliveries[1].id, 3);

    observer.ResolveOldest();
    EXPECT_EQ(observer.deliveries.size(), 2u);
}

TEST(FrameProvider, NoObserversStillCountsAndKeepsTheLastFrame)
{
    FrameProvider provider;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(provider.AddFrame(Frame(20 + i)), i);
    EXPECT_EQ(provider.GetFrame().GetPlane(0).GetByte(0), 22);
}

TEST(FrameProvider, ResolveInsideNotifyStartsTheNextCycleWithoutDeadlock)
{
    FrameProvider provider;
    ScriptedObserver observer;
    provider.Subscribe(observer);
    provider.AddFrame(Frame(1));
    // A newer frame waits while the first is held.
    provider.AddFrame(Frame(2));
    observer.resolveInside = true;
    observer.ResolveOldest();
    ASSERT_EQ(observer.deliveries.size(), 2u);
    EXPECT_EQ(observer.deliveries[1].marker, 2);
    provider.AddFrame(Frame(3));
    ASSERT_EQ(observer.deliveries.size(), 3u);
    EXPECT_EQ(observer.deliveries[2].marker, 3);
    EXPECT_TRUE(observer.held.empty());
}

TEST(FrameProvider, EveryObserverMustResolveBeforeTheNextFrame)
{
    // Resolve orders: the next frame goes out only after the last of the two.
    for (bool firstResolvesFirst : {true, false})
    {
        FrameProvider provider;
        ScriptedObserver a, b;
        provider.Subscribe(a);
        provider.Subscribe(b);
        provider.AddFrame(Frame(1));
        provider.AddFrame(Frame(2));
        ScriptedObserver& early = firstResolvesFirst ? a : b;
        ScriptedObserver& late = firstResolvesFirst ? b : a;
        early.ResolveOldest();
        EXPECT_EQ(a.deliveries.size(), 1u);
        EXPECT_EQ(b.deliveries.size(), 1u);
        late.ResolveOldest();
        ASSERT_EQ(a.deliveries.size(), 2u);
        ASSERT_EQ(b.deliveries.size(), 2u);
        EXPECT_EQ(a.deliveries[1].marker, 2);
        EXPECT_EQ(b.deliveries[1].marker, 2);
    }
}

TEST(FrameProvider, ExtraResolveIsIgnoredAndDeliveryGoesOn)
{
    FrameProvider provider;
    ScriptedObserver a, b;
    provider.Subscribe(a);
    provider.Subscribe(b);
    provider.AddFrame(Frame(1));
    fpr::IPromiseResolver* aResolver = a.held.front();
    a.ResolveOldest();
    // A second resolve of the same frame must not stand in for b.
    aResolver->Resolve();
    provider.AddFrame(Frame(2));
    EXPECT_EQ(a.deliveries.size(), 1u);
    b.ResolveOldest();
    ASSERT_EQ(a.deliveries.size(), 2u);
    EXPECT_EQ(b.deliveries.size(), 2u);

    a.ResolveOldest();
    b.ResolveOldest();
    provider.AddFrame(Frame(3));
    EXPECT_EQ(a.deliveries.size(), 3u);
}

TEST(FrameProvider, UnsubscribingAnObserverThatHoldsAFrameReleasesTheCycle)
{
    FrameProvider provider;
    ScriptedObserver a, b;
    provider.Subscribe(a);
    provider.Subscribe(b);
    provider.AddFrame(Frame(1));
    a.ResolveOldest();
    provider.AddFrame(Frame(2));
    provider.Unsubscribe(b);
    // The waiting frame goes out at once, not with the next camera frame.
    ASSERT_EQ(a.deliveries.size(), 2u);
    EXPECT_EQ(a.deliveries[1].marker, 2);
    // A late resolve through the old subscription changes nothing.
    b.ResolveOldest();
    provider.AddFrame(Frame(3));
    EXPECT_EQ(a.deliveries.size(), 2u);
    a.ResolveOldest();
    EXPECT_EQ(a.deliveries.size(), 3u);
    EXPECT_EQ(b.deliveries.size(), 1u);
}

TEST(FrameProvider, UnsubscribeOfAStrangerAndOfAResolvedObserver)
{
    FrameProvider provider;
    ScriptedObserver a, stranger;
    provider.Subscribe(a);
    provider.Unsubscribe(stranger);
    EXPECT_EQ(provider.GetObserverCount(), 1);
    provider.AddFrame(Frame(1));
    a.ResolveOldest();
    provider.Unsubscribe(a);
    provider.Subscribe(a);
    provider.AddFrame(Frame(2));
    EXPECT_EQ(a.deliveries.size(), 2u);
}

TEST(FrameProvider, DoubleSubscriptionIsNotifiedAndResolvedTwice)
{
    FrameProvider provider;
    ScriptedObserver a;
    provider.Subscribe(a);
    provider.Subscribe(a);
    provider.AddFrame(Frame(1));
    EXPECT_EQ(a.deliveries.size(), 2u);
    provider.AddFrame(Frame(2));
    a.ResolveOldest();
    EXPECT_EQ(a.deliveries.size(), 2u);
    a.ResolveOldest();
    EXPECT_EQ(a.deliveries.size(), 4u);
    provider.Unsubscribe(a);
    EXPECT_EQ(provider.GetObserverCount(), 0);
}

TEST(FrameProvider, ProviderWideResolveReleasesTheOldestOutstanding)
{
    FrameProvider provider;
    ScriptedObserver a;
    provider.Subscribe(a);
    provider.AddFrame(Frame(1));
    provider.AddFrame(Frame(2));
    provider.Resolve();
    EXPECT_EQ(a.deliveries.size(), 2u);
    provider.UpdateCounter();
    provider.UpdateCounter();
    provider.AddFrame(Frame(3));
    EXPECT_EQ(a.deliveries.size(), 3u);
}

TEST(FrameProvider, ClearWaitsForTheHeldFrame)
{
    FrameProvider provider;
    ScriptedObserver a;
    provider.Subscribe(a);
    provider.AddFrame(Frame(1));
    std::atomic<bool> cleared{false};
    std::thread clearer([&] {
        provider.Clear();
        cleared = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(cleared.load());
    a.ResolveOldest();
    clearer.join();
    EXPECT_TRUE(cleared.load());
    EXPECT_EQ(provider.GetFrame().GetSize(), 0);
    EXPECT_EQ(provider.ReuseInputFrame().GetSize(), 0);
    // Nothing waits after a clear.
    EXPECT_EQ(a.deliveries.size(), 1u);
}

TEST(FrameProvider, ReusedInputFrameIsStoredWithoutNewPixels)
{
    FrameProvider provider;
    provider.AddFrame(Image(4, 4, VadUV::RGB));
    Image& input = provider.ReuseInputFrame();
    input = Image(4, 4, VadUV::RGB);
    const std::uint8_t* pixels = input.GetPlane(0).GetBuffer();
    provider.AddFrame(input);
    EXPECT_EQ(provider.GetFrame().GetPlane(0).GetBuffer(), pixels);
    EXPECT_NE(&provider.ReuseInputFrame(), &input);
    // A slot moved into itself stays intact.
    Image& next = provider.ReuseInputFrame();
    next = Image(2, 2, VadUV::RGB);
    provider.AddFrame(std::move(next));
    EXPECT_EQ(provider.GetFrame().GetSize(), 12);
}

TEST(FrameProvider, FramesFromAnotherThreadAreNeverDeliveredTwiceOrLost)
{
    FrameProvider provider;
    std::vector<int> seen;
    std::atomic<fpr::IPromiseResolver*> toResolve{nullptr};
    struct Collector : fpr::IFrameObserver
    {
        std::vector<int>* seen;
        std::atomic<fpr::IPromiseResolver*>* slot;
        void Notify(long, const Image& frame, fpr::IPromiseResolver& r) override
        {
            seen->push_back(static_cast<unsigned char>(frame.GetPlane(0).GetByte(0)));
            slot->store(&r);
        }
    } collector;
    collector.seen = &seen;
    collector.slot = &toResolve;
    provider.Subscribe(collector);

    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 1; i <= 200; ++i)
            provider.AddFrame(Frame(i));
        done = true;
    });
    std::thread consumer([&] {
        while (!done || toResolve.load() != nullptr)
            if (fpr::IPromiseResolver* r = toResolve.exchange(nullptr))
                r->Resolve();
    });
    producer.join();
    consumer.join();
    provider.Unsubscribe(collector);
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i - 1], seen[i]);
    // The newest frame is never stranded.
    EXPECT_EQ(seen.back(), 200);
}
} // namespace FrameProviderTestsFile
