#pragma once
// The script side's reports to the host application. IEventNotifier is the
// interface the command queue reports through after each command it applied
// and once when the effect controller started; IOSEffectCreationNotifier,
// the implementation used with the host interface, turns each report into a
// call of the host's C callback of the same name:
//
//   NotifyOnStart   OnStart              NotifyOnCreate   OnEffectCreated
//   NotifyOnDisplay OnEffectDisplayed    NotifyOnHide     OnEffectHidden
//   NotifyOnRemove  OnEffectRemoved      NotifyOnClear    OnClear
//   NotifyOnUpdate  OnEffectUpdated
//
// The callbacks are looked up by those names through the host interface's
// exported table (RozaZiRadide_FindHostCallback), on first use; a host
// library that is not loaded raises System.MissingMethodException into the
// caller. A text is passed as its UTF-8 bytes in a zero-terminated buffer
// that lives for the call only: null stays a null pointer, an empty text
// is a pointer to one zero byte, and a lone UTF-16 surrogate (which has no
// UTF-8 form) becomes U+FFFD.
//
// OnStartEventHandler is declared here too (below).
//
// Threads: the main thread, inside the engine's frame; the host's callback
// runs synchronously in the call.
#include "Platform/Pelmar/Authoring/ScriptClass.h"

#include <optional>
#include <string>

namespace tavrin::scripts
{
struct IEventNotifier
{
    static constexpr const char* kScriptName = "IEventNotifier";
    PelmarObject header;
};

struct IOSEffectCreationNotifier
{
    static constexpr const char* kScriptName = "IOSEffectCreationNotifier";
    PelmarObject header;

    void NotifyOnStart();
    void NotifyOnCreate(PelmarString* effectJson);
    void NotifyOnDisplay(PelmarString* effectJson);
    void NotifyOnHide(PelmarString* effectJson);
    void NotifyOnRemove(PelmarString* effectJson);
    void NotifyOnClear();
    void NotifyOnUpdate(PelmarString* effectJson);
};

// OnStartEventHandler, the handler type of the effect controller's one-time
// start event: a delegate type (System.MulticastDelegate's layout) whose
// targets take a sender and event arguments; an invocation calls them in
// the order they were added.
PelmarClass* RegisterOnStartEventHandler(PelmarImage* image);

// The UTF-8 form of a script text; nullopt for null.
std::optional<std::string> ToUtf8Text(PelmarString* text);

void RegisterEventNotifier(pelmar::Registration& registration);
} // namespace tavrin::scripts
