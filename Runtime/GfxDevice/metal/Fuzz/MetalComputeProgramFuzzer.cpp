// Drives the Metal device's compute-program creation with the bytes a
// compute shader asset stores for a kernel: the group-size trailer is read,
// the source compiled, "computeMain" looked up and its pipeline made
// through the compute-pipeline map, then forgotten again.
#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/ComputeMetal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static mtl::Device* device = [] {
        auto* d = new mtl::Device();
        d->SetValidationHandler([](const std::string&) {});
        return d;
    }();
    static metal::ComputePipelineCache cache;
    // The device keeps every refusal it reported; one input's are enough.
    device->ClearValidationErrors();
    uint32_t groups[3] = {};
    const char* failure = nullptr;
    std::shared_ptr<mtl::Function> function = metal::CompileComputeKernel(device, data, size, groups, failure);
    if (size < metal::kComputeTrailerSize && function != nullptr)
        __builtin_trap(); // no program without its trailer
    if (function == nullptr)
    {
        if (failure == nullptr)
            __builtin_trap(); // every refusal says why
        return 0;
    }
    uint32_t trailer[3];
    std::memcpy(trailer, data + size - metal::kComputeTrailerSize, sizeof(trailer));
    if (function->name() != "computeMain" || function->functionType() != 3 || std::memcmp(trailer, groups, sizeof(groups)) != 0)
        __builtin_trap();
    (void)metal::ThreadsPerGroup(groups);
    metal::ComputePipeKey key;
    key.function = function.get();
    std::shared_ptr<mtl::ComputePipelineState> pipeline = cache.Get(device, key, function);
    if (pipeline == nullptr || cache.Get(device, key, function) != pipeline)
        __builtin_trap(); // a kernel makes a pipeline, found again by its key
    cache.Remove(pipeline.get());
    if (cache.Size() != 0)
        __builtin_trap();
    return 0;
}
