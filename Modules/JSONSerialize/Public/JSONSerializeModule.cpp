/*
 * Ties the JSON module to the engine's start and end. Registration hands the module manager a
 * record and three callbacks; its initialise and clean-up callbacks pass through a module flag to
 * an internal pair, which adds or removes two further callbacks under a flag of its own. Both
 * flags are plain bools without locking.
 */
#include "Modules/JSONSerialize/Public/JSONSerializeModule.h"

#include "Modules/JSONSerialize/Scripting/JSONScriptingCommands.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Modules/ModuleManager.h"
#include "Runtime/Scripting/Bindings/InternalCallRegistration.h"

namespace
{
    // The module lists no component requirements.
    const ModuleSpec g_JSONSerializeModuleSpec = { nullptr, 0 };
    bool g_ModuleIsInitialized_JSONSerialize = false;
    bool s_FrameInitialized = false;
}

const ModuleSpec& GetJSONSerializeModuleSpec()
{
    return g_JSONSerializeModuleSpec;
}

void RegisterModule_JSONSerialize()
{
    ModuleManager& manager = ModuleManager::Get();
    // The manager is given an address, so the record needs static storage.
    manager.AddModuleSpec(&GetJSONSerializeModuleSpec());
    manager.m_RegisterICallsCallbacks.Register(&RegisterModuleICalls_JSONSerialize);
    manager.m_InitializeCallbacks.Register(&InitializeModule_JSONSerialize);
    manager.m_CleanupCallbacks.Register(&CleanupModule_JSONSerialize);
}

void InitializeModule_JSONSerialize()
{
    if (g_ModuleIsInitialized_JSONSerialize)
        return;
    g_ModuleIsInitialized_JSONSerialize = true;
    InternalInitializeModule_JSONSerialize();
}

void CleanupModule_JSONSerialize()
{
    if (!g_ModuleIsInitialized_JSONSerialize)
        return;
    g_ModuleIsInitialized_JSONSerialize = false;
    InternalCleanupModule_JSONSerialize();
}

bool IsModuleInitialized_JSONSerialize()
{
    return g_ModuleIsInitialized_JSONSerialize;
}

void InternalInitializeModule_JSONSerialize()
{
    // Tested apart from the module flag because this function can be called directly. A frame set
    // up that way needs the internal clean-up, since CleanupModule_JSONSerialize returns early
    // while the module flag is false.
    if (s_FrameInitialized)
        return;
    s_FrameInitialized = true;
    GlobalCallbacks::Get().scriptManagerLoaded.Register(&CreateJSONTransferFunctionScriptingTraits);
    SerializationCache::RegisterBuilder(&WriteQueueForJSONTransferFunctionsIntoCache);
}

void InternalCleanupModule_JSONSerialize()
{
    if (!s_FrameInitialized)
        return;
    s_FrameInitialized = false;
    // Names the same two functions as the registration, so the lists must change together.
    GlobalCallbacks::Get().scriptManagerLoaded.Unregister(&CreateJSONTransferFunctionScriptingTraits);
    SerializationCache::UnregisterBuilder(&WriteQueueForJSONTransferFunctionsIntoCache);
}

bool IsJSONSerializeFrameInitialized()
{
    return s_FrameInitialized;
}
