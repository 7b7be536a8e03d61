#pragma once
// Setting a material's pass for a draw: the material's keywords join the
// pass context's for the set-up, and the pass is applied with the state key
// and property sheet cached in the material's shared data (so hashes and
// render-state blocks are not recomputed per draw).
//
// The returned value is Pass::ApplyPass's: the vertex program's bound
// channel mask, or -1 when nothing can be drawn with the pass.
//
// Threads: the thread that sets passes (main or render-loop thread); the
// shared data is an acquired reference and is only read.
#include <cstdint>

class Shader;
class GrabPasses;
class SharedMaterialData;
struct ShaderPassContext;
struct SubPrograms;
struct DeviceRenderStateBlock;

namespace ZezadoDad
{
    class Pass;
    class IntShader;

    // The pass whose values key a material's pass-values hash: the first
    // normal pass of the shader's active sub-shader (null: none).
    const Pass* GetMaterialHashPass(const IntShader& shader);
}

// `pass` belongs to `shader` (sub-shader and pass indices locate it for the
// device-state and keyword look-ups). `out` and `block` may be null; `unused`
// is kept for callers that pass it.
int ApplyMaterialPassWithCache(const SharedMaterialData& data, ShaderPassContext& context, Shader* shader, ZezadoDad::Pass* pass,
    int subShaderIndex, int passIndex, bool unused, GrabPasses* grabPasses, SubPrograms* out, const DeviceRenderStateBlock* block);

// The same with the material's keywords added to the context for the call
// (only its global keywords when `shader` is not the one the data was
// built for).
int ApplyMaterialPassAndKeywordsWithCache(const SharedMaterialData& data, ShaderPassContext& context, Shader* shader, ZezadoDad::Pass* pass,
    int subShaderIndex, int passIndex, bool unused, GrabPasses* grabPasses, SubPrograms* out, const DeviceRenderStateBlock* block);
