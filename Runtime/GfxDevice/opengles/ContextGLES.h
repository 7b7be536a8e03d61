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
};
