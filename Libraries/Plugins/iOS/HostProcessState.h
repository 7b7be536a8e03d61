#pragma once
// The host interface's process-wide state: the observer list the callbacks
// walk, the engine passed to observers as the sender (which also keeps the
// engine alive), and the engine's application controller. The engine's
// start-up fills them once; they live to the end of the process.
//
// Threads: main thread only (the start-up, AddObserver and the callbacks
// all run there).
#include "Libraries/Plugins/iOS/EngineHostLayer.h"
#include "Libraries/Plugins/iOS/MakeUpObserver.h"

#include <memory>
#include <vector>

namespace tavrin
{
struct HostProcessState
{
    // Null before the first engine: the callbacks then call nobody.
    std::unique_ptr<std::vector<std::shared_ptr<IMakeUpObserver>>> observers;
    std::shared_ptr<RozaZiRadide> sender;
    std::shared_ptr<ZeltoAppControllerInterface> appController;

    static HostProcessState& Get();
};

// Forgets the engine, its observers and its controller, so that a test can
// start another engine; the provider and its frame provider stay. Tests only.
void ResetHostProcessStateForTesting();
} // namespace tavrin
