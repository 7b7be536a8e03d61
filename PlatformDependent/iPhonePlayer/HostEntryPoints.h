#pragma once
// The engine's life-cycle entry points for the host (C linkage), in the
// order the host calls them:
//   ZeltoInitRuntime                 once, first: boot options, arguments,
//                                    the runtime
//   ZeltoInitApplicationNoGraphics   the script runtime from
//                                    "<app>/Data/Managed", the "res:"
//                                    handler, the engine over "<app>/Data"
//                                    and its global managers, the start
//                                    orientation the player settings ask for
//   ZeltoInitApplicationGraphics     the graphics device, the screen's blit
//                                    texture, the engine's graphics (a GPU
//                                    the project cannot run on fails the
//                                    step), the host's motion sensors, then
//                                    input (a host without a display skips
//                                    this step)
//   ZeltoLoadApplication             the display list to the scripts, then
//                                    the first scene: at once, or behind the
//                                    splash sequence when it is shown and a
//                                    graphics device exists (frames then
//                                    only advance loading and render until
//                                    the splash fades and the scene is in)
//   ZeltoPlayerLoop                  once per host frame, after the input
//                                    step ZeltoInputProcess (iPhoneInput.h)
//   ZeltoCleanup                     once; or from ZeltoPlayerLoop when the
//                                    scripts asked to quit
//
// The library never ends the host's process. Every start-up step that can
// fail prints the player's console lines and returns its ZeltoStartupResult;
// a step called out of order returns kZeltoStartupOutOfOrder and does
// nothing. A quit request seen after a frame cleans the engine up, posts
// "kZeltoDidQuit" and then calls the host's quit handler (ZeltoRequestQuit);
// without a handler the quit is logged and the host finds the engine
// cleaned up (ZeltoIsRunning false).
//
// An unload request seen after a frame resets the scenes, pauses the player
// and posts "kZeltoDidUnload"; ZeltoPause(0) resumes it.
//
// The host's side (its data bundle folder, its notification centre, its quit
// handler, its motion sensors, its render surfaces) is reached through
// ZeltoHostCallbacks, which the host installs before ZeltoInitRuntime; any
// member may be null. ZeltoCleanup has the host destroy its render surfaces
// (engine surfaces over its buffers) before the graphics device goes.
//
// Threads: main thread only. Nothing here restarts the engine after
// ZeltoCleanup.

extern "C"
{
    enum ZeltoStartupResult
    {
        kZeltoStartupOK = 0,
        kZeltoStartupBadArgument = 1,
        kZeltoStartupOutOfOrder = 2,
        kZeltoStartupScriptingFailed = 3,
        kZeltoStartupEngineFailed = 4,
        kZeltoStartupGraphicsDeviceFailed = 5,
        kZeltoStartupGraphicsFailed = 6,
    };

    struct ZeltoHostCallbacks
    {
        // The folder holding the engine's "Data" folder ("boot.config" is
        // read from "<dir>/Data/boot.config").
        const char* (*dataBundleDir)(void* userData);
        // A notification posted on the host's notification centre
        // ("kZeltoDidQuit", "kZeltoDidUnload").
        void (*postNotification)(void* userData, const char* name);
        // The host's quit: called once the engine has cleaned up.
        void (*requestQuit)(void* userData);
        void* userData;
        // Starts the host's motion sensors (graphics start-up, unless the
        // player settings turned the old input manager off).
        void (*startMotionSensors)(void* userData) = nullptr;
        // Destroys the host's render surfaces (clean-up, before the device).
        void (*destroyRenderSurfaces)(void* userData) = nullptr;
    };
    // Copies the callbacks (null clears them).
    void ZeltoSetHostCallbacks(const ZeltoHostCallbacks* callbacks);

    int ZeltoInitRuntime(int argc, const char* const* argv);
    int ZeltoInitApplicationNoGraphics(const char* applicationPath);
    int ZeltoInitApplicationGraphics();
    int ZeltoLoadApplication();
    void ZeltoPlayerLoop();
    void ZeltoPlayerLoopImpl(bool batchMode);
    void ZeltoCleanup();
    // Asks the host to quit through its handler; never ends the process.
    void ZeltoRequestQuit();
    // Between a successful ZeltoInitRuntime and ZeltoCleanup.
    int ZeltoIsRunning();
}

// The error text of a result ("ok" for kZeltoStartupOK).
const char* ZeltoStartupResultName(int result);
