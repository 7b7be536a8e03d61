/*
 * Connects the time manager and the input manager to the player loop through plain functions that
 * look the manager up on each call. Registration puts these functions in the loop's entry slots,
 * its time hooks and the life-cycle services, and removal clears only hooks that still hold them.
 * Two of the entries work as a pair within a frame: CheckTexFieldInput records text-field focus in
 * a shared flag, and ResetInputAxis later compares the current focus with it.
 */
#include "PlatformDependent/iPhonePlayer/TimeInputLoopEntries.h"

#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/TimeManager.h"

namespace
{
    // Text-field focus as CheckTexFieldInput saw it this frame.
    bool s_TextFieldInputAtPreUpdate = false;

    void TimeSync(int position)
    {
        if (TimeManager* time = GetTimeManagerPtr())
            time->Sync(position);
    }

    // Without a time manager the answer is false, so no fixed step is due.
    bool TimeStepFixed()
    {
        TimeManager* time = GetTimeManagerPtr();
        return time != nullptr && time->StepFixedTime();
    }

    int64_t TimeFrameCount()
    {
        TimeManager* time = GetTimeManagerPtr();
        return time != nullptr ? time->GetFrameCount() : 0;
    }

    void PlayerUpdateTime()
    {
        if (TimeManager* time = GetTimeManagerPtr())
        {
            // The order matters here: first the sync, then the matrices of the frame that is
            // ending, and Update last, because it moves time on to the new frame.
            time->Sync(TimeManager::kSyncInitialization);
            // Motion vectors compare this frame with the one before: the
            // renderers keep their previous matrices once per counted frame,
            // and the cameras keep theirs now, before time moves on.
            RenderManager* renderManager = GetRenderManagerPtr();
            if (renderManager != nullptr && renderManager->AreCamerasUsingMotionVectors())
            {
                if (RendererUpdateManager* renderers = GetRendererUpdateManagerPtr())
                    renderers->IncrementMotionVectorFrame();
                renderManager->UpdatePreviousFrameMatrices();
            }
            time->Update();
        }
    }

    void UpdateInputManager()
    {
        if (!IsWorldPlayingThisFrame())
            return;
        if (InputManager* input = GetInputManagerPtr())
            input->ProcessInput();
    }

    void CheckTexFieldInput()
    {
        InputManager* input = GetInputManagerPtr();
        s_TextFieldInputAtPreUpdate = input != nullptr && input->GetTextFieldInput();
    }

    // Acts only on the change from no focus to focus. With false recorded and true now, the axes
    // are reset; a field that already had focus at CheckTexFieldInput causes no reset, so this
    // does not repeat every frame.
    void ResetInputAxis()
    {
        InputManager* input = GetInputManagerPtr();
        if (input != nullptr && input->GetTextFieldInput() && !s_TextFieldInputAtPreUpdate)
            input->ResetInputAxes();
    }

    void InputEndFrame()
    {
        if (InputManager* input = GetInputManagerPtr())
            input->InputEndFrame();
    }

    void GUIClearEvents() { GetGUIEventManager().ClearEvents(); }

    void SetTimePaused(bool paused)
    {
        if (TimeManager* time = GetTimeManagerPtr())
            time->SetPause(paused);
    }

    // The return value tells whether there is a manager to ask. Without one both outputs are still
    // set, to false, so a caller never reads them uninitialised.
    bool GetQuitRequests(bool& quit, bool& unload)
    {
        InputManager* input = GetInputManagerPtr();
        if (input == nullptr)
        {
            quit = false;
            unload = false;
            return false;
        }
        quit = input->ShouldQuit();
        unload = input->ShouldUnload();
        return true;
    }

    void SetQuitRequests(bool quit, bool unload)
    {
        if (InputManager* input = GetInputManagerPtr())
        {
            input->SetShouldQuit(quit);
            input->SetShouldUnload(unload);
        }
    }

    struct Registration
    {
        int entry;
        PlayerLoopCallbacks::NativeCallback callback;
    };
    // Registration and removal both walk this table, so an entry added here is covered by both.
    const Registration kRegistrations[] = {
        {PlayerLoopEntry::kPlayerUpdateTime, &PlayerUpdateTime},
        {PlayerLoopEntry::kUpdateInputManager, &UpdateInputManager},
        {PlayerLoopEntry::kCheckTexFieldInput, &CheckTexFieldInput},
        {PlayerLoopEntry::kInputEndFrame, &InputEndFrame},
        {PlayerLoopEntry::kGUIClearEvents, &GUIClearEvents},
        {PlayerLoopEntry::kResetInputAxis, &ResetInputAxis},
    };

    // Fills the hooks that are still empty; returns the set to install.
    PlayerLifecycleServices WithTimeAndInput(PlayerLifecycleServices services)
    {
        if (services.setTimePaused == nullptr)
            services.setTimePaused = &SetTimePaused;
        if (services.resetInput == nullptr)
            services.resetInput = &ResetInput;
        if (services.resetInputAfterPause == nullptr)
            services.resetInputAfterPause = &ResetInputAfterPause;
        // The getter and setter are installed only as a pair. If another service holds either of
        // them, both stay as they are, so requests are not read from one place and written to
        // another.
        if (services.getQuitRequests == nullptr && services.setQuitRequests == nullptr)
        {
            services.getQuitRequests = &GetQuitRequests;
            services.setQuitRequests = &SetQuitRequests;
        }
        return services;
    }

    // Undoes WithTimeAndInput by comparing addresses: a hook that something else has since
    // replaced is not touched.
    PlayerLifecycleServices WithoutTimeAndInput(PlayerLifecycleServices services)
    {
        if (services.setTimePaused == &SetTimePaused)
            services.setTimePaused = nullptr;
        if (services.resetInput == &ResetInput)
            services.resetInput = nullptr;
        if (services.resetInputAfterPause == &ResetInputAfterPause)
            services.resetInputAfterPause = nullptr;
        // Testing the getter is enough to clear both, as the two were stored together.
        if (services.getQuitRequests == &GetQuitRequests)
        {
            services.getQuitRequests = nullptr;
            services.setQuitRequests = nullptr;
        }
        return services;
    }
}

void RegisterTimeAndInputLoopEntries()
{
    for (const Registration& registration : kRegistrations)
        RegisterPlayerLoopEntry(registration.entry, registration.callback);
    PlayerLoopTimeHooks hooks;
    hooks.sync = &TimeSync;
    hooks.stepFixedTime = &TimeStepFixed;
    hooks.frameCount = &TimeFrameCount;
    SetPlayerLoopTimeHooks(hooks);
    // The inner call swaps in an empty set and hands back the current one, which is filled up and
    // stored by the outer call. In between no services are installed, so nothing may use them
    // during this line.
    SetPlayerLifecycleServices(WithTimeAndInput(SetPlayerLifecycleServices(PlayerLifecycleServices())));
    s_TextFieldInputAtPreUpdate = false;
}

void UnregisterTimeAndInputLoopEntries()
{
    for (const Registration& registration : kRegistrations)
        UnregisterPlayerLoopEntry(registration.entry, registration.callback);
    // Another clock may have taken over the time hooks. The sync pointer shows whether they are
    // still the ones stored here, and all of them are then cleared together.
    if (GetPlayerLoopTimeHooks().sync == &TimeSync)
        SetPlayerLoopTimeHooks(PlayerLoopTimeHooks());
    SetPlayerLifecycleServices(WithoutTimeAndInput(SetPlayerLifecycleServices(PlayerLifecycleServices())));
    s_TextFieldInputAtPreUpdate = false;
}
