#include "Modules/SharedInternals/ModuleSetupList.h"
#include "Modules/Physics/PhysicsKitAdapters.h"
#include "Modules/Terrain/Public/SpeedTreeWindManager.h"
#include "Modules/Terrain/Public/TerrainStatics.h"
#include "Modules/Wind/Public/WindManager.h"
#include "Runtime/Logging/LogAssert.h"

#include <new>

ModuleSetupList::~ModuleSetupList()
{
    for (size_t i = m_Registered; i > 0; --i)
        Slot(i - 1)->~RegisterRuntimeInitializeAndCleanup();
}

bool ModuleSetupList::Register()
{
    if (m_Registered != 0 || m_Count == 0)
        return true;
    if (m_Count > kMaxRows)
    {
        ErrorString("Module set-up list has more rows than it can hold; nothing registered");
        return false;
    }
    for (size_t i = 0; i < m_Count; ++i)
        new (m_Storage[i]) RegisterRuntimeInitializeAndCleanup(&Initialize, &Cleanup, m_Rows[i].order,
                                                                const_cast<ModuleSetupRow*>(&m_Rows[i]));
    m_Registered = m_Count;
    return true;
}

void ModuleSetupList::Initialize(void* row)
{
    const ModuleSetupRow* r = static_cast<const ModuleSetupRow*>(row);
    if (r->initialize != nullptr)
        r->initialize();
}

void ModuleSetupList::Cleanup(void* row)
{
    const ModuleSetupRow* r = static_cast<const ModuleSetupRow*>(row);
    if (r->cleanup != nullptr)
        r->cleanup();
}

namespace
{
    // Every stripped module's process-wide objects, in start order.
    const ModuleSetupRow kStrippedModuleRows[] = {
        {"PhysicsStatics", 0, &InitializePhysicsStatics, &DestroyPhysicsStatics},
        {"ClothStatics", 0, &InitializeClothStatics, &DestroyClothStatics},
        {"WindManager", 0, &InitializeWindManager, &DestroyWindManager},
        {"CachedTriLists", 0, &InitializeCachedTriList, &DestroyCachedTriList},
        {"SpeedTreeWindManager", 1, &InitializeSpeedTreeWindManager, &DestroySpeedTreeWindManager},
    };

    ModuleSetupList& StrippedModuleList()
    {
        static ModuleSetupList list(kStrippedModuleRows, sizeof(kStrippedModuleRows) / sizeof(kStrippedModuleRows[0]));
        return list;
    }
}

void SetUpStrippedModules()
{
    StrippedModuleList().Register();
}

const ModuleSetupList& GetStrippedModuleSetupList()
{
    return StrippedModuleList();
}
