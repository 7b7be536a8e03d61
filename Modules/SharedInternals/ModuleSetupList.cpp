/*
 * Turns rows of plain function pointers into runtime registrars and builds the one merged list of
 * the stripped modules' rows. The first call that reaches StrippedModuleList gathers rows from
 * three tables, sorts them by order number and wraps them in a ModuleSetupList;
 * SetUpStrippedModules then registers that list. Each registrar carries a pointer to its row, so
 * when the runtime calls back, the static Initialize and Cleanup get the row from that pointer and
 * call its function.
 */
#include "Modules/SharedInternals/ModuleSetupList.h"
#include "Modules/Animation/Registrations/AnimationModuleStatics.h"
#include "Modules/Physics/PhysicsKitAdapters.h"
#include "Modules/SharedInternals/StrippedModuleObjects.h"
#include "Modules/SharedInternals/StrippedModuleStatics.h"
#include "Modules/Terrain/Public/SpeedTreeWindManager.h"
#include "Modules/Terrain/Public/TerrainStatics.h"
#include "Modules/Wind/Public/WindManager.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <new>

// The registrars were made by placement new in raw storage, so their destructors must be called by
// hand. m_Registered counts the slots that hold one; it is 0 for a list that was not registered or
// was refused, and the loop then does nothing.
ModuleSetupList::~ModuleSetupList()
{
    for (size_t i = m_Registered; i > 0; --i)
        Slot(i - 1)->~RegisterRuntimeInitializeAndCleanup();
}

bool ModuleSetupList::Register()
{
    // An empty list counts as success, but IsRegistered stays false for it.
    if (m_Registered != 0 || m_Count == 0)
        return true;
    // Checked before the first slot is filled, so a refusal leaves no half-registered list behind.
    if (m_Count > kMaxRows)
    {
        ErrorString("Module set-up list has more rows than it can hold; nothing registered");
        return false;
    }
    // Each registrar keeps the address of its row, not a copy, so the row array must not move or
    // go away afterwards. The const_cast only fits the void* parameter; both callbacks cast back
    // to const and do not write to the row.
    for (size_t i = 0; i < m_Count; ++i)
        new (m_Storage[i]) RegisterRuntimeInitializeAndCleanup(&Initialize, &Cleanup, m_Rows[i].order,
                                                                const_cast<ModuleSetupRow*>(&m_Rows[i]));
    m_Registered = m_Count;
    return true;
}

void ModuleSetupList::Initialize(void* row)
{
    const ModuleSetupRow* r = static_cast<const ModuleSetupRow*>(row);
    // Either function may be null: the attribute map's row, for one, has nothing to clean up.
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
        {"GenericAnimationBindingCache", 0, &ZeltoEngine::Animation::InitializeGenericAnimationBindingCache,
         &ZeltoEngine::Animation::CleanupGenericAnimationBindingCache},
        {"AnimationBinder", 0, &InitializeAnimationBinder, &DestroyAnimationBinder},
        {"HumanTraitArrays", 0, &InitializeHumanTraitArrays, &DestroyHumanTraitArrays},
        {"SpeedTreeWindManager", 1, &InitializeSpeedTreeWindManager, &DestroySpeedTreeWindManager},
        {"SplatStaticVars", 1, &InitializeSplatStaticVars, &DestroySplatStaticVars},
    };
    constexpr size_t kOwnRowCount = sizeof(kStrippedModuleRows) / sizeof(kStrippedModuleRows[0]);

    // The module objects above, then every module's names, markers and
    // pools; the list's order numbers decide across orders, the written
    // order within one.
    struct StrippedRows
    {
        ModuleSetupRow rows[ModuleSetupList::kMaxRows];
        size_t count = 0;
        StrippedRows()
        {
            size_t statics = 0, objects = 0;
            const ModuleSetupRow* staticsRows = GetStrippedModuleStaticsRows(statics);
            const ModuleSetupRow* objectRows = GetStrippedModuleObjectRows(objects);
            // Each copy loop stops at kMaxRows, so count cannot run past the array. Today the
            // tables give 9 + 11 + 7 = 27 rows of the 32 allowed.
            for (size_t i = 0; i < kOwnRowCount && count < ModuleSetupList::kMaxRows; ++i)
                rows[count++] = kStrippedModuleRows[i];
            for (size_t i = 0; i < statics && count < ModuleSetupList::kMaxRows; ++i)
                rows[count++] = staticsRows[i];
            for (size_t i = 0; i < objects && count < ModuleSetupList::kMaxRows; ++i)
                rows[count++] = objectRows[i];
            if (kOwnRowCount + statics + objects > ModuleSetupList::kMaxRows)
                ErrorString("The stripped modules have more set-up rows than the list holds; the last are left out");
            // Written in start order, so the list reads as it runs.
            std::stable_sort(rows, rows + count, [](const ModuleSetupRow& a, const ModuleSetupRow& b) { return a.order < b.order; });
        }
    };

    ModuleSetupList& StrippedModuleList()
    {
        // The rows must be declared before the list that borrows them: function statics are
        // destroyed in reverse order, so the list goes first.
        static StrippedRows s_Rows;
        static ModuleSetupList list(s_Rows.rows, s_Rows.count);
        return list;
    }
}

void SetUpStrippedModules()
{
    // StrippedRows caps the count at kMaxRows, so the too-many-rows refusal cannot happen here.
    StrippedModuleList().Register();
}

const ModuleSetupList& GetStrippedModuleSetupList()
{
    return StrippedModuleList();
}
