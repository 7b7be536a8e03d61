#pragma once
// Text editors as the host's text input uses them: a one-line field and a
// multi-line view, each a View with its text in UTF-16 units, a selection,
// input traits, a placeholder, and first-responder state; and the system
// keyboard, which posts its show, hide and frame notifications on the
// default centre when an editor becomes or stops being first responder.
//
// There is no touch keyboard on this machine: the system keyboard is a
// rectangle of the screen's width and a settable height at the bottom of
// the main screen, and typing is the host's (or a test's) calls on the
// editor. The input language is settable too.
//
// Threads: main thread only.
#include "Platform/UIKit/View.h"

#include <cstdint>
#include <functional>
#include <string>

namespace uikit
{
struct TextInputTraits
{
    int64_t keyboardType = 0;
    int64_t autocorrectionType = 0;
    int64_t keyboardAppearance = 0;
    int64_t autocapitalizationType = 0;
    bool secureTextEntry = false;
    int returnKeyType = 0;
};

// In UTF-16 units.
struct TextRange
{
    size_t location = 0;
    size_t length = 0;
};

class TextEditor : public View
{
public:
    explicit TextEditor(Rect frame) : View(frame) {}
    ~TextEditor() override;

    const std::u16string& Text() const { return m_Text; }
    // Puts the caret at the end, as the platform does.
    void SetText(std::u16string text);
    TextRange SelectedRange() const { return m_Selection; }
    // Clamped to the text.
    void SetSelectedRange(TextRange range);

    TextInputTraits traits;
    std::string placeholder;
    std::string fontName = "system";
    double fontSize = 17.0;

    bool IsFirstResponder() const;
    // Shows the system keyboard (its will-show, did-show and frame
    // notifications).
    void BecomeFirstResponder();
    // Hides it (will-hide), when this editor is first responder.
    void ResignFirstResponder();
    // Asks the system keyboard to show its accessory and input views again.
    void ReloadInputViews() { ++m_Reloads; }
    int ReloadCount() const { return m_Reloads; }

    // An edit the user makes: `shouldChange` (the delegate's answer) decides
    // whether the range is replaced; `didChange` follows a replacement.
    std::function<bool(TextRange, const std::u16string&)> shouldChange;
    std::function<void()> didChange;
    void Type(TextRange range, const std::u16string& replacement);

private:
    std::u16string m_Text;
    TextRange m_Selection;
    int m_Reloads = 0;
};

class TextField : public TextEditor
{
public:
    explicit TextField(Rect frame) : TextEditor(frame) {}
    int borderStyle = 0;
    int clearButtonMode = 0;
    // The width the field's layout constraint asks for.
    double widthConstraint = 0;
};

class TextView : public TextEditor
{
public:
    explicit TextView(Rect frame) : TextEditor(frame) {}
    std::shared_ptr<View> inputAccessoryView;
};

// The keyboard notifications; userInfo of the show, hide and frame ones is
// the keyboard's end frame (a Rect, in screen points).
inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

class SystemKeyboard
{
public:
    static TextEditor* FirstResponder();
    static double Height();
    static void SetHeight(double points);
    // The primary language of the current input mode ("" when none).
    static const std::string& PrimaryLanguage();
    static void SetPrimaryLanguage(std::string language);
    // The keyboard's frame on the main screen while shown.
    static Rect Frame();
    // No first responder, the default height and language (tests).
    static void Reset();
};
} // namespace uikit
