/*
 * Creates OpenGL ES contexts on Mesa's surfaceless EGL display and tracks which one is current on
 * each thread. Create turns the requested API into a version, gets the display, which is opened
 * once for the process, and joins the new context to a sharegroup. SetCurrent binds a context
 * without a surface and records it in t_Current, which GetCurrent reads and the destructor clears.
 * Failures come back as null or false, with a text for callers that pass a string.
 */
#include "Platform/EAGL/EAGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace eagl
{
namespace
{
    // Mirrors the last successful SetCurrent on this thread; calling eglMakeCurrent directly would
    // not update it.
    thread_local Context* t_Current = nullptr;

    // eglGetError also resets the error, so this has to run straight after the failed call, before
    // another EGL call replaces the code.
    std::string EGLErrorText(const char* what)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "%s failed (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
        return text;
    }

    // Matches whole words, since one extension name can begin another: EGL_KHR_image in
    // "EGL_KHR_image_base EGL_KHR_image" is refused at the first hit, where '_' follows, and found
    // at the second.
    bool HasWord(const char* list, const char* word)
    {
        // eglQueryString returns null on failure, which counts here as having no extensions.
        if (list == nullptr)
            return false;
        const size_t length = std::strlen(word);
        for (const char* at = std::strstr(list, word); at != nullptr; at = std::strstr(at + 1, word))
        {
            const bool starts = at == list || at[-1] == ' ';
            const bool ends = at[length] == '\0' || at[length] == ' ';
            if (starts && ends)
                return true;
        }
        return false;
    }

    // The process's one surfaceless display, opened on first use.
    struct Display
    {
        // Set only when every check in GetDisplay has passed; otherwise error says which one did
        // not.
        EGLDisplay handle = EGL_NO_DISPLAY;
        std::string error;
    };

    // A failed opening is final: returning from the lambda completes the once_flag, so later
    // callers get the same error without another try. Threads that arrive during the first call
    // wait for it.
    const Display& GetDisplay()
    {
        static Display s_Display;
        static std::once_flag s_Once;
        std::call_once(s_Once, [] {
            const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
            if (!HasWord(clientExtensions, "EGL_MESA_platform_surfaceless"))
            {
                s_Display.error = "the EGL library offers no surfaceless platform (EGL_MESA_platform_surfaceless); "
                                  "install Mesa's EGL driver (libegl-mesa0) and its DRI drivers (libgl1-mesa-dri)";
                return;
            }
            auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
                eglGetProcAddress("eglGetPlatformDisplayEXT"));
            if (getPlatformDisplay == nullptr)
            {
                s_Display.error = "eglGetPlatformDisplayEXT is missing";
                return;
            }
            EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (display == EGL_NO_DISPLAY)
            {
                s_Display.error = EGLErrorText("opening the surfaceless EGL display");
                return;
            }
            EGLint major = 0, minor = 0;
            if (!eglInitialize(display, &major, &minor))
            {
                s_Display.error = EGLErrorText("eglInitialize on the surfaceless display");
                return;
            }
            const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
            // Without these two a context needs a config and a surface,
            // which a headless process cannot give it.
            if (!HasWord(displayExtensions, "EGL_KHR_no_config_context") &&
                !HasWord(displayExtensions, "EGL_MESA_configless_context"))
            {
                s_Display.error = "the surfaceless EGL display cannot create contexts without a config";
                return;
            }
            if (!HasWord(displayExtensions, "EGL_KHR_surfaceless_context"))
            {
                s_Display.error = "the surfaceless EGL display cannot make a context current without a surface";
                return;
            }
            s_Display.handle = display;
        });
        return s_Display;
    }

    void SetError(std::string* error, std::string text)
    {
        if (error != nullptr)
            *error = std::move(text);
    }
}

// An unknown api gives 0.0, which Create takes as the sign to refuse it.
void GetRequestedVersion(RenderingAPI api, int32_t* major, int32_t* minor)
{
    switch (api)
    {
        case RenderingAPI::kOpenGLES2: *major = 2; *minor = 0; return;
        case RenderingAPI::kOpenGLES3: *major = 3; *minor = 0; return;
        case RenderingAPI::kOpenGLES31Compute: *major = 3; *minor = 1; return;
    }
    *major = 0;
    *minor = 0;
}

Context::Context(RenderingAPI api, void* handle, std::shared_ptr<Sharegroup> sharegroup)
    : m_API(api), m_Handle(handle), m_Sharegroup(std::move(sharegroup))
{
}

std::unique_ptr<Context> Context::Create(RenderingAPI api, const Context* shareWith, std::string* error)
{
    int32_t major = 0, minor = 0;
    GetRequestedVersion(api, &major, &minor);
    if (major == 0)
    {
        SetError(error, "unknown OpenGL ES rendering API " + std::to_string(static_cast<int32_t>(api)));
        return nullptr;
    }
    const Display& display = GetDisplay();
    if (display.handle == EGL_NO_DISPLAY)
    {
        SetError(error, "no OpenGL ES context: " + display.error);
        return nullptr;
    }
    // The bound API is per-thread state and decides what eglCreateContext makes, so it is set on
    // each call and not once with the display.
    if (!eglBindAPI(EGL_OPENGL_ES_API))
    {
        SetError(error, "no OpenGL ES context: " + EGLErrorText("eglBindAPI(EGL_OPENGL_ES_API)"));
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor, EGL_NONE};
    EGLContext shared = shareWith != nullptr ? static_cast<EGLContext>(shareWith->m_Handle) : EGL_NO_CONTEXT;
    EGLContext handle = eglCreateContext(display.handle, EGL_NO_CONFIG_KHR, shared, attributes);
    if (handle == EGL_NO_CONTEXT)
    {
        char what[96];
        std::snprintf(what, sizeof(what), "creating an OpenGL ES %d.%d context", major, minor);
        SetError(error, "no OpenGL ES context: " + EGLErrorText(what));
        return nullptr;
    }
    // Sharing contexts hold the same Sharegroup object, which lives until its last holder lets go;
    // a lone context starts its own.
    std::shared_ptr<Sharegroup> sharegroup = shareWith != nullptr ? shareWith->m_Sharegroup : std::make_shared<Sharegroup>();
    return std::unique_ptr<Context>(new Context(api, handle, std::move(sharegroup)));
}

// Unbinds first, because EGL puts off destroying a context while it is current, and t_Current
// would be left dangling.
Context::~Context()
{
    const Display& display = GetDisplay();
    if (t_Current == this)
    {
        eglMakeCurrent(display.handle, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        t_Current = nullptr;
    }
    eglDestroyContext(display.handle, static_cast<EGLContext>(m_Handle));
}

bool Context::SetCurrent(Context* context, std::string* error)
{
    // Also lets a null request succeed without opening the display when nothing is current.
    if (context == t_Current)
        return true;
    const Display& display = GetDisplay();
    if (display.handle == EGL_NO_DISPLAY)
    {
        if (context == nullptr)
            return true; // nothing can be current without a display
        SetError(error, "no OpenGL ES context: " + display.error);
        return false;
    }
    EGLContext handle = context != nullptr ? static_cast<EGLContext>(context->m_Handle) : EGL_NO_CONTEXT;
    // On failure t_Current is left alone, so it keeps naming the former context.
    if (!eglMakeCurrent(display.handle, EGL_NO_SURFACE, EGL_NO_SURFACE, handle))
    {
        SetError(error, EGLErrorText("eglMakeCurrent"));
        return false;
    }
    t_Current = context;
    return true;
}

Context* Context::GetCurrent()
{
    return t_Current;
}

// A non-null address does not prove that the current context supports the function; its version or
// extensions have to tell that.
void* GetProcAddress(const char* name)
{
    if (name == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}
}
