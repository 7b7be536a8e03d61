#pragma once
// The texture subsystem's services that live with the graphics device and
// with the engine's graphics:
// - with the device (GfxDeviceLifetimeCallbacks): the GPU fence pool, made
//   when a device that reports GPU fences starts and cleaned up when it goes;
//   passed fences collected at every end of graphics jobs (the frame end);
// - with the engine's graphics (the engine-graphics-initialised callbacks,
//   run once the device exists and classes are registered): the built-in
//   textures generated, the asynchronous readback manager and the custom
//   render texture manager (with the engine's backend) made; they go while
//   the device is being destroyed (the managers first, so no request or
//   draw outlives its device).
// Each clean-up only undoes what these hooks did: a pool, manager or
// built-in set that someone else started is left alone.
//
// Runtime start-up installs the hooks (a runtime initialise-and-clean-up
// registrar) and runtime clean-up removes them.
//
// Threads: main thread.
namespace texturedeviceservices
{
    void Install();
    void Remove();
    bool IsInstalled();

    // The hooks themselves (what the callbacks run).
    void OnDeviceCreated();
    void OnDeviceDestroying();
    void OnDeviceDestroyed();
    void OnGraphicsJobsEnded();
    void OnEngineGraphicsInitialized();
}
