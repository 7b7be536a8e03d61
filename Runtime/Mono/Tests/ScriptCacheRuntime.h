// A running script runtime with one script assembly opened as the engine's
// core module from a temporary Managed folder, and the back end installed;
// for the script-cache tests and benchmarks. The folder lives as long as the
// object; Start and Stop bring the runtime up and down (a test does it per
// test, a benchmark once).
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <cstdlib>
#include <filesystem>

class ScriptCacheRuntime
{
public:
    explicit ScriptCacheRuntime(const char* assemblyPath)
    {
        char pattern[] = "/tmp/script-cache-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        m_Folder = pattern;
        std::filesystem::copy_file(assemblyPath, m_Folder / "ZeltoEngine.CoreModule.dll");
    }
    ~ScriptCacheRuntime()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    ScriptCacheRuntime(const ScriptCacheRuntime&) = delete;
    ScriptCacheRuntime& operator=(const ScriptCacheRuntime&) = delete;

    // The opened assembly's image; null when the runtime or the assembly
    // failed.
    ScriptingImagePtr Start()
    {
        pelmar_set_data_dir(m_Folder.c_str());
        if (pelmar_init("Script Cache") == nullptr)
            return nullptr;
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
        if (assembly == nullptr)
            return nullptr;
        ScriptingBackend::Install();
        return reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
    }
    void Stop()
    {
        ScriptingBackend::Uninstall();
        pelmar_shutdown();
    }

private:
    std::filesystem::path m_Folder;
};
