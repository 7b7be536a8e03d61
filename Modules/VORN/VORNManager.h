#pragma once
// The script API's face of the low-level transport library: the library
// manager it set up (gMgrPtr, null when none), the two script callbacks, and
// the script domain they run in. Only the shutdown side is present:
// Cleanup, run at the runtime's clean-up, and Suspend, a player-pause
// callback while the library is set up.
//
// Threads: main thread.
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Scripting/ScriptingTypes.h"

namespace VORN
{
class NetLibraryManager;
}

class VORNManager
{
public:
    // Logs that the network keeps working when pausing with the library set
    // up; changes nothing.
    static void Suspend(bool paused);
    // Releases the callbacks, clears the network interface, unregisters
    // Suspend and frees the library; nothing when it was not set up.
    static void Cleanup();
    // Adopts a library manager (what set-up does once it is made).
    static void Adopt(VORN::NetLibraryManager* manager);

    static VORN::NetLibraryManager* gMgrPtr;
    static ScriptingGCHandle networkEventAvailableCallback;
    static ScriptingGCHandle connectionReadyForSendCallback;
    static ScriptingDomainPtr s_ScriptingDomain;
};
