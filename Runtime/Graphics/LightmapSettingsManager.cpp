/*
 * Reacts to scenes being loaded, unloaded and made active, and keeps the settings in force, the
 * merged light probes and the renderers' lightmap indices in step. An additive load shifts the new
 * renderers' indices by the current table sizes and then appends the scene's data; an unload cuts
 * that data out and shifts the renderers whose slots moved. Two maps from scene handle to settings
 * objects remember what a scene brought, without owning it. The callbacks are static: those that
 * need the maps reach them through the global pointer, which is set before they are registered.
 */
#include "Runtime/Graphics/LightmapSettingsManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Graphics/LightProbesManager.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/SceneManager/ZeltoScene.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"

namespace
{
    LightmapSettingsManager* g_LightmapSettingsManager = nullptr;

    void InitializeManager(void*) { InitializeLightmapSettingsManager(); }
    void CleanupManager(void*) { CleanupLightmapSettingsManager(); }
    RegisterRuntimeInitializeAndCleanup s_LightmapSettingsManagerRegistrar(&InitializeManager, &CleanupManager, 0);

    // The given scene is skipped by its handle, so the answer is the same whether or not the scene
    // manager still lists it as loaded.
    bool HasLoadedSceneOtherThan(int sceneHandle)
    {
        RuntimeSceneManager& scenes = GetSceneManager();
        for (int i = 0; i < scenes.GetSceneCount(); ++i)
        {
            const ZeltoScene* scene = scenes.GetSceneAt(i);
            if (scene != nullptr && scene->IsLoaded() && scene->GetHandle() != sceneHandle)
                return true;
        }
        return false;
    }

    // With first 5, index 4 stays and index 5 moves. 0xFFFE and 0xFFFF stay whatever the remap
    // says: AppendLightmaps stops at 65533 lightmaps, so neither value can be a slot.
    bool Moves(const RemapLightmapIndex& remap, uint16_t index) { return remap.m_First <= uint32_t(index) && index < 0xFFFE; }
}

// The early return also keeps the callbacks from being registered twice.
void InitializeLightmapSettingsManager()
{
    if (g_LightmapSettingsManager != nullptr)
        return;
    g_LightmapSettingsManager = ZELTO_NEW(LightmapSettingsManager, kMemGI)();
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.sceneUnloaded.Register(&LightmapSettingsManager::DidUnloadScene);
    callbacks.sceneAwakeCompleted.Register(&LightmapSettingsManager::SceneLoadedAfterAwake);
    callbacks.activeSceneChanged.Register(&LightmapSettingsManager::DidChangeActiveScene);
    // A player has no play mode to leave: the maps are wiped at clean-up.
}

// The callbacks go first, so none can arrive during the teardown.
void CleanupLightmapSettingsManager()
{
    if (g_LightmapSettingsManager == nullptr)
        return;
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.sceneUnloaded.Unregister(&LightmapSettingsManager::DidUnloadScene);
    callbacks.sceneAwakeCompleted.Unregister(&LightmapSettingsManager::SceneLoadedAfterAwake);
    callbacks.activeSceneChanged.Unregister(&LightmapSettingsManager::DidChangeActiveScene);
    // Has to run while the global pointer is still set, because WipeSettings works through it and
    // does nothing on null.
    LightmapSettingsManager::WipeSettings();
    ZELTO_DELETE(g_LightmapSettingsManager, kMemGI);
    g_LightmapSettingsManager = nullptr;
}

LightmapSettingsManager* GetLightmapSettingsManagerPtr() { return g_LightmapSettingsManager; }
LightmapSettingsManager& GetLightmapSettingsManager() { return *g_LightmapSettingsManager; }

// Needs settings in force. Each call goes through UnshareData and may copy the shared record, even
// if the caller just reads.
GISettings& GetGISettings() { return LightmapSettingsManager::GetMergedLightmapSettings().GetWritableGISettings(); }

LightmapSettingsManager::LightmapSettingsManager() : m_RenderSettings(kMemGI), m_LightmapSettings(kMemGI) {}

// A null argument stores nothing and leaves an earlier entry in place; a non-null one replaces it.
// The maps hold plain pointers, so an entry must be removed before its object goes away.
void LightmapSettingsManager::AddSceneSettings(int sceneHandle, LightmapSettings* lightmapSettings, Object* renderSettings)
{
    if (lightmapSettings != nullptr)
        m_LightmapSettings[sceneHandle] = lightmapSettings;
    if (renderSettings != nullptr)
        m_RenderSettings[sceneHandle] = renderSettings;
}

void LightmapSettingsManager::RemoveSceneSettings(int sceneHandle)
{
    m_LightmapSettings.erase(sceneHandle);
    m_RenderSettings.erase(sceneHandle);
}

LightmapSettings* LightmapSettingsManager::GetSceneLightmapSettings(int sceneHandle) const
{
    auto it = m_LightmapSettings.find(sceneHandle);
    return it != m_LightmapSettings.end() ? it->second : nullptr;
}

Object* LightmapSettingsManager::GetSceneRenderSettings(int sceneHandle) const
{
    auto it = m_RenderSettings.find(sceneHandle);
    return it != m_RenderSettings.end() ? it->second : nullptr;
}

// Null stands for an unknown scene as well as for one without probes; LightProbesManager ignores
// null, so callers can pass the result straight on.
LightProbes* LightmapSettingsManager::GetLightProbes(int sceneHandle) const
{
    const LightmapSettings* settings = GetSceneLightmapSettings(sceneHandle);
    return settings != nullptr ? settings->GetLightProbes() : nullptr;
}

LightmapSettings& LightmapSettingsManager::GetMergedLightmapSettings() { return GetLightmapSettings(); }
LightmapSettings* LightmapSettingsManager::GetMergedLightmapSettingsPtr() { return GetLightmapSettingsPtr(); }

// The two indices address separate tables and are shifted independently. With static offset 4 and
// dynamic offset 2, both from first 0, a renderer holding 1 and 0 ends with 5 and 2. The early
// return avoids asking for writable renderer data when nothing would change.
void OffsetLightmapIndices(const dynamic_array<Renderer*>& renderers, const RemapLightmapIndex& remapStatic,
                           const RemapLightmapIndex& remapDynamic)
{
    if (remapStatic.m_Offset == 0 && remapDynamic.m_Offset == 0)
        return;
    for (Renderer* renderer : renderers)
    {
        if (renderer == nullptr)
            continue;
        SharedRendererData& data = renderer->GetWritableRendererData();
        // The sum is formed in signed 32 bits so that the negative offsets of an unload work: 7
        // with offset -2 gives 5.
        if (Moves(remapStatic, data.lightmapIndex))
            data.lightmapIndex = uint16_t(int32_t(data.lightmapIndex) + remapStatic.m_Offset);
        if (Moves(remapDynamic, data.dynamicLightmapIndex))
            data.dynamicLightmapIndex = uint16_t(int32_t(data.dynamicLightmapIndex) + remapDynamic.m_Offset);
    }
}

void LightmapSettingsManager::SceneLoadedAfterAwake(int sceneHandle, AwakeFromLoadQueue& queue, SceneLoadingMode mode)
{
    LightmapSettingsManager* self = g_LightmapSettingsManager;
    if (self == nullptr)
        return;
    // The render settings type is taken from its manager slot at run time; if that is null, no
    // render settings are picked up.
    const Zelto::Type* renderSettingsType = GetManagerContext().m_ManagerClasses[ManagerContext::kRenderSettings];
    LightmapSettings* loaded = nullptr;
    Object* renderSettings = nullptr;
    // The first object of either type wins, and later ones are passed over.
    for (const AwakeFromLoadQueue::Item& item : queue.GetItems(AwakeFromLoadQueue::kManagersQueue))
    {
        Object* object = queue.Resolve(item);
        if (object == nullptr)
            continue;
        if (loaded == nullptr && object->Is<LightmapSettings>())
            loaded = static_cast<LightmapSettings*>(object);
        else if (renderSettings == nullptr && renderSettingsType != nullptr && object->Is(renderSettingsType))
            renderSettings = object;
    }
    // Recorded whatever the loading mode, since DidUnloadScene later finds the scene's probes
    // through this entry.
    self->AddSceneSettings(sceneHandle, loaded, renderSettings);
    LightProbes* probes = loaded != nullptr ? loaded->GetLightProbes() : nullptr;
    LightmapSettings* inForce = GetLightmapSettingsPtr();
    LightProbesManager* probesManager = GetLightProbesManagerPtr();

    if (mode == kSceneLoadingSingle || mode == kSceneLoadingFirstScene)
    {
        // The lightmaps in force become one range under the new handle, which RemoveLightmaps
        // looks up on unload.
        if (inForce != nullptr)
            inForce->SetSceneHandle(sceneHandle);
        if (probesManager != nullptr)
        {
            // Clearing first drops the probes of the scenes that were replaced; a scene without
            // probes then leaves the merged record empty.
            probesManager->Clear();
            probesManager->Append(probes);
        }
    }
    else if (mode == kSceneLoadingAdditive || mode == kSceneLoadingAdditiveWithoutPostProcessing)
    {
        // Settings that are already in force must not be appended to themselves, and a scene with
        // neither lightmaps nor realtime data has nothing to merge.
        if (inForce != nullptr && loaded != nullptr && loaded != inForce &&
            (!loaded->GetLightmaps().empty() || loaded->GetEnlightenSceneMapping().HasSystemsOrProbesets()))
        {
            // Only the additive path walks the queue for its renderers.
            dynamic_array<Renderer*> renderers(kMemTempAlloc);
            for (int q = 0; q < AwakeFromLoadQueue::kMaxQueues; ++q)
                for (const AwakeFromLoadQueue::Item& item : queue.GetItems(q))
                {
                    Object* object = queue.Resolve(item);
                    if (object != nullptr && object->Is<Renderer>())
                        renderers.push_back(static_cast<Renderer*>(object));
                }
            // Differing modes do not stop the merge: the mode in force is kept and the loaded one
            // is just reported.
            if (inForce->GetLightmapsMode() != loaded->GetLightmapsMode())
                WarningStringMsg("The loaded level has a different lightmaps mode than the current one. Current: %s. Loaded: %s. Will use: %s.",
                                 GetLightmapsModeName(inForce->GetLightmapsMode()), GetLightmapsModeName(loaded->GetLightmapsMode()),
                                 GetLightmapsModeName(inForce->GetLightmapsMode()));
            // The offsets must be read before anything is appended, while the sizes still equal
            // the first free slots. With 4 lightmaps in force, the loaded scene's index 1 becomes
            // 5, the slot of its second lightmap in the merged list. First 0 makes the shift apply
            // to all real slots.
            RemapLightmapIndex remapStatic, remapDynamic;
            remapStatic.m_First = 0;
            remapStatic.m_Offset = int32_t(inForce->GetLightmaps().size());
            remapDynamic.m_First = 0;
            remapDynamic.m_Offset = int32_t(inForce->GetEnlightenSceneMapping().m_SystemAtlases.size());
            // Terrains would be renumbered the same way; this build has no
            // terrain module.
            OffsetLightmapIndices(renderers, remapStatic, remapDynamic);
            inForce->AppendLightmaps(sceneHandle, loaded->GetLightmaps());
            EnlightenSceneMapping& mapping = loaded->GetEnlightenSceneMapping();
            if (mapping.HasSystemsOrProbesets())
            {
                // Ranges already present in the loaded mapping are kept; one without them is given
                // this scene's handle, under which DidUnloadScene searches.
                if (mapping.m_SceneRanges.empty())
                    mapping.SetSceneHandle(sceneHandle);
                inForce->GetEnlightenSceneMapping().Append(sceneHandle, mapping);
            }
        }
        // Outside the lightmap condition, so a scene that brings probes but no lightmaps still
        // adds them.
        if (probesManager != nullptr)
            probesManager->Append(probes);
    }
    // The realtime GI runtime would resynchronise here; none is built.
}

// Undoes an additive merge: probes first, then the settings entry, the realtime mapping and the
// lightmaps, and last the indices of the renderers that used later slots.
void LightmapSettingsManager::DidUnloadScene(int sceneHandle)
{
    LightmapSettingsManager* self = g_LightmapSettingsManager;
    LightmapSettings* inForce = GetLightmapSettingsPtr();
    if (self == nullptr || inForce == nullptr)
        return;
    // Must come before RemoveSceneSettings, which drops the entry that GetLightProbes reads. While
    // another scene stays loaded, just this scene's probes are given up; otherwise the whole
    // merged record is cleared.
    if (LightProbesManager* probesManager = GetLightProbesManagerPtr())
    {
        if (HasLoadedSceneOtherThan(sceneHandle))
            probesManager->Remove(self->GetLightProbes(sceneHandle));
        else
            probesManager->Clear();
    }
    self->RemoveSceneSettings(sceneHandle);
    EnlightenSceneMapping& mapping = inForce->GetEnlightenSceneMapping();
    RemapLightmapIndex remapDynamic;
    const int sceneIndex = mapping.FindSceneIndex(sceneHandle);
    // A scene that is not in the mapping leaves remapDynamic as constructed.
    if (sceneIndex >= 0)
        remapDynamic = mapping.Erase(sceneIndex);
    const RemapLightmapIndex remapStatic = inForce->RemoveLightmaps(sceneHandle);
    if (remapStatic.m_Offset == 0 && remapDynamic.m_Offset == 0)
        return;  // nothing moves: no need to visit every renderer
    dynamic_array<Renderer*> renderers(kMemTempAlloc);
    // The slots that moved belong to other scenes, so the renderers are gathered globally and not
    // from the unloaded scene.
    ExtractAllRenderersInScene(renderers);
    OffsetLightmapIndices(renderers, remapStatic, remapDynamic);
}

// The next scene's settings take over the previous scene's merged lightmaps in the same slots, so
// renderer indices stay valid without a shift. Nothing is copied if either scene is null or lacks
// lightmap settings.
void LightmapSettingsManager::DidChangeActiveScene(ZeltoScene* previous, ZeltoScene* next)
{
    if (previous == nullptr || next == nullptr)
        return;
    Object* from = previous->GetLevelGameManager(ManagerContext::kLightmapSettings);
    Object* to = next->GetLevelGameManager(ManagerContext::kLightmapSettings);
    if (from == nullptr || to == nullptr || !from->Is<LightmapSettings>() || !to->Is<LightmapSettings>())
        return;
    static_cast<LightmapSettings*>(to)->CopyFrom(*static_cast<LightmapSettings*>(from));
}

// Replaces both maps with empty ones; the settings objects they pointed at are not touched.
void LightmapSettingsManager::WipeSettings()
{
    if (g_LightmapSettingsManager == nullptr)
        return;
    g_LightmapSettingsManager->m_LightmapSettings = core::hash_map<int, LightmapSettings*>(kMemGI);
    g_LightmapSettingsManager->m_RenderSettings = core::hash_map<int, Object*>(kMemGI);
}
