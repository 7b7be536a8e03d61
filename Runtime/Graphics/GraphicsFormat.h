/*
 * One macro list gives each pixel format its name and fixed number, and the GraphicsFormat
 * enumeration is generated from it. The range constants after it rely on related formats having
 * neighbouring numbers, so a family can be tested with two comparisons. The channel selectors and
 * property flags are the vocabulary for describing a single layout: a selector is one value out of
 * six, while flags are single bits meant to be combined.
 */
#pragma once
// Every pixel layout the engine knows, as one 32-bit enumeration, with the
// small value types that describe a layout. Deliberately light (no engine
// includes) so the graphics device interface and the texture code can both
// name formats without pulling in the format table; the queries over the
// table live in Runtime/Graphics/Format.h.
#include <cstdint>

// X(name, value): every GraphicsFormat in order. The list also feeds the
// tests that check each identifier against its display name.
#define TAVRIN_GRAPHICS_FORMATS(X) \
    X(None, 0) X(R8_SRGB, 1) X(RG8_SRGB, 2) X(RGB8_SRGB, 3) X(RGBA8_SRGB, 4) \
    X(R8_UNorm, 5) X(RG8_UNorm, 6) X(RGB8_UNorm, 7) X(RGBA8_UNorm, 8) \
    X(R8_SNorm, 9) X(RG8_SNorm, 10) X(RGB8_SNorm, 11) X(RGBA8_SNorm, 12) \
    X(R8_UInt, 13) X(RG8_UInt, 14) X(RGB8_UInt, 15) X(RGBA8_UInt, 16) \
    X(R8_SInt, 17) X(RG8_SInt, 18) X(RGB8_SInt, 19) X(RGBA8_SInt, 20) \
    X(R16_UNorm, 21) X(RG16_UNorm, 22) X(RGB16_UNorm, 23) X(RGBA16_UNorm, 24) \
    X(R16_SNorm, 25) X(RG16_SNorm, 26) X(RGB16_SNorm, 27) X(RGBA16_SNorm, 28) \
    X(R16_UInt, 29) X(RG16_UInt, 30) X(RGB16_UInt, 31) X(RGBA16_UInt, 32) \
    X(R16_SInt, 33) X(RG16_SInt, 34) X(RGB16_SInt, 35) X(RGBA16_SInt, 36) \
    X(R32_UInt, 37) X(RG32_UInt, 38) X(RGB32_UInt, 39) X(RGBA32_UInt, 40) \
    X(R32_SInt, 41) X(RG32_SInt, 42) X(RGB32_SInt, 43) X(RGBA32_SInt, 44) \
    X(R16_SFloat, 45) X(RG16_SFloat, 46) X(RGB16_SFloat, 47) X(RGBA16_SFloat, 48) \
    X(R32_SFloat, 49) X(RG32_SFloat, 50) X(RGB32_SFloat, 51) X(RGBA32_SFloat, 52) \
    X(Luminance8_UNorm, 53) X(Alpha8_UNorm, 54) X(Alpha16_UNorm, 55) \
    X(BGR8_SRGB, 56) X(BGRA8_SRGB, 57) X(BGR8_UNorm, 58) X(BGRA8_UNorm, 59) \
    X(BGR8_SNorm, 60) X(BGRA8_SNorm, 61) X(BGR8_UInt, 62) X(BGRA8_UInt, 63) \
    X(BGR8_SInt, 64) X(BGRA8_SInt, 65) \
    X(RGBA4_UNorm, 66) X(BGRA4_UNorm, 67) X(R5G6B5_UNorm, 68) X(B5G6R5_UNorm, 69) \
    X(RGB5A1_UNorm, 70) X(BGR5A1_UNorm, 71) X(A1RGB5_UNorm, 72) \
    X(RGB9E5_UFloat, 73) X(RG11B10_UFloat, 74) \
    X(RGB10A2_UNorm, 75) X(RGB10A2_UInt, 76) X(RGB10A2_SInt, 77) \
    X(BGR10A2_UNorm, 78) X(BGR10A2_UInt, 79) X(BGR10A2_SInt, 80) \
    X(BGR10A2XR_SRGB, 81) X(BGR10A2XR_UNorm, 82) X(BGR10XR_SRGB, 83) X(BGR10XR_UNorm, 84) \
    X(BGRA10XR_SRGB, 85) X(BGRA10XR_UNorm, 86) \
    X(ARGB8_SRGB, 87) X(ARGB8_UNorm, 88) X(ARGB32_SFloat, 89) \
    X(D16_UNorm, 90) X(D24_UNorm, 91) X(D24_UNorm_S8_UInt, 92) X(D32_SFloat, 93) \
    X(D32_SFloat_S8_UInt, 94) X(S8_UInt, 95) \
    X(RGB_DXT1_SRGB, 96) X(RGB_DXT1_UNorm, 97) X(RGBA_DXT3_SRGB, 98) X(RGBA_DXT3_UNorm, 99) \
    X(RGBA_DXT5_SRGB, 100) X(RGBA_DXT5_UNorm, 101) X(R_BC4_UNorm, 102) X(R_BC4_SNorm, 103) \
    X(RG_BC5_UNorm, 104) X(RG_BC5_SNorm, 105) X(RGB_BC6H_UFloat, 106) X(RGB_BC6H_SFloat, 107) \
    X(RGBA_BC7_SRGB, 108) X(RGBA_BC7_UNorm, 109) \
    X(RGB_PVRTC_2BPP_SRGB, 110) X(RGB_PVRTC_2BPP_UNorm, 111) X(RGB_PVRTC_4BPP_SRGB, 112) \
    X(RGB_PVRTC_4BPP_UNorm, 113) X(RGBA_PVRTC_2BPP_SRGB, 114) X(RGBA_PVRTC_2BPP_UNorm, 115) \
    X(RGBA_PVRTC_4BPP_SRGB, 116) X(RGBA_PVRTC_4BPP_UNorm, 117) \
    X(RGB_ETC_UNorm, 118) X(RGB_ETC2_SRGB, 119) X(RGB_ETC2_UNorm, 120) \
    X(RGBA_ETC2_punchthrough_SRGB, 121) X(RGBA_ETC2_punchthrough_UNorm, 122) \
    X(RGBA_ETC2_SRGB, 123) X(RGBA_ETC2_UNorm, 124) \
    X(R_EAC_UNorm, 125) X(R_EAC_SNorm, 126) X(RG_EAC_UNorm, 127) X(RG_EAC_SNorm, 128) \
    X(RGBA_ASTC4X4_SRGB, 129) X(RGBA_ASTC4X4_UNorm, 130) X(RGBA_ASTC5X5_SRGB, 131) \
    X(RGBA_ASTC5X5_UNorm, 132) X(RGBA_ASTC6X6_SRGB, 133) X(RGBA_ASTC6X6_UNorm, 134) \
    X(RGBA_ASTC8X8_SRGB, 135) X(RGBA_ASTC8X8_UNorm, 136) X(RGBA_ASTC10X10_SRGB, 137) \
    X(RGBA_ASTC10X10_UNorm, 138) X(RGBA_ASTC12X12_SRGB, 139) X(RGBA_ASTC12X12_UNorm, 140) \
    X(YUV, 141) X(DepthAuto, 142) X(ShadowAuto, 143) X(VideoAuto, 144) \
    X(RGBA_ASTC4X4_UFloat, 145) X(RGBA_ASTC5X5_UFloat, 146) X(RGBA_ASTC6X6_UFloat, 147) \
    X(RGBA_ASTC8X8_UFloat, 148) X(RGBA_ASTC10X10_UFloat, 149) X(RGBA_ASTC12X12_UFloat, 150)

// The fixed int32_t type lets a variable hold any 32-bit number, including ones that name no
// format, so a number from outside needs a check against 0 and kGraphicsFormatCount before it is
// used as an index.
enum GraphicsFormat : int32_t
{
// Turns each list entry into an enumerator: X(R8_UNorm, 5) becomes kFormatR8_UNorm = 5. The helper
// macro is undefined right after use so that it does not leak into including files.
#define TAVRIN_GRAPHICS_FORMAT_ENUM(name, value) kFormat##name = value,
    TAVRIN_GRAPHICS_FORMATS(TAVRIN_GRAPHICS_FORMAT_ENUM)
#undef TAVRIN_GRAPHICS_FORMAT_ENUM
    kGraphicsFormatLast = kFormatRGBA_ASTC12X12_UFloat,
    // The numbers run from 0 to 150 without gaps, so the count is 151 and fits as the size of a
    // table indexed by format. A format added at the end must also become kGraphicsFormatLast, or
    // the count will leave it out.
    kGraphicsFormatCount = kGraphicsFormatLast + 1,
};

// Ranges that code tests by number.
constexpr int32_t kFormatPVRTCFirst = kFormatRGB_PVRTC_2BPP_SRGB, kFormatPVRTCLast = kFormatRGBA_PVRTC_4BPP_UNorm;
// Runs from 118 to 128 and takes in the EAC formats as well as ETC and ETC2.
constexpr int32_t kFormatETCFirst = kFormatRGB_ETC_UNorm, kFormatETCLast = kFormatRG_EAC_SNorm;
// Covers 129 to 140, where sRGB and UNorm alternate for each block size.
constexpr int32_t kFormatASTCLDRFirst = kFormatRGBA_ASTC4X4_SRGB, kFormatASTCLDRLast = kFormatRGBA_ASTC12X12_UNorm;
// Covers 145 to 150. Numbers 141 to 144 (YUV and the Auto formats) lie between the two ASTC
// ranges, so a test for any ASTC format has to check both ranges instead of spanning them.
constexpr int32_t kFormatASTCHDRFirst = kFormatRGBA_ASTC4X4_UFloat, kFormatASTCHDRLast = kFormatRGBA_ASTC12X12_UFloat;

// One channel selector of a layout, in the order its name spells them.
enum FormatSwizzle : uint32_t
{
    // Selectors 0 to 3 name a stored channel and double as its index.
    kFormatSwizzleR = 0,
    kFormatSwizzleG = 1,
    kFormatSwizzleB = 2,
    kFormatSwizzleA = 3,
    // From here on a selector stands for a constant, not a channel, so it must be ruled out before
    // the value is used as a channel index. The largest selector, 5, needs three bits.
    kFormatSwizzleZero = 4,
    kFormatSwizzleOne = 5,
};

// Each flag has its own bit, so a layout's properties are joined with | and tested with &. For
// example, sRGB, normalised and unsigned together are 4 + 8 + 16 = 28.
enum FormatFlags : uint32_t
{
    kFormatPropertyCompressedBit = 1u << 0,
    kFormatPropertyPackedBit = 1u << 1,
    kFormatPropertySRGBBit = 1u << 2,
    kFormatPropertyNormalizedBit = 1u << 3,
    // Unsigned and signed are separate bits, not opposites: a clear bit here does not by itself
    // mean signed.
    kFormatPropertyUnsignedBit = 1u << 4,
    kFormatPropertySignedBit = 1u << 5,
    kFormatPropertyIntegerBit = 1u << 6,
    kFormatPropertyIEEE754Bit = 1u << 7,
    // Depth and stencil are separate too. A mask of both is 256 + 512 = 768: a non-zero & means at
    // least one is present, and a result equal to 768 means both.
    kFormatPropertyDepthBit = 1u << 8,
    kFormatPropertyStencilBit = 1u << 9,
    kFormatPropertyBlockSizeIsMinMipBit = 1u << 10,
    // Bit 11 has no name here, so the values step from 1024 to 4096. Keep the explicit shifts when
    // adding a flag, since counting on from the previous one would give a different bit.
    kFormatPropertyAlphaTestBit = 1u << 12,
    kFormatPropertyExtendedRangeBit = 1u << 13,
};
