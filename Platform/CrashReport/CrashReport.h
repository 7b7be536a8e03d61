#pragma once
// The part of the platform's crash reporter that the engine feeds: the
// details of an unhandled script exception, kept for the report, and the
// call that ends the process so that the report is written.
//
// This machine has no platform crash reporter; the details are kept in
// memory for whatever writes the report, and the process ends with a trap
// as it would on the device. Plain C++, nothing of the engine.
// Threads: the details are written and read on one thread (the engine's
// main thread).
#include <string>

struct CrashReportManagedExceptionDetails
{
    bool present = false;
    std::string type;
    std::string message;
    std::string stackTrace;
};

// Marks the report as holding script-exception details and keeps copies of
// the three texts (replacing earlier ones); null texts are kept as empty.
void StoreCrashReportManagedExceptionDetails(const char* type, const char* message, const char* stackTrace);
const CrashReportManagedExceptionDetails& GetCrashReportManagedExceptionDetails();

// Ends the process at once with a trap instruction; its name is the
// crashing frame the report shows.
[[noreturn]] void CrashedCheckBelowForHintsWhy();
