/*
 * Usage masks are built in two steps: FillFormatFeatures boils the context's level, capability
 * record and extension bits down to a set of switches, and GetFormatUsage turns a format number
 * and those switches into a mask. Regularly numbered formats have their numeric class and channel
 * count computed and passed to a helper per component type; the irregular ones go through a
 * switch. The helpers read only their arguments, so the switches must be filled first. Sparse and
 * load-store bits are added last, on top of a finished mask.
 */
#include "Runtime/GfxDevice/opengles/FormatUsageGLES.h"

#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"

#include <cstring>

namespace
{
    // Integer formats are given single bits instead of these pairs, because GL neither filters nor
    // blends them.
    constexpr uint32_t kTexture = kUsageSample | kUsageLinear;
    constexpr uint32_t kTarget = kUsageRender | kUsageBlend;

    // Both arguments are evaluated whatever the condition, so nested calls such as
    // If(f.bgraSource, Color8(...)) rely on the helpers having no side effects.
    uint32_t If(bool condition, uint32_t bits) { return condition ? bits : 0u; }

    // 8-bit colour with n channels (1 to 4) in a numeric class.
    enum NumericClass { kSRGB, kUNorm, kSNorm, kUInt, kSInt };
    // Three channels keep the render bits only in the kUNorm class. In the kSRGB class only four
    // channels have them.
    uint32_t Color8(NumericClass numeric, int channels, const FormatFeaturesGLES& f)
    {
        const bool small = channels <= 2;
        switch (numeric)
        {
            // One- and two-channel sRGB each hang on their own extension; f.textureRG is not asked
            // here, unlike for kUNorm.
            case kSRGB:
                if (channels == 1)
                    return If(f.sRGBR8, kTexture);
                if (channels == 2)
                    return If(f.sRGBRG8, kTexture);
                if (channels == 3)
                    return If(f.sRGB8, kTexture);
                return If(f.sRGB8, kTexture | kTarget);
            case kUNorm:
                if (small && !f.textureRG)
                    return 0;
                return kTexture | kTarget;
            case kSNorm:
                if (!f.snormTextures)
                    return 0;
                return kTexture | If(f.snormRender && channels != 3, kTarget);
            case kUInt:
            case kSInt:
                if (!f.integerTextures)
                    return 0;
                return kUsageSample | If(channels != 3, kUsageRender);
        }
        return 0;
    }

    // Channels run from 1 to 4 as in Color8. The kSRGB class has no 16-bit form and ends in the
    // default with 0. With norm16 on and snormRender off, a four-channel kSNorm format can be
    // sampled and filtered but not rendered to.
    uint32_t Color16(NumericClass numeric, int channels, const FormatFeaturesGLES& f)
    {
        switch (numeric)
        {
            case kUNorm:
                return If(f.norm16, kTexture | If(channels != 3, kTarget));
            case kSNorm:
                return If(f.norm16, kTexture | If(f.snormRender && channels != 3, kTarget));
            case kUInt:
            case kSInt:
                return If(f.integerTextures, kUsageSample | If(channels != 3, kUsageRender));
            default:
                return 0;
        }
    }

    uint32_t Half(int channels, const FormatFeaturesGLES& f)
    {
        if (!f.halfTextures || (channels <= 2 && !f.textureRG))
            return 0;
        // Three-channel half formats are never targets. One and two channels follow halfRenderRG,
        // four channels follow halfRender.
        const bool render = channels == 4 ? f.halfRender : channels <= 2 ? f.halfRenderRG : false;
        return kUsageSample | If(f.halfLinear, kUsageLinear) | If(render, kTarget);
    }

    uint32_t Float(int channels, const FormatFeaturesGLES& f)
    {
        if (!f.floatTextures || (channels <= 2 && !f.textureRG))
            return 0;
        // Rendering and blending are separate switches for full floats: with floatRender on and
        // floatBlend off the result has kUsageRender alone. The blend bit never appears without
        // the render bit.
        const bool render = f.floatRender && channels != 3;
        return kUsageSample | If(f.floatLinear, kUsageLinear) | If(render, kUsageRender) |
               If(render && f.floatBlend, kUsageBlend);
    }

    // The numbers follow the ranges in GetFormatUsage: 8 is kUNorm with four channels, 37 the
    // one-channel start of an integer run, 52 the four-channel float. Only one- and four-channel
    // formats are listed, so two- and three-channel ones answer false.
    bool IsLoadStoreFormat(int32_t format)
    {
        // The image formats every compute-capable OpenGL ES context has.
        switch (format)
        {
            case 8: case 12: case 16: case 20: case 32: case 36: case 37: case 40: case 41: case 44: case 48:
            case 49: case 52:
                return true;
            default:
                return false;
        }
    }
}

FormatFeaturesGLES FillFormatFeatures(const GraphicsCapsGLES& caps, bool hasDepthTexture, bool hasSparseTextures,
                                      const char* renderer)
{
    const GfxDeviceLevelGL level = caps.level;
    const bool ext = !caps.isClamped;
    const bool es2 = level == kGfxLevelES2;
    const bool es3 = IsGfxLevelES3(level);
    const bool desktop = IsGfxLevelCore(level);
    // On a clamped device both lambdas answer false for whatever they are asked, which leaves the
    // level, the capability record and the two bool parameters to decide.
    auto has = [ext](GLExt::ActualEnumType e) { return ext && HasExtension(e); };
    auto hasWeb = [ext](WebGLExt::ActualEnumType e) { return ext && HasExtension(e); };

    FormatFeaturesGLES f;
    f.sRGB8 = desktop || es3 || has(GLExt::kGL_EXT_sRGB);
    f.sRGBR8 = has(GLExt::kGL_EXT_texture_sRGB_R8);
    f.sRGBRG8 = has(GLExt::kGL_EXT_texture_sRGB_RG8);
    f.bgraSource = desktop || caps.hasTextureSwizzle || has(GLExt::kGL_EXT_texture_format_BGRA8888) ||
                   has(GLExt::kGL_APPLE_texture_format_BGRA8888) || has(GLExt::kGL_IMG_texture_format_BGRA8888);
    f.textureRG = caps.hasTextureRG;
    // "Not ES 2.0" covers desktop levels as well as ES 3.x, so these features need no extension
    // there.
    f.integerTextures = !es2;
    f.snormTextures = !es2;
    f.norm16 = (es3 && has(GLExt::kGL_EXT_texture_norm16)) || desktop;
    f.snormRender = has(GLExt::kGL_EXT_render_snorm) || desktop;
    f.halfTextures = !es2 || has(GLExt::kGL_OES_texture_half_float);
    f.floatTextures = !es2 || has(GLExt::kGL_OES_texture_float);
    f.halfLinear = (!desktop && has(GLExt::kGL_OES_texture_half_float_linear)) || desktop;
    f.floatLinear = has(GLExt::kGL_OES_texture_float_linear) || desktop;
    // The search text is a prefix of the model number, so a renderer such as "Adreno (TM) 330"
    // matches. On ES 2.0 such a GPU gets no half targets from the float colour-buffer extension,
    // though the half-float one still grants them. A null renderer skips the exception.
    const bool adreno3OnES2 = es2 && renderer != nullptr && std::strstr(renderer, "Adreno (TM) 3") != nullptr;
    f.halfRender = level == kGfxLevelES32 || desktop || has(GLExt::kGL_EXT_color_buffer_half_float) ||
                   (has(GLExt::kGL_EXT_color_buffer_float) && !adreno3OnES2);
    f.halfRenderRG = f.halfRender && caps.hasTextureRG;
    // The float colour-buffer extension makes sized float formats
    // renderable; OpenGL ES 2.0 stores floats unsized, so it does not count there.
    f.floatRender = level == kGfxLevelES32 || desktop || (!es2 && has(GLExt::kGL_EXT_color_buffer_float)) ||
                    hasWeb(WebGLExt::kWEBGL_color_buffer_float);
    f.floatBlend = has(GLExt::kGL_EXT_float_blend) || desktop;
    f.packedFloat = !es2 || has(GLExt::kGL_APPLE_texture_packed_float) || has(GLExt::kGL_NV_packed_float);
    f.rgb10a2 = !es2 || has(GLExt::kGL_EXT_texture_type_2_10_10_10_REV);
    f.rgb10a2Render = !es2;
    f.depthTexture = hasDepthTexture;
    f.depth24 = caps.hasDepth24;
    f.packedDepthStencil = caps.hasPackedDepthStencil;
    f.depth32F = !es2;

    // Compressed families; clamped, only those the level itself guarantees.
    const bool s3tc = has(GLExt::kGL_EXT_texture_compression_s3tc) ||
                      hasWeb(WebGLExt::kWEBGL_compressed_texture_s3tc) ||
                      hasWeb(WebGLExt::kWEBKIT_WEBGL_compressed_texture_s3tc);
    f.dxt = s3tc;
    f.dxtSRGB = (s3tc && has(GLExt::kGL_EXT_sRGB)) || has(GLExt::kGL_NV_sRGB_formats) ||
                (ext && caps.isIntelGpu && s3tc) || hasWeb(WebGLExt::kWEBGL_compressed_texture_s3tc_srgb);
    f.rgtc = has(GLExt::kGL_ARB_texture_compression_rgtc) || has(GLExt::kGL_EXT_texture_compression_rgtc);
    f.bptc = (level >= kGfxLevelCore42 && desktop) || has(GLExt::kGL_ARB_texture_compression_bptc);
    f.pvrtc = has(GLExt::kGL_IMG_texture_compression_pvrtc) || hasWeb(WebGLExt::kWEBGL_compressed_texture_pvrtc);
    f.pvrtcSRGB = f.pvrtc && has(GLExt::kGL_EXT_pvrtc_sRGB);
    f.etc1 = has(GLExt::kGL_OES_compressed_ETC1_RGB8_texture) || hasWeb(WebGLExt::kWEBGL_compressed_texture_etc1);
    // An AMD GPU keeps this false whatever the level or extensions say. Through etc1AsETC2 that
    // also removes format 118 above ES 2.0.
    f.etc2 = !caps.isAmdGpu && ((level >= kGfxLevelCore43) || es3 || has(GLExt::kGL_ARB_ES3_compatibility) ||
                                hasWeb(WebGLExt::kWEBGL_compressed_texture_es3));
    f.etc1AsETC2 = !es2;
    // These two levels include ASTC LDR themselves, so a clamped device keeps it there.
    f.astcLDR = level == kGfxLevelES31AEP || level == kGfxLevelES32 ||
                has(GLExt::kGL_KHR_texture_compression_astc_ldr) ||
                hasWeb(WebGLExt::kWEBGL_compressed_texture_astc_ldr);
    f.astcHDR = has(GLExt::kGL_KHR_texture_compression_astc_hdr);
    f.sparse = hasSparseTextures;
    f.loadStore = caps.hasImageLoadStore;
    return f;
}

// Formats 1 to 52 sit in regular runs and are computed; the rest are looked up. Zero and negative
// numbers miss every range and case and give 0.
uint32_t GetFormatUsage(int32_t format, const FormatFeaturesGLES& f)
{
    uint32_t usage = 0;
    if (format >= 1 && format <= 20)
    {
        const NumericClass classes[] = {kSRGB, kUNorm, kSNorm, kUInt, kSInt};
        // Each class has four consecutive numbers, one per channel count. Format 12 gives 11 / 4 =
        // 2, which is kSNorm, and 11 % 4 + 1 = 4 channels.
        usage = Color8(classes[(format - 1) / 4], (format - 1) % 4 + 1, f);
    }
    else if (format >= 21 && format <= 36)
    {
        const NumericClass classes[] = {kUNorm, kSNorm, kUInt, kSInt};
        // The same layout without an sRGB class: format 32 gives 11 / 4 = 2, which is kUInt here,
        // with four channels. The order of this array must match the numbering.
        usage = Color16(classes[(format - 21) / 4], (format - 21) % 4 + 1, f);
    }
    else if (format >= 37 && format <= 44)
    {
        // Two runs of four integer formats. Remainder 2 is the three-channel one, 39 or 43, which
        // cannot be rendered to.
        usage = If(f.integerTextures, kUsageSample | If((format - 37) % 4 != 2, kUsageRender));
    }
    else if (format >= 45 && format <= 48)
    {
        usage = Half(format - 44, f);
    }
    else if (format >= 49 && format <= 52)
    {
        usage = Float(format - 48, f);
    }
    else
    {
        switch (format)
        {
            case 53: case 54: usage = kTexture; break;   // luminance and alpha
            case 55: usage = If(f.norm16, kTexture); break;
            // The BGR and BGRA formats get the mask of the RGB or RGBA format of the same class,
            // provided BGRA uploads exist at all.
            case 56: usage = If(f.bgraSource, Color8(kSRGB, 3, f)); break;
            case 57: usage = If(f.bgraSource, Color8(kSRGB, 4, f)); break;
            case 58: usage = If(f.bgraSource, Color8(kUNorm, 3, f)); break;
            case 59: usage = If(f.bgraSource, Color8(kUNorm, 4, f)); break;
            // The subtraction yields the channel count: 60 - 57 = 3 and 61 - 57 = 4. The next two
            // lines do the same with their own offsets.
            case 60: case 61: usage = If(f.bgraSource, Color8(kSNorm, format - 57, f)); break;
            case 62: case 63: usage = If(f.bgraSource, Color8(kUInt, format - 59, f)); break;
            case 64: case 65: usage = If(f.bgraSource, Color8(kSInt, format - 61, f)); break;
            case 66: case 67: case 68: case 69: case 70: case 71: case 143: usage = kTexture | kTarget; break;
            case 72: usage = 0; break; // no GL ES upload takes BGRA with 5-5-5-1 packing
            case 73: usage = If(f.packedFloat, kTexture); break;
            // Blending comes with floatRender here and does not wait for floatBlend, which
            // concerns 32-bit float targets.
            case 74: usage = If(f.packedFloat, kTexture | If(f.floatRender, kTarget)); break;
            case 75: case 78: usage = If(f.rgb10a2, kTexture | If(f.rgb10a2Render, kTarget)); break;
            // Both bits hang on rgb10a2Render, so ES 2.0 gets nothing here even when its
            // 2-10-10-10 extension allows 75 and 78.
            case 76: case 79: usage = If(f.rgb10a2Render, kUsageSample | kUsageRender); break;
            case 87: usage = Color8(kSRGB, 4, f); break;
            case 88: usage = Color8(kUNorm, 4, f); break;
            case 89: usage = Float(4, f); break;
            // Depth formats can be rendered to without depth textures; sampling is added only with
            // them, and the linear bit is never set.
            case 90: usage = kUsageRender | If(f.depthTexture, kUsageSample); break;
            case 91: usage = If(f.depth24, kUsageRender | If(f.depthTexture, kUsageSample)); break;
            case 92: case 142:
                usage = If(f.packedDepthStencil, kUsageRender | If(f.depthTexture, kUsageSample));
                break;
            case 93: case 94: usage = If(f.depth32F, kUsageRender | kUsageSample); break;
            case 95: usage = kUsageRender; break; // stencil 8 renderbuffers
            case 96: case 98: case 100: usage = If(f.dxtSRGB, kTexture); break;
            case 97: case 99: case 101: usage = If(f.dxt, kTexture); break;
            case 102: case 103: case 104: case 105: usage = If(f.rgtc, kTexture); break;
            case 106: case 107: case 108: case 109: usage = If(f.bptc, kTexture); break;
            case 110: case 112: case 114: case 116: usage = If(f.pvrtcSRGB, kTexture); break;
            case 111: case 113: case 115: case 117: usage = If(f.pvrtc, kTexture); break;
            // Above ES 2.0 this format is uploaded as ETC2, so the ETC2 switch decides there and
            // the ETC1 extension counts only on ES 2.0.
            case 118: usage = If(f.etc1AsETC2 ? f.etc2 : f.etc1, kTexture); break;
            default:
                // Numbers without a case or range, such as 77, 80 to 86, 141 and 144, keep the
                // initial 0.
                if (format >= 119 && format <= 128)
                    usage = If(f.etc2, kTexture);
                else if (format >= 129 && format <= 140)
                    usage = If(f.astcLDR, kTexture);
                else if (format >= 145 && format <= 150)
                    usage = If(f.astcHDR, kTexture);
                break;
        }
    }
    // Formats that can only be rendered to, such as 95, or 90 without depth textures, get neither
    // extra bit.
    if (usage & kUsageSample)
    {
        usage |= If(f.sparse, kUsageSparse);
        usage |= If(f.loadStore && IsLoadStoreFormat(format), kUsageLoadStore);
    }
    return usage;
}
