#pragma once
// The OpenGL ES family's GPU program types (ShaderGpuProgramType 2..8): what
// each number means, which "#version" line its GLSL source starts with and
// which context version runs it. One table, read by the shader pack tool (to
// stamp a program's type from its source) and by the OpenGL ES device (to
// fill GraphicsCaps::glesProgramTypes from the context it got), so the two
// can never disagree.
//
// A program of a type holds the complete GLSL source of one stage (see
// Tools/ShaderPack for the layout); the device compiles it as it is.
//
// Header only, constant data; any thread.
#include <cstdint>
#include <cstring>

enum GLESProgramType : int32_t
{
    // GLSL ES 1.00 ("#version 100"): ES 2.0 and later contexts.
    kGLESProgramTypeGLSLES100 = 2,
    // GLSL ES 3.00 ("#version 300 es"): ES 3.0 and later.
    kGLESProgramTypeGLSLES300 = 3,
    // GLSL ES 3.10 ("#version 310 es"): ES 3.1 and later.
    kGLESProgramTypeGLSLES310 = 4,
    // GLSL ES 3.10 with the ES 3.1 extension pack (geometry and tessellation
    // stages): ES 3.1 contexts that list GL_ANDROID_extension_pack_es31a, and
    // every ES 3.2 context.
    kGLESProgramTypeGLSLES310AEP = 5,
    // GLSL ES 3.20 ("#version 320 es"): ES 3.2.
    kGLESProgramTypeGLSLES320 = 6,
    // Desktop GLSL 1.50 ("#version 150"): a desktop core context, 3.2 and later.
    kGLESProgramTypeGLSL150 = 7,
    // Desktop GLSL 4.30 ("#version 430"): a desktop core context, 4.3 and later.
    kGLESProgramTypeGLSL430 = 8,
};

struct GLESProgramTypeInfo
{
    GLESProgramType type;
    // The source's first line.
    const char* versionLine;
    // Desktop OpenGL (core profile) instead of OpenGL ES.
    bool desktop;
    // Lowest context version that runs it.
    int32_t minMajor;
    int32_t minMinor;
    // Needs the ES 3.1 extension pack below ES 3.2.
    bool needsExtensionPack;
};

inline constexpr GLESProgramTypeInfo kGLESProgramTypes[] = {
    { kGLESProgramTypeGLSLES100, "#version 100", false, 2, 0, false },
    { kGLESProgramTypeGLSLES300, "#version 300 es", false, 3, 0, false },
    { kGLESProgramTypeGLSLES310, "#version 310 es", false, 3, 1, false },
    { kGLESProgramTypeGLSLES310AEP, "#version 310 es", false, 3, 1, true },
    { kGLESProgramTypeGLSLES320, "#version 320 es", false, 3, 2, false },
    { kGLESProgramTypeGLSL150, "#version 150", true, 3, 2, false },
    { kGLESProgramTypeGLSL430, "#version 430", true, 4, 3, false },
};

inline constexpr int32_t kGLESProgramTypeFirst = kGLESProgramTypeGLSLES100;
inline constexpr int32_t kGLESProgramTypeLast = kGLESProgramTypeGLSL430;

// The row of a type, or null outside 2..8.
inline const GLESProgramTypeInfo* FindGLESProgramType(int32_t type)
{
    for (const GLESProgramTypeInfo& info : kGLESProgramTypes)
        if (info.type == type)
            return &info;
    return nullptr;
}

// The program types a context runs, ascending, into `out` (room for every
// row); returns how many. An ES 3.2 context implies the extension pack.
inline int32_t GetGLESProgramTypesForContext(bool desktop, int32_t major, int32_t minor, bool hasExtensionPack, int32_t* out)
{
    int32_t count = 0;
    for (const GLESProgramTypeInfo& info : kGLESProgramTypes)
    {
        if (info.desktop != desktop)
            continue;
        if (major < info.minMajor || (major == info.minMajor && minor < info.minMinor))
            continue;
        const bool es32 = !desktop && (major > 3 || (major == 3 && minor >= 2));
        if (info.needsExtensionPack && !hasExtensionPack && !es32)
            continue;
        out[count++] = info.type;
    }
    return count;
}

// The type a GLSL source is for, by its first line ("#version 300 es"); 0
// when no row matches. A source for the extension pack is told apart by the
// caller (it names the extension), so "#version 310 es" gives the plain type.
inline int32_t GLESProgramTypeFromSource(const char* source, size_t length)
{
    size_t lineEnd = 0;
    while (lineEnd < length && source[lineEnd] != '\n' && source[lineEnd] != '\r')
        ++lineEnd;
    for (const GLESProgramTypeInfo& info : kGLESProgramTypes)
    {
        if (info.needsExtensionPack)
            continue;
        const size_t n = std::strlen(info.versionLine);
        if (lineEnd == n && std::memcmp(source, info.versionLine, n) == 0)
            return info.type;
    }
    return 0;
}
