/*
 * Looks up the OpenGL ES entry points by name through eagl::GetProcAddress and keeps them in one
 * process-wide table. The first GL() call fills the table through Load and Resolve, and later
 * calls return the same record. HasGLExtension draws on that table to search the current context's
 * extension list, so it needs a context to be current on the calling thread.
 */
#include "Classes/Zelto/GLESFunctions.h"

#include "Platform/EAGL/EAGLContext.h"

#include <cstring>

namespace zelto
{
namespace
{
    // A failed lookup leaves the slot null and returns false, so the caller decides whether that
    // function is required.
    template <class F>
    bool Resolve(F& slot, const char* name)
    {
        slot = reinterpret_cast<F>(eagl::GetProcAddress(name));
        return slot != nullptr;
    }

    GLESFunctions Load()
    {
        GLESFunctions f = {};
        bool ok = true;
        // The &= does not short-circuit, so one missing name does not stop the later lookups.
        ok &= Resolve(f.GenFramebuffers, "glGenFramebuffers");
        ok &= Resolve(f.DeleteFramebuffers, "glDeleteFramebuffers");
        ok &= Resolve(f.BindFramebuffer, "glBindFramebuffer");
        ok &= Resolve(f.FramebufferTexture2D, "glFramebufferTexture2D");
        ok &= Resolve(f.FramebufferRenderbuffer, "glFramebufferRenderbuffer");
        ok &= Resolve(f.CheckFramebufferStatus, "glCheckFramebufferStatus");
        ok &= Resolve(f.GenRenderbuffers, "glGenRenderbuffers");
        ok &= Resolve(f.DeleteRenderbuffers, "glDeleteRenderbuffers");
        ok &= Resolve(f.BindRenderbuffer, "glBindRenderbuffer");
        ok &= Resolve(f.RenderbufferStorage, "glRenderbufferStorage");
        ok &= Resolve(f.RenderbufferStorageMultisample, "glRenderbufferStorageMultisample");
        ok &= Resolve(f.GenTextures, "glGenTextures");
        ok &= Resolve(f.DeleteTextures, "glDeleteTextures");
        ok &= Resolve(f.BindTexture, "glBindTexture");
        ok &= Resolve(f.TexParameteri, "glTexParameteri");
        ok &= Resolve(f.TexImage2D, "glTexImage2D");
        ok &= Resolve(f.TexSubImage2D, "glTexSubImage2D");
        ok &= Resolve(f.GetIntegerv, "glGetIntegerv");
        ok &= Resolve(f.GetString, "glGetString");
        ok &= Resolve(f.GetError, "glGetError");
        ok &= Resolve(f.BlitFramebuffer, "glBlitFramebuffer");
        ok &= Resolve(f.InvalidateFramebuffer, "glInvalidateFramebuffer");
        ok &= Resolve(f.ReadPixels, "glReadPixels");
        ok &= Resolve(f.ClearColor, "glClearColor");
        ok &= Resolve(f.Clear, "glClear");
        ok &= Resolve(f.Enable, "glEnable");
        ok &= Resolve(f.Disable, "glDisable");
        ok &= Resolve(f.Scissor, "glScissor");
        ok &= Resolve(f.Viewport, "glViewport");
        ok &= Resolve(f.Finish, "glFinish");
        ok &= Resolve(f.Flush, "glFlush");
        ok &= Resolve(f.PixelStorei, "glPixelStorei");
        // Optional: used only when the context lists its extension.
        Resolve(f.FramebufferParameteriMESA, "glFramebufferParameteriMESA");
        // A single missing required function makes the whole table invalid, even though the other
        // slots may be filled.
        f.valid = ok;
        return f;
    }
} // namespace

const GLESFunctions& GL()
{
    // The language runs this initialiser once even when threads race to it; a failed load is kept
    // as well and not tried again.
    static const GLESFunctions functions = Load();
    return functions;
}

bool HasGLExtension(const char* name)
{
    const GLESFunctions& gl = GL();
    if (!gl.valid || name == nullptr)
        return false;
    const char* list = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
    if (list == nullptr)
        return false;
    const size_t length = std::strlen(name);
    // A hit counts only as a whole word. Searching GL_EXT_foo in "GL_EXT_foo_bar GL_EXT_foo"
    // rejects the first hit, which is followed by '_', and accepts the second, which ends the
    // list.
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name))
    {
        const bool startOk = at == list || at[-1] == ' ';
        const bool endOk = at[length] == ' ' || at[length] == '\0';
        if (startOk && endOk)
            return true;
    }
    return false;
}
} // namespace zelto
