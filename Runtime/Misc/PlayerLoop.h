#pragma once
// The native player loop: the engine's frame, a tree of 118 records (a root,
// seven phases, 110 named entries) walked once per host frame.
//
// Registration is by entry index. The 110 entries have fixed names and
// positions (PlayerLoopEntry below); each one's work is whatever native
// function a module stored into the entry's slot of PlayerLoopCallbacks. A
// record points at the slot, not at the function, so a registration made
// between frames takes effect at the next walk without rebuilding anything,
// and an empty slot costs one test. Two entries of the same name in
// different phases ("ClearLines", "UpdateVideo", ...) are separate slots.
//
// One frame (PlayerLoop):
//   re-entry refused (logged) -> render decision -> time sync 0 ->
//   world-playing cache -> pending loop switch -> default loop built if
//   missing -> walk -> time sync 1.
// FixedUpdate repeats its entries while the fixed-step condition answers
// true, at most GetPlayerLoopMaxConditionPasses() times a frame: a zero or
// tiny timestep never hangs the frame (the first cut of a frame is warned
// about once per process).
//
// The time manager is a separate service: it installs its frame sync, its
// fixed-step test and its frame count with SetPlayerLoopTimeHooks; without
// them no sync runs, FixedUpdate runs no pass and frames are counted by the
// loop itself.
//
// Ownership: the loops are owned here (default loop, two custom arrays);
// PlayerLoopCleanup frees them all. The records are charged to "Manager".
// Threads: main thread only. Slots are plain pointers written by module
// start-up and clean-up between frames.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Core/PlayerLoopCallbacks.h"
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Logging/LabelledStlAllocator.h"

#include <cstdint>
#include <vector>

enum PlayerLoopPhase : int
{
    kPlayerLoopInitialization,
    kPlayerLoopEarlyUpdate,
    kPlayerLoopFixedUpdate,
    kPlayerLoopPreUpdate,
    kPlayerLoopUpdate,
    kPlayerLoopPreLateUpdate,
    kPlayerLoopPostLateUpdate,
    kPlayerLoopPhaseCount
};

// The 110 entries in loop order; the value is the slot index.
namespace PlayerLoopEntry
{
    enum : int
    {
        // Initialization
        kPlayerUpdateTime = 0, kDirectorSampleTime, kAsyncUploadTimeSlicedUpdate, kSynchronizeInputs, kSynchronizeState,
        kXREarlyUpdate,
        // EarlyUpdate
        kPollPlayerConnection = 6, kProfilerStartFrame, kGpuTimestamp, kAnalyticsCoreStatsUpdate, kZeltoWebRequestUpdate,
        kExecuteMainThreadJobs, kProcessMouseInWindow, kClearIntermediateRenderers, kEarlyClearLines, kPresentBeforeUpdate,
        kResetFrameStatsAfterPresent, kUpdateAsyncReadbackManager, kUpdateStreamingManager, kUpdateTextureStreamingManager,
        kUpdatePreloading, kRendererNotifyInvisible, kPlayerCleanupCachedData, kUpdateMainGameViewRect,
        kEarlyUpdateCanvasRectTransform, kXRUpdate, kUpdateInputManager, kProcessRemoteInput, kScriptRunDelayedStartupFrame,
        kUpdateKinect, kDeliverIosPlatformEvents, kTangoUpdate, kDispatchEventQueueEvents,
        kPhysicsResetInterpolatedTransformPosition, kSpriteAtlasManagerUpdate, kPerformanceAnalyticsUpdate,
        // FixedUpdate
        kFixedClearLines = 36, kNewInputFixedUpdate, kDirectorFixedSampleTime, kAudioFixedUpdate,
        kScriptRunBehaviourFixedUpdate, kDirectorFixedUpdate, kLegacyFixedAnimationUpdate, kXRFixedUpdate,
        kPhysicsFixedUpdate, kPhysics2DFixedUpdate, kDirectorFixedUpdatePostPhysics, kScriptRunDelayedFixedFrameRate,
        // PreUpdate
        kPhysicsUpdate = 48, kPhysics2DUpdate, kCheckTexFieldInput, kIMGUISendQueuedEvents, kNewInputUpdate,
        kSendMouseEvents, kAIUpdate, kWindUpdate, kPreUpdateVideo,
        // Update
        kScriptRunBehaviourUpdate = 57, kUpdateScriptRunDelayedDynamicFrameRate, kScriptRunDelayedTasks, kDirectorUpdate,
        // PreLateUpdate
        kAIUpdatePostScript = 61, kDirectorUpdateAnimationBegin, kLegacyAnimationUpdate, kDirectorUpdateAnimationEnd,
        kDirectorDeferredEvaluate, kEndGraphicsJobsAfterScriptUpdate, kParticleSystemBeginUpdateAll,
        kConstraintManagerUpdate, kScriptRunBehaviourLateUpdate,
        // PostLateUpdate
        kPlayerSendFrameStarted = 70, kDirectorLateUpdate, kPostLateScriptRunDelayedDynamicFrameRate,
        kPhysicsSkinnedClothBeginUpdate, kUpdateRectTransform, kPostLateUpdateCanvasRectTransform, kPlayerUpdateCanvases,
        kUpdateAudio, kVFXUpdate, kParticleSystemEndUpdateAll, kEndGraphicsJobsAfterScriptLateUpdate,
        kUpdateCustomRenderTextures, kUpdateAllRenderers, kEnlightenRuntimeUpdate, kUpdateAllSkinnedMeshes,
        kProcessWebSendMessages, kSortingGroupsUpdate, kUpdateVideoTextures, kPostLateUpdateVideo, kDirectorRenderImage,
        kPlayerEmitCanvasGeometry, kPhysicsSkinnedClothFinishUpdate, kFinishFrameRendering, kBatchModeUpdate,
        kPlayerSendFrameComplete, kUpdateCaptureScreenshot, kPresentAfterDraw, kClearImmediateRenderers,
        kPlayerSendFramePostPresent, kUpdateResolution, kInputEndFrame, kTriggerEndOfFrameCallbacks, kGUIClearEvents,
        kShaderHandleErrors, kResetInputAxis, kThreadedLoadingDebug, kProfilerSynchronizeStats, kMemoryFrameMaintenance,
        kExecuteGameCenterCallbacks, kProfilerEndFrame,
        kCount
    };
}
static_assert(int(PlayerLoopEntry::kCount) == int(PlayerLoopCallbacks::kEntryCount), "110 entries");

// The entry's name ("ClearLines"), its phase, its phase's name
// ("EarlyUpdate") and its position inside the phase (from 0). Null / -1
// for an index outside 0..109.
const char* GetPlayerLoopEntryName(int entryIndex);
PlayerLoopPhase GetPlayerLoopEntryPhase(int entryIndex);
const char* GetPlayerLoopPhaseName(PlayerLoopPhase phase);
int GetPlayerLoopEntryPositionInPhase(int entryIndex);
// First entry index and entry count of a phase.
int GetPlayerLoopPhaseFirstEntry(PlayerLoopPhase phase);
int GetPlayerLoopPhaseEntryCount(PlayerLoopPhase phase);

// ---- registration by index ----------------------------------------------------
// Stores `callback` into the entry's slot (a later registration replaces an
// earlier one). False, logged, for an index outside 0..109.
bool RegisterPlayerLoopEntry(int entryIndex, PlayerLoopCallbacks::NativeCallback callback);
// Clears the slot only while it still holds `callback`, so a module's
// clean-up never removes what another module registered since.
void UnregisterPlayerLoopEntry(int entryIndex, PlayerLoopCallbacks::NativeCallback callback);
// The function in the slot, or null (also for a bad index).
PlayerLoopCallbacks::NativeCallback GetPlayerLoopEntryCallback(int entryIndex);

// ---- frame-event hooks --------------------------------------------------------
// Fourteen hooks called outside the walk, stored after the 110 entry slots.
enum PlayerLoopFrameEvent : int
{
    kFrameEventCanvasUpdate1 = 1,
    kFrameEventCanvasUpdate2 = 2,
    kFrameEventCanvasGeometry1 = 3,
    kFrameEventCanvasGeometry2 = 4,
    kFrameEventAfterDisplayCameras = 5,   // takes the display index
    kFrameEventAfterDisplayCameras2 = 6,
    kFrameEventOverlay = 7,               // takes the display index
    kFrameEventXRBeginFrame = 8,
    kFrameEventXREndFrame = 9,
    kFrameEventXRPostPresent = 10,
    kFrameEventFrameStarted1 = 11,
    kFrameEventOnBeforeRender = 12,
    kFrameEventFrameStarted2 = 13,
    kFrameEventCleanupCachedData = 14,
};
typedef void (*PlayerLoopDisplayHook)(int displayIndex);
// Set (null clears) a hook taking nothing; false for hooks 5 and 7 or a bad
// number. The display forms are for hooks 5 and 7 only.
bool SetPlayerLoopFrameEvent(PlayerLoopFrameEvent hook, PlayerLoopCallbacks::NativeCallback callback);
bool SetPlayerLoopDisplayFrameEvent(PlayerLoopFrameEvent hook, PlayerLoopDisplayHook callback);
PlayerLoopCallbacks::NativeCallback GetPlayerLoopFrameEvent(PlayerLoopFrameEvent hook);
// Calls the hook when installed.
void CallPlayerLoopFrameEvent(PlayerLoopFrameEvent hook);
void CallPlayerLoopDisplayFrameEvent(PlayerLoopFrameEvent hook, int displayIndex);

// ---- the time manager's seam --------------------------------------------------
struct PlayerLoopTimeHooks
{
    // The time manager's frame sync: position 0 at the start of a frame, 1
    // at its end.
    void (*sync)(int position) = nullptr;
    // FixedUpdate's loop condition: true while one more fixed step is due
    // (the time manager advances its fixed time as it answers).
    bool (*stepFixedTime)() = nullptr;
    // The frames counted so far (the render decision reads it).
    int64_t (*frameCount)() = nullptr;
};
// Installs the hooks; returns the previous set.
PlayerLoopTimeHooks SetPlayerLoopTimeHooks(const PlayerLoopTimeHooks& hooks);
const PlayerLoopTimeHooks& GetPlayerLoopTimeHooks();

// FixedUpdate's condition: the installed fixed-step test, false without one.
bool FixedUpdateCondition();

// The most passes a conditioned node (FixedUpdate) makes in one frame; at
// least 1. Returns the previous value. Default kDefaultMaxConditionPasses.
constexpr int kDefaultMaxConditionPasses = 100;
int SetPlayerLoopMaxConditionPasses(int passes);
int GetPlayerLoopMaxConditionPasses();
// Frames in which the cap cut a conditioned node short (tests, diagnostics).
int64_t GetPlayerLoopConditionCapHits();

// ---- loop records ---------------------------------------------------------------
struct NativePlayerLoopSystem
{
    NativePlayerLoopSystem();
    ~NativePlayerLoopSystem();
    NativePlayerLoopSystem(const NativePlayerLoopSystem&) = delete;
    NativePlayerLoopSystem& operator=(const NativePlayerLoopSystem&) = delete;
    NativePlayerLoopSystem(NativePlayerLoopSystem&& other) noexcept;
    NativePlayerLoopSystem& operator=(NativePlayerLoopSystem&& other) noexcept;

    core::string name;
    // Records after this one that belong to its subtree (all descendants).
    uint64_t numSubSystems = 0;
    ScriptingClassPtr type = nullptr;
    // A script delegate called instead of a native function (custom loops).
    ScriptingGCHandle updateDelegate;
    ScriptingMethodPtr updateDelegateInvoke = nullptr;
    // The entry's slot (not its function).
    PlayerLoopCallbacks::NativeCallback* updateFunction = nullptr;
    bool (*loopConditionFunction)() = nullptr;
};
typedef std::vector<NativePlayerLoopSystem, LabelledStlAllocator<NativePlayerLoopSystem, kMemManagerId>> PlayerLoopArray;

// Walks the subtree whose first record is `node` (followed by its
// numSubSystems records).
void ExecutePlayerLoop(NativePlayerLoopSystem* node);

// Sizes the default loop to 118 records, builds it and makes it current.
void InitDefaultPlayerLoop();
// Fills the entry types from the script classes and writes the layout into
// the default loop.
void UpdateDefaultPlayerLoop();
// The record count of the default loop (0 before the first frame).
size_t GetDefaultPlayerLoopRecordCount();
// The loop that runs (null before the first frame) and its record count.
const NativePlayerLoopSystem* GetCurrentPlayerLoop();

// Schedules `records` (a complete loop: root first) to replace the current
// loop at the start of the next frame. Between frames only; false (logged)
// inside a frame or for an empty or inconsistent array (a count that runs
// past the end). The array is moved into the custom storage.
bool SetPendingCustomPlayerLoop(PlayerLoopArray&& records);
// Frees both custom loops and schedules the default loop as the next one
// (inside a frame it only schedules it; the custom loops go later).
void ResetDefaultPlayerLoop();
// Frees every loop and forgets the current and pending ones.
void PlayerLoopCleanup();

// One frame. Refused, with the logged error, when called from inside a frame.
void PlayerLoop();
bool IsInsidePlayerLoop();
