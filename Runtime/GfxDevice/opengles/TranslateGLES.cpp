/*
 * Translates the engine's enums and formats into the values GL takes. The functions in namespace
 * gl are lookups in fixed tables, indexed by the engine's value, and know nothing of the context.
 * TranslateGLES holds what depends on the context: Init fills the format, vertex, object and
 * framebuffer tables from the capabilities, and until it has run their getters give zeros. Texture
 * targets come from a fixed table plus those added with AddTextureTarget, and can be looked up in
 * both directions.
 */
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"

#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"

#include <cstddef>

// Enums of desktop OpenGL and of extensions that the OpenGL ES headers leave
// out; the values are GL's.
namespace
{
    constexpr uint32_t kGL_LINE_SMOOTH = 0x0B20;
    constexpr uint32_t kGL_MULTISAMPLE = 0x809D;
    constexpr uint32_t kGL_POLYGON_OFFSET_LINE = 0x2A02;
    constexpr uint32_t kGL_TEXTURE_CUBE_MAP_SEAMLESS = 0x884F;
    constexpr uint32_t kGL_PROGRAM_POINT_SIZE = 0x8642;
    constexpr uint32_t kGL_DEPTH_CLAMP = 0x864F;
    constexpr uint32_t kGL_FRAMEBUFFER_SRGB = 0x8DB9;
    constexpr uint32_t kGL_MIRROR_CLAMP_TO_EDGE = 0x8743;
    constexpr uint32_t kGL_PIXEL_BUFFER_BARRIER_BIT = 0x00000080;
    // Logic operations, as blend operations.
    constexpr uint32_t kGL_CLEAR = 0x1500, kGL_AND = 0x1501, kGL_AND_REVERSE = 0x1502, kGL_COPY = 0x1503,
                       kGL_AND_INVERTED = 0x1504, kGL_NOOP = 0x1505, kGL_XOR = 0x1506, kGL_OR = 0x1507,
                       kGL_NOR = 0x1508, kGL_EQUIV = 0x1509, kGL_OR_REVERSE = 0x150B, kGL_COPY_INVERTED = 0x150C,
                       kGL_OR_INVERTED = 0x150D, kGL_NAND = 0x150E, kGL_SET = 0x150F;

    // The bound N comes from the table itself, so it follows the table's length. The sign is
    // tested before the cast, which would turn -1 into a huge index. An index outside gives 0,
    // which is also the value of real enums such as GL_ZERO and GL_POINTS, so 0 is not by itself a
    // sign of failure.
    template <class T, size_t N>
    uint32_t Lookup(const T (&table)[N], int32_t index)
    {
        return index >= 0 && static_cast<size_t>(index) < N ? static_cast<uint32_t>(table[index]) : 0u;
    }

    // Cells of the format table that depend on the capabilities; resolved
    // by InitFormat. Values no GL enum uses.
    enum : uint32_t
    {
        // The values count up from the first, so kCellSRGBA is 0xFFFF0002. Each needs a case in
        // InitFormat's resolve; one without would pass through and reach GL as if it were an enum.
        kCellSRGB = 0xFFFF0001u, kCellSRGBA, kCellSRGBSource, kCellSRGBASource, kCellR8OrLuminance,
        kCellRedOrLuminance, kCellHalfType, kCellR8OrAlpha, kCellRedOrAlpha, kCellBGRASource, kCellBGRAInternal,
        kCellDepth16, kCellDepth24, kCellDepth24Type, kCellPackedDepthStencil, kCellPackedDepthStencilSource,
        kCellPackedDepthStencilType, kCellETC1OrETC2, kCellR8OrLuminanceSwizzled, kCellRedOrLuminanceSwizzled
    };

    // The three format arguments of a GL upload. Each is a GL enum, one of the cells above, or 0
    // for none.
    struct FormatCells
    {
        uint32_t internalFormat, externalFormat, type;
    };

    // The row number is the GraphicsFormat value, so rows must not be reordered or dropped. A row
    // of zeros is a format with no GL counterpart here. Compressed rows fill only the internal
    // format, since compressed uploads take no external format or type. Some rows repeat on
    // purpose: 142 resolves to the same three values as 92.
    const FormatCells kFormatCells[kGraphicsFormatCount] = {
    {0, 0, 0}, // 0
    {GL_SR8_EXT, GL_RED, GL_UNSIGNED_BYTE}, // 1
    {GL_SRG8_EXT, GL_RG, GL_UNSIGNED_BYTE}, // 2
    {kCellSRGB, kCellSRGBSource, GL_UNSIGNED_BYTE}, // 3
    {kCellSRGBA, kCellSRGBASource, GL_UNSIGNED_BYTE}, // 4
    {kCellR8OrLuminance, kCellRedOrLuminance, GL_UNSIGNED_BYTE}, // 5
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE}, // 6
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE}, // 7
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}, // 8
    {GL_R8_SNORM, GL_RED, GL_BYTE}, // 9
    {GL_RG8_SNORM, GL_RG, GL_BYTE}, // 10
    {GL_RGB8_SNORM, GL_RGB, GL_BYTE}, // 11
    {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE}, // 12
    {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE}, // 13
    {GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE}, // 14
    {GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE}, // 15
    {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE}, // 16
    {GL_R8I, GL_RED_INTEGER, GL_BYTE}, // 17
    {GL_RG8I, GL_RG_INTEGER, GL_BYTE}, // 18
    {GL_RGB8I, GL_RGB_INTEGER, GL_BYTE}, // 19
    {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE}, // 20
    {GL_R16_EXT, GL_RED, GL_UNSIGNED_SHORT}, // 21
    {GL_RG16_EXT, GL_RG, GL_UNSIGNED_SHORT}, // 22
    {GL_RGB16_EXT, GL_RGB, GL_UNSIGNED_SHORT}, // 23
    {GL_RGBA16_EXT, GL_RGBA, GL_UNSIGNED_SHORT}, // 24
    {GL_R16_SNORM_EXT, GL_RED, GL_SHORT}, // 25
    {GL_RG16_SNORM_EXT, GL_RG, GL_SHORT}, // 26
    {GL_RGB16_SNORM_EXT, GL_RGB, GL_SHORT}, // 27
    {GL_RGBA16_SNORM_EXT, GL_RGBA, GL_SHORT}, // 28
    {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT}, // 29
    {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT}, // 30
    {GL_RGB16UI, GL_RGB_INTEGER, GL_UNSIGNED_SHORT}, // 31
    {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT}, // 32
    {GL_R16I, GL_RED_INTEGER, GL_SHORT}, // 33
    {GL_RG16I, GL_RG_INTEGER, GL_SHORT}, // 34
    {GL_RGB16I, GL_RGB_INTEGER, GL_SHORT}, // 35
    {GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT}, // 36
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT}, // 37
    {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT}, // 38
    {GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT}, // 39
    {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT}, // 40
    {GL_R32I, GL_RED_INTEGER, GL_INT}, // 41
    {GL_RG32I, GL_RG_INTEGER, GL_INT}, // 42
    {GL_RGB32I, GL_RGB_INTEGER, GL_INT}, // 43
    {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT}, // 44
    {GL_R16F, GL_RED, kCellHalfType}, // 45
    {GL_RG16F, GL_RG, kCellHalfType}, // 46
    {GL_RGB16F, GL_RGB, kCellHalfType}, // 47
    {GL_RGBA16F, GL_RGBA, kCellHalfType}, // 48
    {GL_R32F, GL_RED, GL_FLOAT}, // 49
    {GL_RG32F, GL_RG, GL_FLOAT}, // 50
    {GL_RGB32F, GL_RGB, GL_FLOAT}, // 51
    {GL_RGBA32F, GL_RGBA, GL_FLOAT}, // 52
    {kCellR8OrLuminanceSwizzled, kCellRedOrLuminanceSwizzled, GL_UNSIGNED_BYTE}, // 53
    {kCellR8OrAlpha, kCellRedOrAlpha, GL_UNSIGNED_BYTE}, // 54
    {GL_R16_EXT, GL_RED, GL_UNSIGNED_SHORT}, // 55
    {kCellSRGB, kCellSRGBSource, GL_UNSIGNED_BYTE}, // 56
    {kCellSRGBA, kCellBGRASource, GL_UNSIGNED_BYTE}, // 57
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE}, // 58
    {kCellBGRAInternal, kCellBGRASource, GL_UNSIGNED_BYTE}, // 59
    {GL_RGB8_SNORM, GL_RGB, GL_BYTE}, // 60
    {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE}, // 61
    {GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE}, // 62
    {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE}, // 63
    {GL_RGB8I, GL_RGB_INTEGER, GL_BYTE}, // 64
    {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE}, // 65
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}, // 66
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}, // 67
    {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}, // 68
    {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}, // 69
    {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1}, // 70
    {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1}, // 71
    {GL_RGB5_A1, GL_BGRA_EXT, GL_UNSIGNED_SHORT_5_5_5_1}, // 72
    {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV}, // 73
    {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV}, // 74
    {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV}, // 75
    {GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV}, // 76
    {0, 0, 0}, // 77
    {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV}, // 78
    {GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV}, // 79
    {0, 0, 0}, // 80
    {0, 0, 0}, // 81
    {0, 0, 0}, // 82
    {0, 0, 0}, // 83
    {0, 0, 0}, // 84
    {0, 0, 0}, // 85
    {0, 0, 0}, // 86
    {kCellSRGBA, GL_RGBA, GL_UNSIGNED_BYTE}, // 87
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}, // 88
    {GL_RGBA32F, GL_RGBA, GL_FLOAT}, // 89
    {kCellDepth16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT}, // 90
    {kCellDepth24, GL_DEPTH_COMPONENT, kCellDepth24Type}, // 91
    {kCellPackedDepthStencil, kCellPackedDepthStencilSource, kCellPackedDepthStencilType}, // 92
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT}, // 93
    {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV}, // 94
    {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE}, // 95
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0, 0}, // 96
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0}, // 97
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0}, // 98
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0}, // 99
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0}, // 100
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0}, // 101
    {GL_COMPRESSED_RED_RGTC1_EXT, 0, 0}, // 102
    {GL_COMPRESSED_SIGNED_RED_RGTC1_EXT, 0, 0}, // 103
    {GL_COMPRESSED_RED_GREEN_RGTC2_EXT, 0, 0}, // 104
    {GL_COMPRESSED_SIGNED_RED_GREEN_RGTC2_EXT, 0, 0}, // 105
    {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_EXT, 0, 0}, // 106
    {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT_EXT, 0, 0}, // 107
    {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_EXT, 0, 0}, // 108
    {GL_COMPRESSED_RGBA_BPTC_UNORM_EXT, 0, 0}, // 109
    {GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT, 0, 0}, // 110
    {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 0}, // 111
    {GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT, 0, 0}, // 112
    {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 0}, // 113
    {GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT, 0, 0}, // 114
    {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0}, // 115
    {GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT, 0, 0}, // 116
    {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0}, // 117
    {kCellETC1OrETC2, 0, 0}, // 118
    {GL_COMPRESSED_SRGB8_ETC2, 0, 0}, // 119
    {GL_COMPRESSED_RGB8_ETC2, 0, 0}, // 120
    {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0}, // 121
    {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0}, // 122
    {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 0, 0}, // 123
    {GL_COMPRESSED_RGBA8_ETC2_EAC, 0, 0}, // 124
    {GL_COMPRESSED_R11_EAC, 0, 0}, // 125
    {GL_COMPRESSED_SIGNED_R11_EAC, 0, 0}, // 126
    {GL_COMPRESSED_RG11_EAC, 0, 0}, // 127
    {GL_COMPRESSED_SIGNED_RG11_EAC, 0, 0}, // 128
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4, 0, 0}, // 129
    {GL_COMPRESSED_RGBA_ASTC_4x4, 0, 0}, // 130
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5, 0, 0}, // 131
    {GL_COMPRESSED_RGBA_ASTC_5x5, 0, 0}, // 132
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6, 0, 0}, // 133
    {GL_COMPRESSED_RGBA_ASTC_6x6, 0, 0}, // 134
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8, 0, 0}, // 135
    {GL_COMPRESSED_RGBA_ASTC_8x8, 0, 0}, // 136
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10, 0, 0}, // 137
    {GL_COMPRESSED_RGBA_ASTC_10x10, 0, 0}, // 138
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12, 0, 0}, // 139
    {GL_COMPRESSED_RGBA_ASTC_12x12, 0, 0}, // 140
    {0, 0, 0}, // 141
    {kCellPackedDepthStencil, kCellPackedDepthStencilSource, kCellPackedDepthStencilType}, // 142
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}, // 143
    {0, 0, 0}, // 144
    {GL_COMPRESSED_RGBA_ASTC_4x4, 0, 0}, // 145
    {GL_COMPRESSED_RGBA_ASTC_5x5, 0, 0}, // 146
    {GL_COMPRESSED_RGBA_ASTC_6x6, 0, 0}, // 147
    {GL_COMPRESSED_RGBA_ASTC_8x8, 0, 0}, // 148
    {GL_COMPRESSED_RGBA_ASTC_10x10, 0, 0}, // 149
    {GL_COMPRESSED_RGBA_ASTC_12x12, 0, 0}, // 150
    };
}

namespace gl
{
// Types 0 and 2 both become GL_TRIANGLES, so GL reads the indices of either three at a time.
// GL_POINTS is 0, so type 5 and a type outside the table give the same answer.
uint32_t GetTopology(int32_t primitiveType)
{
    static const uint32_t kTable[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_LINES, GL_LINE_STRIP, GL_POINTS};
    return Lookup(kTable, primitiveType);
}

// The entries follow ShaderStage's numbering, with compute last. A stage inserted there needs its
// entry at the same place here, or every later stage gets its neighbour's enum.
uint32_t GetShaderStage(ShaderStage stage)
{
    static const uint32_t kTable[] = {GL_VERTEX_SHADER, GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER,
                                      GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER};
    return Lookup(kTable, stage);
}

// Factor 0 is GL_ZERO, whose value is 0, so a factor outside the table also blends as zero.
uint32_t GetBlendFactor(int32_t factor)
{
    static const uint32_t kTable[] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                                      GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                      GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA};
    return Lookup(kTable, factor);
}

// Operations 0 to 4 are the ordinary equations, 5 to 20 are logic operations, and 21 to 35 are the
// advanced equations of KHR_blend_equation_advanced. Nothing here checks that the context has that
// extension.
uint32_t GetBlendEquation(int32_t operation)
{
    static const uint32_t kTable[] = {
        GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX,
        kGL_CLEAR, kGL_SET, kGL_COPY, kGL_COPY_INVERTED, kGL_NOOP, GL_INVERT, kGL_AND, kGL_NAND, kGL_OR, kGL_NOR,
        kGL_XOR, kGL_EQUIV, kGL_AND_REVERSE, kGL_AND_INVERTED, kGL_OR_REVERSE, kGL_OR_INVERTED,
        GL_MULTIPLY_KHR, GL_SCREEN_KHR, GL_OVERLAY_KHR, GL_DARKEN_KHR, GL_LIGHTEN_KHR, GL_COLORDODGE_KHR,
        GL_COLORBURN_KHR, GL_HARDLIGHT_KHR, GL_SOFTLIGHT_KHR, GL_DIFFERENCE_KHR, GL_EXCLUSION_KHR, GL_HSL_HUE_KHR,
        GL_HSL_SATURATION_KHR, GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR};
    // Catches an entry added or lost, though not two entries swapped.
    static_assert(sizeof(kTable) / sizeof(kTable[0]) == 36);
    return Lookup(kTable, operation);
}

// Both 0 and 8 give GL_ALWAYS, so a function left at 0 lets everything pass instead of turning
// into an invalid enum.
uint32_t GetCompareFunction(int32_t function)
{
    static const uint32_t kTable[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return Lookup(kTable, function);
}

// Operations 3 and 4 stop at the ends of the stencil range; 6 and 7 wrap around. With 8 bits,
// incrementing 255 gives 255 with the first kind and 0 with the second.
uint32_t GetStencilOperation(int32_t operation)
{
    static const uint32_t kTable[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return Lookup(kTable, operation);
}

// Mode 3 comes from an extension, and the answer is the same whether or not the context has it, so
// the caller has to know.
uint32_t GetWrap(int32_t wrapMode)
{
    static const uint32_t kTable[] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, kGL_MIRROR_CLAMP_TO_EDGE};
    return Lookup(kTable, wrapMode);
}

// Filter 2 maps to plain linear like filter 1: a magnified texture is read from a single level,
// and GL has no mipmap filter for it. The two differ only in GetFilterMin.
uint32_t GetFilterMag(int32_t filterMode)
{
    static const uint32_t kTable[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
    return Lookup(kTable, filterMode);
}

// A texture without mipmaps must not get a mipmap filter, or GL treats it as incomplete and it
// samples as black. With mipmaps, filter 1 is linear within the nearest level and filter 2 also
// blends between two levels; without them both are GL_LINEAR.
uint32_t GetFilterMin(int32_t filterMode, bool hasMipMaps)
{
    static const uint32_t kPlain[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
    static const uint32_t kMipmapped[] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
    return hasMipMaps ? Lookup(kMipmapped, filterMode) : Lookup(kPlain, filterMode);
}

// Has no mipmapped variant because external textures have a single level and accept only
// GL_NEAREST and GL_LINEAR for minification.
uint32_t GetFilterMinExternal(int32_t filterMode)
{
    static const uint32_t kTable[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
    return Lookup(kTable, filterMode);
}

// The level is not checked here. Copy, uniform and transform feedback targets need OpenGL ES 3.0;
// indirect, storage and atomic counter targets need 3.1.
uint32_t GetBufferTarget(BufferTarget target)
{
    static const uint32_t kTable[] = {GL_ELEMENT_ARRAY_BUFFER, GL_ARRAY_BUFFER, GL_COPY_WRITE_BUFFER, GL_COPY_READ_BUFFER,
                                      GL_DISPATCH_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER, GL_UNIFORM_BUFFER,
                                      GL_TRANSFORM_FEEDBACK_BUFFER, GL_SHADER_STORAGE_BUFFER, GL_ATOMIC_COUNTER_BUFFER};
    return Lookup(kTable, target);
}

// Some of these capabilities exist only in desktop GL or in extensions. The enum is returned all
// the same, and glEnable raises GL_INVALID_ENUM where the context lacks it, so callers check the
// capabilities first.
uint32_t GetEnable(EnabledCap cap)
{
    static const uint32_t kTable[] = {GL_BLEND, GL_CULL_FACE, GL_DEBUG_OUTPUT, GL_DEBUG_OUTPUT_SYNCHRONOUS, GL_DEPTH_TEST,
                                      GL_DITHER, kGL_FRAMEBUFFER_SRGB, kGL_LINE_SMOOTH, kGL_MULTISAMPLE,
                                      GL_POLYGON_OFFSET_FILL, kGL_POLYGON_OFFSET_LINE, GL_RASTERIZER_DISCARD,
                                      GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SCISSOR_TEST, GL_STENCIL_TEST,
                                      kGL_TEXTURE_CUBE_MAP_SEAMLESS, kGL_PROGRAM_POINT_SIZE, kGL_DEPTH_CLAMP};
    // A capability added to the enum without an entry here stops the build.
    static_assert(sizeof(kTable) / sizeof(kTable[0]) == kEnabledCapCount);
    return Lookup(kTable, cap);
}

// The results are mask bits, as glClear takes them. Type 3 joins depth and stencil, 0x100 | 0x400
// = 0x500, so that one call covers both.
uint32_t GetFramebufferType(FramebufferType type)
{
    static const uint32_t kTable[] = {GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT,
                                      GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT};
    return Lookup(kTable, type);
}

// Values 0 and 1 read from nothing, as GL_NONE is 0. From 3 on the value is 3 plus the attachment
// number, so 5 is GL_COLOR_ATTACHMENT2 and 10 is the last, attachment 7.
uint32_t GetFramebufferRead(FramebufferRead read)
{
    static const uint32_t kTable[] = {0, 0, GL_BACK, GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                      GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4, GL_COLOR_ATTACHMENT5,
                                      GL_COLOR_ATTACHMENT6, GL_COLOR_ATTACHMENT7};
    return Lookup(kTable, read);
}

// The results are bits, so several types can be joined with | for one glMemoryBarrier call. A type
// outside the table gives 0 and adds nothing.
uint32_t GetMemoryBarrierBits(MemoryBarrierType type)
{
    static const uint32_t kTable[] = {
        GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, GL_ELEMENT_ARRAY_BARRIER_BIT, GL_UNIFORM_BARRIER_BIT,
        GL_TEXTURE_FETCH_BARRIER_BIT, GL_SHADER_IMAGE_ACCESS_BARRIER_BIT, GL_COMMAND_BARRIER_BIT,
        kGL_PIXEL_BUFFER_BARRIER_BIT, GL_TEXTURE_UPDATE_BARRIER_BIT, GL_BUFFER_UPDATE_BARRIER_BIT,
        GL_FRAMEBUFFER_BARRIER_BIT, GL_TRANSFORM_FEEDBACK_BARRIER_BIT, GL_ATOMIC_COUNTER_BARRIER_BIT,
        GL_SHADER_STORAGE_BARRIER_BIT};
    static_assert(sizeof(kTable) / sizeof(kTable[0]) == kMemoryBarrierTypeCount);
    return Lookup(kTable, type);
}

// Values 0 to 3 pick a channel, 4 and 5 a constant. GL_ZERO is 0, so a value outside the table
// also reads as constant zero.
uint32_t GetSwizzle(int32_t swizzle)
{
    static const uint32_t kTable[] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE};
    return Lookup(kTable, swizzle);
}

// With 0 the sampler returns the stored sRGB values untouched; with 1 GL converts them to linear
// first. Both enums belong to the sRGB decode extension.
uint32_t GetSRGBDecode(int32_t colorSpace)
{
    static const uint32_t kTable[] = {GL_SKIP_DECODE_EXT, GL_DECODE_EXT};
    return Lookup(kTable, colorSpace);
}
}

// The zeros matter beyond tidiness: Init never sets m_ExtraTargetCount, and a format asked for
// before Init must show no internal format and no flags.
TranslateGLES::TranslateGLES()
    : m_FramebufferTargets{}, m_ExtraTargets{}, m_ExtraTargetCount{}, m_Formats{}, m_VertexFormats{}, m_ObjectTypes{}
{
}

// Leaves the added texture targets alone, so they survive a second call. The rest is written anew
// from the arguments.
void TranslateGLES::Init(const GraphicsCapsGLES& caps, bool hasSRGBReadWrite, GfxDeviceLevelGL level)
{
    InitFormat(caps, hasSRGBReadWrite, level);
    InitVertexType(level);
    // The order is that of gl::ObjectType, by which ObjectType looks them up.
    const uint32_t objectTypes[gl::kObjectTypeCount] = {
        GL_BUFFER_OBJECT_EXT, GL_SHADER_OBJECT_EXT, GL_PROGRAM_OBJECT_EXT, GL_VERTEX_ARRAY_OBJECT_EXT,
        GL_QUERY_OBJECT_EXT, GL_TRANSFORM_FEEDBACK, GL_SAMPLER, GL_TEXTURE, GL_RENDERBUFFER, GL_FRAMEBUFFER};
    for (int i = 0; i < gl::kObjectTypeCount; ++i)
        m_ObjectTypes[i] = objectTypes[i];
    // Without separate binding points both directions become GL_FRAMEBUFFER, and binding for one
    // then replaces the binding for the other.
    m_FramebufferTargets[gl::kDrawFramebuffer] = caps.hasReadDrawFramebuffer ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    m_FramebufferTargets[gl::kReadFramebuffer] = caps.hasReadDrawFramebuffer ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER;
}

// Builds one descriptor per format in two passes: resolve turns each cell into the enum this
// context takes, then the loop applies the exceptions that hang on the format's number. The
// blue-first exception comes last because it overrides both the formats and the immutability
// settled before it.
void TranslateGLES::InitFormat(const GraphicsCapsGLES& caps, bool hasSRGBReadWrite, GfxDeviceLevelGL level)
{
    const bool es2 = level == kGfxLevelES2;
    const bool storage = caps.hasTextureStorage;
    const bool oldSRGB = es2 && !storage; // the sRGB extension's unsized formats
    const uint32_t depth16 = caps.hasNvDepthNonlinear ? GL_DEPTH_COMPONENT16_NONLINEAR_NV : GL_DEPTH_COMPONENT16;
    // Falls back to 16 bits, non-linear where that is in use. The type below tests the same
    // capability, because GL rejects a depth type that does not fit the internal format: without
    // 24-bit depth, both format 91's internal format and its type are the 16-bit ones.
    const uint32_t depth24 = caps.hasDepth24 ? GL_DEPTH_COMPONENT24 : depth16;
    const uint32_t depth24Type = caps.hasDepth24 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    uint32_t bgraInternal;
    // Blue-first storage where the context has it, ahead of red-first
    // storage behind a swizzle: GL then samples, reads back and copies the
    // texels right by itself, and a copy onto a blue-first surface (the
    // camera image onto the screen) stays a memory copy. Its internal
    // format is unsized, so such a texture is not immutable storage.
    const bool nativeBGRA = caps.hasTextureFormatBGRA8888 && !IsGfxLevelCore(level);
    // With swizzles the texels are stored as they come, under red-first names, and the swizzle
    // puts red and blue right when sampling. ES 2.0 without texture storage takes only unsized
    // internal formats, hence GL_RGBA there.
    if (caps.hasTextureSwizzle)
        bgraInternal = es2 && !storage ? GL_RGBA : GL_RGBA8;
    else if (IsGfxLevelCore(level))
        bgraInternal = GL_RGBA8;
    else
        bgraInternal = storage ? GL_BGRA8_EXT : GL_BGRA_EXT;

    // Anything that is not a cell, 0 included, comes back unchanged, so all three columns of every
    // row can go through it.
    auto resolve = [&](uint32_t cell) -> uint32_t {
        switch (cell)
        {
            case kCellSRGB: return oldSRGB ? GL_SRGB_EXT : GL_SRGB8;
            case kCellSRGBA: return oldSRGB ? GL_SRGB_ALPHA_EXT : GL_SRGB8_ALPHA8;
            // The ES 2.0 sRGB extension wants the external format equal to the unsized internal
            // one. With sized formats the external format is plain GL_RGB or GL_RGBA.
            case kCellSRGBSource: return oldSRGB && hasSRGBReadWrite ? GL_SRGB_EXT : GL_RGB;
            case kCellSRGBASource: return oldSRGB && hasSRGBReadWrite ? GL_SRGB_ALPHA_EXT : GL_RGBA;
            // Depends on red and RG textures, while the swizzled pair further down depends on
            // swizzles. Rows 5 and 53 can therefore be stored differently on the same context.
            case kCellR8OrLuminance: return caps.hasTextureRG ? GL_R8 : GL_LUMINANCE;
            case kCellRedOrLuminance: return caps.hasTextureRG ? GL_RED : GL_LUMINANCE;
            // The extension's enum and the core one have different values, so each level needs its
            // own.
            case kCellHalfType: return es2 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT;
            // Alpha kept in the red channel needs a swizzle to be read back as alpha. Without
            // swizzles the unsized GL_ALPHA does it directly.
            case kCellR8OrAlpha: return caps.hasTextureSwizzle ? GL_R8 : GL_ALPHA;
            // Luminance is unsized and cannot have immutable storage: where
            // swizzles exist it is stored as red and read through a swizzle.
            case kCellR8OrLuminanceSwizzled: return caps.hasTextureSwizzle ? GL_R8 : GL_LUMINANCE;
            case kCellRedOrLuminanceSwizzled: return caps.hasTextureSwizzle ? GL_RED : GL_LUMINANCE;
            case kCellRedOrAlpha: return caps.hasTextureSwizzle ? GL_RED : GL_ALPHA;
            // Has to agree with bgraInternal: with swizzles the bytes are uploaded as if red came
            // first, otherwise GL is told that they start with blue.
            case kCellBGRASource: return caps.hasTextureSwizzle ? GL_RGBA : GL_BGRA_EXT;
            case kCellBGRAInternal: return bgraInternal;
            case kCellDepth16: return depth16;
            case kCellDepth24: return depth24;
            case kCellDepth24Type: return depth24Type;
            // Without packed depth-stencil the format becomes depth only, with no stencil bits.
            // All three cells test the same capability, so the internal format, source and type
            // change together; lacking 24-bit depth too, they end up as 16-bit depth.
            case kCellPackedDepthStencil: return caps.hasPackedDepthStencil ? GL_DEPTH24_STENCIL8 : depth24;
            case kCellPackedDepthStencilSource: return caps.hasPackedDepthStencil ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT;
            case kCellPackedDepthStencilType: return caps.hasPackedDepthStencil ? GL_UNSIGNED_INT_24_8 : depth24Type;
            // ETC2 decoders read ETC1 data unchanged, so from ES 3.0 on the same blocks go up
            // under the ETC2 name. ES 2.0 needs the extension's own enum.
            case kCellETC1OrETC2: return es2 ? GL_ETC1_RGB8_OES : GL_COMPRESSED_RGB8_ETC2;
            default: return cell;
        }
    };

    for (int32_t format = 0; format < kGraphicsFormatCount; ++format)
    {
        const FormatCells& cells = kFormatCells[format];
        FormatDesc& desc = m_Formats[format];
        desc.internalFormat = resolve(cells.internalFormat);
        desc.externalFormat = resolve(cells.externalFormat);
        desc.type = resolve(cells.type);
        // OpenGL ES 2.0 takes half and float texels only in unsized formats
        // (the extensions that add them define no sized internal format);
        // immutable storage brings the sized ones.
        if (oldSRGB && ((format >= 45 && format <= 52) || format == 89))
            desc.internalFormat = desc.externalFormat;
        // Starts from what the context can do; the tests below only ever take the flag away.
        bool immutable = storage;
        // Without swizzles these two are stored as luminance and alpha, which are unsized, and
        // glTexStorage2D takes only sized formats.
        if (format == 53 || format == 54)
            immutable = immutable && caps.hasTextureSwizzle;
        // Covers the S3TC rows. Clearing the flag also keeps these formats from being created off
        // the device thread, since ThreadedTexturesGLES asks for it.
        if (format >= 96 && format <= 101 && caps.isVivante)
            immutable = false;
        // Only linear BGRA8 has a blue-first internal format; the others
        // that share its cells keep theirs.
        const bool blueFirst = nativeBGRA && format == kFormatBGRA8_UNorm;
        // Replaces whatever resolve gave. Internal and external format must be the same here, as
        // the BGRA extension defines the unsized pair.
        if (blueFirst)
        {
            desc.internalFormat = GL_BGRA_EXT;
            desc.externalFormat = GL_BGRA_EXT;
            immutable = false;
        }
        // The test for 0 keeps rows without a GL format, such as 77, from claiming immutable
        // storage on a context that has it.
        desc.flags = (immutable && desc.internalFormat != 0 ? uint32_t(kFormatImmutableStorage) : 0u) |
                     (blueFirst ? uint32_t(kFormatStoredBlueFirst) : 0u);
    }
}

void TranslateGLES::InitVertexType(GfxDeviceLevelGL level)
{
    const bool es2 = level == kGfxLevelES2;
    // Integer formats are fed to ES 2.0 as unnormalised floats: it has no
    // integer attributes.
    const uint32_t integer = es2 ? 0u : uint32_t(kVertexInteger);
    // The row number is the vertex format's value. Rows 2 to 5 and 6 to 9 have the same types and
    // differ only in the flag: a byte of 255 reaches the shader as 1.0 from row 2, but as 255 from
    // row 6, or as 255.0 on ES 2.0.
    const VertexFormatDesc table[kVertexFormatCount] = {
        {GL_FLOAT, 0},
        {es2 ? uint32_t(GL_HALF_FLOAT_OES) : uint32_t(GL_HALF_FLOAT), 0},
        {GL_UNSIGNED_BYTE, kVertexNormalized},
        {GL_BYTE, kVertexNormalized},
        {GL_UNSIGNED_SHORT, kVertexNormalized},
        {GL_SHORT, kVertexNormalized},
        {GL_UNSIGNED_BYTE, integer},
        {GL_BYTE, integer},
        {GL_UNSIGNED_SHORT, integer},
        {GL_SHORT, integer},
        {GL_UNSIGNED_INT, integer},
        {GL_INT, integer}};
    for (int i = 0; i < kVertexFormatCount; ++i)
        m_VertexFormats[i] = table[i];
}

// A format out of range gets row 0, which is all zeros before and after Init, so callers can test
// the flags or the internal format without checking the range first.
const TranslateGLES::FormatDesc& TranslateGLES::GetFormatDesc(int32_t graphicsFormat) const
{
    if (graphicsFormat < 0 || graphicsFormat >= kGraphicsFormatCount)
        return m_Formats[0];
    return m_Formats[graphicsFormat];
}

const TranslateGLES::VertexFormatDesc& TranslateGLES::GetVertexFormatDesc(int32_t vertexFormat) const
{
    // Row 0 cannot stand for "none" here as it does for texture formats, because vertex format 0
    // is a real one, GL_FLOAT.
    static const VertexFormatDesc kNone = {0, 0};
    if (vertexFormat < 0 || vertexFormat >= kVertexFormatCount)
        return kNone;
    return m_VertexFormats[vertexFormat];
}

// Gives 0 before Init and for a type outside the table.
uint32_t TranslateGLES::ObjectType(gl::ObjectType type) const
{
    return Lookup(m_ObjectTypes, type);
}

// The answer depends on the context: both targets are GL_FRAMEBUFFER where reading and drawing
// cannot be bound apart.
uint32_t TranslateGLES::FramebufferTarget(gl::FramebufferTarget target) const
{
    return Lookup(m_FramebufferTargets, target);
}

namespace
{
    // One target per dimension, at slot dimension - kTexDimFirst. SamplerTypeDimension and
    // GetTextureTargetDimension write the same slots as bare offsets, such as + 3 for 2D arrays,
    // so a change of order has to be made there too.
    const uint32_t kDefaultTargets[kTexDimCount] = {GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP,
                                                    GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BUFFER};

    // Takes the type GL reports for a sampler uniform and keeps only its dimension. Float, integer
    // and shadow samplers fall together, and multisampled 2D counts as 2D. A type not listed gives
    // -1.
    int32_t SamplerTypeDimension(uint32_t samplerType)
    {
        switch (samplerType)
        {
            case GL_SAMPLER_2D: case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_2D_MULTISAMPLE: case GL_INT_SAMPLER_2D:
            case GL_INT_SAMPLER_2D_MULTISAMPLE: case GL_UNSIGNED_INT_SAMPLER_2D:
            case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
                return kTexDimFirst + 0;
            case GL_SAMPLER_3D: case GL_INT_SAMPLER_3D: case GL_UNSIGNED_INT_SAMPLER_3D:
                return kTexDimFirst + 1;
            case GL_SAMPLER_CUBE: case GL_SAMPLER_CUBE_SHADOW: case GL_INT_SAMPLER_CUBE:
            case GL_UNSIGNED_INT_SAMPLER_CUBE:
                return kTexDimFirst + 2;
            case GL_SAMPLER_2D_ARRAY:
                return kTexDimFirst + 3;
            case GL_SAMPLER_CUBE_MAP_ARRAY:
                return kTexDimFirst + 4;
            case GL_SAMPLER_BUFFER: case GL_INT_SAMPLER_BUFFER: case GL_UNSIGNED_INT_SAMPLER_BUFFER:
                return kTexDimFirst + 5;
            default:
                return -1;
        }
    }
}

// Index 0 is the default target and 1 onwards are the added ones, in the order they were added.
// With one target added to a dimension, index 1 finds it and index 2 gives 0, as do a negative
// index and an unknown dimension.
uint32_t TranslateGLES::GetTextureTarget(int32_t dimension, int32_t index) const
{
    const int32_t slot = dimension - kTexDimFirst;
    if (slot < 0 || slot >= kTexDimCount || index < 0)
        return 0;
    if (index == 0)
        return kDefaultTargets[slot];
    return index <= m_ExtraTargetCount[slot] ? m_ExtraTargets[slot][index - 1] : 0;
}

// The default target counts as one, so every index below the result is valid for GetTextureTarget.
// An unknown dimension has none.
int32_t TranslateGLES::GetTextureTargetCount(int32_t dimension) const
{
    const int32_t slot = dimension - kTexDimFirst;
    if (slot < 0 || slot >= kTexDimCount)
        return 0;
    return m_ExtraTargetCount[slot] + 1;
}

// Refuses 0, because GetTextureTarget uses it for "no such target". A slot takes at most
// kMaxExtraTargets; after that the call returns false and changes nothing. Duplicates are not
// looked for, so adding a target twice uses up two places.
bool TranslateGLES::AddTextureTarget(int32_t dimension, uint32_t target)
{
    const int32_t slot = dimension - kTexDimFirst;
    if (slot < 0 || slot >= kTexDimCount || m_ExtraTargetCount[slot] >= kMaxExtraTargets || target == 0)
        return false;
    m_ExtraTargets[slot][m_ExtraTargetCount[slot]++] = target;
    return true;
}

// The reverse of GetTextureTarget, which also accepts sampler types: GL gives targets and sampler
// types different values, so one argument can carry either.
int32_t TranslateGLES::GetTextureTargetDimension(uint32_t target) const
{
    // The multisampled targets are in no table, so they are answered first, under the dimension of
    // their plain form.
    if (target == GL_TEXTURE_2D_MULTISAMPLE)
        return kTexDimFirst + 0;
    if (target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
        return kTexDimFirst + 3;
    for (int32_t slot = 0; slot < kTexDimCount; ++slot)
    {
        if (kDefaultTargets[slot] == target)
            return kTexDimFirst + slot;
        for (int32_t i = 0; i < m_ExtraTargetCount[slot]; ++i)
            if (m_ExtraTargets[slot][i] == target)
                return kTexDimFirst + slot;
    }
    // Neither a default nor an added target, so it may be a sampler type; if not, the result is
    // -1.
    return SamplerTypeDimension(target);
}
