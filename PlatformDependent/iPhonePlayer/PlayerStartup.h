#pragma once
// The engine's start-up and shutdown without graphics: what a player runs to
// bring the engine up from a data folder, load the first scene and tear it
// all down again.
//
// Order (each step reads what the steps before it created):
//   RuntimeInitialize          memory statics, the file system, every
//                              registered runtime initialiser
//   PlayerInitScripting        the script runtime from "<data>/Managed"
//   PlayerInitEngineNoGraphics the data folder as current directory, the
//                              path-name persistent manager, the engine's
//                              classes and managers, then the global
//                              managers from "globalgamemanagers" (the
//                              script manager opens the assemblies there)
//   PlayerLoadFirstScene       the game clock reset, then entry 0 of the
//                              build settings' scene list, from "level0"
//                              with "sharedassets0.assets"
//   ... frames: PlayerLoop (Runtime/Misc/PlayerLoop.h) ...
//   PlayerCleanup              scene objects destroyed (OnDisable and
//                              OnDestroy reach the scripts), managers,
//                              persistent manager, script runtime, job system
//   RuntimeCleanup
//
// This build has no graphics device: the global managers that the graphics
// start-up would load (every slot whose class exists, settings included,
// then the preload data of "globalgamemanagers.assets") are loaded by
// PlayerInitEngineNoGraphics, which then checks the build settings (a
// compatible data version, a non-empty scene list) and invokes the
// global-managers-loaded callbacks.
//
// Failures are reported with the console lines the player prints and a
// false (or null) result; nothing here ends the process, so the caller
// decides (the player exits with status 1).
//
// Threads: main thread only; one start-up per process.
#include "Runtime/Containers/CoreString.h"

class LoadSceneOperation;

// Starts the runtime once: memory statics, the file system and the
// registered runtime initialisers (object registry, modules). The main
// thread is the one that loaded the library.
void RuntimeInitialize();
// Runs the registered clean-ups and stops the file system.
void RuntimeCleanup();

// Starts the script runtime with "<dataFolder>/Managed" as its configuration
// and data folder and installs the script back end, the host-message send
// and the internal calls. On failure prints "   Pelmar initialization
// failed" and returns false.
bool PlayerInitScripting(const core::string& dataFolder);

// The engine's start-up over the data folder; the built-in resource file
// is the data folder's "zelto default resources". On failure prints the
// player's line ("No GlobalGameManagers file was found at %s, quitting
// player!", "PlayerInitEngineNoGraphics settings: %s", ...) and returns
// false; what was started stays started for PlayerCleanup.
bool PlayerInitEngineNoGraphics(const core::string& dataFolder, const core::string& applicationContentsPath);
// The engine's classes and services: jobs, batch delete, class
// registration, execution order, awake queue, attribute manager, file and
// read managers, messages, manager slots, modules, the player's after-load
// clean-up (on the after-load list: free temporary buffers, device state,
// a full script collection, the renderer update, the delayed calls waiting
// for a load, the current quality level), then the player loop's own entry
// callbacks (PlayerLoopEntries.h). Always true.
bool InitializeEngineNoGraphics();

// Loads the first scene synchronously (async false, null result) or returns
// its operation (the caller owns one reference).
LoadSceneOperation* PlayerLoadFirstScene(bool async);

// Tears the engine down: every scene object destroyed from its root (the
// scripts see OnDisable and OnDestroy), every other object deleted, the
// global managers, the persistent manager, the read manager, the script
// runtime and the job system. Always true here: nothing can refuse a forced
// quit and this build has no script-side quit request.
bool PlayerCleanup(bool forceQuit);
// The engine part of PlayerCleanup.
void CleanupEngine();
// Destroys every scene game object from its root, then deletes every object
// that is not a global manager.
void CleanupAllObjects();
