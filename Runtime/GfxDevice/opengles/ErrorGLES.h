#pragma once
// Turning pending GL errors and driver debug messages into log lines.
// Called on the thread that owns the context.
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"

class ApiGLES;

// Logs one entry (assert flag) at the given source location: "prefix: message",
// or the message alone when prefix is null.
void LogGLES(const char* prefix, const char* message, const char* file, int line);

// The text logged for a GL error code ("GL_INVALID_ENUM: enum argument out of
// range", ...; "Unknown error" for codes GL does not define).
const char* GetGLErrorText(unsigned int error);

// Reads and logs the pending GL errors; true when there was none. Stops after
// eleven, saying so on the console, and leaves the rest pending (a driver
// stuck on an error would otherwise keep the caller here for ever). True at
// once, without calling GL, when the table has no glGetError.
bool CheckErrorGLES(const ApiGLES* api, const char* prefix, const char* file, int line);

#define GLES_CHECK(api, prefix) CheckErrorGLES((api), (prefix), __FILE__, __LINE__)

namespace gles
{
    // Installs a debug-output callback (GL_KHR_debug) that logs every
    // driver message of low severity and up under "OPENGL DEBUG", with
    // synchronous output so a message names the call that caused it.
    // False, changing nothing, when the table has no debug output.
    bool EnableDebugOutput(ApiGLES& api);
    // Removes the callback; harmless when none was installed.
    void DisableDebugOutput(ApiGLES& api);
}
