#pragma once
// Collects the engine's statically linked modules: each registers its
// description and its internal-call registration, initialise and clean-up
// functions; engine start loads the manager and runs the initialise functions.
#include "Runtime/Core/CallbackArray.h"
#include "Runtime/Utilities/dynamic_array.h"

struct ComponentRequirement
{
    const char* component;
    const char* required;
};

struct ModuleSpec
{
    const ComponentRequirement* requirements;
    int requirementCount;
};

class ModuleManager
{
public:
    ModuleManager();

    static ModuleManager& Get();
    // Registers the modules once, runs the runtime initialisations and tells
    // the loaded callbacks.
    void Load();
    bool IsLoaded() const { return m_Loaded; }

    void AddModuleSpec(const ModuleSpec* spec) { m_Modules.push_back(spec); }
    const dynamic_array<const ModuleSpec*>& GetModuleSpecs() const { return m_Modules; }

    CallbackArray m_InitializeCallbacks;
    CallbackArray m_RegisterICallsCallbacks;
    CallbackArray m_CleanupCallbacks;
    CallbackArray1<ModuleManager&> m_LoadedCallbacks;

private:
    dynamic_array<const ModuleSpec*> m_Modules{ kMemDynamicArray };
    bool m_Loaded = false;
};

// Engine start and clean-up (called by the player; also by tests).
void InitializeEngineModules();
void CleanupEngineModules();

// The statically linked modules. A module whose code lives under Modules/
// (JSONSerialize, GameCenter) defines its own registration and initialised state there;
// the manager reaches it through these declarations only.
void RegisterModule_Jobs();
void RegisterModule_Core();
void RegisterModule_ImageConversion();
void RegisterModule_GameCenter();
void RegisterModule_JSONSerialize();
void RegisterStaticallyLinkedModulesGranular();
// The stripped modules' set-up list (Modules/SharedInternals), registered by
// Load before the runtime start so its rows start in their written order.
void SetUpStrippedModules();
ModuleManager& RegisterModulesGenerated(ModuleManager& manager);

// Whether each module's initialise function has run (and its clean-up not).
bool IsModuleInitialized_Jobs();
bool IsModuleInitialized_Core();
bool IsModuleInitialized_ImageConversion();
bool IsModuleInitialized_GameCenter();
bool IsModuleInitialized_JSONSerialize();
