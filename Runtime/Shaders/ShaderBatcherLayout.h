#pragma once
// The analysis that decides whether the render pipeline's batcher can draw a
// shader: run once after the shader's runtime form is built, over every
// sub-program of every pass of every sub-shader. It records on the shader
// the per-material layout (the "ZeltoPerMaterial" constant buffer and the
// textures the programs sample, PerMaterialCBLayout.h), on each sub-program
// where its batcher-relevant bindings are, and gives each sub-shader a
// status: 0 compatible, 1 not analysed or without programs, otherwise the
// code of the last finding (table below). Nothing is logged.
//
//   9  a built-in per-renderer property outside "ZeltoPerDraw", or an
//      instance matrix outside it
//   10 a shader property outside the constant buffers or in a buffer other
//      than "ZeltoPerMaterial"
//   11 a shader property used as a buffer or random-write parameter
//   12 per-renderer textures used by two program stages of one sub-shader
//   15 a "ZeltoPerMaterial" buffer whose size differs from the first one
//   16 a "ZeltoPerMaterial" variable whose property is declared as another
//      kind
//   19 a "ZeltoPerMaterial" variable that is no property, no matrix and no
//      engine per-material value ("_PassValue", "_ObjectId")
//   3..8, 13, 17, 18  the per-draw buffer's layout check (BuiltInCompatibilityChecker)
//
// The runtime tree is walked by its owner, which hands each sub-shader's
// programs over as a flat list in pass, stage and sub-program order.
//
// Threads: main thread, while the shader is built. Plain data otherwise.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/PerMaterialCBLayout.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class ShaderPropertySheet;

// Where the engine's per-draw values lie in a sub-shader's "ZeltoPerDraw".
struct BuiltInPerRendererLayoutInfo
{
    static constexpr int kFeatureCount = 10;
    uint32_t featureMask = 0;
    int32_t bufferSize = -1;
    int32_t offsets[kFeatureCount] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    int32_t sizes[kFeatureCount] = {};
    bool usesHalf = false;

    void Reset() { *this = BuiltInPerRendererLayoutInfo(); }
};

// Checks that the built-in per-renderer properties declared in one
// "ZeltoPerDraw" buffer form, per feature, one contiguous block in the
// engine's order, with allowed types and alignment. Calling order:
// SetCBSize, DeclareVar for each value, Validate, FillLayoutProperty when
// GetError is 0. Once an error is recorded the later steps do nothing.
class BuiltInCompatibilityChecker
{
public:
    BuiltInCompatibilityChecker() = default;
    void Reset();

    // Whether the name (case-insensitive) is one of the built-in
    // per-renderer properties.
    static bool IsBuiltinPerRendererProperty(int32_t name);

    void SetCBSize(int32_t size);
    void DeclareVar(const GpuProgramParameters::ValueParameter& parameter);
    void Validate();
    void FillLayoutProperty(BuiltInPerRendererLayoutInfo& info) const;

    int GetError() const { return m_Error; }
    // The analysis records its own findings here too (the last one wins).
    void SetError(int code) { m_Error = code; }
    int32_t GetErrorName() const { return m_ErrorName; }

private:
    void Fail(int code, int32_t name) { m_Error = code; m_ErrorName = name; }

    int m_Error = 0;
    int32_t m_ErrorName = -1;
    int32_t m_Size = 0;
    // Two bytes per buffer byte: owning feature (255 free), property index.
    dynamic_array<uint8_t> m_Owners{ kMemShader };
    int m_HalfCount = 0;
    int m_FullCount = 0;
    uint32_t m_FeatureMask = 0;
    int32_t m_Offsets[BuiltInPerRendererLayoutInfo::kFeatureCount] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    int32_t m_Sizes[BuiltInPerRendererLayoutInfo::kFeatureCount] = {};
};

// The batcher fields of one sub-program.
struct SubProgramBatcherInfo
{
    static constexpr int kRendererTextureSlots = 8;
    struct TextureSlot
    {
        int32_t textureIndex = -1;
        int32_t samplerIndex = -1;
    };
    struct TextureRemap
    {
        int32_t slot;          // position in the shader's per-material texture list
        int32_t textureIndex;
        int32_t samplerIndex;
    };
    int32_t perMaterialBind = -1;
    int32_t perDrawBind = -1;
    int32_t instancingBind = -1;
    uint32_t instancingMask = 0;
    int32_t instancingStructSize = 0;
    TextureSlot rendererTextures[kRendererTextureSlots];
    int32_t rendererTextureCount = 0;
    dynamic_array<TextureRemap> textureRemap{ kMemShader };

    void Reset();
};

namespace batcherlayout
{
    // One sub-program as the analysis sees it.
    struct ProgramRef
    {
        int32_t stage = 0;  // 0..6
        const GpuProgramParameters* parameters = nullptr;
        SubProgramBatcherInfo* info = nullptr;  // written; may be null
    };
    struct SubShaderRef
    {
        dynamic_array<ProgramRef> programs{ kMemTempAlloc };
        int32_t status = 1;  // written
        BuiltInPerRendererLayoutInfo perRendererLayout;  // written when compatible
    };
    // The built-in instancing variables a constant buffer holds, as a mask,
    // and the stride between instances; installed by the render pipeline
    // (none: no buffer holds any).
    typedef uint32_t (*InstancingMaskQuery)(const GpuProgramParameters::ConstantBuffer& buffer, int32_t& structSize);

    // Fills `layout` and every sub-shader's status. `properties` is the
    // runtime shader's property sheet (what counts as a property of the
    // shader); `renderer` the real device's.
    void SetupShaderBatcherLayout(const ShaderPropertySheet& properties, SubShaderRef* subShaders, size_t subShaderCount,
                                  GfxDeviceRenderer renderer, PerMaterialCBLayout& layout, InstancingMaskQuery instancingQuery = nullptr);

    // "_PassValue" and "_ObjectId".
    bool IsEnginePerMaterial(int32_t name);
}
