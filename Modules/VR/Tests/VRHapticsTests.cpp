// Haptics commands through the VR input subsystem's event table and the
// haptic buffers, against devices and functions of the test's own.
#include "Modules/VR/VRInputSubsystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace VRHapticsTestsFile
{
// The device functions are plain function pointers and can capture nothing, so they report their
// calls through this string. SetUp empties it before each test.
std::string s_Calls;
bool Impulse(uint32_t id, int channel, float amplitude, float)
{
    // The amplitude is logged as a whole percentage: device 4, channel 1 at 0.5 gives
    // "impulse4/1/50 ". The duration is not logged.
    s_Calls += "impulse" + std::to_string(id) + "/" + std::to_string(channel) + "/" + std::to_string(int(amplitude * 100)) + " ";
    return true;
}
bool Buffer(uint32_t, int, const uint8_t*, uint32_t) { return true; }
void StopHaptics(uint32_t id) { s_Calls += "stop" + std::to_string(id) + " "; }
bool Capabilities(uint32_t, HapticDeviceCapabilities* out)
{
    *out = HapticDeviceCapabilities{};
    // Impulse support stays false from the value-initialisation above. The 1024 differs on purpose
    // from the 99 that Caps passes to AddDevice, so a test can tell which limit was applied.
    out->supportsBuffer = true;
    out->bufferFrequencyHz = 320;
    out->bufferMaxSize = 1024;
    return true;
}
void Event(int event, uint32_t id) { s_Calls += "event" + std::to_string(event) + "/" + std::to_string(id) + " "; }

// Builds a device record under the given name. Without withImpulse the impulse slot keeps its zero
// bytes, which makes a device that offers buffers only.
ZeltoVRDeviceDefinition Record(const char* name, bool withImpulse)
{
    ZeltoVRDeviceDefinition d;
    // Zeroing first clears the slots that are not set below and ends the name, since strncpy stops
    // one byte short of the capacity and may add no terminator.
    std::memset(d.bytes, 0, sizeof(d.bytes));
    std::strncpy(reinterpret_cast<char*>(d.bytes), name, ZeltoVRDeviceDefinition::kNameCapacity - 1);
    if (withImpulse)
        d.Set<ZeltoVRDeviceDefinition::SendImpulseFunction>(ZeltoVRDeviceDefinition::kSendImpulseOffset, &Impulse);
    d.Set<ZeltoVRDeviceDefinition::SendBufferFunction>(ZeltoVRDeviceDefinition::kSendBufferOffset, &Buffer);
    d.Set<ZeltoVRDeviceDefinition::StopHapticsFunction>(ZeltoVRDeviceDefinition::kStopHapticsOffset, &StopHaptics);
    d.Set<ZeltoVRDeviceDefinition::GetHapticCapabilitiesFunction>(ZeltoVRDeviceDefinition::kGetHapticCapabilitiesOffset, &Capabilities);
    d.Set<ZeltoVRDeviceDefinition::EventFunction>(ZeltoVRDeviceDefinition::kEventOffset, &Event);
    return d;
}

// The values 7, 9 and 99 are markers: the first two must come back unchanged from a capabilities
// event, while 99 must be replaced.
HapticDeviceCapabilities Caps(bool impulse, bool buffer)
{
    HapticDeviceCapabilities c{};
    c.reserved0 = 7;
    c.supportsImpulse = impulse;
    c.supportsBuffer = buffer;
    c.bufferFrequencyHz = 320;
    c.bufferMaxSize = 99;
    c.reserved1 = 9;
    return c;
}

class VRHapticsTest : public ::testing::Test
{
protected:
    // Each test starts with device 4, which has two channels, 0 and 1, and takes both impulses and
    // buffers. The haptics and the subsystem are given the same record, by address, so it is a
    // member and lives as long as the fixture.
    void SetUp() override
    {
        s_Calls.clear();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        m_Record = Record("MyVR", true);
        m_Haptics.SetDeviceFunctions(&m_Record);
        m_Haptics.AddDevice(4, Caps(true, true), 2);
        m_Subsystem.SetHaptics(&m_Haptics);
        m_Subsystem.SetDeviceFunctions(&m_Record);
    }
    // Declared first, so it exists before SetUp runs the initialisations and is destroyed after
    // the other members.
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept m_Kept;
    ZeltoVRDeviceDefinition m_Record;
    VRHaptics m_Haptics;
    VRInputSubsystem m_Subsystem;
};

// The event table: code, size, result.
TEST_F(VRHapticsTest, EventsAreAnsweredOnlyWithTheirExactSizeAndAHapticDevice)
{
    // Large enough for the biggest event: 4 bytes of channel, 4 of count and 4096 of data make
    // 4104.
    std::vector<uint8_t> buffer(4104, 0);
    const struct
    {
        uint32_t code;
        uint32_t internalId;
        uint32_t size;
        // 0 means handled and 1 refused. A stop for the unknown device 5 still answers 0, while a
        // capabilities request for it answers 1. The last row's code is refused although its
        // device and size are those of the first row.
        int result;
    } cases[] = {
        {kVRHapticCapabilitiesEvent, 4, 20, 0}, {kVRHapticCapabilitiesEvent, 4, 16, 1}, {kVRHapticCapabilitiesEvent, 5, 20, 1},
        {kVRHapticImpulseEvent, 4, 12, 0},      {kVRHapticImpulseEvent, 4, 8, 1},       {kVRHapticStopEvent, 5, 0, 0},
        {kVRHapticBufferEvent, 4, 4104, 0},     {kVRHapticBufferEvent, 4, 4100, 1},     {kVRRecenterEvent, 4, 0, 0},
        {0x41424344u, 4, 20, 1},
    };
    // The rows share one buffer, so what the first row's capabilities answer writes into it is
    // still there when later rows send it.
    for (const auto& c : cases)
        EXPECT_EQ(c.result, m_Subsystem.SendEvent(c.code, c.internalId, buffer.data(), c.size)) << std::hex << c.code << " size " << std::dec << c.size;
    // Code, device and size are right here; the missing buffer alone must cause the refusal.
    EXPECT_EQ(1, m_Subsystem.SendEvent(kVRHapticCapabilitiesEvent, 4, nullptr, 20));

    // Capabilities come back with the maximum buffer size replaced.
    std::vector<uint8_t> caps(20, 0xEE);
    // The 0xEE fill ensures that the values read below were written by this call.
    ASSERT_EQ(0, m_Subsystem.SendEvent(kVRHapticCapabilitiesEvent, 4, caps.data(), 20));
    HapticDeviceCapabilities read;
    std::memcpy(&read, caps.data(), 20);
    EXPECT_EQ(7u, read.reserved0);
    EXPECT_TRUE(read.supportsImpulse);
    EXPECT_EQ(320u, read.bufferFrequencyHz);
    // Caps gave 99, and the event answers with 4096, the most data a buffer event can carry.
    EXPECT_EQ(4096u, read.bufferMaxSize);
    EXPECT_EQ(9u, read.reserved1);

    VRInputSubsystem bare;
    EXPECT_EQ(1, bare.SendEvent(kVRHapticStopEvent, 4, nullptr, 0)) << "no haptics attached: the product's state";
    EXPECT_EQ(1, bare.SendEvent(kVRRecenterEvent, 4, nullptr, 0));
}

TEST_F(VRHapticsTest, ABufferOfMoreThan4096BytesIsRefusedAndCopiesNothing)
{
    std::vector<uint8_t> event(4104, 0xAB);
    // The count is one more than the 4096 data bytes behind the 8-byte header, although the event
    // size itself is right. That is answered with 2, not the 1 of a wrong size.
    const uint32_t channel = 1, count = 4097;
    std::memcpy(event.data(), &channel, 4);
    std::memcpy(event.data() + 4, &count, 4);
    EXPECT_EQ(2, m_Subsystem.SendEvent(kVRHapticBufferEvent, 4, event.data(), 4104));
    // A length still at 0 shows that the refusal came before the channel was touched.
    EXPECT_EQ(0u, m_Haptics.FindDevice(4)->channels[1].length);
    const uint32_t fits = 16;
    std::memcpy(event.data() + 4, &fits, 4);
    EXPECT_EQ(0, m_Subsystem.SendEvent(kVRHapticBufferEvent, 4, event.data(), 4104));
    EXPECT_EQ(16u, m_Haptics.FindDevice(4)->channels[1].length);
    // Byte 15 is the last of the 16 copied, and it carries the event's fill value.
    EXPECT_EQ(0xAB, m_Haptics.FindDevice(4)->channels[1].bytes[15]);
}

TEST_F(VRHapticsTest, ImpulsesGoToTheDeviceOrBecomeAConstantBuffer)
{
    std::vector<uint8_t> event(12, 0);
    const uint32_t channel = 1;
    const float amplitude = 0.5f, duration = 0.1f;
    // The impulse event is 12 bytes: channel at 0, amplitude at 4, duration at 8.
    std::memcpy(event.data(), &channel, 4);
    std::memcpy(event.data() + 4, &amplitude, 4);
    std::memcpy(event.data() + 8, &duration, 4);
    EXPECT_EQ(0, m_Subsystem.SendEvent(kVRHapticImpulseEvent, 4, event.data(), 12));
    EXPECT_EQ("impulse4/1/50 ", s_Calls);

    // A buffer-only device: 320 Hz x 0.1 s = 32 bytes of 127.
    ZeltoVRDeviceDefinition bufferOnly = Record("BufferOnly", false);
    VRHaptics haptics;
    haptics.SetDeviceFunctions(&bufferOnly);
    haptics.AddDevice(2, Caps(false, true), 1);
    ASSERT_TRUE(haptics.SendImpulse(2, 0, 0.5f, 0.1f));
    const VRHaptics::ChannelBuffer& buffer = haptics.FindDevice(2)->channels[0];
    EXPECT_EQ(32u, buffer.length);
    EXPECT_EQ(0u, buffer.position);
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_EQ(127, buffer.bytes[i]) << i;

    // Drops the impulse logged above, so that an empty string at the end proves the four refusals
    // called nothing.
    s_Calls.clear();
    EXPECT_FALSE(m_Haptics.SendImpulse(4, 0, 0.5f, -0.1f));
    EXPECT_FALSE(m_Haptics.SendImpulse(4, 0, -0.5f, 0.1f));
    EXPECT_FALSE(m_Haptics.SendImpulse(4, 2, 0.5f, 0.1f)) << "channel beyond the count";
    EXPECT_FALSE(m_Haptics.SendImpulse(9, 0, 0.5f, 0.1f)) << "unknown device";
    EXPECT_EQ("", s_Calls) << "refused impulses never reach the device";
    // A duration no device could play stays within the device's buffer.
    ASSERT_TRUE(haptics.SendImpulse(2, 0, 1.0f, 1e30f));
    // 320 Hz times 1e30 s is far beyond what a uint32_t can hold, so the length has to be limited
    // before it is converted. The expected 1024 is what Capabilities reports, not the 99 given to
    // AddDevice.
    EXPECT_EQ(1024u, haptics.FindDevice(2)->channels[0].length);
}

TEST_F(VRHapticsTest, StopClearsActiveBuffersAndCallsTheDevice)
{
    VRHaptics::HapticDevice* device = m_Haptics.FindDevice(4);
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_TRUE(m_Haptics.SendBuffer(4, 0, bytes, 3));
    // Null data and a zero length are each refused; the three bytes accepted before are what Stop
    // has to clear.
    EXPECT_FALSE(m_Haptics.SendBuffer(4, 0, nullptr, 3));
    EXPECT_FALSE(m_Haptics.SendBuffer(4, 0, bytes, 0));
    // Set by hand, so that Stop has a non-zero count to reset.
    device->activeBuffers = 1;
    m_Haptics.Stop(4);
    EXPECT_EQ(0u, device->channels[0].length);
    EXPECT_EQ(0u, device->activeBuffers);
    // Device 8 was never added. The log below holds only "stop4 ", so the stop function was not
    // called for it.
    m_Haptics.Stop(8);
    EXPECT_EQ("stop4 ", s_Calls);
}

// Device records are kept only when the build settings enable them; a
// later record of the same name, in any letter case, replaces the earlier.
TEST_F(VRHapticsTest, OnlyEnabledDevicesAreRegisteredAndALaterOneReplacesTheEarlier)
{
    EnsureObjectSystemInitialized();
    // Kept so that the context can be handed back its own settings object at the end.
    Object* previous = GetManagerPtrFromContext(ManagerContext::kBuildSettings);
    BuildSettings* settings = Object::Produce<BuildSettings>();
    settings->m_EnabledVRDevices.push_back(core::string("myvr"));
    SetManagerPtrInContext(ManagerContext::kBuildSettings, settings);
    auto* table = reinterpret_cast<IZeltoVR*>(GetZeltoInterfaces()->GetInterfaceSplit(kIZeltoVRHigh, kIZeltoVRLow));
    ASSERT_NE(nullptr, table);
    // Records registered earlier in the process would upset the counts below.
    ClearRegisteredVRDevicesForTests();

    table->RegisterVRDevice(Record("MyVR", true));
    table->RegisterVRDevice(Record("Other", true));
    // "MyVR" matches the enabled "myvr" despite its case; "Other" is not in the list and is
    // dropped.
    ASSERT_EQ(1u, GetRegisteredVRDevices().size());
    // Differs from the first record in the case of its name and in its empty impulse slot, so the
    // two can be told apart byte by byte.
    ZeltoVRDeviceDefinition replacement = Record("MYVR", false);
    table->RegisterVRDevice(replacement);
    ASSERT_EQ(1u, GetRegisteredVRDevices().size());
    const ZeltoVRDeviceDefinition* found = FindVRDeviceDefinition("myVR");
    ASSERT_NE(nullptr, found);
    // Comparing the whole record shows that it was replaced outright: an impulse function left
    // over from the first one would fail here.
    EXPECT_EQ(0, std::memcmp(found->bytes, replacement.bytes, ZeltoVRDeviceDefinition::kSize));
    EXPECT_FALSE(table->AreXRSubsystemsActive(0));

    ClearRegisteredVRDevicesForTests();
    // The context gets its old pointer back before the settings are destroyed, so it is not left
    // pointing at a dead object.
    SetManagerPtrInContext(ManagerContext::kBuildSettings, previous);
    DestroySingleObject(settings);
}
} // namespace VRHapticsTestsFile
