#include "Classes/Zelto/CrashHandler.h"

#include "Platform/Foundation/UncaughtException.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace
{
std::atomic<foundation::UncaughtExceptionHandler> s_PreviousHandler{nullptr};
std::atomic<bool> s_Installed{false};
std::atomic<const void*> s_MachHeader{nullptr};

void UncaughtExceptionHandlerOfHost(const foundation::Exception& exception)
{
    std::string symbols;
    for (const std::string& s : exception.callStackSymbols)
    {
        symbols += s;
        symbols += '\n';
    }
    std::fprintf(stderr, "Uncaught exception: %s: %s\n%s\n", exception.name.c_str(), exception.reason.c_str(), symbols.c_str());
    if (foundation::UncaughtExceptionHandler previous = s_PreviousHandler.load())
        previous(exception);
}

// The platform's media types for the capture-permission functions.
const char* MediaTypeFromEnum(int mediaType)
{
    switch (mediaType)
    {
    case 1:
        return "vide";
    case 2:
        return "soun";
    default:
        return nullptr;
    }
}
} // namespace

void InitCrashHandling()
{
    // Installing twice must not make the handler its own previous one,
    // which would call itself without end.
    if (s_Installed.exchange(true))
        return;
    s_PreviousHandler.store(foundation::GetUncaughtExceptionHandler());
    foundation::SetUncaughtExceptionHandler(&UncaughtExceptionHandlerOfHost);
    foundation::InstallTerminateBridge();
}

void RemoveCrashHandling()
{
    if (!s_Installed.load())
        return;
    // A handler installed after this one calls it as its previous handler:
    // this one then stays, so that chain keeps working.
    if (foundation::GetUncaughtExceptionHandler() != &UncaughtExceptionHandlerOfHost)
        return;
    foundation::SetUncaughtExceptionHandler(s_PreviousHandler.exchange(nullptr));
    s_Installed.store(false);
}

extern "C" void ZeltoSetExecuteMachHeader(const void* header)
{
    s_MachHeader.store(header);
}

extern "C" const void* ZeltoGetExecuteMachHeader()
{
    return s_MachHeader.load();
}

extern "C" int ZeltoGetAVCapturePermission(int mediaType)
{
    (void)MediaTypeFromEnum(mediaType);
    return 2;
}

extern "C" void ZeltoRequestAVCapturePermission(int)
{
}

extern "C" bool ZeltoRequestStoreReview()
{
    std::shared_ptr<foundation::RuntimeClass> cls = foundation::ClassNamed("SKStoreReviewController");
    if (!cls || !cls->RespondsTo("requestReview"))
        return false;
    cls->classMethods["requestReview"]();
    return true;
}
