#pragma once
// What the compositing shader benchmarks share: a packed shader's source
// read from the tree, its fragment block, and a program of that block over
// one triangle that covers the target (a benchmark bounds it with the
// scissor). `Gl` is the benchmark's own table of entry points, loaded from
// its context; the context must be current. Main thread only.
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tavrin::compositing::shaderbenchmarks
{
// The text of Data/Shaders/Compositing/<name> in the source tree (empty
// when it cannot be read).
inline std::string ReadSource(const std::string& name)
{
    std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/Data/Shaders/Compositing/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fragment block of a packed shader's source (between "#ifdef
// FRAGMENT" and the last "#endif"); empty when there is none.
inline std::string FragmentOf(const std::string& source)
{
    const size_t begin = source.find("#ifdef FRAGMENT");
    const size_t end = source.rfind("#endif");
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return std::string();
    const size_t body = source.find('\n', begin) + 1;
    return source.substr(body, end - body);
}

// One triangle over the target, texture coordinates 0 to 1 across it.
inline constexpr const char* kVertex = R"(#version 300 es
out highp vec2 vs_TEXCOORD0;
void main()
{
    vec2 corner = vec2(float((gl_VertexID & 1) << 2), float((gl_VertexID & 2) << 1));
    vs_TEXCOORD0 = corner * 0.5;
    gl_Position = vec4(corner - 1.0, 0.0, 1.0);
}
)";

template <class Gl>
GLuint Compile(const Gl& gl, GLenum kind, const std::string& text, std::string& error)
{
    GLuint shader = gl.glCreateShader(kind);
    const char* source = text.c_str();
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[2048] = {};
        gl.glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        error = log;
    }
    return shader;
}

// The fragment over the full-target triangle (kVertex, or a vertex stage
// of the caller's that draws it too), linked; a compile or link failure
// leaves its log in `error`.
template <class Gl>
GLuint Program(const Gl& gl, const std::string& fragment, std::string& error, const char* vertexStage = kVertex)
{
    GLuint vertex = Compile(gl, GL_VERTEX_SHADER, vertexStage, error);
    GLuint pixel = Compile(gl, GL_FRAGMENT_SHADER, fragment, error);
    GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, pixel);
    gl.glLinkProgram(program);
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(pixel);
    GLint ok = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok && error.empty())
    {
        char log[2048] = {};
        gl.glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        error = log;
    }
    return program;
}
} // namespace tavrin::compositing::shaderbenchmarks
