#pragma once
// Metal programs for the shader pack: each GLSL ES stage is compiled to
// SPIR-V by the GLSL front end (glslangValidator, relaxed rules so loose
// uniforms form the default uniform block) and translated to the Metal
// shading language by the SPIR-V cross-compiler (spirv-cross), whose
// reflection gives the uniform block's offsets and the texture and buffer
// indices. The translated text is stored as written; the blob wraps it in
// the header the Metal device reads (Runtime/GfxDevice/metal/GpuProgramMetal.h,
// version 3).
//
// Entry points: "vertexMain" and "fragmentMain", one per stage, as the GLSL
// pass has one "main" per stage block.
//
// Runs the two programs in a scratch folder of its own; any thread, one
// translation at a time per call.
#include <cstdint>
#include <string>
#include <vector>

struct ShaderPackMetalTools
{
    std::string glslang;    // glslangValidator
    std::string spirvCross; // spirv-cross
    bool Enabled() const { return !glslang.empty() && !spirvCross.empty(); }
    // The tools the build found (empty when it found either missing).
    static ShaderPackMetalTools Installed();
};

struct ShaderPackMetalStage
{
    std::string entry;
    std::string source; // Metal shading language
    bool writesPointSize = false;
    // Reflection of the translated stage.
    struct Member
    {
        std::string name;
        int32_t offset = 0;
    };
    std::string uniformBlock;   // empty: the stage reads no uniforms
    int32_t uniformBinding = -1;
    int32_t uniformSize = 0;
    std::vector<Member> members;
    struct Binding
    {
        std::string name;
        int32_t index = 0;
    };
    std::vector<Binding> textures;
    // (engine vertex channel, attribute index) of each known vertex input.
    std::vector<std::pair<int32_t, int32_t> > inputs;
};

namespace ShaderPackMetal
{
    // Translates one stage block (its "#version" line first); false with
    // `error` holding the tool's output.
    bool Translate(const std::string& glslStage, bool vertex, const ShaderPackMetalTools& tools, ShaderPackMetalStage& out, std::string& error);
    // The device's blob: header, entry name, source.
    std::vector<uint8_t> WriteBlob(const ShaderPackMetalStage& stage);
}
