/*
 * Keeps one process-wide record of the last script exception stored and ends the process from the
 * handler that fills it. The handler makes owned copies of its three C strings, stores them and
 * then traps, so the record must be complete before the trap runs.
 */
#include "PlatformDependent/iPhonePlayer/CrashReportDetails.h"

#include "Runtime/Threads/CurrentThread.h"

namespace
{
    CrashReportManagedExceptionDetails& Details()
    {
        // Built on first use, so storing and reading share one object with no start-up order to
        // respect.
        static CrashReportManagedExceptionDetails s_Details;
        return s_Details;
    }

    core::string Copy(const char* text)
    {
        return core::string(text != nullptr ? text : "", kMemString);
    }
}

void StoreCrashReportManagedExceptionDetails(const core::string& type, const core::string& message, const core::string& stackTrace)
{
    CrashReportManagedExceptionDetails& details = Details();
    details.present = true;
    details.type = type;
    details.message = message;
    details.stackTrace = stackTrace;
}

const CrashReportManagedExceptionDetails& GetCrashReportManagedExceptionDetails()
{
    return Details();
}

void CrashedCheckBelowForHintsWhy()
{
    __builtin_trap();
}

void iOSNativeUnhandledExceptionHandler(const char* type, const char* message, const char* stackTrace)
{
    if (!CurrentThread::IsMainThread())
        return;
    StoreCrashReportManagedExceptionDetails(Copy(type), Copy(message), Copy(stackTrace));
    CrashedCheckBelowForHintsWhy();
}
