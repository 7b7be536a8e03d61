#pragma once
// The colour gamut the application outputs: the first of the player
// settings' gamuts (in their order of preference) that the platform can
// show, computed once a frame. 0 is the default gamut (always supported),
// 3 the wide-colour gamut (when the platform reports wide colour), 4 the
// HDR output gamut (a device that reports HDR output active; none of this
// build's devices does).
//
// State: a copy of the settings' list, the current gamut and the frame it
// was computed in (the time manager's frame count, -1 without one; -1 at
// start, so until a time manager runs the value InitColorGamuts chose is
// returned unchecked). Main thread. Nothing fails.
#include <cstdint>

// Copies the settings' list; the current gamut becomes its first entry (0
// for an empty list or no settings).
void InitColorGamuts();
int GetActiveColorGamutNonCached();
// Cached per frame: two calls in one frame return the same gamut.
int GetActiveColorGamut();
// Forgets the copy and the cache (engine clean-up, tests).
void ResetColorGamuts();
