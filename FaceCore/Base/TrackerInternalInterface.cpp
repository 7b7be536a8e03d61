#include "FaceCore/Base/TrackerInternalInterface.h"
#include "FaceCore/Base/Utilities.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace KalethSDK
{
    namespace
    {
        std::atomic<int> g_PauseMilliseconds{10000};
    }

    void TrackerInternalInterface::setPauseMilliseconds(int milliseconds)
    {
        g_PauseMilliseconds.store(milliseconds < 0 ? 0 : milliseconds);
    }

    int TrackerInternalInterface::pauseMilliseconds()
    {
        return g_PauseMilliseconds.load();
    }

    void TrackerInternalInterface::errorAndExit(const char* message, const char* title, int)
    {
        if (message == nullptr)
            return;
        // The alert and its log line are the same line on standard error
        // here, so it is written once.
        Utilities::iOSAlert(title != nullptr ? title : "", message);
        const int pause = pauseMilliseconds();
        if (pause > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }

    void TrackerInternalInterface::displayMessage(const char* message, const char* title, int line)
    {
        errorAndExit(message, title, line);
    }
}
