#pragma once
// The script runtime's liveness calculation: which script objects of a class
// are reachable from given roots. Between begin and end the script world is
// stopped (no script collection, no allocation by other threads); found
// objects are reported in batches of at most maxObjectCount, each object
// once, the last batch by scripting_liveness_calculation_end.
//
// Threads: one calculation at a time per thread; the thread that began it
// ends it.
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

typedef void (*ScriptingLivenessCallback)(ScriptingObjectPtr* objects, int count, void* userData);
typedef void (*ScriptingWorldCallback)();

// Null when the runtime is not running, maxObjectCount is not positive or a
// calculation already runs on this thread.
void* scripting_liveness_calculation_begin(ScriptingClassPtr filter, int maxObjectCount, ScriptingLivenessCallback callback,
                                           void* userData, ScriptingWorldCallback onWorldStarted,
                                           ScriptingWorldCallback onWorldStopped);
void scripting_liveness_calculation_from_root(ScriptingObjectPtr root, void* state);
void scripting_liveness_calculation_from_statics(void* state);
// From the collector's other roots: strong and pinned handles except the
// listed ones (sorted ascending), and the fresh allocations of every thread.
void scripting_liveness_calculation_from_handles(void* state, const uint32_t* excludedHandles, int excludedCount);
void scripting_liveness_calculation_end(void* state);
