#pragma once
// Native halves of script API methods that need real work but belong to no
// engine class, each named after the script class it serves, and the path
// prefix test of the in-memory file system.
//
// Threads: the gradient, operation and crash helpers run on the main thread,
// as their internal calls do; StartsWithPath and ConvertSeparatorsToZeltoCopy
// are pure and run anywhere. Failures are reported as the comments say;
// nothing here throws a native exception.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class AsyncOperation;
class Gradient;

// Whether path lies at or under prefix. '/' is the only separator, letters
// compare without ASCII case, a trailing '/' on either side is ignored, and
// the prefix must end at a separator of the path: "a/bc" is not under "a/b",
// and "axb" is not under "a/b". Every path lies under the empty prefix.
bool StartsWithPath(core::string_ref path, core::string_ref prefix);

// A copy of the path with every backslash replaced by '/'.
core::string ConvertSeparatorsToZeltoCopy(core::string_ref path);

namespace Gradient_Bindings
{
    // A new default gradient on the native heap, owned by the script object
    // that receives the pointer; free it with Cleanup.
    Gradient* Init();
    // Destroys and frees a gradient from Init; null does nothing.
    void Cleanup(Gradient* gradient);
    // Same pointer (null included) is equal; one null is not; otherwise
    // gradient equality.
    bool Internal_Equals(const Gradient* a, const Gradient* b);
}

namespace AsyncOperationBindings
{
    // The script object's finaliser with its m_Ptr: releases the operation's
    // handle to the script object, then the script object's reference (the
    // last reference destroys the operation). Null does nothing.
    void InternalDestroy(AsyncOperation* operation);
}

namespace DiagnosticsUtils_Bindings
{
    enum ForcedCrashCategory : int32_t
    {
        kAccessViolation = 0, // a console line, then SIGSEGV
        kFatalError = 1,      // a fatal log entry, whose sink raises SIGTRAP
        kAbort = 2,           // abort()
        kPureVirtualFunction = 3, // the runtime's handler for calls of unimplemented pure virtual functions
    };
    // Ends the process the chosen way. An unknown category returns with an
    // ArgumentException ("Invalid crash type: <n>") in *exception (when
    // exception is not null).
    void ForceCrash(ForcedCrashCategory category, ScriptingExceptionPtr* exception);
}
