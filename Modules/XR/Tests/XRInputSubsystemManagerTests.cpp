/*
 * Drives the XR input subsystem manager with fake subsystems and recording listeners that append
 * their calls to one shared text, so a test can compare which calls were made and in what order. A
 * device id has 64 bits: the high word picks the subsystem slot and the low word is the id within
 * that subsystem. The fixture fills two slots but registers no device; the tests that need devices
 * do so themselves. A test that compares a later step on its own must clear the text first.
 */
#include "Modules/XR/XRInputSubsystemManager.h"
#include "Modules/XR/XREngineCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/PlayerLoop.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace XRInputSubsystemManagerTestsFile
{
// Shared by the subsystems and listeners, which is what makes their relative order visible.
// Entries end in a space, so expected texts do too.
std::string s_Trace;

class FakeSubsystem : public IXRInputSubsystem
{
public:
    explicit FakeSubsystem(const char* name) : m_Name(name) {}
    void Update(ZeltoXRInputUpdateType type) override { s_Trace += m_Name + ".update" + std::to_string(type) + " "; }
    bool ShouldUpdate() const override { return shouldUpdate; }
    void OnPause(bool paused) override { s_Trace += m_Name + (paused ? ".pause " : ".resume "); }
    int SendEvent(ZeltoXRInputEventType type, uint32_t internalId, void*, uint32_t size) override
    {
        // Records type, internal id and size, as in event42/9/4. The internal id shows that the
        // manager has taken the slot number off the device id.
        s_Trace += m_Name + ".event" + std::to_string(type) + "/" + std::to_string(internalId) + "/" + std::to_string(size) + " ";
        return 0;
    }
    XRInputDevice* GetDevice(unsigned long long deviceId) const override { return GetDeviceFromInternalId(uint32_t(deviceId)); }
    dynamic_array<uint64_t> GetDeviceIds() const override { return dynamic_array<uint64_t>(kMemVR); }
    XRInputDevice* GetDeviceFromInternalId(uint32_t internalId) const override
    {
        for (XRInputDevice* d : devices)
            if (GetZeltoXRInternalInputDeviceId(d->deviceId) == internalId)
                return d;
        return nullptr;
    }
    int GetId() const override { return 0; }
    int CacheDeviceStateAtTime(uint32_t, long long) override { return 3; }

    bool shouldUpdate = true;
    std::vector<XRInputDevice*> devices;

private:
    std::string m_Name;
};

class RecordingListener : public IXRInputSubsystemListener
{
public:
    // Called from this constructor's body, when the name is set and virtual calls already reach
    // the overrides below, so devices found here are recorded under the right name.
    explicit RecordingListener(const char* name) : m_Name(name) { ConnectExistingDevices(); }
    void OnReset() override { s_Trace += m_Name + ".reset "; }
    void OnDeviceConnected(const XRInputDevice* device) override
    {
        // Asks the manager in the middle of the notification, which shows whether the id list was
        // changed before or after the listeners were told.
        const bool listed = IsListed(device);
        s_Trace += m_Name + ".connected:" + device->deviceName.c_str() + (listed ? "(listed) " : " ");
    }
    void OnDeviceDisconnected(const XRInputDevice* device) override
    {
        s_Trace += m_Name + ".disconnected:" + device->deviceName.c_str() + (IsListed(device) ? "(listed) " : " ");
    }
    void OnDeviceConfigurationChanged(const XRInputDevice*) override {}
    void OnDeviceStatesUpdated(ZeltoXRInputUpdateType type) override { s_Trace += m_Name + ".states" + std::to_string(type) + " "; }

private:
    static bool IsListed(const XRInputDevice* device)
    {
        for (uint64_t id : XRInputSubsystemManager::Get().GetDeviceIdList())
            if (id == device->deviceId)
                return true;
        return false;
    }
    std::string m_Name;
};

// The started runtime's manager with test subsystems placed at indices 0
// and 2 (1 stays null); everything is taken out again afterwards.
class XRInputSubsystemManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Trace.clear();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        m_Manager = &XRInputSubsystemManager::Get();
        // Setting slot 2 leaves slot 1 as a null gap, which lookups, updates and pauses have to
        // step over.
        m_Manager->SetSubsystem(0, &m_First);
        m_Manager->SetSubsystem(2, &m_Third);
        Device(m_Left, "Left", 0, 5);
        Device(m_Right, "Right", 2, 9);
        m_First.devices.push_back(&m_Left);
        m_Third.devices.push_back(&m_Right);
    }
    void TearDown() override
    {
        // Done for both devices whether or not the test registered them; unregistering a device
        // that is not listed notifies nobody.
        m_Manager->UnregisterDevice(&m_Left);
        m_Manager->UnregisterDevice(&m_Right);
        m_Manager->SetSubsystem(2, nullptr);
        m_Manager->SetSubsystem(0, nullptr);
    }
    static void Device(XRInputDevice& device, const char* name, uint32_t subsystem, uint32_t internalId)
    {
        device.SetName(name);
        // The slot is widened before the shift, since shifting a 32-bit value by 32 is undefined.
        // Right becomes (2 << 32) | 9 = 8589934601.
        device.deviceId = (uint64_t(subsystem) << 32) | internalId;
    }

    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept m_Kept;
    XRInputSubsystemManager* m_Manager = nullptr;
    FakeSubsystem m_First{"first"}, m_Third{"third"};
    XRInputDevice m_Left, m_Right;
};

TEST_F(XRInputSubsystemManagerTest, RegistrationNotifiesOnceAndUnregistrationNotifiesWhileStillListed)
{
    RecordingListener a("a"), b("b");
    m_Manager->RegisterDevice(&m_Left);
    // The repeated registration must add nothing to the trace. Listeners are told in the order
    // they were created, a before b.
    m_Manager->RegisterDevice(&m_Left);
    m_Manager->RegisterDevice(&m_Right);
    EXPECT_EQ("a.connected:Left(listed) b.connected:Left(listed) a.connected:Right(listed) b.connected:Right(listed) ", s_Trace);
    s_Trace.clear();
    m_Manager->UnregisterDevice(&m_Left);
    m_Manager->UnregisterDevice(&m_Left);
    EXPECT_EQ("a.disconnected:Left(listed) b.disconnected:Left(listed) ", s_Trace);
    // The id was still listed during the notification but is gone once the call returns.
    ASSERT_EQ(1u, m_Manager->GetDeviceIdList().size());
    EXPECT_EQ(m_Right.deviceId, m_Manager->GetDeviceIdList()[0]);
}

TEST_F(XRInputSubsystemManagerTest, ALateListenerSeesTheDevicesAlreadyThereAndLeavesOnDestruction)
{
    // Registered right before left, so the replay below is seen to follow registration order and
    // not slot order.
    m_Manager->RegisterDevice(&m_Right);
    m_Manager->RegisterDevice(&m_Left);
    const size_t before = m_Manager->GetListeners().size();
    {
        RecordingListener late("late");
        EXPECT_EQ("late.connected:Right(listed) late.connected:Left(listed) ", s_Trace);
        EXPECT_EQ(before + 1, m_Manager->GetListeners().size());
    }
    // The listener class has no destructor of its own, so it is the base class that takes it off
    // the list.
    EXPECT_EQ(before, m_Manager->GetListeners().size());
}

TEST_F(XRInputSubsystemManagerTest, DeviceLookupsAndEventsGoToTheSubsystemNamedByTheHighWord)
{
    EXPECT_EQ(&m_Left, m_Manager->GetInputDevice(m_Left.deviceId));
    EXPECT_EQ(&m_Right, m_Manager->GetInputDevice(m_Right.deviceId));
    // The low word 5 belongs to Left in slot 0, so a lookup that ignored the high word would
    // wrongly find it.
    EXPECT_EQ(nullptr, m_Manager->GetInputDevice((1ull << 32) | 5)) << "a null slot";
    EXPECT_EQ(nullptr, m_Manager->GetInputDevice((7ull << 32) | 5)) << "beyond the list";
    EXPECT_EQ(nullptr, m_Manager->GetInputDevice(6)) << "unknown internal id";
    uint8_t bytes[4] = {};
    EXPECT_EQ(0, m_Manager->SendEvent(42, m_Right.deviceId, bytes, 4));
    EXPECT_EQ("third.event42/9/4 ", s_Trace);
    // With no subsystem to ask, the manager itself answers 1. The 0 above was the fake's own
    // answer passed through, and the unchanged trace shows that these two calls reached nobody.
    EXPECT_EQ(1, m_Manager->SendEvent(42, (1ull << 32) | 9, bytes, 4));
    EXPECT_EQ(1, m_Manager->SendEvent(42, (3ull << 32) | 9, bytes, 4));
    EXPECT_EQ("third.event42/9/4 ", s_Trace);
}

// The hub's update and begin-frame lists run the two update kinds; a
// subsystem that declines is skipped, the listeners still hear of it.
TEST_F(XRInputSubsystemManagerTest, TheFramesTwoUpdatesRunTheSubsystemsThenTellTheListeners)
{
    RecordingListener a("a");
    m_Third.shouldUpdate = false;
    GetPlayerLoopEntryCallback(PlayerLoopEntry::kXRUpdate)();
    CallPlayerLoopFrameEvent(kFrameEventXRBeginFrame);
    // The update entry runs kind 0 and the begin-frame event kind 1. Within each, subsystems come
    // before listeners, so listeners see refreshed states.
    EXPECT_EQ("first.update0 a.states0 first.update1 a.states1 ", s_Trace);
}

TEST_F(XRInputSubsystemManagerTest, PauseGoesToTheSubsystemsAndResetToTheListeners)
{
    RecordingListener a("a");
    XREngineCallbacks_PlayerPaused(true);
    XREngineCallbacks_PlayerPaused(false);
    m_Manager->Reset();
    EXPECT_EQ("first.pause third.pause first.resume third.resume a.reset ", s_Trace);
}

// The product's own state: no subsystem, so an update returns at once and
// listeners hear nothing.
TEST(XRInputSubsystemManagerStartUp, WithNoSubsystemTheUpdatesReturnAtOnce)
{
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    // Cleared before the listener is made, so the empty trace also proves that no device was left
    // registered. The fixture's TearDown has to empty its slots for this to hold.
    s_Trace.clear();
    RecordingListener a("a");
    XRInputSubsystemManager::Get().Update(kZeltoXRInputUpdateTypeDynamic);
    GetPlayerLoopEntryCallback(PlayerLoopEntry::kXRUpdate)();
    CallPlayerLoopFrameEvent(kFrameEventXRBeginFrame);
    EXPECT_EQ("", s_Trace);
    EXPECT_TRUE(XRInputSubsystemManager::Get().AreDevicesEnabled());
}
} // namespace XRInputSubsystemManagerTestsFile
