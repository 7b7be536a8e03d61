#pragma once

#include "FaceCore/NeuralNet/Config.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Qett
{
    struct Dependency
    {
        struct Entry
        {
            std::vector<unsigned char> bytes;
            uint32_t first = 0;
            uint32_t second = 0;
        };
        std::string name;
        std::vector<Entry> entries;
    };

    template <typename T>
    class Repository
    {
    public:
        virtual const T* GetFirstElement() const { return elements.empty() ? nullptr : &elements.front(); }
        std::vector<T> elements;
    };

    // Integrity check of a plug-in against its dependency list; 0 accepts.
    class IHashChecker
    {
    public:
        virtual int32_t Check(const Repository<Dependency>& dependencies, std::string pluginsDirectory) const = 0;
    };

    class MockHashChecker final : public IHashChecker
    {
    public:
        int32_t Check(const Repository<Dependency>&, std::string) const override { return 0; }
    };

    class HashCheckerFactory
    {
    public:
        static IHashChecker* Create();
    };

    class Plugin
    {
    public:
        Plugin(std::string name, std::string modelSuffix, const Repository<Dependency>& dependencies);
        virtual ~Plugin();
        Plugin(const Plugin&) = delete;
        Plugin& operator=(const Plugin&) = delete;

        virtual void* GetCreateMethod() const = 0;
        virtual void* GetInitializeMethod() const = 0;
        virtual int32_t Load(std::string pluginsDirectory) = 0;
        virtual Plugin* Clone() const = 0;
        // A handle that keeps the plug-in's code in the process while a
        // network it created lives (its worker threads run that code); null
        // for a plug-in that is part of the process anyway.
        virtual std::shared_ptr<void> KeepLoaded() const { return nullptr; }

        const std::string& GetModelSuffix() const { return modelSuffix; }
        const std::string& GetName() const { return name; }

    protected:
        std::string name;
        std::string modelSuffix;
        IHashChecker* hashChecker;
        Repository<Dependency> dependencies;
    };

    // A plug-in that lives in a dynamic framework
    // ("<bundle>/Frameworks/<name>.framework/<name>").
    class DynamicPlugin : public Plugin
    {
    public:
        DynamicPlugin(const char* libraryName, const char* initializeName, const char* createName, const char* modelSuffix,
                      const Repository<Dependency>& dependencies);

        void* GetCreateMethod() const override;
        void* GetInitializeMethod() const override;
        int32_t Load(std::string pluginsDirectory) override;
        Plugin* Clone() const override;
        std::shared_ptr<void> KeepLoaded() const override;
        void* GetMethod(const char* methodName) const;

    private:
        std::string pluginsDirectory;
        std::string libraryName;
        std::string createName;
        std::string initializeName;
    };

    // The process-wide record of loaded plug-ins.
    class PluginManager
    {
    public:
        static PluginManager& Get();
        ~PluginManager();

        int32_t Load(Plugin& plugin);
        bool IsLoaded(Plugin& plugin);
        void SetPluginsDirectory(const char* directory);
        std::string GetPluginsDirectory();

    private:
        PluginManager() = default;
        std::map<std::string, Plugin*> plugins;
        std::string pluginsDirectory = "./";
        std::mutex mapMutex;
        std::mutex directoryMutex;
    };

    // Predefined plug-ins by backend; AUTO and UNDEFINED have none.
    const std::map<EBackend, std::shared_ptr<Plugin>>& GetPredefinedPlugins();
    // Order of attempts for AUTO.
    const std::vector<EBackend>& GetOptimalBackendOrder();
}
