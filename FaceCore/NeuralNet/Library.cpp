#include "FaceCore/NeuralNet/Library.h"

#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace Qett
{
    namespace
    {
        std::mutex gBundleMutex;

        std::string& BundleFolder()
        {
            static std::string folder = [] {
                char path[4096];
                const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
                if (n <= 0)
                    return std::string(".");
                std::string exe(path, size_t(n));
                const size_t slash = exe.rfind('/');
                return slash == std::string::npos ? std::string(".") : exe.substr(0, slash == 0 ? 1 : slash);
            }();
            return folder;
        }
    }

    void SetBundleResourceFolder(const std::string& folder)
    {
        std::lock_guard<std::mutex> lock(gBundleMutex);
        BundleFolder() = folder;
    }

    std::string GetBundleResourceFolder()
    {
        std::lock_guard<std::mutex> lock(gBundleMutex);
        return BundleFolder();
    }

    bool library_private::load_native()
    {
        char relative[1024];
        std::snprintf(relative, sizeof(relative), "/%s%s%s%s", "Frameworks/", name.c_str(), ".framework/", name.c_str());
        const std::string path = GetBundleResourceFolder() + relative;
        dlerror();
        void* opened = dlopen(path.c_str(), RTLD_NOW);
        if (opened == nullptr)
        {
            const char* error = dlerror();
            errorString = "Cannot load library " + name + " " + (error != nullptr ? error : "");
            return false;
        }
        handle = opened;
        fileName = path;
        errorString.clear();
        return true;
    }

    bool library_private::unload_native()
    {
        if (dlclose(handle) != 0)
        {
            const char* error = dlerror();
            errorString = "Cannot unload library: '" + name + "'" + (error != nullptr ? error : "");
            return false;
        }
        return true;
    }

    library_manager& library_manager::Get()
    {
        // Never destroyed: a handle released by a static destructor that runs
        // after the exit clean-up still finds its registry.
        static library_manager* manager = new library_manager();
        struct ExitCleanup
        {
            ~ExitCleanup() { library_manager::Get().close_unheld(); }
        };
        static ExitCleanup cleanup;
        return *manager;
    }

    void library_manager::close_unheld()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [name, record] : libraries)
        {
            if (record.use_count() == 1 && record->handle != nullptr && record->unload_native())
            {
                record->errorString.clear();
                record->handle = nullptr;
            }
        }
    }

    std::shared_ptr<library_private> library_manager::create_or_find_library(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto& slot = libraries[name];
        if (!slot)
            slot = std::make_shared<library_private>(name);
        return slot;
    }

    void library_manager::release_if_unused(std::shared_ptr<library_private>& record)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Two holders: the registry and the handle being destroyed.
        if (record.use_count() == 2 && record->loadCount.load() == 0)
        {
            auto it = libraries.find(record->name);
            if (it != libraries.end() && it->second == record)
                libraries.erase(it);
        }
        record.reset();
    }

    Library::Library(const std::string& name) : record(library_manager::Get().create_or_find_library(name)) {}

    Library::~Library() { library_manager::Get().release_if_unused(record); }

    bool Library::load()
    {
        if (didLoad)
            return record->handle != nullptr;
        didLoad = true;
        if (record->handle == nullptr && !record->load_native())
            return false;
        record->loadCount.fetch_add(1);
        return true;
    }

    void* Library::get_method(const char* name) const
    {
        if (record->handle == nullptr || name == nullptr)
            return nullptr;
        return dlsym(record->handle, name);
    }

    std::string Library::get_file_name() const { return record->fileName.empty() ? record->name : record->fileName; }

    std::string Library::get_error_string() const { return record->errorString; }

    namespace Utility
    {
        bool LoadLibrary(const char* /*directory*/, Library& library)
        {
            if (library.load())
                return true;
            std::printf("Qettie: Cannot load %s. %s\n", library.get_file_name().c_str(), library.get_error_string().c_str());
            std::fflush(stdout);
            return false;
        }
    }
}
