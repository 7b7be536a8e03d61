// The player's small services: a broadcast completion reaches its script
// delegate once (with the flag and the message, an empty one for null) and
// frees its record and handle whatever happened; script strings as property
// ids; the received local notifications; the calendar maps; the absolute URL.
// The script runtime is a fake back end that records calls.
#include "PlatformDependent/iPhonePlayer/PlayerServices.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Platform/Pelmar/Pelmar.h"
#include "Platform/UIKit/RunLoop.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PlayerServicesTestsFile
{

namespace
{
    // Stand-ins for runtime objects: only their addresses matter.
    char s_Delegate, s_ThrowingDelegate, s_Class, s_InvokeMethod, s_Exception;
    ScriptingObjectPtr const kDelegate = reinterpret_cast<ScriptingObjectPtr>(&s_Delegate);
    ScriptingObjectPtr const kThrowingDelegate = reinterpret_cast<ScriptingObjectPtr>(&s_ThrowingDelegate);
    // One handle for each way a delegate can behave: it resolves and runs, it resolves and throws,
    // or it no longer resolves.
    const uint64_t kLiveHandle = 7, kThrowingHandle = 8, kDeadHandle = 9;

    // What one invocation received. A message of "?" means that the argument did not come from
    // FakeStringNew.
    struct Call
    {
        ScriptingObjectPtr target;
        bool success;
        std::string message;
    };
    std::vector<Call> s_Calls;
    std::vector<uint64_t> s_Freed;
    std::vector<std::string> s_Strings; // what stringNew made, by index + 1
    int s_LoggedExceptions = 0;

    // The dead handle, like any unknown one, gives null, as if the object behind it had been
    // collected.
    ScriptingObjectPtr FakeResolve(uint64_t handle)
    {
        return handle == kLiveHandle ? kDelegate : handle == kThrowingHandle ? kThrowingDelegate : nullptr;
    }
    void FakeFree(uint64_t handle) { s_Freed.push_back(handle); }
    // Records the call instead of running a script. The string argument is decoded as a position
    // in s_Strings plus one: the first string made arrives as 1 and is read from index 0. The call
    // is recorded before the exception is set, so a throwing delegate still counts as called.
    ScriptingObjectPtr FakeInvoke(ScriptingObjectPtr target, ScriptingMethodPtr method, const ScriptingArguments& arguments,
                                  ScriptingExceptionPtr* exception)
    {
        EXPECT_EQ(method, reinterpret_cast<ScriptingMethodPtr>(&s_InvokeMethod));
        Call call{target, arguments.GetBooleanAt(0), "?"};
        const uintptr_t string = reinterpret_cast<uintptr_t>(arguments.GetPointers()[1]);
        if (string >= 1 && string <= s_Strings.size())
            call.message = s_Strings[string - 1];
        s_Calls.push_back(call);
        if (target == kThrowingDelegate)
            *exception = ScriptingExceptionPtr(reinterpret_cast<ScriptingObjectPtr>(&s_Exception));
        return nullptr;
    }
    void FakeLogException(ScriptingExceptionPtr, int32_t) { ++s_LoggedExceptions; }
    // Returns the new size of the list as the pointer value. Starting at 1 keeps it from being
    // null, so an empty string can be told apart from no string at all.
    ScriptingStringPtr FakeStringNew(const char* utf8)
    {
        s_Strings.push_back(utf8);
        return reinterpret_cast<ScriptingStringPtr>(uintptr_t(s_Strings.size()));
    }
    ScriptingClassPtr FakeObjectClass(ScriptingObjectPtr) { return reinterpret_cast<ScriptingClassPtr>(&s_Class); }
    // Knows just "Invoke", so a lookup under another name gives null and no call is recorded.
    ScriptingMethodPtr FakeFindMethod(ScriptingClassPtr, const char* name)
    {
        return std::string(name) == "Invoke" ? reinterpret_cast<ScriptingMethodPtr>(&s_InvokeMethod) : nullptr;
    }
    void FakeRegisterInternalCall(const char*, const void*) {}

    class BroadcastCallbackTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The records are shared by the whole file, so each test has to start from empty lists
            // and a zero count.
            s_Calls.clear();
            s_Freed.clear();
            s_Strings.clear();
            s_LoggedExceptions = 0;
            m_Backend.invoke = &FakeInvoke;
            m_Backend.resolveGCHandle = &FakeResolve;
            m_Backend.freeGCHandle = &FakeFree;
            m_Backend.logException = &FakeLogException;
            m_Services.stringNew = &FakeStringNew;
            m_Services.objectClass = &FakeObjectClass;
            m_Services.findMethod = &FakeFindMethod;
            m_Services.registerInternalCall = &FakeRegisterInternalCall;
            // The hooks are passed as pointers to fixture members, so TearDown has to uninstall
            // them before the fixture object is gone.
            SetScriptingBackendHooks(&m_Backend);
            SetScriptingRuntimeServices(&m_Services);
        }
        void TearDown() override
        {
            SetScriptingRuntimeServices(nullptr);
            SetScriptingBackendHooks(nullptr);
        }
        ScriptingBackendHooks m_Backend{};
        ScriptingRuntimeServices m_Services{};
    };

    TEST_F(BroadcastCallbackTest, TheDelegateIsCalledOnceAndTheRecordAndHandleFreed)
    {
        ReplayKitScripting::TriggerBroadcastStatusCallback(ReplayKitScripting::CreateBroadcastCallback(nullptr, kLiveHandle), false,
                                                           "ReplayKit not implemented.");
        ASSERT_EQ(s_Calls.size(), 1u);
        EXPECT_EQ(s_Calls[0].target, kDelegate);
        EXPECT_FALSE(s_Calls[0].success);
        EXPECT_EQ(s_Calls[0].message, "ReplayKit not implemented.");
        // The handle is freed once per callback. Freeing it twice would show as a second entry
        // here, and never freeing it would leave the list empty.
        EXPECT_EQ(s_Freed, std::vector<uint64_t>{kLiveHandle});
        // Through the host's entry, with a null message: an empty string.
        ZeltoReplayKitTriggerBroadcastStatusCallback(ReplayKitScripting::CreateBroadcastCallback(nullptr, kLiveHandle), true, nullptr);
        ASSERT_EQ(s_Calls.size(), 2u);
        EXPECT_TRUE(s_Calls[1].success);
        // Empty and not "?": a real empty string was created for the null message, so the script
        // does not receive a null reference.
        EXPECT_EQ(s_Calls[1].message, "");
        EXPECT_EQ(s_Freed.size(), 2u);
    }

    TEST_F(BroadcastCallbackTest, NullReleasedDeadAndThrowingDelegates)
    {
        // Without a record there is neither a delegate to call nor a handle to free; both the
        // internal function and the host's entry must accept that.
        ReplayKitScripting::TriggerBroadcastStatusCallback(nullptr, true, "x");
        ZeltoReplayKitTriggerBroadcastStatusCallback(nullptr, true, "x");
        EXPECT_TRUE(s_Calls.empty());
        EXPECT_TRUE(s_Freed.empty());

        // All bits set marks a record that has no handle. It is neither called nor freed, whereas
        // the dead handle 9 on the next line cannot be called but is still freed, so 9 is the
        // single entry expected below.
        ReplayKitScripting::TriggerBroadcastStatusCallback(ReplayKitScripting::CreateBroadcastCallback(nullptr, ~uint64_t(0)), true, "x");
        ReplayKitScripting::TriggerBroadcastStatusCallback(ReplayKitScripting::CreateBroadcastCallback(nullptr, kDeadHandle), true, "x");
        EXPECT_TRUE(s_Calls.empty()) << "no delegate to call";
        EXPECT_EQ(s_Freed, std::vector<uint64_t>{kDeadHandle}) << "a dead handle is still released; no handle is not";

        ReplayKitScripting::TriggerBroadcastStatusCallback(ReplayKitScripting::CreateBroadcastCallback(nullptr, kThrowingHandle), true, "x");
        // The two callbacks before this one made no call, so the count of 1 belongs to the
        // throwing delegate. Its handle must be freed even though the invocation ended in an
        // exception.
        EXPECT_EQ(s_Calls.size(), 1u);
        EXPECT_EQ(s_LoggedExceptions, 1) << "the script's exception is logged, not passed on";
        EXPECT_EQ(s_Freed.back(), kThrowingHandle);
    }

    TEST(PlayerServices, ScriptStringsBecomeInternedPropertyIds)
    {
        // Null is answered with -1 before any runtime has been started, so this check needs no
        // setup.
        EXPECT_EQ(ScriptingStringToProperty(nullptr), -1);
        char folder[] = "/tmp/tavrin-playerservices-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        // The data folder is set before the runtime starts, and the back end is installed after
        // it, since it works on a running runtime. The end of the test undoes this in reverse
        // order.
        pelmar_set_data_dir(folder);
        ASSERT_NE(pelmar_init("Player Services Tests"), nullptr);
        ScriptingBackend::Install();
        // Each call makes a new script string object, so equal ids below show that the text is
        // compared and not the object.
        const int mainTex = ScriptingStringToProperty(scripting_string_new("_MainTex"));
        EXPECT_EQ(ScriptingStringToProperty(scripting_string_new("_MainTex")), mainTex) << "the same text, the same id";
        // Script code and native code must agree on the id, otherwise a property set on one side
        // would not be found on the other.
        EXPECT_EQ(mainTex, ZezadoDad::FastPropertyName("_MainTex").index);
        EXPECT_NE(ScriptingStringToProperty(scripting_string_new("_Color")), mainTex);
        EXPECT_EQ(ScriptingStringToProperty(scripting_string_new("caf\xc3\xa9")), ZezadoDad::FastPropertyName("caf\xc3\xa9").index);
        ScriptingBackend::Uninstall();
        pelmar_shutdown();
        rmdir(folder);
    }

    TEST(PlayerServices, LocalNotificationsAccumulateInArrivalOrder)
    {
        ClearLocalNotificationsForTests();
        // The payload is a std::any, so the type must be matched exactly when it is read back. The
        // explicit std::string matters: a bare literal would be stored as a character pointer and
        // the cast below would throw.
        ZeltoSendLocalNotification(std::any(std::string("launch")));
        ZeltoSendLocalNotification(std::any(42));
        const std::vector<iPhoneLocalNotification*>& received = GetLocalNotifications();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(std::any_cast<std::string>(received[0]->GetNotification()), "launch");
        EXPECT_EQ(std::any_cast<int>(received[1]->GetNotification()), 42);
        EXPECT_TRUE(GetRemoteNotificationError().empty());
        ClearLocalNotificationsForTests();
        EXPECT_TRUE(GetLocalNotifications().empty());
    }

    TEST(PlayerServices, CalendarMapsHoldElevenPairsBothWays)
    {
        const auto& byNumber = GetCalendarIdentifierByNumber();
        const auto& byName = GetCalendarNumberByIdentifier();
        // Equal sizes in both directions mean that no two numbers share a name and no two names
        // share a number. The size is asserted before the five sample pairs are looked up.
        ASSERT_EQ(byNumber.size(), 11u);
        ASSERT_EQ(byName.size(), 11u);
        const std::pair<int32_t, const char*> table[] = {{0, "NSGregorianCalendar"}, {3, "NSHebrewCalendar"}, {5, "NSIslamicCivilCalendar"},
                                                         {7, "NSRepublicOfChinaCalendar"}, {10, "NSISO8601Calendar"}};
        for (const auto& [number, name] : table)
        {
            EXPECT_EQ(byNumber.at(number), name);
            EXPECT_EQ(byName.at(core::string(name)), number);
        }
    }

    TEST(PlayerServices, TheAbsoluteURLReachesThePlayerSettings)
    {
        EnsureObjectSystemInitialized();
        // The player settings in the context are global, so the current pointer is kept and put
        // back at the end.
        Object* previous = GetManagerPtrFromContext(ManagerContext::kPlayerSettings);
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
        ZeltoSetAbsoluteURL("tavrin://nowhere"); // no player settings: nothing
        PlayerSettings* settings = Object::Produce<PlayerSettings>();
        settings->Reset();
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, settings);
        ZeltoSetAbsoluteURL("tavrin://look?id=3");
        EXPECT_EQ(settings->GetAbsoluteURL(), "tavrin://look?id=3");
        // A null URL is ignored and does not clear the setting, so the address from the call
        // before must still be there.
        ZeltoSetAbsoluteURL(nullptr);
        EXPECT_EQ(settings->GetAbsoluteURL(), "tavrin://look?id=3");
        // The context stops pointing at the test's settings before they are destroyed.
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, previous);
        DestroySingleObject(settings);
    }

    // The dialog: a host that presses "Ok" after the fifth update; the run
    // loop's clock moves 0.1 s each turn, so no test waits on real time.
    struct DialogHost
    {
        std::string title, message, button;
        void (*pressed)(void*) = nullptr;
        void* context = nullptr;
        int presented = 0;
        int updates = 0;
        int turns = 0;
        double clock = 0.0;
    };
    DialogHost s_Dialog;
    // Only stores what it was given and returns without waiting. The button function and its
    // context are kept together, because DialogUpdate needs both later to press the button.
    void PresentDialog(const char* title, const char* message, const char* button, void (*pressed)(void*), void* context)
    {
        ++s_Dialog.presented;
        s_Dialog.title = title;
        s_Dialog.message = message;
        s_Dialog.button = button;
        s_Dialog.pressed = pressed;
        s_Dialog.context = context;
    }
    // On the fifth update the press is posted to the main loop and not called directly, so it
    // arrives in a later piece of loop work, after this update has returned.
    void DialogUpdate()
    {
        if (++s_Dialog.updates == 5)
            uikit::RunLoop::Main().Post([] { s_Dialog.pressed(s_Dialog.context); });
    }

    TEST(PlayerServices, TheDialogBlocksWhileTheLoopTurnsUntilOkIsPressed)
    {
        // The dialog record is shared with the plain functions above, so it starts fresh here; an
        // old update count would shift the moment of the press.
        s_Dialog = DialogHost();
        uikit::RunLoop& loop = uikit::RunLoop::Main();
        loop.Reset();
        // Every reading of the clock moves it on by 0.01 s, so time passes as the loop turns,
        // without any sleeping.
        loop.SetClock([] { return s_Dialog.clock += 0.01; });
        iphone::DialogPresenter presenter;
        presenter.present = &PresentDialog;
        const iphone::DialogPresenter previous = iphone::SetDialogPresenter(presenter);
        // Returns only once the button function has run. If the loop did not turn inside this
        // call, the posted press would never be delivered and the test would hang.
        iphone::ShowDialog("Attach a debugger now", &DialogUpdate);
        EXPECT_EQ(s_Dialog.presented, 1);
        EXPECT_EQ(s_Dialog.title, "Debug");
        EXPECT_EQ(s_Dialog.message, "Attach a debugger now");
        EXPECT_EQ(s_Dialog.button, "Ok");
        // Exactly five also shows that the updates stop with the press, as a sixth would mean the
        // dialog went on waiting.
        EXPECT_EQ(s_Dialog.updates, 5) << "an update about every 0.1 s until the button is pressed";
        // Without a host the call returns at once, with the message logged.
        iphone::SetDialogPresenter(iphone::DialogPresenter());
        ScopedLogCapture log;
        iphone::ShowDialog("nobody there", &DialogUpdate);
        EXPECT_TRUE(log.Contains("nobody there"));
        // Still 5 from the first dialog: without a presenter the update function is not called at
        // all.
        EXPECT_EQ(s_Dialog.updates, 5);
        iphone::SetDialogPresenter(previous);
        // The main loop is shared by the whole process, so the test clock is removed and the loop
        // reset for whatever runs next.
        loop.SetClock(nullptr);
        loop.Reset();
    }

    TEST(PlayerServices, NoDataContextBeforeGraphics)
    {
        // No graphics device is created in this test, so there is no context to hand out, and the
        // getter must answer null.
        EXPECT_EQ(ZeltoGetDataContextGLES(), nullptr);
    }
}

}
