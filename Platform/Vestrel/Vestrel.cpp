// The plug-in's two entry points, the only symbols it exports.
//
// Once opened the plug-in is never unmapped (it is linked "nodelete"): what
// Initialize sets up in the vector-kernel libraries lasts for the process and
// cannot be torn down, so a host's dlclose only drops its reference.

#include "FaceCore/NeuralNet/Config.h"
#include "Platform/Vestrel/VestrelModel.h"
#include "Platform/Vestrel/XnnpackKernels.h"

#include <cstdio>
#include <new>

#define VESTREL_EXPORT extern "C" __attribute__((visibility("default")))

VESTREL_EXPORT void Initialize()
{
    if (!Vestrel::InitializeXnnpack())
        std::fprintf(stderr, "Vestrel: vector kernels unavailable, using reference kernels\n");
}

VESTREL_EXPORT Qett::INNModel* Create(Qett::ModelParams* params)
{
    // Never null and never throwing across the boundary: an unusable file gives
    // a model that reports itself not loaded.
    try
    {
        Vestrel::Options options;
        const char* path = "";
        const unsigned char* key = nullptr;
        int32_t keyLength = 0;
        if (params != nullptr)
        {
            options.threadCount = params->config.ThreadCount;
            path = params->modelPath != nullptr ? params->modelPath : "";
            key = params->key;
            keyLength = params->keyLength;
        }
        return new Vestrel::Model(std::string(path), key, keyLength, options);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "Vestrel: cannot create a model: %s\n", e.what());
    }
    try
    {
        return new Vestrel::Model(std::vector<uint8_t>(), nullptr, 0, Vestrel::Options());
    }
    catch (...)
    {
        return nullptr;
    }
}
