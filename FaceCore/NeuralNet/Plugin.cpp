#include "FaceCore/NeuralNet/Plugin.h"

#include "FaceCore/NeuralNet/Library.h"

#include <cstdio>

namespace Qett
{
    IHashChecker* HashCheckerFactory::Create() { return new MockHashChecker(); }

    Plugin::Plugin(std::string name_, std::string modelSuffix_, const Repository<Dependency>& dependencies_)
        : name(std::move(name_)), modelSuffix(std::move(modelSuffix_)), hashChecker(HashCheckerFactory::Create()),
          dependencies(dependencies_)
    {
    }

    Plugin::~Plugin() { delete static_cast<MockHashChecker*>(hashChecker); }

    DynamicPlugin::DynamicPlugin(const char* libraryName_, const char* initializeName_, const char* createName_,
                                 const char* modelSuffix_, const Repository<Dependency>& dependencies_)
        : Plugin(libraryName_, modelSuffix_, dependencies_), libraryName(libraryName_), createName(createName_),
          initializeName(initializeName_)
    {
    }

    void* DynamicPlugin::GetMethod(const char* methodName) const
    {
        Library library(libraryName);
        if (!Utility::LoadLibrary(pluginsDirectory.c_str(), library))
            return nullptr;
        return library.get_method(methodName);
    }

    void* DynamicPlugin::GetCreateMethod() const { return GetMethod(createName.c_str()); }

    void* DynamicPlugin::GetInitializeMethod() const { return GetMethod(initializeName.c_str()); }

    int32_t DynamicPlugin::Load(std::string directory)
    {
        pluginsDirectory = std::move(directory);
        {
            Library library(libraryName);
            if (!Utility::LoadLibrary(pluginsDirectory.c_str(), library))
            {
                std::printf("Qettie: %s\n", library.get_error_string().c_str());
                std::fflush(stdout);
                return -1;
            }
        }
        const int32_t check = hashChecker->Check(dependencies, pluginsDirectory);
        if (check != 0)
            return check;
        void* initialize = GetInitializeMethod();
        if (initialize == nullptr)
            return -4;
        reinterpret_cast<void (*)()>(initialize)();
        return 0;
    }

    std::shared_ptr<void> DynamicPlugin::KeepLoaded() const
    {
        auto library = std::make_shared<Library>(libraryName);
        if (!Utility::LoadLibrary(pluginsDirectory.c_str(), *library))
            return nullptr;
        return library;
    }

    Plugin* DynamicPlugin::Clone() const
    {
        return new DynamicPlugin(libraryName.c_str(), initializeName.c_str(), createName.c_str(), modelSuffix.c_str(),
                                 dependencies);
    }

    PluginManager& PluginManager::Get()
    {
        static PluginManager manager;
        return manager;
    }
    namespace
    {
        [[maybe_unused]] PluginManager& kManagerBuilt = PluginManager::Get();
    }

    PluginManager::~PluginManager()
    {
        for (auto& [name, plugin] : plugins)
            delete plugin;
    }

    bool PluginManager::IsLoaded(Plugin& plugin)
    {
        std::lock_guard<std::mutex> lock(mapMutex);
        return plugins.count(plugin.GetName()) != 0;
    }

    std::string PluginManager::GetPluginsDirectory()
    {
        std::lock_guard<std::mutex> lock(directoryMutex);
        return pluginsDirectory;
    }

    void PluginManager::SetPluginsDirectory(const char* directory)
    {
        std::lock_guard<std::mutex> lock(directoryMutex);
        pluginsDirectory = directory != nullptr ? directory : "";
    }

    int32_t PluginManager::Load(Plugin& plugin)
    {
        if (IsLoaded(plugin))
            return 0;
        std::lock_guard<std::mutex> lock(mapMutex);
        // Another thread may have finished the same load while this one waited.
        if (plugins.count(plugin.GetName()) != 0)
            return 0;
        const int32_t status = plugin.Load(GetPluginsDirectory());
        if (status == 0)
            plugins.emplace(plugin.GetName(), plugin.Clone());
        return status;
    }

    const std::map<EBackend, std::shared_ptr<Plugin>>& GetPredefinedPlugins()
    {
        static const std::map<EBackend, std::shared_ptr<Plugin>> table = [] {
            const std::string library = std::string("Vestrel") + "";
            const Repository<Dependency> none;
            std::map<EBackend, std::shared_ptr<Plugin>> out;
            out[EBackend::TF_CPU] = std::make_shared<DynamicPlugin>(library.c_str(), "Initialize", "Create", ".tflite", none);
            out[EBackend::TF_GPU] = std::make_shared<DynamicPlugin>(library.c_str(), "Initialize", "Create", ".tflite", none);
            return out;
        }();
        return table;
    }

    const std::vector<EBackend>& GetOptimalBackendOrder()
    {
        static const std::vector<EBackend> order{EBackend::TF_CPU};
        return order;
    }
    namespace
    {
        [[maybe_unused]] const bool kTablesBuilt = !GetPredefinedPlugins().empty() && !GetOptimalBackendOrder().empty();
    }
}
