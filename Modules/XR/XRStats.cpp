/*
 * Collects float statistics from providers and settles them once a frame. Provider calls arrive
 * through the thunks, which build the single instance on demand; definitions take ids from one
 * global counter, and writes are queued as commands tagged with the calling thread's frame count.
 * XRBeginFrame, hooked to the hub by the constructor, drains the queue into the value array, then
 * moves the frame on: directly for its own thread, through a command stream marker for the render
 * thread. Shutdown resets the counters and deletes the instance, so ids handed out before it must
 * not be used afterwards.
 */
#include "Modules/XR/XRStats.h"

#include "Modules/XR/XREngineCallbacks.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/ModuleEventCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"
#include "Runtime/Threads/ThreadSpecificValue.h"

#include <cstring>

namespace
{
    // Holds the last id handed out, and starts at -1 so that the first definition gets 0. It lives
    // outside the instance, so an id can be range-checked with one atomic load.
    std::atomic<int32_t> s_StatIdCounter{-1};
    ThreadSpecificValue<intptr_t> s_WriteFrame;

    // Built on first use (a provider's first call), not at start-up: with
    // no provider nothing hooks the frame. Destroyed by Shutdown or at
    // runtime clean-up.
    XRStats* s_XRStats = nullptr;
    void CleanupXRStats(void*) { XRStats::Shutdown(); }
    RegisterRuntimeInitializeAndCleanup s_XRStatsCleanup(nullptr, &CleanupXRStats, 0);

    void WarnWithoutStack(const char* message)
    {
        // The message is passed as an argument to "%s", so a percent sign in it is printed as it
        // stands.
        DebugStringToFileFormatted(kAssetImportWarning | kDontExtractStacktrace, __FILE__, __LINE__, 0, "%s", message);
    }

    void XRCallback_BeginFrame(const void* userData)
    {
        const_cast<XRStats*>(static_cast<const XRStats*>(userData))->XRBeginFrame();
    }
    // A play-mode change in either direction drops all sources and ids. The next provider call
    // builds a fresh instance, and SetStatFloat answers kInvalidId until something is defined
    // again.
    void Callback_EnterPlaymode() { XRStats::Shutdown(); }
    void Callback_ExitPlaymode() { XRStats::Shutdown(); }

    // The render thread's frame follows the main thread's through markers
    // in the command stream: it reaches them in the order they were recorded.
    void AdvanceRenderWriteFrame(int, void*) { s_WriteFrame = s_WriteFrame + 1; }
    void ResetRenderWriteFrame(int, void*) { s_WriteFrame = 0; }
    void InsertRenderThreadMarker(void (*callback)(int, void*))
    {
        // Without a render thread no marker goes in: both callers have already changed the counter
        // of the thread they run on.
        if (g_GfxThreadingMode > kGfxThreadingModeNonThreaded && IsGfxDevice())
            GetGfxDevice()->InsertCustomMarkerCallbackAndData(callback, 0, nullptr, 0);
    }

    // ---- the provider interface
    int ThunkRegisterStatSource(void* handle)
    {
        XRStats::Get().RegisterStatSource(handle);
        return 0;
    }
    uint32_t ThunkRegisterStatDefinition(void* handle, const char* name, unsigned flags)
    {
        return XRStats::Get().RegisterStatDefinition(handle, name, flags);
    }
    int ThunkSetStatFloat(unsigned statId, float value) { return XRStats::Get().SetStatFloat(statId, value); }
    void ThunkIncrementStatFrame()
    {
        // Called only to build the instance, which hooks the begin-frame drain; the counter itself
        // is per thread and needs no instance.
        XRStats::Get();
        XRStats::IncrementStatFrame();
    }
    int ThunkUnregisterStatSource(void* handle) { return XRStats::Get().UnregisterStatSource(handle); }

    // The entries are positional and must keep the member order of IZeltoXRStats. The table is
    // static, so the pointer given to the registry stays good.
    const IZeltoXRStats s_StatsInterface = {&ThunkRegisterStatSource, &ThunkRegisterStatDefinition, &ThunkSetStatFloat,
                                            &ThunkIncrementStatFrame, &ThunkUnregisterStatSource};
    void RegisterStatsInterface(void*)
    {
        if (IZeltoInterfaces* interfaces = GetZeltoInterfaces())
            interfaces->RegisterInterfaceSplit(kZeltoXRStatsInterfaceHigh, kZeltoXRStatsInterfaceLow,
                                               reinterpret_cast<IZeltoInterface*>(const_cast<IZeltoXRStats*>(&s_StatsInterface)));
    }
    RegisterRuntimeInitializeAndCleanup s_XRStatsInterfaceRegistrar(&RegisterStatsInterface, nullptr, 0);
}

XRStats::XRStats()
{
    XREngineCallbacks::Get().beginFrame.Register(nullptr, &XRCallback_BeginFrame, this);
    GlobalCallbacks::Get().enteringPlayMode.Register(&Callback_EnterPlaymode);
    moduleevents::ExitingPlayMode().Register(&Callback_ExitPlaymode);
}

XRStats::~XRStats()
{
    // At runtime clean-up the hub may already be gone, so it is only looked up here, not demanded.
    // The callback and user data must be the same pair the constructor registered.
    if (XREngineCallbacks* hub = XREngineCallbacks::GetIfInitialized())
        hub->beginFrame.Unregister(&XRCallback_BeginFrame, this);
    GlobalCallbacks::Get().enteringPlayMode.Unregister(&Callback_EnterPlaymode);
    moduleevents::ExitingPlayMode().Unregister(&Callback_ExitPlaymode);
}

XRStats& XRStats::Get()
{
    if (s_XRStats == nullptr)
        s_XRStats = ZELTO_NEW(XRStats, kMemVR)();
    return *s_XRStats;
}

XRStats* XRStats::GetIfInitialized()
{
    return s_XRStats;
}

int32_t XRStats::GetHighestStatId()
{
    return s_StatIdCounter.load(std::memory_order_acquire);
}

int32_t XRStats::GetWriteFrame()
{
    return int32_t(s_WriteFrame);
}

// Registering a known handle again changes nothing: emplace keeps the existing entry with its
// definitions.
void XRStats::RegisterStatSource(void* handle)
{
    m_Sources.emplace(handle, std::unordered_map<std::string, uint32_t>());
}

// Names are unique per source, ids across all sources. If A defines "fps" and "gpu" they get 0 and
// 1; "fps" from B then gets 2, and "fps" from A again returns 0. A repeated definition returns
// early, so its flags are ignored.
uint32_t XRStats::RegisterStatDefinition(void* handle, const char* name, unsigned flags)
{
    // The null test must come first, since strlen would read the pointer. A name of 127 characters
    // passes, one of 128 does not.
    if (name == nullptr || std::strlen(name) >= 128)
    {
        WarnWithoutStack("XRStats::RegisterStatDefinition Failed. The name was invalid.");
        return kInvalidStatId;
    }
    auto source = m_Sources.find(handle);
    if (source == m_Sources.end())
    {
        WarnWithoutStack("XRStats::RegisterStatDefinition failed. Subsystem handle was invalid");
        return kInvalidStatId;
    }
    auto existing = source->second.find(name);
    if (existing != source->second.end())
        return existing->second;
    // fetch_add returns the value before the addition, so the new id is that plus one: -1 gives 0,
    // 0 gives 1.
    const uint32_t id = uint32_t(s_StatIdCounter.fetch_add(1, std::memory_order_acq_rel) + 1);
    source->second.emplace(name, id);
    if ((flags & kResetEachFrame) != 0)
        m_ResetEachFrame.push_back(id);
    return id;
}

// Reserves room for one command, then copies it in and publishes it. A false result means the
// queue had no room and nothing was written.
bool XRStats::Put(const StatCommand& command)
{
    AtomicCircularBufferHandle* handle = m_Queue.ReserveSpaceForData(int32_t(sizeof(StatCommand)));
    if (handle == nullptr)
        return false;
    m_Queue.CopyDataAndMakeAvailableForRead(handle, &command, 0, int32_t(sizeof(StatCommand)));
    return true;
}

int XRStats::SetStatFloat(uint32_t statId, float value)
{
    const int32_t highest = s_StatIdCounter.load(std::memory_order_acquire);
    // The test for a negative count is needed: -1 cast to unsigned is the largest value, and every
    // id would pass the last comparison.
    if (statId == kInvalidStatId || highest < 0 || statId > uint32_t(highest))
        return kInvalidId;
    if (!Put(StatCommand{statId, value, GetWriteFrame()}))
    {
        WarnWithoutStack("XRStats::SetStatFloat failed. Stats queue full! Stats for this frame will be lost.");
        return kQueueFull;
    }
    return kWritten;
}

void XRStats::IncrementStatFrame()
{
    s_WriteFrame = s_WriteFrame + 1;
}

int XRStats::UnregisterStatSource(void* handle)
{
    auto source = m_Sources.find(handle);
    if (source == m_Sources.end())
        return kInvalidId;
    m_Sources.erase(source);
    // Shutdown deletes this very object, so no member may be touched after it; only a constant is
    // returned.
    if (m_Sources.empty())
        Shutdown();
    return 0;
}

void XRStats::Shutdown()
{
    // The counter goes back to -1 before the instance is destroyed, so SetStatFloat refuses ids
    // from this point on.
    s_StatIdCounter.store(-1, std::memory_order_release);
    s_WriteFrame = 0;
    if (XRStats* stats = s_XRStats)
    {
        InsertRenderThreadMarker(&ResetRenderWriteFrame);
        s_XRStats = nullptr;
        // Destruction unhooks the begin-frame and play-mode callbacks.
        ZELTO_DELETE(stats, kMemVR);
    }
}

// With m_Frame at 5, a write tagged 5 is stored, one tagged 6 is kept for the next call and one
// tagged 4 is dropped. If a stat is written twice for frame 5, the command read last wins.
void XRStats::XRBeginFrame()
{
    const int32_t highest = s_StatIdCounter.load(std::memory_order_acquire);
    // Grows the array to one slot per id; a highest id of -1 gives size 0. Stats that are not
    // written keep their value from the frame before.
    m_Values.resize_initialized(size_t(highest + 1), 0.0f);
    // Commands for later frames are held here until the queue is empty. Putting them back inside
    // the loop would make it read them again without end.
    dynamic_array<StatCommand> later(kMemTempAlloc);
    StatCommand command;
    uint32_t length = 0;
    while (m_Queue.ReadNextPayload(&command, sizeof(command), &length))
    {
        if (command.frame == m_Frame)
        {
            // An id defined on another thread after the resize has no slot yet, so the index is
            // checked again.
            if (command.statId < m_Values.size())
                m_Values[command.statId] = command.value;
        }
        else if (command.frame > m_Frame)
            later.push_back(command);
    }
    for (uint32_t id : m_ResetEachFrame)
        Put(StatCommand{id, 0.0f, m_Frame + 1});
    // After the resets: a value already written for the next frame wins.
    for (const StatCommand& c : later)
        Put(c);
    m_Frame += 1;
    s_WriteFrame = s_WriteFrame + 1;
    InsertRenderThreadMarker(&AdvanceRenderWriteFrame);
}
