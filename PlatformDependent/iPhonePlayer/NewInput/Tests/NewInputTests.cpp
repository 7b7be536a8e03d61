/*
 * Exercises the input device layer end to end: a test feeds touches, keys, controller changes or
 * sensor samples into an opened layer, drains the queue and checks the raw bytes of the events.
 * The fixture's fake platform stands in for the hardware, and its public fields serve as both the
 * test's inputs and its record of calls. Opening also registers the ten devices whose ids later
 * tests use as literals, so a change in registration order breaks many of them at once. Drained
 * events sit in one shared buffer that the next drain overwrites. Offsets below 24 belong to the
 * event header, except in text and composition events, whose payload starts at 20.
 */
#include "PlatformDependent/iPhonePlayer/NewInput/NewInput.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace NewInputTestsFile
{

namespace NewInputTests
{
    // Scripted hardware with no behaviour of its own. Queries return whatever the test stored in
    // the fields, and the start, stop and interval calls write back to them, so a test can check
    // what the layer asked for. The arrays are indexed directly by MotionStream, so kStreamCount
    // itself is not a valid argument.
    class FakePlatform : public iphone::NewInputPlatform
    {
    public:
        bool LoadGameControllerFramework() override { return frameworkLoads; }
        void GetConnectedControllers(dynamic_array<iphone::GameControllerInfo>& out) override
        {
            // Appends without clearing, so the list is right only if the caller passes an empty
            // array.
            for (const iphone::GameControllerInfo& info : controllers)
                out.push_back(info);
        }
        bool IsMotionStreamAvailable(iphone::MotionStream stream) override { return available[stream]; }
        void StartMotionUpdates(iphone::MotionStream stream) override { running[stream] = true; }
        void StopMotionUpdates(iphone::MotionStream stream) override { running[stream] = false; }
        double GetMotionUpdateInterval(iphone::MotionStream stream) override { return interval[stream]; }
        void SetMotionUpdateInterval(iphone::MotionStream stream, double seconds) override { interval[stream] = seconds; }
        double GetSystemUptime() override { return uptime; }

        bool frameworkLoads = true;
        std::vector<iphone::GameControllerInfo> controllers;
        bool available[iphone::kStreamCount] = {true, true, true};
        bool running[iphone::kStreamCount] = {};
        double interval[iphone::kStreamCount] = {0.01, 0.01, 0.01};
        // Timestamps in the tests lie just below this value: 999.5 means half a second ago, 999.0
        // a full second.
        double uptime = 1000.0;
    };

    // Static because Collect is handed to the queue as a plain function pointer with null user
    // data and has no other way to reach the results.
    std::vector<std::vector<uint8_t> >& Drained()
    {
        static std::vector<std::vector<uint8_t> > s_Events;
        return s_Events;
    }
    void Collect(const InputEventData& event, void*)
    {
        // Copies sizeInBytes rather than sizeof(InputEventData), because the device state follows
        // the header and its length differs by event type.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&event);
        Drained().emplace_back(bytes, bytes + event.sizeInBytes);
    }

    // Reads a field by memcpy, so the offset needs no alignment for T. There is no bounds check:
    // offset + sizeof(T) must lie within the event, which is why tests assert the event's size
    // before reading fields.
    template<class T>
    T At(const std::vector<uint8_t>& bytes, size_t offset)
    {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }

    // A device layer over its own queue, opened with one extended-profile
    // controller, all three sensor streams and stylus support.
    class NewInputTest : public ::testing::Test
    {
    protected:
        template<class T>
        static T At(const std::vector<uint8_t>& bytes, size_t offset)
        {
            // The test bodies sit outside the NewInputTests namespace and find this member through
            // the fixture class. The qualified name is needed, since a plain At here would find
            // the member again and recurse without end.
            return NewInputTests::At<T>(bytes, offset);
        }
        void SetUp() override
        {
            iphone::GameControllerInfo pad;
            // Only the address matters: it is the key by which the layer recognises the
            // controller. The thumbstick buttons and the options button stay false, which
            // ControllerEventsAndMissingElements relies on.
            pad.identity = &controllerTag;
            pad.vendorName = "Pad Co";
            pad.extendedProfile = true;
            pad.hasMenuButton = true;
            platform.controllers.push_back(pad);
            // A 100 x 200 view on a 300 x 600 screen gives a scale of 3 on both axes, so expected
            // positions are three times the view coordinates, with y measured from the bottom.
            view.width = 100.0f;
            view.height = 200.0f;
            iphone::SetEngineView(&view);
            iphone::SetInputScreenSize(300.0f, 600.0f);
            iphone::SetStylusTouchSupported(true);
            // Has to come after the controller list and stylus support are set, because opening
            // registers the controllers already connected and adds a pen only where stylus touch
            // is supported. The drain that follows discards anything queued so far, so each test
            // counts its own events alone.
            ASSERT_TRUE(input.Open());
            Drain();
        }
        void TearDown() override
        {
            // These settings live outside the fixture and would carry over into the next test. The
            // view pointer must be cleared because the view is a member and dies with the fixture.
            iphone::SetEngineView(nullptr);
            iphone::SetInputScreenSize(0.0f, 0.0f);
            iphone::SetStylusTouchSupported(false);
            iphone::SetForceTouchSupported(false);
        }
        // Empties the shared buffer, then refills it with what was queued since the last call. The
        // returned reference is to that same buffer, so a test that drains again while still
        // needing earlier events must take a copy, as those declaring plain "auto events" do.
        const std::vector<std::vector<uint8_t> >& Drain()
        {
            Drained().clear();
            state.events.DrainEvents(&Collect, nullptr);
            return Drained();
        }
        iphone::HostTouch Touch(const void* id, int phase, float x = 50.0f, float y = 50.0f)
        {
            iphone::HostTouch touch;
            touch.identity = id;
            touch.view = &view;
            touch.phase = phase;
            touch.location = {x, y};
            touch.timestamp = 999.5;
            touch.majorRadius = 4.0f;
            return touch;
        }

        // Used for their addresses only, as distinct identities for controllers and touches; the
        // values are never read.
        int controllerTag = 0;
        int touchTags[4] = {};
        FakePlatform platform;
        iphone::TouchView view;
        InputSystemState state;
        // Declared last because it holds references to state and platform: members are destroyed
        // in reverse order, so the layer goes first while both still exist.
        iphone::NewInput input{state, platform};
    };
}

using NewInputTests::NewInputTest;

TEST_F(NewInputTest, DevicesRegisterInOrder)
{
    EXPECT_EQ(1, input.GetGameControllerId(&controllerTag));
    EXPECT_EQ(2, input.GetSensorDeviceId(iphone::kFormatAccelerometer));
    EXPECT_EQ(3, input.GetSensorDeviceId(iphone::kFormatGyroscope));
    EXPECT_EQ(4, input.GetSensorDeviceId(iphone::kFormatGravity));
    EXPECT_EQ(5, input.GetSensorDeviceId(iphone::kFormatAttitude));
    EXPECT_EQ(6, input.GetSensorDeviceId(iphone::kFormatLinearAcceleration));
    EXPECT_EQ(7, input.GetKeyboardId());
    EXPECT_EQ(8, input.GetTouchscreenId());
    EXPECT_EQ(9, input.GetPenId());
    EXPECT_EQ(10, input.GetScreenKeyboardId());
    ASSERT_EQ(10u, state.registration.GetNewDeviceCount());
    // The capabilities value is itself JSON stored as a string, hence the doubly escaped quotes.
    // An extended profile gives controllerType 1.
    EXPECT_STREQ("{\"interface\":\"iOS\",\"type\":\"iOSGameController\",\"product\":\"Pad Co\",\"manufacturer\":\"\",\"serial\":\"\","
                 "\"version\":\"\",\"capabilities\":\"{\\\"controllerType\\\":1}\"}",
                 state.registration.GetNewDevice(0).descriptorJson.c_str());
    EXPECT_STREQ("{\"interface\":\"iOS\",\"type\":\"Keyboard\",\"product\":\"On-Screen Keyboard\",\"manufacturer\":\"\",\"serial\":\"\",\"version\":\"\"}",
                 state.registration.GetNewDevice(9).descriptorJson.c_str());
    // Sensors and the on-screen keyboard carry callbacks.
    EXPECT_EQ(6u, state.registration.GetCallbacksCount());
}

TEST_F(NewInputTest, TouchEventIsByteExact)
{
    iphone::HostTouch touch = Touch(&touchTags[0], iphone::kTouchBegan, 10.0f, 50.0f);
    touch.type = iphone::kTouchIndirect;
    input.ProcessTouches(&touch, 1);
    const auto& events = Drain();
    ASSERT_EQ(1u, events.size());
    const std::vector<uint8_t>& e = events[0];
    ASSERT_EQ(60u, e.size());
    // The type code is stored little-endian, so "STAT" reads backwards in memory.
    EXPECT_EQ(0, std::memcmp(e.data(), "TATS", 4));
    EXPECT_EQ(60u, At<uint16_t>(e, 4));
    EXPECT_EQ(8u, At<uint16_t>(e, 6));
    // The tolerance is smaller than the touch's age of 0.5 s, so an event stamped simply with the
    // current time would fail.
    EXPECT_NEAR(GetInputEventTimeNow() - 0.5, At<double>(e, 8), 0.25) << "the event time is the timestamp's age before now";
    EXPECT_EQ(uint32_t(iphone::kFormatTouch), At<uint32_t>(e, 20));
    EXPECT_EQ(1, At<int32_t>(e, 24));
    // View point (10, 50) becomes x = 10 * 3 = 30 and y = (200 - 50) * 3 = 450, because y is
    // flipped to count up from the bottom edge.
    EXPECT_EQ(30.0f, At<float>(e, 28));
    EXPECT_EQ(450.0f, At<float>(e, 32));
    EXPECT_EQ(0.0f, At<float>(e, 36));
    EXPECT_EQ(0.0f, At<float>(e, 40));
    EXPECT_EQ(1.0f, At<float>(e, 44));
    EXPECT_EQ(4.0f, At<float>(e, 48));
    EXPECT_EQ(4.0f, At<float>(e, 52));
    // Phase 1 (began), two reserved bytes, then the flags byte with bit 0 set for the indirect
    // touch.
    const uint8_t tail[] = {1, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(e.data() + 56, tail, 4));
}

TEST_F(NewInputTest, TouchIdsTable)
{
    ScopedLogCapture log;
    // One touch and its expected outcome. Rows with events 0 leave id and eventPhase unchecked; a
    // null logged means the log is not checked.
    struct Row
    {
        int tag;
        int phase;
        int events;
        int id;
        uint8_t eventPhase;
        const char* logged;
    };
    // The rows are one continuous sequence, not independent cases: each depends on the ids the
    // earlier rows allocated or freed. Tag 0 gets id 1 and keeps it until it ends, while tag 1
    // gets 2 alongside it. Reordering or inserting rows changes the expected ids.
    const Row rows[] = {
        {0, iphone::kTouchStationary, 1, 1, 1, nullptr},  // never seen: begins
        {0, iphone::kTouchBegan, 0, 0, 0, "Touch was already allocated"},
        {0, iphone::kTouchMoved, 1, 1, 2, nullptr},
        {1, iphone::kTouchBegan, 1, 2, 1, nullptr},
        {0, iphone::kTouchEnded, 1, 1, 3, nullptr},
        {0, iphone::kTouchEnded, 0, 0, 0, "Touch was already deallocated"},
        {1, iphone::kTouchCancelled, 1, 2, 4, nullptr},
        {2, 7, 0, 0, 0, "Unknown touch event: 7"},
    };
    for (const Row& row : rows)
    {
        log.Clear();
        iphone::HostTouch touch = Touch(&touchTags[row.tag], row.phase);
        input.ProcessTouches(&touch, 1);
        const auto& events = Drain();
        ASSERT_EQ(size_t(row.events), events.size()) << row.tag << "/" << row.phase;
        if (row.events == 1)
        {
            EXPECT_EQ(row.id, At<int32_t>(events[0], 24));
            EXPECT_EQ(row.eventPhase, events[0][56]);
        }
        if (row.logged != nullptr)
        {
            EXPECT_TRUE(log.Contains(row.logged)) << row.logged;
        }
    }
}

TEST_F(NewInputTest, TouchIdCounterWrapsWithoutHandingOutZero)
{
    int32_t id = 0;
    // The counter is advanced before it is handed out, so the seed is the last id used. It is
    // stored unsigned, which makes the step from INT32_MAX to INT32_MIN well defined.
    input.SetNextTouchIdForTests(INT32_MAX);
    ASSERT_TRUE(input.AllocateTouch(&touchTags[0], id));
    EXPECT_EQ(INT32_MIN, id);
    input.SetNextTouchIdForTests(-2);
    ASSERT_TRUE(input.AllocateTouch(&touchTags[1], id));
    EXPECT_EQ(-1, id);
    // The step from -1 lands on 0, which is skipped, so the next id is 1.
    ASSERT_TRUE(input.AllocateTouch(&touchTags[2], id));
    EXPECT_EQ(1, id);
}

TEST_F(NewInputTest, KeysSetTheirBit_UnmappedKeysChangeNothing)
{
    input.ProcessKeyEvent('a', true);
    auto events = Drain();
    ASSERT_EQ(1u, events.size());
    ASSERT_EQ(40u, events[0].size());
    EXPECT_EQ(uint32_t(iphone::kFormatKeyboard), At<uint32_t>(events[0], 20));
    std::vector<uint8_t> bits(events[0].begin() + 24, events[0].end());
    std::vector<uint8_t> expected(16, 0);
    // Key 15 is byte 15 / 8 = 1, bit 15 % 8 = 7, which gives 0x80.
    expected[1] = 0x80;  // new-input key 15
    EXPECT_EQ(expected, bits);

    // 311 and -5 lie just outside the 0-310 range of the key map and must be rejected before
    // indexing it; the others are in range but have no mapping. 'a' is still held here, and even
    // so no event is queued.
    for (int unmapped : {46, 0, 311, -5, 127})
    {
        input.ProcessKeyEvent(unmapped, true);
        EXPECT_TRUE(Drain().empty()) << unmapped;
    }
    input.ProcessKeyEvent(StringToKey("[9]"), true);
    input.ProcessKeyEvent('a', false);
    events = Drain();
    ASSERT_EQ(2u, events.size());
    // Key 93 is byte 11, bit 5, or 0x20. Each event carries the whole key state, so the second one
    // shows [9] still down along with the release of 'a'.
    EXPECT_EQ(0x20, events[1][24 + 11]) << "[9] is key 93, and a is up again";
    EXPECT_EQ(0, events[1][24 + 1]);
}

TEST_F(NewInputTest, KeyCommandCharactersBecomeTextEventsInOrder)
{
    const uint16_t units[] = {'h', 'i'};
    input.ProcessKeyboardCommand(units, 2);
    const auto& events = Drain();
    ASSERT_EQ(2u, events.size());
    for (size_t i = 0; i < 2; ++i)
    {
        ASSERT_EQ(24u, events[i].size());
        EXPECT_EQ(0, std::memcmp(events[i].data(), "TXET", 4));
        // Device 7 is the hardware keyboard; text committed from the on-screen keyboard carries id
        // 10 instead.
        EXPECT_EQ(7u, At<uint16_t>(events[i], 6));
        EXPECT_EQ(uint32_t(units[i]), At<uint32_t>(events[i], 20));
    }
}

TEST_F(NewInputTest, CompositionCommitsOnDoneOnly)
{
    // Three UTF-8 bytes decode to two UTF-16 units. The event is 152 bytes whatever the text
    // length: a 20-byte header, a 4-byte count and room for 64 units.
    input.ScreenKeyboardOnCompositionText(core::string("\xC3\xA9t"));
    auto events = Drain();
    ASSERT_EQ(1u, events.size());
    ASSERT_EQ(152u, events[0].size());
    EXPECT_EQ(2, At<int32_t>(events[0], 20));
    EXPECT_EQ(0xE9u, At<uint16_t>(events[0], 24));
    EXPECT_EQ(uint16_t('t'), At<uint16_t>(events[0], 26));
    input.ScreenKeyboardOnStatusChange(1);
    events = Drain();
    // Done turns the held composition into one text event per unit, with no further composition
    // event.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(0xE9u, At<uint32_t>(events[0], 20));
    EXPECT_EQ(10u, At<uint16_t>(events[0], 6));

    input.ScreenKeyboardOnCompositionText(core::string("ok"));
    input.ScreenKeyboardOnStatusChange(2);
    input.ScreenKeyboardOnStatusChange(1);
    EXPECT_EQ(1u, Drain().size()) << "only the composition event; cancel cleared the text";
}

TEST_F(NewInputTest, LongCompositionIsCutAt64Units)
{
    // The pair would take units 63 and 64, and only indices 0 to 63 exist. Cutting at exactly 64
    // would keep half of it, so the text stops at 63 units and the last slot stays zero.
    std::string text(63, 'x');
    text += "\xF0\x9F\x98\x80";  // one character, two units, across the limit
    text += std::string(40, 'y');
    input.ScreenKeyboardOnCompositionText(core::string(text.c_str()));
    const auto& events = Drain();
    ASSERT_EQ(1u, events.size());
    ASSERT_EQ(152u, events[0].size());
    EXPECT_EQ(63, At<int32_t>(events[0], 20)) << "a surrogate pair is never split";
    EXPECT_EQ(uint16_t('x'), At<uint16_t>(events[0], 24 + 62 * 2));
    EXPECT_EQ(0u, At<uint16_t>(events[0], 24 + 63 * 2));
}

TEST_F(NewInputTest, ControllerEventsAndMissingElements)
{
    iphone::GameControllerElementValue value;
    value.pressed = true;
    value.value = 0.75f;
    input.OnGameControllerElementChanged(&controllerTag, iphone::kElementButtonA, value);
    value = iphone::GameControllerElementValue();
    value.x = 0.5f;
    value.y = -0.25f;
    input.OnGameControllerElementChanged(&controllerTag, iphone::kElementRightThumbstick, value);
    value = iphone::GameControllerElementValue();
    value.up = value.left = true;
    input.OnGameControllerElementChanged(&controllerTag, iphone::kElementDpad, value);
    // Neither this element nor the options button exists on the fixture's pad, so the up and left
    // values still set in the struct have no effect.
    value.pressed = true;
    input.OnGameControllerElementChanged(&controllerTag, iphone::kElementLeftThumbstickButton, value);
    input.OnGameControllerElementChanged(&controllerTag, iphone::kElementButtonOptions, value);
    const auto& events = Drain();
    ASSERT_EQ(3u, events.size()) << "a controller without thumbstick buttons or options sends nothing for them";
    const std::vector<uint8_t>& last = events[2];
    ASSERT_EQ(108u, last.size());
    EXPECT_EQ(uint32_t(iphone::kFormatGameController), At<uint32_t>(last, 20));
    // The last event holds the sum of the three changes: A is bit 12, d-pad up bit 0 and left bit
    // 2. An event that carried only its own change would lack bit 12.
    EXPECT_EQ((1u << 12) | (1u << 0) | (1u << 2), At<uint32_t>(last, 24));
    EXPECT_EQ(0.75f, At<float>(last, 28 + 12 * 4));
    // A d-pad direction reports only pressed or not, so its value is written as 1. The axes begin
    // at 28 + 16 * 4 = 92, which puts the right stick at 100 and 104.
    EXPECT_EQ(1.0f, At<float>(last, 28 + 0 * 4));
    EXPECT_EQ(0.0f, At<float>(last, 92));
    EXPECT_EQ(0.5f, At<float>(last, 100));
    EXPECT_EQ(-0.25f, At<float>(last, 104));
}

TEST_F(NewInputTest, ControllersComeAndGo)
{
    iphone::GameControllerInfo second;
    second.identity = &touchTags[3];
    second.standardProfile = true;
    platform.controllers.push_back(second);
    input.RefreshGameControllers();
    // The second refresh sees the same list and must add nothing, since controllers are matched by
    // identity.
    input.RefreshGameControllers();
    EXPECT_EQ(2u, input.GetGameControllerCount());
    const int secondId = input.GetGameControllerId(&touchTags[3]);
    EXPECT_EQ(11, secondId);
    // Index 10 is the eleventh device, counted from zero. With no vendor name the product becomes
    // "Unknown", and a standard profile gives controllerType 0.
    EXPECT_NE(std::string::npos, std::string(state.registration.GetNewDevice(10).descriptorJson.c_str()).find("\"product\":\"Unknown\""));
    EXPECT_NE(std::string::npos, std::string(state.registration.GetNewDevice(10).descriptorJson.c_str()).find("controllerType\\\":0"));
    platform.controllers.erase(platform.controllers.begin());
    input.RefreshGameControllers();
    const auto& events = Drain();
    // Only the removal of device 1 is queued; adding the second controller put nothing in the
    // event queue.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(uint32_t(kInputEventDeviceRemoved), At<uint32_t>(events[0], 0));
    EXPECT_EQ(1u, At<uint16_t>(events[0], 6));
    EXPECT_EQ(1u, input.GetGameControllerCount());
}

// The commands return 1 when handled and -1 when refused, either for a wrong buffer size or for a
// code the device does not answer.
TEST_F(NewInputTest, SensorCommandsTable)
{
    InputDeviceCallbacks* accel = input.GetDeviceCallbacks(input.GetSensorDeviceId(iphone::kFormatAccelerometer));
    ASSERT_NE(nullptr, accel);
    float frequency = 50.0f;
    EXPECT_EQ(1, accel->IOCTL(iphone::kIOCTLSetSamplingFrequency, &frequency, 4));
    // The command takes hertz and the platform takes seconds: 1 / 50 = 0.02. The read back
    // converts the other way.
    EXPECT_DOUBLE_EQ(0.02, platform.interval[iphone::kStreamAccelerometer]);
    frequency = 0.0f;
    EXPECT_EQ(1, accel->IOCTL(iphone::kIOCTLGetSamplingFrequency, &frequency, 4));
    EXPECT_FLOAT_EQ(50.0f, frequency);
    EXPECT_EQ(-1, accel->IOCTL(iphone::kIOCTLGetSamplingFrequency, &frequency, 8));
    // Starts out true so that the false checked below must have been written by the query.
    bool enabled = true;
    EXPECT_EQ(1, accel->IOCTL(iphone::kIOCTLQueryEnabled, &enabled, 1));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(1, accel->IOCTL(iphone::kIOCTLEnable, nullptr, 0));
    EXPECT_TRUE(platform.running[iphone::kStreamAccelerometer]);
    EXPECT_EQ(1, accel->IOCTL(iphone::kIOCTLQueryEnabled, &enabled, 1));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(-1, accel->IOCTL(iphone::kIOCTLGetKeyboardLayout, &enabled, 1));
    // The three motion devices share one stream.
    InputDeviceCallbacks* gravity = input.GetDeviceCallbacks(input.GetSensorDeviceId(iphone::kFormatGravity));
    EXPECT_EQ(gravity, input.GetDeviceCallbacks(input.GetSensorDeviceId(iphone::kFormatAttitude)));
    EXPECT_EQ(1, gravity->IOCTL(iphone::kIOCTLEnable, nullptr, 0));
    EXPECT_TRUE(platform.running[iphone::kStreamDeviceMotion]);
}

TEST_F(NewInputTest, KeyboardLayoutCommand)
{
    InputDeviceCallbacks* keyboard = input.GetDeviceCallbacks(input.GetScreenKeyboardId());
    ASSERT_NE(nullptr, keyboard);
    input.ScreenKeyboardOnLayoutChange(core::string("en-US"));
    const auto events = Drain();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(uint32_t(kInputEventDeviceConfigChanged), At<uint32_t>(events[0], 0));
    uint8_t buffer[8];
    std::memset(buffer, 0xAA, sizeof(buffer));
    // "en-US" is five units and needs more than the 8 bytes offered, so the call is refused.
    EXPECT_EQ(-1, keyboard->IOCTL(iphone::kIOCTLGetKeyboardLayout, buffer, 8));
    // The name must be shorter than half the buffer less one.
    input.ScreenKeyboardOnLayoutChange(core::string("deu"));
    // "deu" is refused although 2 + 3 * 2 = 8 bytes would just hold it: the limit also reserves
    // one unit, so 8 bytes allow at most two characters.
    EXPECT_EQ(-1, keyboard->IOCTL(iphone::kIOCTLGetKeyboardLayout, buffer, 8));
    input.ScreenKeyboardOnLayoutChange(core::string("fr"));
    EXPECT_EQ(1, keyboard->IOCTL(iphone::kIOCTLGetKeyboardLayout, buffer, 8));
    // The length counts units, not bytes. The 0xAA fill shows that the last two bytes are left
    // untouched, so a reader must go by the length and not look for a terminator.
    const uint8_t expected[] = {2, 0, 'f', 0, 'r', 0, 0xAA, 0xAA};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 8));
    EXPECT_EQ(-1, keyboard->IOCTL(iphone::kIOCTLEnable, nullptr, 0));
}

TEST_F(NewInputTest, SensorSamplesAreByteExact)
{
    input.OnAccelerometerSample(0.5f, -1.0f, 0.25f, 999.0);
    const float user[3] = {1, 2, 3};
    const float attitude[4] = {0, 0, 0, 1};
    const float gravity[3] = {0, -1, 0};
    input.OnDeviceMotionSample(user, attitude, gravity, 999.0);
    const auto& events = Drain();
    ASSERT_EQ(4u, events.size());
    ASSERT_EQ(36u, events[0].size());
    EXPECT_EQ(uint32_t(iphone::kFormatAccelerometer), At<uint32_t>(events[0], 20));
    EXPECT_EQ(0.5f, At<float>(events[0], 24));
    EXPECT_EQ(-1.0f, At<float>(events[0], 28));
    EXPECT_EQ(0.25f, At<float>(events[0], 32));
    // One motion sample becomes three events in this order, which is the reverse of the order in
    // which the three devices were registered.
    const uint32_t order[] = {iphone::kFormatLinearAcceleration, iphone::kFormatAttitude, iphone::kFormatGravity};
    const size_t sizes[] = {36, 40, 36};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(order[i], At<uint32_t>(events[i + 1], 20));
        EXPECT_EQ(sizes[i], events[i + 1].size());
        EXPECT_EQ(At<double>(events[1], 8), At<double>(events[i + 1], 8)) << "one time for all three";
    }
    // Offset 36 is the fourth component of the attitude, the only one set to 1.
    EXPECT_EQ(1.0f, At<float>(events[2], 36));
}

TEST_F(NewInputTest, PenStateFollowsTheStylus)
{
    iphone::HostTouch pen = Touch(&touchTags[0], iphone::kTouchBegan, 0.0f, 0.0f);
    // The touch type sends it to the pen, device 9, and not to the touchscreen: two touches give
    // two events in total.
    pen.type = iphone::kTouchStylus;
    pen.force = 2.0f;
    pen.maximumPossibleForce = 4.0f;
    input.ProcessTouches(&pen, 1);
    pen.phase = iphone::kTouchEnded;
    pen.maximumPossibleForce = 0.0f;
    input.ProcessTouches(&pen, 1);
    const auto& events = Drain();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(60u, events[0].size());
    EXPECT_EQ(9u, At<uint16_t>(events[0], 6));
    EXPECT_EQ(uint32_t(iphone::kFormatPen), At<uint32_t>(events[0], 20));
    EXPECT_EQ(600.0f, At<float>(events[0], 28));
    EXPECT_EQ(1.0f, At<float>(events[0], 40)) << "tilt of a pen lying flat along x";
    // Pressure is force over maximum force: 2 / 4 = 0.5.
    EXPECT_EQ(0.5f, At<float>(events[0], 48));
    EXPECT_EQ(1u, At<uint16_t>(events[0], 56));
    EXPECT_EQ(0u, At<uint16_t>(events[1], 56));
    EXPECT_EQ(0.0f, At<float>(events[1], 48)) << "no maximum force: no pressure, not a division by zero";
}

TEST_F(NewInputTest, CloseRemovesTheSensors)
{
    input.Close();
    const auto& events = Drain();
    ASSERT_EQ(5u, events.size()) << "controllers, keyboards and the touchscreen stay registered";
    for (const auto& e : events)
        EXPECT_EQ(uint32_t(kInputEventDeviceRemoved), At<uint32_t>(e, 0));
    EXPECT_TRUE(state.events.IsShutdown());
    EXPECT_EQ(1u, state.registration.GetCallbacksCount()) << "the on-screen keyboard stays";
}
} // namespace NewInputTestsFile
