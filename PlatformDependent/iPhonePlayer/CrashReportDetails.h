#pragma once
// What the crash report records of an unhandled script exception, and the
// handler that script code calls for one.
//
// Script code's last-chance handler logs the exception and then calls
// iOSNativeUnhandledExceptionHandler with its type name, message and stack
// trace. On the main thread the handler keeps copies of the three texts as
// the crash report's script-exception details and ends the process at once,
// so that the crash report is written with them; on any other thread it
// does nothing and the process goes on.
//
// Threads: the details are written and read on the main thread.
#include "Runtime/Containers/CoreString.h"

struct CrashReportManagedExceptionDetails
{
    bool present = false;
    core::string type;
    core::string message;
    core::string stackTrace;
};

// Marks the crash report as holding script-exception details and keeps
// copies of the three texts (replacing earlier ones).
void StoreCrashReportManagedExceptionDetails(const core::string& type, const core::string& message, const core::string& stackTrace);
const CrashReportManagedExceptionDetails& GetCrashReportManagedExceptionDetails();

// Ends the process at once with a trap; its name is the crashing frame the
// crash report shows.
[[noreturn]] void CrashedCheckBelowForHintsWhy();

// Null texts are stored as empty ones.
void iOSNativeUnhandledExceptionHandler(const char* type, const char* message, const char* stackTrace);
