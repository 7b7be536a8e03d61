/*
 * Runs the on-screen keyboard's editing session between the engine's C calls and the platform's
 * text editors. ZeltoKeyboard_Create hands its parameters to setKeyboardParams, which picks the
 * multi-line view or the single-line field and opens the session with status 0. Platform
 * notifications then place the input above the keyboard and keep the active flag and the covered
 * area up to date. Edits pass through shouldChangeText first, and text, status and layout changes
 * go back to the engine through a replaceable table. One shared delegate holds the session, while
 * the request to hide the input is kept apart from it, so it can come before the delegate exists.
 */
#include "Classes/UI/Keyboard.h"

#include "Classes/Zelto/DeviceSettings.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/UIKit/NotificationCenter.h"
#include "Platform/UIKit/RunLoop.h"
#include "Platform/UIKit/Screen.h"
#include "PlatformDependent/iPhonePlayer/NewInput/NewInput.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"

#include <utf8.h>

#include <algorithm>
#include <any>
#include <iterator>

namespace
{
// The engine's table indexes to the platform's values.
constexpr int64_t kKeyboardTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 8};
// Swaps the two values: index 0 gives 1, and index 1 gives 0.
constexpr int64_t kAutocorrectionTypes[] = {1, 0};
constexpr int64_t kAppearances[] = {0, 1};

// The array's size is deduced from the argument, so a table can grow without a change here. An
// index outside it, negative included, gives 0: keyboard type 11 maps to 8 and type 12 to 0.
template <size_t N>
int64_t Lookup(const int64_t (&table)[N], int64_t index)
{
    return index >= 0 && size_t(index) < N ? table[index] : 0;
}

// The one owner of the delegate between calls. It has to be a shared_ptr because hideUI takes a
// weak pointer from the delegate itself.
std::shared_ptr<KeyboardDelegate>& InstanceRef()
{
    static std::shared_ptr<KeyboardDelegate> instance;
    return instance;
}

// The engine's wish to hide the input field. shouldHide holds the latest wish, and changed stays
// set until updateInputHidden has applied it.
struct HiddenInputRequest
{
    bool shouldHide = false;
    bool changed = false;
};
HiddenInputRequest& HiddenRequest()
{
    static HiddenInputRequest request;
    return request;
}

struct KeyboardHost
{
    std::shared_ptr<uikit::View> engineView;
    int targetWidth = 0;
    int targetHeight = 0;
};
KeyboardHost& Host()
{
    static KeyboardHost host;
    return host;
}

// The default receivers look up the input object on each call and drop the event when there is
// none.
void DefaultTextChanged(const char* text)
{
    if (iphone::NewInput* input = iphone::GetNewInput())
        input->ScreenKeyboardOnCompositionText(core::string(text));
}
void DefaultStatusChanged(int status)
{
    if (iphone::NewInput* input = iphone::GetNewInput())
        input->ScreenKeyboardOnStatusChange(status);
}
void DefaultLayoutChanged(const char* language)
{
    if (iphone::NewInput* input = iphone::GetNewInput())
        input->ScreenKeyboardOnLayoutChange(core::string(language));
}

zelto::KeyboardEngineCalls& EngineCalls()
{
    static zelto::KeyboardEngineCalls calls{&DefaultTextChanged, &DefaultStatusChanged, &DefaultLayoutChanged};
    return calls;
}

// Invalid bytes are replaced before the conversion, because utf8to16 throws on malformed input and
// this text comes from the engine unchecked.
std::u16string ToUtf16(const std::string& utf8)
{
    std::string valid = utf8::replace_invalid(utf8);
    std::u16string out;
    utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(out));
    return out;
}

std::string ToUtf8(const std::u16string& utf16)
{
    std::string out;
    // A lone surrogate becomes the replacement character, not an exception.
    std::u16string clean;
    clean.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i)
    {
        const char16_t c = utf16[i];
        // A high surrogate is kept only with a low one right after it. The extra ++i consumes that
        // second half, so it is not met again as a lone unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
        {
            clean += c;
            clean += utf16[++i];
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            clean += char16_t(0xFFFD);
        else
            clean += c;
    }
    utf8::utf16to8(clean.begin(), clean.end(), std::back_inserter(out));
    return out;
}

// The pointer refers to a temporary string that dies when the call returns, so a receiver must
// copy the text to keep it.
void TextChanged(const std::u16string& text)
{
    if (EngineCalls().textChanged)
        EngineCalls().textChanged(ToUtf8(text).c_str());
}
void StatusChanged(int status)
{
    if (EngineCalls().statusChanged)
        EngineCalls().statusChanged(status);
}
// A null language, sent when the keyboard is about to hide, reaches the engine as an empty string
// and never as a null pointer.
void LayoutChanged(const std::string* language)
{
    if (EngineCalls().layoutChanged)
        EngineCalls().layoutChanged(language != nullptr ? language->c_str() : "");
}

// The width of a text in the system font: this machine has no font
// metrics, so an average advance of 0.55 em per character stands in.
int MeasureSystemText(const char* text, double size)
{
    // Counts bytes, which equals characters for the ASCII labels used here: "Done" at size 20
    // gives 4 * 20 * 0.55 = 44.
    return int(double(std::char_traits<char>::length(text)) * size * 0.55);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Units that extend the sequence before them: combining marks, variation
// selectors, the keycap, joiners and (as pairs) skin-tone modifiers.
size_t ExtendingLength(const std::u16string& s, size_t i)
{
    // Returns how many units to skip, or 0 when the unit at i starts something new. A joiner
    // (0x200D) also takes in the character after it: 3 units when a surrogate pair follows, 2 for
    // a single unit, 1 at the end of the string. The bounds checks keep i plus the result within
    // the string.
    const char16_t c = s[i];
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x20E3 || c == 0x200D)
        return c == 0x200D && i + 1 < s.size() ? (IsHighSurrogate(s[i + 1]) && i + 2 < s.size() ? 3 : 2) : 1;
    if (c == 0xD83C && i + 1 < s.size() && s[i + 1] >= 0xDFFB && s[i + 1] <= 0xDFFF)
        return 2;
    return 0;
}

// The pairs are inclusive and in decimal: 9730 matches through {9728, 9732}. Characters outside
// the 16-bit range do not come here; SequenceIsEmoji judges them by code point.
bool InSingleUnitEmojiList(char16_t c)
{
    static const struct
    {
        uint16_t first, last;
    } ranges[] = {
        {169, 169},     {174, 174},     {8252, 8252},   {8265, 8265},   {8482, 8482},   {8505, 8505},   {8596, 8601},
        {8617, 8618},   {8986, 8987},   {9000, 9000},   {9167, 9167},   {9193, 9203},   {9208, 9210},   {9642, 9643},
        {9654, 9654},   {9664, 9664},   {9723, 9726},   {9728, 9732},   {9742, 9742},   {9745, 9745},   {9748, 9749},
        {9752, 9752},   {9757, 9757},   {9760, 9760},   {9762, 9763},   {9766, 9766},   {9770, 9770},   {9774, 9775},
        {9784, 9786},   {9800, 9811},   {9824, 9824},   {9827, 9827},   {9829, 9830},   {9832, 9832},   {9851, 9851},
        {9855, 9855},   {9874, 9876},   {9878, 9879},   {9881, 9881},   {9883, 9884},   {9888, 9889},   {9898, 9899},
        {9904, 9905},   {9917, 9918},   {9924, 9925},   {9928, 9928},   {9934, 9935},   {9937, 9937},   {9939, 9940},
        {9961, 9962},   {9968, 9973},   {9975, 9978},   {9981, 9981},   {9986, 9986},   {9989, 9989},   {9992, 9997},
        {9999, 9999},   {10002, 10002}, {10004, 10004}, {10006, 10006}, {10013, 10013}, {10017, 10017}, {10024, 10024},
        {10035, 10036}, {10052, 10052}, {10055, 10055}, {10060, 10060}, {10062, 10062}, {10067, 10069}, {10071, 10071},
        {10083, 10084}, {10133, 10135}, {10145, 10145}, {10160, 10160}, {10175, 10175}, {10548, 10549}, {11013, 11015},
        {11035, 11036}, {11088, 11088}, {11093, 11093}, {12336, 12336}, {12349, 12349}, {12951, 12951}, {12953, 12953},
    };
    for (const auto& r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// Judges a sequence by its first character, apart from the keycap test. The caller must pass a
// start inside the string.
bool SequenceIsEmoji(const std::u16string& s, size_t start, size_t length)
{
    const char16_t first = s[start];
    if (IsHighSurrogate(first))
    {
        if (length < 2 || !IsLowSurrogate(s[start + 1]))
            return false;
        // Joins the pair into a code point: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, which lies in the accepted range.
        const uint32_t cp = 0x10000u + ((uint32_t(first) - 0xD800u) << 10) + (uint32_t(s[start + 1]) - 0xDC00u);
        return cp >= 0x1D000 && cp <= 0x1F9FF;
    }
    // 8419 is 0x20E3, the keycap mark. It makes an emoji of a character that is none by itself,
    // such as a digit.
    if (length >= 2 && s[start + 1] == 8419)
        return true;
    return InSingleUnitEmojiList(first);
}
} // namespace

// Splits the text into sequences, a base of one or two units plus whatever extends it, and stops
// at the first emoji. Each round consumes at least one unit, so the loop ends on malformed text
// too; an empty text gives false.
bool StringContainsEmoji(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size())
    {
        const size_t start = i;
        i += IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
        while (i < text.size())
        {
            const size_t extend = ExtendingLength(text, i);
            if (extend == 0)
                break;
            i += extend;
        }
        if (SequenceIsEmoji(text, start, i - start))
            return true;
    }
    return false;
}

namespace zelto
{
// A null member selects the default receiver, and the returned table can be passed back to undo
// the change.
KeyboardEngineCalls SetKeyboardEngineCalls(const KeyboardEngineCalls& calls)
{
    const KeyboardEngineCalls previous = EngineCalls();
    EngineCalls() = KeyboardEngineCalls{calls.textChanged ? calls.textChanged : &DefaultTextChanged,
                                        calls.statusChanged ? calls.statusChanged : &DefaultStatusChanged,
                                        calls.layoutChanged ? calls.layoutChanged : &DefaultLayoutChanged};
    return previous;
}

void SetKeyboardHostForTests(std::shared_ptr<uikit::View> engineView, int targetWidth, int targetHeight)
{
    Host() = KeyboardHost{std::move(engineView), targetWidth, targetHeight};
}

// Drops the delegate and the hide request; the call table and the host set for a test stay in
// place.
void ResetKeyboardForTests()
{
    KeyboardDelegate::Destroy();
    HiddenRequest() = HiddenInputRequest{};
}
} // namespace zelto

// ---- the delegate ----

void KeyboardDelegate::Initialize()
{
    // A second call reports an assertion and keeps the existing delegate, so a running session is
    // not lost.
    if (InstanceRef())
    {
        zelto::ReportAssertion("[KeyboardDelegate Initialize] called after creating keyboard");
        return;
    }
    InstanceRef().reset(new KeyboardDelegate());
    InstanceRef()->Observe();
}

// Creates the delegate on demand. Callers that must not bring one to life use Existing() and check
// for null.
KeyboardDelegate& KeyboardDelegate::Instance()
{
    if (!InstanceRef())
        Initialize();
    return *InstanceRef();
}

KeyboardDelegate* KeyboardDelegate::Existing()
{
    return InstanceRef().get();
}

void KeyboardDelegate::Destroy()
{
    // The pointer is moved out first, so Existing() already returns null while the destructor runs
    // at the end of this function.
    std::shared_ptr<KeyboardDelegate> instance = std::move(InstanceRef());
    InstanceRef().reset();
}

// Marks a rotation only while the keyboard is active. The mark makes systemHideKeyboard ignore the
// hide that arrives during the turn, so the session and its area survive it.
void KeyboardDelegate::StartReorientation()
{
    if (KeyboardDelegate* d = Existing(); d != nullptr && d->m_Active)
        d->m_Rotating = true;
}

void KeyboardDelegate::FinishReorientation()
{
    if (KeyboardDelegate* d = Existing())
        d->m_Rotating = false;
}

// Builds both editors up front, and setKeyboardParams chooses between them for each session. The
// single-line field sits inside its toolbar, so there the view that gets moved and the editor that
// takes text are different objects.
KeyboardDelegate::KeyboardDelegate()
{
    m_TextView = std::make_shared<uikit::TextView>(uikit::Rect{{0, 840}, {480, 30}});
    m_TextView->fontSize = 18;
    m_TextView->SetHidden(true);
    m_TextField = std::make_shared<uikit::TextField>(uikit::Rect{{0, 0}, {120, 30}});
    m_TextField->borderStyle = 3;
    m_TextField->fontSize = 20;
    m_TextField->clearButtonMode = 1;
    m_TextField->widthConstraint = 120;
    for (uikit::TextEditor* editor : {static_cast<uikit::TextEditor*>(m_TextView.get()), static_cast<uikit::TextEditor*>(m_TextField.get())})
    {
        // Both editors share these hooks. shouldChange can veto an edit before it happens, and
        // didChange reports the text after it.
        editor->shouldChange = [this, editor](uikit::TextRange range, const std::u16string& replacement) {
            return shouldChangeText(*editor, range, replacement);
        };
        editor->didChange = [editor] { TextChanged(editor->Text()); };
    }
    // The Done/Cancel toolbars; they take no part in the engine's touches.
    m_ViewToolbar = std::make_shared<uikit::View>(uikit::Rect{{0, 840}, {320, 40}});
    m_FieldToolbar = std::make_shared<uikit::View>(uikit::Rect{{0, 840}, {320, 40}});
    m_FieldToolbar->AddSubview(m_TextField);
    // 44 for "Done", 66 for "Cancel" and 54 more make 164, the width positionInput holds back from
    // the single-line field.
    m_SingleLineSystemButtonsSpace = MeasureSystemText("Done", 20) + MeasureSystemText("Cancel", 20) + 54;
}

KeyboardDelegate::~KeyboardDelegate()
{
    // The observers captured a raw this, so they go first: resigning below can raise
    // notifications, which must not reach an object being destroyed.
    uikit::NotificationCenter::Default().RemoveObserver(this);
    CancelDelayedCalls();
    if (m_InputView != nullptr && m_InputView->IsFirstResponder())
        m_InputView->ResignFirstResponder();
    if (m_EditView)
        m_EditView->RemoveFromSuperview();
}

void KeyboardDelegate::Observe()
{
    uikit::NotificationCenter& center = uikit::NotificationCenter::Default();
    center.AddObserver(this, uikit::kKeyboardWillShowNotification, [this](const uikit::Notification& n) {
        // The pointer form of any_cast gives null when the notification carries no Rect.
        // keyboardWillShow accepts that null, while keyboardDidChangeFrame takes a reference and
        // so is guarded here.
        const uikit::Rect* frame = std::any_cast<uikit::Rect>(&n.userInfo);
        keyboardWillShow(frame);
    });
    center.AddObserver(this, uikit::kKeyboardDidShowNotification, [this](const uikit::Notification&) { keyboardDidShow(); });
    center.AddObserver(this, uikit::kKeyboardWillHideNotification, [this](const uikit::Notification&) { keyboardWillHide(); });
    center.AddObserver(this, uikit::kKeyboardDidChangeFrameNotification, [this](const uikit::Notification& n) {
        if (const uikit::Rect* frame = std::any_cast<uikit::Rect>(&n.userInfo))
            keyboardDidChangeFrame(*frame);
    });
    // Any text field of the application that ends editing counts as Done.
    center.AddObserver(this, uikit::kTextFieldTextDidEndEditingNotification, [this](const uikit::Notification&) { textInputDone(); });
}

std::shared_ptr<uikit::View> KeyboardDelegate::EngineView() const
{
    return Host().engineView ? Host().engineView : ZeltoGetGLView();
}

void KeyboardDelegate::setKeyboardParams(const KeyboardParams& params)
{
    // An edit view still on screen can be reused. A pending hide is cancelled, and the UI is taken
    // down at once only if one of the compared settings differs from the last session. The
    // comparison has to come before m_Cached is overwritten.
    if (m_EditView && m_EditView->Superview() != nullptr)
    {
        CancelDelayedCalls();
        if (params.multiline != m_Cached.multiline || params.secure != m_Cached.secure || params.keyboardType != m_Cached.keyboardType ||
            params.autocorrectionType != m_Cached.autocorrectionType || params.appearance != m_Cached.appearance)
            hideUIDelayed();
    }
    m_Cached = params;
    if (m_Active)
        hide();
    m_InitialText = params.hasText ? ToUtf16(params.text) : std::u16string();
    m_CharacterLimit = params.characterLimit;
    m_KeyboardType = params.keyboardType;
    // Keyboard types 3, 7 and 10 get capitalization 0, the others 2.
    const int64_t capitalization = (params.keyboardType == 3 || params.keyboardType == 7 || params.keyboardType == 10) ? 0 : 2;
    uikit::TextInputTraits traits;
    traits.keyboardType = params.keyboardType;
    traits.autocorrectionType = params.autocorrectionType;
    traits.keyboardAppearance = params.appearance;
    traits.autocapitalizationType = capitalization;
    traits.secureTextEntry = params.secure;
    m_Multiline = params.multiline;
    if (m_Multiline)
    {
        // The traits are replaced as a whole just below, so the return key type, which
        // updateInputHidden manages, is carried over first.
        traits.returnKeyType = m_TextView->traits.returnKeyType;
        m_TextView->SetText(m_InitialText);
        m_TextView->traits = traits;
        m_InputView = m_TextView.get();
        m_EditView = m_TextView;
    }
    else
    {
        traits.returnKeyType = m_TextField->traits.returnKeyType;
        m_TextField->SetText(m_InitialText);
        m_TextField->traits = traits;
        m_TextField->placeholder = params.placeholder;
        // Text goes to the field, but the toolbar around it is what gets shown, moved and removed.
        m_InputView = m_TextField.get();
        m_EditView = m_FieldToolbar;
    }
    // Depends on m_KeyboardType set above, since only some types allow hiding the input.
    shouldHideInput(HiddenRequest().shouldHide);
    // Follows hide(), so the new session opens with status 0 whatever the previous one ended with.
    // The engine hears of it once the editor already holds the new text.
    m_Status = 0;
    StatusChanged(m_Status);
    m_Active = true;
}

// Cancels a pending hide first, so a show that follows a hide within its delay is not undone.
void KeyboardDelegate::showUI()
{
    CancelDelayedCalls();
    if (m_InputView == nullptr)
        return;
    if (!m_InputView->IsFirstResponder())
    {
        // Added while hidden, because its place is not known yet; updateInputHidden reveals it
        // once positionInput has set the frame.
        m_EditView->SetHidden(true);
        if (std::shared_ptr<uikit::View> engine = EngineView())
            engine->AddSubview(m_EditView);
        m_InputView->BecomeFirstResponder();
    }
    // Also needed when the editor was already first responder: the keyboard on screen would
    // otherwise keep the settings of the previous session.
    m_InputView->ReloadInputViews();
}

void KeyboardDelegate::hideUI()
{
    CancelDelayedCalls();
    // Read after the cancel above. The posted call acts only if the number is still the same when
    // it fires, so a later cancel disarms it, and the weak pointer covers a delegate destroyed in
    // the meantime.
    const uint64_t generation = m_DelayedGeneration;
    std::weak_ptr<KeyboardDelegate> weak = weak_from_this();
    uikit::RunLoop::Main().PostAfter(0.05, [weak, generation] {
        std::shared_ptr<KeyboardDelegate> self = weak.lock();
        if (self && self->m_DelayedGeneration == generation)
            self->hideUIDelayed();
    });
}

// Also called directly by setKeyboardParams. It gives up first responder before taking the view
// out of its parent, and it can run again harmlessly when there is nothing left to hide.
void KeyboardDelegate::hideUIDelayed()
{
    if (m_InputView != nullptr)
        m_InputView->ResignFirstResponder();
    if (m_EditView)
    {
        m_EditView->RemoveFromSuperview();
        m_EditView->SetHidden(true);
    }
}

void KeyboardDelegate::becomeFirstResponder()
{
    if (m_Status == 0 && m_InputView != nullptr)
        m_InputView->BecomeFirstResponder();
}

void KeyboardDelegate::textInputDone()
{
    // Status changes to 1 only from 0. The end-of-editing notification also lands here, so without
    // the test a cancelled session would be reported as done.
    if (m_Status == 0)
    {
        m_Status = 1;
        StatusChanged(m_Status);
    }
    hide();
}

void KeyboardDelegate::textInputCancel()
{
    // Set before hide(), and whatever the status was, so that a textInputDone caused by hiding
    // finds 2 and leaves it.
    m_Status = 2;
    StatusChanged(m_Status);
    hide();
}

// Ends a session that was neither confirmed nor cancelled, with status 3. An earlier 1 or 2 is
// kept and not reported again.
void KeyboardDelegate::textInputLostFocus()
{
    if (m_Status == 0)
    {
        m_Status = 3;
        StatusChanged(m_Status);
    }
    hide();
}

void KeyboardDelegate::keyboardWillShow(const uikit::Rect* keyboardFrame)
{
    if (keyboardFrame == nullptr || m_InputView == nullptr)
        return;
    std::shared_ptr<uikit::View> engine = EngineView();
    const double viewHeight = engine ? engine->Bounds().size.height : 0.0;
    // The keyboard is taken to sit at the bottom of the engine view, whatever y its frame reports:
    // a view 800 high and a keyboard 300 high give y = 500.
    const double y = viewHeight - keyboardFrame->size.height;
    uikit::Rect k = *keyboardFrame;
    k.origin.y = y;
    positionInput(k, k.origin.x, y);
}

void KeyboardDelegate::keyboardDidShow()
{
    m_Active = true;
    const std::string& language = uikit::SystemKeyboard::PrimaryLanguage();
    LayoutChanged(&language);
}

void KeyboardDelegate::keyboardDidChangeFrame(const uikit::Rect& keyboardFrame)
{
    m_Active = true;
    std::shared_ptr<uikit::View> engine = EngineView();
    const double bottom = engine ? engine->Bounds().origin.y + engine->Bounds().size.height : 0.0;
    // A keyboard whose top lies above the view's bottom edge is showing, and one at or below it
    // has left the screen. With a bottom of 800, y = 500 places the input and y = 800 hides it.
    if (keyboardFrame.origin.y < bottom)
        keyboardWillShow(&keyboardFrame);
    else
        systemHideKeyboard();
}

void KeyboardDelegate::keyboardWillHide()
{
    // Clears the engine's layout even during a rotation; only the hiding itself is skipped then.
    LayoutChanged(nullptr);
    systemHideKeyboard();
}

void KeyboardDelegate::systemHideKeyboard()
{
    if (m_Rotating)
        return;
    // The session stays active as long as the editor is still first responder, even with no
    // keyboard on screen.
    m_Active = m_EditView != nullptr && m_InputView != nullptr && m_InputView->IsFirstResponder();
    if (m_EditView)
        m_EditView->SetHidden(true);
    m_Area = uikit::Rect{};
}

// Places the input directly above the keyboard, whose top is y. The multi-line view keeps within
// the safe area, while the single-line toolbar spans the full width and only its field is
// narrowed.
void KeyboardDelegate::positionInput(const uikit::Rect& k, double x, double y)
{
    std::shared_ptr<uikit::View> engine = EngineView();
    const uikit::EdgeInsets insets = engine ? engine->SafeAreaInsets() : uikit::EdgeInsets{};
    if (m_EditView)
    {
        if (m_Multiline)
        {
            const double h = ZeltoDeviceDPI() > 300.0f ? 75.0 : 100.0;
            m_EditView->SetFrame(uikit::Rect{{insets.left, y - h}, {k.size.width - insets.left - insets.right, h}});
        }
        else
        {
            m_EditView->SetFrame(uikit::Rect{{0, y - 40}, {k.size.width, 40}});
            // With a keyboard 400 wide and no insets, the field gets 400 - 164 = 236.
            const double width = k.size.width - insets.left - insets.right - m_SingleLineSystemButtonsSpace;
            uikit::Rect field = m_TextField->Frame();
            field.size.width = width;
            m_TextField->SetFrame(field);
            m_TextField->widthConstraint = width;
        }
    }
    // Records the keyboard alone; queryArea adds the input when it is visible.
    m_Area = uikit::Rect{{x, y}, {k.size.width, k.size.height}};
    updateInputHidden();
}

// Only the listed keyboard types honour the request; for the others the input stays visible
// whatever was asked.
void KeyboardDelegate::shouldHideInput(bool hide)
{
    switch (m_KeyboardType)
    {
    case 0:
    case 1:
    case 2:
    case 3:
    case 7:
    case 9:
    case 10:
        m_InputHidden = hide;
        break;
    default:
        m_InputHidden = false;
        break;
    }
}

// Applies a request that arrived since the last call, then brings the return key and both views in
// line with m_InputHidden. The request is used once, while the state it set remains.
void KeyboardDelegate::updateInputHidden()
{
    if (HiddenRequest().changed)
    {
        shouldHideInput(HiddenRequest().shouldHide);
        HiddenRequest().changed = false;
    }
    m_TextField->traits.returnKeyType = m_InputHidden ? 9 : 0;
    if (m_EditView)
        m_EditView->SetHidden(m_InputHidden);
    if (m_InputView != nullptr)
        m_InputView->SetHidden(m_InputHidden);
}

// The smallest rectangle around keyboard and visible input: a keyboard at y 500, 300 high, with a
// 40 high toolbar at 460 gives y 460 and height 340. An empty keyboard area is left out, since its
// zero origin would stretch the result to the corner.
uikit::Rect KeyboardDelegate::queryArea() const
{
    if (!m_EditView || m_EditView->IsHidden())
        return m_Area;
    const uikit::Rect a = m_Area;
    const uikit::Rect b = m_EditView->Frame();
    if (a.size.width <= 0 && a.size.height <= 0)
        return b;
    const double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    const double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return uikit::Rect{{x0, y0}, {x1 - x0, y1 - y0}};
}

uikit::TextRange KeyboardDelegate::querySelection() const
{
    // While the input is hidden, a non-empty selection is kept here and takes precedence over the
    // editor's own.
    if (m_InputHidden && m_HiddenSelection.length > 0)
        return m_HiddenSelection;
    const uikit::TextEditor* editor = m_InputView != nullptr ? m_InputView : m_TextField.get();
    return editor->SelectedRange();
}

void KeyboardDelegate::assignSelection(uikit::TextRange range)
{
    uikit::TextEditor* editor = m_InputView != nullptr ? m_InputView : m_TextField.get();
    editor->SetSelectedRange(range);
    // Reads the range back from the editor instead of storing the argument, so both agree if the
    // editor adjusted it.
    if (m_InputHidden)
        m_HiddenSelection = editor->SelectedRange();
}

void KeyboardDelegate::setText(const std::string& utf8)
{
    uikit::TextEditor* editor = m_InputView != nullptr ? m_InputView : m_TextField.get();
    editor->SetText(ToUtf16(utf8));
    // Puts the remembered caret at the end of the new text, so an old selection is not applied to
    // text it was not made for. Positions count UTF-16 units.
    m_HiddenSelection = uikit::TextRange{editor->Text().size(), 0};
}

// A cancelled session gives back the text it started with, not what was typed.
std::string KeyboardDelegate::getText() const
{
    if (m_Status == 2)
        return ToUtf8(m_InitialText);
    const uikit::TextEditor* editor = m_InputView != nullptr ? m_InputView : m_TextField.get();
    return ToUtf8(editor->Text());
}

bool KeyboardDelegate::shouldChangeText(uikit::TextEditor& editor, uikit::TextRange range, const std::u16string& replacement)
{
    const size_t length = editor.Text().size();
    // Checks the location first, so the subtraction cannot wrap below zero.
    // currentTextShouldChange relies on the range lying inside the text.
    if (range.location > length || range.length > length - range.location)
        return false;
    return currentTextShouldChange(editor, range, replacement) && !StringContainsEmoji(replacement);
}

// Returns true to let the editor make the edit. When it has to alter the edit, it sets the text
// and reports the change itself, then returns false so that the original edit is not applied on
// top.
bool KeyboardDelegate::currentTextShouldChange(uikit::TextEditor& editor, uikit::TextRange range, const std::u16string& replacement)
{
    const std::u16string current = editor.Text();
    const size_t n = current.size() + replacement.size() - range.length;
    // A limit of 0 means none. The last test lets an edit that shortens the text through even if
    // the result is still over the limit; otherwise an overlong text could not be deleted step by
    // step.
    if (m_CharacterLimit > 0 && n > size_t(m_CharacterLimit) && n >= current.size())
    {
        // With limit 5, text "abcd" and "xyz" typed at the end, kept is 4 and room is 1, so the
        // text becomes "abcdx".
        const size_t kept = current.size() - range.length;
        size_t room = size_t(m_CharacterLimit) > kept ? size_t(m_CharacterLimit) - kept : 0;
        room = std::min(room, replacement.size());
        // Half a surrogate pair is no character: the cut keeps whole ones.
        if (room > 0 && IsHighSurrogate(replacement[room - 1]))
            --room;
        std::u16string text = current;
        text.replace(range.location, range.length, replacement.substr(0, room));
        // A full text with no room for the insertion stays as it is, and the engine gets no
        // report.
        if (text != current)
        {
            editor.SetText(text);
            TextChanged(text);
        }
        return false;
    }
    // The hidden input's selection is replaced instead of the range the platform passed in. In
    // "hello" with {1, 3} selected, typing "a" gives "hao" and leaves the caret at 2. The bounds
    // are checked again because the text may have changed since the range was stored.
    if (m_InputHidden && m_HiddenSelection.length > 0 && m_HiddenSelection.location <= current.size() &&
        m_HiddenSelection.length <= current.size() - m_HiddenSelection.location)
    {
        std::u16string text = current;
        text.replace(m_HiddenSelection.location, m_HiddenSelection.length, replacement);
        editor.SetText(text);
        m_HiddenSelection = uikit::TextRange{m_HiddenSelection.location + replacement.size(), 0};
        assignSelection(m_HiddenSelection);
        TextChanged(text);
        return false;
    }
    m_HiddenSelection = uikit::TextRange{range.location + replacement.size(), 0};
    return true;
}

// ---- the engine's calls ----

extern "C" void ZeltoKeyboard_Create(unsigned keyboardType, int autocorrection, int multiline, int secure, int appearance,
                                     const char* text, const char* placeholder, int characterLimit)
{
    KeyboardParams params;
    // Unsigned, so the widening cast keeps a huge value positive and Lookup rejects it. Null
    // strings become empty and a negative limit becomes 0, which means unlimited.
    params.keyboardType = Lookup(kKeyboardTypes, int64_t(keyboardType));
    params.autocorrectionType = Lookup(kAutocorrectionTypes, autocorrection);
    params.appearance = Lookup(kAppearances, appearance);
    params.multiline = multiline != 0;
    params.secure = secure != 0;
    params.hasText = text != nullptr;
    params.text = text != nullptr ? text : "";
    params.placeholder = placeholder != nullptr ? placeholder : "";
    params.characterLimit = characterLimit > 0 ? characterLimit : 0;
    KeyboardDelegate::Instance().setKeyboardParams(params);
}

extern "C" void ZeltoKeyboard_Show()
{
    if (KeyboardDelegate* d = KeyboardDelegate::Existing())
        d->show();
}

// Hiding from the engine counts as lost focus, not as Done or Cancel.
extern "C" void ZeltoKeyboard_Hide()
{
    if (KeyboardDelegate* d = KeyboardDelegate::Existing())
        d->textInputLostFocus();
}

extern "C" void ZeltoKeyboard_SetText(const char* text)
{
    KeyboardDelegate::Instance().setText(text != nullptr ? text : "");
}

extern "C" const char* ZeltoKeyboard_GetText()
{
    // Static, so the returned pointer outlives the call. The next call overwrites it, and a caller
    // that needs the text longer must copy it.
    static std::string text;
    text = KeyboardDelegate::Instance().getText();
    return text.c_str();
}

extern "C" bool ZeltoKeyboard_IsActive()
{
    KeyboardDelegate* d = KeyboardDelegate::Existing();
    return d != nullptr && d->active();
}

extern "C" int ZeltoKeyboard_Status()
{
    KeyboardDelegate* d = KeyboardDelegate::Existing();
    // With no delegate the answer is 2, the same as after a cancel.
    return d != nullptr ? d->status() : 2;
}

extern "C" void ZeltoKeyboard_SetInputHidden(bool hidden)
{
    // Stored in every case but applied at once only to an active keyboard; otherwise
    // setKeyboardParams or the next positioning picks it up.
    HiddenRequest().shouldHide = hidden;
    HiddenRequest().changed = true;
    if (KeyboardDelegate* d = KeyboardDelegate::Existing(); d != nullptr && d->active())
        d->updateInputHidden();
}

extern "C" bool ZeltoKeyboard_IsInputHidden()
{
    // Returns what was asked for, not what is in force: a keyboard type that cannot hide its input
    // still gives true here.
    return HiddenRequest().shouldHide;
}

extern "C" void ZeltoKeyboard_GetRect(float* x, float* y, float* width, float* height)
{
    float rx = 0, ry = 0, rw = 0, rh = 0;
    KeyboardDelegate* d = KeyboardDelegate::Existing();
    std::shared_ptr<uikit::View> view = Host().engineView ? Host().engineView : ZeltoGetGLView();
    int targetWidth = Host().targetWidth, targetHeight = Host().targetHeight;
    if (targetWidth == 0 || targetHeight == 0)
    {
        const std::shared_ptr<DisplayConnection>& main = DisplayManager::Instance().mainDisplay();
        if (main && main->surface() != nullptr)
        {
            targetWidth = int(main->surface()->targetWidth);
            targetHeight = int(main->surface()->targetHeight);
        }
    }
    if (d != nullptr && view)
    {
        const uikit::Rect area = d->queryArea();
        const uikit::Size size = view->Bounds().size;
        // A view without size has no pixels to report in.
        if (size.width > 0 && size.height > 0)
        {
            // Scales view units to target pixels: y 460 in a view 800 high with a target 1600 high
            // gives 920.
            ry = float(area.origin.y * targetHeight / size.height);
            rw = float(area.size.width * targetWidth / size.width);
            rh = float(area.size.height * targetHeight / size.height);
        }
    }
    if (x != nullptr)
        *x = rx;
    if (y != nullptr)
        *y = ry;
    if (width != nullptr)
        *width = rw;
    if (height != nullptr)
        *height = rh;
}

extern "C" void ZeltoKeyboard_SetCharacterLimit(unsigned limit)
{
    // Clamped before the cast, as a value above the int range would otherwise turn negative.
    KeyboardDelegate::Instance().setCharacterLimit(limit > 0x7fffffffu ? 0x7fffffff : int(limit));
}

extern "C" bool ZeltoKeyboard_CanGetSelection()
{
    return KeyboardDelegate::Existing() != nullptr;
}

extern "C" bool ZeltoKeyboard_CanSetSelection()
{
    return KeyboardDelegate::Existing() != nullptr;
}

extern "C" void ZeltoKeyboard_GetSelection(int* location, int* length)
{
    uikit::TextRange range;
    if (KeyboardDelegate* d = KeyboardDelegate::Existing())
        range = d->querySelection();
    if (location != nullptr)
        *location = int(range.location);
    if (length != nullptr)
        *length = int(range.length);
}

extern "C" void ZeltoKeyboard_SetSelection(int location, int length)
{
    // Negative values become 0 first, because the cast to size_t would turn -1 into a huge
    // position.
    if (KeyboardDelegate* d = KeyboardDelegate::Existing())
        d->assignSelection(uikit::TextRange{size_t(std::max(location, 0)), size_t(std::max(length, 0))});
}
