#pragma once
// Hands the player's display list to script code: the host's display
// handles, in the player's cache order, become ZeltoEngine.Display's list
// through the core table's Display.RecreateDisplayList, and a change the
// host reported is announced through Display.FireDisplaysUpdated. The
// player calls PushDisplayListToScripts at application load (before the
// first scene, without the announcement) and, after the host reported a
// change, in the early-update phase of the next frame (with it).
//
// Threads: main thread (the player loop). Failures: false, after the
// engine's log of a script exception, when the script runtime is not
// running (its table lacks the entries) or a script call raised; an empty
// list is handed over too (script code then keeps its previous list).
#include <cstddef>

bool PushDisplayListToScripts(const void* const* handles, size_t count, bool announceChange);
