/*
 * Checks the polled input state, the key-name table, the stored input settings, the GUI event
 * queue and the virtual joystick registry. The fixture gives each axis test its own InputManager
 * and swaps in a clock, so expected values follow from a 0.02 s frame. Those tests write keys,
 * joysticks or mouse motion, call ProcessInput and read the axes; per-frame state has to be read
 * before InputEndFrame clears it. Two small forms write version 1 settings for the upgrade on
 * load.
 */
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/VirtualJoystickManager.h"
#include "Runtime/Misc/TimeManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace InputManagerTestsFile
{

namespace InputManagerTests
{
    // A manager on a clock whose frames last 0.02 s (a playing reset).
    class InputManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override { m_Previous = SetTimeManager(&m_Clock); }
        void TearDown() override
        {
            // m_Clock dies with the fixture, so the previous clock has to be put back before that.
            SetTimeManager(m_Previous);
            // The switch is process-wide; left on, it would make ProcessInput do nothing in later
            // tests.
            SetLegacyInputManagerDisabled(false);
        }
        // One frame: keys written before, axes updated, per-frame state cleared.
        void Frame()
        {
            input.ProcessInput();
            input.InputEndFrame();
        }
        InputAxis& Axis(size_t index) { return input.GetAxes()[index]; }

        // Starts with the default axis table, which the tests address by index: 0 is the
        // key-driven "Horizontal", 9 its joystick counterpart and 10 the joystick "Vertical".
        InputManager input{kMemInput, kObjectCreationDefault};

    private:
        ManualTimeManager m_Clock;
        TimeManager* m_Previous = nullptr;
    };

    // One row of ButtonAxisTable: the axis value before the frame, the keys pressed (null where
    // none), and the smoothed and raw values expected after it.
    struct ButtonCase
    {
        const char* name;
        float start;
        const char* held[2];
        bool tap;  // pressed and released before the frame
        float value;
        float raw;
    };

    // Writes one axis the way stored settings hold it: buttons go out as key names, not codes, and
    // an empty string is a button with no key.
    struct OldAxisForm
    {
        std::string name;
        std::string positive;
        float gravity = 2.0f, dead = 0.5f, sensitivity = 4.0f;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(3);
            core::string text(name.c_str());
            core::string empty;
            core::string key(positive.c_str());
            TransferString(transfer, text, "m_Name");
            TransferString(transfer, empty, "descriptiveName");
            TransferString(transfer, empty, "descriptiveNegativeName");
            TransferString(transfer, empty, "negativeButton");
            TransferString(transfer, key, "positiveButton");
            TransferString(transfer, empty, "altNegativeButton");
            TransferString(transfer, empty, "altPositiveButton");
            transfer.Transfer(gravity, "gravity");
            transfer.Transfer(dead, "dead");
            transfer.Transfer(sensitivity, "sensitivity");
            bool snap = true, invert = false;
            transfer.Transfer(snap, "snap");
            transfer.Transfer(invert, "invert");
            transfer.Align();
            int32_t type = 0, axis = 0, joyNum = 0;
            transfer.Transfer(type, "type");
            transfer.Transfer(axis, "axis");
            transfer.Transfer(joyNum, "joyNum");
        }
        static const char* GetTypeString() { return "InputAxis"; }
    };
    // Settings at version 1, below the current kClassVersion of 2; that difference is what makes
    // the load add the GUI axes.
    struct OldInputManagerForm
    {
        dynamic_array<OldAxisForm> axes{kMemInput};
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(1);
            transfer.Transfer(axes, "m_Axes");
            transfer.Align();
        }
        static const char* GetTypeString() { return "InputManager"; }
    };
}

using InputManagerTests::InputManagerTest;

TEST(InputKeyNames, Table)
{
    const struct
    {
        int code;
        const char* name;
    } rows[] = {
        {0, ""}, {8, "backspace"}, {13, "return"}, {27, "escape"}, {32, "space"}, {33, "!"}, {48, "0"}, {64, "@"},
        {65, ""}, {90, ""}, {91, "["}, {97, "a"}, {122, "z"}, {126, "~"}, {127, "delete"}, {128, ""}, {160, "world 0"},
        {255, "world 95"}, {256, "[0]"}, {265, "[9]"}, {266, "[.]"}, {270, "[+]"}, {271, "enter"}, {272, "equals"},
        {273, "up"}, {281, "page down"}, {282, "f1"}, {296, "f15"}, {297, ""}, {299, ""}, {300, "numlock"},
        {304, "left shift"}, {313, "alt gr"}, {322, "undo"}, {323, "mouse 0"}, {329, "mouse 6"},
        {330, "joystick button 0"}, {349, "joystick button 19"}, {350, "joystick 1 button 0"},
        {669, "joystick 16 button 19"}, {670, ""}, {-1, ""},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(row.name, KeyToString(row.code).c_str()) << row.code;
    int named = 0;
    for (int code = 0; code < InputManager::kKeyCount; ++code)
    {
        const core::string& name = KeyToString(code);
        if (name.empty())
            continue;
        ++named;
        // The round trip also proves the names unique: if two codes shared one, the lookup could
        // return only one of them and the other would fail here.
        EXPECT_EQ(code, StringToKey(name)) << name.c_str();
    }
    // The 670 codes less the empty runs leave 583. For instance, 26 is codes 65 to 90, 32 is codes
    // 128 to 159 and 3 is codes 297 to 299.
    EXPECT_EQ(670 - 8 - 2 - 5 - 7 - 4 - 26 - 32 - 3, named);
    // Lookup is case-sensitive: "a" is code 97, but the upper-case letter names no key.
    EXPECT_EQ(0, StringToKey("A"));
    EXPECT_EQ(0, StringToKey(""));
    EXPECT_EQ(0, StringToKey("no such key"));
    EXPECT_EQ(0, StringToKey(static_cast<const char*>(nullptr)));
}

TEST(InputKeyNames, JoystickButtons)
{
    // The last valid pair gives 330 + 20 x 16 + 19 = 669, the highest key code. One step past
    // either limit, or a negative number, gives 0.
    const int rows[][3] = {{0, 0, 330}, {1, 0, 350}, {16, 19, 669}, {17, 0, 0}, {0, 20, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(row[2], JoystickButtonToKey(row[0], row[1])) << row[0] << "," << row[1];
}

TEST(InputAxisName, HashIsFnv1a)
{
    // With no bytes to mix in, the hash is the 32-bit FNV-1a offset basis itself.
    EXPECT_EQ(2166136261u, InputAxis().GetNameHash());
    EXPECT_EQ(0xE40C292Cu, InputAxis("a").GetNameHash());
    InputAxis axis;
    // Renaming has to recompute the stored hash, not just replace the text.
    axis.SetName(core::string("a"));
    EXPECT_EQ(0xE40C292Cu, axis.GetNameHash());
}

TEST_F(InputManagerTest, DefaultAxes)
{
    const char* const names[] = {"Horizontal", "Vertical", "Fire1", "Fire2", "Fire3", "Jump", "Mouse X", "Mouse Y",
                                 "Mouse ScrollWheel", "Horizontal", "Vertical", "Fire1", "Fire2", "Fire3", "Jump",
                                 "Submit", "Submit", "Cancel"};
    const int types[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(18u, input.GetAxes().size());
    for (size_t i = 0; i < 18; ++i)
    {
        EXPECT_STREQ(names[i], Axis(i).GetName().c_str()) << i;
        EXPECT_EQ(types[i], Axis(i).type) << i;
    }
    EXPECT_EQ(StringToKey("right"), Axis(0).positiveButton);
    EXPECT_EQ(StringToKey("a"), Axis(0).altNegativeButton);
    EXPECT_EQ(StringToKey("mouse 0"), Axis(2).altPositiveButton);
    EXPECT_TRUE(Axis(10).invert);
    EXPECT_EQ(0.19f, Axis(10).dead);
    EXPECT_EQ(StringToKey("joystick button 1"), Axis(17).altPositiveButton);
    // Emptied first so that the 18 axes below can only come from Reset.
    input.GetAxes().clear();
    input.Reset();
    EXPECT_EQ(18u, input.GetAxes().size());
}

// "Horizontal" (sensitivity 3, gravity 3, snap) over one 0.02 s frame.
TEST_F(InputManagerTest, ButtonAxisTable)
{
    using namespace InputManagerTests;
    // A held button moves the value by 3 x 0.02 = 0.06, and with none held gravity pulls it toward
    // 0 by the same step: 0.5 becomes 0.44, while 0.03 stops at 0 instead of crossing to -0.03.
    // Pressing against the current sign snaps to 0 for that frame, so -0.5 with "right" ends at 0,
    // not 0.06. Opposite buttons cancel to a raw 0 but also keep gravity off.
    const ButtonCase cases[] = {
        {"rises", 0.0f, {"right", nullptr}, false, 0.06f, 1.0f},
        {"alternate button", 0.0f, {"d", nullptr}, false, 0.06f, 1.0f},
        {"snaps from the other side", -0.5f, {"right", nullptr}, false, 0.0f, 1.0f},
        {"falls", 0.0f, {"left", nullptr}, false, -0.06f, -1.0f},
        {"snaps down", 0.4f, {"a", nullptr}, false, 0.0f, -1.0f},
        {"both hold still", -0.3f, {"right", "a"}, false, -0.3f, 0.0f},
        {"gravity", 0.5f, {nullptr, nullptr}, false, 0.44f, 0.0f},
        {"gravity stops at 0", 0.03f, {nullptr, nullptr}, false, 0.0f, 0.0f},
        {"gravity from below", -0.03f, {nullptr, nullptr}, false, 0.0f, 0.0f},
        {"clamped at 1", 0.99f, {"right", nullptr}, false, 1.0f, 1.0f},
        {"a tap within the frame counts", 0.0f, {"right", nullptr}, true, 0.06f, 1.0f},
    };
    for (const ButtonCase& c : cases)
    {
        // Clears the keys and values of the previous case, so the start value has to be set after
        // it.
        input.ResetInputAxes();
        Axis(0).value = c.start;
        for (const char* key : c.held)
            if (key != nullptr)
                input.SetKeyState(StringToKey(key), true);
        // The release ends the held state, but the press edge lasts until InputEndFrame, so the
        // axis still has to count the button.
        if (c.tap)
            input.SetKeyState(StringToKey(c.held[0]), false);
        input.ProcessInput();
        EXPECT_NEAR(c.value, Axis(0).value, 1e-6) << c.name;
        EXPECT_EQ(c.raw, Axis(0).rawValue) << c.name;
        if (c.tap)
        {
            EXPECT_FALSE(input.GetKey(StringToKey(c.held[0]))) << c.name;
        }
        input.InputEndFrame();
    }
}

TEST_F(InputManagerTest, JoystickAxisTable)
{
    // Beyond the dead zone the remaining range is stretched to reach 1, then clamped: (0.595 -
    // 0.19) / (1 - 0.19) = 0.405 / 0.81 = 0.5. With a dead zone of 1 that divisor is 0, so an
    // input of 1.0 would be 0 / 0; it has to give 0 instead of NaN, and 2.0 has to give 1.
    const struct
    {
        float raw;
        float dead;
        size_t axis;
        float value;
    } rows[] = {
        {0.1f, 0.19f, 9, 0.0f},
        {0.595f, 0.19f, 9, 0.5f},
        {-0.595f, 0.19f, 9, -0.5f},
        {1.5f, 0.19f, 9, 1.0f},
        {-2.0f, 0.19f, 9, -1.0f},
        {0.595f, 0.19f, 10, -0.5f},  // "Vertical" reports the negated value
        {1.0f, 1.0f, 9, 0.0f},        // the whole range is dead zone
        {-1.0f, 1.0f, 9, 0.0f},
        {0.5f, 1.5f, 9, 0.0f},
        {2.0f, 1.0f, 9, 1.0f},
    };
    for (const auto& row : rows)
    {
        input.ResetInputAxes();
        Axis(row.axis).dead = row.dead;
        // Slot 3 reaches the axis through the combined slot 0, so ProcessInput has to merge the
        // slots before it updates the axes.
        input.SetJoystickPosition(3, int(Axis(row.axis).axis), row.raw);
        input.ProcessInput();
        const float value = Axis(row.axis).value;
        EXPECT_FALSE(std::isnan(value)) << row.raw << " dead " << row.dead;
        EXPECT_NEAR(row.value, value, 1e-6) << row.raw << " dead " << row.dead;
    }
}

TEST_F(InputManagerTest, SlotZeroTakesTheLargestMagnitude)
{
    input.SetJoystickPosition(3, 0, 0.3f);
    input.SetJoystickPosition(5, 0, -0.7f);
    input.SetJoystickPosition(2, 1, 0.5f);
    input.SetJoystickPosition(4, 1, -0.5f);
    // Slots end at 16 and axes at 27, so this write and the next have to be dropped. Unchecked,
    // slot 1 axis 28 would fall on slot 2 axis 0 (1 x 28 + 28 = 2 x 28), and its 0.9 would beat
    // -0.7 in slot 0.
    input.SetJoystickPosition(17, 0, 0.9f);
    input.SetJoystickPosition(1, 28, 0.9f);
    input.ProcessInput();
    EXPECT_EQ(-0.7f, input.GetJoystickPosition(0, 0));
    EXPECT_EQ(0.5f, input.GetJoystickPosition(0, 1)) << "ties keep the earlier slot";
    EXPECT_EQ(0.0f, input.GetJoystickPosition(17, 0));
    EXPECT_EQ(0.0f, input.GetJoystickPosition(0, 2));
}

TEST_F(InputManagerTest, MouseAxesScaleTheDelta)
{
    // Mouse motion is scaled by 0.1 without delta time: 10 x 0.1 = 1. The wheel axis reads
    // component 3, the vertical scroll.
    input.SetMouseDelta(0, 10.0f);
    input.SetMouseDelta(1, -4.0f);
    input.SetMouseDelta(3, 2.0f);
    input.ProcessInput();
    EXPECT_FLOAT_EQ(1.0f, input.GetAxis("Mouse X"));
    EXPECT_FLOAT_EQ(-0.4f, input.GetAxis("Mouse Y"));
    EXPECT_FLOAT_EQ(0.2f, input.GetAxis("Mouse ScrollWheel"));
    // The delta is one frame's motion; if it were kept, a mouse at rest would go on driving its
    // axes.
    input.InputEndFrame();
    EXPECT_EQ(0.0f, input.GetMouseDelta(0));
}

TEST_F(InputManagerTest, KeyEdgesAndFrameEnd)
{
    const int space = StringToKey("space");
    input.SetKeyState(space, true);
    input.SetKeyState(space, true);
    EXPECT_TRUE(input.GetKeyDown(space));
    input.AppendInputString(' ');
    input.InputEndFrame();
    EXPECT_TRUE(input.GetKey(space)) << "the key-down set persists";
    EXPECT_FALSE(input.GetKeyDown(space));
    EXPECT_TRUE(input.GetInputString().empty());
    input.SetKeyState(space, true);
    EXPECT_FALSE(input.GetKeyDown(space)) << "repeated downs make one press edge";
    input.SetKeyState(space, false);
    EXPECT_TRUE(input.GetKeyUp(space));
    input.SetKeyState(space, false);
    input.InputEndFrame();
    EXPECT_FALSE(input.GetKeyUp(space));

    // -1 reaches the getter as a huge unsigned index, while 0 lies inside the range of the key
    // sets, so SetKeyState itself has to refuse it.
    for (int key : {-1, 0, 670, 100000})
    {
        input.SetKeyState(key, true);
        EXPECT_FALSE(input.GetKey(key)) << key;
    }
    input.ProcessInput();
    EXPECT_EQ(0.0f, input.GetAxis("Horizontal")) << "code 0 (no key) never drives the axes that name no button";
}

TEST_F(InputManagerTest, ResetInputAxesZeroesEverything)
{
    input.SetKeyState(StringToKey("right"), true);
    // The last slot and last axis, so a reset that stops one short is caught.
    input.SetJoystickPosition(16, 27, 1.0f);
    input.SetMouseDelta(2, 3.0f);
    input.SetMousePosition(5.0f, 6.0f);
    input.ProcessInput();
    ASSERT_NE(0.0f, input.GetAxis("Horizontal"));
    const float raw = Axis(0).rawValue;
    // The reset is reached through CheckConsistency. InputEndFrame has not run, so the reset
    // itself has to clear the press edge and the mouse delta.
    input.CheckConsistency();
    EXPECT_EQ(0.0f, input.GetAxis("Horizontal"));
    EXPECT_EQ(raw, Axis(0).rawValue) << "raw values are left";
    EXPECT_FALSE(input.GetKey(StringToKey("right")));
    EXPECT_FALSE(input.GetKeyDown(StringToKey("right")));
    EXPECT_EQ(0.0f, input.GetJoystickPosition(16, 27));
    EXPECT_EQ(0.0f, input.GetMouseDelta(2));
    EXPECT_EQ(5.0f, input.GetMousePositionX()) << "the mouse position persists";
}

TEST_F(InputManagerTest, DisabledLegacyInputUpdatesNothing)
{
    SetLegacyInputManagerDisabled(true);
    input.SetKeyState(StringToKey("right"), true);
    input.ProcessInput();
    // An enabled frame would have given 0.06, so 0 shows that the update was skipped.
    EXPECT_EQ(0.0f, Axis(0).value);
}

TEST_F(InputManagerTest, SettingsRoundTripWithKeyNames)
{
    // In memory a button is a code, in the stream a name: 330 + 20 x 3 + 7 = 397 survives only if
    // both lookups agree.
    Axis(0).positiveButton = StringToKey("joystick 3 button 7");
    Axis(0).dead = 0.25f;
    Axis(0).SetName(core::string("Steer"));
    StreamedBinaryWrite writer;
    input.VirtualRedirectTransfer(writer);
    const dynamic_array<uint8_t> bytes(writer.GetBuffer());

    InputManager other(kMemInput, kObjectCreationDefault);
    // Emptied so that the axes checked below come from the stream, not from the defaults.
    other.GetAxes().clear();
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    other.VirtualRedirectTransfer(reader);
    ASSERT_FALSE(reader.HasFailed());
    ASSERT_EQ(18u, other.GetAxes().size());
    EXPECT_EQ(StringToKey("joystick 3 button 7"), other.GetAxes()[0].positiveButton);
    EXPECT_EQ(0.25f, other.GetAxes()[0].dead);
    EXPECT_EQ(InputAxis("Steer").GetNameHash(), other.GetAxes()[0].GetNameHash());
    EXPECT_TRUE(other.GetAxes()[10].invert);
}

TEST_F(InputManagerTest, VersionOneSettingsGainTheGUIAxes)
{
    using namespace InputManagerTests;
    OldInputManagerForm form;
    OldAxisForm axis;
    axis.name = "Thrust";
    axis.positive = "f3";
    form.axes.push_back(axis);
    const dynamic_array<uint8_t> bytes = WriteForm(form);
    // The tree describes the bytes as the old form wrote them, so the reader works from that
    // layout and not the current one.
    TypeTree tree = MakeTypeTree<OldInputManagerForm>();
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    input.VirtualRedirectTransfer(reader);
    // The stored axis replaces the 18 defaults, then the GUI axes are appended: 1 + 3 = 4.
    ASSERT_EQ(4u, input.GetAxes().size());
    EXPECT_STREQ("Thrust", Axis(0).GetName().c_str());
    EXPECT_EQ(StringToKey("f3"), Axis(0).positiveButton);
    EXPECT_EQ(4.0f, Axis(0).sensitivity);
    EXPECT_STREQ("Submit", Axis(1).GetName().c_str());
    EXPECT_STREQ("Submit", Axis(2).GetName().c_str());
    EXPECT_STREQ("Cancel", Axis(3).GetName().c_str());
}

TEST(GUIEventManager, DropsTheTypesTheGUINeverReads)
{
    GUIEventManager& events = GetGUIEventManager();
    // The queue is shared by the process, so events left in it would upset the count.
    events.ClearEvents();
    for (int type = 0; type <= 22; ++type)
    {
        InputEvent event;
        event.Init(0);
        event.type = type;
        event.commandName = "Copy";
        events.QueueEvent(event);
    }
    // Types 9, 10, 11, 15, 16, 20 and 21 are dropped, so 23 queued events leave 16, in the order
    // they were queued.
    const int kept[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 17, 18, 19, 22};
    ASSERT_EQ(sizeof(kept) / sizeof(kept[0]), events.GetEventCount());
    for (size_t i = 0; i < events.GetEventCount(); ++i)
    {
        EXPECT_EQ(kept[i], events.GetEvent(i).type);
        EXPECT_STREQ("Copy", events.GetEvent(i).commandName.c_str());
    }
    events.ClearEvents();
    EXPECT_EQ(0u, events.GetEventCount());

    InputEvent event;
    event.Init(2);
    // A newly initialised event has type 11, one of the dropped types, so it reaches the queue
    // only once another type is set.
    EXPECT_EQ(11, event.type);
    EXPECT_EQ(2, event.displayIndex);
    EXPECT_EQ(0.0f, event.pressure);
}

TEST(VirtualJoystickManager, ConnectingTwiceAddsOneEntry)
{
    VirtualJoystickManager joysticks;
    EXPECT_EQ(-1, joysticks.Connect(nullptr));
    // With no names provider there are no physical joysticks, so the number is just the position,
    // 0. The null name before it added no entry.
    const int first = joysticks.Connect("Pad");
    EXPECT_EQ(first, joysticks.Connect("Pad"));
    EXPECT_EQ(1u, joysticks.GetVirtualJoystickCount());
    EXPECT_EQ(first + 1, joysticks.Connect("Wheel"));
    joysticks.SetConnectedState("Pad", false);
    // The index is the position among the virtual joysticks, not the number Connect returns.
    EXPECT_FALSE(joysticks.IsConnected(0));
    EXPECT_TRUE(joysticks.IsConnected(1));
}

TEST(VirtualJoystickManager, NumbersFollowThePhysicalJoysticks)
{
    VirtualJoystickManager joysticks;
    // Installed before the first Connect, which refreshes the names; a provider set after that
    // call would not be asked until more than a second had passed.
    joysticks.SetJoystickNamesProvider([](dynamic_array<core::string>& names) {
        names.push_back(core::string("Physical A"));
        names.push_back(core::string("Physical B"));
    });
    EXPECT_EQ(2, joysticks.Connect("Pad"));
    EXPECT_EQ(2u, joysticks.GetPhysicalNames().size());
}
} // namespace InputManagerTestsFile
