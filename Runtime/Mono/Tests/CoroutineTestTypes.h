// The script-side coroutine and operation objects, for the test assemblies
// opened as the core module.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace coroutinetypes
{
// The script-side coroutine: its finalizer hands the native record back.
struct Coroutine
{
    static constexpr const char* kScriptName = "ZeltoEngine.Coroutine";
    PelmarObject header;
    pelmar::IntPtr m_Ptr;

    void Finalize()
    {
        static pelmar::InternalCall<void(pelmar::IntPtr)> s_Release("ZeltoEngine.Coroutine::ReleaseCoroutine(System.IntPtr)");
        s_Release(m_Ptr);
    }
};
// The script-side operation; the tests release operations themselves.
struct AsyncOperation
{
    static constexpr const char* kScriptName = "ZeltoEngine.AsyncOperation";
    PelmarObject header;
    pelmar::IntPtr m_Ptr;
};
} // namespace coroutinetypes
