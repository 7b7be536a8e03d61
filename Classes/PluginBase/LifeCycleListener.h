#pragma once
// Listeners: host code and native plug-ins subscribe an object to the
// notifications of the application's life cycle, of the rendering view's
// controllers, and of the application delegate, on the default
// notification centre.
//
// A listener is a record of optional handlers: a handler that is set is a
// selector the object answers, and registration subscribes exactly those
// (in table order; registering twice subscribes twice). Unregistration
// removes the object from every name its function covers, subscribed or
// not. The centre does not keep listeners alive: a listener must be
// unregistered before it goes.
//
// Threads: handlers run on the posting thread (the main thread for every
// name the host layer and the platform post).
#include "Platform/UIKit/NotificationCenter.h"

#include <functional>

using ListenerHandler = std::function<void(const uikit::Notification&)>;

struct LifeCycleListener
{
    ListenerHandler didFinishLaunching;
    ListenerHandler didBecomeActive;
    ListenerHandler willResignActive;
    ListenerHandler didEnterBackground;
    ListenerHandler willEnterForeground;
    ListenerHandler willTerminate;
    ListenerHandler zeltoDidUnload;
    ListenerHandler zeltoDidQuit;
};

struct ZeltoViewControllerListener
{
    ListenerHandler viewWillLayoutSubviews;
    ListenerHandler viewDidLayoutSubviews;
    ListenerHandler viewWillDisappear;
    ListenerHandler viewDidDisappear;
    ListenerHandler viewWillAppear;
    ListenerHandler viewDidAppear;
    ListenerHandler interfaceWillChangeOrientation;
    ListenerHandler interfaceDidChangeOrientation;
};

struct AppDelegateListener : LifeCycleListener
{
    ListenerHandler didRegisterForRemoteNotificationsWithDeviceToken;
    ListenerHandler didFailToRegisterForRemoteNotificationsWithError;
    ListenerHandler didReceiveRemoteNotification;
    ListenerHandler didReceiveLocalNotification;
    ListenerHandler onOpenURL;
    ListenerHandler applicationDidReceiveMemoryWarning;
    ListenerHandler applicationSignificantTimeChange;
    ListenerHandler applicationWillChangeStatusBarFrame;
    ListenerHandler applicationWillChangeStatusBarOrientation;
    ListenerHandler applicationWillFinishLaunchingWithOptions;
    ListenerHandler onHandleEventsForBackgroundURLSession;
};

void ZeltoRegisterLifeCycleListener(LifeCycleListener* listener);
void ZeltoUnregisterLifeCycleListener(LifeCycleListener* listener);
void ZeltoRegisterViewControllerListener(ZeltoViewControllerListener* listener);
void ZeltoUnregisterViewControllerListener(ZeltoViewControllerListener* listener);
void ZeltoRegisterAppDelegateListener(AppDelegateListener* listener);
void ZeltoUnregisterAppDelegateListener(AppDelegateListener* listener);
