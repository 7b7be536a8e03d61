#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/GameCode/BehaviourManager.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Behaviour)
ZELTO_REGISTER_CLASS(Behaviour, "Behaviour", "", 8, kTypeIsAbstract | kTypeHasInitializeClass | kTypeHasCleanupClass)

namespace
{
    BehaviourManager* s_instanceBehaviourManager = nullptr;
    FixedBehaviourManager* s_instanceFixedBehaviourManager = nullptr;
    LateBehaviourManager* s_instanceLateBehaviourManager = nullptr;
    UpdateManager* s_instanceUpdateManager = nullptr;
}

BehaviourManager& GetBehaviourManager() { return *s_instanceBehaviourManager; }
FixedBehaviourManager& GetFixedBehaviourManager() { return *s_instanceFixedBehaviourManager; }
LateBehaviourManager& GetLateBehaviourManager() { return *s_instanceLateBehaviourManager; }
UpdateManager& GetUpdateManager() { return *s_instanceUpdateManager; }

void Behaviour::InitializeClass()
{
    // Class initialisation may run again after a clean-up; never twice in a row.
    if (s_instanceBehaviourManager != nullptr)
        return;
    s_instanceBehaviourManager = ZELTO_NEW(BehaviourManager, kMemManager)();
    s_instanceFixedBehaviourManager = ZELTO_NEW(FixedBehaviourManager, kMemManager)();
    s_instanceLateBehaviourManager = ZELTO_NEW(LateBehaviourManager, kMemManager)();
    s_instanceUpdateManager = ZELTO_NEW(UpdateManager, kMemManager)();
}

void Behaviour::CleanupClass()
{
    if (s_instanceBehaviourManager == nullptr)
        return;
    ZELTO_DELETE(s_instanceBehaviourManager, kMemManager);
    ZELTO_DELETE(s_instanceFixedBehaviourManager, kMemManager);
    ZELTO_DELETE(s_instanceLateBehaviourManager, kMemManager);
    ZELTO_DELETE(s_instanceUpdateManager, kMemManager);
}

void Behaviour::SetEnabled(bool enabled)
{
    if ((m_Enabled != 0) == enabled)
        return;
    m_Enabled = enabled ? 1 : 0;
    UpdateEnabledState(IsActive());
}

void Behaviour::UpdateEnabledState(bool active)
{
    if (active)
    {
        if (m_Enabled == m_AddedToManager)
            return;
        if (m_Enabled != 0)
        {
            m_AddedToManager = 1;
            AddToManager();
        }
        else
        {
            m_AddedToManager = 0;
            RemoveFromManager();
        }
    }
    else if (m_AddedToManager != 0)
    {
        m_AddedToManager = 0;
        RemoveFromManager();
    }
}

void Behaviour::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    UpdateEnabledState(IsActive());
}

void Behaviour::Deactivate(DeactivateOperation operation)
{
    Super::Deactivate(operation);
    if (m_AddedToManager != 0)
    {
        m_AddedToManager = 0;
        RemoveFromManager();
    }
}
