/*
 * Carries GL errors and driver debug messages to the log through one function, LogGLES. Errors
 * arrive by polling: CheckErrorGLES drains glGetError and turns each code into text. Driver
 * messages arrive by callback, which EnableDebugOutput installs and DisableDebugOutput removes.
 * Nothing is remembered between calls, and every GL entry point is reached through the ApiGLES
 * table after a null test.
 */
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"

#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/Logging/LogAssert.h"

#include "Runtime/Containers/CoreString.h"

#include <cstring>

void LogGLES(const char* prefix, const char* message, const char* file, int line)
{
    // A null message becomes an empty one, so both branches below can use it as a C string.
    if (message == nullptr)
        message = "";
    if (prefix != nullptr)
    {
        core::string text(kMemGfxDevice);
        text += prefix;
        text += ": ";
        text += message;
        DebugStringToFile(text.c_str(), file, line, -1, kAssert);
    }
    else
    {
        DebugStringToFile(message, file, line, -1, kAssert);
    }
}

// Returns string literals, so the caller may keep the pointer and must not free it.
const char* GetGLErrorText(unsigned int error)
{
    switch (error)
    {
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM: enum argument out of range";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE: Numeric argument out of range";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION: Operation illegal in current state";
        case GL_STACK_OVERFLOW_KHR: return "GL_STACK_OVERFLOW_KHR: OpenGL stack overflow";
        case GL_STACK_UNDERFLOW_KHR: return "GL_STACK_UNDERFLOW_KHR: OpenGL stack underflow";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY: Not enough memory left to execute command";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION: Framebuffer is not complete or incompatible with command";
        default: return "Unknown error";
    }
}

bool CheckErrorGLES(const ApiGLES* api, const char* prefix, const char* file, int line)
{
    if (api == nullptr || api->glGetError == nullptr)
        return true;
    const int kMaxReported = 10;
    int logged = 0;
    // Each glGetError call returns one pending error and clears it, so one call is not enough to
    // empty the queue.
    for (GLenum error = api->glGetError(); error != GL_NO_ERROR; error = api->glGetError())
    {
        LogGLES(prefix, GetGLErrorText(error), file, line);
        // The count is raised before the test: errors 1 to 10 pass, the eleventh is logged too and
        // then ends the loop.
        if (++logged > kMaxReported)
        {
            printf_console("GLES: error count exceeds %i, stop reporting errors\n", kMaxReported);
            break;
        }
    }
    return logged == 0;
}

namespace gles
{
namespace
{
    // Runs inside the driver, so it must keep the GL_APIENTRY calling convention and the exact
    // signature glDebugMessageCallback expects.
    void GL_APIENTRY DebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                  const GLchar* message, const void* userParam)
    {
        (void)source;
        (void)id;
        (void)userParam;
        // Notifications leave before any string is built, which keeps frequent chatter cheap.
        if (severity == GL_DEBUG_SEVERITY_NOTIFICATION)
            return;
        core::string text(kMemGfxDevice);
        text += type == GL_DEBUG_TYPE_ERROR ? "error: " : "";
        // A negative length means the text is null-terminated; otherwise exactly that many
        // characters are taken.
        if (message != nullptr)
            text.append(message, length >= 0 ? static_cast<size_t>(length) : std::strlen(message));
        LogGLES("OPENGL DEBUG", text.c_str(), __FILE__, __LINE__);
    }
}

bool EnableDebugOutput(ApiGLES& api)
{
    if (api.glDebugMessageCallback == nullptr || api.glEnable == nullptr)
        return false;
    api.glDebugMessageCallback(DebugMessage, nullptr);
    // With GL_DONT_CARE for source, type and severity and no id list, this switches on every
    // message; low severity ones are off by default.
    if (api.glDebugMessageControl != nullptr)
        api.glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    api.glEnable(GL_DEBUG_OUTPUT);
    api.glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    return true;
}

void DisableDebugOutput(ApiGLES& api)
{
    if (api.glDebugMessageCallback == nullptr || api.glDisable == nullptr)
        return;
    // Output is switched off before the callback goes, the reverse of the order in
    // EnableDebugOutput.
    api.glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    api.glDisable(GL_DEBUG_OUTPUT);
    api.glDebugMessageCallback(nullptr, nullptr);
}
}
