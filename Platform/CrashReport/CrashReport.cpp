/*
 * Keeps one process-wide record of exception details, overwritten by each store, and ends the
 * process with a trap on request.
 */
#include "Platform/CrashReport/CrashReport.h"

namespace
{
    CrashReportManagedExceptionDetails& Details()
    {
        static CrashReportManagedExceptionDetails s_Details;
        return s_Details;
    }
}

void StoreCrashReportManagedExceptionDetails(const char* type, const char* message, const char* stackTrace)
{
    CrashReportManagedExceptionDetails& details = Details();
    details.present = true;
    // Building a std::string from a null pointer is undefined, hence the test.
    details.type = type != nullptr ? type : "";
    details.message = message != nullptr ? message : "";
    details.stackTrace = stackTrace != nullptr ? stackTrace : "";
}

const CrashReportManagedExceptionDetails& GetCrashReportManagedExceptionDetails()
{
    // A live reference: later stores show through it.
    return Details();
}

void CrashedCheckBelowForHintsWhy()
{
    __builtin_trap();
}
