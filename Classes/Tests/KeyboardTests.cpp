/*
 * Drives the on-screen keyboard through its ZeltoKeyboard functions and the hardware key commands
 * through a ZeltoView, then checks what reaches the engine. The fixture replaces the engine's
 * callbacks with lambdas that append to a log, and gives the key commands a clock that the tests
 * move by hand. A test opens a keyboard, edits through the system-side editor or posts a
 * notification, then compares the log, the status codes or the geometry. Keyboard, screen, run
 * loop and device state outlive a test, so the fixture resets them on both sides of it.
 */
#include "Classes/UI/KeyCommands.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/UI/ZeltoView.h"
#include "Classes/Zelto/DeviceSettings.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/NotificationCenter.h"
#include "Platform/UIKit/RunLoop.h"
#include "Platform/UIKit/Screen.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace KeyboardTestsFile
{
// One list per callback, in order of arrival. The order between two different lists is not
// recorded.
struct EngineLog
{
    std::vector<std::string> texts;
    std::vector<int> statuses;
    std::vector<std::string> layouts;
    std::vector<std::string> keys;  // "+code" / "-code"
    std::vector<std::u16string> commands;
    // Time in seconds as the key-command code sees it. It moves only when a test adds to it, so
    // half-second timeouts need no waiting.
    double now = 1000.0;

    // The engine callbacks capture nothing, so they find the running test's log through this
    // static pointer. It is null outside SetUp and TearDown, and a callback arriving then would
    // dereference null.
    static EngineLog*& Current()
    {
        static EngineLog* log = nullptr;
        return log;
    }
};

// A keyboard over an engine view of 320 x 480 points whose main surface is
// 640 x 960 pixels; every piece it touches put back afterwards.
class KeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because Reset also resets the screens and clears the host view, which would
        // undo the set-up below.
        Reset();
        uikit::Screen::Main()->SetBounds(uikit::Size{320, 480});
        EngineLog::Current() = &log;
        engineView = std::make_shared<uikit::View>(uikit::Rect{{0, 0}, {320, 480}});
        // 320 points shown on 640 pixels make a scale of 2, the factor behind the pixel rectangles
        // expected later.
        zelto::SetKeyboardHostForTests(engineView, 640, 960);
        m_Previous = zelto::SetKeyboardEngineCalls(zelto::KeyboardEngineCalls{
            [](const char* t) { EngineLog::Current()->texts.push_back(t); },
            [](int s) { EngineLog::Current()->statuses.push_back(s); },
            [](const char* l) { EngineLog::Current()->layouts.push_back(l); }});
        m_PreviousKeys = zelto::SetKeyCommandEngineCalls(zelto::KeyCommandEngineCalls{
            [](const uint16_t* units, int count) {
                // The length comes from count, not from a terminator, so an empty command is
                // logged as an empty string.
                EngineLog::Current()->commands.emplace_back(reinterpret_cast<const char16_t*>(units), size_t(count));
            },
            [](int key, bool down) { EngineLog::Current()->keys.push_back((down ? "+" : "-") + std::to_string(key)); }, nullptr,
            [] { return EngineLog::Current()->now; }});
    }
    void TearDown() override
    {
        // The earlier callbacks go back before Reset, so whatever Reset sets off no longer lands
        // in this log. The log pointer is cleared last.
        zelto::SetKeyboardEngineCalls(m_Previous);
        zelto::SetKeyCommandEngineCalls(m_PreviousKeys);
        Reset();
        EngineLog::Current() = nullptr;
    }
    static void Reset()
    {
        // The keyboard is reset while its host view is still in place; only then is the host
        // dropped.
        zelto::ResetKeyboardForTests();
        zelto::ResetKeyCommandsForTests();
        zelto::SetKeyboardHostForTests(nullptr, 0, 0);
        uikit::SystemKeyboard::Reset();
        uikit::Screen::ResetScreens();
        uikit::RunLoop::Main().Reset();
        uikit::Device::Reset();
        zelto::ResetDeviceSettingsForTests();
    }
    // Create fills in the keyboard and Show makes it visible. The type is an index into the
    // engine's keyboard table, not the platform's own value.
    static void Open(const char* text, int limit, bool multiline = false, unsigned type = 0)
    {
        ZeltoKeyboard_Create(type, 0, multiline ? 1 : 0, 0, 0, text, "placeholder", limit);
        ZeltoKeyboard_Show();
    }
    // Needs a keyboard created first, as the pointer is not checked. Asking again after each Open
    // matters, since single-line and multi-line input use different editors.
    static uikit::TextEditor& Editor() { return *KeyboardDelegate::Instance().inputView(); }

    // GoogleTest builds a new fixture object for each test, so the log starts empty and the clock
    // starts at 1000.
    EngineLog log;
    std::shared_ptr<uikit::View> engineView;

private:
    zelto::KeyboardEngineCalls m_Previous;
    zelto::KeyCommandEngineCalls m_PreviousKeys;
};

// The room left for typed text is the limit less the units that stay. Replacing 2 of 5 units at
// limit 5 keeps 3 and leaves room for 2, so XY goes in whole.
TEST_F(KeyboardTest, CharacterLimitCutsWhatDoesNotFit)
{
    struct Row
    {
        // Zero means no limit: in the third row the text grows to 12 units.
        int limit;
        const char16_t* initial;
        // Both count UTF-16 units and name the range that the typed text replaces; a length of 0
        // is a plain insertion.
        size_t location, length;
        const char16_t* typed;
        const char16_t* result;
    };
    // In the last row the cut applies to the typed text and not to the end of the field: limit 3
    // with 2 units present leaves room for 1, so only the first accented letter goes in, ahead of
    // ab.
    const Row rows[] = {
        // 3 units, 4 typed at the end, limit 5: the first 2 fit.
        {5, u"abc", 3, 0, u"defg", u"abcde"},
        {5, u"abcde", 5, 0, u"x", u"abcde"},
        {0, u"abcde", 5, 0, u"fghijkl", u"abcdefghijkl"},
        // Deleting at the limit is allowed.
        {5, u"abcde", 4, 1, u"", u"abcd"},
        // Replacing inside a full field with as many units fits.
        {5, u"abcde", 1, 2, u"XY", u"aXYde"},
        // A cut never leaves half a surrogate pair.
        {4, u"abc", 3, 0, u"\U0001F600", u"abc"},
        {3, u"ab", 0, 0, u"\u00e9\u00e8", u"\u00e9ab"},
    };
    for (const Row& row : rows)
    {
        Open("", row.limit);
        Editor().SetText(row.initial);
        // Drops whatever SetText reported, so that an entry found below comes from the typing.
        log.texts.clear();
        Editor().Type(uikit::TextRange{row.location, row.length}, row.typed);
        EXPECT_EQ(Editor().Text(), std::u16string(row.result)) << int(row.limit);
        // Rows whose text stays the same, such as x typed into a full abcde, make no demand on the
        // log.
        if (Editor().Text() != std::u16string(row.initial))
        {
            EXPECT_FALSE(log.texts.empty()) << "every change of the text reaches the engine";
        }
    }
    // An edit past the end of the text is refused.
    Open("abc", 0);
    // Location 2 plus length 5 ends at 7, past the 3 units of the text.
    Editor().Type(uikit::TextRange{2, 5}, u"z");
    EXPECT_EQ(Editor().Text(), u"abc");
}

TEST_F(KeyboardTest, EmojiAreRefusedWholePastes)
{
    struct Row
    {
        const char16_t* text;
        bool emoji;
    };
    // The rows pin the function's own answer, which is not the same as membership of Unicode's
    // emoji list: a keycap built from the digit 1 counts, a musical clef at U+1D11E counts, and a
    // lone high surrogate does not.
    const Row rows[] = {
        {u"plain text", false},          {u"smile \U0001F600 here", true}, {u"1\u20E3", true},
        {u"\u00a9", true},               {u"\u2764\uFE0F", true},          {u"\u00e9\u0301", false},
        {u"\U0001FA70", false},          {u"\u3030", true},                {u"\U0001D11E", true},
        {u"\xD83D", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(StringContainsEmoji(row.text), row.emoji) << int(row.text[0]);
    Open("ab", 0);
    // One emoji rejects the edit as a whole, so the x and y around it are lost too.
    Editor().Type(uikit::TextRange{2, 0}, u"x\U0001F600y");
    EXPECT_EQ(Editor().Text(), u"ab");
}

// The codes seen here are 0 while visible, 1 after editing ended, 2 after a cancel or with no
// keyboard, and 3 after a hide from the engine.
TEST_F(KeyboardTest, StatusFollowsDoneCancelAndLostFocus)
{
    EXPECT_EQ(ZeltoKeyboard_Status(), 2) << "no keyboard: cancelled";
    EXPECT_FALSE(ZeltoKeyboard_IsActive());
    // Starting from 1 shows that the call writes zero even when there is no keyboard.
    float x = 1, y = 1, w = 1, h = 1;
    ZeltoKeyboard_GetRect(&x, &y, &w, &h);
    EXPECT_EQ(w, 0.0f);

    Open("start", 0);
    EXPECT_EQ(ZeltoKeyboard_Status(), 0);
    EXPECT_TRUE(ZeltoKeyboard_IsActive());
    Editor().Type(uikit::TextRange{5, 0}, u"ed");
    EXPECT_EQ(log.texts.back(), "started");
    KeyboardDelegate::Instance().textInputCancel();
    EXPECT_EQ(ZeltoKeyboard_Status(), 2);
    EXPECT_STREQ(ZeltoKeyboard_GetText(), "start") << "cancel gives back the initial text";

    Open("again", 0);
    ZeltoKeyboard_Hide();
    EXPECT_EQ(ZeltoKeyboard_Status(), 3);
    // The keyboard is already at 3, so this call neither changes the status nor reports one.
    KeyboardDelegate::Instance().textInputDone();
    EXPECT_EQ(ZeltoKeyboard_Status(), 3) << "done only from visible";
    Open("third", 0);
    uikit::NotificationCenter::Default().Post(uikit::kTextFieldTextDidEndEditingNotification);
    EXPECT_EQ(ZeltoKeyboard_Status(), 1);
    // Three openings give three pairs: 0 and 2, 0 and 3, 0 and 1. The late Done adds no seventh
    // entry.
    EXPECT_EQ(log.statuses, (std::vector<int>{0, 2, 0, 3, 0, 1}));
    // The delayed hide resigns the editor and takes it off the engine view.
    uikit::RunLoop::Main().SetClock([] { return 1e9; });
    uikit::RunLoop::Main().RunUntilIdle();
    uikit::RunLoop::Main().SetClock(nullptr);
    EXPECT_EQ(uikit::SystemKeyboard::FirstResponder(), nullptr);
    EXPECT_TRUE(engineView->Subviews().empty());
}

TEST_F(KeyboardTest, AreaAndEditorFollowTheSystemKeyboard)
{
    uikit::Device::Current().model = "iPhone10,3";  // 458 dpi
    // The device settings depend on the model, so they are reset after each change of it.
    zelto::ResetDeviceSettingsForTests();
    uikit::SystemKeyboard::SetHeight(200);
    Open("", 0, true);
    KeyboardDelegate& d = KeyboardDelegate::Instance();
    EXPECT_EQ(engineView->Subviews().size(), 1u);
    EXPECT_EQ(log.layouts.back(), "en-US");
    EXPECT_EQ(d.editView()->Frame().size.height, 75.0) << "multi-line editor on a dense display";
    // The editor sits directly on top of the keyboard: 480 less 200 less 75 puts it at 205.
    EXPECT_EQ(d.editView()->Frame().origin.y, 480.0 - 200.0 - 75.0);
    float x, y, w, h;
    ZeltoKeyboard_GetRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, float((480.0 - 200.0 - 75.0) * 2.0)) << "the area includes the visible editor";
    // In pixels the area starts at 410 and is 550 high, which ends exactly at the 960 of the
    // surface.
    EXPECT_EQ(h, float((200.0 + 75.0) * 2.0));
    EXPECT_EQ(w, 640.0f);
    d.textInputDone();
    uikit::RunLoop::Main().SetClock([] { return 1e9; });
    uikit::RunLoop::Main().RunUntilIdle();
    uikit::RunLoop::Main().SetClock(nullptr);
    // Closing reports an empty layout name, so the engine does not keep the last one.
    EXPECT_EQ(log.layouts.back(), "");
    EXPECT_FALSE(ZeltoKeyboard_IsActive());
    ZeltoKeyboard_GetRect(&x, &y, &w, &h);
    EXPECT_EQ(h, 0.0f);

    uikit::Device::Current().model = "iPad2,1";  // 132 dpi
    zelto::ResetDeviceSettingsForTests();
    Open("", 0, true);
    EXPECT_EQ(d.editView()->Frame().size.height, 100.0);

    // One line: the field's width leaves room for Done and Cancel.
    Open("", 0, false);
    EXPECT_EQ(d.textField()->widthConstraint, 320.0 - d.singleLineSystemButtonsSpace());
}

TEST_F(KeyboardTest, HiddenInputKeepsItsOwnSelection)
{
    // Set before Open, because the test expects the keyboard to come up already hidden.
    ZeltoKeyboard_SetInputHidden(true);
    EXPECT_TRUE(ZeltoKeyboard_IsInputHidden());
    Open("hello", 0);
    KeyboardDelegate& d = KeyboardDelegate::Instance();
    EXPECT_TRUE(d.inputHidden());
    EXPECT_EQ(d.textField()->traits.returnKeyType, 9);
    ZeltoKeyboard_SetSelection(1, 3);
    int location = -1, length = -1;
    ZeltoKeyboard_GetSelection(&location, &length);
    EXPECT_EQ(location, 1);
    EXPECT_EQ(length, 3);
    // The range passed in points at the end of the text, yet the kept selection of 3 units from 1
    // is what gets replaced. The caret then stands after the X, at 2.
    Editor().Type(uikit::TextRange{5, 0}, u"X");
    EXPECT_EQ(Editor().Text(), u"hXo") << "typing replaces the kept selection";
    ZeltoKeyboard_GetSelection(&location, &length);
    EXPECT_EQ(location, 2);
    EXPECT_EQ(length, 0);

    // Number pads never hide their input.
    Open("", 0, false, 4);
    EXPECT_FALSE(d.inputHidden());
    ZeltoKeyboard_SetInputHidden(false);
}

TEST_F(KeyboardTest, EngineIndexesAreCheckedAndSelectionWithoutKeyboard)
{
    int location = 5, length = 5;
    ZeltoKeyboard_GetSelection(&location, &length);
    EXPECT_EQ(location, 0);
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(ZeltoKeyboard_CanGetSelection());
    // A null initial text is accepted. Index 0 for autocorrection gives the platform value 1, so
    // the engine's numbers are not passed through unchanged.
    ZeltoKeyboard_Create(11, 0, 0, 1, 1, nullptr, "p", 0);
    EXPECT_EQ(Editor().traits.keyboardType, 8) << "index 11: the decimal pad";
    EXPECT_EQ(Editor().traits.autocorrectionType, 1);
    EXPECT_EQ(Editor().traits.keyboardAppearance, 1);
    EXPECT_TRUE(Editor().traits.secureTextEntry);
    // The type is above the range of a signed int, and the last index is negative, so both ends of
    // the table checks are exercised.
    ZeltoKeyboard_Create(4000000000u, 77, 0, 0, -3, "", "p", 0);
    EXPECT_EQ(Editor().traits.keyboardType, 0) << "out of the table: the default";
    EXPECT_EQ(Editor().traits.autocorrectionType, 0);
    EXPECT_EQ(Editor().traits.keyboardAppearance, 0);
    ZeltoKeyboard_Create(3, 0, 0, 0, 0, "", "p", 0);
    EXPECT_EQ(Editor().traits.autocapitalizationType, 0) << "URLs are not capitalised";
    // Neither FF nor FE can occur in UTF-8, so each byte becomes its own U+FFFD, three bytes long
    // when read back.
    ZeltoKeyboard_SetText("\xff\xfe bad");
    EXPECT_STREQ(ZeltoKeyboard_GetText(), "\xEF\xBF\xBD\xEF\xBF\xBD bad") << "invalid UTF-8 is replaced";
}

TEST_F(KeyboardTest, RotationKeepsTheKeyboardActiveThroughASystemHide)
{
    Open("text", 3);
    EXPECT_EQ(Editor().Text(), u"text") << "the initial text is not cut to the limit";
    // Until the matching Finish call, a hide by the system is taken as part of the rotation. The
    // notification posted after Finish ends the keyboard's activity.
    KeyboardDelegate::StartReorientation();
    Editor().ResignFirstResponder();
    EXPECT_TRUE(ZeltoKeyboard_IsActive()) << "hidden by the system while rotating";
    KeyboardDelegate::FinishReorientation();
    uikit::NotificationCenter::Default().Post(uikit::kKeyboardWillHideNotification);
    EXPECT_FALSE(ZeltoKeyboard_IsActive());
    ZeltoKeyboard_SetCharacterLimit(2);
    EXPECT_EQ(KeyboardDelegate::Instance().characterLimit(), 2);
    // Converted straight to int this would usually become -1, so the value has to be bounded
    // before it is stored.
    ZeltoKeyboard_SetCharacterLimit(0xffffffffu);
    EXPECT_GT(KeyboardDelegate::Instance().characterLimit(), 0) << "a huge limit never turns negative";
}

TEST_F(KeyboardTest, KeyCommandsPressOnceAndReleaseHalfASecondAfterTheLastRepeat)
{
    const auto view = std::make_shared<ZeltoView>(uikit::Rect{{0, 0}, {8, 8}});
    EXPECT_EQ(ZeltoView::createKeyboard().size(), 126u);
    EXPECT_TRUE(view->keyCommands().empty()) << "a new on-screen keyboard is visible: no commands";
    EXPECT_FALSE(view->PressKey({u"a", 0})) << "so a press reaches nothing";
    EXPECT_TRUE(log.keys.empty());
    // Ends the visible state, and with it the reason for the view to offer no commands.
    KeyboardDelegate::Instance().textInputDone();
    EXPECT_EQ(view->keyCommands().size(), 126u);
    EXPECT_FALSE(view->PressKey({u"a", uikit::kKeyModifierControl})) << "a command the view does not register";

    // The platform delivers presses through the view's commands.
    const std::string a = std::to_string('a');
    // The press comes at 1000.0 and the repeat at 1000.3. At 1000.7 the key has been quiet for 0.4
    // seconds and stays down; at 1000.9 it has been quiet for 0.6 and is released.
    EXPECT_TRUE(view->PressKey({u"a", 0}));
    log.now += 0.3;
    view->processKeyboard();
    EXPECT_TRUE(view->PressKey({u"a", 0})); // a repeat
    log.now += 0.4;
    view->processKeyboard();
    EXPECT_EQ(log.keys, (std::vector<std::string>{"+" + a}));
    log.now += 0.2;
    view->processKeyboard();
    EXPECT_EQ(log.keys, (std::vector<std::string>{"+" + a, "-" + a}));
    // The repeat sends its text again although it does not press the key a second time.
    EXPECT_EQ(log.commands.size(), 2u);
}

TEST_F(KeyboardTest, KeyCommandCodesByModifierAndPad)
{
    struct Row
    {
        uikit::KeyCommand command;
        const char* key;  // engine key name, or null for a raw code
        int code;
    };
    // Modifiers can outrank the text: A with shift gives the shift key, and shift with command
    // gives command. The pad flag separates the pad's 5 from character code 53. A character
    // outside ASCII gives code 0, which is still logged as a press.
    const Row rows[] = {
        {{u"A", uikit::kKeyModifierShift}, "left shift", 0},
        {{u"5", uikit::kKeyModifierNumericPad}, "[5]", 0},
        {{u"5", 0}, nullptr, 53},
        {{u"\r", uikit::kKeyModifierNumericPad}, "enter", 0},
        {{u"=", uikit::kKeyModifierNumericPad}, "equals", 0},
        {{u"", uikit::kKeyModifierShift}, "left shift", 0},
        {{u"", 0}, nullptr, 0},
        {{u"", uikit::kKeyModifierShift | uikit::kKeyModifierCommand}, "left cmd", 0},
        {{uikit::KeyInputUpArrow(), 0}, "up", 0},
        {{uikit::KeyInputEscape(), 0}, "escape", 0},
        {{u"\u00e9", 0}, nullptr, 0},
    };
    const auto view = std::make_shared<ZeltoView>(uikit::Rect{{0, 0}, {8, 8}});
    for (const Row& row : rows)
    {
        // Without this the shift key from an earlier row would still be down, and the next shift
        // row would count as a repeat with no press to log.
        zelto::ResetKeyCommandsForTests();
        log.keys.clear();
        log.commands.clear();
        view->handleCommand(row.command);
        const int expected = row.key != nullptr ? ZeltoStringToKey(row.key) : row.code;
        ASSERT_EQ(log.keys.size(), 1u);
        EXPECT_EQ(log.keys[0], "+" + std::to_string(expected)) << (row.key ? row.key : "raw");
        EXPECT_EQ(log.commands.at(0), row.command.input) << "the text goes to the engine as typed";
    }
    // Two keys within half a second are both down until each times out.
    zelto::ResetKeyCommandsForTests();
    log.keys.clear();
    view->handleCommand({u"x", 0});
    // Each key keeps its own time. At the first check x is 0.6 seconds old and y only 0.3, so x
    // alone is released; 0.3 later y follows.
    log.now += 0.3;
    view->handleCommand({u"y", 0});
    log.now += 0.3;
    view->processKeyboard();
    EXPECT_EQ(log.keys.back(), "-" + std::to_string('x'));
    log.now += 0.3;
    view->processKeyboard();
    EXPECT_EQ(log.keys.back(), "-" + std::to_string('y'));
    EXPECT_EQ(log.keys.size(), 4u);
}
} // namespace KeyboardTestsFile
