/*
 * Builds the list of statically linked modules and drives their start and clean-up. Load has the
 * modules put their specs and callbacks into the single manager; InitializeEngineModules and
 * CleanupEngineModules both go through Load first and then invoke the matching callback array. The
 * macro-made initialise and clean-up functions flip one flag per module, which the
 * IsModuleInitialized functions read.
 */
#include "Runtime/Modules/ModuleManager.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Core/RuntimeStatic.h"

namespace
{
    // Runtime clean-up can destroy this manager; the next Get then gives a fresh, unloaded one, so
    // don't keep a reference across that clean-up.
    RuntimeStatic<ModuleManager> s_ModuleManager(kMemManager, 16, "Modules", "ModuleManager");

    // One record per statically linked module. Their component requirements
    // are filled by the object model when it arrives.
#define DEFINE_STATIC_MODULE(NAME)                                                   \
    ModuleSpec s_ModuleSpec_##NAME = { nullptr, 0 };                                 \
    bool s_ModuleInitialized_##NAME = false;                                         \
    void RegisterModuleICalls_##NAME() {}                                            \
    void InitializeModule_##NAME() { s_ModuleInitialized_##NAME = true; }            \
    void CleanupModule_##NAME() { s_ModuleInitialized_##NAME = false; }              \
    void RegisterWithManager_##NAME()                                                \
    {                                                                                \
        ModuleManager& manager = ModuleManager::Get();                               \
        manager.AddModuleSpec(&s_ModuleSpec_##NAME);                                 \
        manager.m_RegisterICallsCallbacks.Register(RegisterModuleICalls_##NAME);     \
        manager.m_InitializeCallbacks.Register(InitializeModule_##NAME);             \
        manager.m_CleanupCallbacks.Register(CleanupModule_##NAME);                   \
    }

    // These lines only define functions. Modules start in the order of the Register calls reached
    // from Load: Jobs, Core, ImageConversion, then GameCenter and JSONSerialize.
    DEFINE_STATIC_MODULE(Jobs)
    DEFINE_STATIC_MODULE(Core)
    DEFINE_STATIC_MODULE(ImageConversion)
#undef DEFINE_STATIC_MODULE

    void RegisterModule_SharedInternals() {}
}

ModuleManager::ModuleManager() = default;

ModuleManager& ModuleManager::Get()
{
    return *s_ModuleManager;
}

ModuleManager& RegisterModulesGenerated(ModuleManager& manager)
{
    return manager;
}

void RegisterModule_Jobs() { RegisterWithManager_Jobs(); }
void RegisterModule_Core() { RegisterWithManager_Core(); }
void RegisterModule_ImageConversion() { RegisterWithManager_ImageConversion(); }

void RegisterStaticallyLinkedModulesGranular()
{
    RegisterModule_SharedInternals();
    RegisterModule_Core();
    RegisterModule_ImageConversion();
    RegisterModule_GameCenter();
    RegisterModule_JSONSerialize();
}

void ModuleManager::Load()
{
    if (m_Loaded)
        return;
    RegisterModulesGenerated(*this);
    RegisterModule_Jobs();
    RegisterStaticallyLinkedModulesGranular();
    SetUpStrippedModules();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    m_LoadedCallbacks.Invoke(*this);
    // Set last, so a loaded callback still sees IsLoaded() false; calling Load from there would
    // register the modules a second time.
    m_Loaded = true;
}

void InitializeEngineModules()
{
    ModuleManager& manager = ModuleManager::Get();
    manager.Load();
    manager.m_InitializeCallbacks.Invoke();
}

void CleanupEngineModules()
{
    ModuleManager& manager = ModuleManager::Get();
    // Makes the clean-up callbacks exist even if the engine was not started. Clean-up unregisters
    // nothing, so InitializeEngineModules can run again afterwards.
    manager.Load();
    manager.m_CleanupCallbacks.Invoke();
}

bool IsModuleInitialized_Jobs() { return s_ModuleInitialized_Jobs; }
bool IsModuleInitialized_Core() { return s_ModuleInitialized_Core; }
bool IsModuleInitialized_ImageConversion() { return s_ModuleInitialized_ImageConversion; }
