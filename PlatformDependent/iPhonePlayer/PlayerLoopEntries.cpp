/*
 * Supplies the player loop with small callbacks that each forward one slot to a manager or to the
 * graphics device. Most look their target up at the time of the call and do nothing when it is
 * absent, so a slot may run before its service exists. Rendering slots also ask
 * NeedToPerformRendering, and the device's present mode decides where presenting and the reset of
 * frame statistics happen. A single table drives both registration and removal, which keeps the
 * two in step.
 */
#include "PlatformDependent/iPhonePlayer/PlayerLoopEntries.h"

#include "PlatformDependent/iPhonePlayer/TimeInputLoopEntries.h"
#include "PlatformDependent/CommonWebPlugin/WebScripting.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/CustomRenderTextureManager.h"
#include "Runtime/Graphics/GraphicsLoopHooks.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Misc/EndOfFrameCallbacks.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Scripting/CoreScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvokers.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
    // Stays open between calls of ProfilerStartFrame, so one sample reaches from one frame's start
    // to the next.
    profiling::Marker s_PlayerLoopMarker(0, "PlayerLoop", 0);

    // Modes are passed as a mask, and without a delayed-call manager in the context the step is
    // skipped.
    void RunDelayedCalls(int modeMask)
    {
        if (auto* delayed = static_cast<DelayedCallManager*>(GetManagerPtrFromContext(ManagerContext::kDelayedCallManager)))
            delayed->Update(modeMask);
    }

    int PresentMode()
    {
        GfxDevice* device = GetGfxDevice();
        // Without a device the answer is 1, so the steps for mode 0 are passed over;
        // ProfilerEndFrame does take its mode 1 branch, but then finds no device to reset.
        return device != nullptr ? device->GetPresentMode() : 1;
    }

    // Fills slots that have an entry in the loop but no work in this layer.
    void Empty() {}

    void ProfilerStartFrame()
    {
        // The running sample has to close before the profiler moves to a new frame and reopen
        // after it, otherwise it would straddle the boundary.
        profiler_end(&s_PlayerLoopMarker);
        profiler_start_new_frame();
        profiler_begin(&s_PlayerLoopMarker);
    }

    void ExecuteMainThreadJobs()
    {
        if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
            queue->ExecuteMainThreadJobs();
    }

    // Renderers no view saw this frame hear of it, and the additions and
    // removals queued while the scene was locked are applied; only in a
    // frame that renders, since visibility is only known then.
    void RendererNotifyInvisible()
    {
        if (!NeedToPerformRendering())
            return;
        if (RendererScene* scene = GetRendererScenePtr())
            scene->NotifyInvisible();
    }

    void UpdateAllRenderers()
    {
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->UpdateAllRenderers();
    }

    // The renderers this frame's immediate draws queued for every camera go
    // once the frame is presented, so none is carried into the next frame.
    void ClearImmediateRenderers()
    {
        if (RendererScene* scene = GetRendererScenePtr())
            scene->ClearIntermediateRenderers();
    }

    // Only a frame drawn by an earlier frame waits here: the first frame
    // presents itself at its end, so before it nothing is left to present.
    void PresentBeforeUpdate()
    {
        if (PresentMode() == 0 && !IsFirstFrame() && HasFrameToPresent() && GetGfxDevice() != nullptr)
            PresentAndSync();
    }

    void ResetFrameStatsAfterPresent()
    {
        // Counterpart of ProfilerEndFrame: in mode 0 the previous frame is presented early in this
        // one, so its statistics are kept until here, while mode 1 resets them at the frame's end.
        // Any other mode resets them in neither place.
        if (PresentMode() == 0)
            if (GfxDevice* device = GetGfxDevice())
                device->ResetFrameStats();
    }

    void UpdateTextureStreamingManager()
    {
        if (TextureStreamingManager* manager = GetTextureStreamingManager())
            manager->Update();
    }

    void UpdatePreloading()
    {
        if (PreloadManager* preload = GetPreloadManager())
            preload->UpdatePreloading();
    }

    void ScriptRunDelayedStartupFrame() { RunDelayedCalls(DelayedCallManager::kRunStartupFrame); }

    void ScriptRunBehaviourFixedUpdate()
    {
        // Only the two fixed-rate callbacks ask whether the world is playing; the Update and
        // LateUpdate callbacks below call their managers without that test.
        if (IsWorldPlayingThisFrame())
            GetFixedBehaviourManager().Update();
    }

    void ScriptRunDelayedFixedFrameRate()
    {
        if (IsWorldPlayingThisFrame())
            RunDelayedCalls(DelayedCallManager::kRunFixedFrameRate);
    }

    void ScriptRunBehaviourUpdate() { GetBehaviourManager().Update(); }
    // Registered for two slots, after Update and again after LateUpdate, so a frame-rate call that
    // falls due in between can still run in the same frame.
    void ScriptRunDelayedDynamicFrameRate() { RunDelayedCalls(DelayedCallManager::kRunDynamicFrameRate); }

    void ScriptRunDelayedTasks()
    {
        // The tasks run in managed code, so there is nothing to call until the Mono manager
        // exists.
        if (GetMonoManagerPtr() == nullptr)
            return;
        ScriptingExceptionPtr exception = nullptr;
        Scripting::ZeltoEngine::ZeltoSynchronizationContextProxy::ExecuteTasks(&exception);
    }

    void ScriptRunBehaviourLateUpdate() { GetLateBehaviourManager().Update(); }

    void UpdateCustomRenderTextures()
    {
        GfxDevice* device = GetGfxDevice();
        // The device is tested for null before its state is read, so the order of these conditions
        // matters.
        if (!NeedToPerformRendering() || device == nullptr || !device->IsValidState())
            return;
        if (CustomRenderTextureManager* manager = GetCustomRenderTextureManager())
            manager->Update(false);
    }

    void ProcessWebSendMessages() { WebScripting::Get().ProcessSendMessages(); }

    void PlayerEmitCanvasGeometry()
    {
        // The event numbered 2 is raised before the one numbered 1; the order comes from these
        // calls, not from the names.
        CallPlayerLoopFrameEvent(kFrameEventCanvasGeometry2);
        CallPlayerLoopFrameEvent(kFrameEventCanvasGeometry1);
    }

    void FinishFrameRendering()
    {
        // Complements BatchModeUpdate: when a frame needs rendering, exactly one of the two does
        // its work, chosen by IsBatchmode.
        if (NeedToPerformRendering() && !IsBatchmode())
            PlayerRender(false);
    }

    // A frame without a display ends here instead of at a present: the
    // device's batch-mode end keeps its frame clock running (the buffer
    // pool recycles and prunes by it), which nothing else does in batch mode.
    void BatchModeUpdate()
    {
        if (!NeedToPerformRendering() || !IsBatchmode())
            return;
        // The render manager goes first, so its work still belongs to the frame that the device
        // closes below.
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->BatchModeUpdate();
        if (GfxDevice* device = GetGfxDevice())
            device->EndBatchModeUpdate();
    }

    void PlayerSendFrameCompleteEntry()
    {
        if (NeedToPerformRendering())
            PlayerSendFrameComplete(true);
    }

    void PresentAfterDrawEntry()
    {
        if (!NeedToPerformRendering())
            return;
        const int mode = PresentMode();
        // An open device frame is closed before presenting. IsInsideFrame keeps EndFrame from
        // being called when no frame is open, and batch mode is left out because BatchModeUpdate
        // ends its frames. PresentAfterDraw below is still called in batch mode.
        if (!IsBatchmode())
            if (GfxDevice* device = GetGfxDevice(); device != nullptr && device->IsInsideFrame())
                device->EndFrame();
        PresentAfterDraw(mode);
    }

    void PlayerSendFramePostPresent()
    {
        if (NeedToPerformRendering())
            CallPlayerLoopFrameEvent(kFrameEventXRPostPresent);
    }

    void TriggerEndOfFrameCallbacks() { EndOfFrameCallbacks::Get().DequeAll(); }
    void ShaderHandleErrors() { Shader::HandleShadersWithErrors(); }

    void MemoryFrameMaintenance()
    {
        // Initialization is requested on every pass, ahead of the maintenance, so this slot does
        // not rely on another caller having done it.
        MemoryManager::InitializeMemory();
        MemoryManager::FrameMaintenance(false);
    }

    void ProfilerEndFrame()
    {
        if (PresentMode() == 1)
            if (GfxDevice* device = GetGfxDevice())
                device->ResetFrameStats();
    }

    // Reached through the loop's frame-event hook and not through a slot, which is why it has no
    // row in kRegistrations.
    void OnBeforeRender()
    {
        // The class table is dereferenced below, so it must have been built; the method in it may
        // still be null and is tested separately.
        if (GetMonoManagerPtr() == nullptr || !IsCoreScriptingClassesBuilt())
            return;
        if (ScriptingMethodPtr method = GetCoreScriptingClassesPtr()->application_InvokeOnBeforeRender)
        {
            ScriptingInvocation invocation(method);
            ScriptingExceptionPtr exception = nullptr;
            invocation.Invoke(&exception);
        }
    }

    struct Registration
    {
        int entry;
        PlayerLoopCallbacks::NativeCallback callback;
    };
    using namespace PlayerLoopEntry;
    // Each row names its slot, so one callback may serve several entries, as Empty and
    // ScriptRunDelayedDynamicFrameRate do. A row added here is both registered and removed without
    // further changes.
    const Registration kRegistrations[] = {
        {kProfilerStartFrame, &ProfilerStartFrame},
        {kGpuTimestamp, &Empty},
        {kExecuteMainThreadJobs, &ExecuteMainThreadJobs},
        {kEarlyClearLines, &Empty},
        {kPresentBeforeUpdate, &PresentBeforeUpdate},
        {kResetFrameStatsAfterPresent, &ResetFrameStatsAfterPresent},
        {kUpdateAsyncReadbackManager, &graphicsloop::UpdateAsyncReadbackManager},
        {kUpdateTextureStreamingManager, &UpdateTextureStreamingManager},
        {kUpdatePreloading, &UpdatePreloading},
        {kRendererNotifyInvisible, &RendererNotifyInvisible},
        {kPlayerCleanupCachedData, &PlayerCleanupCachedData},
        {kScriptRunDelayedStartupFrame, &ScriptRunDelayedStartupFrame},
        {kFixedClearLines, &Empty},
        {kScriptRunBehaviourFixedUpdate, &ScriptRunBehaviourFixedUpdate},
        {kScriptRunDelayedFixedFrameRate, &ScriptRunDelayedFixedFrameRate},
        {kScriptRunBehaviourUpdate, &ScriptRunBehaviourUpdate},
        {kUpdateScriptRunDelayedDynamicFrameRate, &ScriptRunDelayedDynamicFrameRate},
        {kScriptRunDelayedTasks, &ScriptRunDelayedTasks},
        {kScriptRunBehaviourLateUpdate, &ScriptRunBehaviourLateUpdate},
        {kPlayerSendFrameStarted, &PlayerSendFrameStarted},
        {kPostLateScriptRunDelayedDynamicFrameRate, &ScriptRunDelayedDynamicFrameRate},
        {kPlayerUpdateCanvases, &PlayerUpdateCanvases},
        {kUpdateCustomRenderTextures, &UpdateCustomRenderTextures},
        {kUpdateAllRenderers, &UpdateAllRenderers},
        {kProcessWebSendMessages, &ProcessWebSendMessages},
        {kPlayerEmitCanvasGeometry, &PlayerEmitCanvasGeometry},
        {kFinishFrameRendering, &FinishFrameRendering},
        {kBatchModeUpdate, &BatchModeUpdate},
        {kPlayerSendFrameComplete, &PlayerSendFrameCompleteEntry},
        {kPresentAfterDraw, &PresentAfterDrawEntry},
        {kClearImmediateRenderers, &ClearImmediateRenderers},
        {kPlayerSendFramePostPresent, &PlayerSendFramePostPresent},
        {kTriggerEndOfFrameCallbacks, &TriggerEndOfFrameCallbacks},
        {kShaderHandleErrors, &ShaderHandleErrors},
        {kMemoryFrameMaintenance, &MemoryFrameMaintenance},
        {kProfilerEndFrame, &ProfilerEndFrame},
    };
}

void InitPlayerLoopCallbacks()
{
    for (const Registration& registration : kRegistrations)
        RegisterPlayerLoopEntry(registration.entry, registration.callback);
    SetPlayerLoopFrameEvent(kFrameEventOnBeforeRender, &OnBeforeRender);
    // Time and input keep registrations of their own; this call needs its match in
    // CleanupPlayerLoopCallbacks.
    RegisterTimeAndInputLoopEntries();
}

void CleanupPlayerLoopCallbacks()
{
    for (const Registration& registration : kRegistrations)
        UnregisterPlayerLoopEntry(registration.entry, registration.callback);
    // Storing null would also wipe a hook that someone else has set since, so it is cleared only
    // while it is still ours.
    if (GetPlayerLoopFrameEvent(kFrameEventOnBeforeRender) == &OnBeforeRender)
        SetPlayerLoopFrameEvent(kFrameEventOnBeforeRender, nullptr);
    UnregisterTimeAndInputLoopEntries();
}
