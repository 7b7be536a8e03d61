#pragma once
// Behaviour: the component with an enabled switch. It takes part in the
// per-frame passes (see BehaviourManager.h) exactly while it is enabled and
// its game object is active in hierarchy; m_AddedToManager mirrors that, and
// the subclass decides which managers it joins (AddToManager and
// RemoveFromManager).
//
// The class also owns the lifetime of the four behaviour managers: its class
// initialisation creates them, its class clean-up destroys them.
//
// Threads: main thread only.
#include "Runtime/BaseClasses/GameObject.h"

class Behaviour : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(Behaviour, Zelto::Component)
public:
    Behaviour(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    ~Behaviour() override { ThreadedCleanup(); }

    static void InitializeClass();
    static void CleanupClass();

    // The pass methods the managers call; nothing here.
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}

    bool HasEnabled() const override { return true; }
    bool GetEnabled() const override { return m_Enabled != 0; }
    // Stores the switch and joins or leaves the managers to match.
    void SetEnabled(bool enabled) override;
    bool IsAddedToManager() const { return m_AddedToManager != 0; }

    // Joins the managers when enabled and `active`, leaves them otherwise.
    void UpdateEnabledState(bool active);
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Deactivate(DeactivateOperation operation) override;

    // "m_Enabled" (UInt8), aligned to 4 bytes.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

protected:
    virtual void AddToManager() = 0;
    virtual void RemoveFromManager() = 0;

private:
    void ThreadedCleanup() {}

    uint8_t m_Enabled = 1;
    uint8_t m_AddedToManager = 0;
};

template<class TransferFunction>
void Behaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    transfer.Align();
}
