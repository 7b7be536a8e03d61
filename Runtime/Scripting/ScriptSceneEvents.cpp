/*
 * Connects the scene manager's load, unload and active-scene hooks to script methods of a proxy
 * class. The handlers look for the core class table at each event, not at installation, so the
 * hooks can be in place before that table exists.
 */
#include "Runtime/Scripting/ScriptSceneEvents.h"

#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingInvokers.h"

namespace
{
    namespace proxy = Scripting::ZeltoEngine::SceneManagement::SceneManagerProxy;

    void SceneLoaded(int32_t handle, SceneLoadingMode mode)
    {
        if (GetCoreScriptingClassesPtr() != nullptr)
            proxy::Internal_SceneLoaded(handle, int32_t(mode), nullptr);
    }

    void SceneUnloaded(int32_t handle)
    {
        if (GetCoreScriptingClassesPtr() != nullptr)
            proxy::Internal_SceneUnloaded(handle, nullptr);
    }

    void ActiveSceneChanged(int32_t oldHandle, int32_t newHandle)
    {
        if (GetCoreScriptingClassesPtr() != nullptr)
            proxy::Internal_ActiveSceneChanged(oldHandle, newHandle, nullptr);
    }
}

void InstallScriptSceneEvents()
{
    // Starts from the current table because the setter takes a whole one; a fresh table would drop
    // the other hooks.
    SceneManagerHooks hooks = GetSceneManagerHooks();
    hooks.sceneLoaded = &SceneLoaded;
    hooks.sceneUnloaded = &SceneUnloaded;
    hooks.activeSceneChanged = &ActiveSceneChanged;
    SetSceneManagerHooks(&hooks);
}

void UninstallScriptSceneEvents()
{
    SceneManagerHooks hooks = GetSceneManagerHooks();
    // Each slot is compared separately, so a handler that replaced one of these stays.
    if (hooks.sceneLoaded == &SceneLoaded)
        hooks.sceneLoaded = nullptr;
    if (hooks.sceneUnloaded == &SceneUnloaded)
        hooks.sceneUnloaded = nullptr;
    if (hooks.activeSceneChanged == &ActiveSceneChanged)
        hooks.activeSceneChanged = nullptr;
    SetSceneManagerHooks(&hooks);
}
