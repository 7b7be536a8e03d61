#include "Libraries/Plugins/iOS/HostProcessState.h"

#include "Libraries/Plugins/iOS/RozaZiRadide.h"

namespace tavrin
{
HostProcessState& HostProcessState::Get()
{
    // Never destroyed: observers and the engine may be reached from the
    // host's own static destructors.
    static HostProcessState* state = new HostProcessState();
    return *state;
}

void ResetHostProcessStateForTesting()
{
    HostProcessState& state = HostProcessState::Get();
    state.observers.reset();
    state.sender.reset();
    state.appController.reset();
}
} // namespace tavrin
