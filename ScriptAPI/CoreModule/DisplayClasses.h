// The script API's output surface as script code sees it: Display (the
// host's displays, a list the engine pushes down at start-up and whenever
// the host reports a change, and a callback fired after such a change),
// Screen (the main view's rendering size, asked afresh on every read) and
// Resolution (a plain width, height and refresh-rate record). Registered by
// the core module (CoreModuleAssembly.cpp), whose start sets the displays
// to one placeholder (handle 0) until the engine's first push.
//
// Threads: main thread; the engine pushes from application load and from
// the player loop. RecreateDisplayList with a null array raises
// NullReferenceException; an exception a displays-updated subscriber raises
// ends that firing and goes to the engine that fired it.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include <cstring>

namespace ZeltoEngine
{
struct Display;

// Display.DisplaysUpdatedDelegate: a multicast callback without arguments,
// its script class nested in ZeltoEngine.Display.
class DisplaysUpdatedDelegate : public pelmar::detail::TypedDelegate<void>
{
    using Base = pelmar::detail::TypedDelegate<void>;

public:
    using Base::Base;
    static constexpr const char* kNestedName = "DisplaysUpdatedDelegate";
    static PelmarClass* Class();
    static DisplaysUpdatedDelegate Create(PelmarObject* target, PelmarMethod* method)
    {
        return DisplaysUpdatedDelegate(Base::CreateOf(Class(), target, method).Get());
    }
};
} // namespace ZeltoEngine

template<>
struct pelmar::ScriptClassTraits<ZeltoEngine::DisplaysUpdatedDelegate>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return ZeltoEngine::DisplaysUpdatedDelegate::Class(); }
};

namespace ZeltoEngine
{
struct Display
{
    static constexpr const char* kScriptName = "ZeltoEngine.Display";
    PelmarObject header;
    // The host's handle of the display; 0 for the placeholder and for a
    // slot the host emptied.
    IntPtr nativeDisplay;
    struct Statics
    {
        pelmar::ArrayRef<Display*> displays;
        Display* _mainDisplay;
        DisplaysUpdatedDelegate onDisplaysUpdated;
    };

    void Construct() { nativeDisplay = IntPtr{}; }
    void ConstructWithHandle(IntPtr handle) { nativeDisplay = handle; }
    static Display* New(IntPtr handle);

    static pelmar::ArrayRef<Display*> GetDisplays() { return Fields().displays; }
    static Display* GetMain() { return Fields()._mainDisplay; }
    static void AddOnDisplaysUpdated(DisplaysUpdatedDelegate handler) { pelmar::EventAdd(nullptr, &Fields().onDisplaysUpdated, handler); }
    static void RemoveOnDisplaysUpdated(DisplaysUpdatedDelegate handler)
    {
        pelmar::EventRemove(nullptr, &Fields().onDisplaysUpdated, handler);
    }

    // Called by the engine: a new array of new displays, one per handle in
    // order, the first the main one. An empty array keeps the list as it
    // was.
    static void RecreateDisplayList(pelmar::ArrayRef<IntPtr> handles);
    // Called by the engine after a push that followed a change.
    static void FireDisplaysUpdated();
    // The static initialiser: one placeholder display.
    static void InitializeStatics();

    static Statics& Fields() { return pelmar::Statics<Display>(); }
};

// The main view's rendering size as the engine last learned it from the
// host (0 before the player has a screen).
struct Screen
{
    static constexpr const char* kScriptName = "ZeltoEngine.Screen";
    PelmarObject header;

    static int32_t GetWidth()
    {
        static pelmar::InternalCall<int32_t()> s_Call("ZeltoEngine.Screen::get_width()");
        return s_Call();
    }
    static int32_t GetHeight()
    {
        static pelmar::InternalCall<int32_t()> s_Call("ZeltoEngine.Screen::get_height()");
        return s_Call();
    }
};

struct Resolution
{
    static constexpr const char* kScriptName = "ZeltoEngine.Resolution";
    static constexpr bool kValueType = true;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_RefreshRate;

    int32_t GetWidth() { return m_Width; }
    void SetWidth(int32_t value) { m_Width = value; }
    int32_t GetHeight() { return m_Height; }
    void SetHeight(int32_t value) { m_Height = value; }
    int32_t GetRefreshRate() { return m_RefreshRate; }
    void SetRefreshRate(int32_t value) { m_RefreshRate = value; }
    // "<width> x <height> @ <rate>Hz", the three boxed and formatted with
    // the invariant culture (as ZeltoString.Format does).
    PelmarString* ToString()
    {
        PelmarObject* values[] = {pelmar::Box(m_Width), pelmar::Box(m_Height), pelmar::Box(m_RefreshRate)};
        return pelmar::NewString(pelmar::FormatComposite("{0} x {1} @ {2}Hz", std::span<PelmarObject* const>(values, 3)));
    }
};

// Registers the classes above in the core module.
void RegisterDisplayClasses(pelmar::Registration& registration);

inline PelmarClass* DisplaysUpdatedDelegate::Class()
{
    PelmarClass* display = pelmar::RegisteredClass<Display>();
    void* iterator = nullptr;
    while (PelmarClass* nested = pelmar_class_get_nested_types(display, &iterator))
        if (std::strcmp(pelmar_class_get_name(nested), kNestedName) == 0)
            return nested;
    pelmar::Throw("TypeLoadException", "ZeltoEngine.Display/DisplaysUpdatedDelegate is not registered");
}
} // namespace ZeltoEngine
