/*
 * Reports effect events from the scripts to the host application through C callbacks. A notifier
 * method picks one of the file's static callback holders; the holder looks its function up by name
 * on first use and keeps it, so the static holders are the state that all notifier objects share.
 * Methods with a text go through one helper, which converts the script string to UTF-8 and keeps
 * the buffer alive for the call. The registration function at the end makes the delegate type, the
 * interface and its implementation known to the script runtime.
 */
#include "MakeupScripts/Makeup/EventNotifier.h"

#include "Platform/Pelmar/ScriptDelegate.h"
#include "Platform/Pelmar/ScriptNativeImport.h"

#include <utf8.h>

#include <atomic>
#include <iterator>

namespace tavrin::scripts
{
namespace
{
    using EffectCallback = void (*)(const char*);
    using EventCallback = void (*)();

    // One host callback, found by name through the host's table on first
    // use and kept.
    template<class Callback>
    class HostCallback
    {
    public:
        // Keeps the pointer, not a copy of the text, so the name must outlive the holder; the
        // string literals used below do.
        explicit HostCallback(const char* name) : m_Name(name) {}
        Callback Resolve()
        {
            // The acquire load pairs with the release store below. Two threads arriving first
            // together may both do the lookup, and each then stores what it found.
            Callback callback = m_Callback.load(std::memory_order_acquire);
            if (callback == nullptr)
            {
                // One static per Callback type, not per holder, so the text callbacks share one
                // import and the plain event callbacks another.
                static pelmar::NativeImport<void*(const char*)> s_Find("RozaZiRadide_FindHostCallback");
                callback = reinterpret_cast<Callback>(s_Find(m_Name));
                // A failed lookup leaves m_Callback null, so the next report asks the host again
                // instead of remembering the failure.
                if (callback == nullptr)
                    pelmar::Throw("MissingMethodException",
                                  (std::string("The host interface has no callback named '") + m_Name + "'").c_str());
                m_Callback.store(callback, std::memory_order_release);
            }
            return callback;
        }

    private:
        const char* m_Name;
        std::atomic<Callback> m_Callback{nullptr};
    };

    void NotifyText(HostCallback<EffectCallback>& callback, PelmarString* text)
    {
        // Resolved before the conversion, so a missing callback raises its exception before any
        // work is done on the text.
        const EffectCallback function = callback.Resolve();
        // The named local owns the bytes that c_str() points to and has to live until the host
        // function returns.
        const std::optional<std::string> utf8 = ToUtf8Text(text);
        function(utf8 ? utf8->c_str() : nullptr);
    }

    // Constructing these holders just stores the names. Nothing is looked up while the library
    // loads, so the host's table need not be ready by then.
    HostCallback<EventCallback> s_OnStart("OnStart");
    HostCallback<EffectCallback> s_OnEffectCreated("OnEffectCreated");
    HostCallback<EffectCallback> s_OnEffectDisplayed("OnEffectDisplayed");
    HostCallback<EffectCallback> s_OnEffectHidden("OnEffectHidden");
    HostCallback<EffectCallback> s_OnEffectRemoved("OnEffectRemoved");
    HostCallback<EventCallback> s_OnClear("OnClear");
    HostCallback<EffectCallback> s_OnEffectUpdated("OnEffectUpdated");
} // namespace

// Tries to convert the whole text in one pass and falls back to a unit-by-unit loop if the library
// rejects it. The length comes from the string itself, so a zero unit inside the text is converted
// like any other, though a reader of c_str() stops there.
std::optional<std::string> ToUtf8Text(PelmarString* text)
{
    if (text == nullptr)
        return std::nullopt;
    const uint16_t* units = pelmar_string_chars(text);
    const int32_t length = pelmar_string_length(text);
    std::string utf8;
    // A lower bound: a UTF-16 unit yields at least one byte, but the euro sign, for example, takes
    // one unit and three bytes, so the string may still grow.
    utf8.reserve(size_t(length));
    try
    {
        utf8::utf16to8(units, units + length, std::back_inserter(utf8));
    }
    catch (const utf8::exception&)
    {
        // A lone surrogate: convert unit by unit, each unpaired surrogate as
        // the replacement character.
        utf8.clear();
        // Starts again from the first unit. The failed pass may already have appended the text
        // before the bad unit, which is why the output was emptied first.
        for (int32_t i = 0; i < length; ++i)
        {
            uint32_t codePoint = units[i];
            const bool lead = codePoint >= 0xD800 && codePoint <= 0xDBFF;
            const bool trail = codePoint >= 0xDC00 && codePoint <= 0xDFFF;
            // Joins a valid pair and steps over its second half. D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600, while D83D followed by 0041 gives U+FFFD and then 'A'. The
            // test on i + 1 comes first so that a lead at the very end reads nothing past the
            // text.
            if (lead && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (units[++i] - 0xDC00u);
            else if (lead || trail)
                codePoint = 0xFFFD;
            utf8::append(codePoint, std::back_inserter(utf8));
        }
    }
    return utf8;
}

void IOSEffectCreationNotifier::NotifyOnStart()
{
    s_OnStart.Resolve()();
}

void IOSEffectCreationNotifier::NotifyOnCreate(PelmarString* effectJson)
{
    NotifyText(s_OnEffectCreated, effectJson);
}

void IOSEffectCreationNotifier::NotifyOnDisplay(PelmarString* effectJson)
{
    NotifyText(s_OnEffectDisplayed, effectJson);
}

void IOSEffectCreationNotifier::NotifyOnHide(PelmarString* effectJson)
{
    NotifyText(s_OnEffectHidden, effectJson);
}

void IOSEffectCreationNotifier::NotifyOnRemove(PelmarString* effectJson)
{
    NotifyText(s_OnEffectRemoved, effectJson);
}

void IOSEffectCreationNotifier::NotifyOnClear()
{
    s_OnClear.Resolve()();
}

void IOSEffectCreationNotifier::NotifyOnUpdate(PelmarString* effectJson)
{
    NotifyText(s_OnEffectUpdated, effectJson);
}

PelmarClass* RegisterOnStartEventHandler(PelmarImage* image)
{
    // The braces zero every descriptor field that is not set below.
    PelmarClassDesc handler{};
    handler.nameSpace = "";
    handler.name = "OnStartEventHandler";
    handler.parent = pelmar::CoreClass("System", "MulticastDelegate");
    handler.flags = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE;
    // The type adds no fields of its own, so an instance is exactly as large as the runtime's
    // delegate layout.
    handler.instanceSize = sizeof(pelmar::PelmarDelegate);
    return pelmar_register_class(image, &handler);
}

void RegisterEventNotifier(pelmar::Registration& registration)
{
    registration.Check(RegisterOnStartEventHandler(registration.Image()) != nullptr, "OnStartEventHandler",
                       "the delegate type cannot be registered");
    constexpr uint32_t kInterface = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT;
    constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    // The interface's operations in slot order.
    registration.Class<IEventNotifier>(kInterface)
        .AbstractMethod<void()>("NotifyOnStart")
        .AbstractMethod<void(PelmarString*)>("NotifyOnCreate")
        .AbstractMethod<void(PelmarString*)>("NotifyOnDisplay")
        .AbstractMethod<void(PelmarString*)>("NotifyOnHide")
        .AbstractMethod<void(PelmarString*)>("NotifyOnRemove")
        .AbstractMethod<void()>("NotifyOnClear")
        .AbstractMethod<void(PelmarString*)>("NotifyOnUpdate");
    // Names and signatures match the interface's operations one for one, and the methods are
    // virtual, so a call through IEventNotifier can land here. Rename or retype a method in both
    // lists together.
    registration.Class<IOSEffectCreationNotifier>(PELMAR_TYPE_ATTR_PUBLIC)
        .Implements<IEventNotifier>()
        .Method<&IOSEffectCreationNotifier::NotifyOnStart>("NotifyOnStart", kOverride)
        .Method<&IOSEffectCreationNotifier::NotifyOnCreate>("NotifyOnCreate", kOverride)
        .Method<&IOSEffectCreationNotifier::NotifyOnDisplay>("NotifyOnDisplay", kOverride)
        .Method<&IOSEffectCreationNotifier::NotifyOnHide>("NotifyOnHide", kOverride)
        .Method<&IOSEffectCreationNotifier::NotifyOnRemove>("NotifyOnRemove", kOverride)
        .Method<&IOSEffectCreationNotifier::NotifyOnClear>("NotifyOnClear", kOverride)
        .Method<&IOSEffectCreationNotifier::NotifyOnUpdate>("NotifyOnUpdate", kOverride);
}
} // namespace tavrin::scripts
