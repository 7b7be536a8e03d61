#pragma once
// The per-frame and life-cycle work of the texture subsystem that the player
// loop and the engine's start and stop run. Each is safe to call when the
// service it drives does not exist (it then does nothing), so the loop can
// call them unconditionally.
//
// Threads: main thread.
namespace graphicsloop
{
    // The temporary pools' age limit in frames for the per-frame collection.
    constexpr int kTemporaryPoolFrameLimit = 15;

    // EarlyUpdate "PlayerCleanupCachedData": collects temporary render
    // textures and buffers unused for more than 15 frames.
    void PlayerCleanupCachedData();
    // EarlyUpdate "UpdateAsyncReadbackManager": polls asynchronous readbacks
    // and runs the callbacks of those that finished.
    void UpdateAsyncReadbackManager();
    // After a scene load: every free temporary render texture and buffer goes.
    void CleanupAfterSceneLoad();
    // At shutdown, with the clean-up of all objects: every pooled texture
    // and buffer goes.
    void CleanupAtShutdown();
}
