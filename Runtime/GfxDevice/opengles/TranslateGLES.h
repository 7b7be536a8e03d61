#pragma once
// Translation of the engine's enumerations into GL enums. The fixed tables
// are constant data (the gl:: functions below); the tables that depend on
// the context's capabilities live in TranslateGLES, which the device fills
// once, right after the capability set-up, and then only reads (any thread).
// Lookups outside a table's range give 0, which GL rejects with an error the
// caller's error check reports, instead of reading past the table.
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Mesh/VertexData.h"

#include <cstdint>

struct GraphicsCapsGLES;

namespace gl
{
    enum ObjectType : int32_t
    {
        kBuffer, kShader, kProgram, kVertexArray, kQuery, kTransformFeedback, kSampler, kTexture, kRenderbuffer,
        kFramebuffer, kObjectTypeCount
    };
    enum FramebufferTarget : int32_t { kDrawFramebuffer, kReadFramebuffer, kFramebufferTargetCount };
    enum ShaderStage : int32_t
    {
        kVertexShaderStage, kControlShaderStage, kEvalShaderStage, kGeometryShaderStage, kFragmentShaderStage,
        kComputeShaderStage, kShaderStageCount
    };
    enum BufferTarget : int32_t
    {
        kElementArrayBuffer, kArrayBuffer, kCopyWriteBuffer, kCopyReadBuffer, kDispatchIndirectBuffer,
        kDrawIndirectBuffer, kUniformBuffer, kTransformFeedbackBuffer, kShaderStorageBuffer, kAtomicCounterBuffer,
        kBufferTargetCount
    };
    enum EnabledCap : int32_t
    {
        kBlend, kCullFace, kDebugOutput, kDebugOutputSynchronous, kDepthTest, kDither, kFramebufferSRGB,
        kLineSmooth, kMultisample, kPolygonOffsetFill, kPolygonOffsetLine, kRasterizerDiscard,
        kSampleAlphaToCoverage, kScissorTest, kStencilTest, kTextureCubeMapSeamless, kProgramPointSize,
        kDepthClamp, kEnabledCapCount
    };
    enum FramebufferType : int32_t { kColor, kDepth, kStencil, kDepthStencil, kFramebufferTypeCount };
    enum FramebufferRead : int32_t
    {
        kReadNone, kReadKeep, kReadBack, kReadColor0, kReadColor1, kReadColor2, kReadColor3, kReadColor4,
        kReadColor5, kReadColor6, kReadColor7, kFramebufferReadCount
    };
    enum MemoryBarrierType : int32_t
    {
        kBarrierVertexAttribArray, kBarrierElementArray, kBarrierUniform, kBarrierTextureFetch,
        kBarrierShaderImageAccess, kBarrierCommand, kBarrierPixelBuffer, kBarrierTextureUpdate,
        kBarrierBufferUpdate, kBarrierFramebuffer, kBarrierTransformFeedback, kBarrierAtomicCounter,
        kBarrierShaderStorage, kMemoryBarrierTypeCount
    };

    // Engine primitive type (0 triangles, 1 triangle strip, 2 quads, 3 lines,
    // 4 line strip, 5 points). GL ES has no quads: a quad list is drawn as
    // triangles (two per four corners), so quads translate to GL_TRIANGLES
    // and the draw path supplies the six indices of each quad.
    uint32_t GetTopology(int32_t primitiveType);
    uint32_t GetShaderStage(ShaderStage stage);
    // Engine blend factor (0 to 10) and blend operation (0 to 35: add,
    // subtract, reverse subtract, min, max, 16 logic operations, 15 advanced
    // blend equations).
    uint32_t GetBlendFactor(int32_t factor);
    uint32_t GetBlendEquation(int32_t operation);
    // Engine comparison function (0 disabled, which compares ALWAYS, to 8).
    uint32_t GetCompareFunction(int32_t function);
    uint32_t GetStencilOperation(int32_t operation);
    // Texture wrap mode (0 repeat, 1 clamp, 2 mirror, 3 mirror once).
    uint32_t GetWrap(int32_t wrapMode);
    // Texture filter mode (0 point, 1 bilinear, 2 trilinear). The minifying
    // filter depends on whether the texture has mips: without mips a
    // trilinear request filters linearly (GL would refuse a mip filter on a
    // texture whose sampler ignores mips and keep the previous filter).
    uint32_t GetFilterMag(int32_t filterMode);
    uint32_t GetFilterMin(int32_t filterMode, bool hasMipMaps);
    // External (camera) textures have no mips whatever the request.
    uint32_t GetFilterMinExternal(int32_t filterMode);
    uint32_t GetBufferTarget(BufferTarget target);
    uint32_t GetEnable(EnabledCap cap);
    uint32_t GetFramebufferType(FramebufferType type);
    // 0 for none and for "keep the current read buffer".
    uint32_t GetFramebufferRead(FramebufferRead read);
    uint32_t GetMemoryBarrierBits(MemoryBarrierType type);
    // Engine channel selector (0 R, 1 G, 2 B, 3 A, 4 zero, 5 one).
    uint32_t GetSwizzle(int32_t swizzle);
    // Texture colour space (0 linear: skip decoding, 1 sRGB: decode).
    uint32_t GetSRGBDecode(int32_t colorSpace);
}

// The vertex formats (float, half, unorm8, snorm8, unorm16, snorm16, uint8,
// sint8, uint16, sint16, uint32, sint32) are the mesh's own.
static_assert(kVertexFormatCount == 12, "twelve vertex formats");
// Texture dimensions (2D, 3D, cube, 2D array, cube array, buffer).
constexpr int32_t kTexDimFirst = 2;
constexpr int32_t kTexDimCount = 6;

class TranslateGLES
{
public:
    struct FormatDesc
    {
        uint32_t internalFormat; // also what a renderbuffer of the format is allocated as
        uint32_t externalFormat; // upload source layout
        uint32_t type;           // upload source type
        uint32_t flags;
    };
    // kFormatStoredBlueFirst: the texels are stored in the format's own
    // blue-first order (no swizzle puts them right).
    enum : uint32_t { kFormatImmutableStorage = 1, kFormatStoredBlueFirst = 2 };

    struct VertexFormatDesc
    {
        uint32_t type;
        uint32_t flags;
    };
    enum : uint32_t { kVertexInteger = 1, kVertexNormalized = 2 };

    TranslateGLES();

    // Fills the capability-dependent tables. glesCaps must be filled;
    // hasSRGBReadWrite is the engine-wide sRGB read-write capability.
    void Init(const GraphicsCapsGLES& glesCaps, bool hasSRGBReadWrite, GfxDeviceLevelGL level);

    // Format 0's entry (all zero) for values outside the enumeration.
    const FormatDesc& GetFormatDesc(int32_t graphicsFormat) const;
    // Entry 0 (float) is not returned for bad values: an all-zero entry is.
    const VertexFormatDesc& GetVertexFormatDesc(int32_t vertexFormat) const;
    uint32_t ObjectType(gl::ObjectType type) const;
    uint32_t FramebufferTarget(gl::FramebufferTarget target) const;

    // index 0: the dimension's default target; i >= 1: its i-th extra
    // target. 0 outside.
    uint32_t GetTextureTarget(int32_t dimension, int32_t index = 0) const;
    int32_t GetTextureTargetCount(int32_t dimension) const;
    // Adds an extra GL target to a dimension (the external-image target of
    // 2D, for instance); at most kMaxExtraTargets per dimension.
    bool AddTextureTarget(int32_t dimension, uint32_t target);
    // The dimension a GL texture target or a sampler uniform type belongs
    // to; -1 when unknown.
    int32_t GetTextureTargetDimension(uint32_t targetOrSamplerType) const;

    static constexpr int32_t kMaxExtraTargets = 4;

private:
    void InitFormat(const GraphicsCapsGLES& caps, bool hasSRGBReadWrite, GfxDeviceLevelGL level);
    void InitVertexType(GfxDeviceLevelGL level);

    uint32_t m_FramebufferTargets[gl::kFramebufferTargetCount];
    uint32_t m_ExtraTargets[kTexDimCount][kMaxExtraTargets];
    int32_t m_ExtraTargetCount[kTexDimCount];
    FormatDesc m_Formats[kGraphicsFormatCount];
    VertexFormatDesc m_VertexFormats[kVertexFormatCount];
    uint32_t m_ObjectTypes[gl::kObjectTypeCount];
};
