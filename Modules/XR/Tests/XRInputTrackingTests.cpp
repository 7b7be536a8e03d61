/*
 * Drives XR input tracking the way the engine does: devices are registered with the subsystem
 * manager, frames run through the player loop's XR callbacks, and the resulting calls into script
 * are read back from a recording back end. The fixture redirects the two script event methods to
 * names the recorder can report, so a test can rebuild the event history. Registration changes the
 * node mappings and the kept definitions at once, while script events wait for a frame. The
 * recorder is not emptied between steps, so the expected lists grow as a test proceeds.
 */
#include "Modules/XR/XRInputTracking.h"
#include "Modules/XR/XREngineCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/TestSupport/RecordingScriptBackend.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace XRInputTrackingTestsFile
{
using testsupport::RecordingScriptBackend;

// One subsystem at index 0 whose devices the test owns.
class DeviceSubsystem : public IXRInputSubsystem
{
public:
    void Update(ZeltoXRInputUpdateType) override {}
    bool ShouldUpdate() const override { return true; }
    void OnPause(bool) override {}
    int SendEvent(ZeltoXRInputEventType, uint32_t, void*, uint32_t) override { return 1; }
    XRInputDevice* GetDevice(unsigned long long id) const override { return GetDeviceFromInternalId(uint32_t(id)); }
    // Stays empty whatever the test connects; devices reach the manager through RegisterDevice
    // instead.
    dynamic_array<uint64_t> GetDeviceIds() const override { return dynamic_array<uint64_t>(kMemVR); }
    // Scans the connected devices by the internal part of their id. A device taken off the list
    // gives null, so Connect and Disconnect have to keep the list in step with the manager.
    XRInputDevice* GetDeviceFromInternalId(uint32_t id) const override
    {
        for (XRInputDevice* d : devices)
            if (GetZeltoXRInternalInputDeviceId(d->deviceId) == id)
                return d;
        return nullptr;
    }
    // Must match the index under which SetUp installs this subsystem.
    int GetId() const override { return 0; }
    int CacheDeviceStateAtTime(uint32_t, long long) override { return 3; }
    // Borrowed pointers; the objects belong to the fixture's m_Devices.
    std::vector<XRInputDevice*> devices;
};

// A device with the given pose rotations and, optionally, an "IsTracked"
// button whose value the test sets.
struct TestDevice
{
    TestDevice(const char* name, uint32_t internalId, uint32_t characteristics, std::vector<const char*> rotations, bool withIsTracked)
    {
        device.SetName(name);
        device.SetCharacteristics(characteristics);
        device.deviceId = internalId;
        // The same text serves as feature name and usage. One-axis features are enough here,
        // because the tests check which usages exist and not the rotation values.
        for (const char* usage : rotations)
            device.AddFeatureWithUsage(usage, kZeltoXRInputFeatureTypeAxis1D, usage);
        if (withIsTracked)
        {
            isTrackedIndex = device.AddFeatureWithUsage("IsTracked", kZeltoXRInputFeatureTypeBinary, "IsTracked");
            // All features share offset 0 of a one-byte buffer. The binary IsTracked feature needs
            // one byte and can be read; a one-axis rotation needs four, so reading it fails the
            // bounds check instead of returning the flag.
            offsets.assign(device.inputFeatures.size(), 0u);
            device.state.featureCount = uint32_t(offsets.size());
            device.state.offsets = offsets.data();
            // The state points into this object, so a new isTracked value is seen at the next read
            // without another call. The object must therefore stay at its address: a copy would
            // still point at the old byte.
            device.state.buffer = &isTracked;
            device.state.bufferSize = 1;
        }
    }
    XRInputDevice device;
    uint32_t isTrackedIndex = kXRInputInvalidIndex;
    uint8_t isTracked = 0;
    std::vector<uint32_t> offsets;
};

// The started runtime's listeners, with a test subsystem at index 0 and
// the script side's two event methods answered by a recording back end.
class XRInputTrackingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        m_Manager = &XRInputSubsystemManager::Get();
        m_Manager->SetSubsystem(0, &m_Subsystem);
        XRScriptingClasses* classes = GetXRScriptingClassesPtr();
        // The class table outlives the fixture, so the real methods are saved here and put back in
        // TearDown.
        m_SavedTracking = classes->inputTracking_InvokeTrackingEvent;
        m_SavedDevices = classes->inputDevices_InvokeConnectionEvent;
        // The method pointer is really the address of a std::string. The recorder reports its text
        // as the call's method, which TrackingEvents and ConnectionEvents filter on. The strings
        // are members, so they last until TearDown has restored the table.
        classes->inputTracking_InvokeTrackingEvent = reinterpret_cast<ScriptingMethodPtr>(&m_TrackingMethod);
        classes->inputDevices_InvokeConnectionEvent = reinterpret_cast<ScriptingMethodPtr>(&m_DevicesMethod);
        ASSERT_NE(nullptr, XRInputTracking::GetIfInitialized()) << "built by the runtime's start-up";
        ASSERT_NE(nullptr, XRInputDevices::GetIfInitialized());
        ASSERT_NE(nullptr, XRDisconnectedDeviceInfo::GetIfInitialized());
        ASSERT_NE(nullptr, GetNodeToNameMapping());
    }
    void TearDown() override
    {
        // Disconnect would erase from the list being walked, so the manager is called directly.
        for (XRInputDevice* d : m_Subsystem.devices)
            m_Manager->UnregisterDevice(d);
        // Whatever the removals queued reaches no one.
        Frame();
        // The frame has to run before this point, while the subsystem is installed and the
        // recorder's methods are in the table; otherwise late events would go to the real script
        // methods.
        m_Manager->SetSubsystem(0, nullptr);
        XRScriptingClasses* classes = GetXRScriptingClassesPtr();
        classes->inputTracking_InvokeTrackingEvent = m_SavedTracking;
        classes->inputDevices_InvokeConnectionEvent = m_SavedDevices;
    }
    // Devices live as long as the test's fixture: removals at tear-down
    // still read them.
    TestDevice& Make(const char* name, uint32_t internalId, uint32_t characteristics, std::vector<const char*> rotations,
                     bool withIsTracked)
    {
        return m_Devices.emplace_back(name, internalId, characteristics, rotations, withIsTracked);
    }
    // The device joins the subsystem's list before the manager hears of it, so a lookup by id
    // during registration finds it.
    void Connect(TestDevice& d)
    {
        m_Subsystem.devices.push_back(&d.device);
        m_Manager->RegisterDevice(&d.device);
    }
    // Mirrors Connect: the device can still be looked up while the manager unregisters it. It must
    // be connected at this point, since the erase relies on the search finding it.
    void Disconnect(TestDevice& d)
    {
        m_Manager->UnregisterDevice(&d.device);
        m_Subsystem.devices.erase(std::find(m_Subsystem.devices.begin(), m_Subsystem.devices.end(), &d.device));
    }
    // The frame's dynamic update, through the player loop's XR entry.
    static void Frame() { GetPlayerLoopEntryCallback(PlayerLoopEntry::kXRUpdate)(); }

    // One recorded tracking call. Type 0 is a node added, 1 a node removed, 2 tracking gained and
    // 3 tracking lost.
    struct Event
    {
        int32_t type, node;
        int64_t id;
        bool tracked;
        bool operator==(const Event& o) const { return type == o.type && node == o.node && id == o.id && tracked == o.tracked; }
    };
    // Rebuilds the list from the calls recorded since the fixture was built, so a later result
    // starts with the earlier one. Arguments are read by position: type, node, device id, tracked
    // flag.
    std::vector<Event> TrackingEvents()
    {
        std::vector<Event> events;
        for (const auto& call : m_Script.Calls())
            if (call.method == "InvokeTrackingEvent")
                events.push_back(Event{int32_t(call.arguments[0].value), int32_t(call.arguments[1].value), call.arguments[2].value,
                                       call.arguments[3].value != 0});
        return events;
    }
    // Pairs a device id with its change: 0 for connected, 1 for disconnected.
    std::vector<std::pair<uint64_t, int32_t>> ConnectionEvents()
    {
        std::vector<std::pair<uint64_t, int32_t>> events;
        for (const auto& call : m_Script.Calls())
            if (call.method == "InvokeConnectionEvent")
                events.emplace_back(uint64_t(call.arguments[0].value), int32_t(call.arguments[1].value));
        return events;
    }

    // Declared first and so destroyed last, after the recorder and the devices.
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept m_Kept;
    RecordingScriptBackend m_Script;
    // A deque leaves existing elements in place when one is added at the end, so the references
    // from Make and the pointers inside each TestDevice stay valid.
    std::deque<TestDevice> m_Devices;
    XRInputSubsystemManager* m_Manager = nullptr;
    DeviceSubsystem m_Subsystem;
    std::string m_TrackingMethod = "InvokeTrackingEvent";
    std::string m_DevicesMethod = "InvokeConnectionEvent";
    ScriptingMethodPtr m_SavedTracking = nullptr;
    ScriptingMethodPtr m_SavedDevices = nullptr;
};

TEST_F(XRInputTrackingTest, TheNodeTableHasItsElevenRowsInOrder)
{
    const XRNodeToNameMapping* rows = GetNodeToNameMapping();
    // The order is part of the contract: when several rows fit one rotation usage, the earliest
    // takes it.
    const struct { uint32_t mask; const char* rotation; uint32_t node; } expected[kNodeToNameMappingCount] = {
        {0x1, "LeftEyeRotation", 0}, {0x1, "RightEyeRotation", 1}, {0x1, "CenterEyeRotation", 2}, {0x1, "DeviceRotation", 3},
        {0x2, "CameraRotation", 2}, {0x104, "DeviceRotation", 4}, {0x204, "DeviceRotation", 5}, {0x40, "DeviceRotation", 6},
        {0x80, "DeviceRotation", 7}, {0x21, "CameraRotation", 2}, {0x20, "DeviceRotation", 8},
    };
    for (int i = 0; i < kNodeToNameMappingCount; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].mask, rows[i].requiredCharacteristics);
        EXPECT_EQ(expected[i].node, rows[i].node);
        EXPECT_EQ(XRInputFeatureUsageId(expected[i].rotation).id, rows[i].usages[XRInputTracking::kRotation].id);
    }
    // The loop compares hashed rotation ids only; these two lines sample the text of other
    // columns, in the first row and in row 9.
    EXPECT_STREQ("LeftEyeAngularAcceleration", rows[0].usages[5].content.c_str());
    EXPECT_STREQ("CameraPosition", rows[9].usages[0].content.c_str());
}

// A row needs all bits of its mask and a rotation usage no earlier row has taken. Wand (0x124)
// contains 0x104 and gets node 4; the 0x20 row fits too, but DeviceRotation is already spent.
// Untracked (0x104) fits the same mask, yet lacks bit 0x20 and gets no node.
TEST_F(XRInputTrackingTest, DevicesMapOntoNodesByCharacteristicsAndFirstRotationUsage)
{
    const struct
    {
        const char* name;
        uint32_t characteristics;
        std::vector<const char*> rotations;
        std::vector<std::pair<uint32_t, const char*>> nodes;  // node type, name
    } cases[] = {
        {"Wand", 0x124, {"DeviceRotation"}, {{4, "Wand"}}},
        {"Visor", 0x21, {"LeftEyeRotation", "RightEyeRotation", "CenterEyeRotation", "DeviceRotation", "CameraRotation"},
         {{0, "Visor - Left Eye"}, {1, "Visor - Right Eye"}, {2, "Visor - Center Eye"}, {3, "Visor - Head"}, {2, "Visor - Center Eye"}}},
        {"Puck", 0x20, {"DeviceRotation"}, {{8, "Puck"}}},
        // Controller and tracking reference share the device rotation: the first row wins.
        {"Base", 0xE0, {"DeviceRotation"}, {{6, "Base"}}},
        {"Untracked", 0x104, {"DeviceRotation"}, {}},
        {"NoPose", 0x124, {"PointerRotation"}, {}},
    };
    uint32_t internalId = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestDevice& d = Make(c.name, internalId++, c.characteristics, c.rotations, false);
        Connect(d);
        // Read without running a frame first: the mappings are made during registration.
        const auto& mappings = XRInputTracking::GetIfInitialized()->GetNodeMappings();
        ASSERT_EQ(c.nodes.size(), mappings.size());
        for (size_t i = 0; i < mappings.size(); ++i)
        {
            EXPECT_EQ(c.nodes[i].first, mappings[i].node);
            EXPECT_STREQ(c.nodes[i].second, mappings[i].name.c_str());
            EXPECT_EQ(d.device.deviceId, mappings[i].deviceId);
            EXPECT_EQ(kXRInputInvalidIndex, mappings[i].features[XRInputTracking::kTrackingState]) << "no TrackingState feature";
            EXPECT_FALSE(mappings[i].tracked);
        }
        // The list must be empty again before the next case, because the size check counts all
        // mappings.
        Disconnect(d);
        Frame();
    }
}

TEST_F(XRInputTrackingTest, TrackingEventsReachTheScriptSideAtTheNextStateUpdate)
{
    TestDevice& wand = Make("Wand", 5, 0x124, {"DeviceRotation"}, true);
    TestDevice& puck = Make("Puck", 6, 0x20, {"DeviceRotation"}, false);
    Connect(wand);
    Connect(puck);
    EXPECT_TRUE(TrackingEvents().empty()) << "queued until the update";
    wand.isTracked = 0;
    Frame();
    // A node without "IsTracked" counts as tracked at once.
    std::vector<Event> expected = {{0, 4, 5, false}, {0, 8, 6, false}, {2, 8, 6, true}};
    EXPECT_EQ(expected, TrackingEvents());

    wand.isTracked = 1;
    Frame();
    expected.push_back({2, 4, 5, true});
    EXPECT_EQ(expected, TrackingEvents());
    Frame();
    EXPECT_EQ(expected.size(), TrackingEvents().size()) << "no change, no event";

    // Before-render updates deliver tracking events too.
    wand.isTracked = 0;
    CallPlayerLoopFrameEvent(kFrameEventXRBeginFrame);
    expected.push_back({3, 4, 5, false});
    EXPECT_EQ(expected, TrackingEvents());

    // Tracking is regained and delivered before the disconnect, so the removal finds a tracked
    // node and reports a loss as well as the removal.
    wand.isTracked = 1;
    Frame();
    Disconnect(wand);
    Frame();
    expected.push_back({2, 4, 5, true});
    expected.push_back({3, 4, 5, true});  // lost, still marked tracked
    expected.push_back({1, 4, 5, true});  // then removed
    EXPECT_EQ(expected, TrackingEvents());
}

TEST_F(XRInputTrackingTest, AScriptExceptionIsLoggedAndTheNextEventStillArrives)
{
    TestDevice& puck = Make("Puck", 6, 0x20, {"DeviceRotation"}, false);
    Connect(puck);
    m_Script.throwingTargets.insert(nullptr);  // the static calls
    Frame();
    // A throwing call is still recorded, so both the added and the tracked event are counted.
    EXPECT_EQ(2u, TrackingEvents().size());
    EXPECT_EQ(3, m_Script.loggedExceptions) << "the node's two events and the connection";
    // Cleared so that the removal events of TearDown do not throw too.
    m_Script.throwingTargets.clear();
}

TEST_F(XRInputTrackingTest, ConnectionChangesReachTheScriptSideInOrderAtTheNextDynamicUpdate)
{
    TestDevice& flat = Make("Pad", 7, 0x40, {}, false);  // no tracked-device bit: no node, still a connection
    TestDevice& wand = Make("Wand", 8, 0x124, {"DeviceRotation"}, false);
    Connect(flat);
    Connect(wand);
    CallPlayerLoopFrameEvent(kFrameEventXRBeginFrame);
    EXPECT_TRUE(ConnectionEvents().empty()) << "not at a before-render update";
    Frame();
    const std::vector<std::pair<uint64_t, int32_t>> expected = {{7, 0}, {8, 0}};
    EXPECT_EQ(expected, ConnectionEvents());
    // The wand's events are in this list as well, so it is searched for id 7 rather than expected
    // to be empty.
    for (const Event& e : TrackingEvents())
        EXPECT_NE(7, e.id) << "the untracked device made no node";
    Disconnect(flat);
    Frame();
    ASSERT_EQ(3u, ConnectionEvents().size());
    // The two connections are still in the history, which makes the disconnection the third entry.
    EXPECT_EQ((std::pair<uint64_t, int32_t>(7, 1)), ConnectionEvents()[2]);
}

TEST_F(XRInputTrackingTest, ADisconnectedDevicesDefinitionIsKeptUntilItReturns)
{
    TestDevice& wand = Make("Wand", 9, 0x124, {"DeviceRotation"}, false);
    // A live reference, so each size below is the current one. Sizes are compared with the
    // starting size because the list may already hold devices from earlier tests. No frame runs
    // here: the list changes inside the register and unregister calls.
    const auto& kept = XRDisconnectedDeviceInfo::GetIfInitialized()->GetDisconnectedDevices();
    const size_t before = kept.size();
    Connect(wand);
    Disconnect(wand);
    ASSERT_EQ(before + 1, kept.size());
    EXPECT_STREQ("Wand", kept.back()->deviceName.c_str());
    EXPECT_EQ(1u, kept.back()->inputFeatures.size());
    Connect(wand);
    Disconnect(wand);
    EXPECT_EQ(before + 1, kept.size()) << "one copy per device";
    Connect(wand);
    EXPECT_EQ(before, kept.size()) << "forgotten when it connects again";
}
} // namespace XRInputTrackingTestsFile
