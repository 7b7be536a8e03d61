#pragma once
// The host application's view of what the engine did with its commands.
//
// IMakeUpObserver: an object of the host application registered with
// RozaZiRadide::AddObserver. Every report the script side makes (an effect
// created, refreshed, removed, hidden or displayed, all effects cleared, the
// first frame rendered) reaches every registered observer in registration
// order, the library's own InternalMakeUpObserver always first, with the
// engine as the sender. One report hands the same Effect to every observer,
// so a change an earlier observer makes is seen by the later ones.
//
// Threads: observers are called on the main thread, inside the engine's
// frame, which waits for them: return promptly. Calling the engine's
// command methods from an observer is allowed (they only queue messages).
// An exception an observer throws is logged and does not stop the others.
#include <memory>

namespace tavrin
{
class Effect;
class RozaZiRadide;

class IMakeUpObserver
{
public:
    virtual ~IMakeUpObserver() = default;

    // The effect controller rendered its first frame (once).
    virtual void OnStart(const std::shared_ptr<RozaZiRadide>& sender) = 0;
    virtual void OnEffectCreated(const std::shared_ptr<RozaZiRadide>& sender, const std::shared_ptr<Effect>& effect) = 0;
    virtual void OnEffectUpdated(const std::shared_ptr<RozaZiRadide>& sender, const std::shared_ptr<Effect>& effect) = 0;
    virtual void OnEffectRemoved(const std::shared_ptr<RozaZiRadide>& sender, const std::shared_ptr<Effect>& effect) = 0;
    virtual void OnEffectHidden(const std::shared_ptr<RozaZiRadide>& sender, const std::shared_ptr<Effect>& effect) = 0;
    virtual void OnEffectDisplayed(const std::shared_ptr<RozaZiRadide>& sender, const std::shared_ptr<Effect>& effect) = 0;
    // Every effect was cleared.
    virtual void OnClear(const std::shared_ptr<RozaZiRadide>& sender) = 0;
};

// The library's own observer: one console line per event ("Effect created
// 4294966062", "Clear", "Start"; the id as an unsigned number).
class InternalMakeUpObserver final : public IMakeUpObserver
{
public:
    void OnStart(const std::shared_ptr<RozaZiRadide>& sender) override;
    void OnEffectCreated(const std::shared_ptr<RozaZiRadide>& sender, const std::shared_ptr<Effect>& effect) override;
    void OnEffectUpdated(const std::shared_ptr<RozaZiRadide>& sender, const std::shared_ptr<Effect>& effect) override;
    void OnEffectRemoved(const std::shared_ptr<RozaZiRadide>& sender, const std::shared_ptr<Effect>& effect) override;
    void OnEffectHidden(const std::shared_ptr<RozaZiRadide>& sender, const std::shared_ptr<Effect>& effect) override;
    void OnEffectDisplayed(const std::shared_ptr<RozaZiRadide>& sender, const std::shared_ptr<Effect>& effect) override;
    void OnClear(const std::shared_ptr<RozaZiRadide>& sender) override;
};
} // namespace tavrin
