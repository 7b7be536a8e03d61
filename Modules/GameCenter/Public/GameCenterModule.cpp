/*
 * Hooks the module into engine start-up and the frame loop. Registration hands the module manager
 * a spec and three callbacks; the initialise callback then adds a player loop entry whose Forward
 * runs the queued callbacks. A flag ties initialise and clean-up together.
 */
#include "Modules/GameCenter/Public/GameCenterModule.h"

#include "Modules/GameCenter/Public/GameCenterCallbacks.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Modules/ModuleManager.h"
#include "Runtime/Scripting/Bindings/InternalCallRegistration.h"

namespace
{
    ModuleSpec s_GameCenterModuleSpec = { nullptr, 0 };
    bool g_ModuleIsInitialized_GameCenter = false;
}

const ModuleSpec& GetGameCenterModuleSpec()
{
    // The record is static, so the address given to the manager stays valid after this returns.
    s_GameCenterModuleSpec = ModuleSpec{ nullptr, 0 };
    return s_GameCenterModuleSpec;
}

void PostLateUpdateExecuteGameCenterCallbacksRegistrator::Forward()
{
    GameCenter::ExecuteGameCenterCallbacks();
}

void RegisterModule_GameCenter()
{
    ModuleManager& manager = ModuleManager::Get();
    manager.AddModuleSpec(&GetGameCenterModuleSpec());
    // The module's internal calls are registered by the engine's list of
    // all internal calls; its own registration function is empty.
    manager.m_RegisterICallsCallbacks.Register(&RegisterModuleICalls_GameCenter);
    manager.m_InitializeCallbacks.Register(&InitializeModule_GameCenter);
    manager.m_CleanupCallbacks.Register(&CleanupModule_GameCenter);
}

void InitializeModule_GameCenter()
{
    // A repeated initialise leaves before registering the loop entry again; only clean-up, which
    // clears the flag, lets the registration run once more.
    if (g_ModuleIsInitialized_GameCenter)
        return;
    g_ModuleIsInitialized_GameCenter = true;
    RegisterPlayerLoopEntry(PlayerLoopEntry::kExecuteGameCenterCallbacks, &PostLateUpdateExecuteGameCenterCallbacksRegistrator::Forward);
}

void CleanupModule_GameCenter()
{
    g_ModuleIsInitialized_GameCenter = false;
}

bool IsModuleInitialized_GameCenter()
{
    return g_ModuleIsInitialized_GameCenter;
}
