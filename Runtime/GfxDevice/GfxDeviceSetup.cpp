/*
 * Picks how rendering is threaded, creates the graphics device and takes it down again, keeping
 * track of which device the process, each thread and the real-device thread use.
 * InitializeGfxDevice works out the requested mode, CreateGfxDevice adjusts it to the renderer and
 * calls a factory, and the result is stored in the slots the accessors read. The real device may
 * be the main device itself or stand behind a client, and teardown tells the two cases apart by
 * comparing pointers. A device's capabilities replace the process's record while it lives.
 * Factories, the rendering API query and the inited callback have to be set before
 * InitializeGfxDevice to take part in it.
 */
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClientFactory.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/Threads/CurrentThread.h"

#include <atomic>

// Holds the requested mode first and the mode adjusted to the renderer once CreateGfxDevice has
// run; if creation fails, the requested one is put back.
GfxThreadingMode g_GfxThreadingMode = kGfxThreadingModeDirect;
bool g_GraphicsDebugMessagesAreEnabled = false;

namespace gfxdeviceslots
{
    GfxDevice* g_MainDevice = nullptr;
    // The generation starts at 0 while g_Generation starts at 1, so an entry no thread has set
    // does not match the current generation. The initial-exec model reads the slot at a fixed
    // offset from the thread pointer, without a lookup call.
    constinit thread_local ThreadDevice t_ThreadDevice __attribute__((tls_model("initial-exec"))) = { nullptr, 0 };
    std::atomic<uint64_t> g_Generation{ 1 };
}

namespace
{
    // The frame's two points where graphics jobs may end, after the
    // scripts' Update and LateUpdate; each ends them only when it is the
    // device's configured point.
    void EndGraphicsJobsAfterScriptUpdate() { GfxDevice::EndGraphicsJobs(kGfxJobsSyncAfterScriptUpdate); }
    void EndGraphicsJobsAfterScriptLateUpdate() { GfxDevice::EndGraphicsJobs(kGfxJobsSyncAfterScriptLateUpdate); }

    BootConfig::ParameterData<bool> s_ForceGfxDirect("force-gfx-direct", false);
    BootConfig::ParameterData<bool> s_ForceGfxST("force-gfx-st", false);
    BootConfig::ParameterData<bool> s_ForceGfxMT("force-gfx-mt", false);
    BootConfig::ParameterData<const char*> s_ForceGfxJobs("force-gfx-jobs", nullptr);
    BootConfig::ParameterData<bool> s_EnableGfxJobs("gfx-enable-gfx-jobs", false);
    BootConfig::ParameterData<bool> s_EnableNativeGfxJobs("gfx-enable-native-gfx-jobs", false);
    BootConfig::ParameterData<bool> s_DisableMTRendering("gfx-disable-mt-rendering", false);
    BootConfig::ParameterData<const char*> s_GfxJobsSync("gfx-jobs-sync", nullptr);

    // Set through SetRealGfxDevice. DestroyGfxDevice compares it with the main device to see
    // whether one object fills both roles.
    GfxDevice* s_RealDevice = nullptr;
    // The thread that runs the library's static initialisers until a
    // factory or the render worker claims the real device.
    unsigned long long s_RealDeviceThread = static_cast<unsigned long long>(CurrentThread::GetID());
    // Runtime clean-up forgets every thread's device (see the header); the
    // same place in the clean-up order as a thread-specific value's key.
    void ForgetThreadDevices(void*) { gfxdeviceslots::g_Generation.fetch_add(1, std::memory_order_relaxed); }
    RegisterRuntimeInitializeAndCleanup s_ForgetThreadDevices(nullptr, &ForgetThreadDevices, -1000000);

    // Stamps the calling thread's entry with the current generation; when ForgetThreadDevices
    // raises the counter, stamps made earlier no longer match it, without touching other threads'
    // storage.
    void SetThreadDevice(GfxDevice* device)
    {
        gfxdeviceslots::t_ThreadDevice = { device, gfxdeviceslots::g_Generation.load(std::memory_order_relaxed) };
    }

    RealGfxDeviceFactory s_RealFactories[kGfxRendererCount] = {};
    ClientGfxDeviceFactory s_ClientFactory = nullptr;
    RenderingAPIQuery s_RenderingAPIQuery = nullptr;
    GfxInitedCallback s_GfxInitedCallback = nullptr;

    GfxDeviceLifetimeCallbacks s_LifetimeCallbacks;

    // The process's capability record as it was before a device published
    // its own; put back when that device is destroyed.
    GraphicsCaps s_CapsBeforeDevice;
    bool s_DeviceCapsPublished = false;

    // Copies the device's own capability record over the process's; a device that has none leaves
    // the process's record as it is.
    void PublishDeviceCaps(const GfxDevice& device)
    {
        const GraphicsCaps* own = device.GetDeviceCaps();
        if (own == nullptr)
            return;
        // Only the first publication saves the old record. A second one before a restore would
        // otherwise save the first device's capabilities as the state to return to.
        if (!s_DeviceCapsPublished)
        {
            s_CapsBeforeDevice = GetGraphicsCaps();
            s_DeviceCapsPublished = true;
        }
        GetGraphicsCaps() = *own;
    }

    // Does nothing unless a device published its capabilities; clearing the flag lets the next
    // device save the record afresh.
    void RestoreCapsBeforeDevice()
    {
        if (!s_DeviceCapsPublished)
            return;
        s_DeviceCapsPublished = false;
        GetGraphicsCaps() = s_CapsBeforeDevice;
    }

    // Indexed directly by the renderer's enum value, so the order of the entries has to follow the
    // enum.
    const char* const kRendererNames[kGfxRendererCount] = {
        "", "", "Direct3D 11", "", "Null", "", "", "", "OpenGL ES 2", "", "", "OpenGL ES 3",
        "PS Vita", "PS4", "Xbox One", "", "Metal", "OpenGL Core", "Direct3D 12", "", "", "Vulkan",
        "Nintendo Switch (NVN)", "Xbox One D3D12",
    };


    // A renderer left out of this list is forced to direct mode by AdjustThreadingModeForAPI, even
    // if it has a name in the table above.
    bool IsKnownRenderer(GfxDeviceRenderer renderer)
    {
        switch (renderer)
        {
            case kGfxRendererD3D11: case kGfxRendererNull: case kGfxRendererOpenGLES20: case kGfxRendererOpenGLES3x:
            case kGfxRendererPS4: case kGfxRendererXboxOne: case kGfxRendererMetal: case kGfxRendererOpenGLCore:
            case kGfxRendererD3D12: case kGfxRendererVulkan: case kGfxRendererSwitch: case kGfxRendererXboxOneD3D12:
                return true;
            default:
                return false;
        }
    }

    int DefaultRenderingAPI()
    {
        // This machine runs OpenGL ES 3 only.
        return 3;
    }
}

// ---- threading mode -----------------------------------------------------------------------

GfxThreadingMode CalculateGfxDeviceThreadingMode()
{
    // The order of the tests is their precedence: with both "force-gfx-direct" and "force-gfx-mt"
    // set, the result is direct. The force options are read before IsHumanControllingUs, so they
    // also hold in runs without a user, while the "gfx-" options further down do not.
    if (s_ForceGfxDirect.Get())
        return kGfxThreadingModeDirect;
    if (s_ForceGfxST.Get())
        return kGfxThreadingModeNonThreaded;
    if (s_ForceGfxMT.Get())
        return kGfxThreadingModeThreaded;
    // Tests for the key and not its value, because a key with no value or an unknown one still
    // asks for jobs: the kind then follows "gfx-enable-native-gfx-jobs", with legacy as the
    // default. The value "off" turns off the jobs but keeps the render thread.
    if (BootConfig::HasKey(s_ForceGfxJobs.GetName()))
    {
        const char* value = s_ForceGfxJobs.Get();
        if (value != nullptr && StrICmp(value, "native") == 0)
            return kGfxThreadingModeNativeJobs;
        if (value != nullptr && StrICmp(value, "legacy") == 0)
            return kGfxThreadingModeLegacyJobs;
        if (value != nullptr && StrICmp(value, "off") == 0)
            return kGfxThreadingModeThreaded;
        return s_EnableNativeGfxJobs.Get() ? kGfxThreadingModeNativeJobs : kGfxThreadingModeLegacyJobs;
    }
    if (!IsHumanControllingUs())
        return kGfxThreadingModeNonThreaded;
    // Turning off the render thread does not turn off jobs: with "gfx-enable-gfx-jobs" also set,
    // native jobs run without that thread.
    if (s_DisableMTRendering.Get())
        return s_EnableGfxJobs.Get() ? kGfxThreadingModeNativeJobsWithoutRenderThread : kGfxThreadingModeDirect;
    if (s_EnableGfxJobs.Get())
        return s_EnableNativeGfxJobs.Get() ? kGfxThreadingModeNativeJobs : kGfxThreadingModeLegacyJobs;
    // Nothing asked for a render thread. The host layer links its display's
    // buffers to the device and presents from the device's own thread only,
    // so rendering stays on the thread that starts graphics whatever the
    // processor count: the render worker is reached through the options
    // above ("force-gfx-mt", "force-gfx-jobs", "gfx-enable-gfx-jobs").
    return kGfxThreadingModeDirect;
}

void SetGfxThreadingMode(GfxThreadingMode mode)
{
    g_GfxThreadingMode = mode;
}

GfxThreadingMode AdjustThreadingModeForAPI(GfxThreadingMode mode, GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags)
{
    (void)flags;
    // Comes before the checks below so that the native mode chosen here passes through them as
    // well.
    if (mode == kGfxThreadingModeLegacyJobs && renderer == kGfxRendererSwitch)
    {
        printf_console("Your project uses PlayerSettings.graphicsJobMode=GraphicsJobsMode.Legacy(1).\n");
        printf_console("Legacy Graphics Jobs are not supported on %s. Reverting to Native Graphics Jobs instead.\n", GetGfxDeviceTypeName(renderer));
        mode = kGfxThreadingModeNativeJobs;
    }
    // Relies on the order of the enum: every mode from legacy jobs upwards is lowered to threaded
    // on OpenGL ES.
    if (IsGfxRendererOpenGLES(renderer) && mode >= kGfxThreadingModeLegacyJobs)
        mode = kGfxThreadingModeThreaded;
    if (mode == kGfxThreadingModeNativeJobs)
    {
        // Native jobs stay only for the renderers listed; elsewhere they fall back to legacy jobs,
        // so a native request on Direct3D 11 ends as legacy.
        switch (renderer)
        {
            case kGfxRendererPS4: case kGfxRendererMetal: case kGfxRendererD3D12:
            case kGfxRendererVulkan: case kGfxRendererSwitch: case kGfxRendererXboxOneD3D12:
                break;
            default:
                mode = kGfxThreadingModeLegacyJobs;
                break;
        }
    }
    // Stands last so that it overrides whatever the steps above chose.
    if (!IsKnownRenderer(renderer))
        mode = kGfxThreadingModeDirect;
    return mode;
}

// ---- renderers ---------------------------------------------------------------------------------

GfxDeviceRenderer GetRendererFromRenderingAPI(int renderingAPI)
{
    // Any number other than 2, 3 or 4 selects the null renderer and is not reported as an error.
    switch (renderingAPI)
    {
        case 2: return kGfxRendererOpenGLES20;
        case 3: return kGfxRendererOpenGLES3x;
        case 4: return kGfxRendererMetal;
        default: return kGfxRendererNull;
    }
}

const char* GetGfxDeviceTypeName(GfxDeviceRenderer renderer)
{
    if (renderer < 0 || renderer >= kGfxRendererCount)
        return "Unknown device type";
    return kRendererNames[renderer];
}

void SetRealGfxDeviceFactory(GfxDeviceRenderer renderer, RealGfxDeviceFactory factory)
{
    // An out-of-range renderer is ignored, which keeps the write inside the table. Passing a null
    // factory empties the entry, and CreateRealGfxDevice then reports that no device can be
    // created.
    if (renderer < 0 || renderer >= kGfxRendererCount)
        return;
    s_RealFactories[renderer] = factory;
}

RealGfxDeviceFactory GetRealGfxDeviceFactory(GfxDeviceRenderer renderer)
{
    if (renderer < 0 || renderer >= kGfxRendererCount)
        return nullptr;
    return s_RealFactories[renderer];
}

void SetClientGfxDeviceFactory(ClientGfxDeviceFactory factory)
{
    s_ClientFactory = factory;
}

int GetSelectedRenderingAPI()
{
    return s_RenderingAPIQuery != nullptr ? s_RenderingAPIQuery() : DefaultRenderingAPI();
}

void SetSelectedRenderingAPIQuery(RenderingAPIQuery query)
{
    s_RenderingAPIQuery = query;
}

void SetGfxInitedCallback(GfxInitedCallback callback)
{
    s_GfxInitedCallback = callback;
}

// ---- creation -------------------------------------------------------------------------------------

GfxDevice* CreateRealGfxDevice(GfxDeviceRenderer renderer)
{
    // The calling thread becomes the real device's thread before the factory runs, so
    // IsRealGfxDeviceThread already answers true on this thread while the device is being built.
    SetRealGfxDeviceThreadID(static_cast<unsigned long long>(CurrentThread::GetID()));
    RealGfxDeviceFactory factory = GetRealGfxDeviceFactory(renderer);
    if (factory == nullptr)
    {
        ErrorStringMsg("No graphics device can be created for renderer %d (%s)", static_cast<int>(renderer), GetGfxDeviceTypeName(renderer));
        return nullptr;
    }
    // The new device is returned to the caller and not stored in s_RealDevice here; only its
    // capabilities are published.
    GfxDevice* device = factory(renderer);
    if (device != nullptr)
        PublishDeviceCaps(*device);
    return device;
}

GfxDevice* CreateGfxDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags)
{
    // The adjusted mode is made global before the factory is called so that code run during
    // creation sees the final mode. The request is kept so that after a failure another renderer
    // starts from it and not from a mode lowered for this one.
    const GfxThreadingMode requested = g_GfxThreadingMode;
    SetGfxThreadingMode(AdjustThreadingModeForAPI(requested, renderer, flags));
    // The threaded client in front of the real device in modes 1 to 4, the
    // real device alone in modes 0 and 5 (CreateClientGfxDevice decides).
    GfxDevice* device = s_ClientFactory != nullptr ? s_ClientFactory(renderer, flags) : CreateClientGfxDevice(renderer, flags);
    if (device == nullptr)
        SetGfxThreadingMode(requested);
    return device;
}

void SetGfxJobsSyncPoint(GfxDevice* device)
{
    if (device == nullptr)
        return;
    // The device's default is set first, so a missing or unrecognised "gfx-jobs-sync" value leaves
    // it in force.
    device->SetGraphicsJobsSyncPoint(device->GetDefaultGraphicsJobsSyncPoint());
    const char* value = s_GfxJobsSync.Get();
    if (value == nullptr)
        return;
    static const struct { const char* name; GfxDeviceGraphicsJobsSyncPoint point; } kPoints[] = {
        { "end-of-frame", kGfxJobsSyncEndOfFrame },
        { "after-script-update", kGfxJobsSyncAfterScriptUpdate },
        { "after-script-late-update", kGfxJobsSyncAfterScriptLateUpdate },
        { "wait-for-present", kGfxJobsSyncWaitForPresent },
    };
    for (const auto& entry : kPoints)
    {
        if (StrICmp(value, entry.name) == 0)
        {
            device->SetGraphicsJobsSyncPoint(entry.point);
            return;
        }
    }
}

GfxDevice* InitializeGfxDevice()
{
    // Set before the initializing callbacks run, so they can read the mode; it is still the
    // request, not yet adjusted to the renderer.
    SetGfxThreadingMode(CalculateGfxDeviceThreadingMode());
    GlobalCallbacks::Get().gfxDeviceInitializing.Invoke();
    TextureIdMap::Initialize();

    const int api = s_RenderingAPIQuery != nullptr ? s_RenderingAPIQuery() : DefaultRenderingAPI();
    const GfxDeviceRenderer renderer = GetRendererFromRenderingAPI(api);
    GfxDevice* device = CreateGfxDevice(renderer, kGfxCreateDeviceFlagsNone);
    if (device == nullptr)
        return nullptr;

    // The sync point is settled before the device becomes visible through SetGfxDevice.
    SetGfxJobsSyncPoint(device);
    SetGfxDevice(device);
    // Tests the mode after CreateGfxDevice adjusted it. In direct mode the one device is recorded
    // as the real device too, which is how DestroyGfxDevice later knows not to delete a second
    // one. The thread ID is set after the device so that it is passed on to the device as well.
    if (g_GfxThreadingMode == kGfxThreadingModeDirect)
    {
        SetRealGfxDevice(device);
        SetRealGfxDeviceThreadID(static_cast<unsigned long long>(CurrentThread::GetID()));
    }
    // The device filled its formats and limits: the defaults that derive
    // from them, then the rest of the record.
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.FillDefaultComputeBufferInputsLimits();
    caps.InitDefaultFormat(caps.defaultFormatColorSpace, 0);
    caps.SharedCapsPostInitialize();
    // DestroyGfxDevice unregisters the same two entries with the same functions, so additions here
    // need a counterpart there.
    RegisterPlayerLoopEntry(PlayerLoopEntry::kEndGraphicsJobsAfterScriptUpdate, &EndGraphicsJobsAfterScriptUpdate);
    RegisterPlayerLoopEntry(PlayerLoopEntry::kEndGraphicsJobsAfterScriptLateUpdate, &EndGraphicsJobsAfterScriptLateUpdate);
    // The callbacks come last, when the slots, the capability record and the player loop entries
    // are all in place.
    s_LifetimeCallbacks.deviceCreated.Invoke();
    if (s_GfxInitedCallback != nullptr)
        s_GfxInitedCallback();
    return device;
}

void DestroyGfxDevice()
{
    // With no main device there is nothing to undo, so a repeated call returns here.
    if (gfxdeviceslots::g_MainDevice == nullptr)
        return;
    // Listeners run while the device still exists and is still in its slots.
    s_LifetimeCallbacks.deviceDestroying.Invoke();
    UnregisterPlayerLoopEntry(PlayerLoopEntry::kEndGraphicsJobsAfterScriptUpdate, &EndGraphicsJobsAfterScriptUpdate);
    UnregisterPlayerLoopEntry(PlayerLoopEntry::kEndGraphicsJobsAfterScriptLateUpdate, &EndGraphicsJobsAfterScriptLateUpdate);
    GfxDevice* device = gfxdeviceslots::g_MainDevice;
    // Cleared before the delete so that GetUncheckedGfxDevice cannot fall back to a device that is
    // being destroyed.
    gfxdeviceslots::g_MainDevice = nullptr;
    // In the modes without a client the main device is also the real device:
    // forget it there too, so DestroyRealGfxDevice cannot delete it twice.
    const bool wasRealDevice = s_RealDevice == device;
    if (wasRealDevice)
        s_RealDevice = nullptr;
    // The slot is thread-local, so this clears the calling thread's entry only.
    if (GetThreadedGfxDevice() == device)
        SetThreadedGfxDevice(nullptr);
    device->CleanupDynamicVBO();
    ZELTO_DELETE(device, kMemGfxDevice);
    // A client has stopped its worker and handed the real device back to
    // this thread: the real device behind it goes now too.
    if (!wasRealDevice)
        DestroyRealGfxDevice();
    s_LifetimeCallbacks.deviceDestroyed.Invoke();
    GraphicsCaps::CleanupGraphicsCapsMemory();
    // For a device behind a client, DestroyRealGfxDevice above has already put the record back.
    if (wasRealDevice)
        RestoreCapsBeforeDevice();
    TextureIdMap::Cleanup();
}

void DestroyRealGfxDevice()
{
    if (s_RealDevice == nullptr)
        return;
    GfxDevice* device = s_RealDevice;
    // The slot is emptied before the delete, so a nested call during destruction finds nothing to
    // delete.
    s_RealDevice = nullptr;
    if (GetThreadedGfxDevice() == device)
        SetThreadedGfxDevice(nullptr);
    device->CleanupDynamicVBO();
    ZELTO_DELETE(device, kMemGfxDevice);
    // Comes after the delete, so the device's destructor still runs with the capabilities it
    // published.
    RestoreCapsBeforeDevice();
}

void ParseGfxDeviceArgs()
{
    g_GraphicsDebugMessagesAreEnabled = HasARGV("gfx-debug-msg");
}

// ---- graphics jobs -----------------------------------------------------------------------------------

void GfxDevice::EndGraphicsJobs(GfxDeviceGraphicsJobsSyncPoint point)
{
    // Works on the calling thread's device. For a device set to the point after LateUpdate, the
    // call after Update does nothing and the later one waits for the jobs; kGfxJobsSyncNow waits
    // whatever point is set. Listeners are told only after the fences have completed.
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    if (point == kGfxJobsSyncNow || point == device->GetGraphicsJobsSyncPoint())
    {
        device->EndAsyncJobFrame();
        s_LifetimeCallbacks.graphicsJobsEnded.Invoke();
    }
}

GfxDeviceLifetimeCallbacks& GetGfxDeviceLifetimeCallbacks()
{
    return s_LifetimeCallbacks;
}

// Waits for the jobs regardless of the sync point and, unlike EndGraphicsJobs, does not invoke the
// graphicsJobsEnded callbacks.
void GfxDeviceWaitForAllRenderJobsToComplete()
{
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr)
        device->EndAsyncJobFrame();
}

// ---- accessors ------------------------------------------------------------------------------------------

void SetGfxDevice(GfxDevice* device)
{
    // Sets the process-wide device and the calling thread's entry; other threads keep the entry
    // they had.
    gfxdeviceslots::g_MainDevice = device;
    SetThreadDevice(device);
}

GfxDevice* GetUncheckedGfxDevice()
{
    GfxDevice* device = GetGfxDevice();
    // A thread without a device of its own gets the main device instead of null.
    return device != nullptr ? device : gfxdeviceslots::g_MainDevice;
}

void SetThreadedGfxDevice(GfxDevice* device)
{
    // Changes this thread's entry only and leaves the main device alone.
    SetThreadDevice(device);
}

GfxDevice* GetThreadedGfxDevice()
{
    return GetGfxDevice();
}

void SetRealGfxDevice(GfxDevice* device)
{
    // Only stores the pointer: a device held here before is not deleted.
    s_RealDevice = device;
}

GfxDevice* GetRealGfxDevice()
{
    return s_RealDevice;
}

GfxDevice* GetUncheckedRealGfxDevice()
{
    return s_RealDevice;
}

void SetRealGfxDeviceThreadID(unsigned long long threadID)
{
    // The ID is recorded even when there is no real device yet; a device stored later learns its
    // thread only from another call of this function.
    s_RealDeviceThread = threadID;
    if (s_RealDevice != nullptr)
        s_RealDevice->UpdateDeviceThreadID(threadID);
}

unsigned long long GetRealGfxDeviceThreadID()
{
    return s_RealDeviceThread;
}

bool IsRealGfxDeviceThread()
{
    // Compares with the recorded ID, so the answer changes as soon as another thread claims the
    // real device.
    return CurrentThread::EqualsID(static_cast<ThreadId>(s_RealDeviceThread));
}
