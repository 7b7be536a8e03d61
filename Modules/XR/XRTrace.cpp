/*
 * Gives providers a printf-style trace function and registers it in the plugin interface table at
 * runtime initialisation. Each message is formatted into a stack buffer first, then printed with
 * its prefix.
 */
#include "Modules/XR/XRTrace.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"

#include <cstdarg>
#include <cstdio>

namespace
{
    // Exists to turn plain arguments into the va_list that printf_consolev takes.
    void PrintLine(XRLogType type, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        printf_consolev(LogType(type), format, args);
        va_end(args);
    }

    void Internal_Trace(XRLogType type, const char* format, ...)
    {
        if (format == nullptr)
            return;
        char message[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof(message), format, args);
        va_end(args);
        // The finished text goes in as an argument, not as a format: "50%%" has become "50%" by
        // now and must not be expanded a second time.
        PrintLine(type, "[XR] %s", message);
    }

    const IZeltoXRTrace s_TraceInterface = {&Internal_Trace};

    void RegisterTraceInterface(void*)
    {
        if (IZeltoInterfaces* interfaces = GetZeltoInterfaces())
            interfaces->RegisterInterfaceSplit(kZeltoXRTraceInterfaceHigh, kZeltoXRTraceInterfaceLow,
                                               reinterpret_cast<IZeltoInterface*>(const_cast<IZeltoXRTrace*>(&s_TraceInterface)));
    }
    RegisterRuntimeInitializeAndCleanup s_XRTraceRegistrar(&RegisterTraceInterface, nullptr, 0);
}
