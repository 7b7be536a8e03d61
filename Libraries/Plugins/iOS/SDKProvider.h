#pragma once
// The host application's entry to the library: the process-wide provider.
//
// The provider owns the frame provider the host's camera code adds frames
// to (from its own thread) and creates the makeup engine. It is created by
// the first GetProvider, from any thread (concurrent first calls create
// one), and lives to the end of the process, its frame provider with it.
//
// CreateRozaZiRadide creates and starts a makeup engine on every call. A
// later engine replaces the earlier one: it makes a new observer list (the
// earlier engine's observers are no longer called), becomes the sender,
// reads the templates again, starts the host layer again (which keeps its
// one application controller when it refuses a second) and announces the
// frame provider again. Main thread.
#include "FaceBridge/FrameProvider/FrameProvider.h"

#include <memory>

namespace tavrin
{
class RozaZiRadide;

class SDKProvider
{
public:
    static SDKProvider& GetProvider();

    // The frame provider's address; the host adds camera frames to it.
    void* GetFrameProvider();
    fpr::FrameProvider& GetFrameProviderObject();

    std::shared_ptr<RozaZiRadide> CreateRozaZiRadide();

    SDKProvider(const SDKProvider&) = delete;
    SDKProvider& operator=(const SDKProvider&) = delete;

private:
    SDKProvider();
    ~SDKProvider();

    // Held by value for the life of the process.
    fpr::FrameProvider frameProvider;
};
} // namespace tavrin
