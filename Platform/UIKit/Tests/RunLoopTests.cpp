/*
 * Checks run loop turns, delays and display links on a hand-moved clock, then the notification
 * centre's subscription table. Time stands still unless a test adds to it, so what is due in a
 * turn follows from plain arithmetic and no test sleeps.
 */
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/NotificationCenter.h"
#include "Platform/UIKit/RunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RunLoopTestsFile
{

namespace
{
    // A loop of its own on a clock the test moves.
    class RunLoopTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The clock reads the fixture's field at each call, so changing now takes effect in
            // the next turn.
            loop.SetClock([this] { return now; });
        }
        double now = 100.0;
        uikit::RunLoop loop;
    };

    TEST_F(RunLoopTest, PostedWorkRunsInALaterTurnInOrder)
    {
        std::vector<int> order;
        loop.Post([&] { order.push_back(1); });
        loop.Post([&] {
            order.push_back(2);
            // Posted during a turn: waits for the next one.
            loop.Post([&] { order.push_back(3); });
        });
        EXPECT_TRUE(order.empty());
        // Two, not three: the item posted by the second callback arrives after the due items were
        // taken out, although it is due at the same time.
        EXPECT_EQ(loop.RunOnce(), 2u);
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_EQ(loop.RunOnce(), 1u);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(loop.RunOnce(), 0u);
    }

    TEST_F(RunLoopTest, DelayedWorkWaitsForTheClock)
    {
        std::vector<std::string> ran;
        // Due at 100.1, 100.05 and 100.0, posted in the reverse of their due order.
        loop.PostAfter(0.1, [&] { ran.push_back("0.1"); });
        loop.PostAfter(0.05, [&] { ran.push_back("0.05"); });
        loop.Post([&] { ran.push_back("0"); });
        loop.RunOnce();
        EXPECT_EQ(ran, (std::vector<std::string>{"0"}));
        // At 100.06 the item due at 100.05 runs and the one due at 100.1 stays pending.
        now += 0.06;
        loop.RunOnce();
        EXPECT_EQ(ran, (std::vector<std::string>{"0", "0.05"}));
        EXPECT_EQ(loop.PendingCount(), 1u);
        now += 0.05;
        loop.RunOnce();
        EXPECT_EQ(ran, (std::vector<std::string>{"0", "0.05", "0.1"}));
    }

    TEST_F(RunLoopTest, DisplayLinkFiresOncePerIntervalAndNeverInABurst)
    {
        int ticks = 0;
        uikit::DisplayLink link([&] { ++ticks; });
        link.SetPreferredFramesPerSecond(30);
        link.AddToRunLoop(loop);
        // Joining set the last fire to 100.0, so nothing is due until about 100.033.
        loop.RunOnce();
        EXPECT_EQ(ticks, 0);
        now += 1.0 / 30;
        loop.RunOnce();
        EXPECT_EQ(ticks, 1);
        // Only 0.01 of the 0.033 second interval has passed since the last tick.
        now += 0.01;
        loop.RunOnce();
        EXPECT_EQ(ticks, 1);
        // A late turn fires once.
        now += 1.0;
        loop.RunOnce();
        EXPECT_EQ(ticks, 2);
        // The interval is over in the next turn, but Tick declines while the link is paused.
        link.SetPaused(true);
        now += 1.0;
        loop.RunOnce();
        EXPECT_EQ(ticks, 2);
        link.SetPaused(false);
        link.Invalidate();
        now += 1.0;
        loop.RunOnce();
        // Calling Tick directly skips the time check, so this shows that the invalid state alone
        // stops the target.
        EXPECT_FALSE(link.Tick());
        EXPECT_EQ(ticks, 2);
    }

    TEST_F(RunLoopTest, LinkDestroyedBeforeTheLoopIsForgotten)
    {
        int ticks = 0;
        {
            uikit::DisplayLink link([&] { ++ticks; });
            // Leaving the scope runs the link's destructor, which takes its pointer out of the
            // loop.
            link.AddToRunLoop(loop);
        }
        // Far beyond the default interval of 1/60 second, so a link still listed would be due.
        now += 1.0;
        EXPECT_EQ(loop.RunOnce(), 0u);
        EXPECT_EQ(ticks, 0);
    }

    TEST(NotificationCenterTest, SubscriptionsDeliverPerEntryAndRemoveByName)
    {
        uikit::NotificationCenter center;
        int a = 0, b = 0;
        // Only the address matters, as the observer's identity; the value is not read.
        const int observer = 0;
        center.AddObserver(&observer, "A", [&](const uikit::Notification& n) {
            EXPECT_EQ(n.object, &a);
            ++a;
        });
        // A second entry for the same observer and name, so one post of "A" raises a by 2.
        center.AddObserver(&observer, "A", [&](const uikit::Notification&) { ++a; });
        center.AddObserver(&observer, "B", [&](const uikit::Notification& n) { b += std::any_cast<int>(n.userInfo); });
        center.Post("A", &a);
        // Must be an int, since any_cast<int> throws on any other stored type.
        center.Post("B", nullptr, 5);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(b, 5);
        center.RemoveObserver(&observer, "A");
        center.Post("A", &a);
        EXPECT_EQ(a, 2);
        // Removing by name took both "A" entries and left the one for "B".
        EXPECT_EQ(center.SubscriptionCount(&observer), 1u);
        center.RemoveObserver(&observer);
        EXPECT_EQ(center.SubscriptionCount(&observer), 0u);
    }
} // namespace
} // namespace RunLoopTestsFile
