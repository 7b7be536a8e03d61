/*
 * Matches sprites to atlases by tag and, while no live atlas carries a tag, asks the hooks for
 * one. GetAtlas answers from the registered atlases, or records the sprite as waiting and queues
 * its tags. Update later passes queued tags to the hooks, and Register binds an arriving atlas to
 * the sprites waiting on its tag. Atlases and sprites are kept as instance IDs and resolved at
 * each use, so a destroyed object shows up as null instead of a dangling pointer.
 */
#include "Runtime/2D/SpriteAtlas/SpriteAtlasManager.h"

#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerLoop.h"

#include <algorithm>

namespace
{
    SpriteAtlasManager* g_SpriteAtlasManager = nullptr;

    SpriteAtlas* ResolveAtlas(int32_t id) { return PPtr<SpriteAtlas>::FromInstanceID(id); }
    Sprite* ResolveSprite(int32_t id) { return PPtr<Sprite>::FromInstanceID(id); }

    void InitializeCallback(void*) { InitializeSpriteAtlasManager(); }
    void CleanupCallback(void*) { CleanupSpriteAtlasManager(); }

    // EarlyUpdate "SpriteAtlasManagerUpdate", while the manager exists.
    void SpriteAtlasManagerUpdate()
    {
        if (g_SpriteAtlasManager != nullptr)
            g_SpriteAtlasManager->Update();
    }
    // Constructing this static hands both callbacks to the runtime, which decides when the manager
    // is made and destroyed.
    RegisterRuntimeInitializeAndCleanup s_Registrar(&InitializeCallback, &CleanupCallback);
}

SpriteAtlasManager* GetSpriteAtlasManager() { return g_SpriteAtlasManager; }

void InitializeSpriteAtlasManager()
{
    if (g_SpriteAtlasManager == nullptr)
        g_SpriteAtlasManager = new SpriteAtlasManager();
    RegisterPlayerLoopEntry(PlayerLoopEntry::kSpriteAtlasManagerUpdate, &SpriteAtlasManagerUpdate);
}

void CleanupSpriteAtlasManager()
{
    // The loop entry goes before the manager does; deleting null is harmless when none was made.
    UnregisterPlayerLoopEntry(PlayerLoopEntry::kSpriteAtlasManagerUpdate, &SpriteAtlasManagerUpdate);
    delete g_SpriteAtlasManager;
    g_SpriteAtlasManager = nullptr;
}

size_t SpriteAtlasManager::GetAtlasCount(const core::string& tag) const
{
    // The size counts IDs of destroyed atlases too, until CleanupInvalidAtlases drops them.
    const auto it = m_AtlasesByTag.find(tag);
    return it == m_AtlasesByTag.end() ? 0 : it->second.size();
}

size_t SpriteAtlasManager::GetRequestingSpriteCount(const core::string& tag) const
{
    // find, not operator[]: AddRequestingSprite takes an existing entry to mean the tag was
    // already queued, so an empty one created here would keep the tag from being requested.
    const auto it = m_RequestingSprites.find(tag);
    return it == m_RequestingSprites.end() ? 0 : it->second.size();
}

SpriteAtlas* SpriteAtlasManager::GetAtlas(Sprite& sprite)
{
    // Sets keep instance-ID order, so the candidates come out sorted once
    // merged into one set.
    std::set<int32_t> candidates;
    for (const core::string& tag : sprite.m_AtlasTags)
    {
        const auto it = m_AtlasesByTag.find(tag);
        if (it == m_AtlasesByTag.end())
            continue;
        for (int32_t id : it->second)
        {
            // A dead ID is only flagged, since erasing it here would invalidate the iterator of
            // this loop; Update does the removal.
            if (ResolveAtlas(id) != nullptr)
                candidates.insert(id);
            else
                m_HasInvalidAtlases = true;
        }
    }
    if (candidates.empty())
    {
        AddRequestingSprite(sprite);
        return nullptr;
    }
    // The lowest instance ID wins, whatever the tag order: with atlases 40 and 12 both live, 12 is
    // returned and the warning lists both tags, that of 12 first.
    SpriteAtlas* first = ResolveAtlas(*candidates.begin());
    if (candidates.size() > 1)
    {
        core::string list(kMemTempAlloc);
        for (int32_t id : candidates)
        {
            list += ResolveAtlas(id)->GetTag();
            list += ",";
        }
        WarningStringMsg("Sprite %s matches more than one atlases (%s). Default to first atlas.", sprite.GetName(), list.c_str());
    }
    return first;
}

void SpriteAtlasManager::AddRequestingSprite(Sprite& sprite)
{
    const int32_t id = sprite.GetInstanceID();
    for (const core::string& tag : sprite.m_AtlasTags)
    {
        auto it = m_RequestingSprites.find(tag);
        // Only the first sprite waiting on a tag queues it; later ones join the set, which ignores
        // a sprite added twice.
        if (it == m_RequestingSprites.end())
        {
            m_RequestingSprites[tag].insert(id);
            if (std::find(m_PendingTags.begin(), m_PendingTags.end(), tag) == m_PendingTags.end())
                m_PendingTags.push_back(tag);
            m_HasPendingRequests = true;
        }
        else
            it->second.insert(id);
    }
}

void SpriteAtlasManager::Register(SpriteAtlas* atlas)
{
    if (atlas == nullptr)
        return;
    const int32_t atlasID = atlas->GetInstanceID();
    // Copied, because the atlas may be gone once binding has run and the tag is still needed for
    // the second lookup below.
    const core::string tag = atlas->GetTag();
    m_AtlasesByTag[tag].insert(atlasID);

    const auto waiting = m_RequestingSprites.find(tag);
    if (waiting != m_RequestingSprites.end())
    {
        // Copy first: binding may reach back into the manager.
        const std::vector<int32_t> ids(waiting->second.begin(), waiting->second.end());
        for (int32_t id : ids)
        {
            if (Sprite* sprite = ResolveSprite(id))
                sprite->BindAtlas(PPtr<SpriteAtlas>::FromInstanceID(atlasID));
            else
            {
                // Looked up afresh, as a bind earlier in the loop may have changed the map and
                // left the first iterator stale.
                const auto again = m_RequestingSprites.find(tag);
                if (again != m_RequestingSprites.end())
                    again->second.erase(id);
            }
        }
    }
    if (m_Hooks != nullptr)
    {
        // Resolved again so that the hook is not given an atlas destroyed during binding.
        SpriteAtlas* live = ResolveAtlas(atlasID);
        if (live == nullptr)
            return;
        core::string exception(kMemTempAlloc);
        m_Hooks->PostRegisteredAtlas(*live, exception);
        if (!exception.empty())
            ErrorStringMsg("Sprite Atlas : Exception triggering SpriteAtlasManager.onAtlasRegistered callback.\n%s", exception.c_str());
    }
}

void SpriteAtlasManager::Update()
{
    if (m_HasInvalidAtlases)
    {
        CleanupInvalidAtlases();
        m_HasInvalidAtlases = false;
    }
    if (m_HasPendingRequests)
        RequestAtlasViaScript();
}

void SpriteAtlasManager::CleanupInvalidAtlases()
{
    for (auto it = m_AtlasesByTag.begin(); it != m_AtlasesByTag.end();)
    {
        for (auto a = it->second.begin(); a != it->second.end();)
        {
            if (ResolveAtlas(*a) == nullptr)
                a = it->second.erase(a);
            else
                ++a;
        }
        if (it->second.empty())
            it = m_AtlasesByTag.erase(it);
        else
            ++it;
    }
}

void SpriteAtlasManager::RequestAtlasViaScript()
{
    if (m_PendingTags.empty())
        return;
    // Sorting puts equal tags side by side, which unique needs: ui, hud, ui becomes hud, ui.
    std::sort(m_PendingTags.begin(), m_PendingTags.end());
    m_PendingTags.erase(std::unique(m_PendingTags.begin(), m_PendingTags.end()), m_PendingTags.end());
    // A listener may register atlases (and so add requests) while we walk:
    // walk a copy.
    const std::vector<core::string> tags = m_PendingTags;
    for (const core::string& tag : tags)
    {
        core::string exception(kMemTempAlloc);
        const bool listened = m_Hooks != nullptr && m_Hooks->RequestAtlas(tag, exception);
        if (!exception.empty())
        {
            ErrorStringMsg("Sprite Atlas : Exception triggering SpriteAtlasManager.atlasRequested callback.\n%s", exception.c_str());
            if (listened)
                m_PendingTags.clear();
            m_HasPendingRequests = false;
            return;
        }
        if (!listened)
        {
            // The tags stay in m_PendingTags and lie idle until the flag is raised again, as
            // AddRequestingSprite does for a new tag; the next walk then starts over with all of
            // them.
            WarningStringMsg("SpriteAtlasManager.atlasRequested wasn't listened to while %s requested.", tag.c_str());
            m_HasPendingRequests = false;
            return;
        }
    }
    m_PendingTags.clear();
    m_HasPendingRequests = false;
}
