// Script code of the display tests: subscribers of the displays-updated
// callback that write their letter into one text (one raises), and reads
// of the display list, the screen size and a resolution's text as script
// code makes them.
#pragma once

#include "ScriptAPI/CoreModule/DisplayClasses.h"

#include <string>

namespace coremoduletest
{
// Turns display callbacks and display queries into strings a test can compare. Subscribe empties a
// static text and adds listeners in the order of its plan; when the displays-updated callback runs
// them, their letters build up in that text, and Log returns it. Describe, Displays, ScreenSize
// and ResolutionText stand apart from that text and read the engine's display types directly.
// RegisterDisplayTestScripts has to run first, because the listeners are found by their registered
// names.
struct DisplayListeners
{
    static constexpr const char* kScriptName = "Tavrin.Tests.DisplayListeners";
    PelmarObject header;
    struct Statics
    {
        PelmarString* s_Log;
    };

    static void Note(const char* what)
    {
        // A reference to the static slot itself, so the store below replaces the shared text. A
        // null text counts as empty.
        PelmarString*& log = pelmar::Statics<DisplayListeners>().s_Log;
        const std::string text = (log != nullptr ? pelmar::ToUtf8(log) : std::string()) + what;
        // The store goes through the write barrier so the collector learns of the new string; the
        // owner is null because the slot is a static.
        pelmar_gc_wbarrier_set_field(nullptr, &log, reinterpret_cast<PelmarObject*>(pelmar::NewString(text)));
    }
    static void First() { Note("1"); }
    static void Second() { Note("2"); }
    static void Raise()
    {
        // Noted before the throw, so the text shows that this listener ran although it failed.
        Note("r");
        pelmar::Throw("InvalidOperationException", "display listener failed");
    }
    // One subscriber per letter of the plan: '1' First, '2' Second, 'r' Raise.
    static void Subscribe(PelmarString* plan)
    {
        // Log returns null until a listener has run. Subscribers of an earlier plan are not
        // removed here.
        pelmar::Statics<DisplayListeners>().s_Log = nullptr;
        for (char c : plan ? pelmar::ToUtf8(plan) : std::string())
        {
            // Any letter but '1' and '2' selects Raise. The plan "1r2" adds First, Raise and
            // Second, in that order.
            const char* name = c == '1' ? "First" : c == '2' ? "Second" : "Raise";
            ZeltoEngine::Display::AddOnDisplaysUpdated(ZeltoEngine::DisplaysUpdatedDelegate::Create(
                nullptr, pelmar_class_get_method_from_name(pelmar::RegisteredClass<DisplayListeners>(), name, 0)));
        }
    }
    static PelmarString* Log() { return pelmar::Statics<DisplayListeners>().s_Log; }
    // The handles of the display list, then the main display's, as
    // "a,b,c|main" in hexadecimal.
    static PelmarString* Describe()
    {
        using ZeltoEngine::Display;
        std::string text;
        pelmar::ArrayRef<Display*> displays = Display::GetDisplays();
        for (size_t i = 0; i < displays.Length(); ++i)
        {
            char hex[32];
            // The comma comes before each handle but the first: handles 0x10 and 0x2a give
            // "10,2a".
            std::snprintf(hex, sizeof hex, "%s%lx", i == 0 ? "" : ",", static_cast<long>(static_cast<intptr_t>(displays[i]->nativeDisplay)));
            text += hex;
        }
        char main[32];
        // The bar is written even for an empty list, so the main handle can always be split off.
        std::snprintf(main, sizeof main, "|%lx", static_cast<long>(static_cast<intptr_t>(Display::GetMain()->nativeDisplay)));
        return pelmar::NewString(text + main);
    }
    static pelmar::ArrayRef<ZeltoEngine::Display*> Displays() { return ZeltoEngine::Display::GetDisplays(); }
    static PelmarString* ScreenSize()
    {
        return pelmar::NewString(std::to_string(ZeltoEngine::Screen::GetWidth()) + "x" + std::to_string(ZeltoEngine::Screen::GetHeight()));
    }
    static PelmarString* ResolutionText(int32_t width, int32_t height, int32_t rate)
    {
        ZeltoEngine::Resolution resolution{width, height, rate};
        return resolution.ToString();
    }
};

inline void RegisterDisplayTestScripts(pelmar::Registration& registration)
{
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    // A failed check or import leaves before DisplayListeners is registered, so its methods cannot
    // then be found by name.
    if (!registration.Check(core != nullptr, "ZeltoEngine.CoreModule.dll", "cannot be opened"))
        return;
    PelmarImage* image = pelmar_assembly_get_image(core);
    if (!registration.Import<ZeltoEngine::Display>(image) || !registration.Import<ZeltoEngine::Resolution>(image))
        return;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    registration.Class<DisplayListeners>()
        .StaticField(PELMAR_STATIC_MEMBER(DisplayListeners, s_Log))
        .Method<&DisplayListeners::First>("First", kStatic)
        .Method<&DisplayListeners::Second>("Second", kStatic)
        .Method<&DisplayListeners::Raise>("Raise", kStatic)
        .Method<&DisplayListeners::Subscribe>("Subscribe", kStatic)
        .Method<&DisplayListeners::Log>("Log", kStatic)
        .Method<&DisplayListeners::Describe>("Describe", kStatic)
        .Method<&DisplayListeners::Displays>("Displays", kStatic)
        .Method<&DisplayListeners::ScreenSize>("ScreenSize", kStatic)
        .Method<&DisplayListeners::ResolutionText>("ResolutionText", kStatic);
}
} // namespace coremoduletest
