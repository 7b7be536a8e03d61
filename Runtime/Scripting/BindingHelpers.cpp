#include "Runtime/Scripting/BindingHelpers.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

#include <cxxabi.h>
#include <csignal>
#include <cstdlib>

namespace
{
    char LowerAscii(char c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
}

bool StartsWithPath(core::string_ref path, core::string_ref prefix)
{
    size_t q = prefix.size();
    if (q > 0 && prefix[q - 1] == '/')
        --q;
    size_t p = path.size();
    if (p > 0 && path[p - 1] == '/')
        --p;
    if (p < q)
        return false;
    if (q == 0)
        return true;
    // Every character of the prefix must match; a separator is a character
    // like any other here, so "axb" never lies under "a/b".
    for (size_t i = 0; i < q; ++i)
        if (LowerAscii(path[i]) != LowerAscii(prefix[i]))
            return false;
    if (p == q)
        return true;
    // The prefix must end where a path component ends.
    return path[q] == '/' || prefix[q - 1] == '/';
}

core::string ConvertSeparatorsToZeltoCopy(core::string_ref path)
{
    core::string copy(path);
    for (size_t i = 0; i < copy.size(); ++i)
        if (copy[i] == '\\')
            copy[i] = '/';
    return copy;
}

// ---- gradients ----

Gradient* Gradient_Bindings::Init()
{
    return ZELTO_NEW(Gradient, kMemDefault)();
}

void Gradient_Bindings::Cleanup(Gradient* gradient)
{
    if (gradient != nullptr)
        ZELTO_DELETE(gradient, kMemDefault);
}

bool Gradient_Bindings::Internal_Equals(const Gradient* a, const Gradient* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return *a == *b;
}

// ---- asynchronous operations ----

void AsyncOperationBindings::InternalDestroy(AsyncOperation* operation)
{
    if (operation == nullptr)
        return;
    operation->ClearCachedScriptingObject();
    // Release drops the count with release ordering and fences with
    // acquire before it destroys the operation under its own label.
    operation->Release();
}

// ---- diagnostics ----

void DiagnosticsUtils_Bindings::ForceCrash(ForcedCrashCategory category, ScriptingExceptionPtr* exception)
{
    switch (category)
    {
        case kAccessViolation:
            printf_console("Forcing a crash -- Intentionally Dereferencing NULL pointer\n");
            std::raise(SIGSEGV);
            break;
        case kFatalError:
            DebugStringToFileFormatted(kFatal | kError | 0x8000, __FILE__, __LINE__, 0, "%s", "Intentionally caused fatal error");
            break;
        case kAbort:
            std::abort();
        case kPureVirtualFunction:
            // What the slot of an unimplemented pure virtual function holds:
            // the runtime's handler, which ends the process. Reached
            // directly, without constructing an object to call through.
            __cxxabiv1::__cxa_pure_virtual();
        default:
        {
            ScriptingExceptionPtr argument = Scripting::CreateArgumentException("Invalid crash type: %d", static_cast<int>(category));
            if (exception != nullptr)
                *exception = argument;
            break;
        }
    }
}
