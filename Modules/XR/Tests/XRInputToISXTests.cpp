// The bridge to the device-based input system through the started
// runtime's XR manager and the process-wide input system: descriptors and
// state events are checked byte for byte against golden texts.
#include "Modules/XR/XRInputToISX.h"
#include "Modules/Input/InputSystemState.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/PlayerSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace XRInputToISXTestsFile
{
// Two lower-case digits per byte in memory order without separators, so the bytes 00 3f become
// 003f. The buffer needs three characters, two digits and the terminator.
std::string Hex(const uint8_t* bytes, size_t size)
{
    std::string text;
    char digits[4];
    for (size_t i = 0; i < size; ++i)
    {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

struct DrainedEvent
{
    std::vector<uint8_t> bytes;
};
// An event is longer than its header type, so the copy runs for the size stored in the event
// itself. Copying lets the tests look at the bytes after the queue has been emptied.
void Collect(const InputEventData& event, void* userData)
{
    auto* events = static_cast<std::vector<DrainedEvent>*>(userData);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&event);
    events->push_back(DrainedEvent{std::vector<uint8_t>(bytes, bytes + event.sizeInBytes)});
}
// Takes everything out of the process-wide queue. Tests also call it for that effect alone, to
// drop events that an earlier step queued.
std::vector<DrainedEvent> Drain()
{
    std::vector<DrainedEvent> events;
    DrainInputEvents(&Collect, &events);
    return events;
}

// A subsystem at index 0 that owns one test device with three features and
// an 8-byte state.
class OneDeviceSubsystem : public IXRInputSubsystem
{
public:
    void Update(ZeltoXRInputUpdateType) override {}
    bool ShouldUpdate() const override { return true; }
    void OnPause(bool) override {}
    int SendEvent(ZeltoXRInputEventType type, uint32_t internalId, void*, uint32_t size) override
    {
        lastEvent = {type, internalId, size};
        // Accepts one command type with 0 and refuses the others with 1. The bridge reports these
        // to its caller as 1 and -1.
        return type == 0x58484330u ? 0 : 1;
    }
    XRInputDevice* GetDevice(unsigned long long id) const override { return GetDeviceFromInternalId(uint32_t(id)); }
    dynamic_array<uint64_t> GetDeviceIds() const override { return dynamic_array<uint64_t>(kMemVR); }
    XRInputDevice* GetDeviceFromInternalId(uint32_t id) const override { return device != nullptr && id == 3 ? device : nullptr; }
    int GetId() const override { return 0; }
    int CacheDeviceStateAtTime(uint32_t, long long) override { return 3; }

    XRInputDevice* device = nullptr;
    struct
    {
        uint32_t type, internalId, size;
    } lastEvent = {0, 0, 0};
};

class XRInputToISXTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        EnsureObjectSystemInitialized();
        m_PreviousSettings = GetManagerPtrFromContext(ManagerContext::kPlayerSettings);
        m_Settings = Object::Produce<PlayerSettings>();
        m_Settings->Reset();
        // With this off, a connecting device gets no bridge device and the tests below would find
        // an empty list.
        m_Settings->enableNativePlatformBackendsForNewInputSystem = true;
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, m_Settings);

        m_Device.SetName("Wand");
        m_Device.SetManufacturer("Maker");
        m_Device.SetSerialNumber("SN-1");
        m_Device.SetCharacteristics(0x144);
        // High word 0 and low word 3: slot 0, and the internal id the fake subsystem answers to.
        m_Device.deviceId = 3;
        m_Device.AddFeatureWithUsage("Trigger", 3, "Trigger");
        m_Device.AddFeatureWithUsage("Button", 1, "PrimaryButton");
        m_Device.AddCustomFeature("Blob", 3);
        m_Device.state.featureCount = 3;
        m_Device.state.offsets = m_Offsets;
        m_Device.state.buffer = m_State;
        m_Device.state.bufferSize = sizeof(m_State);
        m_Subsystem.device = &m_Device;
        XRInputSubsystemManager::Get().SetSubsystem(0, &m_Subsystem);
        // Events left by earlier tests would otherwise be counted by this one.
        Drain();
    }
    void TearDown() override
    {
        // Unregistering can queue a removal event, which the Drain at the end throws away. The
        // settings are swapped back before the test's own object is destroyed.
        XRInputSubsystemManager::Get().UnregisterDevice(&m_Device);
        XRInputSubsystemManager::Get().SetSubsystem(0, nullptr);
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, m_PreviousSettings);
        DestroySingleObject(m_Settings);
        Drain();
    }
    static XRInputToISX& Bridge() { return *XRInputToISX::GetIfInitialized(); }

    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept m_Kept;
    Object* m_PreviousSettings = nullptr;
    PlayerSettings* m_Settings = nullptr;
    OneDeviceSubsystem m_Subsystem;
    XRInputDevice m_Device;
    // The trigger is a float in bytes 0 to 3, the button is byte 4, and the custom feature takes
    // its three bytes from 5 to 7, which fills the 8-byte state.
    uint32_t m_Offsets[3] = {0, 4, 5};
    uint8_t m_State[8] = {};
};

TEST(XRInputDeviceDescriptor, TheDescriptorAndCapabilitiesAreCompactJsonInTheFixedOrder)
{
    ZeltoXRInputDeviceDefinition definition;
    definition.SetName("Wand");
    definition.SetManufacturer("Maker");
    definition.SetSerialNumber("SN-1");
    // The top bit is set on purpose to show that characteristics are written as a signed number:
    // 0x80000040 gives -2147483584. The device id below is written unsigned, 0x100000003 as
    // 4294967299.
    definition.SetCharacteristics(0x80000040u);
    definition.SetCanQueryForDeviceStateAtTime(true);
    definition.deviceId = 0x100000003ull;
    definition.AddFeatureWithUsage("Trigger", 3, "Trigger");
    // A custom feature is written with type 0 and its size, here 16. The ordinary feature above
    // has no custom size and shows 4294967295, the largest 32-bit value.
    definition.AddCustomFeature("Blob", 16);
    EXPECT_STREQ("{\"deviceName\":\"Wand\",\"manufacturer\":\"Maker\",\"serialNumber\":\"SN-1\",\"characteristics\":-2147483584,"
                 "\"deviceId\":4294967299,\"inputFeatures\":["
                 "{\"name\":\"Trigger\",\"usageHints\":[{\"content\":\"Trigger\",\"id\":2448783467}],\"featureType\":3,\"customSize\":4294967295},"
                 "{\"name\":\"Blob\",\"usageHints\":[],\"featureType\":0,\"customSize\":16}],"
                 "\"CanQueryForDeviceStateAtTime\":true}",
                 XRInputDeviceCapabilitiesJson(definition).c_str());

    // Only the name is set, so the other fields show their defaults. The capabilities sit in the
    // descriptor as a string, not a nested object, hence the escaped quotes.
    ZeltoXRInputDeviceDefinition empty;
    empty.SetName("Bare");
    EXPECT_STREQ("{\"interface\":\"XRInputV1\",\"type\":\"\",\"product\":\"Bare\",\"manufacturer\":\"\",\"serial\":\"\",\"version\":\"\","
                 "\"capabilities\":\"{\\\"deviceName\\\":\\\"Bare\\\",\\\"manufacturer\\\":\\\"\\\",\\\"serialNumber\\\":\\\"\\\","
                 "\\\"characteristics\\\":0,\\\"deviceId\\\":0,\\\"inputFeatures\\\":[],\\\"CanQueryForDeviceStateAtTime\\\":false}\"}",
                 XRInputDeviceDescriptorJson(empty).c_str());
}

TEST_F(XRInputToISXTest, AConnectingDeviceIsReportedAndSendsItsStateOnlyWhenItChanges)
{
    ASSERT_NE(nullptr, XRInputToISX::GetIfInitialized());
    XRInputSubsystemManager::Get().RegisterDevice(&m_Device);
    ASSERT_EQ(1u, Bridge().GetDevices().size());
    const XRToISXDevice* bridge = Bridge().GetDevices()[0];
    EXPECT_GT(bridge->GetDeviceId(), 0);
    // Drops whatever connecting queued, so that only state events are counted from here on.
    Drain();

    // Unchanged zero state: nothing; a change: one event; the same again:
    // nothing.
    XRInputSubsystemManager::Get().Update(kZeltoXRInputUpdateTypeDynamic);
    EXPECT_TRUE(Drain().empty());
    const float trigger = 0.5f;
    // 0.5f is 0x3f000000, stored low byte first as 00 00 00 3f. With the button byte 01 and three
    // zero bytes this gives the state text checked below.
    std::memcpy(m_State, &trigger, 4);
    m_State[4] = 1;
    XRInputSubsystemManager::Get().Update(kZeltoXRInputUpdateTypeDynamic);
    // The second update is of the other kind and sees the same state, so one event in total is
    // expected.
    XRInputSubsystemManager::Get().Update(kZeltoXRInputUpdateTypeBeforeRender);
    const std::vector<DrainedEvent> events = Drain();
    ASSERT_EQ(1u, events.size());
    const std::vector<uint8_t>& e = events[0].bytes;
    // 20 bytes of event header, 4 of state format and 8 of state.
    ASSERT_EQ(32u, e.size());
    const uint16_t id = uint16_t(bridge->GetDeviceId());
    char idHex[8];
    // The id is spelled low byte first, as it lies in memory: 0x0012 becomes 1200. The size before
    // it reads 2000 for the same reason, 0x0020 being 32.
    std::snprintf(idHex, sizeof(idHex), "%02x%02x", id & 0xFF, id >> 8);
    EXPECT_EQ(std::string("54415453") + "2000" + idHex, Hex(e.data(), 8)) << "STAT, 32 bytes, the input system's id";
    EXPECT_EQ("30535258" "0000003f01000000", Hex(e.data() + 20, 12)) << "XRS0, then the state";
    double time = -1.0;
    // The time is a double in bytes 8 to 15 of the header. It cannot be known exactly, so it is
    // only held between 0 and the present.
    std::memcpy(&time, e.data() + 8, 8);
    EXPECT_GE(time, 0.0);
    EXPECT_LE(time, GetInputEventTimeNow());
}

TEST_F(XRInputToISXTest, DeviceCommandsAnswerTheBackgroundQuerySyncAndForwardTheRest)
{
    XRInputSubsystemManager::Get().RegisterDevice(&m_Device);
    ASSERT_EQ(1u, Bridge().GetDevices().size());
    XRToISXDevice* bridge = Bridge().GetDevices()[0];
    Drain();

    uint8_t one = 0;
    // This query wants a buffer of exactly one byte, sets it to 1 and returns 1. With four bytes
    // it returns -1 and leaves them untouched.
    EXPECT_EQ(1, bridge->IOCTL(0x51524942, &one, 1));
    EXPECT_EQ(1, one);
    uint32_t four = 0;
    EXPECT_EQ(-1, bridge->IOCTL(0x51524942, &four, 4));
    EXPECT_EQ(0u, four) << "a wrong size writes nothing";

    EXPECT_EQ(1, bridge->IOCTL(0x53594E43, nullptr, 0));
    const std::vector<DrainedEvent> synced = Drain();
    ASSERT_EQ(1u, synced.size()) << "SYNC queues the last state as it is";
    // The state begins at 20 + 4 = 24. It is all zero and was never changed, so an ordinary update
    // would have queued nothing.
    EXPECT_EQ("0000000000000000", Hex(synced[0].bytes.data() + 24, 8));

    uint8_t capabilities[20] = {};
    // A command the bridge does not answer itself goes through to the subsystem, with the internal
    // id 3 and the size unchanged.
    EXPECT_EQ(1, bridge->IOCTL(0x58484330, capabilities, 20));
    EXPECT_EQ(0x58484330u, m_Subsystem.lastEvent.type);
    EXPECT_EQ(3u, m_Subsystem.lastEvent.internalId);
    EXPECT_EQ(20u, m_Subsystem.lastEvent.size);
    EXPECT_EQ(-1, bridge->IOCTL(0x58485354, nullptr, 0)) << "the subsystem refuses it";
}

TEST_F(XRInputToISXTest, TheSettingAndTheSerialNumberDecideWhetherABridgeDeviceIsMade)
{
    m_Settings->enableNativePlatformBackendsForNewInputSystem = false;
    // The bridge is called directly, because the manager passes on only the first registration of
    // a device and the repeated connect below would never get here.
    Bridge().OnDeviceConnected(&m_Device);
    EXPECT_TRUE(Bridge().GetDevices().empty());
    m_Settings->enableNativePlatformBackendsForNewInputSystem = true;

    Bridge().OnDeviceConnected(&m_Device);
    Bridge().OnDeviceConnected(&m_Device);
    EXPECT_EQ(1u, Bridge().GetDevices().size()) << "same id and serial number";
    XRInputDevice other;
    other.deviceId = m_Device.deviceId;
    // The same id with another serial number counts as another device, so both must match for a
    // connect to be ignored.
    other.SetSerialNumber("SN-2");
    Bridge().OnDeviceConnected(&other);
    EXPECT_EQ(2u, Bridge().GetDevices().size());

    // A removal is reported for the input system's id.
    const int removedId = Bridge().GetDevices()[1]->GetDeviceId();
    // Clears the events of the two connects, leaving the removal as the only one. The id was read
    // beforehand, while the bridge device still existed.
    Drain();
    Bridge().OnDeviceDisconnected(&other);
    ASSERT_EQ(1u, Bridge().GetDevices().size());
    const std::vector<DrainedEvent> removed = Drain();
    ASSERT_EQ(1u, removed.size());
    EXPECT_EQ("4d455244", Hex(removed[0].bytes.data(), 4)) << "DREM";
    // The header has just 16 bits for the id, at bytes 6 and 7, so the full id is narrowed the
    // same way before comparing.
    uint16_t removedHeaderId = 0;
    std::memcpy(&removedHeaderId, removed[0].bytes.data() + 6, 2);
    EXPECT_EQ(uint16_t(removedId), removedHeaderId);
    Bridge().OnDeviceDisconnected(&m_Device);
    EXPECT_TRUE(Bridge().GetDevices().empty());
}

// A state whose size changed after the bridge device was made sends
// nothing until a configuration change makes it again.
TEST_F(XRInputToISXTest, AStateOfAnotherSizeSendsNothingUntilTheConfigurationChanges)
{
    XRInputSubsystemManager::Get().RegisterDevice(&m_Device);
    Drain();
    // The content changes as well, so the silence that follows is due to the size and not to an
    // unchanged state. The bridge device was made for 8 bytes and now meets 6.
    m_State[0] = 9;
    m_Device.state.bufferSize = 6;
    XRInputSubsystemManager::Get().Update(kZeltoXRInputUpdateTypeDynamic);
    EXPECT_TRUE(Drain().empty());
    Bridge().OnDeviceConfigurationChanged(&m_Device);
    // Drops what the configuration change queued, so the event counted below comes from the
    // update.
    Drain();
    XRInputSubsystemManager::Get().Update(kZeltoXRInputUpdateTypeDynamic);
    const std::vector<DrainedEvent> events = Drain();
    ASSERT_EQ(1u, events.size());
    // 20 + 4 + 6 bytes: the remade device uses the new size. It also sends the 9 written earlier,
    // so that state was not taken as already reported.
    EXPECT_EQ(30u, events[0].bytes.size());
}
} // namespace XRInputToISXTestsFile
