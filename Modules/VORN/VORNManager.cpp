/*
 * Holds the one library manager the script side uses and ties its life to the runtime. Adopt
 * stores the pointer and hooks Suspend to the player-pause callback; the registrar runs Cleanup at
 * the runtime's clean-up, which undoes both. A null gMgrPtr means nothing is set up, and Suspend
 * and Cleanup then do nothing.
 */
#include "Modules/VORN/VORNManager.h"

#include "Modules/VORN/Core/NetLibraryManager.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Logging/LogAssert.h"

VORN::NetLibraryManager* VORNManager::gMgrPtr = nullptr;
ScriptingGCHandle VORNManager::networkEventAvailableCallback;
ScriptingGCHandle VORNManager::connectionReadyForSendCallback;
ScriptingDomainPtr VORNManager::s_ScriptingDomain = nullptr;

namespace
{
    void VORNManagerCleanupCallback(void*)
    {
        VORNManager::Cleanup();
    }
    RegisterRuntimeInitializeAndCleanup s_VORNManagerCallbacks(nullptr, &VORNManagerCleanupCallback);
} // namespace

void VORNManager::Suspend(bool paused)
{
    if (paused && gMgrPtr != nullptr)
        LogString("Network layer will still work after application suspends");
}

void VORNManager::Adopt(VORN::NetLibraryManager* manager)
{
    gMgrPtr = manager;
    // Adopting a second manager finds Suspend already registered, so one pause logs one message.
    if (manager != nullptr && !GlobalCallbacks::Get().playerPaused.IsRegistered(&VORNManager::Suspend))
        GlobalCallbacks::Get().playerPaused.Register(&VORNManager::Suspend);
}

void VORNManager::Cleanup()
{
    if (gMgrPtr == nullptr)
        return;
    // The script handles, the network interface and the pause callback are let go before the
    // library is freed.
    networkEventAvailableCallback.ReleaseAndClear();
    connectionReadyForSendCallback.ReleaseAndClear();
    SetINetwork(nullptr);
    GlobalCallbacks::Get().playerPaused.Unregister(&VORNManager::Suspend);
    ZELTO_DELETE(gMgrPtr, kMemVorn);
    gMgrPtr = nullptr;
    s_ScriptingDomain = nullptr;
}
