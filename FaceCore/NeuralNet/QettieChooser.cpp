#include "FaceCore/NeuralNet/QettieChooser.h"

#include "FaceCore/NeuralNet/NNFrontend.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

namespace Qett
{
    QettieChooser::QettieChooser() : QettieChooser(GetGlobalConfig()) { currentBackend = int32_t(EBackend::UNDEFINED); }

    QettieChooser::QettieChooser(const Config& config_) : config(config_) {}

    INNFrontend* QettieChooser::Create(const char* modelPath, unsigned char* key, int keyLength)
    {
        ModelParams params;
        params.modelPath = modelPath;
        params.key = key;
        params.keyLength = keyLength;
        params.config = config;
        return Create(params);
    }

    INNFrontend* QettieChooser::Create(const ModelParams& params)
    {
        const EBackend backend = params.config.GetBackend();
        if (backend == EBackend::AUTO)
            return CreateOptimalBackend(params);
        if (backend == EBackend::UNDEFINED)
        {
            std::fputs("Qettie: Failed to create runner. Backend name undefined.\n", stderr);
            return nullptr;
        }
        currentBackend = int32_t(backend);
        Plugin& plugin = *GetPredefinedPlugins().at(backend);
        return CreateFrontend(params.modelPath, plugin, codeStatus, ModelKey{params.key, params.keyLength}, params.config);
    }

    INNFrontend* QettieChooser::CreateOptimalBackend(const ModelParams& params)
    {
        for (EBackend backend : GetOptimalBackendOrder())
        {
            currentBackend = int32_t(backend);
            Plugin& plugin = *GetPredefinedPlugins().at(backend);
            INNFrontend* frontend =
                CreateFrontend(params.modelPath, plugin, codeStatus, ModelKey{params.key, params.keyLength}, params.config);
            if (frontend != nullptr)
                return frontend;
        }
        return nullptr;
    }

    EBackend QettieChooser::GetBackend() const { return EBackendFromIntegral(currentBackend); }

    Plugin* QettieChooser::GetPredefinedPlugin(EBackend backend)
    {
        if (backend == EBackend::UNDEFINED)
            return nullptr;
        return GetPredefinedPlugins().at(backend).get();
    }

    bool QettieChooser::ReadGlobalConfig(const char* path) { return GetGlobalConfig().Read(path); }

    void Initialize(const char* directory) { PluginManager::Get().SetPluginsDirectory(directory); }

    INNFrontend* CreateFrontend(ModelParams& params, Plugin& plugin, int& status)
    {
        status = 0;
        PluginManager& manager = PluginManager::Get();
        if (!manager.IsLoaded(plugin))
        {
            status = manager.Load(plugin);
            if (status != 0)
                return nullptr;
        }
        void* create = plugin.GetCreateMethod();
        if (create == nullptr)
        {
            status = -5;
            return nullptr;
        }
        // Held before the plug-in makes anything, so that its code cannot be
        // unloaded under a network (or the network's threads) it created,
        // not even by the clean-up at process exit.
        std::shared_ptr<void> pluginCode = plugin.KeepLoaded();
        ModelParams copy = params;
        using CreateFunction = INNModel* (*)(ModelParams*);
        std::unique_ptr<INNModel> model(reinterpret_cast<CreateFunction>(create)(&copy));
        if (!model)
        {
            // The contract says never null; a plug-in that breaks it is treated
            // like one whose model did not load.
            status = -6;
            return nullptr;
        }
        auto frontend = std::make_unique<NNFrontend>(model, std::move(pluginCode));
        if (!frontend->GetModel()->IsLoaded())
        {
            status = -6;
            return nullptr;
        }
        return frontend.release();
    }

    INNFrontend* CreateFrontend(const char* modelPath, Plugin& plugin, int& status, ModelKey key, Config config)
    {
        const std::string fullPath = std::string(modelPath != nullptr ? modelPath : "") + plugin.GetModelSuffix();
        ModelParams params;
        params.modelPath = fullPath.c_str();
        params.key = key.data;
        params.keyLength = key.length;
        params.config = std::move(config);
        return CreateFrontend(params, plugin, status);
    }
}

namespace KalethSDK
{
    void QettInit(std::string directory)
    {
        static std::mutex initMutex;
        static bool configRead = false;
        std::lock_guard<std::mutex> lock(initMutex);
        if (configRead)
            return;
        const std::string path = directory + "NeuralNet.cfg";
        std::ifstream probe(path);
        if (probe.is_open())
        {
            Qett::QettieChooser chooser;
            chooser.ReadGlobalConfig(path.c_str());
            probe.close();
        }
        else
        {
            std::printf("Missing NeuralNet.cfg file which should be located in: %s.\n", path.c_str());
            std::printf("Continuing to work with the preset values for backend and thread count.\n");
            std::fflush(stdout);
        }
        Qett::Initialize("");
        configRead = true;
    }
}
