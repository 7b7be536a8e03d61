// XR controllers in the legacy input manager, through the started
// runtime's XR manager, a test subsystem and an input manager of the
// test's own: usage -> joystick button and axis tables, the combined
// trigger axis, buttons of any joystick.
#include "Modules/XR/XRInputManager.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/VirtualJoystickManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace XRInputManagerTestsFile
{
// A subsystem at index 0 holding the test's controllers by internal id.
class ControllerSubsystem : public IXRInputSubsystem
{
public:
    void Update(ZeltoXRInputUpdateType) override {}
    bool ShouldUpdate() const override { return true; }
    void OnPause(bool) override {}
    int SendEvent(ZeltoXRInputEventType, uint32_t, void*, uint32_t) override { return 1; }
    // The id is cut to its low 32 bits, so the high word plays no part in this lookup. The tests
    // use small ids such as 2, which read the same in both widths.
    XRInputDevice* GetDevice(unsigned long long id) const override { return GetDeviceFromInternalId(uint32_t(id)); }
    dynamic_array<uint64_t> GetDeviceIds() const override { return dynamic_array<uint64_t>(kMemVR); }
    // The first device with the id wins and an unknown id gives null, so devices connected at the
    // same time need different ids.
    XRInputDevice* GetDeviceFromInternalId(uint32_t id) const override
    {
        for (XRInputDevice* d : devices)
            if (uint32_t(d->deviceId) == id)
                return d;
        return nullptr;
    }
    int GetId() const override { return 0; }
    int CacheDeviceStateAtTime(uint32_t, long long) override { return 3; }
    // Borrowed pointers, filled by Connect. TearDown walks this list to unregister, so a device
    // registered without being added here would stay behind in the manager.
    std::vector<XRInputDevice*> devices;
};

// A controller whose features each own 8 bytes of state.
struct Controller
{
    Controller(const char* name, uint32_t characteristics, uint32_t id)
    {
        device.SetName(name);
        device.SetCharacteristics(characteristics);
        device.deviceId = id;
    }
    // Adds a feature and points the device state at this object's own arrays. The returned index
    // is what Set and Press take. At most 16 features fit: 16 offsets, and 16 * 8 = 128 bytes of
    // state.
    uint32_t Add(const char* usage, uint32_t type)
    {
        const uint32_t index = device.AddFeatureWithUsage(usage, type, usage);
        // The third feature has index 2 and so owns bytes 16 to 23.
        offsets[index] = index * 8;
        device.state.featureCount = index + 1;
        device.state.offsets = offsets;
        device.state.buffer = state;
        device.state.bufferSize = sizeof(state);
        return index;
    }
    // Writes two floats, x at byte 0 and y at byte 4 of the feature's slot. A one-axis feature
    // leaves y at its default, which puts zero in the second half.
    void Set(uint32_t index, float x, float y = 0.0f)
    {
        std::memcpy(state + index * 8, &x, 4);
        std::memcpy(state + index * 8 + 4, &y, 4);
    }
    // A button is a single byte at the start of its slot; the other seven bytes are left alone.
    void Press(uint32_t index, bool down) { state[index * 8] = down ? 1 : 0; }

    // After Add, the device state holds raw pointers into the two arrays below. Moving or copying
    // a Controller would leave the new device pointing into the old object.
    XRInputDevice device;
    uint32_t offsets[16] = {};
    uint8_t state[128] = {};
};

class XRInputManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        EnsureObjectSystemInitialized();
        // Remembered before the test's manager takes its place, so that TearDown can put it back
        // for whatever runs next in the process.
        m_PreviousInput = GetManagerPtrFromContext(ManagerContext::kInputManager);
        m_Input = Object::Produce<InputManager>();
        m_Input->Reset();
        SetManagerPtrInContext(ManagerContext::kInputManager, m_Input);
        XRInputSubsystemManager::Get().SetSubsystem(0, &m_Subsystem);
        // A fatal failure here skips the test body, which uses the XR manager without checking the
        // pointer again.
        ASSERT_NE(nullptr, XRInputManager::GetIfInitialized());
    }
    void TearDown() override
    {
        // Devices are unregistered while their subsystem is still in slot 0 and the controllers
        // are still alive; both are fixture members and go only after TearDown.
        for (XRInputDevice* d : m_Subsystem.devices)
            XRInputSubsystemManager::Get().UnregisterDevice(d);
        XRInputSubsystemManager::Get().SetSubsystem(0, nullptr);
        XRInputManager::GetIfInitialized()->OnReset();
        // The context gets its old pointer back before the test's input manager is destroyed, so
        // it never holds a pointer to a dead object.
        SetManagerPtrInContext(ManagerContext::kInputManager, m_PreviousInput);
        DestroySingleObject(m_Input);
    }
    // Controllers live as long as the test's registrations.
    Controller& Make(const char* name, uint32_t characteristics, uint32_t id)
    {
        // Held by pointer because a growing vector would move the controllers, breaking both the
        // returned references and the pointers inside each device state.
        m_Controllers.push_back(std::make_unique<Controller>(name, characteristics, id));
        return *m_Controllers.back();
    }
    void Connect(Controller& c)
    {
        // Listed in the subsystem first, so that a lookup by id during registration can already
        // find the device.
        m_Subsystem.devices.push_back(&c.device);
        XRInputSubsystemManager::Get().RegisterDevice(&c.device);
    }
    static void Update() { XRInputSubsystemManager::Get().Update(kZeltoXRInputUpdateTypeDynamic); }
    // The added 1 keeps number 0 free, which the button test uses for any joystick. The joystick
    // is looked up by device name alone, so controllers used together need different names.
    int Joystick(const Controller& c) { return ConnectVirtualJoystick(c.device.deviceName.c_str()) + 1; }

    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept m_Kept;
    Object* m_PreviousInput = nullptr;
    InputManager* m_Input = nullptr;
    ControllerSubsystem m_Subsystem;
    std::vector<std::unique_ptr<Controller>> m_Controllers;
};

// Usage -> legacy number for each hand, one entry per kind of row.
TEST_F(XRInputManagerTest, TheHandTablesPutEachUsageOnItsLegacyNumber)
{
    // Type 4 rows have two axes, type 3 rows one axis and type 1 rows a button; second is -1 where
    // there is no second axis. Hand 0x100 is left and 0x200 is right, so a left controller has
    // characteristics 0x140.
    const struct
    {
        const char* usage;
        uint32_t type;
        uint32_t hand;
        int index, second;
        bool invert;
    } cases[] = {
        {"Primary2DAxis", 4, 0x100, 0, 1, true},  {"Primary2DAxis", 4, 0x200, 3, 4, true},
        {"DPad", 4, 0x100, 5, 6, false},          {"Secondary2DAxis", 4, 0x200, 18, 19, true},
        {"Trigger", 3, 0x100, 8, -1, false},      {"Grip", 3, 0x200, 11, -1, false},
        {"PinkyFinger", 3, 0x100, 26, -1, false}, {"PrimaryButton", 1, 0x200, 0, -1, false},
        {"PrimaryButton", 1, 0x100, 2, -1, false}, {"MenuButton", 1, 0x200, 7, -1, false},
        {"Thumbrest", 1, 0x100, 18, -1, false},   {"2DAxisTouch", 1, 0x200, 17, -1, false},
    };
    uint32_t id = 1;
    for (const auto& c : cases)
    {
        Controller controller("Hand", 0x40 | c.hand, id++);
        controller.Add(c.usage, c.type);
        // The manager is told directly, without registering the device, so the controller can be a
        // local that lives for one round.
        XRInputManager::GetIfInitialized()->OnDeviceConnected(&controller.device);
        const auto& mappings = XRInputManager::GetIfInitialized()->GetDeviceMappings();
        ASSERT_EQ(1u, mappings.size()) << c.usage;
        ASSERT_EQ(1u, mappings[0].features.size()) << c.usage;
        const XRInputManager::XRFeatureMapping& m = mappings[0].features[0];
        EXPECT_EQ(c.index, m.index) << c.usage << " hand " << c.hand;
        EXPECT_EQ(c.second, m.secondIndex) << c.usage;
        EXPECT_EQ(c.invert, m.invertSecond) << c.usage;
        // Ends the round. Without it the next controller would be the second mapping and the size
        // check above would fail.
        XRInputManager::GetIfInitialized()->OnDeviceDisconnected(&controller.device);
    }
}

TEST_F(XRInputManagerTest, OnlyControllersWithMatchingTypesAreMapped)
{
    // 0x201 has the right-hand bit but not 0x40. The usage and type below would otherwise be
    // valid, so the missing bit alone keeps it out.
    Controller& notController = Make("Head", 0x1 | 0x200, 1);
    notController.Add("ButtonId0", 1);
    Connect(notController);
    EXPECT_TRUE(XRInputManager::GetIfInitialized()->GetDeviceMappings().empty()) << "no controller bit";

    Controller& wrongType = Make("Wand", 0x40 | 0x200, 2);
    // Both features pair a known usage with the wrong type: a trigger as a button and a button as
    // an axis. With no feature left, the device gets no mapping entry at all.
    wrongType.Add("Trigger", 1);
    wrongType.Add("ButtonId3", 3);
    Connect(wrongType);
    EXPECT_TRUE(XRInputManager::GetIfInitialized()->GetDeviceMappings().empty()) << "types must match the tables";

    // The generic usages: buttons of type 1, axes of type 3 or 4; the last
    // 2D axis has no second axis.
    Controller& generic = Make("Pad", 0x40, 3);
    // This pad has no hand bit, and the generic usages are mapped all the same. Button numbers are
    // taken as they are, while axis numbers count from 1: AxisId28 becomes 27.
    generic.Add("ButtonId19", 1);
    generic.Add("AxisId28", 4);
    generic.Add("AxisId1", 3);
    Connect(generic);
    const auto& mappings = XRInputManager::GetIfInitialized()->GetDeviceMappings();
    ASSERT_EQ(1u, mappings.size());
    // The mapped order is not the order of adding: AxisId1 was added last but comes before
    // AxisId28.
    ASSERT_EQ(3u, mappings[0].features.size());
    EXPECT_EQ(19, mappings[0].features[0].index);
    EXPECT_EQ(0, mappings[0].features[1].index) << "AxisId1 is axis 0";
    EXPECT_EQ(27, mappings[0].features[2].index);
    EXPECT_EQ(-1, mappings[0].features[2].secondIndex);
}

TEST_F(XRInputManagerTest, TriggersCombineOnAxisTwoAndTheLeftStickIsInverted)
{
    Controller& left = Make("LeftHand", 0x40 | 0x100, 1);
    Controller& right = Make("RightHand", 0x40 | 0x200, 2);
    const uint32_t leftTrigger = left.Add("Trigger", 3);
    const uint32_t stick = left.Add("Primary2DAxis", 4);
    const uint32_t rightTrigger = right.Add("Trigger", 3);
    Connect(left);
    Connect(right);
    left.Set(leftTrigger, 0.5f);
    left.Set(stick, 0.2f, 0.4f);
    right.Set(rightTrigger, 1.0f);
    Update();
    // Axis 2 is right minus left, 1.0 - 0.5 = 0.5, and both joysticks report it. Axes 8 and 9 keep
    // each trigger's own value, and the stick's y of 0.4 arrives as -0.4.
    EXPECT_FLOAT_EQ(0.5f, m_Input->GetJoystickPosition(Joystick(left), 2));
    EXPECT_FLOAT_EQ(0.5f, m_Input->GetJoystickPosition(Joystick(right), 2));
    EXPECT_FLOAT_EQ(0.2f, m_Input->GetJoystickPosition(Joystick(left), 0));
    EXPECT_FLOAT_EQ(-0.4f, m_Input->GetJoystickPosition(Joystick(left), 1));
    EXPECT_FLOAT_EQ(0.5f, m_Input->GetJoystickPosition(Joystick(left), 8));
    EXPECT_FLOAT_EQ(1.0f, m_Input->GetJoystickPosition(Joystick(right), 9));

    right.Set(rightTrigger, 0.0f);
    left.Set(leftTrigger, 1.0f);
    Update();
    // With only the left trigger pulled the sum is 0.0 - 1.0 = -1.0, the other end of the range.
    EXPECT_FLOAT_EQ(-1.0f, m_Input->GetJoystickPosition(Joystick(right), 2));

    // A second right hand pushes the sum past 1: it is clamped.
    Controller& other = Make("OtherRightHand", 0x40 | 0x200, 3);
    const uint32_t otherTrigger = other.Add("Trigger", 3);
    Connect(other);
    // The left trigger is let go, so the raw sum is 1.0 + 1.0 - 0.0 = 2.0 before the clamp.
    left.Set(leftTrigger, 0.0f);
    right.Set(rightTrigger, 1.0f);
    other.Set(otherTrigger, 1.0f);
    Update();
    EXPECT_FLOAT_EQ(1.0f, m_Input->GetJoystickPosition(Joystick(other), 2));
    EXPECT_FLOAT_EQ(1.0f, m_Input->GetJoystickPosition(Joystick(left), 2));
}

// A right-hand primary button is button 0 of its joystick and of any
// joystick; releasing it, or no longer reporting it, releases both.
TEST_F(XRInputManagerTest, AButtonIsAlsoThatButtonOfAnyJoystickUntilNobodyReportsIt)
{
    Controller& right = Make("RightHand", 0x40 | 0x200, 2);
    const uint32_t button = right.Add("PrimaryButton", 1);
    Connect(right);
    right.Press(button, true);
    Update();
    EXPECT_TRUE(m_Input->GetKey(JoystickButtonToKey(Joystick(right), 0)));
    EXPECT_TRUE(m_Input->GetKey(JoystickButtonToKey(0, 0)));
    right.Press(button, false);
    Update();
    EXPECT_FALSE(m_Input->GetKey(JoystickButtonToKey(Joystick(right), 0)));
    EXPECT_FALSE(m_Input->GetKey(JoystickButtonToKey(0, 0)));

    // Pressed again, so that the release seen below can come only from the missing report and not
    // from the earlier one.
    right.Press(button, true);
    Update();
    ASSERT_TRUE(m_Input->GetKey(JoystickButtonToKey(0, 0)));
    right.device.state.buffer = nullptr;  // the device stops reporting it
    Update();
    EXPECT_FALSE(m_Input->GetKey(JoystickButtonToKey(0, 0)));
}

TEST_F(XRInputManagerTest, ABeforeRenderUpdateChangesNothingAndADisconnectFreesTheJoystick)
{
    Controller& right = Make("RightHand", 0x40 | 0x200, 2);
    const uint32_t trigger = right.Add("Trigger", 3);
    Connect(right);
    right.Set(trigger, 0.75f);
    XRInputSubsystemManager::Get().Update(kZeltoXRInputUpdateTypeBeforeRender);
    // The state already holds 0.75, yet the axis stays at 0 because no dynamic update has run.
    EXPECT_FLOAT_EQ(0.0f, m_Input->GetJoystickPosition(Joystick(right), 9));
    XRInputSubsystemManager::Get().UnregisterDevice(&right.device);
    EXPECT_TRUE(XRInputManager::GetIfInitialized()->GetDeviceMappings().empty());
}
} // namespace XRInputManagerTestsFile
