/*
 * Reports a call made on the wrong thread where it happens; the message is logged first because
 * the trap may end the process.
 */
#include "Modules/Audio/Public/AudioMainThreadCheck.h"

#include "Runtime/Allocator/ProcessHooks.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/CurrentThread.h"

void __audio_mainthread_check_internal(const char* function)
{
    if (CurrentThread::IsMainThread())
        return;
    ErrorStringMsg("Function %s may only be called from main thread!", function);
    if (!IsRunningNativeTests())
        RaiseDebugTrap();
}
