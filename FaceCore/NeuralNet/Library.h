#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Qett
{
    // The folder that holds "Frameworks/" of the running application. Defaults to
    // the folder of the running executable; tests point it elsewhere.
    void SetBundleResourceFolder(const std::string& folder);
    std::string GetBundleResourceFolder();

    // One record per library name, shared by every handle of that name.
    class library_private
    {
    public:
        explicit library_private(std::string name_) : name(std::move(name_)) {}

        bool load_native();
        bool unload_native();

        std::string name;
        std::string fileName;    // full path once loaded
        std::string errorString; // last failure
        std::string unused;
        std::atomic<int32_t> loadCount{0};
        void* handle = nullptr;
    };

    // The process-wide registry of library records. It outlives every static
    // object (handles may be released during static destruction); at process
    // exit it closes the libraries that nothing holds any more.
    class library_manager
    {
    public:
        static library_manager& Get();
        // Closes every loaded library whose record only the registry holds.
        void close_unheld();

        std::shared_ptr<library_private> create_or_find_library(const std::string& name);
        // Drops a record that never loaded once its last outside holder lets go.
        void release_if_unused(std::shared_ptr<library_private>& record);

    private:
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<library_private>> libraries;
    };

    // A handle on one dynamic library.
    class Library
    {
    public:
        explicit Library(const std::string& name);
        ~Library();
        Library(const Library&) = delete;
        Library& operator=(const Library&) = delete;

        bool load();
        void* get_method(const char* name) const;
        std::string get_file_name() const;
        std::string get_error_string() const;

    private:
        std::shared_ptr<library_private> record;
        bool didLoad = false;
    };

    namespace Utility
    {
        // Loads the library; prints the failure and returns false when it cannot.
        bool LoadLibrary(const char* directory, Library& library);
    }
}
