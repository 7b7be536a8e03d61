// The script runtime booted once per benchmark process through the engine's
// start-up, with the core module and the tests' script assembly in its
// Managed folder (a temporary folder, removed at exit), and the calls a
// benchmark makes into the tests' script classes.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/PelmarInitialization.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace scriptbench
{
// Owns process-wide state: the script runtime, the scripting backend and the MonoManager slot of
// the manager context. Benchmarks reach it through Booted() instead of making their own.
class BootedScriptRuntime
{
public:
    BootedScriptRuntime()
    {
        EnsureObjectSystemInitialized();
        char pattern[] = "/tmp/script-bench-XXXXXX";
        // mkdtemp creates the folder and writes its name over the X characters, so the pattern has
        // to be a writable array.
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        m_Folder = pattern;
        const std::filesystem::path managed = m_Folder / "Managed";
        std::filesystem::create_directories(managed);
        // The target file names have to match the names given to SetAssemblies below and used in
        // the class lookups.
        std::filesystem::copy_file(CORE_MODULE_ASSEMBLY, managed / "ZeltoEngine.CoreModule.dll");
        std::filesystem::copy_file(CORE_MODULE_TEST_ASSEMBLY, managed / "CoreModuleTests.dll");
        static const char* const kArguments[] = {""};
        const core::string folder(managed.c_str());
        if (!InitializePelmarFromMain(folder, folder, 1, const_cast<const char**>(kArguments), false))
            std::abort();
        ScriptingBackend::Install();
        m_Manager = Object::Produce<MonoManager>(0, kMemScriptManager);
        // Two parallel arrays: entry i of types belongs to entry i of names, so an added assembly
        // needs a push to both.
        dynamic_array<core::string> names(kMemScriptManager);
        dynamic_array<int32_t> types(kMemScriptManager);
        names.emplace_back("ZeltoEngine.CoreModule.dll");
        names.emplace_back("CoreModuleTests.dll");
        types.push_back(2);
        types.push_back(2);
        m_Manager->SetAssemblies(names, types);
        m_Manager->AwakeFromLoad(kDefaultAwakeFromLoad);
        // Published only once its assemblies are set and it has awoken, so code reading the
        // context does not find a half-prepared manager.
        SetManagerPtrInContext(ManagerContext::kMonoManager, m_Manager);
    }
    // Undoes the constructor in reverse: the context slot is cleared before the manager it points
    // to is destroyed, and the runtime is shut down before its assembly folder is deleted.
    ~BootedScriptRuntime()
    {
        SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
        DestroySingleObject(m_Manager);
        ScriptingBackend::Uninstall();
        CleanupPelmar();
        // The error_code overload reports a failed removal here instead of throwing, since an
        // exception leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    // A copy would run the same teardown a second time.
    BootedScriptRuntime(const BootedScriptRuntime&) = delete;
    BootedScriptRuntime& operator=(const BootedScriptRuntime&) = delete;

    // A class of the tests' assembly ("Tavrin.Tests.<name>"); aborts when missing.
    ScriptingClassPtr TestClass(const char* name) const
    {
        ScriptingClassPtr klass = m_Manager->GetScriptingClass("CoreModuleTests.dll", "Tavrin.Tests", name);
        if (klass == nullptr)
        {
            std::fprintf(stderr, "no script class Tavrin.Tests.%s\n", name);
            std::abort();
        }
        return klass;
    }
    // Unlike TestClass, hands back the lookup result untested, so a caller that needs the class
    // checks for null itself.
    ScriptingClassPtr CoreClass(const char* name) const { return m_Manager->GetScriptingClass("ZeltoEngine.CoreModule.dll", "ZeltoEngine", name); }
    // Looks the method up by name and parameter count, so Method(klass, "Run", 2) does not accept
    // a Run with one parameter; a miss aborts.
    static ScriptingMethodPtr Method(ScriptingClassPtr klass, const char* name, int count)
    {
        ScriptingMethodPtr method = scripting_class_get_method_from_name(klass, name, count);
        if (method == nullptr)
        {
            std::fprintf(stderr, "no script method %s/%d\n", name, count);
            std::abort();
        }
        return method;
    }
    // Calls a static method; the result, or null with `ok` false when it raised.
    static ScriptingObjectPtr Call(ScriptingMethodPtr method, const std::function<void(ScriptingArguments&)>& arguments, bool& ok)
    {
        ScriptingInvocation invocation(method);
        invocation.SetLogException(false);
        // An empty std::function stands for a method without parameters; calling it would throw
        // bad_function_call.
        if (arguments)
            arguments(invocation.Arguments());
        ScriptingExceptionPtr exception;
        ScriptingObjectPtr result = invocation.Invoke(&exception);
        // Written on every call, so the caller's starting value does not matter. A null result
        // alone does not mean failure, as a method may return null.
        ok = exception.IsNull();
        return result;
    }

private:
    std::filesystem::path m_Folder;
    MonoManager* m_Manager = nullptr;
};

inline BootedScriptRuntime& Booted()
{
    // Built on the first call and destroyed at normal process exit. As the function is inline, all
    // source files including this header share the one instance.
    static BootedScriptRuntime booted;
    return booted;
}
} // namespace scriptbench
