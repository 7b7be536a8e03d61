#pragma once
// A host layer for the Metal device's tests: one in-memory Metal device with
// its main queue, the host functions the device calls (counting frame
// starts, presents and frame ends), and everything put back at the end.
#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalHost.h"

#include <atomic>
#include <memory>
#include <string>

namespace metaltestrig
{
struct MetalHostRig
{
    explicit MetalHostRig(const std::string& name = "Tavrin In-Memory GPU")
        : device(std::make_shared<mtl::Device>(name)), previous(metal::GetMetalHostFunctions())
    {
        device->SetValidationHandler([](const std::string&) {});
        queue = device->NewCommandQueue();
        queue->label = "main";
        s_Current = this;
        metal::HostFunctions f;
        f.getMetalDevice = [] { return s_Current->device; };
        f.getMetalBundle = [] { return &mtl::Bundle::Framework(); };
        f.getCommandQueue = [] { return s_Current->queue; };
        f.startFrameRendering = [] { ++s_Current->frameStarts; };
        f.presentContext = [](const ZeltoFrameStats*) { ++s_Current->presents; };
        f.endFrameRendering = [] { ++s_Current->frameEnds; };
        metal::SetMetalHostFunctions(f);
    }
    ~MetalHostRig()
    {
        device->ResumeGpu();
        device->WaitUntilIdle();
        metal::SetMetalHostFunctions(previous);
        metal::g_Device.reset();
        metal::g_MetalCaps = metal::MetalCaps();
        s_Current = nullptr;
    }
    MetalHostRig(const MetalHostRig&) = delete;
    MetalHostRig& operator=(const MetalHostRig&) = delete;

    // The capability record a device made now would get.
    GraphicsCaps Caps()
    {
        metal::g_Device = device;
        GraphicsCaps caps;
        caps.InitMetal();
        return caps;
    }

    std::shared_ptr<mtl::Device> device;
    std::shared_ptr<mtl::CommandQueue> queue;
    metal::HostFunctions previous;
    std::atomic<int> frameStarts{0};
    std::atomic<int> presents{0};
    std::atomic<int> frameEnds{0};
    static inline MetalHostRig* s_Current = nullptr;
};
} // namespace metaltestrig
