#pragma once
// The shader pack: shaders described in a small readable source (JSON, in
// Data/Shaders) made into engine Shader objects with their serialized tree
// and compressed program data, as the engine reads them.
//
// Source form:
//   { "shaders": [<shader>...] }
//   <shader>: { "name": "Hidden/...",                 the shader's name
//               "resource": "Internal-Clear.shader",  optional: the built-in
//                                                     resource row it fills
//               "fallback": "...", "properties": [<property>...],
//               "subShaders": [<subShader>...] }
//   <property>: { "name": "_Color", "description": "...",
//                 "type": "color"|"vector"|"float"|"range"|"texture",
//                 "value": n | [x, y, z, w], "texture": "white",
//                 "dimension": 2, "flags": n }
//   <subShader>: { "tags": {"name": "value"}, "lod": n, "passes": [<pass>...] }
//   <pass>: { "name": "...", "tags": {...},
//             "state": { "zTest", "zWrite", "cull", "offsetFactor",
//                        "offsetUnits", "colorMask", "blendOp": n or
//                        "[_Property]"; "blend": [src, dst] or
//                        [src, dst, srcAlpha, dstAlpha];
//                        "stencil": { "ref", "readMask", "writeMask",
//                        "comp", "pass", "fail", "zFail": n or
//                        "[_Property]" } (optional; for both faces) },
//             "source": "File.glsl",          beside the description
//             "channels": [[source, target]...],
//             "uniforms": [{"name", "columns", "rows", "matrix", "array", "offset"}],
//             "textures": [{"name", "unit", "dimension"}],
//             "variants": [["KEYWORD"...]...] }   default: one, no keywords
//
// A pass's source is one GLSL text holding each stage in a block
// "#ifdef VERTEX" ... "#endif" and "#ifdef FRAGMENT" ... "#endif", each
// block starting with its "#version" line: the layout the OpenGL ES device
// cuts its stages from. The program type comes from the vertex block's
// "#version" line (Runtime/GfxDevice/GLESProgramTypes.h). Each variant's
// keywords become "#define <KEYWORD> 1" lines after each "#version" line;
// the vertex and fragment sub-programs of a variant carry the whole text.
//
// Program data: one platform (OpenGL ES 3, compiler platform 9); chunk 0
// starts with the entry table; records are packed into chunks of at most
// `chunkLimit` bytes, each an LZ4 block.
//
// Main thread (it produces objects); the object system must be up.
#include <cstdint>
#include <string>
#include <vector>

class Shader;
struct ShaderPackMetalTools;

struct ShaderPackValue
{
    float number = 0.0f;
    std::string property;   // non-empty: taken from this material property
};

struct ShaderPackPass
{
    std::string name;
    std::vector<std::pair<std::string, std::string> > tags;
    ShaderPackValue zTest{ 4.0f, {} }, zWrite{ 1.0f, {} }, cull{ 2.0f, {} }, offsetFactor, offsetUnits, colorMask{ 15.0f, {} }, blendOp;
    ShaderPackValue blend[4] = { { 1.0f, {} }, { 0.0f, {} }, { 1.0f, {} }, { 0.0f, {} } };
    // Written only when the source has a "stencil" object.
    bool hasStencil = false;
    ShaderPackValue stencilRef{ 0.0f, {} }, stencilReadMask{ 255.0f, {} }, stencilWriteMask{ 255.0f, {} }, stencilComp{ 8.0f, {} },
        stencilPass, stencilFail, stencilZFail;
    std::string sourcePath;
    std::string source;
    std::vector<std::pair<int32_t, int32_t> > channels;
    struct Uniform { std::string name; int32_t rows = 1, columns = 4, arraySize = 0, offset = 0; bool matrix = false; };
    struct Texture { std::string name; int32_t unit = 0, dimension = 2; };
    std::vector<Uniform> uniforms;
    std::vector<Texture> textures;
    std::vector<std::vector<std::string> > variants;
};

struct ShaderPackSubShader
{
    std::vector<std::pair<std::string, std::string> > tags;
    int32_t lod = 0;
    std::vector<ShaderPackPass> passes;
};

struct ShaderPackProperty
{
    std::string name, description, texture;
    int32_t type = 0;       // SerializedProperty::Type
    float value[4] = { 0, 0, 0, 0 };
    int32_t dimension = 2;
    uint32_t flags = 0;
};

struct ShaderPackShader
{
    std::string name;
    std::string resource;
    std::string fallback;
    std::vector<ShaderPackProperty> properties;
    std::vector<ShaderPackSubShader> subShaders;
};

struct ShaderPackSource
{
    std::vector<ShaderPackShader> shaders;
};

namespace ShaderPack
{
    // Parses the description; pass sources are read from `folder`. False
    // with `error` naming what is wrong.
    bool ParseSource(const std::string& json, const std::string& folder, ShaderPackSource& source, std::string& error);
    bool ParseFile(const std::string& path, ShaderPackSource& source, std::string& error);

    // A variant's source: the keywords defined after every "#version" line.
    std::string VariantSource(const std::string& source, const std::vector<std::string>& keywords);
    // The stage block of a source ("VERTEX", "FRAGMENT"), empty when absent.
    std::string StageBlock(const std::string& source, const char* stage);

    // Compiles every stage of every variant with the validator program
    // (glslangValidator); false with `error` holding its output.
    bool Validate(const ShaderPackSource& source, const std::string& validator, std::string& error);

    // Fills a produced (empty) shader from its description: name, parsed
    // form, program data to write, dependencies left empty. With Metal
    // tools, every stage of every variant also gets a Metal program
    // (MetalPrograms.h): a second platform (Metal, compiler platform 14)
    // whose table holds, at the same index as each OpenGL ES record, that
    // stage's Metal record, and a Metal sub-program (type 23 or 24) beside
    // each OpenGL ES one; a stage the translation refuses fails the shader.
    bool Fill(const ShaderPackShader& description, Shader& shader, std::string& error, size_t chunkLimit = 64 * 1024,
              const ShaderPackMetalTools* metal = nullptr);
}
