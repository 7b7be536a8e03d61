#pragma once
// Compute shaders of the shader pack: the "computeShaders" list of a shader
// description (Data/Shaders/Shaders.json) made into engine ComputeShader
// objects, one OpenGL ES 3.1 variant whose kernels the device compiles and
// resolves when the shader loads.
//
// Source form (beside the "shaders" list of ShaderPack.h):
//   "computeShaders": [ { "name": "Internal-Skinning",
//                         "resource": "Internal-Skinning.compute",  optional:
//                                          the built-in resource row it fills
//                         "source": "Compute/InternalSkinning.glsl",
//                         "kernels": [ { "name": "Skin1",
//                                        "keywords": ["SKIN_BONES 1"] } ] } ]
// The source is one GLSL ES 3.10 compute text ("#version 310 es" first).
// A kernel's code is the source with "#define <keyword>" lines after the
// "#version" line; a keyword without a value is defined as 1. Kernels keep
// the list's order: a kernel's index is its place in the list.
//
// Main thread (it produces objects); the object system must be up.
#include <string>
#include <vector>

class ComputeShader;

struct ComputeShaderPackKernel
{
    std::string name;
    std::vector<std::string> keywords;
};

struct ComputeShaderPackShader
{
    std::string name;
    std::string resource;
    std::string sourcePath;
    std::string source;
    std::vector<ComputeShaderPackKernel> kernels;
};

namespace ComputeShaderPack
{
    // Parses the "computeShaders" list of a description (none: an empty
    // list); sources are read from `folder`. False with `error` naming what
    // is wrong.
    bool ParseSource(const std::string& json, const std::string& folder, std::vector<ComputeShaderPackShader>& shaders, std::string& error);
    bool ParseFile(const std::string& path, std::vector<ComputeShaderPackShader>& shaders, std::string& error);

    // A kernel's code: the keywords defined after the "#version" line.
    std::string KernelSource(const ComputeShaderPackShader& shader, const ComputeShaderPackKernel& kernel);

    // Compiles every kernel with the validator program (glslangValidator);
    // false with `error` holding its output.
    bool Validate(const std::vector<ComputeShaderPackShader>& shaders, const std::string& validator, std::string& error);

    // Fills a produced (empty) compute shader from its description: name and
    // one OpenGL ES 3.1 variant with the kernels' code.
    void Fill(const ComputeShaderPackShader& description, ComputeShader& shader);
}
