/*
 * Turns a PreloadData's asset references into instance IDs, and publishes that through a hook
 * table so that code holding a plain Object pointer can ask for them.
 */
#include "Runtime/SceneManager/PreloadData.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(PreloadData)
ZELTO_REGISTER_CLASS(PreloadData, "PreloadData", "", 150, kTypeIsSealed | kTypeHasInitializeClass | kTypeHasCleanupClass)

namespace
{
    void CollectInstanceIDs(Object* preloadData, dynamic_array<int32_t>& instanceIDs)
    {
        // Null or an object of another type leaves instanceIDs as it was; the check also makes the
        // cast valid.
        if (preloadData != nullptr && preloadData->Is<PreloadData>())
            static_cast<PreloadData*>(preloadData)->GetInstanceIDArray(instanceIDs);
    }
}

PreloadData::PreloadData(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode)
    , m_Assets(label)
    , m_Dependencies(label)
    , m_ExplicitDataLayout(false)
{
}

void PreloadData::InitializeClass()
{
    // Static because its address is handed out and has to stay valid after this call returns.
    static PreloadDataHooks s_Hooks;
    s_Hooks.type = TypeOf<PreloadData>();
    s_Hooks.collectInstanceIDs = &CollectInstanceIDs;
    SetPreloadDataHooks(&s_Hooks);
}

void PreloadData::CleanupClass()
{
    SetPreloadDataHooks(nullptr);
}

void PreloadData::GetInstanceIDArray(dynamic_array<int32_t>& instanceIDs) const
{
    // Counts what the caller already holds, since IDs are appended: 2 held plus 3 assets reserves
    // 5.
    instanceIDs.reserve(instanceIDs.size() + m_Assets.size());
    for (const PPtr<Object>& asset : m_Assets)
        instanceIDs.push_back(asset.GetInstanceID());
}
