/*
 * Turns the iOS host's touches, stylus, keys, text, game controllers and motion samples into input
 * system devices and queued events. Open registers the devices with the shared input state, and
 * the ids it hands back are written into the event records, so a device has to be reported before
 * its events are queued. The pen, keyboard, controller and sensor records live on between events
 * and are queued whole after each change, while touches and text build a new event each time. Host
 * timestamps are moved to the engine's clock on the way. Close takes the sensors and controllers
 * down before the input state they report to.
 */
#include "PlatformDependent/iPhonePlayer/NewInput/NewInput.h"
#include "Modules/JSONSerialize/Public/JSONWrite.h"
#include "Runtime/Logging/LogAssert.h"

#include <utf8.h>

#include <cmath>
#include <cstring>

namespace iphone
{
    namespace
    {
        // The process-wide instance, made by CreateNewInput from s_Platform and the shared input
        // system state.
        NewInput* s_NewInput = nullptr;
        NewInputPlatform* s_Platform = nullptr;

        // The product name tells apart devices of the same type, such as the on-screen keyboard
        // and the plain one, which both report "Keyboard".
        InputDeviceDescriptor Descriptor(const char* type, const char* product = "")
        {
            InputDeviceDescriptor descriptor;
            descriptor.interfaceName = "iOS";
            descriptor.type = type;
            descriptor.product = product;
            return descriptor;
        }

        // UTF-16 units of UTF-8 text; false for invalid UTF-8.
        bool ToUTF16(const core::string& text, dynamic_array<uint16_t>& units)
        {
            units.clear();
            const char* it = text.data();
            const char* end = it + text.size();
            // Checked up front because the unchecked decoder below would read past the end on a
            // truncated sequence. On failure units is left empty.
            if (!utf8::is_valid(it, end))
                return false;
            while (it != end)
            {
                const uint32_t codePoint = utf8::unchecked::next(it);
                if (codePoint >= 0x10000)
                {
                    // A code point above the 16-bit range becomes a surrogate pair: 0x1F600 less
                    // 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten
                    // bits 0x200 give 0xDE00.
                    units.push_back(uint16_t(0xD800 + ((codePoint - 0x10000) >> 10)));
                    units.push_back(uint16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
                }
                else
                    units.push_back(uint16_t(codePoint));
            }
            return true;
        }
    }

    // The accelerometer and the gyroscope: one device, one stream.
    class NewInput::SensorDevice : public InputDeviceCallbacks
    {
    public:
        // Registers the device and prepares its record but does not start the stream: samples are
        // asked for only when an enable IOCTL arrives.
        SensorDevice(NewInput& owner, MotionStream stream, const char* type, uint32_t format) : m_Owner(owner), m_Stream(stream)
        {
            m_Id = owner.m_State.ReportNewDevice(Descriptor(type), this);
            // Needs the id from the line above. The record stores it in 16 bits, so device ids
            // must fit that range.
            m_Record.Init(format, uint16_t(m_Id), 0.0);
        }
        // Reports the removal and stops the stream through the owner, so the owner's input state
        // and platform must still be usable when a sensor is deleted.
        ~SensorDevice() override
        {
            m_Owner.m_State.ReportDeviceRemoved(m_Id, -1.0);
            m_Owner.m_Platform.StopMotionUpdates(m_Stream);
        }
        int IOCTL(int code, void* buffer, int size) override { return HandleSensorIOCTL(m_Owner.m_Platform, m_Stream, m_Active, code, buffer, size); }

        // Static and given the stream and flag by the caller, so that MotionDevice can answer the
        // same codes. It returns 1 when the request was carried out and -1 for an unknown code, a
        // null buffer or a size that does not match exactly.
        static int HandleSensorIOCTL(NewInputPlatform& platform, MotionStream stream, bool& active, int code, void* buffer, int size)
        {
            switch (code)
            {
                case kIOCTLEnable:
                    platform.StartMotionUpdates(stream);
                    active = true;
                    return 1;
                case kIOCTLDisable:
                    platform.StopMotionUpdates(stream);
                    active = false;
                    return 1;
                case kIOCTLQueryEnabled:
                    if (size != 1 || buffer == nullptr)
                        return -1;
                    *static_cast<bool*>(buffer) = active;
                    return 1;
                case kIOCTLGetSamplingFrequency:
                {
                    if (size != 4 || buffer == nullptr)
                        return -1;
                    // The platform works in seconds between samples and the caller in samples per
                    // second: an interval of 0.02 is reported as 50. An interval of 0 is reported
                    // as 0 rather than divided by.
                    const double interval = platform.GetMotionUpdateInterval(stream);
                    const float frequency = interval > 0.0 ? float(1.0 / interval) : 0.0f;
                    // Copied as bytes, since the caller's buffer need not be aligned for a float.
                    std::memcpy(buffer, &frequency, 4);
                    return 1;
                }
                case kIOCTLSetSamplingFrequency:
                {
                    if (size != 4 || buffer == nullptr)
                        return -1;
                    float frequency;
                    std::memcpy(&frequency, buffer, 4);
                    // Written as a negated test so that NaN is refused together with zero and
                    // negative rates.
                    if (!(frequency > 0.0f))
                        return -1;
                    platform.SetMotionUpdateInterval(stream, 1.0 / double(frequency));
                    return 1;
                }
                default:
                    return -1;
            }
        }

        // Reuses the one record: the header's format and device id stay as the constructor set
        // them, and only the time and the three values change per sample.
        void Queue(float x, float y, float z, double time)
        {
            m_Record.header.time = time;
            m_Record.state.value[0] = x;
            m_Record.state.value[1] = y;
            m_Record.state.value[2] = z;
            m_Owner.m_State.events.QueueEvent(m_Record);
        }
        int GetId() const { return m_Id; }

    private:
        NewInput& m_Owner;
        MotionStream m_Stream;
        bool m_Active = false;
        int m_Id;
        StateInputEventData<Vector3InputState> m_Record;
    };

    // Device motion: gravity, attitude and linear acceleration on one stream.
    class NewInput::MotionDevice : public InputDeviceCallbacks
    {
    public:
        // Reports three devices that share this object as their callbacks, then gives each record
        // its own device id.
        explicit MotionDevice(NewInput& owner) : m_Owner(owner)
        {
            m_GravityId = owner.m_State.ReportNewDevice(Descriptor("Gravity"), this);
            m_AttitudeId = owner.m_State.ReportNewDevice(Descriptor("Attitude"), this);
            m_LinearId = owner.m_State.ReportNewDevice(Descriptor("LinearAcceleration"), this);
            m_Gravity.Init(kFormatGravity, uint16_t(m_GravityId), 0.0);
            m_Attitude.Init(kFormatAttitude, uint16_t(m_AttitudeId), 0.0);
            m_Linear.Init(kFormatLinearAcceleration, uint16_t(m_LinearId), 0.0);
        }
        ~MotionDevice() override
        {
            m_Owner.m_State.ReportDeviceRemoved(m_GravityId, -1.0);
            m_Owner.m_State.ReportDeviceRemoved(m_AttitudeId, -1.0);
            m_Owner.m_State.ReportDeviceRemoved(m_LinearId, -1.0);
            m_Owner.m_Platform.StopMotionUpdates(kStreamDeviceMotion);
        }
        // One flag and one stream serve all three devices, so enabling, disabling or changing the
        // rate through one of them applies to the other two as well.
        int IOCTL(int code, void* buffer, int size) override
        {
            return SensorDevice::HandleSensorIOCTL(m_Owner.m_Platform, kStreamDeviceMotion, m_Active, code, buffer, size);
        }
        // Splits one motion sample into three events with the same time, so a reader can match
        // gravity, attitude and linear acceleration. The copy sizes come from the records: user
        // and gravity must hold three floats, attitude four.
        void Queue(const float user[3], const float attitude[4], const float gravity[3], double time)
        {
            m_Linear.header.time = m_Attitude.header.time = m_Gravity.header.time = time;
            std::memcpy(m_Linear.state.value, user, sizeof(m_Linear.state.value));
            std::memcpy(m_Attitude.state.value, attitude, sizeof(m_Attitude.state.value));
            std::memcpy(m_Gravity.state.value, gravity, sizeof(m_Gravity.state.value));
            m_Owner.m_State.events.QueueEvent(m_Linear);
            m_Owner.m_State.events.QueueEvent(m_Attitude);
            m_Owner.m_State.events.QueueEvent(m_Gravity);
        }

        int m_GravityId, m_AttitudeId, m_LinearId;

    private:
        NewInput& m_Owner;
        bool m_Active = false;
        StateInputEventData<Vector3InputState> m_Gravity;
        StateInputEventData<QuaternionInputState> m_Attitude;
        StateInputEventData<Vector3InputState> m_Linear;
    };

    // The on-screen keyboard answers KBLT with its layout name.
    class NewInput::KeyboardCallbacks : public InputDeviceCallbacks
    {
    public:
        explicit KeyboardCallbacks(NewInput& owner) : m_Owner(owner) {}
        // Writes a 16-bit count of UTF-16 units followed by the units, with no terminator. It
        // returns -1 for other codes, for a buffer that is too small and for a layout name that is
        // not valid UTF-8.
        int IOCTL(int code, void* buffer, int size) override
        {
            if (code != kIOCTLGetKeyboardLayout || buffer == nullptr || size < 2)
                return -1;
            // The room is checked from the byte count before converting: "en-US" has 5 bytes, so
            // size / 2 - 1 must be at least 6 and the buffer at least 14 bytes, of which 12 are
            // written.
            const core::string& layout = m_Owner.m_KeyboardLayout;
            // Every UTF-8 byte may become a unit: the name fits behind the
            // length whatever it holds.
            if (int64_t(layout.size()) >= int64_t(size) / 2 - 1)
                return -1;
            dynamic_array<uint16_t> units(kMemTempAlloc);
            if (!ToUTF16(layout, units))
                return -1;
            uint8_t* bytes = static_cast<uint8_t*>(buffer);
            const uint16_t length = uint16_t(units.size());
            std::memcpy(bytes, &length, 2);
            // An empty name writes just the zero count; the test avoids copying from an empty
            // array, whose data pointer may be null.
            if (!units.empty())
                std::memcpy(bytes + 2, units.data(), units.size() * 2);
            return 1;
        }

    private:
        NewInput& m_Owner;
    };

    // The pen and keyboard records start with device id 0, and are set up again with the real id
    // once the device has been reported.
    NewInput::NewInput(InputSystemState& state, NewInputPlatform& platform)
        : m_State(state), m_Platform(platform), m_Controllers(kMemInput)
    {
        m_PenState.Init(kFormatPen, 0, 0.0);
        m_KeyboardState.Init(kFormatKeyboard, 0, 0.0);
    }

    // Repeats the two shutdown steps for an instance that was never closed; after Close they find
    // nothing left to do. The keyboard callbacks are released only here, so they outlast Close.
    NewInput::~NewInput()
    {
        ShutdownSensors();
        ShutdownGameControllers();
        if (m_KeyboardCallbacks != nullptr)
            ZELTO_DELETE(m_KeyboardCallbacks, kMemInput);
    }

    bool NewInput::Open()
    {
        // Comes first because each later step reports devices into this state.
        m_State.Initialize();
        InitializeGameControllers();
        InitializeSensors();
        InitializeKeyboard();
        m_TouchscreenId = m_State.ReportNewDevice(Descriptor("Touchscreen"), nullptr);
        // AllocateTouch counts up before it hands out a number, so the first touch after opening
        // gets id 1.
        m_NextTouchId = 0;
        if (IsStylusTouchSupported())
            CreateStylusDevice();
        InitializeOnScreenKeyboard();
        return true;
    }

    void NewInput::Close()
    {
        // Deleting a sensor reports its removal to m_State, so this has to come before
        // m_State.Shutdown.
        ShutdownSensors();
        ShutdownGameControllers();
        m_State.Shutdown();
    }

    // Keeps the event's age and applies it to the engine's clock: with an uptime of 1000.00, an
    // event stamped 999.98 is 0.02 seconds old, so at engine time 50.00 it becomes 49.98.
    double NewInput::iOSEventTimeToZeltoTime(double iosTime) const
    {
        return GetInputEventTimeNow() - (m_Platform.GetSystemUptime() - iosTime);
    }

    // Touches ------------------------------------------------------------

    bool NewInput::AllocateTouch(const void* touch, int32_t& id)
    {
        // The host's touch object is the key, so a touch must be freed when it ends before the
        // same address can stand for a new one. A repeated begin leaves the id it already has.
        if (m_TouchMap.count(touch) != 0)
        {
            ErrorString("Touch was already allocated");
            return false;
        }
        // Unsigned arithmetic: the counter wraps into the negative ids without
        // overflowing, and 0 is skipped.
        m_NextTouchId = m_NextTouchId == 0xFFFFFFFFu ? 1u : m_NextTouchId + 1u;
        id = int32_t(m_NextTouchId);
        m_TouchMap[touch] = id;
        return true;
    }

    // Says nothing when the touch is unknown, unlike AllocateTouch and FreeTouch: ProcessTouches
    // expects this case and starts the touch instead.
    bool NewInput::FindTouch(const void* touch, int32_t& id) const
    {
        auto it = m_TouchMap.find(touch);
        if (it == m_TouchMap.end())
            return false;
        id = it->second;
        return true;
    }

    // Hands back the id while dropping the entry, because the final ended or cancelled event still
    // has to carry it.
    bool NewInput::FreeTouch(const void* touch, int32_t& id)
    {
        auto it = m_TouchMap.find(touch);
        if (it == m_TouchMap.end())
        {
            ErrorString("Touch was already deallocated");
            return false;
        }
        id = it->second;
        m_TouchMap.erase(it);
        return true;
    }

    // Sends one event per finger or indirect touch and passes stylus touches on to the pen device.
    // The phases written are 1 for a begin, 2 for moved or stationary, 3 for ended and 4 for
    // cancelled; a touch whose id step fails sends nothing.
    void NewInput::ProcessTouches(const HostTouch* touches, int count)
    {
        for (int t = 0; t < count && touches != nullptr; ++t)
        {
            const HostTouch& touch = touches[t];
            // Taken out before the id handling, so a stylus never uses up a touch id or appears on
            // the touchscreen device.
            if (touch.type == kTouchStylus)
            {
                ProcessStylus(touch);
                continue;
            }
            int32_t id = 0;
            uint8_t phase;
            bool ok;
            switch (touch.phase)
            {
                case kTouchBegan:
                    ok = AllocateTouch(touch.identity, id);
                    phase = 1;
                    break;
                case kTouchMoved:
                case kTouchStationary:
                    phase = 2;
                    ok = FindTouch(touch.identity, id);
                    if (!ok)
                    {
                        // A move for a touch whose begin was not seen is turned into a begin: it
                        // gets a new id and phase 1, so readers do not meet an id that never
                        // started.
                        ok = AllocateTouch(touch.identity, id);
                        phase = 1;
                    }
                    break;
                case kTouchEnded:
                    ok = FreeTouch(touch.identity, id);
                    phase = 3;
                    break;
                case kTouchCancelled:
                    ok = FreeTouch(touch.identity, id);
                    phase = 4;
                    break;
                default:
                    ErrorStringMsg("Unknown touch event: %d", int(touch.phase));
                    // Inside the switch this continues the loop over the touches, so neither the
                    // unset phase nor the unset ok is read.
                    continue;
            }
            if (!ok)
                continue;
            StateInputEventData<TouchInputState> event;
            event.Init(kFormatTouch, uint16_t(m_TouchscreenId), iOSEventTimeToZeltoTime(touch.timestamp));
            event.state.touchId = id;
            const TouchPoint position = AdaptTouchPosition(touch.location, GetEngineView());
            event.state.position[0] = position.x;
            event.state.position[1] = position.y;
            event.state.flags = touch.type == kTouchIndirect ? 1 : 0;
            // Without force support a touch counts as full pressure, not as none.
            event.state.pressure = IsForceTouchSupported() ? touch.force : 1.0f;
            event.state.radius[0] = event.state.radius[1] = touch.majorRadius;
            event.state.phase = phase;
            m_State.events.QueueEvent(event);
        }
    }

    // Called from Open when a stylus is supported, or on the first stylus touch if one arrives
    // anyway. Setting up the record again also clears its earlier buttons and position.
    void NewInput::CreateStylusDevice()
    {
        m_PenId = m_State.ReportNewDevice(Descriptor("Pen"), nullptr);
        m_PenState.Init(kFormatPen, uint16_t(m_PenId), 0.0);
    }

    // Updates the lasting pen record and queues it whole, so the button bits this touch does not
    // change are sent as they were.
    void NewInput::ProcessStylus(const HostTouch& touch)
    {
        // An id of 0 means no pen was reported yet. The device is made now so that the event below
        // has an owner.
        if (m_PenId == 0)
        {
            ErrorString("Received stylus event from a device which shouldn't have supported it. Check IsStylusTouchSupported implementation");
            CreateStylusDevice();
        }
        PenInputState& pen = m_PenState.state;
        switch (touch.phase)
        {
            case kTouchBegan:
            case kTouchMoved:
            case kTouchStationary:
                // Bit 0 is held from the begin until the touch ends or is cancelled. An unknown
                // phase leaves it as it was, yet the new position is still sent.
                pen.buttons |= 1u;
                break;
            case kTouchEnded:
            case kTouchCancelled:
                pen.buttons &= uint16_t(~1u);
                break;
            default:
                ErrorStringMsg("Unknown stylus event: %d", int(touch.phase));
                break;
        }
        const TouchPoint position = AdaptTouchPosition(touch.location, GetEngineView());
        pen.position[0] = position.x;
        pen.position[1] = position.y;
        // The pen's direction projected onto the screen: held upright, the altitude is a quarter
        // turn, its cosine 0 and the tilt (0, 0); lying flat, the tilt has length 1 and points
        // along the azimuth.
        pen.tilt[0] = std::cos(touch.altitudeAngle) * std::cos(touch.azimuthAngle);
        pen.tilt[1] = std::cos(touch.altitudeAngle) * std::sin(touch.azimuthAngle);
        // Scaled to the device's own maximum, so a force of 1 out of 4 gives 0.25. A maximum of 0
        // gives 0 instead of a division by zero.
        pen.pressure = touch.maximumPossibleForce > 0.0f ? touch.force / touch.maximumPossibleForce : 0.0f;
        m_PenState.header.time = iOSEventTimeToZeltoTime(touch.timestamp);
        m_State.events.QueueEvent(m_PenState);
    }

    // Keyboards ----------------------------------------------------------

    void NewInput::InitializeKeyboard()
    {
        // Zero means unmapped, so each code that is not filled in below is ignored by
        // ProcessKeyEvent.
        std::memset(m_KeyMap, 0, sizeof(m_KeyMap));
        // Pairs of engine key code and input system key for the codes that do not form a run. An
        // engine code added here must not exceed kMaxEngineKeyCode.
        const int32_t pairs[][2] = {
            {32, 1}, {13, 2}, {9, 3}, {96, 4}, {39, 5}, {59, 6}, {44, 8}, {47, 9}, {92, 10}, {93, 11}, {91, 12},
            {45, 13}, {61, 14}, {48, 50}, {304, 51}, {308, 53}, {306, 55}, {310, 57}, {27, 60}, {276, 61},
            {275, 62}, {273, 63}, {274, 64}, {8, 65}, {301, 72}, {271, 77}, {267, 78}, {268, 79}, {270, 80},
            {269, 81}, {266, 82}, {272, 83},
        };
        for (const auto& pair : pairs)
            m_KeyMap[pair[0]] = pair[1];
        // The letters are consecutive on both sides: 97 ('a') maps to 15 and 122 ('z') to 40.
        for (int i = 0; i < 26; ++i)
            m_KeyMap[97 + i] = 15 + i;
        // Codes 49 to 57 ('1' to '9') map to 41 to 49. The digit 0 comes after 9 in the target
        // order, so its pair, 48 to 50, is in the table above.
        for (int i = 0; i < 9; ++i)
            m_KeyMap[49 + i] = 41 + i;
        for (int i = 0; i < 10; ++i)
            m_KeyMap[256 + i] = 84 + i;
        m_KeyboardId = m_State.ReportNewDevice(Descriptor("Keyboard"), nullptr);
        m_KeyboardState.Init(kFormatKeyboard, uint16_t(m_KeyboardId), 0.0);
    }

    // Returns 0 both for a code outside the table and for one without a mapping.
    int NewInput::MapKey(int engineKeyCode) const
    {
        return engineKeyCode >= 0 && engineKeyCode <= kMaxEngineKeyCode ? m_KeyMap[engineKeyCode] : 0;
    }

    // Keeps one bit per key in the keyboard record and queues the whole record, so each event also
    // carries the other keys still held.
    void NewInput::ProcessKeyEvent(int keyCode, bool pressed)
    {
        const int key = MapKey(keyCode);
        // An unmapped key has no bit of its own: it changes nothing.
        if (key <= 0 || key >= 128)
            return;
        m_KeyboardState.header.time = Now();
        // Key 17 lives in byte 2, bit 1 (17 / 8 = 2, 17 % 8 = 1). The range check above keeps the
        // byte index within 0 to 15.
        uint8_t& byte = m_KeyboardState.state.keys[key / 8];
        if (pressed)
            byte = uint8_t(byte | (1u << (key % 8)));
        else
            byte = uint8_t(byte & ~(1u << (key % 8)));
        m_State.events.QueueEvent(m_KeyboardState);
    }

    // Carries a single UTF-16 unit, so a character above 0xFFFF takes two calls, the high
    // surrogate first.
    void NewInput::QueueText(uint16_t unit)
    {
        TextInputEventData event;
        event.header.Init(kInputEventText, uint16_t(sizeof(event)), uint16_t(m_KeyboardId), Now());
        event.character = unit;
        m_State.events.QueueEvent(event);
    }

    // Sends the units as text events in order, all with one time. The key bits are neither changed
    // nor queued; a null or empty input sends nothing.
    void NewInput::ProcessKeyboardCommand(const uint16_t* units, int count)
    {
        const double now = Now();
        m_KeyboardState.header.time = now;
        for (int i = 0; i < count && units != nullptr; ++i)
        {
            TextInputEventData event;
            event.header.Init(kInputEventText, uint16_t(sizeof(event)), uint16_t(m_KeyboardId), now);
            event.character = units[i];
            m_State.events.QueueEvent(event);
        }
    }

    void NewInput::InitializeOnScreenKeyboard()
    {
        // The callbacks object survives Close, so opening again reuses it instead of making a
        // second one.
        if (m_KeyboardCallbacks == nullptr)
            m_KeyboardCallbacks = ZELTO_NEW(KeyboardCallbacks, kMemInput)(*this);
        m_ScreenKeyboardId = m_State.ReportNewDevice(Descriptor("Keyboard", "On-Screen Keyboard"), m_KeyboardCallbacks);
    }

    // Sends the text being composed as an IME event and remembers it, because
    // ScreenKeyboardOnStatusChange may later send it as typed text. An empty text is still sent,
    // with length 0.
    void NewInput::ScreenKeyboardOnCompositionText(const core::string& text)
    {
        if (m_ScreenKeyboardId == -1)
            return;
        // Stored before the conversion, so text that is not valid UTF-8 replaces the old
        // composition even though no event goes out.
        m_Composition = text;
        dynamic_array<uint16_t> units(kMemTempAlloc);
        if (!ToUTF16(text, units))
            return;
        // The event holds 64 units; a longer composition is cut there, never
        // between the halves of a surrogate pair.
        size_t count = units.size();
        if (count > IMECompositionEventData::kMaxUnits)
        {
            count = IMECompositionEventData::kMaxUnits;
            // If the last unit that fits is a high surrogate, its partner would be cut off, so 63
            // units are sent instead of 64.
            if (units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF)
                --count;
        }
        IMECompositionEventData event;
        // The event is queued as a whole, so the units beyond length are zeroed rather than left
        // with stack contents.
        std::memset(&event, 0, sizeof(event));
        event.header.Init(kInputEventIMEComposition, uint16_t(sizeof(event)), uint16_t(m_ScreenKeyboardId), Now());
        event.length = int32_t(count);
        if (count != 0)
            std::memcpy(event.units, units.data(), count * sizeof(uint16_t));
        m_State.events.QueueEvent(event);
    }

    // Status 1 sends the remembered composition as text events on the on-screen keyboard's device;
    // 0, 2 and 3 drop it. Other values do nothing, and status 1 itself leaves the composition
    // stored.
    void NewInput::ScreenKeyboardOnStatusChange(int status)
    {
        if (status == 1)
        {
            dynamic_array<uint16_t> units(kMemTempAlloc);
            if (!ToUTF16(m_Composition, units))
                return;
            const double now = Now();
            for (uint16_t unit : units)
            {
                TextInputEventData event;
                event.header.Init(kInputEventText, uint16_t(sizeof(event)), uint16_t(m_ScreenKeyboardId), now);
                event.character = unit;
                m_State.events.QueueEvent(event);
            }
        }
        else if (status == 0 || status == 2 || status == 3)
            m_Composition.clear();
    }

    // The name is stored before the change is reported, so a layout query made in answer to the
    // report gets the new name.
    void NewInput::ScreenKeyboardOnLayoutChange(const core::string& layout)
    {
        m_KeyboardLayout = layout;
        m_State.ReportDeviceConfigurationChanged(m_ScreenKeyboardId, Now());
    }

    // Game controllers ---------------------------------------------------

    void NewInput::InitializeGameControllers()
    {
        // Without the framework this flag stays false and RefreshGameControllers returns at once,
        // so no controller is ever reported.
        m_ControllerFrameworkLoaded = m_Platform.LoadGameControllerFramework();
        RefreshGameControllers();
    }

    void NewInput::ShutdownGameControllers()
    {
        // The notifications stop; controllers stay registered until refreshed.
        for (GameControllerData*& data : m_Controllers)
            ZELTO_DELETE(data, kMemInput);
        m_Controllers.clear();
    }

    // Brings the registered controllers in line with the connected ones by mark and sweep. If A
    // and B are registered and B and C connected, B is kept with its id and state, C is added and
    // A is removed.
    void NewInput::RefreshGameControllers()
    {
        if (!m_ControllerFrameworkLoaded)
            return;
        for (GameControllerData* data : m_Controllers)
            data->seen = false;
        dynamic_array<GameControllerInfo> connected(kMemInput);
        m_Platform.GetConnectedControllers(connected);
        for (const GameControllerInfo& info : connected)
        {
            bool known = false;
            for (GameControllerData* data : m_Controllers)
                if (data->info.identity == info.identity)
                {
                    data->seen = true;
                    known = true;
                    break;
                }
            if (known)
                continue;
            // The vendor name becomes the product, with "Unknown" in place of an empty one.
            InputDeviceDescriptor descriptor = Descriptor("iOSGameController", info.vendorName.empty() ? "Unknown" : info.vendorName.c_str());
            JSONWrite capabilities;
            // Travels in the device's capabilities as JSON: 1 for the extended profile, 0 for the
            // others.
            int32_t controllerType = info.extendedProfile ? 1 : 0;
            capabilities.Transfer(controllerType, "controllerType");
            capabilities.OutputToString(descriptor.capabilities, false);
            GameControllerData* data = ZELTO_NEW(GameControllerData, kMemInput)();
            // Set before SetEventHandlers, which chooses the element mappings from the profile and
            // button flags in info.
            data->info = info;
            data->deviceId = m_State.ReportNewDevice(descriptor, nullptr);
            data->state.Init(kFormatGameController, uint16_t(data->deviceId), 0.0);
            // A new controller is marked too, otherwise the sweep below would remove it again in
            // the same call.
            data->seen = true;
            SetEventHandlers(*data);
            m_Controllers.push_back(data);
        }
        for (size_t i = 0; i < m_Controllers.size();)
        {
            GameControllerData* data = m_Controllers[i];
            if (data->seen)
            {
                ++i;
                continue;
            }
            // Reported while data still exists, as the device id is read from it.
            m_State.ReportDeviceRemoved(data->deviceId, -1.0);
            ZELTO_DELETE(data, kMemInput);
            // The index stays put because the erase moves the next controller into this slot.
            m_Controllers.erase(m_Controllers.begin() + i);
        }
    }

    // Fills the table that OnGameControllerElementChanged looks up. Kind -1 is ignored, 0 is a
    // button with its index, 1 is the directional pad and 3 is a thumbstick, where index 4 is the
    // left one and 5 the right.
    void NewInput::SetEventHandlers(GameControllerData& data)
    {
        for (ElementMapping& mapping : data.elements)
            mapping = ElementMapping{-1, 0};
        const GameControllerInfo& info = data.info;
        // A controller with neither profile keeps its whole table at -1: it is registered as a
        // device but its elements send no events.
        if (!info.extendedProfile && !info.standardProfile)
            return;
        data.elements[kElementDpad] = ElementMapping{1, 0};
        data.elements[kElementButtonA] = ElementMapping{0, GameControllerInputState::kA};
        data.elements[kElementButtonX] = ElementMapping{0, GameControllerInputState::kX};
        data.elements[kElementButtonB] = ElementMapping{0, GameControllerInputState::kB};
        data.elements[kElementButtonY] = ElementMapping{0, GameControllerInputState::kY};
        data.elements[kElementLeftShoulder] = ElementMapping{0, GameControllerInputState::kLeftShoulder};
        data.elements[kElementRightShoulder] = ElementMapping{0, GameControllerInputState::kRightShoulder};
        // The standard profile ends with the pad, the four face buttons and the shoulders; sticks,
        // triggers, menu and options need the extended one.
        if (!info.extendedProfile)
            return;
        data.elements[kElementLeftThumbstick] = ElementMapping{3, 4};
        data.elements[kElementRightThumbstick] = ElementMapping{3, 5};
        if (info.hasThumbstickButtons)
        {
            data.elements[kElementLeftThumbstickButton] = ElementMapping{0, GameControllerInputState::kLeftStickButton};
            data.elements[kElementRightThumbstickButton] = ElementMapping{0, GameControllerInputState::kRightStickButton};
        }
        if (info.hasMenuButton)
            data.elements[kElementButtonMenu] = ElementMapping{0, GameControllerInputState::kMenu};
        if (info.hasOptionsButton)
            data.elements[kElementButtonOptions] = ElementMapping{0, GameControllerInputState::kOptions};
        // Triggers are mapped as buttons; their analogue travel still gets through, since
        // setButton stores the value beside the pressed bit.
        data.elements[kElementLeftTrigger] = ElementMapping{0, GameControllerInputState::kLeftTrigger};
        data.elements[kElementRightTrigger] = ElementMapping{0, GameControllerInputState::kRightTrigger};
    }

    // Applies one element's change to the controller's lasting state and queues all of it. A
    // controller not yet picked up by RefreshGameControllers, or an element without a mapping, is
    // ignored.
    void NewInput::OnGameControllerElementChanged(const void* controller, GameControllerElement element, const GameControllerElementValue& value)
    {
        // The element indexes the mapping table below, so a number outside the enum has to stop
        // here.
        if (element < 0 || element >= kElementCount)
            return;
        GameControllerData* data = nullptr;
        for (GameControllerData* candidate : m_Controllers)
            if (candidate->info.identity == controller)
                data = candidate;
        if (data == nullptr)
            return;
        const ElementMapping mapping = data->elements[element];
        if (mapping.kind < 0)
            return;
        GameControllerInputState& state = data->state.state;
        data->state.header.time = Now();
        // Keeps the pressed bit and the analogue value of a button together; updating one without
        // the other would let readers see them disagree.
        auto setButton = [&state](int index, bool pressed, float buttonValue) {
            if (pressed)
                state.buttons |= 1u << index;
            else
                state.buttons &= ~(1u << index);
            state.buttonValues[index] = buttonValue;
        };
        switch (mapping.kind)
        {
            case 0:
                setButton(mapping.index, value.pressed, value.value);
                break;
            case 1:
                // One pad change writes all four directions, so a direction that was let go is
                // cleared in the same event. Each is on or off, hence a value of 1 or 0.
                setButton(GameControllerInputState::kDpadUp, value.up, value.up ? 1.0f : 0.0f);
                setButton(GameControllerInputState::kDpadDown, value.down, value.down ? 1.0f : 0.0f);
                setButton(GameControllerInputState::kDpadLeft, value.left, value.left ? 1.0f : 0.0f);
                setButton(GameControllerInputState::kDpadRight, value.right, value.right ? 1.0f : 0.0f);
                break;
            case 3:
            {
                // The left stick fills axes 0 and 1, the right one axes 2 and 3.
                const int first = mapping.index == 4 ? 0 : 2;
                state.axes[first] = value.x;
                state.axes[first + 1] = value.y;
                break;
            }
            default:
                return;
        }
        m_State.events.QueueEvent(data->state);
    }

    // Returns 0 for a controller that is not registered, the same "no device" value the sensor
    // lookup uses.
    int NewInput::GetGameControllerId(const void* controller) const
    {
        for (const GameControllerData* data : m_Controllers)
            if (data->info.identity == controller)
                return data->deviceId;
        return 0;
    }

    // Sensors ------------------------------------------------------------

    void NewInput::InitializeSensors()
    {
        if (m_Platform.IsMotionStreamAvailable(kStreamAccelerometer))
            m_Accelerometer = ZELTO_NEW(SensorDevice, kMemInput)(*this, kStreamAccelerometer, "Accelerometer", kFormatAccelerometer);
        if (m_Platform.IsMotionStreamAvailable(kStreamGyroscope))
            m_Gyroscope = ZELTO_NEW(SensorDevice, kMemInput)(*this, kStreamGyroscope, "Gyroscope", kFormatGyroscope);
        if (m_Platform.IsMotionStreamAvailable(kStreamDeviceMotion))
            m_Motion = ZELTO_NEW(MotionDevice, kMemInput)(*this);
    }

    // Runs from both Close and the destructor. The second run relies on ZELTO_DELETE having
    // cleared the pointers, which the null tests then skip.
    void NewInput::ShutdownSensors()
    {
        if (m_Accelerometer != nullptr)
            ZELTO_DELETE(m_Accelerometer, kMemInput);
        if (m_Gyroscope != nullptr)
            ZELTO_DELETE(m_Gyroscope, kMemInput);
        if (m_Motion != nullptr)
            ZELTO_DELETE(m_Motion, kMemInput);
    }

    // A sample for a sensor that was not made, or is already shut down, is dropped. The timestamp
    // is on the host's uptime clock and is converted before queuing.
    void NewInput::OnAccelerometerSample(float x, float y, float z, double timestamp)
    {
        if (m_Accelerometer != nullptr)
            m_Accelerometer->Queue(x, y, z, iOSEventTimeToZeltoTime(timestamp));
    }

    void NewInput::OnGyroscopeSample(float x, float y, float z, double timestamp)
    {
        if (m_Gyroscope != nullptr)
            m_Gyroscope->Queue(x, y, z, iOSEventTimeToZeltoTime(timestamp));
    }

    void NewInput::OnDeviceMotionSample(const float userAcceleration[3], const float attitude[4], const float gravity[3], double timestamp)
    {
        if (m_Motion != nullptr)
            m_Motion->Queue(userAcceleration, attitude, gravity, iOSEventTimeToZeltoTime(timestamp));
    }

    // Finds a sensor's device by the format of its state. The gravity, attitude and linear
    // acceleration formats lead to three ids of the one motion device; 0 means the sensor is
    // absent or the format is not a sensor's.
    int NewInput::GetSensorDeviceId(uint32_t stateFormat) const
    {
        switch (stateFormat)
        {
            case kFormatAccelerometer:
                return m_Accelerometer != nullptr ? m_Accelerometer->GetId() : 0;
            case kFormatGyroscope:
                return m_Gyroscope != nullptr ? m_Gyroscope->GetId() : 0;
            case kFormatGravity:
                return m_Motion != nullptr ? m_Motion->m_GravityId : 0;
            case kFormatAttitude:
                return m_Motion != nullptr ? m_Motion->m_AttitudeId : 0;
            case kFormatLinearAcceleration:
                return m_Motion != nullptr ? m_Motion->m_LinearId : 0;
            default:
                return 0;
        }
    }

    // Leads from a device id to the object that answers its IOCTLs. Touchscreen, pen, plain
    // keyboard and controllers were reported without callbacks and give null. The object remains
    // owned by this class.
    InputDeviceCallbacks* NewInput::GetDeviceCallbacks(int deviceId) const
    {
        // The lookups here use 0 for "no device", so it is turned away before it can match an id
        // that was never assigned.
        if (deviceId == 0)
            return nullptr;
        if (m_Accelerometer != nullptr && deviceId == m_Accelerometer->GetId())
            return m_Accelerometer;
        if (m_Gyroscope != nullptr && deviceId == m_Gyroscope->GetId())
            return m_Gyroscope;
        if (m_Motion != nullptr && (deviceId == m_Motion->m_GravityId || deviceId == m_Motion->m_AttitudeId || deviceId == m_Motion->m_LinearId))
            return m_Motion;
        if (deviceId == m_ScreenKeyboardId)
            return m_KeyboardCallbacks;
        return nullptr;
    }

    // Process-wide -------------------------------------------------------

    NewInput* GetNewInput()
    {
        return s_NewInput;
    }

    // Has to be set before CreateNewInput, which does nothing without it. An instance that already
    // exists goes on with the platform it was created with.
    void SetNewInputPlatform(NewInputPlatform* platform)
    {
        s_Platform = platform;
    }

    // A second call keeps the existing instance and its devices.
    void CreateNewInput()
    {
        if (s_NewInput != nullptr || s_Platform == nullptr)
            return;
        // The global is set before Open, so GetNewInput already finds the instance while the
        // devices are being reported.
        s_NewInput = ZELTO_NEW(NewInput, kMemInput)(GetInputSystemState(), *s_Platform);
        s_NewInput->Open();
    }

    void DestroyNewInput()
    {
        if (s_NewInput == nullptr)
            return;
        // Closing first shuts the input state down as well, which the destructor alone does not
        // do.
        s_NewInput->Close();
        ZELTO_DELETE(s_NewInput, kMemInput);
    }
}
