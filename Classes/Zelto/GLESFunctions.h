#pragma once
// The OpenGL ES entry points the host layer's surfaces use, resolved once
// through EGL (the dispatch library serves every context). Functions of
// OpenGL ES 3 are called only on contexts of that API.
//
// Threads: Get may be called on any thread; the first call resolves.
#include <GLES3/gl3.h>

namespace zelto
{
struct GLESFunctions
{
    void (*GenFramebuffers)(GLsizei, GLuint*);
    void (*DeleteFramebuffers)(GLsizei, const GLuint*);
    void (*BindFramebuffer)(GLenum, GLuint);
    void (*FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
    void (*FramebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint);
    GLenum (*CheckFramebufferStatus)(GLenum);
    void (*GenRenderbuffers)(GLsizei, GLuint*);
    void (*DeleteRenderbuffers)(GLsizei, const GLuint*);
    void (*BindRenderbuffer)(GLenum, GLuint);
    void (*RenderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei);
    void (*RenderbufferStorageMultisample)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
    void (*GenTextures)(GLsizei, GLuint*);
    void (*DeleteTextures)(GLsizei, const GLuint*);
    void (*BindTexture)(GLenum, GLuint);
    void (*TexParameteri)(GLenum, GLenum, GLint);
    void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    void (*TexSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
    void (*GetIntegerv)(GLenum, GLint*);
    const GLubyte* (*GetString)(GLenum);
    GLenum (*GetError)();
    void (*BlitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
    void (*InvalidateFramebuffer)(GLenum, GLsizei, const GLenum*);
    void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    void (*ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    void (*Clear)(GLbitfield);
    void (*Enable)(GLenum);
    void (*Disable)(GLenum);
    void (*Scissor)(GLint, GLint, GLsizei, GLsizei);
    void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
    void (*Finish)();
    void (*Flush)();
    void (*PixelStorei)(GLenum, GLint);
    // GL_MESA_framebuffer_flip_y's own entry point (callable on OpenGL ES
    // 3.0); only where HasGLExtension says the extension is there.
    void (*FramebufferParameteriMESA)(GLenum, GLenum, GLint);

    // False when EGL could not be used (every member is then null).
    bool valid = false;
};
const GLESFunctions& GL();
// GL_MESA_framebuffer_flip_y's framebuffer parameter.
constexpr GLenum kFramebufferFlipYMESA = 0x8BBB;
// Whether the current context lists the extension.
bool HasGLExtension(const char* name);
} // namespace zelto
