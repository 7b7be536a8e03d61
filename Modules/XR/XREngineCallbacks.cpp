/*
 * Connects the player loop to the XR callback hub. Small static forwarders sit in the loop's entry
 * and event slots, and each fetches the hub and fires the matching lists. The constructor and
 * destructor walk the same two slot tables, so a row added there is both installed and removed.
 * The begin frame also carries the graphics-thread sync, which runs between the beforeBeginFrame
 * and beginFrame callbacks.
 */
#include "Modules/XR/XREngineCallbacks.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Misc/PlayerLoop.h"

namespace
{
    RuntimeStatic<XREngineCallbacks> s_XREngineCallbacks(kMemVR, 16, "XR", "XREngineCallbacks", -100);
    // Nonzero only while a sync is between inserting its fence and finishing the wait.
    uint32_t s_SyncFence = 0;

    // Each forwarder reaches the hub through the same rule as Get: built on
    // first use, so a loop slot filled by an earlier run never finds it gone.
    struct InitializationXREarlyUpdateRegistrator
    {
        static void Forward()
        {
            XREngineCallbacks& hub = XREngineCallbacks::Get();
            hub.beforeEarlyUpdate.Invoke();
            hub.earlyUpdate.Invoke();
        }
    };
    struct EarlyUpdateXRUpdateRegistrator
    {
        static void Forward() { XREngineCallbacks::Get().update.Invoke(); }
    };
    struct FixedUpdateXRFixedUpdateRegistrator
    {
        static void Forward() { XREngineCallbacks::Get().fixedUpdate.Invoke(); }
    };
    struct FrameEventsXRBeginFrameRegistrator
    {
        static void Forward()
        {
            XREngineCallbacks& hub = XREngineCallbacks::Get();
            // Runs before the list is checked, so a callback that registers for the sync here is
            // served in the same frame.
            hub.beforeBeginFrame.Invoke();
            // An empty sync list costs no fence.
            if (hub.graphicsThreadSync.GetNumRegistered() != 0)
                XREngineCallbacks::InvokeGraphicsThreadSync();
            // Fired last, so these callbacks start with the sync done whenever anyone had asked
            // for it.
            hub.beginFrame.Invoke();
        }
    };
    struct FrameEventsXREndFrameRegistrator
    {
        static void Forward() { XREngineCallbacks::Get().endFrame.Invoke(); }
    };
    struct FrameEventsXRPostPresentRegistrator
    {
        static void Forward() { XREngineCallbacks::Get().postPresent.Invoke(); }
    };

    struct EntrySlot
    {
        int entry;
        PlayerLoopCallbacks::NativeCallback forward;
    };
    constexpr EntrySlot kEntrySlots[] = {
        {PlayerLoopEntry::kXREarlyUpdate, &InitializationXREarlyUpdateRegistrator::Forward},
        {PlayerLoopEntry::kXRUpdate, &EarlyUpdateXRUpdateRegistrator::Forward},
        {PlayerLoopEntry::kXRFixedUpdate, &FixedUpdateXRFixedUpdateRegistrator::Forward},
    };
    struct EventSlot
    {
        PlayerLoopFrameEvent event;
        PlayerLoopCallbacks::NativeCallback forward;
    };
    constexpr EventSlot kEventSlots[] = {
        {kFrameEventXRBeginFrame, &FrameEventsXRBeginFrameRegistrator::Forward},
        {kFrameEventXREndFrame, &FrameEventsXREndFrameRegistrator::Forward},
        {kFrameEventXRPostPresent, &FrameEventsXRPostPresentRegistrator::Forward},
    };
}

XREngineCallbacks::XREngineCallbacks()
{
    for (const EntrySlot& slot : kEntrySlots)
        RegisterPlayerLoopEntry(slot.entry, slot.forward);
    // An event slot holds a single function, so this replaces whatever was there; the destructor
    // therefore compares before it clears.
    for (const EventSlot& slot : kEventSlots)
        SetPlayerLoopFrameEvent(slot.event, slot.forward);
    XRRegisterOnce(GlobalCallbacks::Get().playerPaused, &XREngineCallbacks_PlayerPaused);
}

XREngineCallbacks::~XREngineCallbacks()
{
    // The slots are emptied only where they still hold the hub's functions,
    // so a clean-up never removes what another module put there since; a
    // forwarder left behind would rebuild the hub after clean-up.
    for (const EntrySlot& slot : kEntrySlots)
        UnregisterPlayerLoopEntry(slot.entry, slot.forward);
    for (const EventSlot& slot : kEventSlots)
        if (GetPlayerLoopFrameEvent(slot.event) == slot.forward)
            SetPlayerLoopFrameEvent(slot.event, nullptr);
    GlobalCallbacks::Get().playerPaused.Unregister(&XREngineCallbacks_PlayerPaused);
}

XREngineCallbacks& XREngineCallbacks::Get()
{
    return *s_XREngineCallbacks.EnsureInitialized();
}

XREngineCallbacks* XREngineCallbacks::GetIfInitialized()
{
    return s_XREngineCallbacks.GetIfInitialized();
}

// Without a graphics device there is no fence to wait for, but the callbacks still fire. A direct
// call also fires them without the empty-list check of the begin frame.
void XREngineCallbacks::InvokeGraphicsThreadSync()
{
    // Jobs are ended before the fence goes in, so the wait covers the work they submitted.
    GfxDevice::EndGraphicsJobs(kGfxJobsSyncWaitForPresent);
    if (GfxDevice* device = GetGfxDevice())
    {
        if (s_SyncFence == 0)
            s_SyncFence = device->InsertCPUFence();
        device->WaitOnCPUFence(s_SyncFence);
    }
    // Cleared before the callbacks run, so the next sync, even one started from a callback,
    // inserts a fence of its own.
    s_SyncFence = 0;
    Get().graphicsThreadSync.Invoke();
}

void XREngineCallbacks_PlayerPaused(bool paused)
{
    // Uses Get, so a pause arriving while no hub exists builds one.
    XREngineCallbacks::Get().playerPaused.Invoke(paused);
}

uint32_t GetXRSyncFenceForTests()
{
    return s_SyncFence;
}
