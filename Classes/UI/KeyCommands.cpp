/*
 * Turns key commands into key-down and key-up state for the engine. keyCommands offers the list
 * that createKeyboard builds once, handleCommand maps a fired command to a key code and stamps
 * that code with the current time, and processKeyboard later compares the stamps with the clock
 * and sends the key-ups. The stamp map is the state the last two share, so processKeyboard has to
 * run regularly or keys stay down. The engine functions and the clock are reached through one
 * replaceable table.
 */
#include "Classes/UI/KeyCommands.h"

#include "Classes/UI/Keyboard.h"
#include "Classes/UI/ZeltoView.h"
#include "PlatformDependent/iPhonePlayer/NewInput/NewInput.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"

#include <chrono>
#include <map>

namespace
{
double SteadyNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

zelto::KeyCommandEngineCalls Defaults()
{
    return zelto::KeyCommandEngineCalls{&ZeltoSendKeyboardCommand, &ZeltoSetKeyboardKeyState, &ZeltoStringToKey, &SteadyNow};
}

// The live call table. A function-local static is filled on first use, so it is ready however
// early a caller arrives.
zelto::KeyCommandEngineCalls& KeyCalls()
{
    static zelto::KeyCommandEngineCalls calls = Defaults();
    return calls;
}

// Engine key code -> when it was last pressed or repeated.
std::map<int, double>& GetKeyMap()
{
    static std::map<int, double> map;
    return map;
}

constexpr double kReleaseAfterSeconds = 0.5;
} // namespace

namespace zelto
{
// Fills each null member from the defaults, so the table in use has no null entry and callers need
// no checks. The old table comes back by value, and passing it in again restores it.
KeyCommandEngineCalls SetKeyCommandEngineCalls(const KeyCommandEngineCalls& calls)
{
    const KeyCommandEngineCalls previous = KeyCalls();
    const KeyCommandEngineCalls d = Defaults();
    KeyCalls() = KeyCommandEngineCalls{calls.sendKeyboardCommand ? calls.sendKeyboardCommand : d.sendKeyboardCommand,
                                       calls.setKeyboardKeyState ? calls.setKeyboardKeyState : d.setKeyboardKeyState,
                                       calls.stringToKey ? calls.stringToKey : d.stringToKey, calls.now ? calls.now : d.now};
    return previous;
}

// Sends no key-up for the codes it drops; the engine's own key state is left as it was.
void ResetKeyCommandsForTests()
{
    GetKeyMap().clear();
}
} // namespace zelto

// The lambda runs once, on the first call, and later calls return the same list, so the reference
// stays valid.
const std::vector<uikit::KeyCommand>& ZeltoView::createKeyboard()
{
    static const std::vector<uikit::KeyCommand> commands = [] {
        std::vector<uikit::KeyCommand> list;
        list.reserve(size_t(33 + 36 + 26) + 11);
        auto add = [&](std::u16string input, int64_t flags) { list.push_back(uikit::KeyCommand{std::move(input), flags}); };
        // The two ranges, 32 to 64 and 91 to 126, leave out 65 to 90. Those are the capital
        // letters, which are added below with the Shift flag instead.
        for (char16_t c = 32; c <= 64; ++c)
            add(std::u16string(1, c), 0);
        for (char16_t c = 91; c <= 126; ++c)
            add(std::u16string(1, c), 0);
        add(u"\t", 0);
        add(u"\r", 0);
        add(u"\b", 0);
        add(u"\\", 0);
        for (const char16_t* c = u"1234567890-=*+/.\r"; *c != 0; ++c)
            add(std::u16string(1, *c), uikit::kKeyModifierNumericPad);
        for (char16_t c = u'A'; c <= u'Z'; ++c)
            add(std::u16string(1, c), uikit::kKeyModifierShift);
        add(uikit::KeyInputUpArrow(), 0);
        add(uikit::KeyInputDownArrow(), 0);
        add(uikit::KeyInputLeftArrow(), 0);
        add(uikit::KeyInputRightArrow(), 0);
        add(uikit::KeyInputEscape(), 0);
        // Commands with no input stand for a modifier pressed alone; handleCommand finds their key
        // from the flag.
        for (int64_t flag : {uikit::kKeyModifierAlphaShift, uikit::kKeyModifierShift, uikit::kKeyModifierControl,
                             uikit::kKeyModifierAlternate, uikit::kKeyModifierCommand})
            add(u"", flag);
        return list;
    }();
    return commands;
}

// Instance() creates the delegate if there is none, so merely asking for the commands can do that.
const std::vector<uikit::KeyCommand>& ZeltoView::keyCommands()
{
    static const std::vector<uikit::KeyCommand> none;
    if (KeyboardDelegate::Instance().status() == 0)
        return none;
    return createKeyboard();
}

bool ZeltoView::isValidCodeForButton(int code)
{
    return code >= 1 && code <= 127;
}

void ZeltoView::handleCommand(const uikit::KeyCommand& command)
{
    const zelto::KeyCommandEngineCalls& calls = KeyCalls();
    // Only the low byte of the first unit is kept, and as a signed value, so 0x80 to 0xFF turn
    // negative and fail the range check below. For example 0xE9 becomes -23 and then 0, while 'a'
    // stays 97.
    int code = command.input.empty() ? 0 : int(static_cast<signed char>(command.input[0] & 0xFF));
    calls.sendKeyboardCommand(reinterpret_cast<const uint16_t*>(command.input.data()), int(command.input.size()));
    if (!isValidCodeForButton(code))
        code = 0;
    // The flag tests are separate ifs, not a chain, so a later match overwrites an earlier one:
    // Shift with Command ends as "left cmd".
    const int64_t flags = command.modifierFlags;
    if (flags & uikit::kKeyModifierAlphaShift)
        code = calls.stringToKey("caps lock");
    if (flags & uikit::kKeyModifierShift)
        code = calls.stringToKey("left shift");
    if (flags & uikit::kKeyModifierControl)
        code = calls.stringToKey("left ctrl");
    if (flags & uikit::kKeyModifierAlternate)
        code = calls.stringToKey("left alt");
    if (flags & uikit::kKeyModifierCommand)
        code = calls.stringToKey("left cmd");
    // Runs after the modifiers, so a recognised keypad key replaces a modifier's code.
    if ((flags & uikit::kKeyModifierNumericPad) && command.input.size() == 1)
    {
        const char16_t c = command.input[0];
        if (c == u'\r')
            code = calls.stringToKey("enter");
        else if (c == u'*')
            code = calls.stringToKey("[*]");
        else if (c == u'+')
            code = calls.stringToKey("[+]");
        else if (c == u'-')
            code = calls.stringToKey("[-]");
        else if (c == u'.')
            code = calls.stringToKey("[.]");
        else if (c == u'/')
            code = calls.stringToKey("[/]");
        else if (c >= u'0' && c <= u'9')
        {
            // Builds the bracketed keypad name: '7' gives "[7]", which stringToKey tells apart
            // from the plain digit.
            const char name[] = {'[', char('0' + (c - u'0')), ']', 0};
            code = calls.stringToKey(name);
        }
        else if (c == u'=')
            code = calls.stringToKey("equals");
    }
    // Compared last and on the whole string, so the arrows and Escape win over any code chosen
    // above.
    if (command.input == uikit::KeyInputUpArrow())
        code = calls.stringToKey("up");
    else if (command.input == uikit::KeyInputDownArrow())
        code = calls.stringToKey("down");
    else if (command.input == uikit::KeyInputRightArrow())
        code = calls.stringToKey("right");
    else if (command.input == uikit::KeyInputLeftArrow())
        code = calls.stringToKey("left");
    else if (command.input == uikit::KeyInputEscape())
        code = calls.stringToKey("escape");

    std::map<int, double>& map = GetKeyMap();
    const double now = calls.now();
    auto it = map.find(code);
    // Key-down is sent only for a code not yet in the map. A repeat just renews the time, which
    // puts off the release in processKeyboard.
    if (it == map.end())
    {
        calls.setKeyboardKeyState(code, true);
        map[code] = now;
    }
    else
        it->second = now;
}

void ZeltoView::processKeyboard()
{
    std::map<int, double>& map = GetKeyMap();
    if (map.empty())
        return;
    const double now = KeyCalls().now();
    // Codes are gathered first and erased afterwards, since erasing the current entry would
    // invalidate the iterator of the loop over the map.
    std::vector<int> released;
    for (const auto& [code, time] : map)
        if (now - time > kReleaseAfterSeconds)
            released.push_back(code);
    for (int code : released)
    {
        map.erase(code);
        KeyCalls().setKeyboardKeyState(code, false);
    }
}
