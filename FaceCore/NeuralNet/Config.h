#pragma once

#include <cstdint>
#include <string>

namespace Qett
{
    enum class EBackend : uint8_t
    {
        TF_CPU = 1,
        TF_GPU = 2,
        AUTO = 3,
        UNDEFINED = 4,
    };

    // Name <-> value of a backend. A text matches only the exact name; a value
    // converts only when it is 1-4.
    bool EBackendFromString(const char* text, EBackend& out);
    const char* EBackendToString(EBackend backend); // null for a value outside 1-4
    // Throws std::runtime_error for a value outside 1-4.
    EBackend EBackendFromIntegral(int value);

    // The runtime's settings, read from "NeuralNet.cfg".
    struct Config
    {
        EBackend backend = EBackend::AUTO;
        int32_t ThreadCount = 1;
        std::string DataPath;

        EBackend GetBackend() const { return backend; }
        // Applies the file at path on top of this configuration.
        bool Read(const char* path);
    };

    // The process-wide configuration (AUTO, 1, "") that choosers copy.
    Config& GetGlobalConfig();

    struct ModelKey
    {
        unsigned char* data = nullptr;
        int32_t length = 0;
    };

    // What the plug-in's "Create" entry point receives; valid during the call only.
    struct ModelParams
    {
        const char* modelPath = nullptr;
        unsigned char* key = nullptr;
        int32_t keyLength = 0;
        Config config;
    };
}
