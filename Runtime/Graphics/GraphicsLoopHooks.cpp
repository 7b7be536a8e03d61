/*
 * Looks up the owning manager afresh on each call and forwards to it, keeping no pointer or state
 * of its own between calls.
 */
#include "Runtime/Graphics/GraphicsLoopHooks.h"

#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/RenderBufferManager.h"

namespace graphicsloop
{
    void PlayerCleanupCachedData()
    {
        if (RenderBufferManager* manager = GetRenderBufferManagerPtr())
            manager->GarbageCollect(kTemporaryPoolFrameLimit);
    }

    void UpdateAsyncReadbackManager()
    {
        if (AsyncGPUReadbackManager* manager = AsyncGPUReadbackManager::GetInstanceIfExists())
            manager->Update();
    }

    void CleanupAfterSceneLoad()
    {
        // An age limit of 0 drops the 15-frame grace that PlayerCleanupCachedData leaves to idle
        // entries.
        if (RenderBufferManager* manager = GetRenderBufferManagerPtr())
            manager->GarbageCollect(0);
    }

    void CleanupAtShutdown()
    {
        if (RenderBufferManager* manager = GetRenderBufferManagerPtr())
            manager->Cleanup();
    }
}
