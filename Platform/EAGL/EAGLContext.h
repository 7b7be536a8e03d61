#pragma once
// The host's OpenGL ES rendering contexts, over EGL on the surfaceless
// platform: there is no window system here, so a context renders only into
// framebuffer objects and making it current binds no surface. A sharegroup
// is the set of contexts whose objects (textures, buffers, programs) are
// shared; a context created with another one joins that one's sharegroup.
//
// Threads: a context is current on at most one thread at a time; which one
// is per thread, as the host's contexts are. Creation and destruction may run
// on any thread. The EGL display is opened on first use and kept for the
// life of the process (terminating it while another thread still holds a
// current context would pull the context from under it).
//
// Failures are reported, never thrown: creation returns null and says why.
#include <cstdint>
#include <memory>
#include <string>

namespace eagl
{
    // The API a context is asked for. The host asks for OpenGL ES 3.0, as on
    // the phone; the compute level (ES 3.1) is a switch for tests of compute
    // paths, which the phone's contexts do not offer.
    enum class RenderingAPI : int32_t
    {
        kOpenGLES2 = 2,
        kOpenGLES3 = 3,
        kOpenGLES31Compute = 31,
    };

    class Sharegroup;

    class Context
    {
    public:
        // Creates a context for the API. With shareWith, the new context
        // joins that context's sharegroup (it must be alive); otherwise it
        // starts a new one. Returns null and writes the reason into *error
        // (when error is non-null) when the EGL library, the surfaceless
        // platform or a context of that version is not available.
        static std::unique_ptr<Context> Create(RenderingAPI api, const Context* shareWith, std::string* error);

        // Makes the context current on the calling thread (null: none).
        // False, with the reason in *error, when EGL refuses (for instance
        // when the context is current on another thread).
        static bool SetCurrent(Context* context, std::string* error = nullptr);
        // The context current on the calling thread through this layer, or
        // null.
        static Context* GetCurrent();

        // Releases the context from the calling thread first when it is
        // current there. Destroying a context current on another thread is
        // the caller's error; EGL then frees it when that thread lets go.
        ~Context();
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;

        RenderingAPI GetAPI() const { return m_API; }
        const std::shared_ptr<Sharegroup>& GetSharegroup() const { return m_Sharegroup; }
        // The EGL context handle (an EGLContext), for code that talks to
        // EGL itself.
        void* GetNativeHandle() const { return m_Handle; }

    private:
        Context(RenderingAPI api, void* handle, std::shared_ptr<Sharegroup> sharegroup);

        RenderingAPI m_API;
        void* m_Handle;
        std::shared_ptr<Sharegroup> m_Sharegroup;
    };

    // Makes a context current on the calling thread for the scope, then puts
    // back the context this layer had current there before (or none). For
    // work on a context shared with another thread's, such as filling a
    // texture off the rendering thread.
    class ScopedCurrent
    {
    public:
        explicit ScopedCurrent(Context* context, std::string* error = nullptr)
            : m_Previous(Context::GetCurrent()), m_Made(Context::SetCurrent(context, error))
        {
        }
        ~ScopedCurrent()
        {
            if (m_Made)
                Context::SetCurrent(m_Previous);
        }
        ScopedCurrent(const ScopedCurrent&) = delete;
        ScopedCurrent& operator=(const ScopedCurrent&) = delete;
        // False when EGL refused; the previous context is then still current.
        bool IsCurrent() const { return m_Made; }

    private:
        Context* m_Previous;
        bool m_Made;
    };

    // The identity of a set of contexts sharing objects; compared by address.
    class Sharegroup
    {
    public:
        Sharegroup() = default;
        Sharegroup(const Sharegroup&) = delete;
        Sharegroup& operator=(const Sharegroup&) = delete;
    };

    // The address of an OpenGL ES or EGL function by name, through
    // eglGetProcAddress. The dispatch library hands out a non-null stub for
    // any name it does not know, so a non-null result does not prove the
    // driver implements the function: callers gate optional functions on
    // the version or the extension that provides them. Null only when the
    // EGL library itself could not be used.
    void* GetProcAddress(const char* name);

    // The major and minor OpenGL ES version a context for the API asks EGL
    // for (the driver may give a later, compatible version).
    void GetRequestedVersion(RenderingAPI api, int32_t* major, int32_t* minor);
}
