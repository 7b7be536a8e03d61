#include "FaceCore/Base/Common.h"
#include "FaceCore/Base/FDP.h"
#include "FaceCore/Base/TrackerInternalInterface.h"
#include "Runtime/Allocator/ProcessHooks.h"

namespace KalethSDK::Common
{
    void verticalFlip(FDP* points)
    {
        if (points == nullptr)
            return;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
                if (points->FPIsDefined(g, n))
                {
                    const float* p = points->getFPPos(g, n);
                    points->setFPPos(g, n, p[0], 1.0f - p[1], p[2]);
                }
    }

    void setCfgDirPath(const char* path, std::string& dir)
    {
        dir.clear();
        if (path == nullptr)
            return;
        const std::string text(path);
        const std::size_t separator = text.find_last_of("/\\");
        if (separator != std::string::npos)
            dir = text.substr(0, separator + 1);
    }

    std::string runnerErrorMessage(int status, const std::string& path, const std::string& modelSuffix)
    {
        if (status == -6)
            return "kaleth|SDK: Missing model on the path " + path + modelSuffix + " .\n";
        if (status >= -5 && status <= -1)
            return "kaleth|SDK: Missing library. Please be sure that all dynamic libraries are present 0x0000000" +
                   std::to_string(-status) + ".\n";
        if (status == -7)
            return "kaleth|SDK: Integrity check failed. Please be sure that the all dynamic libraries are from the "
                   "same SDK version.\n";
        return std::string();
    }

    void displayErrorMessageAndExit(int status, const std::string& path, const std::string& modelSuffix)
    {
        const std::string message = runnerErrorMessage(status, path, modelSuffix);
        TrackerInternalInterface messages;
        messages.errorAndExit(message.c_str(), "Runner initialisation failed", __LINE__);
        ExitProcess(kFatalExitStatus);
    }
}
