#include "Runtime/Scripting/ScriptingLiveness.h"

#include "Platform/Pelmar/Pelmar.h"

namespace
{
// The engine's callback of the calculation running on this thread (one per
// thread), called through an adapter of the runtime's callback type.
struct LivenessReceiver
{
    ScriptingLivenessCallback callback = nullptr;
    void* userData = nullptr;
};
thread_local LivenessReceiver t_Receiver;

void Forward(PelmarObject** objects, int count, void*)
{
    // Script object pointers are the runtime's object pointers.
    if (t_Receiver.callback)
        t_Receiver.callback(reinterpret_cast<ScriptingObjectPtr*>(objects), count, t_Receiver.userData);
}
} // namespace

void* scripting_liveness_calculation_begin(ScriptingClassPtr filter, int maxObjectCount, ScriptingLivenessCallback callback,
                                           void* userData, ScriptingWorldCallback onWorldStarted,
                                           ScriptingWorldCallback onWorldStopped)
{
    PelmarLivenessState* state = pelmar_zelto_liveness_calculation_begin(
        reinterpret_cast<PelmarClass*>(filter), maxObjectCount, &Forward, nullptr, onWorldStarted, onWorldStopped);
    if (state)
        t_Receiver = {callback, userData};
    return state;
}

void scripting_liveness_calculation_from_root(ScriptingObjectPtr root, void* state)
{
    pelmar_zelto_liveness_calculation_from_root(reinterpret_cast<PelmarObject*>(root), static_cast<PelmarLivenessState*>(state));
}

void scripting_liveness_calculation_from_statics(void* state)
{
    pelmar_zelto_liveness_calculation_from_statics(static_cast<PelmarLivenessState*>(state));
}

void scripting_liveness_calculation_from_handles(void* state, const uint32_t* excludedHandles, int excludedCount)
{
    pelmar_zelto_liveness_calculation_from_handles(static_cast<PelmarLivenessState*>(state), excludedHandles, excludedCount);
}

void scripting_liveness_calculation_end(void* state)
{
    if (!state)
        return;
    // The last batch is reported here, before the world starts again.
    pelmar_zelto_liveness_calculation_end(static_cast<PelmarLivenessState*>(state));
    t_Receiver = {};
}
