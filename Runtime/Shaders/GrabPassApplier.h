#pragma once
// Connects pass application to the grab code: at runtime start-up the grab
// applier is installed into pass application (see PassApply.h) and taken out
// again at clean-up, so a grab pass met while applying passes grabs the
// screen through GrabPasses.
//
// - With the caller's grab set, the set's entry is applied
//   (GrabPasses::ApplyGrabPass).
// - Without one, the grab happens now on the main thread for the camera the
//   render loop declared current (SetCurrentGrabPassCamera); with no current
//   camera nothing happens.
//
// The grab publishes its texture in the pass context's property sheet. The
// context holds its sheet read-only because pass application otherwise only
// reads it; the sheet it points at is the caller's mutable global sheet, and
// the grab is its one writer here. A context without a sheet grabs nothing.
//
// Threads: installation, removal and the current camera on the main thread.
// The applier runs where passes are applied (the main-thread variant only on
// the main thread).
struct GrabPassCamera;

// The camera the render loop renders now (null: none). The camera must
// outlive its time as the current one.
void SetCurrentGrabPassCamera(const GrabPassCamera* camera);
const GrabPassCamera* GetCurrentGrabPassCamera();

// What start-up installs and clean-up removes; clean-up removes the applier
// only when it is still this one.
void InstallGrabPassApplier();
void RemoveGrabPassApplier();
