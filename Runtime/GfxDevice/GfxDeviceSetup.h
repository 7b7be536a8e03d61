#pragma once
// Graphics start-up and device access: the threading-mode decision, the
// renderer table, device creation and destruction, and the accessors that
// find the device for the calling thread.
//
// Threads: InitializeGfxDevice, DestroyGfxDevice and SetGfxDevice run on the
// thread that starts graphics (the main thread). GetGfxDevice reads only the
// calling thread's slot and takes no lock; every thread that renders sets
// its own slot (SetThreadedGfxDevice). The main and real device pointers and
// the real-device thread id are written during start-up, worker hand-over
// and shut-down only.
//
// Failures: a renderer without a back end gets no device: the creation
// functions return null after logging which renderer was refused; the
// threading mode computed before the renderer adjustment is restored.
//
// Capabilities: a device that keeps its own capability record
// (GfxDevice::GetDeviceCaps) has it copied into the process's record
// (GetGraphicsCaps) as soon as the real-device factory made it, so every
// capability check of the engine answers for that device; when the real
// device is destroyed the process's record goes back to what it held before.
#include "Runtime/Core/CallbackArray.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <atomic>
#include <cstdint>

class GfxDevice;

// The process's threading mode; 0 until graphics start-up fixes it.
extern GfxThreadingMode g_GfxThreadingMode;
// Set by ParseGfxDeviceArgs when the command line holds "-gfx-debug-msg".
extern bool g_GraphicsDebugMessagesAreEnabled;

// The mode the boot options, the command line and the processor count ask for.
GfxThreadingMode CalculateGfxDeviceThreadingMode();
void SetGfxThreadingMode(GfxThreadingMode mode);
// Lowers the mode to what the renderer supports (flags unused).
GfxThreadingMode AdjustThreadingModeForAPI(GfxThreadingMode mode, GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags);

// The renderer for the host's rendering API: 2 -> OpenGL ES 2, 3 -> OpenGL
// ES 3, 4 -> Metal, anything else -> Null.
GfxDeviceRenderer GetRendererFromRenderingAPI(int renderingAPI);
// The display name of a renderer id ("" for ids without one, "Unknown
// device type" from 24 on).
const char* GetGfxDeviceTypeName(GfxDeviceRenderer renderer);

// The whole start-up: mode, renderer, creation, publication. Null on failure
// (no main device is published then).
GfxDevice* InitializeGfxDevice();
// Adjusts the mode for the renderer and creates the main device (a threaded
// client in front of the real device, or the real device alone).
GfxDevice* CreateGfxDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags);
// The real-device factory: makes the calling thread the real-device thread
// and asks the back end registered for the renderer; null when none is.
GfxDevice* CreateRealGfxDevice(GfxDeviceRenderer renderer);
void DestroyGfxDevice();
void DestroyRealGfxDevice();

// The device's sync point: its default, then the "gfx-jobs-sync" option.
void SetGfxJobsSyncPoint(GfxDevice* device);
void ParseGfxDeviceArgs();

// ---- back ends and hooks ------------------------------------------------------------

// A back end's factory for the renderers it serves; returns a new device or
// null (after cleaning up) when initialisation fails. Devices are allocated
// with ZELTO_NEW(..., kMemGfxDevice): DestroyGfxDevice frees them with that
// label.
typedef GfxDevice* (*RealGfxDeviceFactory)(GfxDeviceRenderer renderer);
// Registers the factory of a renderer (null removes it). Back ends register
// at start-up; tests install the recording device this way.
void SetRealGfxDeviceFactory(GfxDeviceRenderer renderer, RealGfxDeviceFactory factory);
RealGfxDeviceFactory GetRealGfxDeviceFactory(GfxDeviceRenderer renderer);

// What CreateGfxDevice calls to make the main device; without a hook, the
// threaded client's factory: a client in front of the real device in modes
// 1 to 4, the real device alone in 0 and 5 (DestroyGfxDevice takes both).
typedef GfxDevice* (*ClientGfxDeviceFactory)(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags);
void SetClientGfxDeviceFactory(ClientGfxDeviceFactory factory);

// The rendering API the host layer selected (0 none, 2, 3, 4). Until a host
// installs its query, the API is OpenGL ES 3, the only one this machine runs.
typedef int (*RenderingAPIQuery)();
void SetSelectedRenderingAPIQuery(RenderingAPIQuery query);
// The host's answer (3 until a host installs its query).
int GetSelectedRenderingAPI();
// Called at the end of a successful start-up (the host's "graphics are up").
typedef void (*GfxInitedCallback)();
void SetGfxInitedCallback(GfxInitedCallback callback);

// ---- accessors ---------------------------------------------------------------------
// All return pointers: a thread that never set a device gets null. Every draw
// asks for the main and the calling thread's device, so those two reads are
// inline.

namespace gfxdeviceslots
{
    // The main device (null: none).
    extern GfxDevice* g_MainDevice;
    // A thread's device with the generation it was set in. Runtime clean-up
    // advances the generation, so after it every thread reads null (until it
    // sets a device again) rather than a pointer into freed state. Initial-
    // exec: the library is linked with the process, never loaded late, so
    // the slot is one offset from the thread pointer.
    struct ThreadDevice
    {
        GfxDevice* device;
        uint64_t generation;
    };
    extern constinit thread_local ThreadDevice t_ThreadDevice __attribute__((tls_model("initial-exec")));
    // Starts at 1: a slot never set (generation 0) reads null.
    extern std::atomic<uint64_t> g_Generation;
}

inline bool IsGfxDevice() { return gfxdeviceslots::g_MainDevice != nullptr; }
// Sets the main device and the calling thread's device.
void SetGfxDevice(GfxDevice* device);
// The calling thread's device; null on a thread that never set one.
inline GfxDevice* GetGfxDevice()
{
    const gfxdeviceslots::ThreadDevice& slot = gfxdeviceslots::t_ThreadDevice;
    return slot.generation == gfxdeviceslots::g_Generation.load(std::memory_order_relaxed) ? slot.device : nullptr;
}
// The calling thread's device, or the main device when it has none.
GfxDevice* GetUncheckedGfxDevice();
// The calling thread's slot only.
void SetThreadedGfxDevice(GfxDevice* device);
GfxDevice* GetThreadedGfxDevice();
// The device that talks to the graphics API (behind a threaded client).
void SetRealGfxDevice(GfxDevice* device);
GfxDevice* GetRealGfxDevice();
GfxDevice* GetUncheckedRealGfxDevice();
void SetRealGfxDeviceThreadID(unsigned long long threadID);
unsigned long long GetRealGfxDeviceThreadID();
bool IsRealGfxDeviceThread();

// ---- services that live with the device ----------------------------------------------
// Engine services above the device interface (the GPU fence pool) follow the
// device's life through these lists: they register when the runtime starts
// and unregister at its clean-up. Main thread.
struct GfxDeviceLifetimeCallbacks
{
    // At the end of a successful InitializeGfxDevice, once the capability
    // record is complete, before the host's graphics-initialised callback.
    CallbackArray deviceCreated;
    // In DestroyGfxDevice, while the main device still exists.
    CallbackArray deviceDestroying;
    // In DestroyGfxDevice, after the main device was deleted.
    CallbackArray deviceDestroyed;
    // In GfxDevice::EndGraphicsJobs, after the device ended its
    // asynchronous-job frame: the frame end, where passed GPU fences are
    // collected.
    CallbackArray graphicsJobsEnded;
};
GfxDeviceLifetimeCallbacks& GetGfxDeviceLifetimeCallbacks();
