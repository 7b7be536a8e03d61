#pragma once
// What the Metal device calls of the host layer: its Metal device and
// framework bundle, the main display's command queues, back-buffer
// surfaces, frame start, present and frame end. The host layer sits above
// the engine, so it installs these functions (SetMetalHostFunctions) when it
// links the engine's graphics; a missing function reads as nil / does
// nothing. Also the frame statistics record the present callback receives.
//
// Threads: installed on the main thread before graphics start; called by
// the thread that drives the Metal device.
#include <cstdint>
#include <memory>

struct RenderSurfaceBase;
namespace mtl { class Device; class CommandQueue; class Bundle; class Texture; }

// Passed to the host's present callback once per presented frame.
struct ZeltoFrameStats
{
    uint64_t counters[9]; // seven frame-statistics values, then two draw-statistics values
    int32_t a[2];
    uint64_t b;
    int32_t c[3];
    uint64_t d;
    int32_t e[8];
};

namespace metal
{
struct HostFunctions
{
    std::shared_ptr<mtl::Device> (*getMetalDevice)() = nullptr;
    const mtl::Bundle* (*getMetalBundle)() = nullptr;
    void (*initMainScreenRendering)() = nullptr;
    std::shared_ptr<mtl::CommandQueue> (*getCommandQueue)() = nullptr;
    std::shared_ptr<mtl::CommandQueue> (*getDrawableCommandQueue)() = nullptr;
    void (*startFrameRendering)() = nullptr;
    RenderSurfaceBase* (*backbufferColor)() = nullptr;
    RenderSurfaceBase* (*backbufferDepth)() = nullptr;
    void (*presentContext)(const ZeltoFrameStats* stats) = nullptr;
    void (*endFrameRendering)() = nullptr;
    // The next drawable's texture of the display-surface record (the
    // host's own type), or null when the display has none now.
    std::shared_ptr<mtl::Texture> (*acquireDrawable)(void* displaySurface) = nullptr;
    bool (*wideColorRequested)() = nullptr;
    // The video memory (MB) of the device of that name.
    int (*videoMemoryMB)(const char* deviceName) = nullptr;
    // The primary display's refresh rate (0: unknown).
    int (*primaryDisplayRefreshRate)() = nullptr;
};
void SetMetalHostFunctions(const HostFunctions& functions);
const HostFunctions& GetMetalHostFunctions();
} // namespace metal
