#pragma once
// The engine's on-screen keyboard: when script code opens it, the engine
// calls ZeltoKeyboard_Create and ZeltoKeyboard_Show, then polls text,
// status, area and selection. KeyboardDelegate, one per process, owns a
// one-line field and a multi-line view (Platform/UIKit/TextInput.h), puts
// one over the engine view with Done and Cancel, follows the system
// keyboard's notifications, keeps to the character limit, refuses emoji,
// and tells the engine's device-based input of text, status and layout
// changes (KeyboardEngineCalls: the new-input layer by default).
//
// Texts cross as UTF-8 (invalid sequences replaced); lengths, ranges and
// the limit count UTF-16 units. A cut to the limit never splits a
// surrogate pair, and a text set to fit the limit is reported to the
// engine like typed text. The engine's indexes into the keyboard-type,
// autocorrection and appearance tables are checked: out of range gives
// the platform's default.
//
// Status: 0 visible, 1 done, 2 cancelled, 3 lost focus.
//
// Ownership: the delegate is held by a process-wide reference from
// Initialize (or the first call that needs it) to Destroy.
// Threads: main thread only (the delayed hide runs on the main run loop).
#include "Platform/UIKit/TextInput.h"

#include <cstdint>
#include <memory>
#include <string>

struct KeyboardParams
{
    // Copies of the engine's texts (they need not outlive the call).
    std::string text;
    bool hasText = false;
    std::string placeholder;
    int64_t keyboardType = 0;
    int64_t autocorrectionType = 0;
    int64_t appearance = 0;
    bool multiline = false;
    bool secure = false;
    int32_t characterLimit = 0;
};

class KeyboardDelegate : public std::enable_shared_from_this<KeyboardDelegate>
{
public:
    static void Initialize();
    static KeyboardDelegate& Instance();
    // Null when none exists.
    static KeyboardDelegate* Existing();
    static void Destroy();
    static void StartReorientation();
    static void FinishReorientation();

    ~KeyboardDelegate();
    KeyboardDelegate(const KeyboardDelegate&) = delete;
    KeyboardDelegate& operator=(const KeyboardDelegate&) = delete;

    void setKeyboardParams(const KeyboardParams& params);
    void show() { showUI(); }
    void hide() { hideUI(); }
    void showUI();
    void hideUI();
    void hideUIDelayed();
    void becomeFirstResponder();

    void textInputDone();
    void textInputCancel();
    void textInputLostFocus();

    void keyboardWillShow(const uikit::Rect* keyboardFrame);
    void keyboardDidShow();
    void keyboardDidChangeFrame(const uikit::Rect& keyboardFrame);
    void keyboardWillHide();
    void systemHideKeyboard();
    void positionInput(const uikit::Rect& keyboard, double x, double y);

    void shouldHideInput(bool hide);
    void updateInputHidden();

    uikit::Rect queryArea() const;
    uikit::TextRange querySelection() const;
    void assignSelection(uikit::TextRange range);
    void setText(const std::string& utf8);
    std::string getText() const;

    // The editors' change rule (both editors use it).
    bool shouldChangeText(uikit::TextEditor& editor, uikit::TextRange range, const std::u16string& replacement);
    bool currentTextShouldChange(uikit::TextEditor& editor, uikit::TextRange range, const std::u16string& replacement);

    bool active() const { return m_Active; }
    int status() const { return m_Status; }
    int characterLimit() const { return m_CharacterLimit; }
    void setCharacterLimit(int limit) { m_CharacterLimit = limit; }
    bool inputHidden() const { return m_InputHidden; }
    bool multiline() const { return m_Multiline; }
    const std::shared_ptr<uikit::TextView>& textView() const { return m_TextView; }
    const std::shared_ptr<uikit::TextField>& textField() const { return m_TextField; }
    uikit::TextEditor* inputView() const { return m_InputView; }
    uikit::View* editView() const { return m_EditView.get(); }
    int singleLineSystemButtonsSpace() const { return m_SingleLineSystemButtonsSpace; }

private:
    KeyboardDelegate();
    void Observe();
    void CancelDelayedCalls() { ++m_DelayedGeneration; }
    std::shared_ptr<uikit::View> EngineView() const;

    std::shared_ptr<uikit::TextView> m_TextView;
    std::shared_ptr<uikit::View> m_ViewToolbar;
    std::shared_ptr<uikit::View> m_FieldToolbar;
    std::shared_ptr<uikit::TextField> m_TextField;
    int m_SingleLineSystemButtonsSpace = 0;
    uikit::TextEditor* m_InputView = nullptr;
    std::shared_ptr<uikit::View> m_EditView;
    KeyboardParams m_Cached;
    uikit::Rect m_Area;
    std::u16string m_InitialText;
    int64_t m_KeyboardType = 0;
    bool m_Multiline = false;
    bool m_InputHidden = false;
    bool m_Active = false;
    int32_t m_Status = 0;
    int32_t m_CharacterLimit = 0;
    bool m_Rotating = false;
    uikit::TextRange m_HiddenSelection;
    uint64_t m_DelayedGeneration = 0;
};

// Whether any composed character sequence of the text is an emoji.
bool StringContainsEmoji(const std::u16string& text);

namespace zelto
{
struct KeyboardEngineCalls
{
    void (*textChanged)(const char* utf8) = nullptr;
    void (*statusChanged)(int status) = nullptr;
    void (*layoutChanged)(const char* language) = nullptr;
};
// Null members: the new-input layer's own. Returns the previous table.
KeyboardEngineCalls SetKeyboardEngineCalls(const KeyboardEngineCalls& calls);
// The view the keyboard's editors are placed over (null: the application
// controller's engine view); and the pixel size of the main display's
// surface the area is reported in (0: the main display's).
void SetKeyboardHostForTests(std::shared_ptr<uikit::View> engineView, int targetWidth, int targetHeight);
// Destroys the delegate and forgets the hidden-input request (tests).
void ResetKeyboardForTests();
} // namespace zelto

extern "C"
{
    void ZeltoKeyboard_Create(unsigned keyboardType, int autocorrection, int multiline, int secure, int appearance,
                              const char* text, const char* placeholder, int characterLimit);
    void ZeltoKeyboard_Show();
    void ZeltoKeyboard_Hide();
    void ZeltoKeyboard_SetText(const char* text);
    // UTF-8, valid until the next call.
    const char* ZeltoKeyboard_GetText();
    bool ZeltoKeyboard_IsActive();
    int ZeltoKeyboard_Status();
    void ZeltoKeyboard_SetInputHidden(bool hidden);
    bool ZeltoKeyboard_IsInputHidden();
    void ZeltoKeyboard_GetRect(float* x, float* y, float* width, float* height);
    void ZeltoKeyboard_SetCharacterLimit(unsigned limit);
    bool ZeltoKeyboard_CanGetSelection();
    bool ZeltoKeyboard_CanSetSelection();
    void ZeltoKeyboard_GetSelection(int* location, int* length);
    void ZeltoKeyboard_SetSelection(int location, int length);
}
