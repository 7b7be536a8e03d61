/*
 * Fills and serves one process-wide table of manager pointers and their expected classes. The
 * class slots have to be filled first, because both loaders consult them: the settings loader
 * fails on a null class, while the global loader skips that slot. Managers come in through the
 * persistent manager, and failures are returned as text, with an empty string meaning success.
 * Whatever was stored before a failure stays in the table.
 */
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/IPersistentManager.h"
#include "Runtime/Strings/StringUtilities.h"

namespace
{
    // Zero-initialised when the library is loaded.
    constinit ManagerContext gContext = {};
    constinit bool gWorldIsPlaying = true;
    const PreloadDataHooks* s_PreloadDataHooks = nullptr;

    // Entries must keep the order of the Slot enum, since they are indexed by slot:
    // ResourceManager stands at 12, as kResourceManager does.
    const char* const kSlotClassNames[ManagerContext::kManagerCount] = {
        "PlayerSettings", "InputManager", "TagManager", "AudioManager", "ScriptMapper", "MonoManager",
        "GraphicsSettings", "TimeManager", "DelayedCallManager", "PhysicsManager", "BuildSettings", "QualitySettings",
        "ResourceManager", "NavMeshProjectSettings", "Physics2DSettings", "ClusterInputManager",
        "RuntimeInitializeOnLoadManager", "ZeltoConnectSettings", "StreamingManager", "VFXManager",
        "OcclusionCullingSettings", "RenderSettings", "LightmapSettings", "NavMeshSettings",
    };

    // The object of local file ID slot + 1 of the file, loaded on demand.
    Object* LoadManager(const core::string& path, int slot)
    {
        IPersistentManager* manager = GetPersistentManagerPtr();
        if (manager == nullptr)
            return nullptr;
        // Getting the ID loads nothing; InstanceIDToObject does the reading. kQualitySettings,
        // slot 11, is thus local file ID 12.
        const int32_t id = manager->GetInstanceIDFromPathAndFileID(path, slot + 1);
        return InstanceIDToObject(id);
    }
}

const char* ManagerContext::GetSlotClassName(int slot)
{
    return slot >= 0 && slot < kManagerCount ? kSlotClassNames[slot] : "";
}

void ManagerContext::InitializeClasses()
{
    for (int slot = 0; slot < kManagerCount; ++slot)
        m_ManagerClasses[slot] = Zelto::Type::FindTypeByName(kSlotClassNames[slot]);
}

const ManagerContext& GetManagerContext()
{
    return gContext;
}

void ManagerContextInitializeClasses()
{
    gContext.InitializeClasses();
}

bool IsManagerContextAvailable(int slot)
{
    return gContext.m_Managers[slot] != nullptr;
}

// GetManagerPtrFromContext and GetGameManagerIfExists read the same slot in the same way; none of
// the three loads anything, and an empty slot comes back as null.
Object* GetManagerFromContext(int slot)
{
    return gContext.m_Managers[slot];
}

Object* GetManagerPtrFromContext(int slot)
{
    return gContext.m_Managers[slot];
}

Object* GetGameManagerIfExists(int slot)
{
    return gContext.m_Managers[slot];
}

void SetManagerPtrInContext(int slot, Object* manager)
{
    gContext.m_Managers[slot] = manager;
}

void SetManagerClassInContext(int slot, const Zelto::Type* type)
{
    gContext.m_ManagerClasses[slot] = type;
}

void SetPreloadDataHooks(const PreloadDataHooks* hooks)
{
    s_PreloadDataHooks = hooks;
}

core::string PlayerLoadSettingsAndInput(const core::string& globalManagersPath)
{
    static const int kSettingsSlots[] = {
        ManagerContext::kPlayerSettings, ManagerContext::kInputManager, ManagerContext::kBuildSettings,
        ManagerContext::kGraphicsSettings, ManagerContext::kQualitySettings, ManagerContext::kRuntimeInitializeOnLoadManager,
    };
    for (int slot : kSettingsSlots)
    {
        Object* manager = LoadManager(globalManagersPath, slot);
        // Stored before the check, so after an error the failing slot holds null or the mismatched
        // object, earlier slots stay filled and later ones are untouched.
        SetManagerPtrInContext(slot, manager);
        const Zelto::Type* type = gContext.m_ManagerClasses[slot];
        if (manager == nullptr || type == nullptr || !manager->Is(type))
            return Format("Failed to load %s (internal index #%i).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.",
                          ManagerContext::GetSlotClassName(slot), slot);
    }
    return core::string();
}

core::string PlayerLoadGlobalManagers(const core::string& globalManagersPath, const core::string& assetsPath, uint32_t slotMask)
{
    // Bits 0 to 19 map to slots, so a mask of 0x5 selects slots 0 and 2 and leaves the rest alone.
    // A failed load puts null in its slot without an error.
    for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
        if ((slotMask & (1u << slot)) != 0 && gContext.m_ManagerClasses[slot] != nullptr)
            SetManagerPtrInContext(slot, LoadManager(globalManagersPath, slot));

    IPersistentManager* persistentManager = GetPersistentManagerPtr();
    const Zelto::Type* preloadType = s_PreloadDataHooks != nullptr ? s_PreloadDataHooks->type : Zelto::Type::FindTypeByName("PreloadData");
    Object* preloadData = persistentManager != nullptr
        ? InstanceIDToObject(persistentManager->GetInstanceIDFromPathAndFileID(assetsPath, 1))
        : nullptr;
    // This also covers a null persistent manager, which left preloadData null, so the calls below
    // can use the pointer unchecked.
    if (preloadData == nullptr || preloadType == nullptr || !preloadData->Is(preloadType))
        return core::string("PreloadData is missing. It should always be there.");

    dynamic_array<int32_t> instanceIDs(kMemBaseObject);
    if (s_PreloadDataHooks != nullptr && s_PreloadDataHooks->collectInstanceIDs != nullptr)
        s_PreloadDataHooks->collectInstanceIDs(preloadData, instanceIDs);
    // kLockFlagNone states that this caller holds neither lock. Without a collect hook the list is
    // empty and the count is 0.
    persistentManager->LoadObjectsThreaded(instanceIDs.data(), int(instanceIDs.size()), kLockFlagNone);

    if (persistentManager->LoadFileCompletely(assetsPath) != 0)
        return core::string("PlayerInitEngineGraphics: Loading game manager assets failed");
    return core::string();
}

bool IsWorldPlaying()
{
    return gWorldIsPlaying;
}
