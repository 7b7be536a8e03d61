#pragma once
// The callbacks through which the flat bridge reports errors and returns
// text, and the guard every export runs its body in, so that no C++
// exception crosses the C boundary.

#include "FaceBridge/Bridge/BridgeExports.h"

#include <exception>
#include <utility>

namespace tethra
{
    // Each reports to the registered callback, if any; a null message is
    // taken as the empty text.
    void ReportArgumentNull(const char* message);
    void ReportArgument(const char* message, const char* paramName);
    void ReportArgumentOutOfRange(const char* message, const char* paramName);
    void ReportInvalidOperation(const char* message);
    // The exception being handled, by kind: out_of_range as argument out of
    // range, invalid_argument, length_error and domain_error as argument,
    // bad_alloc as out of memory, bad_function_call as invalid operation,
    // a director's error as application, anything else as system.
    void ReportCurrentException() noexcept;

    // Runs body; a C++ exception it throws is reported and `neutral` given.
    template<class R, class Body>
    R Guard(R neutral, Body&& body) noexcept
    {
        try
        {
            return std::forward<Body>(body)();
        }
        catch (...)
        {
            ReportCurrentException();
            return neutral;
        }
    }

    template<class Body>
    void GuardVoid(Body&& body) noexcept
    {
        try
        {
            std::forward<Body>(body)();
        }
        catch (...)
        {
            ReportCurrentException();
        }
    }

    // Native text as the caller's text (see the string callback); null for
    // null. Never throws: a failed copy is reported as out of memory.
    char* MakeString(const char* text) noexcept;
}
