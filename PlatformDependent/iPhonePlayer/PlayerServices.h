#pragma once
// Small services of the player between the engine, the scripts and the host
// layer: the completion of a screen-broadcast request, the OpenGL ES data
// context for the host's own contexts, a script string as a shader property
// id, the absolute URL the application was opened with, the received local
// notifications and the calendar-identifier maps.
//
// Ownership: a broadcast callback record is used once: triggering it frees it
// (and its script handle). Local-notification records are owned by the
// process-wide list and live until the process ends (or the list is cleared
// by tests).
//
// Threads: the broadcast completion may come from any thread (it attaches
// that thread to the record's script domain); everything else runs on the
// main thread. The lists and maps take no lock.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <any>
#include <cstdint>
#include <map>
#include <vector>

namespace ReplayKitScripting
{
    // The script delegate a broadcast request completes with: its domain
    // and a runtime handle to it (ScriptingGCHandle::kInvalid: none).
    struct BroadcastCallback
    {
        ScriptingDomainPtr domain = nullptr;
        uint64_t handle = ~uint64_t(0);

        // Calls the delegate's "Invoke" with the flag and the message (empty
        // for null) while the calling thread is attached to the domain; a
        // released or dead handle calls nothing; a script exception is
        // logged and not passed on.
        void Invoke(bool success, const char* message) const;
    };

    // A record the completion owns (freed by the trigger).
    BroadcastCallback* CreateBroadcastCallback(ScriptingDomainPtr domain, uint64_t handle);
    // Null: nothing. Otherwise invokes the record, releases its handle and
    // frees it.
    void TriggerBroadcastStatusCallback(BroadcastCallback* callback, bool success, const char* message);
}

// -1 for a null string; otherwise the interned shader property id of its
// UTF-8 text (the same id for the same text).
int ScriptingStringToProperty(ScriptingStringPtr string);

// One received local notification: a copy of the platform's object.
class iPhoneLocalNotification
{
public:
    explicit iPhoneLocalNotification(const std::any& notification) : m_Notification(notification) {}
    const std::any& GetNotification() const { return m_Notification; }

private:
    std::any m_Notification;
};

// The received local notifications, in arrival order.
const std::vector<iPhoneLocalNotification*>& GetLocalNotifications();
// The remote-notification error text (empty; nothing here receives remote
// notifications).
const core::string& GetRemoteNotificationError();
// Frees the received notifications (tests).
void ClearLocalNotificationsForTests();

// The calendar identifiers by number (0 Gregorian ... 10 ISO 8601) and back.
const std::map<int32_t, core::string>& GetCalendarIdentifierByNumber();
const std::map<core::string, int32_t>& GetCalendarNumberByIdentifier();

namespace iphone
{
    // How the host layer shows the debug dialog: an alert with the title,
    // the message and one button; the host calls `pressed(context)` once
    // when the button is pressed.
    struct DialogPresenter
    {
        void (*present)(const char* title, const char* message, const char* button, void (*pressed)(void* context), void* context) = nullptr;
    };
    // Installs the presenter; returns the previous one (tests restore it).
    DialogPresenter SetDialogPresenter(const DialogPresenter& presenter);

    // Shows "Debug" with the message and an "Ok" button, and blocks the
    // calling thread until it is pressed: the update callback (may be null)
    // runs, then the main run loop turns for 0.1 s of its clock, again and
    // again. Without a presenter no button can ever be pressed: the message
    // is logged and the call returns at once.
    void ShowDialog(const char* message, void (*update)());
}

extern "C"
{
    // Appends a copy of the notification to the received list.
    void ZeltoSendLocalNotification(const std::any& notification);
    // Gives the URL to the player settings (nothing without player settings
    // or for null).
    void ZeltoSetAbsoluteURL(const char* url);
    // Forwards to ReplayKitScripting::TriggerBroadcastStatusCallback.
    void ZeltoReplayKitTriggerBroadcastStatusCallback(void* callback, bool success, const char* message);
    // The engine's OpenGL ES data context (an eagl::Context), or null before
    // it exists.
    void* ZeltoGetDataContextGLES();
}
