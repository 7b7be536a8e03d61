#pragma once
// The device's OpenGL ES contexts: a data context for loading and the
// rendering context, both in one sharegroup, over the host's EAGL layer.
// The host asks for OpenGL ES 3.0 (API 3); API 2 asks for ES 2.0, and API
// 31, a switch for tests of compute paths, for ES 3.1.
//
// Threads: Create and Destroy on the thread that starts graphics; Acquire
// and Release on the thread taking or giving up the rendering context (one
// thread holds it at a time).
//
// Failures: Create returns false after logging why, leaving no context
// current, so the device's initialisation fails instead of running GL
// without a context.
#include <cstdint>

namespace eagl { class Context; }
class BlitQuadGLES;

class ContextGLES
{
public:
    // Creates both contexts and makes the rendering one current. A second
    // call while contexts exist succeeds without making new ones.
    static bool Create(int32_t eaglAPI);
    // Releases and destroys both contexts; harmless without them.
    static void Destroy();
    // Makes the rendering context current on the calling thread; false
    // when there is none or another thread holds it.
    static bool Acquire();
    // Leaves the calling thread without a current context.
    static void Release();
    static bool IsValid();

    static eagl::Context* GetContext();
    static eagl::Context* GetDataContext();

    // The quad the host's back-buffer copy draws with: the real OpenGL ES
    // device's, initialised on the first call that finds it uninitialised.
    // It converts linear to sRGB when the caller's active colour space is
    // linear and the device reads and writes sRGB; the first
    // initialisation decides for the quad's life. The colour space comes
    // from the caller, as the device knows no project settings. Null
    // without an OpenGL ES device or when its program cannot be built
    // (logged). The device's thread.
    static BlitQuadGLES* GetBlitFramebuffer(bool linearColorSpace);
};
