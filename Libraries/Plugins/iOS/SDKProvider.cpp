#include "Libraries/Plugins/iOS/SDKProvider.h"

#include "Libraries/Plugins/iOS/RozaZiRadide.h"

namespace tavrin
{
SDKProvider& SDKProvider::GetProvider()
{
    // Created once under the static's guard and never released, so the
    // host's camera thread can keep adding frames up to the process's end.
    static SDKProvider* instance = new SDKProvider();
    return *instance;
}

SDKProvider::SDKProvider() = default;

SDKProvider::~SDKProvider() = default;

void* SDKProvider::GetFrameProvider()
{
    return &frameProvider;
}

fpr::FrameProvider& SDKProvider::GetFrameProviderObject()
{
    return frameProvider;
}

std::shared_ptr<RozaZiRadide> SDKProvider::CreateRozaZiRadide()
{
    // A second engine replaces the first: its start-up makes a new observer
    // list and becomes the sender, so the first engine's observers are no
    // longer called.
    std::shared_ptr<RozaZiRadide> engine(new RozaZiRadide(&frameProvider));
    engine->Start();
    return engine;
}
} // namespace tavrin
