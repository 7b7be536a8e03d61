#pragma once
// Three arrays of the engine's event record that only optional modules use,
// by the names of their events. They are the record's positions 42 to 44,
// kept unnamed there; naming them here keeps the record's header, which
// nearly every unit includes, as it is.
// Threads: as for every array of the record.
#include "Runtime/Core/GlobalCallbacks.h"

namespace moduleevents
{
    // 42: edit mode, after the scene's OnEnable calls on leaving play mode;
    // the player never raises it.
    inline CallbackArray& ExitPlayModeAfterOnEnableInEditMode() { return GlobalCallbacks::Get().reserved42; }
    // 43: play mode has ended (edit mode only; the player never raises it).
    inline CallbackArray& ExitingPlayMode() { return GlobalCallbacks::Get().reserved43; }
    // 44: the audio output or input configuration changed.
    inline CallbackArray& AudioConfigurationChanged() { return GlobalCallbacks::Get().reserved44; }
}
