// Listener registration tables and the render plug-in delegates' fan-out.
#include "Classes/PluginBase/LifeCycleListener.h"
#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/Zelto/ZeltoAppController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ListenerTestsFile
{

namespace
{
    // The centre is shared by the whole process and hands notifications to handlers that refer to
    // a test's local variables, so a test must unregister its listener before those go out of
    // scope.
    uikit::NotificationCenter& Center()
    {
        return uikit::NotificationCenter::Default();
    }

    TEST(ListenerTest, OnlyTheHandlersSetAreSubscribed)
    {
        LifeCycleListener listener;
        int active = 0;
        // Handlers are filled in before registering, since an empty handler gets no subscription.
        listener.didBecomeActive = [&](const uikit::Notification&) { ++active; };
        ZeltoRegisterLifeCycleListener(&listener);
        EXPECT_EQ(Center().SubscriptionCount(&listener), 1u);
        Center().Post(uikit::kApplicationDidBecomeActiveNotification);
        // Has no handler here, so the count stays at 1.
        Center().Post(uikit::kApplicationWillResignActiveNotification);
        EXPECT_EQ(active, 1);
        // Twice registered, twice told.
        ZeltoRegisterLifeCycleListener(&listener);
        Center().Post(uikit::kApplicationDidBecomeActiveNotification);
        // One call from the first post and two from the second. Registering does not look for an
        // earlier registration of the same listener.
        EXPECT_EQ(active, 3);
        // A single call removes both registrations.
        ZeltoUnregisterLifeCycleListener(&listener);
        EXPECT_EQ(Center().SubscriptionCount(&listener), 0u);
    }

    TEST(ListenerTest, AppDelegateListenerGetsItsRowsAndLosesThemAll)
    {
        AppDelegateListener listener;
        std::vector<std::string> heard;
        // Keeps the name that was posted, so the list shows which notifications got through and in
        // what order. It holds a reference to the list, which must outlive the subscriptions.
        auto record = [&](const uikit::Notification& n) { heard.push_back(n.name); };
        listener.onHandleEventsForBackgroundURLSession = record;
        listener.willTerminate = record;
        listener.zeltoDidQuit = record;
        listener.applicationDidReceiveMemoryWarning = record;
        ZeltoRegisterAppDelegateListener(&listener);
        EXPECT_EQ(Center().SubscriptionCount(&listener), 4u);
        // The URL notification at the end has no handler set, so five posts leave four entries.
        for (const char* name : {kZeltoHandleEventsForBackgroundURLSession, uikit::kApplicationWillTerminateNotification, kZeltoDidQuit,
                                 uikit::kApplicationDidReceiveMemoryWarningNotification, kZeltoOnOpenURL})
            Center().Post(name);
        // Can be compared right after the loop because Post runs the handlers before it returns.
        EXPECT_EQ(heard, (std::vector<std::string>{kZeltoHandleEventsForBackgroundURLSession, uikit::kApplicationWillTerminateNotification,
                                                   kZeltoDidQuit, uikit::kApplicationDidReceiveMemoryWarningNotification}));
        ZeltoUnregisterAppDelegateListener(&listener);
        EXPECT_EQ(Center().SubscriptionCount(&listener), 0u);
        // Posting a name that was heard before shows that the handler is really gone: the list
        // stays at four.
        Center().Post(kZeltoHandleEventsForBackgroundURLSession);
        EXPECT_EQ(heard.size(), 4u);
    }

    TEST(ListenerTest, ViewControllerListenerTable)
    {
        ZeltoViewControllerListener listener;
        std::vector<std::string> heard;
        auto record = [&](const uikit::Notification& n) { heard.push_back(n.name); };
        listener.viewWillLayoutSubviews = record;
        listener.viewDidAppear = record;
        listener.interfaceDidChangeOrientation = record;
        ZeltoRegisterViewControllerListener(&listener);
        // The will-appear name is the one without a handler, and it is missing from the expected
        // list.
        for (const char* name : {kZeltoViewWillLayoutSubviews, kZeltoViewDidAppear, kZeltoViewWillAppear, kZeltoInterfaceDidChangeOrientation})
            Center().Post(name);
        ZeltoUnregisterViewControllerListener(&listener);
        EXPECT_EQ(heard, (std::vector<std::string>{kZeltoViewWillLayoutSubviews, kZeltoViewDidAppear, kZeltoInterfaceDidChangeOrientation}));
        EXPECT_EQ(Center().SubscriptionCount(&listener), 0u);
    }

    TEST(RenderPluginDelegateTest, EmptyArrayStillStoresTheSurfaceAndRegisters)
    {
        ZeltoDisplaySurfaceGLES surface;
        auto array = std::make_shared<RenderPluginArrayDelegate>();
        // This one call stores the surface and also subscribes the array to the life-cycle
        // notifications.
        array->mainDisplayInited(&surface);
        EXPECT_EQ(array->mainDisplaySurface, &surface);
        // It answers the five life-cycle names it forwards.
        EXPECT_EQ(Center().SubscriptionCount(static_cast<LifeCycleListener*>(array.get())), 5u);
        // With no delegates to pass it on to, the call must simply return.
        array->onFrameResolved();
    }

    TEST(RenderPluginDelegateTest, ArrayFansOutInOrderAndSkipsWhatADelegateLacks)
    {
        std::vector<std::string> heard;
        auto first = std::make_shared<RenderPluginDelegate>();
        auto second = std::make_shared<RenderPluginDelegate>();
        first->onFrameResolved = [&] { heard.push_back("first resolved"); };
        first->didBecomeActive = [&](const uikit::Notification&) { heard.push_back("first active"); };
        // The parameters travel by pointer, so a delegate's change is visible to the caller, here
        // as a sample count of 4.
        second->onBeforeMainDisplaySurfaceRecreate = [&](RenderingSurfaceParams* p) {
            heard.push_back("second before");
            p->sampleCount = 4;
        };
        second->didBecomeActive = [&](const uikit::Notification&) { heard.push_back("second active"); };
        second->zeltoDidQuit = [&](const uikit::Notification&) { heard.push_back("second quit"); };
        auto array = std::make_shared<RenderPluginArrayDelegate>();
        // The delegates go in before the display is announced, so that the announcement hands the
        // surface to both of them.
        array->setDelegateArray({first, second});
        ZeltoDisplaySurfaceGLES surface;
        array->mainDisplayInited(&surface);
        EXPECT_EQ(first->mainDisplaySurface, &surface);
        EXPECT_EQ(second->mainDisplaySurface, &surface);

        array->onFrameResolved();
        RenderingSurfaceParams params;
        array->onBeforeMainDisplaySurfaceRecreate(&params);
        EXPECT_EQ(params.sampleCount, 4);
        // Neither delegate sets this handler, so it is skipped and adds nothing to the list.
        array->onAfterMainDisplaySurfaceRecreate();
        // Each contained delegate hears a life-cycle notification once,
        // through the array; quit is not forwarded.
        Center().Post(uikit::kApplicationDidBecomeActiveNotification);
        Center().Post(kZeltoDidQuit);
        // Had the contained delegates subscribed on their own as well, each active entry would
        // appear twice. The quit handler of the second delegate is set but stays silent.
        EXPECT_EQ(heard, (std::vector<std::string>{"first resolved", "second before", "first active", "second active"}));
    }
} // namespace
} // namespace ListenerTestsFile
