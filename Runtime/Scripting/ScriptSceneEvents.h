#pragma once
// The script side's scene events: once the script runtime is up, the scene
// manager's finished loads, unloads and active-scene changes reach the
// script methods of the core class table ("Internal_SceneLoaded",
// "Internal_SceneUnloaded", "Internal_ActiveSceneChanged"), which raise the
// script events their subscribers hear. A script exception is logged and
// the scene manager goes on. Without the core table (no script runtime)
// the events call nothing.
//
// Install keeps the scene manager's other hooks; Uninstall clears only the
// three events, and only those this file installed.
//
// Threads: main thread (the scene manager raises the events there).
void InstallScriptSceneEvents();
void UninstallScriptSceneEvents();
