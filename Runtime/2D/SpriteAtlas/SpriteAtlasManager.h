#pragma once
// Connects sprites to atlases at run time: keeps the registered atlases by
// tag, finds the atlas for a sprite, and when a sprite's atlas is missing
// asks the script side (once per frame pass, once per tag) to provide it.
// Script code answers by registering an atlas, which binds every sprite
// waiting for its tag.
//
// Seams: the script side (the atlasRequested / atlasRegistered events of the
// script API) is reached through SpriteAtlasScriptHooks, installed by the
// script bindings; with none installed nothing listens. The player loop
// calls Update once per frame in EarlyUpdate ("SpriteAtlasManagerUpdate").
//
// Ownership: the process's manager is made at runtime start and freed at
// clean-up (GetSpriteAtlasManager, null outside); tests may make their own.
// References to sprites and atlases are instance IDs, never owners.
//
// Threads: main thread only.
//
// Failures: no listener, a script exception and several matching atlases
// are logged (see the .cpp for the texts); nothing throws.
#include "Runtime/Containers/CoreString.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class Sprite;
class SpriteAtlas;

class SpriteAtlasScriptHooks
{
public:
    virtual ~SpriteAtlasScriptHooks() = default;
    // Raises atlasRequested for the tag (with a callback that registers the
    // atlas it is given). False when nothing listens. A script exception is
    // returned in `exception` (non-empty), with whatever the call returned.
    virtual bool RequestAtlas(const core::string& tag, core::string& exception) = 0;
    // Raises atlasRegistered when anything listens.
    virtual void PostRegisteredAtlas(SpriteAtlas& atlas, core::string& exception) = 0;
};

class SpriteAtlasManager
{
public:
    SpriteAtlasManager() = default;
    SpriteAtlasManager(const SpriteAtlasManager&) = delete;
    SpriteAtlasManager& operator=(const SpriteAtlasManager&) = delete;

    // Null: nothing listens. The hooks are not owned.
    void SetScriptHooks(SpriteAtlasScriptHooks* hooks) { m_Hooks = hooks; }
    SpriteAtlasScriptHooks* GetScriptHooks() const { return m_Hooks; }

    SpriteAtlas* GetAtlas(Sprite& sprite);
    void AddRequestingSprite(Sprite& sprite);
    void Register(SpriteAtlas* atlas);
    void Update();

    // Inspection (tests, diagnostics).
    const std::vector<core::string>& GetPendingTags() const { return m_PendingTags; }
    bool HasPendingRequests() const { return m_HasPendingRequests; }
    bool HasInvalidAtlases() const { return m_HasInvalidAtlases; }
    size_t GetAtlasCount(const core::string& tag) const;
    size_t GetRequestingSpriteCount(const core::string& tag) const;

private:
    void CleanupInvalidAtlases();
    void RequestAtlasViaScript();

    std::map<core::string, std::set<int32_t>> m_AtlasesByTag;
    std::map<core::string, std::set<int32_t>> m_RequestingSprites;
    std::vector<core::string> m_PendingTags;
    bool m_HasPendingRequests = false;
    bool m_HasInvalidAtlases = false;
    SpriteAtlasScriptHooks* m_Hooks = nullptr;
};

// The process's manager between runtime start and clean-up, else null.
SpriteAtlasManager* GetSpriteAtlasManager();
// Runtime start and clean-up (also usable by tests that need the process's manager).
void InitializeSpriteAtlasManager();
void CleanupSpriteAtlasManager();
