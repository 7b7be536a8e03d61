#pragma once
// The player's own work in the native player loop: InitPlayerLoopCallbacks
// stores the entry callbacks this layer provides, and the before-render
// frame-event hook, into the loop's slot table (Runtime/Misc/PlayerLoop.h).
//
// Stored here (entry: work):
//   Initialization  (time: PlayerUpdateTime, TimeInputLoopEntries.h)
//   EarlyUpdate     ProfilerStartFrame, GpuTimestamp (empty),
//                   ExecuteMainThreadJobs, ClearLines (empty),
//                   PresentBeforeUpdate and ResetFrameStatsAfterPresent (present
//                   mode 0), UpdateAsyncReadbackManager,
//                   UpdateTextureStreamingManager, UpdatePreloading,
//                   RendererNotifyInvisible (a frame that renders),
//                   PlayerCleanupCachedData, ScriptRunDelayedStartupFrame
//   FixedUpdate     ClearLines (empty), ScriptRunBehaviourFixedUpdate and
//                   ScriptRunDelayedFixedFrameRate (while the world plays)
//   Update          ScriptRunBehaviourUpdate, ScriptRunDelayedDynamicFrameRate,
//                   ScriptRunDelayedTasks
//   PreLateUpdate   ScriptRunBehaviourLateUpdate
//   PostLateUpdate  PlayerSendFrameStarted, ScriptRunDelayedDynamicFrameRate,
//                   PlayerUpdateCanvases, UpdateCustomRenderTextures,
//                   UpdateAllRenderers, ProcessWebSendMessages,
//                   PlayerEmitCanvasGeometry, FinishFrameRendering,
//                   BatchModeUpdate (in batch mode: the render manager's
//                   batch-mode update, then the device's
//                   EndBatchModeUpdate), PlayerSendFrameComplete,
//                   PresentAfterDraw, ClearImmediateRenderers,
//                   PlayerSendFramePostPresent,
//                   TriggerEndOfFrameCallbacks, ShaderHandleErrors,
//                   MemoryFrameMaintenance, ProfilerEndFrame (present mode 1)
// The entries of services that live elsewhere are registered by those
// services by index when they start: time and input are registered with
// the entries above (TimeInputLoopEntries.h: PlayerUpdateTime, the loop's
// time seam, UpdateInputManager, CheckTexFieldInput, InputEndFrame,
// GUIClearEvents, ResetInputAxis), the screen manager (ProcessMouseInWindow,
// DeliverIosPlatformEvents, UpdateResolution). AsyncUploadTimeSlicedUpdate is registered
// by the upload manager, the two EndGraphicsJobs entries by the device's
// creation, SpriteAtlasManagerUpdate and SortingGroupsUpdate by their
// managers. EarlyUpdate's ClearIntermediateRenderers stays empty: the
// per-frame renderers go at the end of the frame that queued them.
//
// Threads: main thread, between frames.

// Stores the callbacks (a second call stores them again).
void InitPlayerLoopCallbacks();
// Clears every slot InitPlayerLoopCallbacks filled that still holds its
// callback.
void CleanupPlayerLoopCallbacks();
