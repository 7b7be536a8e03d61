#include "Runtime/Mono/PelmarInitialization.h"

#include "Platform/Foundation/HostFolders.h"
#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Logging/LogPreprocessor.h"
#include "Runtime/Mono/ScriptingProfiler.h"
#include "Runtime/Scripting/ScopedThreadAttach.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Threads/CurrentThread.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

#include <atomic>
#include <cstdlib>

int32_t g_PelmarClassUserDataOffset = 0;

namespace
{
    constinit std::atomic<void (*)()> s_RegisterAllInternalCalls{nullptr};

    // A thread other than the main thread is attached the first time it
    // opens a scope and stays attached: nothing is undone when the scope
    // closes. The main thread was attached by the start itself.
    void* AttachThread(ScriptingDomainPtr domain)
    {
        if (!CurrentThread::IsMainThread() && !scripting_thread_is_attached())
            scripting_thread_attach(domain);
        return nullptr;
    }
    const ScriptingThreadAttachHooks kThreadAttachHooks = {&AttachThread, nullptr};
}

void SetRegisterAllInternalCallsFunction(void (*registerAll)())
{
    s_RegisterAllInternalCalls.store(registerAll, std::memory_order_release);
}

bool InitializePelmarFromMain(const core::string& configDir, const core::string& dataDir, int argc, const char** argv, bool)
{
    if (void (*registerAll)() = s_RegisterAllInternalCalls.load(std::memory_order_acquire))
        registerAll();
    pelmar_runtime_unhandled_exception_policy_set(0);
    // The runtime is always given one argument, the empty text: an argument
    // count of 1 with an empty vector would have it read past the vector.
    static const char* const kEmptyArgument[] = {""};
    if (argv == nullptr || argc < 1)
    {
        argc = 1;
        argv = const_cast<const char**>(kEmptyArgument);
    }
    pelmar_set_commandline_arguments(argc, argv, nullptr);
    pelmar_set_config_dir(configDir.c_str());
    pelmar_set_data_dir(dataDir.c_str());
    pelmar_debugger_set_agent_options("");
    profiling::ScriptingProfiler::Initialize();
    if (pelmar_init("Pelmar Root Domain") == nullptr)
        return false;
    pelmar_set_config("unused_application_configuration");
    g_PelmarClassUserDataOffset = pelmar_class_get_userdata_offset();
    SetScriptingThreadAttachHooks(&kThreadAttachHooks);
    return true;
}

void CleanupPelmar()
{
    if (GetLogPreprocessor() == &ExtractStacktrace)
        RegisterLogPreprocessor(nullptr);
    SetScriptingThreadAttachHooks(nullptr);
    pelmar_shutdown();
    profiling::ScriptingProfiler::Shutdown();
}

void ZeltoInitScriptingFromBundle(const char* dataBundleDir)
{
    const core::string managed = AppendPathName(AppendPathName(dataBundleDir != nullptr ? dataBundleDir : "", "Data"), "Managed");
    static const char* const kArguments[] = {""};
    if (!InitializePelmarFromMain(managed, managed, 1, const_cast<const char**>(kArguments), false))
    {
        printf_console("   %s\n", "Pelmar initialization failed");
        std::exit(1);
    }
}

void ZeltoInitScripting()
{
    ZeltoInitScriptingFromBundle(ZeltoDataBundleDir());
}
