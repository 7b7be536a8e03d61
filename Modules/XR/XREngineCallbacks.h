#pragma once
// The XR module's hook on the engine's frame. One process-wide hub holds
// eleven callback lists; the player loop's three XR entries
// ("Initialization/XREarlyUpdate", "EarlyUpdate/XRUpdate",
// "FixedUpdate/XRFixedUpdate"), its three XR frame events (begin frame, end
// frame, post present) and the player's pause hook fire them. XR code
// registers into these lists rather than into the loop, so all XR work of a
// frame happens at these few fixed moments.
//
// Ownership: the hub is a runtime static (order -100) built at runtime
// initialisation or on first Get; its construction fills the six loop slots
// and the pause hook, its destruction empties them again where they still
// hold its functions.
// Threads: main thread only (registration and firing). The graphics-thread
// sync blocks the main thread until the render thread passed a fence.
#include "Runtime/Core/CallbackArray.h"
#include <cstdint>

class XREngineCallbacks
{
public:
    XREngineCallbacks();
    ~XREngineCallbacks();
    XREngineCallbacks(const XREngineCallbacks&) = delete;
    XREngineCallbacks& operator=(const XREngineCallbacks&) = delete;

    // The hub, built now when it does not exist yet.
    static XREngineCallbacks& Get();
    // The hub if it exists; never builds it.
    static XREngineCallbacks* GetIfInitialized();

    CallbackArray beforeEarlyUpdate;
    CallbackArray earlyUpdate;
    CallbackArray update;
    CallbackArray fixedUpdate;
    CallbackArray beginFrame;
    CallbackArray endFrame;
    CallbackArray postPresent;
    CallbackArray beforeBeginFrame;
    CallbackArray1<bool> playerPaused;  // true when the player pauses
    CallbackArray spare;
    CallbackArray graphicsThreadSync;

    // Brings the render thread level with the main thread (end graphics
    // jobs, insert and wait on a CPU fence), then fires graphicsThreadSync.
    static void InvokeGraphicsThreadSync();
};

// Adds `function` without user data unless the list already holds it, the
// one registration rule of the XR module.
template<class Array>
inline void XRRegisterOnce(Array& array, typename Array::FunctionType function)
{
    if (!array.IsRegistered(function))
        array.Register(function);
}

// The player's pause hook: fires playerPaused with `paused`.
void XREngineCallbacks_PlayerPaused(bool paused);

// The process-wide CPU fence of the graphics-thread sync (0 = none).
uint32_t GetXRSyncFenceForTests();
