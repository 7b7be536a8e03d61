#pragma once
// How the engine's graphics device and the host layer meet.
//
// InstallEngineGraphicsLink (ZeltoInitialize calls it) gives the engine's
// graphics start-up the host's chosen rendering API, the OpenGL ES back end
// (unless one is registered already) and its "graphics are up" callback.
// When the device exists, the callback registers the host's present (once a
// frame, from the device's render-thread call: on the render worker in the
// threaded modes, behind the frame's commands), makes the main display's
// record and runs the host's graphics-initialised step. With the engine's
// own OpenGL ES device, in every threading mode, the main display's
// contexts join the engine's sharegroup and the engine renders into a
// framebuffer of its own context over the display's buffers: at each
// surface recreation the engine's surfaces over those buffers are updated
// (ZeltoCreateExternalSurfaceGLES, a dummy depth without a depth buffer),
// that framebuffer is registered for them (ZeltoRegisterFBO) and they are
// reported as the back buffer (ZeltoReportBackbufferChange); they go, with
// the framebuffer, before the device does. The link runs on the thread
// that owns the engine's context: a render worker hands the context to the
// main thread for it (gles::ScopedThreadOwnership). When the engine's
// context cannot be made current the link is not made and an error is
// logged. Graphics start-up also reads the back buffer the engine's
// settings ask for into BackbufferSettings.
//
// Threads: main thread (the present callback: the presenting thread).

namespace eagl { class Context; }

namespace zelto
{
void InstallEngineGraphicsLink();
// Takes back what InstallEngineGraphicsLink put in (tests).
void UninstallEngineGraphicsLinkForTests();
// The engine's OpenGL ES data context, or null before its device exists.
eagl::Context* EngineDataContext();
} // namespace zelto
