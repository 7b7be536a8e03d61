#pragma once
// The engine's graphics start and end: the services above the device that
// exist once a device does, and the engine-graphics-initialised callbacks
// (built-in textures, readback manager, default material) that run on them.
//
// InitializeEngineGraphics, after the device was created (InitializeGfxDevice)
// and the engine's classes are registered (PlayerInitEngineNoGraphics):
//   prints "Initialize engine version: %s\n", then the scalable buffer
//   manager, the shader runtime, the built-in shader parameter names, every
//   class's post-initialise hook, the built-in resource table (filled when
//   empty), the mesh vertex-format manager, the default (error) shader when
//   the built-in resources hold one, the initialised flag, and last the
//   engine-graphics-initialised callback list. The shared pass context is a
//   runtime service (started with the runtime), not restarted here.
// CleanupEngineGraphics undoes it before the device goes: the shaders (and
// the shader runtime), the mesh vertex-format manager, every built-in
// resource (objects and table), the built-in names when this start-up built
// them, and the flag. What the callbacks made with
// the device (built-in textures, readback manager) goes with the device.
//
// Both are idempotent: a second start does nothing until the clean-up has
// run; a clean-up without a start does nothing.
//
// Threads: main thread.

// Always true.
bool InitializeEngineGraphics();
void CleanupEngineGraphics();
bool IsEngineGraphicsInitialized();
