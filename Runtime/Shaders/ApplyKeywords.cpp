#include "Runtime/Shaders/ApplyKeywords.h"

#include "Runtime/Shaders/ShaderKeywordMap.h"

ApplyKeywords::ApplyKeywords(const Shader* shader, const MaterialKeywordState& material, ShaderPassContext& context)
    : m_Saved(context.keywords), m_Context(context)
{
    ShaderKeywordSet added = material.keywords;
    // Local indices of another shader's map mean nothing for this one.
    if (shader != material.shader)
        added &= GetDefaultGlobalKeywordMap().GetRangeMask();
    context.keywords |= added;
}
