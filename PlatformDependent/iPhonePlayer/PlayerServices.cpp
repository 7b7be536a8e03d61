/*
 * Connects host events with the engine and its scripts. A broadcast record is created with a
 * script handle, travels through the host as an untyped pointer and is used up by its one trigger.
 * Received notifications collect in a process-wide list of owned pointers, and the two calendar
 * maps are built from one table on first use. The debug dialog turns the main run loop itself
 * until the host's callback changes a local variable.
 */
#include "PlatformDependent/iPhonePlayer/PlayerServices.h"

#include "Platform/UIKit/RunLoop.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScopedThreadAttach.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <chrono>
#include <thread>

namespace
{
    std::vector<iPhoneLocalNotification*>& LocalNotificationList()
    {
        static std::vector<iPhoneLocalNotification*> list;
        return list;
    }

    // The position in this table is the calendar's number, so reordering or inserting entries
    // renumbers the ones behind.
    const char* const kCalendarIdentifiers[] = {
        "NSGregorianCalendar", "NSBuddhistCalendar", "NSChineseCalendar", "NSHebrewCalendar", "NSIslamicCalendar", "NSIslamicCivilCalendar",
        "NSJapaneseCalendar", "NSRepublicOfChinaCalendar", "NSPersianCalendar", "NSIndianCalendar", "NSISO8601Calendar",
    };
}

namespace ReplayKitScripting
{
    void BroadcastCallback::Invoke(bool success, const char* message) const
    {
        // Declared first and so destroyed last: the thread stays attached until the invocation is
        // gone.
        ScopedThreadAttach attach(domain);
        if (handle == ScriptingGCHandle::kInvalid)
            return;
        ScriptingObjectPtr target = ScriptingGCHandle::ResolveBackendNativeGCHandle(handle);
        if (target == nullptr)
            return;
        ScriptingInvocation invocation(target, "Invoke");
        invocation.Arguments().AddBoolean(success);
        invocation.Arguments().AddString(message != nullptr ? message : "");
        ScriptingExceptionPtr exception = nullptr;
        invocation.Invoke(&exception);
    }

    BroadcastCallback* CreateBroadcastCallback(ScriptingDomainPtr domain, uint64_t handle)
    {
        BroadcastCallback* callback = ZELTO_NEW(BroadcastCallback, kMemDefault)();
        callback->domain = domain;
        callback->handle = handle;
        return callback;
    }

    void TriggerBroadcastStatusCallback(BroadcastCallback* callback, bool success, const char* message)
    {
        if (callback == nullptr)
            return;
        callback->Invoke(success, message);
        // This comes after the call, which finds its target through the handle, and before the
        // delete, because the record stores the handle. The caller's pointer is dead once this
        // function returns.
        ScriptingGCHandle::ReleaseAndClear(callback->handle);
        ZELTO_DELETE(callback, kMemDefault);
    }
}

int ScriptingStringToProperty(ScriptingStringPtr string)
{
    if (string == nullptr)
        return -1;
    // The named copy keeps the characters alive while the property name is looked up from its
    // c_str().
    const core::string text = scripting_cpp_string_for(string);
    return ZezadoDad::FastPropertyName(text.c_str()).index;
}

const std::vector<iPhoneLocalNotification*>& GetLocalNotifications()
{
    return LocalNotificationList();
}

const core::string& GetRemoteNotificationError()
{
    static const core::string empty;
    return empty;
}

void ClearLocalNotificationsForTests()
{
    // The list holds raw pointers, so each record is freed before the entries are dropped. A
    // reference from GetLocalNotifications stays usable and sees an empty list, but record
    // pointers copied from it dangle.
    for (iPhoneLocalNotification* notification : LocalNotificationList())
        ZELTO_DELETE(notification, kMemDefault);
    LocalNotificationList().clear();
}

const std::map<int32_t, core::string>& GetCalendarIdentifierByNumber()
{
    static const std::map<int32_t, core::string> map = [] {
        std::map<int32_t, core::string> made;
        for (int32_t i = 0; i < int32_t(sizeof(kCalendarIdentifiers) / sizeof(kCalendarIdentifiers[0])); ++i)
            made.emplace(i, core::string(kCalendarIdentifiers[i]));
        return made;
    }();
    return map;
}

const std::map<core::string, int32_t>& GetCalendarNumberByIdentifier()
{
    static const std::map<core::string, int32_t> map = [] {
        std::map<core::string, int32_t> made;
        // Inverts the other map instead of reading the table again, so both directions agree: 2
        // gives "NSChineseCalendar", and that text gives 2.
        for (const auto& entry : GetCalendarIdentifierByNumber())
            made.emplace(entry.second, entry.first);
        return made;
    }();
    return map;
}

namespace iphone
{
    namespace
    {
        DialogPresenter s_DialogPresenter;

        void MarkDialogPressed(void* context)
        {
            *static_cast<int*>(context) = 0;
        }
    }

    DialogPresenter SetDialogPresenter(const DialogPresenter& presenter)
    {
        const DialogPresenter previous = s_DialogPresenter;
        s_DialogPresenter = presenter;
        return previous;
    }

    void ShowDialog(const char* message, void (*update)())
    {
        if (s_DialogPresenter.present == nullptr)
        {
            WarningStringMsg("Debug dialog (no host to show it): %s", message != nullptr ? message : "");
            return;
        }
        // -1 means still open; MarkDialogPressed writes 0 through the context pointer. That
        // pointer names this stack variable, which stays valid because the function does not
        // return before the press. A press reported during present itself skips the loop below.
        int result = -1;
        s_DialogPresenter.present("Debug", message != nullptr ? message : "", "Ok", &MarkDialogPressed, &result);
        uikit::RunLoop& loop = uikit::RunLoop::Main();
        while (result == -1)
        {
            if (update != nullptr)
                update();
            // A slice of the run loop keeps the interface and timers alive.
            const double until = loop.Now() + 0.1;
            // One slice: with Now() at 5.0 it runs until 5.1, then the outer loop calls update
            // again. Testing result after each turn ends the wait on a press without using up the
            // slice.
            while (result == -1)
            {
                if (loop.RunOnce() == 0)
                {
                    // The deadline is tested in both branches, so a loop that always has work to
                    // do cannot keep update from running.
                    if (loop.Now() >= until)
                        break;
                    // Sleeping after a turn that returned 0 keeps the wait from spinning a
                    // processor core.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                else if (loop.Now() >= until)
                    break;
            }
        }
    }
}

extern "C"
{
    void ZeltoSendLocalNotification(const std::any& notification)
    {
        // Each call adds a new record, even for an equal notification, and the list takes
        // ownership of it.
        LocalNotificationList().push_back(ZELTO_NEW(iPhoneLocalNotification, kMemDefault)(notification));
    }

    void ZeltoSetAbsoluteURL(const char* url)
    {
        PlayerSettings* settings = GetPlayerSettingsPtr();
        if (settings == nullptr || url == nullptr)
            return;
        settings->SetAbsoluteURL(core::string(url));
    }

    void ZeltoReplayKitTriggerBroadcastStatusCallback(void* callback, bool success, const char* message)
    {
        // The cast is unchecked: the pointer must be null or a record from CreateBroadcastCallback
        // that has not been triggered yet.
        ReplayKitScripting::TriggerBroadcastStatusCallback(static_cast<ReplayKitScripting::BroadcastCallback*>(callback), success, message);
    }

    void* ZeltoGetDataContextGLES()
    {
        return ContextGLES::GetDataContext();
    }
}
