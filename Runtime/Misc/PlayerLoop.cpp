/*
 * Builds the default player loop as one flat array, a root followed by each phase and its entries,
 * and runs either it or a custom array once per frame. Subsystems register plain callbacks by
 * entry index, and the default records point at those callback slots. PlayerLoop decides whether
 * the frame renders, switches to a pending loop, then walks the records through ExecutePlayerLoop
 * and ExecuteChildren, which call each other for nested nodes. Everything shares one LoopState,
 * whose insidePlayerLoop flag keeps a new loop from being set while a walk stands on the array.
 */
#include "Runtime/Misc/PlayerLoop.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/CoreScriptingClasses.h"
#include "Runtime/Scripting/ManagedTempMemScope.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingInvokers.h"

#include <utility>

namespace
{
    struct EntryName
    {
        PlayerLoopPhase phase;
        const char* name;
    };

    // The row number is the entry index used for registration, callback slots and script classes,
    // so moving a row changes what every later index means. A name alone does not identify an
    // entry: ClearLines, UpdateCanvasRectTransform, ScriptRunDelayedDynamicFrameRate and
    // UpdateVideo each appear in two phases.
    constexpr EntryName kEntries[PlayerLoopEntry::kCount] = {
        {kPlayerLoopInitialization, "PlayerUpdateTime"},
        {kPlayerLoopInitialization, "DirectorSampleTime"},
        {kPlayerLoopInitialization, "AsyncUploadTimeSlicedUpdate"},
        {kPlayerLoopInitialization, "SynchronizeInputs"},
        {kPlayerLoopInitialization, "SynchronizeState"},
        {kPlayerLoopInitialization, "XREarlyUpdate"},
        {kPlayerLoopEarlyUpdate, "PollPlayerConnection"},
        {kPlayerLoopEarlyUpdate, "ProfilerStartFrame"},
        {kPlayerLoopEarlyUpdate, "GpuTimestamp"},
        {kPlayerLoopEarlyUpdate, "AnalyticsCoreStatsUpdate"},
        {kPlayerLoopEarlyUpdate, "ZeltoWebRequestUpdate"},
        {kPlayerLoopEarlyUpdate, "ExecuteMainThreadJobs"},
        {kPlayerLoopEarlyUpdate, "ProcessMouseInWindow"},
        {kPlayerLoopEarlyUpdate, "ClearIntermediateRenderers"},
        {kPlayerLoopEarlyUpdate, "ClearLines"},
        {kPlayerLoopEarlyUpdate, "PresentBeforeUpdate"},
        {kPlayerLoopEarlyUpdate, "ResetFrameStatsAfterPresent"},
        {kPlayerLoopEarlyUpdate, "UpdateAsyncReadbackManager"},
        {kPlayerLoopEarlyUpdate, "UpdateStreamingManager"},
        {kPlayerLoopEarlyUpdate, "UpdateTextureStreamingManager"},
        {kPlayerLoopEarlyUpdate, "UpdatePreloading"},
        {kPlayerLoopEarlyUpdate, "RendererNotifyInvisible"},
        {kPlayerLoopEarlyUpdate, "PlayerCleanupCachedData"},
        {kPlayerLoopEarlyUpdate, "UpdateMainGameViewRect"},
        {kPlayerLoopEarlyUpdate, "UpdateCanvasRectTransform"},
        {kPlayerLoopEarlyUpdate, "XRUpdate"},
        {kPlayerLoopEarlyUpdate, "UpdateInputManager"},
        {kPlayerLoopEarlyUpdate, "ProcessRemoteInput"},
        {kPlayerLoopEarlyUpdate, "ScriptRunDelayedStartupFrame"},
        {kPlayerLoopEarlyUpdate, "UpdateKinect"},
        {kPlayerLoopEarlyUpdate, "DeliverIosPlatformEvents"},
        {kPlayerLoopEarlyUpdate, "TangoUpdate"},
        {kPlayerLoopEarlyUpdate, "DispatchEventQueueEvents"},
        {kPlayerLoopEarlyUpdate, "PhysicsResetInterpolatedTransformPosition"},
        {kPlayerLoopEarlyUpdate, "SpriteAtlasManagerUpdate"},
        {kPlayerLoopEarlyUpdate, "PerformanceAnalyticsUpdate"},
        {kPlayerLoopFixedUpdate, "ClearLines"},
        {kPlayerLoopFixedUpdate, "NewInputFixedUpdate"},
        {kPlayerLoopFixedUpdate, "DirectorFixedSampleTime"},
        {kPlayerLoopFixedUpdate, "AudioFixedUpdate"},
        {kPlayerLoopFixedUpdate, "ScriptRunBehaviourFixedUpdate"},
        {kPlayerLoopFixedUpdate, "DirectorFixedUpdate"},
        {kPlayerLoopFixedUpdate, "LegacyFixedAnimationUpdate"},
        {kPlayerLoopFixedUpdate, "XRFixedUpdate"},
        {kPlayerLoopFixedUpdate, "PhysicsFixedUpdate"},
        {kPlayerLoopFixedUpdate, "Physics2DFixedUpdate"},
        {kPlayerLoopFixedUpdate, "DirectorFixedUpdatePostPhysics"},
        {kPlayerLoopFixedUpdate, "ScriptRunDelayedFixedFrameRate"},
        {kPlayerLoopPreUpdate, "PhysicsUpdate"},
        {kPlayerLoopPreUpdate, "Physics2DUpdate"},
        {kPlayerLoopPreUpdate, "CheckTexFieldInput"},
        {kPlayerLoopPreUpdate, "IMGUISendQueuedEvents"},
        {kPlayerLoopPreUpdate, "NewInputUpdate"},
        {kPlayerLoopPreUpdate, "SendMouseEvents"},
        {kPlayerLoopPreUpdate, "AIUpdate"},
        {kPlayerLoopPreUpdate, "WindUpdate"},
        {kPlayerLoopPreUpdate, "UpdateVideo"},
        {kPlayerLoopUpdate, "ScriptRunBehaviourUpdate"},
        {kPlayerLoopUpdate, "ScriptRunDelayedDynamicFrameRate"},
        {kPlayerLoopUpdate, "ScriptRunDelayedTasks"},
        {kPlayerLoopUpdate, "DirectorUpdate"},
        {kPlayerLoopPreLateUpdate, "AIUpdatePostScript"},
        {kPlayerLoopPreLateUpdate, "DirectorUpdateAnimationBegin"},
        {kPlayerLoopPreLateUpdate, "LegacyAnimationUpdate"},
        {kPlayerLoopPreLateUpdate, "DirectorUpdateAnimationEnd"},
        {kPlayerLoopPreLateUpdate, "DirectorDeferredEvaluate"},
        {kPlayerLoopPreLateUpdate, "EndGraphicsJobsAfterScriptUpdate"},
        {kPlayerLoopPreLateUpdate, "ParticleSystemBeginUpdateAll"},
        {kPlayerLoopPreLateUpdate, "ConstraintManagerUpdate"},
        {kPlayerLoopPreLateUpdate, "ScriptRunBehaviourLateUpdate"},
        {kPlayerLoopPostLateUpdate, "PlayerSendFrameStarted"},
        {kPlayerLoopPostLateUpdate, "DirectorLateUpdate"},
        {kPlayerLoopPostLateUpdate, "ScriptRunDelayedDynamicFrameRate"},
        {kPlayerLoopPostLateUpdate, "PhysicsSkinnedClothBeginUpdate"},
        {kPlayerLoopPostLateUpdate, "UpdateRectTransform"},
        {kPlayerLoopPostLateUpdate, "UpdateCanvasRectTransform"},
        {kPlayerLoopPostLateUpdate, "PlayerUpdateCanvases"},
        {kPlayerLoopPostLateUpdate, "UpdateAudio"},
        {kPlayerLoopPostLateUpdate, "VFXUpdate"},
        {kPlayerLoopPostLateUpdate, "ParticleSystemEndUpdateAll"},
        {kPlayerLoopPostLateUpdate, "EndGraphicsJobsAfterScriptLateUpdate"},
        {kPlayerLoopPostLateUpdate, "UpdateCustomRenderTextures"},
        {kPlayerLoopPostLateUpdate, "UpdateAllRenderers"},
        {kPlayerLoopPostLateUpdate, "EnlightenRuntimeUpdate"},
        {kPlayerLoopPostLateUpdate, "UpdateAllSkinnedMeshes"},
        {kPlayerLoopPostLateUpdate, "ProcessWebSendMessages"},
        {kPlayerLoopPostLateUpdate, "SortingGroupsUpdate"},
        {kPlayerLoopPostLateUpdate, "UpdateVideoTextures"},
        {kPlayerLoopPostLateUpdate, "UpdateVideo"},
        {kPlayerLoopPostLateUpdate, "DirectorRenderImage"},
        {kPlayerLoopPostLateUpdate, "PlayerEmitCanvasGeometry"},
        {kPlayerLoopPostLateUpdate, "PhysicsSkinnedClothFinishUpdate"},
        {kPlayerLoopPostLateUpdate, "FinishFrameRendering"},
        {kPlayerLoopPostLateUpdate, "BatchModeUpdate"},
        {kPlayerLoopPostLateUpdate, "PlayerSendFrameComplete"},
        {kPlayerLoopPostLateUpdate, "UpdateCaptureScreenshot"},
        {kPlayerLoopPostLateUpdate, "PresentAfterDraw"},
        {kPlayerLoopPostLateUpdate, "ClearImmediateRenderers"},
        {kPlayerLoopPostLateUpdate, "PlayerSendFramePostPresent"},
        {kPlayerLoopPostLateUpdate, "UpdateResolution"},
        {kPlayerLoopPostLateUpdate, "InputEndFrame"},
        {kPlayerLoopPostLateUpdate, "TriggerEndOfFrameCallbacks"},
        {kPlayerLoopPostLateUpdate, "GUIClearEvents"},
        {kPlayerLoopPostLateUpdate, "ShaderHandleErrors"},
        {kPlayerLoopPostLateUpdate, "ResetInputAxis"},
        {kPlayerLoopPostLateUpdate, "ThreadedLoadingDebug"},
        {kPlayerLoopPostLateUpdate, "ProfilerSynchronizeStats"},
        {kPlayerLoopPostLateUpdate, "MemoryFrameMaintenance"},
        {kPlayerLoopPostLateUpdate, "ExecuteGameCenterCallbacks"},
        {kPlayerLoopPostLateUpdate, "ProfilerEndFrame"},
    };

    constexpr const char* kPhaseNames[kPlayerLoopPhaseCount] = {
        "Initialization", "EarlyUpdate", "FixedUpdate", "PreUpdate", "Update", "PreLateUpdate", "PostLateUpdate",
    };
    // Index of each phase's first row in kEntries, with a closing 110 so that a phase's size is
    // the next value minus its own: FixedUpdate has 48 - 36 = 12 entries, PostLateUpdate 110 - 70
    // = 40. Adding an entry means raising every value after its phase.
    constexpr int kPhaseFirstEntry[kPlayerLoopPhaseCount + 1] = {0, 6, 36, 48, 57, 61, 70, 110};
    // Root, seven phases and 110 entries.
    constexpr size_t kDefaultLoopRecordCount = 1 + kPlayerLoopPhaseCount + PlayerLoopEntry::kCount;
    static_assert(kDefaultLoopRecordCount == 118, "the default loop has 118 records");

    // Compares every row with the range its phase claims, at compile time. A row too few in
    // kEntries is caught too: the array is padded with zeroed rows, whose phase 0 does not match
    // PostLateUpdate at the end.
    constexpr bool PhasesAreContiguous()
    {
        for (int phase = 0; phase < kPlayerLoopPhaseCount; ++phase)
            for (int i = kPhaseFirstEntry[phase]; i < kPhaseFirstEntry[phase + 1]; ++i)
                if (kEntries[i].phase != phase)
                    return false;
        return true;
    }
    static_assert(PhasesAreContiguous(), "each phase's entries follow each other in loop order");

    // The hooks are stored after the entries' native slots.
    constexpr int kFrameEventSlotBase = PlayerLoopCallbacks::kEntryCount - 1;
    // Hook values start at 1, which is why the base is one below the entry count: hook 1 lands in
    // slot kEntryCount, directly after the last entry, and hook 14 in kEntryCount + 13.
    constexpr int kFrameEventCount = 14;
    static_assert(kFrameEventSlotBase + kFrameEventCount < PlayerLoopCallbacks::kNativeCallbackCount, "the hooks fit the record");

    // These two hooks are called with a display index, so their callbacks have another signature.
    // The plain setter and caller refuse them and the display versions refuse all others, which
    // keeps a stored pointer from being called as the wrong type.
    bool TakesDisplayIndex(PlayerLoopFrameEvent hook)
    {
        return hook == kFrameEventAfterDisplayCameras || hook == kFrameEventOverlay;
    }
    bool IsFrameEvent(PlayerLoopFrameEvent hook)
    {
        return hook >= 1 && hook <= kFrameEventCount;
    }
    // Does no range check of its own; callers test the hook with IsFrameEvent or TakesDisplayIndex
    // first.
    PlayerLoopCallbacks::NativeCallback& FrameEventSlot(PlayerLoopFrameEvent hook)
    {
        return PlayerLoopCallbacks::Get().nativeCallbacks[kFrameEventSlotBase + hook];
    }

    struct LoopState
    {
        PlayerLoopArray defaultLoop;
        // Two slots, so that a new loop can be stored while the array of the current one stays
        // intact until the next frame switches over.
        PlayerLoopArray customLoops[2];
        // The slot the next custom loop is written to. It flips when a custom loop becomes
        // current, not when one is set, so setting twice between two frames writes the same slot.
        int customLoopIndex = 0;
        bool customLoopSet = false;
        // Points into defaultLoop or one of customLoops and owns nothing; whoever frees or
        // reallocates that array has to reset this pointer as well.
        NativePlayerLoopSystem* currentLoop = nullptr;
        // The loop to switch to at the start of the next frame; null when no switch is pending.
        NativePlayerLoopSystem* nextLoop = nullptr;
        bool insidePlayerLoop = false;
        bool resetRegistered = false;
        PlayerLoopTimeHooks timeHooks;
        int maxConditionPasses = kDefaultMaxConditionPasses;
        int64_t conditionCapHits = 0;
        bool conditionCapWarned = false;
        // Completed frames, used as the frame number when no frameCount hook is set.
        int64_t framesWithoutClock = 0;
    };
    // A function-local static is built on first use, so other static initialisers may call into
    // this code before main.
    LoopState& State()
    {
        static LoopState s_State;
        return s_State;
    }

    // Swapping with an empty array gives up the storage as well as the records. The old records
    // are destroyed with the local, and their destructors release the delegate handles.
    void FreeLoop(PlayerLoopArray& loop)
    {
        PlayerLoopArray empty;
        loop.swap(empty);
    }

    // Every record's subtree stays inside the array.
    bool IsConsistent(const PlayerLoopArray& records)
    {
        // The empty test must come first: without it records[0] would not exist and size() - 1
        // would wrap round. The root has to span all the other records, so an array of five needs
        // a root count of 4.
        if (records.empty() || records[0].numSubSystems != records.size() - 1)
            return false;
        // At index i there are size() - 1 - i records left to own. In an array of five, the record
        // at index 3 may claim at most one.
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].numSubSystems > records.size() - 1 - i)
                return false;
        return true;
    }

    void ResetDefaultPlayerLoopCallback()
    {
        ResetDefaultPlayerLoop();
    }

    void CallDelegate(NativePlayerLoopSystem& child)
    {
        // The handle may have no target, in which case the record is passed over and the walk goes
        // on.
        ScriptingObjectPtr target = child.updateDelegate.Resolve();
        if (target == nullptr)
            return;
        ManagedTempMemScope scope(true);
        ScriptingInvocation invocation(target, child.updateDelegateInvoke);
        // The exception is received here instead of leaving the call, so the records after this
        // one still get their turn.
        ScriptingExceptionPtr exception = nullptr;
        invocation.Invoke(&exception);
    }

    // Walks the children of `node` once.
    void ExecuteChildren(NativePlayerLoopSystem* node)
    {
        // The count covers all descendants, not just direct children. With a count of 3, a phase
        // holding one entry followed by a lone leaf gives consumed 0, then 2 after the phase, then
        // 3 after the leaf, and the walk ends.
        const uint64_t count = node->numSubSystems;
        uint64_t consumed = 0;
        NativePlayerLoopSystem* child = node + 1;
        while (consumed < count)
        {
            // updateFunction is the address of a callback slot, not the callback. A callback
            // registered or removed after the loop was built therefore takes effect at the next
            // visit, and an empty slot is simply stepped over.
            if (child->updateFunction != nullptr)
            {
                if (PlayerLoopCallbacks::NativeCallback function = *child->updateFunction)
                    function();
                ++consumed;
                ++child;
            }
            else if (child->updateDelegateInvoke != nullptr)
            {
                CallDelegate(*child);
                ++consumed;
                ++child;
            }
            else
            {
                // A record with neither a function nor a delegate is a group. It goes through
                // ExecutePlayerLoop so that its own condition, if it has one, decides how often
                // its children run.
                ExecutePlayerLoop(child);
                const uint64_t subtree = child->numSubSystems;
                consumed += 1 + subtree;
                // Steps over the group and everything under it, which the call above has dealt
                // with; advancing by one would run the group's children again as siblings.
                child += 1 + subtree;
            }
        }
    }

    // Each hit is counted, but the warning is logged only once, as a timestep that is too small
    // would otherwise repeat it frame after frame.
    void NoteConditionCap()
    {
        LoopState& state = State();
        ++state.conditionCapHits;
        if (!state.conditionCapWarned)
        {
            state.conditionCapWarned = true;
            WarningStringMsg("The player loop ran %d fixed steps in one frame and left the rest for later frames; "
                             "the fixed timestep is too small for the frame time.", state.maxConditionPasses);
        }
    }

    // Rewrites a record in place, whatever it held before, but leaves the delegate handle and its
    // invoke pointer alone; the default loop's records use callback slots instead.
    void WriteRecord(NativePlayerLoopSystem& record, uint64_t subtree, ScriptingClassPtr type,
                     PlayerLoopCallbacks::NativeCallback* slot, bool (*condition)())
    {
        record.name.clear();
        record.numSubSystems = subtree;
        record.type = type;
        record.updateFunction = slot;
        record.loopConditionFunction = condition;
    }

    ScriptingClassPtr PhaseType(PlayerLoopPhase phase)
    {
        // The phases' classes are found by name through the core table's
        // entry classes' namespace; without the script runtime they stay null.
        if (!IsCoreScriptingClassesBuilt())
            return nullptr;
        return OptionalType("ZeltoEngine.CoreModule.dll", "ZeltoEngine.PlayerLoop", kPhaseNames[phase]);
    }
}

// ---- names ----------------------------------------------------------------------

const char* GetPlayerLoopEntryName(int entryIndex)
{
    return entryIndex >= 0 && entryIndex < PlayerLoopEntry::kCount ? kEntries[entryIndex].name : nullptr;
}

PlayerLoopPhase GetPlayerLoopEntryPhase(int entryIndex)
{
    // An index out of range gives -1, which is no phase; test for it before using the result as an
    // array index.
    return entryIndex >= 0 && entryIndex < PlayerLoopEntry::kCount ? kEntries[entryIndex].phase : PlayerLoopPhase(-1);
}

const char* GetPlayerLoopPhaseName(PlayerLoopPhase phase)
{
    return phase >= 0 && phase < kPlayerLoopPhaseCount ? kPhaseNames[phase] : nullptr;
}

int GetPlayerLoopEntryPositionInPhase(int entryIndex)
{
    if (entryIndex < 0 || entryIndex >= PlayerLoopEntry::kCount)
        return -1;
    // Entry 40, ScriptRunBehaviourFixedUpdate, belongs to FixedUpdate, which starts at 36, so its
    // position is 4.
    return entryIndex - kPhaseFirstEntry[kEntries[entryIndex].phase];
}

int GetPlayerLoopPhaseFirstEntry(PlayerLoopPhase phase)
{
    return phase >= 0 && phase < kPlayerLoopPhaseCount ? kPhaseFirstEntry[phase] : -1;
}

int GetPlayerLoopPhaseEntryCount(PlayerLoopPhase phase)
{
    return phase >= 0 && phase < kPlayerLoopPhaseCount ? kPhaseFirstEntry[phase + 1] - kPhaseFirstEntry[phase] : 0;
}

// ---- registration -----------------------------------------------------------------

bool RegisterPlayerLoopEntry(int entryIndex, PlayerLoopCallbacks::NativeCallback callback)
{
    if (entryIndex < 0 || entryIndex >= PlayerLoopEntry::kCount)
    {
        ErrorStringMsg("Player loop entry index %d is outside 0..%d.", entryIndex, PlayerLoopEntry::kCount - 1);
        return false;
    }
    // An entry has one callback: registering again replaces the earlier one without a message, and
    // null empties the slot. The running loop sees the change without being rebuilt.
    PlayerLoopCallbacks::Get().nativeCallbacks[entryIndex] = callback;
    return true;
}

void UnregisterPlayerLoopEntry(int entryIndex, PlayerLoopCallbacks::NativeCallback callback)
{
    if (entryIndex < 0 || entryIndex >= PlayerLoopEntry::kCount)
        return;
    PlayerLoopCallbacks::NativeCallback& slot = PlayerLoopCallbacks::Get().nativeCallbacks[entryIndex];
    // Clears the slot only while it still holds the caller's own callback, so a late unregister
    // does not remove one that has since replaced it.
    if (slot == callback)
        slot = nullptr;
}

PlayerLoopCallbacks::NativeCallback GetPlayerLoopEntryCallback(int entryIndex)
{
    if (entryIndex < 0 || entryIndex >= PlayerLoopEntry::kCount)
        return nullptr;
    return PlayerLoopCallbacks::Get().nativeCallbacks[entryIndex];
}

bool SetPlayerLoopFrameEvent(PlayerLoopFrameEvent hook, PlayerLoopCallbacks::NativeCallback callback)
{
    // Returns false without storing anything for an unknown hook or one that takes a display
    // index. A null callback is accepted and clears the hook.
    if (!IsFrameEvent(hook) || TakesDisplayIndex(hook))
        return false;
    FrameEventSlot(hook) = callback;
    return true;
}

bool SetPlayerLoopDisplayFrameEvent(PlayerLoopFrameEvent hook, PlayerLoopDisplayHook callback)
{
    if (!TakesDisplayIndex(hook))
        return false;
    // Kept in the record's plain slot; read back as its own type only.
    FrameEventSlot(hook) = reinterpret_cast<PlayerLoopCallbacks::NativeCallback>(callback);
    return true;
}

PlayerLoopCallbacks::NativeCallback GetPlayerLoopFrameEvent(PlayerLoopFrameEvent hook)
{
    // For the two display hooks the pointer comes back under the plain type. It can be compared
    // with null, but must be cast to PlayerLoopDisplayHook before it is called.
    return IsFrameEvent(hook) ? FrameEventSlot(hook) : nullptr;
}

void CallPlayerLoopFrameEvent(PlayerLoopFrameEvent hook)
{
    if (!IsFrameEvent(hook) || TakesDisplayIndex(hook))
        return;
    if (PlayerLoopCallbacks::NativeCallback callback = FrameEventSlot(hook))
        callback();
}

void CallPlayerLoopDisplayFrameEvent(PlayerLoopFrameEvent hook, int displayIndex)
{
    if (!TakesDisplayIndex(hook))
        return;
    if (PlayerLoopCallbacks::NativeCallback stored = FrameEventSlot(hook))
        reinterpret_cast<PlayerLoopDisplayHook>(stored)(displayIndex);
}

// ---- time seam ------------------------------------------------------------------------

PlayerLoopTimeHooks SetPlayerLoopTimeHooks(const PlayerLoopTimeHooks& hooks)
{
    // Copies the old hooks out before overwriting them, so a caller can put them back later. The
    // whole set is replaced: a hook left null in the new set is off.
    PlayerLoopTimeHooks previous = State().timeHooks;
    State().timeHooks = hooks;
    return previous;
}

const PlayerLoopTimeHooks& GetPlayerLoopTimeHooks()
{
    return State().timeHooks;
}

// Decides whether the FixedUpdate phase runs once more. ExecutePlayerLoop asks again before each
// pass, so the phase may run several times in a frame or not at all; without a step hook it never
// runs.
bool FixedUpdateCondition()
{
    bool (*step)() = State().timeHooks.stepFixedTime;
    return step != nullptr && step();
}

int SetPlayerLoopMaxConditionPasses(int passes)
{
    const int previous = State().maxConditionPasses;
    // Values below 1 become 1, because a cap of 0 would stop every conditional node before its
    // condition was even asked.
    State().maxConditionPasses = passes < 1 ? 1 : passes;
    return previous;
}

int GetPlayerLoopMaxConditionPasses()
{
    return State().maxConditionPasses;
}

int64_t GetPlayerLoopConditionCapHits()
{
    return State().conditionCapHits;
}

// ---- records ---------------------------------------------------------------------------

NativePlayerLoopSystem::NativePlayerLoopSystem() : name(kMemManager)
{
    updateDelegate.Acquire(nullptr, GCHANDLE_STRONG);
}

NativePlayerLoopSystem::~NativePlayerLoopSystem()
{
    // Releases the handle only if it has a target; a record that was moved from holds a fresh
    // handle and gives nothing back.
    if (updateDelegate.HasTarget())
        updateDelegate.ReleaseAndClear();
}

NativePlayerLoopSystem::NativePlayerLoopSystem(NativePlayerLoopSystem&& other) noexcept
    : name(std::move(other.name)), numSubSystems(other.numSubSystems), type(other.type),
      updateDelegate(other.updateDelegate), updateDelegateInvoke(other.updateDelegateInvoke),
      updateFunction(other.updateFunction), loopConditionFunction(other.loopConditionFunction)
{
    // The handle changes hands: the source must not release it.
    other.updateDelegate = ScriptingGCHandle();
    other.updateDelegateInvoke = nullptr;
}

NativePlayerLoopSystem& NativePlayerLoopSystem::operator=(NativePlayerLoopSystem&& other) noexcept
{
    if (this != &other)
    {
        // The record's own handle is released before it is overwritten, or it would be lost. The
        // self-assignment test above matters here: without it, the handle about to be copied would
        // be released first.
        if (updateDelegate.HasTarget())
            updateDelegate.ReleaseAndClear();
        name = std::move(other.name);
        numSubSystems = other.numSubSystems;
        type = other.type;
        updateDelegate = other.updateDelegate;
        updateDelegateInvoke = other.updateDelegateInvoke;
        updateFunction = other.updateFunction;
        loopConditionFunction = other.loopConditionFunction;
        other.updateDelegate = ScriptingGCHandle();
        other.updateDelegateInvoke = nullptr;
    }
    return *this;
}

// Runs a node's children once when it has no condition, otherwise again and again while the
// condition holds, up to the cap. The node's own function or delegate is not called here;
// ExecuteChildren does that for the records below it.
void ExecutePlayerLoop(NativePlayerLoopSystem* node)
{
    bool (*const condition)() = node->loopConditionFunction;
    if (condition == nullptr)
    {
        ExecuteChildren(node);
        return;
    }
    // Read once, so a cap changed by a callback during the walk applies from the next conditional
    // node on.
    const int maxPasses = State().maxConditionPasses;
    for (int pass = 0;; ++pass)
    {
        // The cap is tested before the condition is asked, so a condition that advances time is
        // always followed by a pass when it says yes. With a cap of 3 and a condition that stays
        // true, it is asked three times, the children run three times, and then the hit is
        // counted.
        if (pass == maxPasses)
        {
            NoteConditionCap();
            return;
        }
        if (!condition())
            return;
        ExecuteChildren(node);
    }
}

void UpdateDefaultPlayerLoop()
{
    PlayerLoopCallbacks& callbacks = PlayerLoopCallbacks::Get();
    // Must come before the records are written, since each one copies its class pointer. Calling
    // this function again once the script classes are built fills in types that were null before.
    if (IsCoreScriptingClassesBuilt())
        callbacks.InitializeScriptingClasses();

    PlayerLoopArray& loop = State().defaultLoop;
    // The size is the same on every call, so a rebuild rewrites the records where they are and
    // pointers into the array stay good.
    loop.resize(kDefaultLoopRecordCount);
    WriteRecord(loop[0], kDefaultLoopRecordCount - 1, nullptr, nullptr, nullptr);
    size_t record = 1;
    for (int phase = 0; phase < kPlayerLoopPhaseCount; ++phase)
    {
        const int first = kPhaseFirstEntry[phase];
        const int count = kPhaseFirstEntry[phase + 1] - first;
        // A phase's record sits at 1 + phase + its first entry: Initialization at 1, EarlyUpdate
        // at 8, FixedUpdate at 39. Only FixedUpdate gets a condition; the other phases run once
        // per frame.
        WriteRecord(loop[record++], uint64_t(count), PhaseType(PlayerLoopPhase(phase)), nullptr,
                    phase == kPlayerLoopFixedUpdate ? &FixedUpdateCondition : nullptr);
        for (int entry = first; entry < first + count; ++entry)
            WriteRecord(loop[record++], 0, callbacks.scriptingClasses[entry], &callbacks.nativeCallbacks[entry], nullptr);
    }
}

void InitDefaultPlayerLoop()
{
    LoopState& state = State();
    FreeLoop(state.defaultLoop);
    state.defaultLoop.reserve(kDefaultLoopRecordCount);
    UpdateDefaultPlayerLoop();
    // The array was freed and allocated anew, so the old pointer into it can no longer be used.
    state.currentLoop = state.defaultLoop.data();
    // The flag keeps a repeated initialisation from registering the callback a second time;
    // PlayerLoopCleanup clears it when it unregisters.
    if (!state.resetRegistered)
    {
        GlobalCallbacks::Get().playerCleanup.Register(&ResetDefaultPlayerLoopCallback);
        state.resetRegistered = true;
    }
}

size_t GetDefaultPlayerLoopRecordCount()
{
    return State().defaultLoop.size();
}

const NativePlayerLoopSystem* GetCurrentPlayerLoop()
{
    return State().currentLoop;
}

bool SetPendingCustomPlayerLoop(PlayerLoopArray&& records)
{
    LoopState& state = State();
    // Storing a loop could free an array that the walk is still reading, so this is refused from
    // inside a callback. On this and the other refusals the caller's records have not been moved
    // from.
    if (state.insidePlayerLoop)
    {
        ErrorString("A player loop can only be set between frames.");
        return false;
    }
    if (!IsConsistent(records))
    {
        ErrorString("The player loop given is empty or its subsystem counts run past its end.");
        return false;
    }
    PlayerLoopArray& target = state.customLoops[state.customLoopIndex];
    // A loop set twice before a frame replaces the first one, unless that
    // one is running now.
    if (!target.empty() && target.data() == state.currentLoop)
    {
        ErrorString("The player loop given would replace the running one; set it again after the next frame.");
        return false;
    }
    target = std::move(records);
    // Taken after the move, because the slot's storage may have changed with it. The loop only
    // starts running when the next PlayerLoop call picks up nextLoop.
    state.nextLoop = target.data();
    state.customLoopSet = true;
    return true;
}

// Drops any custom loop in favour of the default one. Between frames this happens at once and both
// custom arrays are freed; during a frame only nextLoop is changed, and the current walk finishes
// on the loop it began with.
void ResetDefaultPlayerLoop()
{
    LoopState& state = State();
    if (state.insidePlayerLoop)
    {
        // The running loop may be a custom one: it is freed at the switch
        // or the clean-up, never under the walk.
        state.customLoopSet = false;
        state.nextLoop = state.defaultLoop.empty() ? nullptr : state.defaultLoop.data();
        return;
    }
    FreeLoop(state.customLoops[0]);
    FreeLoop(state.customLoops[1]);
    state.customLoopSet = false;
    // Null when no default loop has been built; PlayerLoop then builds one before it walks.
    state.nextLoop = state.defaultLoop.empty() ? nullptr : state.defaultLoop.data();
    // The running custom loop is gone: the default loop (or a rebuild) runs.
    state.currentLoop = state.nextLoop;
}

// Call this between frames, as it frees the arrays a walk would be standing on. Registered
// callbacks, time hooks and the condition cap are kept, and a later PlayerLoop call builds the
// default loop again.
void PlayerLoopCleanup()
{
    LoopState& state = State();
    FreeLoop(state.defaultLoop);
    FreeLoop(state.customLoops[0]);
    FreeLoop(state.customLoops[1]);
    state.customLoopIndex = 0;
    state.customLoopSet = false;
    state.currentLoop = nullptr;
    state.nextLoop = nullptr;
    if (state.resetRegistered)
    {
        GlobalCallbacks::Get().playerCleanup.Unregister(&ResetDefaultPlayerLoopCallback);
        state.resetRegistered = false;
    }
}

bool IsInsidePlayerLoop()
{
    return State().insidePlayerLoop;
}

namespace
{
    // Every how many frames to render. Once the core script classes are
    // loaded the script side decides, asked once per frame with the value
    // starting at 1 (a script that leaves it alone renders every frame; a
    // script exception is logged and the frame renders). Before that the
    // engine's own setting stands. No XR device exists here to insist on
    // rendering every frame.
    int RenderFrameIntervalThisFrame()
    {
        if (!IsCoreScriptingClassesBuilt() || GetCoreScriptingClassesPtr()->onDemandRendering_GetRenderFrameInterval == nullptr)
            return GetRenderFrameInterval();
        int interval = 1;
        Scripting::ZeltoEngine::Rendering::OnDemandRenderingProxy::GetRenderFrameInterval(interval, nullptr);
        return interval;
    }
}

void PlayerLoop()
{
    LoopState& state = State();
    if (state.insidePlayerLoop)
    {
        ErrorString("An abnormal situation has occurred: the PlayerLoop internal function has been called recursively. "
                    "Please contact Customer Support with a sample project so that we can reproduce the problem and "
                    "troubleshoot it.");
        return;
    }
    // Clears the flag on every way out of the function; if it stayed set, all later frames would
    // be refused as recursive.
    struct InsideGuard
    {
        bool& flag;
        explicit InsideGuard(bool& f) : flag(f) { flag = true; }
        ~InsideGuard() { flag = false; }
    } guard(state.insidePlayerLoop);

    const PlayerLoopTimeHooks& time = state.timeHooks;
    // The number is moved up by one before the division: with an interval of 3, frames 2, 5 and 8
    // render and the ones between do not.
    const int64_t frameCount = time.frameCount != nullptr ? time.frameCount() : state.framesWithoutClock;
    const int interval = RenderFrameIntervalThisFrame();
    // An interval below 1 renders every frame rather than dividing by zero.
    SetNeedToPerformRendering(interval <= 1 || (frameCount + 1) % interval == 0);
    if (time.sync != nullptr)
        time.sync(0);
    SetWorldPlayingThisFrame(IsWorldPlaying());

    if (state.nextLoop != nullptr)
    {
        // The default loop lives outside the two slots, so switching to it leaves the index alone.
        // For custom loops the slots alternate: the first goes into slot 0 and the index becomes
        // 1, the second goes into slot 1, the index returns to 0 and the first loop is freed.
        if (state.nextLoop != state.defaultLoop.data())
        {
            state.customLoopIndex ^= 1;
            // The array now designated holds the loop being replaced.
            FreeLoop(state.customLoops[state.customLoopIndex]);
        }
        state.currentLoop = state.nextLoop;
        state.nextLoop = nullptr;
    }
    if (state.defaultLoop.empty())
        InitDefaultPlayerLoop();
    // Reached with a null pointer when the default loop was filled by UpdateDefaultPlayerLoop
    // alone, which does not make it current.
    if (state.currentLoop == nullptr)
        state.currentLoop = state.defaultLoop.data();

    ExecutePlayerLoop(state.currentLoop);

    // Raised after the walk, so the first frame counts as 0. It also runs while a frameCount hook
    // is in use, which keeps it going if the hook is taken away.
    ++state.framesWithoutClock;
    if (time.sync != nullptr)
        time.sync(1);
}
