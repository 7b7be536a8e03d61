#pragma once
// The way back from the script side to the host application: seven C
// functions the script side's effect notifier calls when an effect was
// created, refreshed, removed, hidden or displayed, when every effect was
// cleared, and once when the effect controller rendered its first frame.
// Each effect report reads its text as an Effect and calls the matching
// method of every observer with the makeup engine as the sender.
//
// The functions are exported with C linkage under the library's own prefix
// and found by their plain names ("OnEffectCreated", "OnClear", ...) through
// one exported lookup, RozaZiRadide_FindHostCallback, so the process gets no
// global symbol as generic as "OnStart".
//
// An effect text that is null, not JSON, or whose top level is not an
// object is logged as an error, and the observers are still called, with an
// effect of initial values (id 0, no name or type, no elements, the
// whole-image box): the host learns that the event happened even when its
// record was lost. Before the engine exists there are no observers and the
// callbacks do nothing.
//
// Threads: main thread (the script side reports inside the engine's frame).
// The text belongs to the caller and is read only during the call. No
// exception leaves these functions.
#define ROZAZIRADIDE_EXPORT __attribute__((visibility("default")))

extern "C"
{
    typedef void (*RozaZiRadideEffectCallback)(const char* effectJson);
    typedef void (*RozaZiRadideEventCallback)();

    ROZAZIRADIDE_EXPORT void RozaZiRadide_OnEffectCreated(const char* effectJson);
    ROZAZIRADIDE_EXPORT void RozaZiRadide_OnEffectUpdated(const char* effectJson);
    ROZAZIRADIDE_EXPORT void RozaZiRadide_OnEffectRemoved(const char* effectJson);
    ROZAZIRADIDE_EXPORT void RozaZiRadide_OnEffectHidden(const char* effectJson);
    ROZAZIRADIDE_EXPORT void RozaZiRadide_OnEffectDisplayed(const char* effectJson);
    ROZAZIRADIDE_EXPORT void RozaZiRadide_OnClear();
    ROZAZIRADIDE_EXPORT void RozaZiRadide_OnStart();

    // The callback named `name` ("OnEffectCreated", "OnEffectUpdated",
    // "OnEffectRemoved", "OnEffectHidden", "OnEffectDisplayed" take the
    // effect text; "OnClear" and "OnStart" take nothing), or null for any
    // other name (null included).
    ROZAZIRADIDE_EXPORT void* RozaZiRadide_FindHostCallback(const char* name);
}
