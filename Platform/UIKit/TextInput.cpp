/*
 * Keeps one keyboard state for the whole process and lets editors take turns as its first
 * responder. Taking or giving up that role updates the state first and then posts notifications
 * carrying a frame worked out from the screen bounds and the current height. User edits come in
 * through Type, which consults the editor's callbacks, while SetText and SetSelectedRange bypass
 * them.
 */
#include "Platform/UIKit/TextInput.h"

#include "Platform/UIKit/NotificationCenter.h"
#include "Platform/UIKit/Screen.h"

#include <algorithm>

namespace uikit
{
namespace
{
    struct KeyboardState
    {
        TextEditor* firstResponder = nullptr;
        double height = 260.0;
        std::string language = "en-US";
    };
    KeyboardState& Keyboard()
    {
        static KeyboardState state;
        return state;
    }
} // namespace

TextEditor::~TextEditor()
{
    // The state holds a raw pointer, so a dying editor must clear it. No hide notification is
    // posted on this path.
    if (Keyboard().firstResponder == this)
        Keyboard().firstResponder = nullptr;
}

void TextEditor::SetText(std::u16string text)
{
    m_Text = std::move(text);
    m_Selection = TextRange{m_Text.size(), 0};
}

void TextEditor::SetSelectedRange(TextRange range)
{
    range.location = std::min(range.location, m_Text.size());
    // Location is clamped first, so this subtraction cannot wrap. With five units of text, {3, 10}
    // becomes {3, 2} and {9, 1} becomes {5, 0}.
    range.length = std::min(range.length, m_Text.size() - range.location);
    m_Selection = range;
}

bool TextEditor::IsFirstResponder() const
{
    return Keyboard().firstResponder == this;
}

void TextEditor::BecomeFirstResponder()
{
    if (IsFirstResponder())
        return;
    // Set before posting, so an observer that asks for the first responder already gets this
    // editor.
    Keyboard().firstResponder = this;
    const Rect frame = SystemKeyboard::Frame();
    NotificationCenter& center = NotificationCenter::Default();
    center.Post(kKeyboardWillShowNotification, nullptr, frame);
    center.Post(kKeyboardDidChangeFrameNotification, nullptr, frame);
    center.Post(kKeyboardDidShowNotification, nullptr, frame);
}

void TextEditor::ResignFirstResponder()
{
    if (!IsFirstResponder())
        return;
    Keyboard().firstResponder = nullptr;
    Rect frame = SystemKeyboard::Frame();
    // The end frame lies just below the screen: with height 260 on an 800-point screen, y goes
    // from 540 to 800.
    frame.origin.y += frame.size.height;
    NotificationCenter::Default().Post(kKeyboardWillHideNotification, nullptr, frame);
}

void TextEditor::Type(TextRange range, const std::u16string& replacement)
{
    if (shouldChange && !shouldChange(range, replacement))
        return;
    // Checked after shouldChange, since that callback may itself change the text. Unlike
    // SetSelectedRange, a range outside the text drops the edit instead of being clamped.
    if (range.location > m_Text.size() || range.length > m_Text.size() - range.location)
        return;
    m_Text.replace(range.location, range.length, replacement);
    m_Selection = TextRange{range.location + replacement.size(), 0};
    if (didChange)
        didChange();
}

TextEditor* SystemKeyboard::FirstResponder()
{
    return Keyboard().firstResponder;
}

double SystemKeyboard::Height()
{
    return Keyboard().height;
}

void SystemKeyboard::SetHeight(double points)
{
    // Posts nothing; the new height shows in the next Frame() call.
    Keyboard().height = points;
}

const std::string& SystemKeyboard::PrimaryLanguage()
{
    return Keyboard().language;
}

void SystemKeyboard::SetPrimaryLanguage(std::string language)
{
    Keyboard().language = std::move(language);
}

Rect SystemKeyboard::Frame()
{
    const Rect screen = Screen::Main()->Bounds();
    const double h = Keyboard().height;
    return Rect{Point{0, screen.size.height - h}, Size{screen.size.width, h}};
}

void SystemKeyboard::Reset()
{
    Keyboard() = KeyboardState{};
}
} // namespace uikit
