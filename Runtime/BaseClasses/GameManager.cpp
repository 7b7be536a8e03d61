/*
 * Registers the three abstract manager base classes and supplies their shared behaviour: the two
 * derived bases report their runtime type's name, and cleanup clears context slots.
 */
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(GameManager)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(GlobalGameManager)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(LevelGameManager)
ZELTO_REGISTER_CLASS(GameManager, "GameManager", "", 9, kTypeIsAbstract)
ZELTO_REGISTER_CLASS(GlobalGameManager, "GlobalGameManager", "", 6, kTypeIsAbstract)
ZELTO_REGISTER_CLASS(LevelGameManager, "LevelGameManager", "", 3, kTypeIsAbstract)

void GameManager::MainThreadCleanup()
{
    // All slots are checked without stopping at a match, so a manager held in two slots leaves
    // both.
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
        if (GetManagerPtrFromContext(slot) == this)
            SetManagerPtrInContext(slot, nullptr);
}

const char* GlobalGameManager::GetName() const
{
    return GetType()->GetName();
}

const char* LevelGameManager::GetName() const
{
    return GetType()->GetName();
}
