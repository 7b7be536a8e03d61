#pragma once
// Where the host application forwards its own application lifecycle events:
// each method passes the event on to the engine's application controller
// that is current at the time of the call. Before the engine's host layer
// exists (or in a build without one) the events have nowhere to go and are
// dropped.
//
// Threads: main thread, as the host receives the events.
namespace tavrin
{
class IApplicationLifecycleHandler
{
public:
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationWillEnterForeground();
    void applicationDidEnterBackground();
};
} // namespace tavrin
