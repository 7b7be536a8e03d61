#pragma once

#include "FaceCore/NeuralNet/Config.h"
#include "FaceCore/NeuralNet/INNModel.h"
#include "FaceCore/NeuralNet/Plugin.h"

#include <string>

namespace Qett
{
    // Chooses a backend and creates network frontends through the inference
    // plug-in. Status codes: 0 success, -1 library not loadable, -4 no
    // initialise entry point, -5 no create entry point, -6 model not loaded,
    // -7 (or any other non-zero check result) integrity check refused.
    class QettieChooser
    {
    public:
        QettieChooser();
        explicit QettieChooser(const Config& config);

        INNFrontend* Create(const char* modelPath, unsigned char* key, int keyLength);
        INNFrontend* Create(const ModelParams& params);
        INNFrontend* CreateOptimalBackend(const ModelParams& params);

        EBackend GetBackend() const;
        static Plugin* GetPredefinedPlugin(EBackend backend);
        int32_t GetCodeStatus() const { return codeStatus; }
        static bool ReadGlobalConfig(const char* path);

    private:
        int32_t codeStatus = 0;
        int32_t currentBackend = int32_t(EBackend::UNDEFINED);
        Config config;
    };

    // Sets the plug-in manager's plug-ins directory.
    void Initialize(const char* directory);

    INNFrontend* CreateFrontend(ModelParams& params, Plugin& plugin, int& status);
    // modelPath is completed with the plug-in's model suffix.
    INNFrontend* CreateFrontend(const char* modelPath, Plugin& plugin, int& status, ModelKey key, Config config);
}

namespace KalethSDK
{
    // One-time set-up of the network runtime: reads "NeuralNet.cfg" from
    // directory (which ends with a separator) into the global configuration.
    void QettInit(std::string directory);
}
