/*
 * Draws one GI texture of a target object after rendering and caches that texture between frames.
 * A frame first lets the timer move the target along the list of lightmapped objects, then
 * refreshes the cache by comparing hashes, then draws the box and the texture. The object says
 * where to draw and its system hash says which texture to fetch, so the two are set together. The
 * cached texture is looked up by instance ID at each use, which is how one destroyed elsewhere
 * gets noticed.
 */
#include "Runtime/GI/OverlayManager.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/GIDebugDraw.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/EnlightenSceneMapping.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
    RuntimeStatic<OverlayManager> gOverlayManager(kMemGI, kDefaultMemoryAlignment, "GI", "OverlayManager");

    // A terrain's renderer is listed once per chunk system; only its main
    // chunk stands for it.
    bool IsSecondaryTerrainChunk(const EnlightenSceneMapping& mapping, const EnlightenRendererInformation& info)
    {
        // When the lookup fails the renderer is kept. With a main chunk in system 4 and entries
        // for systems 4, 5 and 6, just the entry for 4 is listed.
        int mainSystem = -1;
        return mapping.GetTerrainMainChunkSystemId(mainSystem, info.renderer.GetInstanceID(), nullptr, nullptr) && info.systemId != mainSystem;
    }
}

OverlayManager::~OverlayManager() { DestroyCachedTexture(); }

bool OverlayManager::IsAvailable() { return gOverlayManager.IsInitialized(); }

OverlayManager& OverlayManager::Get() { return *gOverlayManager; }

// Leaves the cache alone: the next UpdateCachedTexture sees a different hash and remakes the
// texture.
void OverlayManager::SetTarget(Object* object, const Hash128& inputSystemHash)
{
    m_Target = PPtr<Object>(object);
    m_TargetSystemHash = inputSystemHash;
}

void OverlayManager::SetCycle(bool cycle, float intervalSeconds)
{
    m_Cycle = cycle;
    m_CycleInterval = intervalSeconds;
}

Object* OverlayManager::GetTarget() const { return m_Target; }

// The fallback is asked for on each call and may be null, so callers check the result.
EnlightenRuntimeManager* OverlayManager::Runtime() const { return m_Runtime != nullptr ? m_Runtime : EnlightenRuntimeManager::Get(); }

Texture2D* OverlayManager::GetCachedTexture() const
{
    // ID 0 means no texture. The type test rejects an ID that resolves to some other kind of
    // object.
    Object* object = m_CachedTextureID != 0 ? Object::IDToPointer(m_CachedTextureID) : nullptr;
    return object != nullptr && object->Is<Texture2D>() ? static_cast<Texture2D*>(object) : nullptr;
}

void OverlayManager::DestroyCachedTexture()
{
    if (Texture2D* texture = GetCachedTexture())
        DestroySingleObject(texture);
    m_CachedTextureID = 0;
    m_CachedTextureHash = Hash128();
}

void OverlayManager::RenderOverlays() { RenderOverlaysAt(GetTimeSinceStartup()); }

void OverlayManager::RenderOverlaysAt(double now)
{
    if (!IsWorldPlaying() || Runtime() == nullptr)
        return;
    // The next deadline counts from now, not from the old deadline, so a long gap causes one step
    // and not several. With an interval of 2, a step at 10 sets the deadline to 12, and a call at
    // 17 steps once and sets 19.
    if (m_Cycle && !m_CycleSuspended && now > m_NextCycleTime)
    {
        m_NextCycleTime = now + double(m_CycleInterval);
        DoCycleSkipInstances(1);
    }
    // Read after the cycle step, which may have just replaced the target.
    Object* target = m_Target;
    if (target == nullptr)
        return;
    UpdateCachedTexture();
    Texture2D* texture = GetCachedTexture();
    if (texture == nullptr)
        return;
    // The texture outlives this draw, so its own filter mode is put back afterwards.
    const int previousFilter = texture->GetSettings().m_FilterMode;
    texture->SetFilterMode(m_FilterMode);
    DoRenderOverlay(texture, target, m_TextureType);
    texture->SetFilterMode(previousFilter);
}

void OverlayManager::UpdateCachedTexture()
{
    EnlightenRuntimeManager* manager = Runtime();
    if (manager == nullptr)
        return;
    const Hash128 hash = manager->GetRuntimeTextureHash(m_TargetSystemHash, m_TextureType);
    // A texture destroyed elsewhere is made again rather than drawn.
    if (hash == m_CachedTextureHash && GetCachedTexture() != nullptr)
        return;
    DestroyCachedTexture();
    // On failure the ID and hash stay cleared, so the next call tries again.
    if (Texture2D* texture = manager->CreateRuntimeTexture(m_TargetSystemHash, m_TextureType))
    {
        m_CachedTextureID = texture->GetInstanceID();
        m_CachedTextureHash = hash;
    }
}

void OverlayManager::DoCycleSkipInstances(int step)
{
    dynamic_array<std::pair<Object*, Hash128>> instances(kMemTempAlloc);
    GetLightmapInstances(instances);
    if (instances.empty())
        return;
    const int count = int(instances.size());
    // The remainder keeps the sign of the dividend: with 5 entries, index 0 and step -1 give -1,
    // which becomes 4. The list is rebuilt on each call, so an index left from a longer list also
    // wraps into range.
    int index = (m_CurrentIndex + step) % count;
    if (index < 0)
        index += count;
    m_CurrentIndex = index;
    // A null object leaves the old target in place, but the index has moved on, so the next step
    // goes past it.
    if (instances[size_t(index)].first != nullptr)
        SetTarget(instances[size_t(index)].first, instances[size_t(index)].second);
}

void GetLightmapInstances(dynamic_array<std::pair<Object*, Hash128>>& instances)
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    for (const EnlightenRendererInformation& info : mapping.m_Renderers)
    {
        if (IsSecondaryTerrainChunk(mapping, info))
            continue;
        // A system ID outside the table leaves the default hash, and the renderer is still listed.
        Hash128 system;
        if (info.systemId >= 0 && size_t(info.systemId) < mapping.m_Systems.size())
            system = mapping.m_Systems[size_t(info.systemId)].inputSystemHash;
        instances.push_back(std::make_pair(static_cast<Object*>(info.renderer), system));
    }
}

void DoRenderOverlay(Texture2D* texture, Object* object, GITextureType type, float scale)
{
    if (texture == nullptr || object == nullptr)
        return;
    // An object that is not a renderer gets the texture without a box.
    if (object->Is<Renderer>())
    {
        AABB bounds;
        static_cast<Renderer*>(object)->GetWorldAABB(bounds);
        DoRenderBoundingBox(bounds);
    }
    DoRenderUVOverlay(texture, kGILightmapDynamic, object, type, scale);
}
