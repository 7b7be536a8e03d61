// Life cycle, configuration, domains, assemblies and threads.
#include "Platform/Pelmar/Metadata.h"
#include "Platform/Pelmar/ScriptException.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelmar
{
RuntimeState* g_Runtime = nullptr;
std::atomic<uint64_t> g_Generation{0};

namespace
{
thread_local PelmarThread* t_Thread = nullptr;
thread_local uint64_t t_ThreadGeneration = 0;

const char kCorlibFileName[] = "mscorlib.dll";

bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// An assembly name must stay inside the Managed folder: a file name, or a
// relative path of '/'-separated file names below it (no empty, "." or
// ".." component, no backslash, not absolute).
bool IsSafeAssemblyName(const char* name)
{
    if (!name || !*name)
        return false;
    if (std::strchr(name, '\\') || std::strstr(name, ".."))
        return false;
    for (const char* component = name;;)
    {
        const char* end = std::strchr(component, '/');
        const size_t length = end ? static_cast<size_t>(end - component) : std::strlen(component);
        if (length == 0 || (length == 1 && component[0] == '.'))
            return false;
        if (!end)
            return true;
        component = end + 1;
    }
}

PelmarThread* AttachCurrentThread()
{
    const uint64_t generation = g_Runtime->generation;
    if (t_Thread && t_ThreadGeneration == generation)
        return t_Thread;
    std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
    g_Runtime->threads.push_back(std::make_unique<PelmarThread>());
    t_Thread = g_Runtime->threads.back().get();
    t_Thread->generation = generation;
    t_ThreadGeneration = generation;
    return t_Thread;
}
} // namespace

Configuration& GetConfiguration()
{
    static Configuration configuration;
    return configuration;
}

void LogError(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", buffer);
}

} // namespace pelmar

using namespace pelmar;

extern "C" void pelmar_set_config_dir(const char* configDir)
{
    GetConfiguration().configDir = configDir ? configDir : "";
}

extern "C" void pelmar_set_data_dir(const char* dataDir)
{
    GetConfiguration().dataDir = dataDir ? dataDir : "";
}

extern "C" void pelmar_set_commandline_arguments(int argc, const char* argv[], const char*)
{
    std::vector<std::string>& arguments = GetConfiguration().arguments;
    arguments.clear();
    for (int i = 0; argv && i < argc; ++i)
        arguments.push_back(argv[i] ? argv[i] : "");
}

extern "C" void pelmar_set_config(const char* configName)
{
    GetConfiguration().configName = configName ? configName : "";
}

extern "C" void pelmar_debugger_set_agent_options(const char* options)
{
    GetConfiguration().debuggerOptions = options ? options : "";
}

extern "C" void pelmar_runtime_unhandled_exception_policy_set(int policy)
{
    GetConfiguration().unhandledExceptionPolicy = policy;
}

extern "C" PelmarDomain* pelmar_init(const char* rootDomainName)
{
    if (g_Runtime)
    {
        LogError("Pelmar: pelmar_init called while the runtime is running");
        return nullptr;
    }
    if (!rootDomainName)
    {
        LogError("Pelmar: pelmar_init needs a root domain name");
        return nullptr;
    }
    g_Runtime = new RuntimeState();
    g_Runtime->generation = ++g_Generation;
    g_Runtime->domain.name = rootDomainName;
    g_Runtime->corlibAssembly.fileName = kCorlibFileName;
    g_Runtime->corlibAssembly.image.name = "mscorlib";
    g_Runtime->corlibAssembly.image.assembly = &g_Runtime->corlibAssembly;
    InitializeCollector();
    BuildCoreLibrary(*g_Runtime);
    AttachCurrentThread();
    return &g_Runtime->domain;
}

extern "C" void pelmar_shutdown(void)
{
    if (!g_Runtime)
        return;
    ShutdownCollector();
    for (PelmarClass& klass : g_Runtime->classes)
        std::free(klass.staticData);
    std::vector<void*> libraries;
    for (const auto* list : {&g_Runtime->assemblies, &g_Runtime->failedAssemblies})
        for (const std::unique_ptr<PelmarAssembly>& assembly : *list)
            if (assembly->library)
                libraries.push_back(assembly->library);
    delete g_Runtime;
    g_Runtime = nullptr;
    for (void* library : libraries)
        dlclose(library);
}

extern "C" void pelmar_free(void* memory)
{
    std::free(memory);
}

extern "C" PelmarDomain* pelmar_domain_get(void)
{
    return g_Runtime ? &g_Runtime->domain : nullptr;
}

extern "C" PelmarAssembly* pelmar_domain_assembly_open(PelmarDomain* domain, const char* name)
{
    if (!g_Runtime || domain != &g_Runtime->domain)
    {
        LogError("Pelmar: pelmar_domain_assembly_open needs the running runtime's domain");
        return nullptr;
    }
    if (!name || !*name)
        return nullptr;
    if (std::strcmp(name, kCorlibFileName) == 0 || std::strcmp(name, "mscorlib") == 0)
        return &g_Runtime->corlibAssembly;
    if (!IsSafeAssemblyName(name))
    {
        LogError("Pelmar: refusing assembly name \"%s\": it must name a file inside the Managed folder", name);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
    for (const std::unique_ptr<PelmarAssembly>& assembly : g_Runtime->assemblies)
        if (assembly->fileName == name)
            return assembly->library ? assembly.get() : nullptr;

    const std::string& folder = GetConfiguration().dataDir;
    if (folder.empty())
        return nullptr;
    const std::string path = folder + (EndsWith(folder, "/") ? "" : "/") + name;
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;

    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        LogError("Pelmar: cannot load assembly %s: %s", path.c_str(), dlerror());
        return nullptr;
    }
    auto entryPoint = reinterpret_cast<PelmarAssemblyEntryPoint>(dlsym(library, PELMAR_ASSEMBLY_ENTRY_POINT));

    // Entered before registration so that the assembly can find itself; a
    // failed one stays as a null entry (its classes may already be known).
    g_Runtime->assemblies.push_back(std::make_unique<PelmarAssembly>());
    PelmarAssembly* assembly = g_Runtime->assemblies.back().get();
    assembly->fileName = name;
    assembly->image.name = EndsWith(name, ".dll") ? std::string(name, std::strlen(name) - 4) : std::string(name);
    assembly->image.assembly = assembly;
    assembly->library = library;
    if (!entryPoint)
    {
        LogError("Pelmar: assembly %s has no %s", path.c_str(), PELMAR_ASSEMBLY_ENTRY_POINT);
        assembly->library = nullptr;
        dlclose(library);
        return nullptr;
    }
    // The registration runs as script code: what it raises is its cause.
    int result = -1;
    std::string cause;
    EnterScript();
    try
    {
        result = entryPoint(&assembly->image);
    }
    catch (const ScriptException& e)
    {
        cause = DescribeException(e.GetObject());
    }
    catch (const std::exception& e)
    {
        cause = std::string("a native exception: ") + e.what();
    }
    catch (...)
    {
        cause = "a native exception";
    }
    LeaveScript(nullptr, 0);
    if (result != 0)
    {
        if (cause.empty())
            LogError("Pelmar: registration of assembly %s failed (%d)", name, result);
        else
            LogError("Pelmar: registration of assembly %s failed: %s", name, cause.c_str());
        // Registered classes keep their function pointers: keep the library.
        g_Runtime->failedAssemblies.push_back(std::move(g_Runtime->assemblies.back()));
        g_Runtime->assemblies.back() = std::make_unique<PelmarAssembly>();
        g_Runtime->assemblies.back()->fileName = name;
        return nullptr;
    }
    return assembly;
}

extern "C" PelmarImage* pelmar_assembly_get_image(PelmarAssembly* assembly)
{
    return assembly ? &assembly->image : nullptr;
}

extern "C" const char* pelmar_image_get_name(PelmarImage* image)
{
    return image ? image->name.c_str() : nullptr;
}

extern "C" PelmarImage* pelmar_get_corlib(void)
{
    return g_Runtime ? &g_Runtime->corlibAssembly.image : nullptr;
}

extern "C" int pelmar_image_get_class_count(PelmarImage* image)
{
    if (!image || !g_Runtime)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
    return static_cast<int>(image->classes.size());
}

extern "C" PelmarClass* pelmar_image_get_class(PelmarImage* image, int index)
{
    if (!image || !g_Runtime)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
    if (index < 0 || static_cast<size_t>(index) >= image->classes.size())
        return nullptr;
    return image->classes[index];
}

extern "C" PelmarThread* pelmar_thread_attach(PelmarDomain* domain)
{
    if (!g_Runtime || domain != &g_Runtime->domain)
    {
        LogError("Pelmar: pelmar_thread_attach needs the running runtime's domain");
        return nullptr;
    }
    return AttachCurrentThread();
}

extern "C" PelmarThread* pelmar_thread_current(void)
{
    if (!g_Runtime || !t_Thread || t_ThreadGeneration != g_Runtime->generation)
        return nullptr;
    return t_Thread;
}
