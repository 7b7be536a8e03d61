#pragma once
// The script side of the sprite-atlas manager's protocol: asks
// SpriteAtlasManager.RequestAtlas (tag) and announces registered atlases
// through SpriteAtlasManager.PostRegisteredAtlas (atlas), the two entries of
// the core table. An exception of a script listener is not logged here: its
// text goes back to the manager, which logs it with its own message.
//
// Install: InstallSpriteAtlasScriptHooks points the process's manager (when
// there is one) at the one bridge of the process; UninstallSpriteAtlasScriptHooks
// points it at none. Threads: main thread.
#include "Runtime/2D/SpriteAtlas/SpriteAtlasManager.h"

class SpriteAtlasScriptBridge final : public SpriteAtlasScriptHooks
{
public:
    bool RequestAtlas(const core::string& tag, core::string& exception) override;
    void PostRegisteredAtlas(SpriteAtlas& atlas, core::string& exception) override;
};

void InstallSpriteAtlasScriptHooks();
void UninstallSpriteAtlasScriptHooks();
