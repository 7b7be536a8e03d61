#pragma once
// Variant warm-up: every listed variant of a shader is applied and draws a
// zero-sized triangle once, so the device compiles its programs before the
// first frame that needs them instead of during it.
//
// A collection maps shaders (in instance-ID order) to the variants to warm:
// a keyword set and a pass type; every normal pass of that light mode in
// every sub-shader within the global maximum LOD is applied with the
// variant's keywords. A pass that cannot be applied is skipped silently.
// The collection remembers that it was warmed: a second warm-up without
// force does nothing.
//
// The triangle goes through the device's dynamic vertex buffer (nothing
// happens without one, or on the Null renderer) in the warm-up vertex
// layout (position, normal, tangent and two texture-coordinate sets).
// Instanced variants are drawn once, like the others.
//
// Threads: main thread, with the main thread's device; inside a device
// frame (one is begun and ended around the warm-up when none is open). The
// device's matrices are restored afterwards.
//
// Ownership: the collection refers to shaders by instance ID and holds no
// reference; a shader destroyed meanwhile is skipped.
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <map>

class DynamicVBO;
class Shader;
struct ShaderPassContext;
namespace ZezadoDad { class Pass; }

class ShaderVariantWarmupCollection
{
public:
    struct VariantInfo
    {
        ShaderKeywordSet keywords;
        ShaderPassType passType = kPassAlways;
    };

    void Add(Shader& shader, const VariantInfo& variant);
    bool IsWarmedUp() const { return m_WarmedUp; }
    size_t GetShaderCount() const { return m_Variants.size(); }

    // Applies and draws every listed variant (see the file comment);
    // returns how many passes were drawn.
    int WarmupShaders(bool force);

private:
    std::map<int32_t, dynamic_array<VariantInfo> > m_Variants;
    bool m_WarmedUp = false;
};

// Applies `pass` (state key 0, the shader's default properties) and draws
// the current chunk of `vbo`; false when the pass cannot be applied.
bool DrawVBOChunkWithPass(Shader& shader, int subShaderIndex, ZezadoDad::Pass& pass, ShaderPassContext& context, DynamicVBO& vbo);
