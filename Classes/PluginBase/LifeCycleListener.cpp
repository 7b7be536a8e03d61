/*
 * Connects a listener's optional handlers to notification names on the default notification
 * centre. Three constant tables pair a pointer to a handler member with the name it answers, and
 * two templates walk a table to subscribe or to unsubscribe, so the public functions merely choose
 * the table. The listener's address is the observer key on both sides, so removal has to pass the
 * same pointer that registration did. A posted notification goes from the centre to a small
 * lambda, which reads the handler from the listener at that moment and calls it.
 */
#include "Classes/PluginBase/LifeCycleListener.h"

#include "Classes/Zelto/ZeltoAppController.h"

namespace
{
    template <class Listener>
    struct Row
    {
        // A pointer to member, not a handler: one constant table serves every object of the type,
        // and the function itself is read from the object.
        ListenerHandler Listener::*handler;
        const char* name;
    };

    // A handler without a row is never subscribed, so a member added to the struct needs a row
    // here as well.
    const Row<LifeCycleListener> kLifeCycleRows[] = {
        {&LifeCycleListener::didFinishLaunching, uikit::kApplicationDidFinishLaunchingNotification},
        {&LifeCycleListener::didBecomeActive, uikit::kApplicationDidBecomeActiveNotification},
        {&LifeCycleListener::willResignActive, uikit::kApplicationWillResignActiveNotification},
        {&LifeCycleListener::didEnterBackground, uikit::kApplicationDidEnterBackgroundNotification},
        {&LifeCycleListener::willEnterForeground, uikit::kApplicationWillEnterForegroundNotification},
        {&LifeCycleListener::willTerminate, uikit::kApplicationWillTerminateNotification},
        {&LifeCycleListener::zeltoDidUnload, kZeltoDidUnload},
        {&LifeCycleListener::zeltoDidQuit, kZeltoDidQuit},
    };

    const Row<ZeltoViewControllerListener> kViewControllerRows[] = {
        {&ZeltoViewControllerListener::viewWillLayoutSubviews, kZeltoViewWillLayoutSubviews},
        {&ZeltoViewControllerListener::viewDidLayoutSubviews, kZeltoViewDidLayoutSubviews},
        {&ZeltoViewControllerListener::viewWillDisappear, kZeltoViewWillDisappear},
        {&ZeltoViewControllerListener::viewDidDisappear, kZeltoViewDidDisappear},
        {&ZeltoViewControllerListener::viewWillAppear, kZeltoViewWillAppear},
        {&ZeltoViewControllerListener::viewDidAppear, kZeltoViewDidAppear},
        {&ZeltoViewControllerListener::interfaceWillChangeOrientation, kZeltoInterfaceWillChangeOrientation},
        {&ZeltoViewControllerListener::interfaceDidChangeOrientation, kZeltoInterfaceDidChangeOrientation},
    };

    const Row<AppDelegateListener> kAppDelegateRows[] = {
        {&AppDelegateListener::didRegisterForRemoteNotificationsWithDeviceToken, kZeltoDidRegisterForRemoteNotificationsWithDeviceToken},
        {&AppDelegateListener::didFailToRegisterForRemoteNotificationsWithError, kZeltoDidFailToRegisterForRemoteNotificationsWithError},
        {&AppDelegateListener::didReceiveRemoteNotification, kZeltoDidReceiveRemoteNotification},
        {&AppDelegateListener::didReceiveLocalNotification, kZeltoDidReceiveLocalNotification},
        {&AppDelegateListener::onOpenURL, kZeltoOnOpenURL},
        {&AppDelegateListener::applicationDidReceiveMemoryWarning, uikit::kApplicationDidReceiveMemoryWarningNotification},
        {&AppDelegateListener::applicationSignificantTimeChange, uikit::kApplicationSignificantTimeChangeNotification},
        {&AppDelegateListener::applicationWillChangeStatusBarFrame, uikit::kApplicationWillChangeStatusBarFrameNotification},
        {&AppDelegateListener::applicationWillChangeStatusBarOrientation, uikit::kApplicationWillChangeStatusBarOrientationNotification},
        {&AppDelegateListener::applicationWillFinishLaunchingWithOptions, kZeltoWillFinishLaunchingWithOptions},
        {&AppDelegateListener::onHandleEventsForBackgroundURLSession, kZeltoHandleEventsForBackgroundURLSession},
    };

    template <class Listener, class Rows>
    void Register(Listener* listener, const Rows& rows)
    {
        // A null listener is ignored; the handler test below would otherwise read through it.
        if (listener == nullptr)
            return;
        uikit::NotificationCenter& center = uikit::NotificationCenter::Default();
        for (const auto& row : rows)
            if (listener->*row.handler)
                // The handler is looked up at delivery, so a listener may
                // change its handlers while subscribed.
                center.AddObserver(listener, row.name, [listener, handler = row.handler](const uikit::Notification& n) {
                    // Tested again because the handler may have been cleared since it was
                    // subscribed, and calling an empty std::function throws. The reverse does not
                    // work: a handler first set after registration has no subscription and stays
                    // silent.
                    if (listener->*handler)
                        (listener->*handler)(n);
                });
    }

    template <class Rows>
    void Unregister(const void* listener, const Rows& rows)
    {
        uikit::NotificationCenter& center = uikit::NotificationCenter::Default();
        // Removes name by name, so subscriptions the same object holds under names outside this
        // table stay in place.
        for (const auto& row : rows)
            center.RemoveObserver(listener, row.name);
    }
} // namespace

void ZeltoRegisterLifeCycleListener(LifeCycleListener* listener)
{
    Register(listener, kLifeCycleRows);
}

void ZeltoUnregisterLifeCycleListener(LifeCycleListener* listener)
{
    Unregister(listener, kLifeCycleRows);
}

void ZeltoRegisterViewControllerListener(ZeltoViewControllerListener* listener)
{
    Register(listener, kViewControllerRows);
}

void ZeltoUnregisterViewControllerListener(ZeltoViewControllerListener* listener)
{
    Unregister(listener, kViewControllerRows);
}

void ZeltoRegisterAppDelegateListener(AppDelegateListener* listener)
{
    // The inherited handlers come from their own table, so a listener with everything set gets 8 +
    // 11 = 19 subscriptions, the life-cycle ones first.
    ZeltoRegisterLifeCycleListener(listener);
    Register(listener, kAppDelegateRows);
}

void ZeltoUnregisterAppDelegateListener(AppDelegateListener* listener)
{
    // Both tables have to be cleared here, matching the two that registration walks.
    ZeltoUnregisterLifeCycleListener(listener);
    Unregister(listener, kAppDelegateRows);
}
