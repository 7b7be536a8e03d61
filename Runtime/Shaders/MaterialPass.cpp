/*
 * Turns a material and a pass choice into an applied pass. SetPassSlow resolves the indices and
 * hands the pass to SetPassFast, which brings the shared data up to date before the keyword
 * wrapper and ApplyMaterialPassWithCache run. Those two free functions take the data as const and
 * refresh nothing, so direct callers must pass data already built and hashed.
 */
#include "Runtime/Shaders/MaterialPass.h"

#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PassApply.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/ShaderSubProgram.h"
#include "Runtime/Shaders/SharedMaterialData.h"

namespace ZezadoDad
{
    const Pass* GetMaterialHashPass(const IntShader& shader)
    {
        const int active = shader.GetActiveSubShaderIndex();
        // With no sub-shaders, even an active index of 0 is rejected here (0 >= 0).
        if (active < 0 || active >= shader.GetSubShaderCount())
            return nullptr;
        const SubShader& subShader = shader.GetSubShader(active);
        for (int i = 0; i < subShader.GetPassCount(); ++i)
        {
            const Pass* pass = subShader.GetPass(i);
            if (pass != nullptr && pass->GetType() == Pass::kNormal)
                return pass;
        }
        return nullptr;
    }
}

int ApplyMaterialPassWithCache(const SharedMaterialData& data, ShaderPassContext& context, Shader* shader, ZezadoDad::Pass* pass,
    int subShaderIndex, int passIndex, bool unused, GrabPasses* grabPasses, SubPrograms* out, const DeviceRenderStateBlock* block)
{
    (void)unused;
    if (pass == nullptr)
        return -1;
    // A local target lets `out` be null; a non-null `out` is overwritten even when the result is
    // -1, but stays untouched for a null pass.
    SubPrograms chosen;
    const int result = pass->ApplyPass(data.stateKey, &data.properties, context, shader, subShaderIndex, passIndex, grabPasses, &chosen, block);
    if (out != nullptr)
        *out = chosen;
    return result;
}

int ApplyMaterialPassAndKeywordsWithCache(const SharedMaterialData& data, ShaderPassContext& context, Shader* shader, ZezadoDad::Pass* pass,
    int subShaderIndex, int passIndex, bool unused, GrabPasses* grabPasses, SubPrograms* out, const DeviceRenderStateBlock* block)
{
    MaterialKeywordState material;
    material.shader = data.shader;
    material.keywords = data.keywords;
    // Must stay a named local: it has to outlive the apply call in the return statement.
    ApplyKeywords scope(shader, material, context);
    return ApplyMaterialPassWithCache(data, context, shader, pass, subShaderIndex, passIndex, unused, grabPasses, out, block);
}

int Material::SetPassSlow(int passIndex, ShaderPassContext& context, int subShaderIndex, bool unused)
{
    Shader* shader = GetShader();
    ZezadoDad::IntShader* runtime = shader != nullptr ? shader->GetIntShader() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return -1;
    // Must precede the look-ups, since the default sub-shader index of -1 cannot be used directly.
    ZezadoDad::FixupSubShaderAndPassIndices(*runtime, subShaderIndex, passIndex);
    ZezadoDad::SubShader& subShader = runtime->GetSubShader(subShaderIndex);
    // Catches an empty sub-shader: pass 0 of 0 gives -1.
    if (passIndex >= subShader.GetPassCount())
        return -1;
    return SetPassFast(subShader.GetPass(passIndex), context, shader, subShaderIndex, passIndex, unused, nullptr);
}

int Material::SetPassFast(ZezadoDad::Pass* pass, ShaderPassContext& context, Shader* shader, int subShaderIndex, int passIndex, bool unused,
    SubPrograms* out)
{
    if (!EnsureBuilt())
        return -1;
    // The state key is read from the shared data below, so stale hashes would apply the pass with
    // an outdated key.
    if (m_SharedData->HasFlag(SharedMaterialData::kHashesOutOfDate))
        UpdateHashes();
    return ApplyMaterialPassAndKeywordsWithCache(*m_SharedData, context, shader, pass, subShaderIndex, passIndex, unused, nullptr, out, nullptr);
}
