#pragma once
// The shader runtime's process-wide state: the maximum shader level of
// detail, the active render pipeline's name list, and the time-derived
// built-in shader values the device hands every draw.
//
// Threads: main thread (start-up, shutdown and the per-camera time update,
// which writes the calling thread's device).
#include "Runtime/Containers/CoreString.h"

extern int g_GlobalMaximumShaderLOD;

// The active render pipeline's name list (empty by default), set by the
// render manager.
core::string& GlobalRenderPipeline();

// First call: the maximum shader LOD becomes INT_MAX and the runtime counts
// as initialised. Later calls change nothing until CleanupShaderRuntime.
void InitShaderRuntime();
void CleanupShaderRuntime();
bool IsShaderRuntimeInitialized();

// Built-in keywords and tags, created at runtime start-up and freed at
// shutdown.
void StaticInitializeShaderRuntime();
void StaticDestroyShaderRuntime();

// Writes "_Time", "_LastTime", "_SinTime", "_CosTime", "_PiTime" and
// "zelto_DeltaTime" into the calling thread's device built-in vectors and
// marks them changed. `time` < 0 takes the installed clock's current time.
// The delta times are clamped to [0.005, 0.2] for "zelto_DeltaTime";
// "_LastTime" uses the unclamped delta. No device: nothing happens.
void UpdateGlobalShaderProperties(float time, float deltaTime, float smoothDeltaTime);
// The same with the clock's time and no delta (the clock keeps no delta
// times yet).
void UpdateGlobalShaderProperties(float time);
