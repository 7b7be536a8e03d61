#pragma once
// How the engine's graphics device and the host layer meet.
//
// InstallEngineGraphicsLink (ZeltoInitialize calls it) gives the engine's
// graphics start-up the host's chosen rendering API, the OpenGL ES back end
// (unless one is registered already) and its "graphics are up" callback. When the device exists, the callback registers the host's
// present (the device calls it at each present, on the thread that
// presents), makes the main display's record and runs the host's
// graphics-initialised step. With the engine's own OpenGL ES device
// rendering on the calling thread (the direct threading modes), the main
// display's contexts join the engine's sharegroup and the engine renders
// into a framebuffer of its own context over the display's buffers: at each
// surface recreation the engine's surfaces over those buffers are updated
// (ZeltoCreateExternalSurfaceGLES, a dummy depth without a depth buffer),
// that framebuffer is registered for them (ZeltoRegisterFBO) and they are
// reported as the back buffer (ZeltoReportBackbufferChange); they go, with
// the framebuffer, before the device does. Graphics start-up also reads the
// back buffer the engine's settings ask for into BackbufferSettings. In the
// threaded modes the engine keeps its own back buffer and only the present
// reaches the host.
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
