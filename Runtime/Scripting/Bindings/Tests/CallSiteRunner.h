#pragma once
// Calls through the internal-call tests' script call sites
// (ICallTestAssembly.cpp): each shape method of Tavrin.Tests.CallSites takes
// a call-site name first, resolves it as script code does and calls the
// function with the remaining arguments, so a raised exception lands in the
// caller's slot.
#include "Runtime/Mono/ScriptingInvocation.h"

#include <functional>

namespace icalltest
{
using CallArguments = std::function<void(ScriptingArguments&)>;

// Calls `shape` with `site` and then `arguments`; *exception is cleared
// first and holds what the call raised.
inline ScriptingObjectPtr RunCallSite(ScriptingClassPtr sites, const char* shape, const char* site, const CallArguments& arguments,
                                      ScriptingExceptionPtr* exception)
{
    ScriptingInvocation invocation(sites, shape);
    invocation.SetLogException(false);
    invocation.Arguments().AddString(site);
    if (arguments)
        arguments(invocation.Arguments());
    *exception = ScriptingExceptionPtr();
    return invocation.Invoke(exception);
}
} // namespace icalltest
