#pragma once
// The interface through which the tracker shows messages to the user.

namespace KalethSDK
{
    class TrackerGUIInterface
    {
    public:
        virtual void displayMessage(const char* message, const char* title, int line) = 0;
        virtual ~TrackerGUIInterface() = default;
    };

    class TrackerInternalInterface : public TrackerGUIInterface
    {
    public:
        // How long a shown error blocks the reporting thread, so the user can
        // read it before the process ends. 10 seconds unless set; tests set 0.
        static void setPauseMilliseconds(int milliseconds);
        static int pauseMilliseconds();

        // Shows the message as an alert and pauses. Does not end the process;
        // its callers do. A null message shows nothing and does not pause.
        void errorAndExit(const char* message, const char* title, int line);

        void displayMessage(const char* message, const char* title, int line) override;
        ~TrackerInternalInterface() override = default;
    };
}
