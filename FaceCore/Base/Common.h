#pragma once
// Helpers shared by the tracker's set-up code: the directory of a
// configuration path, and the fatal report of a network that the
// neural-network runtime could not create.

#include <stdexcept>
#include <string>

namespace KalethSDK
{
    class FDP;
}

namespace KalethSDK::Common
{
    // Turns every defined point's y into 1 - y (x and z unchanged): feature
    // points travel with y upward, images and fitting use y downward.
    void verticalFlip(FDP* points);

    // Every fatal set-up error ends the process with this status. It goes
    // through the replaceable process-exit hook, so a host (or a test) can
    // keep its process alive; the report then returns to its caller.
    constexpr int kFatalExitStatus = 1;

    // The directory part of a configuration path, up to and including its
    // last "/" or backslash; empty for a bare file name or a null path.
    void setCfgDirPath(const char* path, std::string& dir);

    // The message for a runtime status code (empty for codes without one).
    // `modelSuffix` is the model-file suffix of the backend in use.
    std::string runnerErrorMessage(int status, const std::string& path, const std::string& modelSuffix);

    // Shows the message for the status, titled "Runner initialisation
    // failed", then ends the process with kFatalExitStatus.
    void displayErrorMessageAndExit(int status, const std::string& path, const std::string& modelSuffix);

    // The same for a runtime chooser: its status, and for a missing model the
    // model suffix of its predefined plug-in for its current backend.
    template <class Chooser>
    void displayErrorMessageAndExit(Chooser& chooser, const std::string& path)
    {
        const int status = chooser.GetCodeStatus();
        std::string suffix;
        if (status == -6)
        {
            try
            {
                if (const auto* plugin = chooser.GetPredefinedPlugin(chooser.GetBackend()))
                    suffix = plugin->GetModelSuffix();
            }
            catch (const std::out_of_range&)
            {
                // A backend without a plug-in of its own: the message goes
                // out without a suffix rather than not at all.
            }
        }
        displayErrorMessageAndExit(status, path, suffix);
    }
}
