#pragma once
// Time and input in the native player loop. The time manager and the input
// managers are built without knowledge of the loop; this file gives them
// their places in it, by entry index and through the loop's time seam:
//   loop start / end       TimeManager::Sync(kSyncPlayerLoopStart / End)
//   PlayerUpdateTime       TimeManager::Sync(kSyncInitialization), Update
//   FixedUpdate condition  TimeManager::StepFixedTime
//   frame count            TimeManager::GetFrameCount (the render decision)
//   UpdateInputManager     InputManager::ProcessInput, while the world plays
//   CheckTexFieldInput     remembers whether a text field has key input
//   ResetInputAxis         resets the axes when a text field took key input
//                          since CheckTexFieldInput
//   InputEndFrame          InputManager::InputEndFrame
//   GUIClearEvents         the GUI event queue emptied
// and, in the player's life-cycle hooks, the time manager's pause, the
// input resets after a pause, and the input manager's quit and unload
// requests (hooks another service already filled are left as they are).
//
// Every entry does nothing while its manager does not exist (before the
// global managers are loaded, after clean-up), so the order of start-up
// steps is not a hazard here.
//
// Ownership: the time seam and the slots hold plain function pointers; an
// installer of its own clock (PlayerFrameClock) replaces the time seam for
// its lifetime and puts this one back.
// Threads: main thread only, between frames.

// Registers the entries and the hooks above (a second call registers them
// again).
void RegisterTimeAndInputLoopEntries();
// Clears every slot and hook that still holds what the registration stored.
void UnregisterTimeAndInputLoopEntries();
