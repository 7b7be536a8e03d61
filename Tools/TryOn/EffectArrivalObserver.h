#pragma once
// An observer of the makeup engine that keeps the last effect created and
// whether any effect was displayed since: what the try-on's measuring hosts
// and benchmarks wait for before they time or compare frames. The other
// events are ignored. Called on the main thread, as every observer is.
#include "Libraries/Plugins/iOS/MakeUpObserver.h"

#include <memory>

namespace tavrin::tryon
{
class EffectArrivalObserver final : public tavrin::IMakeUpObserver
{
public:
    void OnStart(const std::shared_ptr<tavrin::RozaZiRadide>&) override {}
    void OnEffectCreated(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>& e) override { created = e; }
    void OnEffectUpdated(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override {}
    void OnEffectRemoved(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override {}
    void OnEffectHidden(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override {}
    void OnEffectDisplayed(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override { displayed = true; }
    void OnClear(const std::shared_ptr<tavrin::RozaZiRadide>&) override {}

    std::shared_ptr<tavrin::Effect> created;
    bool displayed = false;
};
} // namespace tavrin::tryon
