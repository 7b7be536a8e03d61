/*
 * Opens the configured script assemblies, fills the class tables from them and connects the engine
 * systems that call into scripts. AwakeFromLoad drives this in a fixed order: assemblies are
 * opened first, because the tables, coroutines and hooks that follow look their classes up in the
 * loaded images. Names, types and images share one index, and a separate map leads from a name to
 * that index; GetScriptingClass relies on both. Much of what is installed is process-wide, so the
 * destructor takes it down again before the tables it points into are cleared.
 */
#include "Runtime/Mono/MonoManager.h"

#include "Runtime/Mono/ScriptingGCHandle.h"

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Logging/LogPreprocessor.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingProfiler.h"
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptSerializationStartup.h"
#include "Runtime/Scripting/APIUpdating.h"
#include "Runtime/Scripting/AttributeScanner.h"
#include "Runtime/Scripting/ManagedAttributeManager.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingInvokers.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(MonoManager)
ZELTO_REGISTER_CLASS(MonoManager, "MonoManager", "", 116, kTypeIsSealed)

namespace
{
    // The last path component without its extension: "Sub/Game.dll" -> "Game".
    core::string ShortAssemblyName(const core::string& name)
    {
        const size_t slash = name.find_last_of("/\\");
        core::string file = slash == core::string::npos ? name : core::string(name.c_str() + slash + 1, kMemScriptManager);
        // The search for the dot runs on the file part only, so a dot in a folder name is never
        // cut. Only the last extension goes: "Sub.1/Game.Core.dll" gives "Game.Core".
        const size_t dot = file.rfind('.');
        if (dot != core::string::npos)
            file.resize(dot);
        return file;
    }

    int CurrentAssemblyCount()
    {
        // The manager is fetched on each call instead of being captured, so these callbacks report
        // no assemblies when none exists.
        const ScriptingManager* manager = GetScriptingManagerPtr();
        return manager != nullptr ? manager->GetAssemblyCount() : 0;
    }
    ScriptingImagePtr CurrentImage(int index)
    {
        const ScriptingManager* manager = GetScriptingManagerPtr();
        return manager != nullptr ? manager->GetImage(index) : nullptr;
    }

    // Hands the freshly filled tables to the code that reads them by
    // record: attribute scanning (core-library classes), the attribute
    // queries (engine attribute classes) and API updating (the loaded
    // assemblies; its helper methods it reads from the core table itself,
    // so its caches are reset to look them up again).
    void InstallClassTableReaders(const CommonScriptingClasses& common)
    {
        AttributeScanningCoreClasses scanning;
        scanning.systemObject = common.system_Object;
        scanning.systemValueType = common.valueType;
        scanning.systemAttribute = common.attribute;
        scanning.attributeUsageAttribute = common.attributeUsageAttribute;
        SetAttributeScanningCoreClasses(&scanning);

        const CoreScriptingClasses& core = *GetCoreScriptingClassesPtr();
        ManagedAttributeClasses attributes;
        attributes.requireComponent = core.requireComponent;
        attributes.disallowMultipleComponent = core.disallowMultipleComponent;
        attributes.defaultExecutionOrder = core.defaultExecutionOrder;
        SetManagedAttributeClasses(&attributes);

        const APIUpdatingScriptingServices services = {&CurrentAssemblyCount, &CurrentImage};
        SetAPIUpdatingScriptingServices(&services);
        APIUpdating::Caching::Reset();
    }

    // Before the tables are cleared: nothing may read their classes after.
    void ClearClassTableReaders()
    {
        SetAPIUpdatingScriptingServices(nullptr);
        APIUpdating::Caching::Reset();
        SetManagedAttributeClasses(nullptr);
        SetAttributeScanningCoreClasses(nullptr);
    }
}

MonoManager::MonoManager(MemLabelId label, ObjectCreationMode mode)
    : ScriptingManager(label, mode)
    , m_AssemblyNameToIndex(label)
{
}

// The install flags limit the teardown to hooks this instance installed; a manager that was never
// awoken leaves the coroutine and asynchronous-operation hooks alone.
MonoManager::~MonoManager()
{
    m_ShuttingDown = true;
    if (m_InstalledCoroutineSupport)
        UninstallCoroutineSupport();
    if (m_InstalledAsyncOperationHooks)
        SetAsyncOperationScriptingHooks(nullptr);
    // Another preprocessor may have been registered since, and it must stay in place, so only our
    // own is removed.
    if (GetLogPreprocessor() == &ExtractStacktrace)
        RegisterLogPreprocessor(nullptr);
    ClearClassTableReaders();
    ClearCommonScriptingClasses(m_CommonScriptingClasses);
    m_AssemblyNameToIndex.clear();
    ThreadedCleanup();
}

// Only stores the lists. Images and the name map keep their earlier content until LoadAssemblies
// runs, which is why readers of the types check their index against the list's size.
void MonoManager::SetAssemblies(const dynamic_array<core::string>& names, const dynamic_array<int32_t>& types)
{
    m_AssemblyNames = names;
    m_AssemblyTypes = types;
}

// May run more than once. The coroutine install stands left of the "or", so it is attempted each
// time, and an earlier success keeps the flag set even if a later attempt fails; the destructor
// then still removes the hooks.
void MonoManager::AwakeFromLoad(AwakeFromLoadMode)
{
    if (profiling::ScriptingProfiler* profiler = profiling::GetScriptingProfiler())
        profiler->UpdateRegisteredScriptingEvents();
    LoadAssemblies();
    RebuildCommonScriptingClasses();
    // Coroutines step through the core module's SetupCoroutine; without it
    // the class tables have logged the miss, and behaviours run without
    // coroutines.
    m_InstalledCoroutineSupport = InstallCoroutineSupport(false) || m_InstalledCoroutineSupport;
    InstallAsyncOperationScriptingHooks();
    RebuildNativeTypeToScriptingClass();
    InitializeScriptSerialization();
    RegisterLogPreprocessor(&ExtractStacktrace);
    // Comes last, so that listeners find the assemblies, class tables and hooks already in place.
    GlobalCallbacks::Get().scriptManagerLoaded.Invoke();
}

namespace
{
    // A null object and a handle that could not be created both come back as kInvalid, so the
    // caller has one value to test for instead of zero.
    uint64_t AcquireStrongOperationHandle(ScriptingObjectPtr object)
    {
        const uint32_t handle = object != nullptr ? scripting_gchandle_new(object, true) : 0;
        return handle != 0 ? handle : ScriptingGCHandle::kInvalid;
    }
}

void MonoManager::InstallAsyncOperationScriptingHooks()
{
    // An operation started from script code keeps its script object alive
    // until it is done, then calls its completion event.
    const AsyncOperationScriptingHooks hooks = {&AcquireStrongOperationHandle, GetCoreScriptingClassesPtr()->asyncOperation_InvokeCompletionEvent};
    SetAsyncOperationScriptingHooks(&hooks);
    m_InstalledAsyncOperationHooks = true;
}

void MonoManager::LoadAssemblies()
{
    m_AssemblyImages.clear();
    // One slot per name, null at first. Empty names and assemblies that fail to open keep their
    // null slot, so later indices still match the names and types.
    m_AssemblyImages.resize_initialized(m_AssemblyNames.size(), nullptr);
    m_AssemblyNameToIndex.clear();
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        const core::string& name = m_AssemblyNames[i];
        if (name.empty())
            continue;
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), name.c_str());
        ScriptingImagePtr image = assembly != nullptr ? reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly)) : nullptr;
        m_AssemblyImages[i] = image;
        // Skipped before the map is touched: a failed assembly claims no key, and a later one with
        // the same short name can still take it.
        if (image == nullptr)
            continue;
        // An existing key is never overwritten: the first assembly keeps it.
        m_AssemblyNameToIndex.insert(name, int32_t(i));
        // With "Sub/Game.dll" at index 3, both "Sub/Game.dll" and "Game" lead to 3. If index 1
        // already took "Game", index 3 is reachable by its full name only.
        m_AssemblyNameToIndex.insert(ShortAssemblyName(name), int32_t(i));
    }

    // A class table looked up before these assemblies were open (a render or
    // a scene event with no script runtime yet) holds no methods; build it
    // again from them before the first call through it.
    if (IsCoreScriptingClassesBuilt())
        InitializeCoreScriptingClasses();
    Scripting::ZeltoEngine::ZeltoSynchronizationContextProxy::InitializeSynchronizationContext(nullptr);

    // This lookup needs the name map filled above. A missing class or method just skips the
    // registration.
    ScriptingClassPtr handler = GetScriptingClass(kEngineAssemblyName, kEngineNameSpace, "UnhandledExceptionHandler");
    ScriptingMethodPtr registerCatcher = handler != nullptr ? Scripting::GetMethod(handler, "RegisterUECatcher") : nullptr;
    if (registerCatcher != nullptr)
    {
        ScriptingInvocation invocation(registerCatcher);
        invocation.Invoke<void>();
    }
}

void MonoManager::RebuildCommonScriptingClasses()
{
    ClearClassTableReaders();
    ClearCommonScriptingClasses(m_CommonScriptingClasses);
    FillCommonScriptingClasses(m_CommonScriptingClasses);
    InstallClassTableReaders(m_CommonScriptingClasses);

    ScriptingMethodPtr setProjectFolder = GetCoreScriptingClassesPtr()->stackTraceUtility_SetProjectFolder;
    // The tables are already installed here; only the project folder is left unset.
    if (setProjectFolder == nullptr)
        return;
    FileSystem* fileSystem = GetFileSystem();
    core::string folder = fileSystem != nullptr ? fileSystem->CurrentDirectory() : core::string();
    // An unknown folder stays empty; adding the separator regardless would turn it into the root
    // path.
    if (!folder.empty())
        folder += '/';
    // Runs after the slash is appended so that this one is converted too.
    ConvertSeparatorsToPlatform(folder);
    ScriptingInvocation invocation(setProjectFolder);
    invocation.Arguments().AddString(folder.c_str());
    invocation.Invoke<void>();
}

ScriptingClassPtr MonoManager::GetScriptingClass(const char* assemblyName, const char* nameSpace, const char* className) const
{
    if (assemblyName == nullptr || nameSpace == nullptr || className == nullptr)
        return nullptr;
    // The core library is answered by the runtime itself, so this works even before any assembly
    // is loaded.
    if (std::strcmp(assemblyName, kCorLibAssemblyName) == 0)
    {
        ScriptingImagePtr corlib = scripting_get_corlib();
        return corlib != nullptr ? scripting_class_from_name(corlib, nameSpace, className) : nullptr;
    }

    auto it = m_AssemblyNameToIndex.find(core::string::create_from_external(assemblyName, kMemTempAlloc));
    if (it == m_AssemblyNameToIndex.end())
        return nullptr;
    const int index = it->second;
    ScriptingImagePtr image = m_AssemblyImages[index];
    ScriptingClassPtr klass = image != nullptr ? scripting_class_from_name(image, nameSpace, className) : nullptr;
    // Only a miss in assembly 0 goes on to the search below; a miss in any other assembly is
    // final.
    if (klass != nullptr || index != 0)
        return klass;

    // The first assembly stands for the engine's module assemblies.
    for (size_t i = 1; i < m_AssemblyImages.size(); ++i)
    {
        // Either of the two mask bits is enough: types 2, 3, 4 and 6 pass, 1 and 8 do not. An
        // assembly without a type entry is passed over.
        if (m_AssemblyImages[i] == nullptr || i >= m_AssemblyTypes.size() || (m_AssemblyTypes[i] & 6) == 0)
            continue;
        if (ScriptingClassPtr found = scripting_class_from_name(m_AssemblyImages[i], nameSpace, className))
            return found;
    }
    return nullptr;
}

// Returns the lowest matching index, or -1 when no slot holds the image.
int MonoManager::GetAssemblyIndexFromImage(ScriptingImagePtr image) const
{
    for (size_t i = 0; i < m_AssemblyImages.size(); ++i)
        if (m_AssemblyImages[i] == image)
            return int(i);
    return -1;
}

MonoManager* GetMonoManagerPtr()
{
    Object* manager = GetManagerPtrFromContext(ManagerContext::kMonoManager);
    return manager != nullptr && manager->Is<MonoManager>() ? static_cast<MonoManager*>(manager) : nullptr;
}

// Requires a registered MonoManager; code that may run without one must use GetMonoManagerPtr and
// test the result.
MonoManager& GetMonoManager()
{
    return *GetMonoManagerPtr();
}

// Tells only that a manager is registered, not that its assemblies have been loaded.
bool Scripting::IsScriptingEnabled()
{
    return GetManagerPtrFromContext(ManagerContext::kMonoManager) != nullptr;
}
