#include "Runtime/Scripting/BindingHelpers.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

#include <cxxabi.h>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cstdlib>

namespace
{
    // Eight bytes at once: each byte in A-Z gains the 0x20 bit; bytes with
    // the top bit set (UTF-8) are left alone.
    uint64_t LowerAsciiWord(uint64_t x)
    {
        const uint64_t ones = 0x0101010101010101ull;
        const uint64_t low7 = x & (0x7F * ones);
        const uint64_t atLeastA = low7 + (0x80 - 'A') * ones;
        const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * ones;
        const uint64_t upper = atLeastA & ~aboveZ & ~x & (0x80 * ones);
        return x | (upper >> 2);
    }

    // ASCII lower case without a branch: A-Z gain the 0x20 bit.
    unsigned char LowerAscii(char c)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        return static_cast<unsigned char>(u | (static_cast<unsigned char>(u - 'A') < 26u ? 0x20 : 0));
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
    const char* a = path.data();
    const char* b = prefix.data();
    size_t i = 0;
    for (; i + 8 <= q; i += 8)
    {
        uint64_t wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa != wb && LowerAsciiWord(wa) != LowerAsciiWord(wb))
            return false;
    }
    for (; i < q; ++i)
        if (a[i] != b[i] && LowerAscii(a[i]) != LowerAscii(b[i]))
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
