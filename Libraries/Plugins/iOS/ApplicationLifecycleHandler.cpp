/*
 * Each event looks up the application controller afresh in the shared process state and calls its
 * method of the same name. The handler stores nothing, so a controller put in place later gets the
 * next event without any registration here.
 */
#include "Libraries/Plugins/iOS/ApplicationLifecycleHandler.h"

#include "Libraries/Plugins/iOS/HostProcessState.h"

namespace tavrin
{
namespace
{
    // The controller current at the time of the call.
    ZeltoAppControllerInterface* Controller()
    {
        // Borrowed: the process state keeps ownership, so use the pointer within the current call
        // only.
        return HostProcessState::Get().appController.get();
    }
} // namespace

void IApplicationLifecycleHandler::applicationWillResignActive()
{
    if (ZeltoAppControllerInterface* controller = Controller())
        controller->applicationWillResignActive();
}

void IApplicationLifecycleHandler::applicationDidBecomeActive()
{
    if (ZeltoAppControllerInterface* controller = Controller())
        controller->applicationDidBecomeActive();
}

void IApplicationLifecycleHandler::applicationWillEnterForeground()
{
    if (ZeltoAppControllerInterface* controller = Controller())
        controller->applicationWillEnterForeground();
}

void IApplicationLifecycleHandler::applicationDidEnterBackground()
{
    if (ZeltoAppControllerInterface* controller = Controller())
        controller->applicationDidEnterBackground();
}
} // namespace tavrin
