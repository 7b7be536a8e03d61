#pragma once
// Typed invokers: one small function per script callback the engine calls.
// Each takes its method from a slot of the class tables, passes typed
// arguments, calls it and returns its typed result.
//
// The last argument is an optional exception slot. Given one, a script
// exception lands there and is not logged; without one it is logged. A
// bool result is then false and an object result null. A slot left empty
// by a failed lookup (already logged when the table was built) calls
// nothing and answers the default result.
//
// Threads: the main thread (or one inside ScopedThreadAttach).
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

namespace Scripting
{
namespace ZeltoEngine
{
    namespace ApplicationProxy
    {
        bool Internal_ApplicationWantsToQuit(ScriptingExceptionPtr* exception);
        void Internal_ApplicationQuit(ScriptingExceptionPtr* exception);
        void InvokeDeepLinkActivated(const core::string& url, ScriptingExceptionPtr* exception);
        void InvokeFocusChanged(bool focus, ScriptingExceptionPtr* exception);
    }
    namespace DebugProxy
    {
        bool CallOverridenDebugHandler(ScriptingObjectPtr exception, ScriptingObjectPtr context, ScriptingExceptionPtr* exceptionSlot);
    }
    namespace Rendering
    {
        namespace OnDemandRenderingProxy
        {
            // Reads the interval the script method wrote back.
            void GetRenderFrameInterval(int& interval, ScriptingExceptionPtr* exception);
        }
    }
    namespace ZeltoSynchronizationContextProxy
    {
        void ExecuteTasks(ScriptingExceptionPtr* exception);
        void InitializeSynchronizationContext(ScriptingExceptionPtr* exception);
    }
}
}
