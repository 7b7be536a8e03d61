#pragma once
// Adds a material's shader keywords to a pass context's keyword set for the
// set-up of one pass and puts the context's previous set back when the
// scope ends, on every way out. Lives on the stack of the code that applies
// the pass; never copied or stored.
//
// A material's local keyword bits refer to the local keyword map of the
// shader its data was built for; applied with any other shader only its
// global keywords (0..255) are added. Keywords already enabled in the
// context stay enabled; nothing is cleared until the restore.
//
// Threads: touches only the given context, which the caller owns for the
// scope; no lock.
#include "Runtime/Shaders/ShaderKeywordSet.h"

class Shader;
class ShaderPropertySheet;

// The per-draw shader state that pass set-up reads.
struct ShaderPassContext
{
    ShaderKeywordSet keywords;
    // The global property sheet values fall back to (null: none).
    const ShaderPropertySheet* properties = nullptr;
    // Whether pass application sets the stencil state (otherwise only the
    // reference is handed to the device).
    bool setStencilState = true;
};

// What a material contributes to keyword application: the shader its data
// was built for and its keyword set.
struct MaterialKeywordState
{
    const Shader* shader = nullptr;
    ShaderKeywordSet keywords;
};

class ApplyKeywords
{
public:
    ApplyKeywords(const Shader* shader, const MaterialKeywordState& material, ShaderPassContext& context);
    ~ApplyKeywords() { m_Context.keywords = m_Saved; }
    ApplyKeywords(const ApplyKeywords&) = delete;
    ApplyKeywords& operator=(const ApplyKeywords&) = delete;

private:
    ShaderKeywordSet m_Saved;
    ShaderPassContext& m_Context;
};
