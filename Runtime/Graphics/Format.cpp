#include "Runtime/Graphics/Format.h"

#include "Runtime/Logging/LogAssert.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
    constexpr uint32_t kCompressed = kFormatPropertyCompressedBit;
    constexpr uint32_t kPacked = kFormatPropertyPackedBit;
    constexpr uint32_t kSRGB = kFormatPropertySRGBBit | kFormatPropertyNormalizedBit | kFormatPropertyUnsignedBit;
    constexpr uint32_t kUNorm = kFormatPropertyNormalizedBit | kFormatPropertyUnsignedBit;
    constexpr uint32_t kSNorm = kFormatPropertyNormalizedBit | kFormatPropertySignedBit;
    constexpr uint32_t kUInt = kFormatPropertyIntegerBit | kFormatPropertyUnsignedBit;
    constexpr uint32_t kSInt = kFormatPropertyIntegerBit | kFormatPropertySignedBit;
    constexpr uint32_t kSFloat = kFormatPropertySignedBit | kFormatPropertyIEEE754Bit;
    constexpr uint32_t kUFloat = kFormatPropertyUnsignedBit | kFormatPropertyIEEE754Bit;
    constexpr uint32_t kMinMip = kFormatPropertyBlockSizeIsMinMipBit;
    constexpr uint32_t kAlphaTest = kFormatPropertyAlphaTestBit;
    constexpr uint32_t kExtended = kFormatPropertyExtendedRangeBit;
    constexpr uint32_t kDepth = kFormatPropertyDepthBit;
    constexpr uint32_t kStencil = kFormatPropertyStencilBit;

    typedef GraphicsFormat GF;
    constexpr RenderTextureFormat kNoRT = kRTFormatCount;

    enum Swz { kSwzR, kSwzRG, kSwzRGB, kSwzRGBA, kSwzBGR, kSwzBGRA, kSwzARGB, kSwzAlpha, kSwzEmpty };

    constexpr void SetSwizzle(FormatDesc& d, Swz s)
    {
        const FormatSwizzle R = kFormatSwizzleR, G = kFormatSwizzleG, B = kFormatSwizzleB, A = kFormatSwizzleA,
                            Z = kFormatSwizzleZero, O = kFormatSwizzleOne;
        FormatSwizzle v[4] = { Z, Z, Z, O };
        uint8_t color = 0, alpha = 0;
        switch (s)
        {
            case kSwzR: v[0] = R; color = 1; break;
            case kSwzRG: v[0] = R; v[1] = G; color = 2; break;
            case kSwzRGB: v[0] = R; v[1] = G; v[2] = B; color = 3; break;
            case kSwzRGBA: v[0] = R; v[1] = G; v[2] = B; v[3] = A; color = 3; alpha = 1; break;
            case kSwzBGR: v[0] = B; v[1] = G; v[2] = R; color = 3; break;
            case kSwzBGRA: v[0] = B; v[1] = G; v[2] = R; v[3] = A; color = 3; alpha = 1; break;
            case kSwzARGB: v[0] = A; v[1] = R; v[2] = G; v[3] = B; color = 3; alpha = 1; break;
            case kSwzAlpha: v[3] = R; break;
            case kSwzEmpty: break;
        }
        for (int i = 0; i < 4; ++i)
            d.swizzle[i] = v[i];
        d.colorComponents = color;
        d.alphaComponents = alpha;
    }

    constexpr FormatDesc Row(GF self, uint8_t blockSize, Swz swz, uint32_t flags)
    {
        FormatDesc d{};
        d.blockSize = blockSize;
        d.blockWidth = d.blockHeight = d.blockDepth = 1;
        SetSwizzle(d, swz);
        d.fallbackFormat = kFormatNone;
        d.alphaFormat = kFormatNone;
        d.linearFormat = self;
        d.sRGBFormat = self;
        d.textureFormat = kTexFormatNone;
        d.renderTextureFormat = kNoRT;
        d.name = "";
        d.flags = flags;
        return d;
    }

    constexpr GF F(int v) { return GF(v); }
    constexpr TextureFormat TF(int v) { return TextureFormat(v); }
    constexpr RenderTextureFormat RT(int v) { return RenderTextureFormat(v); }

    constexpr std::array<FormatDesc, kGraphicsFormatCount> BuildFormatTable()
    {
        std::array<FormatDesc, kGraphicsFormatCount> t{};
        const Swz kByCount[4] = { kSwzR, kSwzRG, kSwzRGB, kSwzRGBA };

        // None: all zero.
        t[0] = Row(kFormatNone, 0, kSwzEmpty, 0);
        t[0].blockWidth = t[0].blockHeight = t[0].blockDepth = 0;

        // 8 bits per channel: sRGB, UNorm, SNorm, UInt, SInt; four rows each.
        const uint32_t classes8[5] = { kSRGB, kUNorm, kSNorm, kUInt, kSInt };
        const int tf8[4] = { 63, 62, 3, 4 };
        const int rt8[4] = { 16, 25, kNoRT, 0 };
        for (int c = 0; c < 5; ++c)
            for (int n = 1; n <= 4; ++n)
            {
                const int f = 1 + 4 * c + (n - 1);
                FormatDesc& d = t[f] = Row(F(f), uint8_t(n), kByCount[n - 1], classes8[c]);
                const int rgba = 1 + 4 * c + 3;
                d.alphaFormat = F(rgba);
                d.fallbackFormat = n < 4 ? F(rgba) : (f == kFormatRGBA8_SRGB ? kFormatRGBA8_UNorm : kFormatNone);
                if (c == 0)
                    d.linearFormat = F(f + 4);
                if (c == 1)
                    d.sRGBFormat = F(f - 4);
                if (c <= 1)
                {
                    d.textureFormat = TF(tf8[n - 1]);
                    d.renderTextureFormat = RT(rt8[n - 1]);
                }
            }

        // 16 bits per channel: UNorm, SNorm, UInt, SInt.
        const uint32_t classes16[4] = { kUNorm, kSNorm, kUInt, kSInt };
        for (int c = 0; c < 4; ++c)
            for (int n = 1; n <= 4; ++n)
            {
                const int f = 21 + 4 * c + (n - 1);
                FormatDesc& d = t[f] = Row(F(f), uint8_t(2 * n), kByCount[n - 1], classes16[c]);
                const int rgba = 21 + 4 * c + 3;
                d.alphaFormat = F(rgba);
                d.fallbackFormat = n < 4 ? F(rgba) : kFormatNone;
            }
        t[kFormatR16_UNorm].textureFormat = kTexFormatR16;
        t[kFormatR16_UNorm].renderTextureFormat = kRTFormatR16;
        t[kFormatRG16_UNorm].renderTextureFormat = kRTFormatRG32;
        t[kFormatRGBA16_UNorm].renderTextureFormat = kRTFormatARGB64;
        t[kFormatRGBA16_UInt].renderTextureFormat = kRTFormatRGBAUShort;

        // 32-bit integers: UInt, SInt.
        for (int c = 0; c < 2; ++c)
            for (int n = 1; n <= 4; ++n)
            {
                const int f = 37 + 4 * c + (n - 1);
                FormatDesc& d = t[f] = Row(F(f), uint8_t(4 * n), kByCount[n - 1], c == 0 ? kUInt : kSInt);
                const int rgba = 37 + 4 * c + 3;
                d.alphaFormat = F(rgba);
                d.fallbackFormat = n < 4 ? F(rgba) : kFormatNone;
            }
        t[kFormatR32_SInt].renderTextureFormat = kRTFormatRInt;
        t[kFormatRG32_SInt].renderTextureFormat = kRTFormatRGInt;
        t[kFormatRGBA32_SInt].renderTextureFormat = kRTFormatARGBInt;

        // Half and single floats.
        const int tfHalf[4] = { 15, 16, 0, 17 }, rtHalf[4] = { 15, 13, kNoRT, 2 };
        const int tfFloat[4] = { 18, 19, 23, 20 }, rtFloat[4] = { 14, 12, kNoRT, 11 };
        for (int n = 1; n <= 4; ++n)
        {
            FormatDesc& h = t[45 + n - 1] = Row(F(45 + n - 1), uint8_t(2 * n), kByCount[n - 1], kSFloat);
            h.fallbackFormat = n < 4 ? kFormatRGBA16_SFloat : kFormatRGBA32_SFloat;
            h.alphaFormat = kFormatRGBA16_SFloat;
            h.textureFormat = TF(tfHalf[n - 1]);
            h.renderTextureFormat = RT(rtHalf[n - 1]);
            FormatDesc& s = t[49 + n - 1] = Row(F(49 + n - 1), uint8_t(4 * n), kByCount[n - 1], kSFloat);
            s.fallbackFormat = n < 4 ? kFormatRGBA32_SFloat : kFormatNone;
            s.alphaFormat = kFormatRGBA32_SFloat;
            s.textureFormat = TF(tfFloat[n - 1]);
            s.renderTextureFormat = RT(rtFloat[n - 1]);
        }

        {
            FormatDesc& d = t[kFormatLuminance8_UNorm] = Row(kFormatLuminance8_UNorm, 1, kSwzAlpha, kUNorm);
            d.colorComponents = 1;
            d.alphaComponents = 0;
            d.fallbackFormat = d.alphaFormat = kFormatRGBA8_UNorm;
        }
        {
            FormatDesc& d = t[kFormatAlpha8_UNorm] = Row(kFormatAlpha8_UNorm, 1, kSwzAlpha, kUNorm);
            d.alphaComponents = 1;
            d.fallbackFormat = kFormatRGBA8_UNorm;
            d.alphaFormat = kFormatAlpha8_UNorm;
            d.textureFormat = kTexFormatAlpha8;
        }
        {
            FormatDesc& d = t[kFormatAlpha16_UNorm] = Row(kFormatAlpha16_UNorm, 2, kSwzAlpha, kUNorm);
            d.alphaComponents = 1;
            d.fallbackFormat = kFormatAlpha8_UNorm;
            d.alphaFormat = kFormatAlpha16_UNorm;
        }

        // BGR and BGRA pairs for sRGB, UNorm, SNorm, UInt, SInt.
        for (int c = 0; c < 5; ++c)
            for (int n = 3; n <= 4; ++n)
            {
                const int f = 56 + 2 * c + (n - 3);
                FormatDesc& d = t[f] = Row(F(f), uint8_t(n), n == 3 ? kSwzBGR : kSwzBGRA, classes8[c]);
                d.fallbackFormat = F(1 + 4 * c + (n - 1));
                d.alphaFormat = F(56 + 2 * c + 1);
                if (c == 0)
                    d.linearFormat = F(f + 2);
                if (c == 1)
                    d.sRGBFormat = F(f - 2);
                if (c <= 1)
                {
                    d.textureFormat = n == 3 ? kTexFormatBGR24 : kTexFormatBGRA32;
                    if (n == 4)
                        d.renderTextureFormat = kRTFormatBGRA32;
                }
            }

        // 16-bit packed.
        struct Packed16 { GF f; Swz swz; GF fallback; GF alpha; int tf; int rt; const char* name; uint32_t extra; };
        const Packed16 packed16[7] = {
            { kFormatRGBA4_UNorm, kSwzRGBA, kFormatRGBA8_UNorm, kFormatRGBA4_UNorm, 13, kNoRT, "RGBA4", 0 },
            { kFormatBGRA4_UNorm, kSwzBGRA, kFormatRGBA4_UNorm, kFormatBGRA4_UNorm, 2, 5, "BGRA4", 0 },
            { kFormatR5G6B5_UNorm, kSwzRGB, kFormatRGB8_UNorm, kFormatRGBA4_UNorm, 0, kNoRT, "R5G6B5", 0 },
            { kFormatB5G6R5_UNorm, kSwzRGB, kFormatR5G6B5_UNorm, kFormatBGRA4_UNorm, 7, 4, "B5G6B5", 0 },
            { kFormatRGB5A1_UNorm, kSwzRGBA, kFormatRGBA8_UNorm, kFormatRGBA4_UNorm, 0, kNoRT, "RGB5A1", kAlphaTest },
            { kFormatBGR5A1_UNorm, kSwzBGRA, kFormatRGB5A1_UNorm, kFormatBGRA4_UNorm, 0, 6, "BGR5A1", kAlphaTest },
            { kFormatA1RGB5_UNorm, kSwzRGBA, kFormatBGR5A1_UNorm, kFormatRGBA4_UNorm, 0, kNoRT, "A1RGB5", kAlphaTest },
        };
        for (const Packed16& p : packed16)
        {
            FormatDesc& d = t[p.f] = Row(p.f, 2, p.swz, kPacked | kUNorm | p.extra);
            d.fallbackFormat = p.fallback;
            d.alphaFormat = p.alpha;
            d.textureFormat = TF(p.tf);
            d.renderTextureFormat = RT(p.rt);
            d.name = p.name;
        }

        for (GF f : { kFormatRGB9E5_UFloat, kFormatRG11B10_UFloat })
        {
            FormatDesc& d = t[f] = Row(f, 4, kSwzRGB, kPacked | kUFloat);
            d.fallbackFormat = kFormatRGB16_SFloat;
            d.alphaFormat = kFormatRGBA16_SFloat;
            d.name = f == kFormatRGB9E5_UFloat ? "RGB9E5" : "RG11B10";
        }
        t[kFormatRGB9E5_UFloat].textureFormat = kTexFormatRGB9e5Float;
        t[kFormatRG11B10_UFloat].renderTextureFormat = kRTFormatRGB111110Float;

        // 10-10-10-2.
        const uint32_t classes1010[3] = { kUNorm, kUInt, kSInt };
        const GF fallback1010[3] = { kFormatRGBA16_UNorm, kFormatRGBA16_UInt, kFormatRGBA16_SInt };
        for (int i = 0; i < 6; ++i)
        {
            const GF f = F(75 + i);
            FormatDesc& d = t[f] = Row(f, 4, i < 3 ? kSwzRGBA : kSwzBGRA, kPacked | kAlphaTest | classes1010[i % 3]);
            d.alphaFormat = f;
            d.fallbackFormat = i < 3 ? fallback1010[i] : F(75 + i - 3);
            d.name = i < 3 ? "RGB10A2" : "BGR10A2";
            if (i % 3 == 0)
                d.renderTextureFormat = kRTFormatARGB2101010;
        }

        // Extended range, each sRGB row followed by its UNorm row.
        struct XR { Swz swz; uint8_t size; uint32_t extra; const char* name; };
        const XR xr[3] = { { kSwzBGRA, 4, kAlphaTest, "BGR10A2XR" }, { kSwzBGR, 4, 0, "BGR10XR" }, { kSwzBGRA, 8, 0, "BGRA10XR" } };
        const int xrAlpha[6] = { 81, 82, 85, 86, 85, 86 };
        for (int i = 0; i < 6; ++i)
        {
            const GF f = F(81 + i);
            const XR& x = xr[i / 2];
            FormatDesc& d = t[f] = Row(f, x.size, x.swz, kPacked | kExtended | x.extra | ((i & 1) ? kUNorm : kSRGB));
            d.fallbackFormat = kFormatRGBA16_UNorm;
            d.alphaFormat = F(xrAlpha[i]);
            d.name = x.name;
        }
        t[kFormatBGR10XR_UNorm].renderTextureFormat = kRTFormatBGR101010_XR;
        t[kFormatBGRA10XR_UNorm].renderTextureFormat = kRTFormatBGRA10101010_XR;

        for (int i = 0; i < 2; ++i)
        {
            const GF f = F(87 + i);
            FormatDesc& d = t[f] = Row(f, 4, kSwzARGB, i == 0 ? kSRGB : kUNorm);
            d.linearFormat = kFormatARGB8_UNorm;
            d.sRGBFormat = kFormatARGB8_SRGB;
            d.alphaFormat = f;
            d.fallbackFormat = i == 0 ? kFormatRGBA8_SRGB : kFormatRGBA8_UNorm;
            d.textureFormat = kTexFormatARGB32;
            d.renderTextureFormat = kRTFormatBGRA32;
        }
        {
            FormatDesc& d = t[kFormatARGB32_SFloat] = Row(kFormatARGB32_SFloat, 16, kSwzARGB, kSFloat);
            d.fallbackFormat = kFormatRGBA32_SFloat;
            d.alphaFormat = kFormatARGB32_SFloat;
            d.textureFormat = kTexFormatARGBFloat;
        }

        // Depth and stencil.
        struct DS { GF f; uint8_t size; uint8_t comps; uint32_t flags; const char* name; };
        const DS ds[6] = {
            { kFormatD16_UNorm, 2, 1, kPacked | kFormatPropertyNormalizedBit | kDepth, "D16 UNorm" },
            { kFormatD24_UNorm, 3, 1, kPacked | kFormatPropertyNormalizedBit | kDepth, "D24 UNorm" },
            { kFormatD24_UNorm_S8_UInt, 4, 2, kPacked | kFormatPropertyNormalizedBit | kDepth | kStencil, "D24 UNorm S8 UInt" },
            { kFormatD32_SFloat, 4, 1, kPacked | kFormatPropertyIEEE754Bit | kDepth, "D32 SFloat" },
            { kFormatD32_SFloat_S8_UInt, 8, 2, kPacked | kFormatPropertyIEEE754Bit | kDepth | kStencil, "D32 SFloat S8 UInt" },
            { kFormatS8_UInt, 1, 1, kPacked | kFormatPropertyIntegerBit | kStencil, "S8 UInt" },
        };
        for (const DS& x : ds)
        {
            FormatDesc& d = t[x.f] = Row(x.f, x.size, kSwzRGBA, x.flags);
            d.colorComponents = x.comps;
            d.alphaComponents = 0;
            d.name = x.name;
        }

        // Block-compressed rows share a shape.
        auto block = [&](int f, uint8_t size, uint8_t bw, uint8_t bh, Swz swz, uint32_t flags, const char* name) -> FormatDesc& {
            FormatDesc& d = t[f] = Row(F(f), size, swz, kCompressed | flags);
            d.blockWidth = bw;
            d.blockHeight = bh;
            d.name = name;
            return d;
        };
        auto pair = [&](int srgb, uint8_t size, uint8_t bw, uint8_t bh, Swz swz, uint32_t extra, const char* name, int tf, int alphaOffset) {
            for (int i = 0; i < 2; ++i)
            {
                FormatDesc& d = block(srgb + i, size, bw, bh, swz, extra | (i == 0 ? kSRGB : kUNorm), name);
                d.linearFormat = F(srgb + 1);
                d.sRGBFormat = F(srgb);
                d.fallbackFormat = i == 0 ? kFormatRGBA8_SRGB : kFormatRGBA8_UNorm;
                d.alphaFormat = alphaOffset < 0 ? kFormatNone : F(alphaOffset + i);
                d.textureFormat = TF(tf);
            }
        };

        pair(96, 8, 4, 4, kSwzRGB, kAlphaTest, "DXT1", 10, 100);
        pair(98, 16, 4, 4, kSwzRGBA, 0, "DXT3", 11, 98);
        pair(100, 16, 4, 4, kSwzRGBA, 0, "DXT5", 12, 100);
        pair(108, 16, 4, 4, kSwzRGBA, 0, "BC7", 25, 108);
        for (int i = 0; i < 2; ++i)
        {
            FormatDesc& bc4 = block(102 + i, 8, 4, 4, kSwzR, i == 0 ? kUNorm : kSNorm, "BC4");
            bc4.fallbackFormat = i == 0 ? kFormatRGBA8_UNorm : kFormatRGBA8_SNorm;
            bc4.textureFormat = i == 0 ? kTexFormatBC4 : kTexFormatNone;
            FormatDesc& bc5 = block(104 + i, 16, 4, 4, kSwzRG, i == 0 ? kUNorm : kSNorm, "BC5");
            bc5.fallbackFormat = i == 0 ? kFormatRGBA8_UNorm : kFormatRGBA8_SNorm;
            bc5.textureFormat = i == 0 ? kTexFormatBC5 : kTexFormatNone;
            FormatDesc& bc6 = block(106 + i, 16, 4, 4, kSwzRGB, i == 0 ? kUFloat : kSFloat, "BC6H");
            bc6.fallbackFormat = kFormatRGBA16_SFloat;
            bc6.textureFormat = i == 0 ? kTexFormatBC6H : kTexFormatNone;
        }

        // PVRTC: RGB 2 bpp, RGB 4 bpp, RGBA 2 bpp, RGBA 4 bpp; sRGB then UNorm.
        const int pvrtcTF[4] = { 30, 32, 31, 33 };
        for (int k = 0; k < 4; ++k)
        {
            const bool twoBpp = (k % 2) == 0;
            const int first = 110 + 2 * k;
            pair(first, 32, twoBpp ? 16 : 8, 8, k < 2 ? kSwzRGB : kSwzRGBA, kMinMip, twoBpp ? "PVRTC 2BPP" : "PVRTC 4BPP",
                 pvrtcTF[k], 114 + 2 * (k % 2));
        }

        // ETC and EAC.
        {
            FormatDesc& d = block(kFormatRGB_ETC_UNorm, 8, 4, 4, kSwzRGB, kMinMip | kUNorm, "ETC");
            d.fallbackFormat = kFormatRGBA8_UNorm;
            d.alphaFormat = kFormatRGBA_ETC2_UNorm;
            d.textureFormat = kTexFormatETC_RGB4;
        }
        pair(119, 8, 4, 4, kSwzRGB, kMinMip, "ETC2", 45, 123);
        pair(121, 8, 4, 4, kSwzRGBA, kMinMip | kAlphaTest, "ETC2 punchthrough", 46, 123);
        pair(123, 16, 4, 4, kSwzRGBA, kMinMip, "ETC2", 47, 123);
        struct EAC { int f; uint8_t size; Swz swz; uint32_t cls; GF fallback; int tf; };
        const EAC eac[4] = {
            { 125, 8, kSwzR, kUNorm, kFormatR8_UNorm, 41 },
            { 126, 8, kSwzR, kSNorm, kFormatRG8_SNorm, 42 },
            { 127, 16, kSwzRG, kUNorm, kFormatRG8_UNorm, 43 },
            { 128, 16, kSwzRG, kSNorm, kFormatRG8_SNorm, 44 },
        };
        for (const EAC& e : eac)
        {
            FormatDesc& d = block(e.f, e.size, 4, 4, e.swz, kMinMip | e.cls, "EAC");
            d.fallbackFormat = e.fallback;
            d.textureFormat = TF(e.tf);
        }

        // ASTC, LDR pairs and HDR singles.
        const uint8_t astc[6] = { 4, 5, 6, 8, 10, 12 };
        const char* astcNames[6] = { "ASTC4X4", "ASTC5X5", "ASTC6X6", "ASTC8X8", "ASTC10X10", "ASTC12X12" };
        for (int i = 0; i < 6; ++i)
        {
            const int first = 129 + 2 * i;
            pair(first, 16, astc[i], astc[i], kSwzRGBA, 0, astcNames[i], 48 + i, first);
            FormatDesc& h = block(145 + i, 16, astc[i], astc[i], kSwzRGBA, kUFloat, astcNames[i]);
            h.fallbackFormat = kFormatRGB9E5_UFloat;
            h.alphaFormat = F(145 + i);
            h.textureFormat = TF(66 + i);
        }

        // YUV and the device-chosen surfaces. YUV is two bytes a pixel (its
        // legacy form YUY2 is stored so, and the blitter moves it so).
        {
            FormatDesc& d = t[kFormatYUV] = Row(kFormatYUV, 2, kSwzEmpty, 0);
            d.colorComponents = 3;
            d.textureFormat = kTexFormatYUY2;
            FormatDesc& v = t[kFormatVideoAuto] = d;
            v.linearFormat = v.sRGBFormat = kFormatVideoAuto;
            v.textureFormat = kTexFormatNone;
            v.renderTextureFormat = kRTFormatVideo;
        }
        for (GF f : { kFormatDepthAuto, kFormatShadowAuto })
        {
            FormatDesc& d = t[f] = Row(f, 2, kSwzRGBA, kPacked | kUNorm | kDepth);
            d.fallbackFormat = kFormatRGBA4_UNorm;
            d.textureFormat = kTexFormatRGBA4444;
            d.renderTextureFormat = f == kFormatDepthAuto ? kRTFormatDepth : kRTFormatShadowMap;
            d.name = "RGBA4";
        }
        return t;
    }

    constexpr std::array<FormatDesc, kGraphicsFormatCount> s_FormatDescTable = BuildFormatTable();

    inline const FormatDesc& Desc(GraphicsFormat f)
    {
        return s_FormatDescTable[uint32_t(f) <= uint32_t(kGraphicsFormatLast) ? uint32_t(f) : 0u];
    }
    inline bool HasAll(GraphicsFormat f, uint32_t bits) { return (Desc(f).flags & bits) == bits; }

    // a * b in 64 bits; false when it does not fit.
    inline bool Mul(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
    inline uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
}

const FormatDesc& GetDesc(GraphicsFormat format) { return Desc(format); }

uint32_t GetColorComponentCount(GraphicsFormat f) { return Desc(f).colorComponents; }
uint32_t GetAlphaComponentCount(GraphicsFormat f) { return Desc(f).alphaComponents; }
uint32_t GetComponentCount(GraphicsFormat f) { return Desc(f).colorComponents + Desc(f).alphaComponents; }
uint32_t GetBlockSize(GraphicsFormat f) { return Desc(f).blockSize; }
uint32_t GetBlockWidth(GraphicsFormat f) { return Desc(f).blockWidth; }
uint32_t GetBlockHeight(GraphicsFormat f) { return Desc(f).blockHeight; }
bool HasAlphaChannel(GraphicsFormat f) { return Desc(f).alphaComponents != 0; }

bool IsCompressedFormat(GraphicsFormat f) { return HasAll(f, kCompressed); }
bool IsPackedFormat(GraphicsFormat f) { return HasAll(f, kPacked); }
bool IsSRGBFormat(GraphicsFormat f) { return HasAll(f, kFormatPropertySRGBBit); }
bool IsIEEE754Format(GraphicsFormat f) { return HasAll(f, kFormatPropertyIEEE754Bit); }
bool IsIntegerFormat(GraphicsFormat f) { return HasAll(f, kFormatPropertyIntegerBit); }
bool IsDepthFormat(GraphicsFormat f) { return HasAll(f, kDepth); }
bool IsStencilFormat(GraphicsFormat f) { return HasAll(f, kStencil); }
bool IsAlphaTestFormat(GraphicsFormat f) { return HasAll(f, kAlphaTest); }
bool IsUNormFormat(GraphicsFormat f) { return HasAll(f, kUNorm); }
bool IsSNormFormat(GraphicsFormat f) { return HasAll(f, kSNorm); }
bool IsUIntFormat(GraphicsFormat f) { return HasAll(f, kUInt); }
bool IsSIntFormat(GraphicsFormat f) { return HasAll(f, kSInt); }

static bool IsComponentSized(GraphicsFormat f, uint32_t bytesPerComponent)
{
    const FormatDesc& d = Desc(f);
    if ((d.flags & kFormatPropertyIEEE754Bit) == 0 || (d.flags & kCompressed) != 0)
        return false;
    return d.blockSize == uint32_t(d.blockWidth) * d.blockHeight * d.blockDepth *
                              (d.colorComponents + d.alphaComponents) * bytesPerComponent;
}
bool IsHalfFormat(GraphicsFormat f) { return IsComponentSized(f, 2); }
bool IsFloatFormat(GraphicsFormat f) { return IsComponentSized(f, 4); }

bool IsHDRFormat(GraphicsFormat f)
{
    return IsHalfFormat(f) || IsFloatFormat(f) || IsASTCHDRFormat(f) || f == kFormatRGB_BC6H_UFloat ||
           f == kFormatRGB_BC6H_SFloat || f == kFormatRGB9E5_UFloat;
}

bool Is16BitPackedFormat(GraphicsFormat f)
{
    return Desc(f).colorComponents >= 3 && Desc(f).blockSize == 2 && uint32_t(f) <= uint32_t(kFormatRGBA_ASTC12X12_UNorm);
}

static bool InRange(GraphicsFormat f, int32_t first, int32_t last) { return f >= first && f <= last; }
bool IsPVRTCFormat(GraphicsFormat f) { return InRange(f, kFormatPVRTCFirst, kFormatPVRTCLast); }
bool IsASTCLDRFormat(GraphicsFormat f) { return InRange(f, kFormatASTCLDRFirst, kFormatASTCLDRLast); }
bool IsASTCHDRFormat(GraphicsFormat f) { return InRange(f, kFormatASTCHDRFirst, kFormatASTCHDRLast); }
bool IsASTCFormat(GraphicsFormat f) { return IsASTCLDRFormat(f) || IsASTCHDRFormat(f); }

GraphicsFormat GetLinearFormat(GraphicsFormat f) { return Desc(f).linearFormat; }
GraphicsFormat GetSRGBFormat(GraphicsFormat f) { return Desc(f).sRGBFormat; }
TextureFormat GetTextureFormat(GraphicsFormat f) { return Desc(f).textureFormat; }
RenderTextureFormat GetRenderTextureFormat(GraphicsFormat f) { return Desc(f).renderTextureFormat; }
FormatSwizzle GetSwizzleA(GraphicsFormat f) { return Desc(f).swizzle[3]; }

int32_t GetRowSize(int32_t width, GraphicsFormat f)
{
    const FormatDesc& d = Desc(f);
    if (f == kFormatNone || d.blockWidth == 0 || !IsValidFormat(f))
        return 0;
    const int64_t bytes = int64_t(width) * d.blockSize / d.blockWidth;
    if (bytes > std::numeric_limits<int32_t>::max() || bytes < std::numeric_limits<int32_t>::min())
        return 0;
    return int32_t(bytes);
}

uint32_t GetMinMipmapExtent(GraphicsFormat f)
{
    const FormatDesc& d = Desc(f);
    if ((d.flags & kMinMip) == 0)
        return 1;
    uint32_t m = d.blockWidth > d.blockHeight ? d.blockWidth : d.blockHeight;
    return m > d.blockDepth ? m : d.blockDepth;
}

core::string GetFormatString(GraphicsFormat f)
{
    if (!IsValidFormat(f) || f == kFormatNone)
        return core::string("None");
    if (f == kFormatLuminance8_UNorm)
        return core::string("Luminance8 UNorm");
    if (f == kFormatYUV || f == kFormatVideoAuto)
        return core::string("YUV");
    const FormatDesc& d = Desc(f);
    core::string s;
    if (d.flags & kPacked)
        s += d.name;
    else if (d.alphaComponents == 1 && d.colorComponents == 0)
        s += "Alpha";
    else
    {
        static const char* const kChannel[4] = { "R", "G", "B", "A" };
        for (FormatSwizzle w : d.swizzle)
            if (w < 4)
                s += kChannel[w];
    }
    if (d.flags & kCompressed)
    {
        s += " Compressed ";
        s += d.name;
    }
    else if ((d.flags & kPacked) == 0)
    {
        const uint32_t components = uint32_t(d.colorComponents) + d.alphaComponents;
        const uint32_t bits = components ? d.blockSize * 8u / components : 0u;
        char digits[12];
        snprintf(digits, sizeof(digits), "%u", bits);
        s += digits;
    }
    if ((d.flags & (kDepth | kStencil)) == 0)
    {
        const uint32_t fl = d.flags;
        auto has = [fl](uint32_t b) { return (fl & b) == b; };
        if (has(kFormatPropertySRGBBit))
            s += " sRGB";
        else if (has(kUFloat))
            s += " UFloat";
        else if (has(kSFloat))
            s += " SFloat";
        else if (has(kUNorm))
            s += " UNorm";
        else if (has(kSNorm))
            s += " SNorm";
        else if (has(kUInt))
            s += " UInt";
        else if (has(kSInt))
            s += " SInt";
    }
    return s;
}

void PrintWarningAboutDecompressingTexture(GraphicsFormat f)
{
    printf_console("WARNING: %s format is not supported, decompressing texture\n", GetFormatString(f).c_str());
}

// One level in whole blocks of the format's storage grid; 0 when it does not
// fit in 64 bits.
static uint64_t LevelSize2D(int32_t w, int32_t h, GraphicsFormat f)
{
    if (w < 1 || h < 1)
        return 0;
    const FormatDesc& d = Desc(f);
    uint64_t W = uint64_t(w), H = uint64_t(h);
    const uint64_t minExtent = GetMinMipmapExtent(f);
    uint64_t blocks = 0, blockBytes = d.blockSize, out = 0;
    if (IsPVRTCFormat(f))
    {
        // Stored as 8-byte blocks of 8x4 (2 bpp) or 4x4 (4 bpp) texels, at
        // least two blocks each way.
        const uint64_t bw = d.blockWidth == 16 ? 8 : 4;
        const uint64_t cols = CeilDiv(W, bw) < 2 ? 2 : CeilDiv(W, bw);
        const uint64_t rows = CeilDiv(H, 4) < 2 ? 2 : CeilDiv(H, 4);
        blockBytes = 8;
        if (!Mul(cols, rows, blocks))
            return 0;
    }
    else
    {
        if (W < minExtent)
            W = minExtent;
        if (H < minExtent)
            H = minExtent;
        if (d.blockWidth == 0 || d.blockHeight == 0)
            return 0;
        if (!Mul(CeilDiv(W, d.blockWidth), CeilDiv(H, d.blockHeight), blocks))
            return 0;
    }
    return Mul(blocks, blockBytes, out) ? out : 0;
}

uint64_t ComputeMipmapSize(int32_t width, int32_t height, GraphicsFormat f) { return LevelSize2D(width, height, f); }

uint64_t ComputeMipmapSize(int32_t width, int32_t height, int32_t depth, GraphicsFormat f)
{
    uint64_t out = 0;
    if (depth < 1)
        return 0;
    return Mul(LevelSize2D(width, height, f), uint64_t(depth), out) ? out : 0;
}

static int32_t MipExtent(int32_t size, int32_t mip)
{
    if (mip >= 31)
        return 1;
    const int32_t s = size >> mip;
    return s < 1 ? 1 : s;
}

uint64_t ComputeMipmapSize(int32_t width, int32_t height, GraphicsFormat f, int32_t mip)
{
    if (width < 1 || height < 1 || mip < 0)
        return 0;
    return LevelSize2D(MipExtent(width, mip), MipExtent(height, mip), f);
}

uint64_t ComputeMipchainSize(int32_t width, int32_t height, int32_t depth, GraphicsFormat f, int32_t mipCount)
{
    if (width < 1 || height < 1 || depth < 1)
        return 0;
    uint64_t total = 0;
    for (int32_t i = 0; i < mipCount; ++i)
    {
        const uint64_t level = ComputeMipmapSize(MipExtent(width, i), MipExtent(height, i), MipExtent(depth, i), f);
        if (level == 0 || __builtin_add_overflow(total, level, &total))
            return 0;
    }
    return total;
}

uint64_t ComputeTextureSize(int32_t width, int32_t height, int32_t depth, GraphicsFormat f, int32_t mipCount)
{
    return ComputeMipchainSize(width, height, depth, f, mipCount);
}

uint64_t ComputeTextureSize(int32_t width, int32_t height, GraphicsFormat f, int32_t mipCount)
{
    return ComputeMipchainSize(width, height, 1, f, mipCount);
}

int32_t ComputeMipchainLevels(int32_t width, int32_t height, int32_t depth, GraphicsFormat f)
{
    if (width <= 0 || height <= 0 || depth <= 0)
        return 0;
    int32_t m = width > height ? width : height;
    m = m > depth ? m : depth;
    const int32_t levels = int32_t(std::log2(float(m)) + 1.0f) + 1 - int32_t(std::log2(float(GetMinMipmapExtent(f))) + 1.0f);
    return levels < 1 ? 1 : levels;
}

uint64_t ComputeVolumeSliceOffset(uint32_t slice, int32_t width, int32_t height, int32_t depth, int32_t mip, GraphicsFormat f)
{
    if (f == kFormatNone || !IsValidFormat(f) || mip < 0)
        return 0;
    const FormatDesc& d = Desc(f);
    const uint32_t lastSlice = uint32_t(MipExtent(depth, mip) - 1);
    const uint32_t mipSlice = mip >= 32 ? 0u : slice >> mip;
    const uint64_t s = mipSlice < lastSlice ? mipSlice : lastSlice;
    const uint64_t rowBytes = uint64_t(MipExtent(width, mip)) * d.blockSize / d.blockWidth;
    uint64_t a = 0, out = 0;
    if (!Mul(uint64_t(MipExtent(height, mip)), s, a) || !Mul(a, rowBytes, out))
        return 0;
    return out;
}

void ConvertTexelSizeFromFormatToFormat(GraphicsFormat from, int32_t width, int32_t height, GraphicsFormat to,
                                        int32_t& outWidth, int32_t& outHeight)
{
    const int64_t fw = GetBlockWidth(from), fh = GetBlockHeight(from);
    const int64_t tw = GetBlockWidth(to), th = GetBlockHeight(to);
    auto scale = [](int64_t v, int64_t num, int64_t den) -> int32_t {
        if (den == 0)
            return 0;
        const int64_t n = v * num;
        return int32_t((n + den - 1) / den);
    };
    outWidth = scale(width, tw, fw);
    outHeight = scale(height, th, fh);
}

static const MSAALevelDesc s_MSAADescTable[4] = { { 4, 1 }, { 11, 2 }, { 12, 4 }, { 13, 8 } };

const MSAALevelDesc& GetMSAALevelDesc(int32_t level) { return s_MSAADescTable[uint32_t(level) < 4 ? level : 0]; }

int32_t GetMSAALevel(int32_t sampleCount)
{
    for (int32_t i = 0; i < 4; ++i)
        if (s_MSAADescTable[i].sampleCount == sampleCount)
            return i;
    return 0;
}

// ---- Legacy texture formats ------------------------------------------------

namespace
{
    struct TextureFormatRow
    {
        const char* displayName;
        uint8_t bytes;
        GraphicsFormat linear;
        GraphicsFormat srgb;
        bool multipleOf4;
    };

    constexpr TextureFormatRow kUnsupportedRow = { "Unsupported", 0, kFormatNone, kFormatNone, false };

    constexpr std::array<TextureFormatRow, kTexFormatTotalCount> BuildTextureFormatTable()
    {
        std::array<TextureFormatRow, kTexFormatTotalCount> t{};
        for (auto& r : t)
            r = kUnsupportedRow;
        t[1] = { "Alpha 8", 1, kFormatAlpha8_UNorm, kFormatNone, false };
        t[2] = { "ARGB 16 bit", 2, kFormatBGRA4_UNorm, kFormatNone, false };
        t[3] = { "RGB 24 bit", 3, kFormatRGB8_UNorm, kFormatRGB8_SRGB, false };
        t[4] = { "RGBA 32 bit", 4, kFormatRGBA8_UNorm, kFormatRGBA8_SRGB, false };
        t[5] = { "ARGB 32 bit", 4, kFormatARGB8_UNorm, kFormatARGB8_SRGB, false };
        t[6] = { "ARGB float", 16, kFormatARGB32_SFloat, kFormatNone, false };
        t[7] = { "RGB 16 bit", 2, kFormatB5G6R5_UNorm, kFormatNone, false };
        t[8] = { "BGR 24 bit", 3, kFormatBGR8_UNorm, kFormatBGR8_SRGB, false };
        t[9] = { "R 16 bit", 2, kFormatR16_UNorm, kFormatNone, false };
        t[10] = { "RGB Compressed DXT1", 0, kFormatRGB_DXT1_UNorm, kFormatRGB_DXT1_SRGB, true };
        t[11] = { "RGBA Compressed DXT3", 0, kFormatRGBA_DXT3_UNorm, kFormatRGBA_DXT3_SRGB, true };
        t[12] = { "RGBA Compressed DXT5", 0, kFormatRGBA_DXT5_UNorm, kFormatRGBA_DXT5_SRGB, true };
        t[13] = { "RGBA 16 bit", 2, kFormatRGBA4_UNorm, kFormatNone, false };
        t[14] = { "BGRA 32 bit", 4, kFormatBGRA8_UNorm, kFormatBGRA8_SRGB, false };
        t[15] = { "R Half", 2, kFormatR16_SFloat, kFormatNone, false };
        t[16] = { "RG Half", 4, kFormatRG16_SFloat, kFormatNone, false };
        t[17] = { "RGBA Half", 8, kFormatRGBA16_SFloat, kFormatNone, false };
        t[18] = { "R Float", 4, kFormatR32_SFloat, kFormatNone, false };
        t[19] = { "RG Float", 8, kFormatRG32_SFloat, kFormatNone, false };
        t[20] = { "RGBA Float", 16, kFormatRGBA32_SFloat, kFormatNone, false };
        t[21] = { "YUY2 Video Picture Encoding", 2, kFormatYUV, kFormatNone, false };
        t[22] = { "RGB9e5 32 bit Shared Exponent Float", 4, kFormatRGB9E5_UFloat, kFormatNone, false };
        t[23] = { "RGB Float", 12, kFormatRGB32_SFloat, kFormatNone, false };
        t[24] = { "RGB HDR Compressed BC6H", 0, kFormatRGB_BC6H_UFloat, kFormatNone, true };
        t[25] = { "RGB(A) Compressed BC7", 0, kFormatRGBA_BC7_UNorm, kFormatRGBA_BC7_SRGB, true };
        t[26] = { "R Compressed BC4", 0, kFormatR_BC4_UNorm, kFormatNone, true };
        t[27] = { "RG Compressed BC5", 0, kFormatRG_BC5_UNorm, kFormatNone, true };
        t[28] = { "RGB Crunched DXT1", 0, kFormatRGB_DXT1_UNorm, kFormatRGB_DXT1_SRGB, true };
        t[29] = { "RGBA Crunched DXT5", 0, kFormatRGBA_DXT5_UNorm, kFormatRGBA_DXT5_SRGB, true };
        t[30] = { "RGB Compressed PVRTC 2 bits", 0, kFormatRGB_PVRTC_2BPP_UNorm, kFormatRGB_PVRTC_2BPP_SRGB, false };
        t[31] = { "RGBA Compressed PVRTC 2 bits", 0, kFormatRGBA_PVRTC_2BPP_UNorm, kFormatRGBA_PVRTC_2BPP_SRGB, false };
        t[32] = { "RGB Compressed PVRTC 4 bits", 0, kFormatRGB_PVRTC_4BPP_UNorm, kFormatRGB_PVRTC_4BPP_SRGB, false };
        t[33] = { "RGBA Compressed PVRTC 4 bits", 0, kFormatRGBA_PVRTC_4BPP_UNorm, kFormatRGBA_PVRTC_4BPP_SRGB, false };
        t[34] = { "RGB Compressed ETC 4 bits", 0, kFormatRGB_ETC_UNorm, kFormatRGB_ETC2_SRGB, true };
        t[41] = { "R Compressed EAC 4 bit", 0, kFormatR_EAC_UNorm, kFormatNone, true };
        t[42] = { "Signed R Compressed EAC 4 bit", 0, kFormatR_EAC_SNorm, kFormatNone, true };
        t[43] = { "RG Compressed EAC 8 bit", 0, kFormatRG_EAC_UNorm, kFormatNone, true };
        t[44] = { "Signed RG Compressed EAC 8 bit", 0, kFormatRG_EAC_SNorm, kFormatNone, true };
        t[45] = { "RGB Compressed ETC2 4 bits", 0, kFormatRGB_ETC2_UNorm, kFormatRGB_ETC2_SRGB, true };
        t[46] = { "RGB + 1-bit Alpha Compressed ETC2 4 bits", 0, kFormatRGBA_ETC2_punchthrough_UNorm, kFormatRGBA_ETC2_punchthrough_SRGB, true };
        t[47] = { "RGBA Compressed ETC2 8 bits", 0, kFormatRGBA_ETC2_UNorm, kFormatRGBA_ETC2_SRGB, true };
        const char* const ldr[6] = { "RGB(A) Compressed ASTC 4x4 block", "RGB(A) Compressed ASTC 5x5 block",
                                     "RGB(A) Compressed ASTC 6x6 block", "RGB(A) Compressed ASTC 8x8 block",
                                     "RGB(A) Compressed ASTC 10x10 block", "RGB(A) Compressed ASTC 12x12 block" };
        const char* const hdr[6] = { "RGB(A) Compressed ASTC HDR 4x4 block", "RGB(A) Compressed ASTC HDR 5x5 block",
                                     "RGB(A) Compressed ASTC HDR 6x6 block", "RGB(A) Compressed ASTC HDR 8x8 block",
                                     "RGB(A) Compressed ASTC HDR 10x10 block", "RGB(A) Compressed ASTC HDR 12x12 block" };
        for (int i = 0; i < 6; ++i)
        {
            t[48 + i] = { ldr[i], 0, GraphicsFormat(kFormatRGBA_ASTC4X4_UNorm + 2 * i), GraphicsFormat(kFormatRGBA_ASTC4X4_SRGB + 2 * i), false };
            t[66 + i] = { hdr[i], 0, GraphicsFormat(kFormatRGBA_ASTC4X4_UFloat + i), kFormatNone, false };
        }
        t[60] = { "Unsupported", 0, kFormatRGB_ETC_UNorm, kFormatNone, false };
        t[61] = { "Unsupported", 0, kFormatRGBA_ETC2_UNorm, kFormatNone, false };
        t[62] = { "RG 16", 2, kFormatRG8_UNorm, kFormatNone, false };
        t[63] = { "R 8", 1, kFormatR8_UNorm, kFormatNone, false };
        t[64] = { "RGB Crunched ETC", 0, kFormatRGB_ETC_UNorm, kFormatRGB_ETC2_SRGB, true };
        t[65] = { "RGBA Crunched ETC2", 0, kFormatRGBA_ETC2_UNorm, kFormatRGBA_ETC2_SRGB, true };
        return t;
    }

    constexpr std::array<TextureFormatRow, kTexFormatTotalCount> s_TextureFormatTable = BuildTextureFormatTable();

    inline const TextureFormatRow& TexRow(TextureFormat tf)
    {
        return uint32_t(tf) < uint32_t(kTexFormatTotalCount) ? s_TextureFormatTable[tf] : kUnsupportedRow;
    }
}

GraphicsFormat GetGraphicsFormat(TextureFormat format, TextureColorSpace colorSpace)
{
    const TextureFormatRow& r = TexRow(format);
    return colorSpace == kTexColorSpaceSRGB ? r.srgb : r.linear;
}

GraphicsFormat GetGraphicsFormat_Native_TextureFormat(TextureFormat format, bool sRGB, ColorSpace activeColorSpace)
{
    const TextureFormatRow& r = TexRow(format);
    if (sRGB && activeColorSpace == kLinearColorSpace && r.srgb != kFormatNone)
        return r.srgb;
    return r.linear;
}

GraphicsFormat GetGraphicsFormat(RenderTextureFormat format, TextureColorSpace colorSpace)
{
    static const GraphicsFormat kLinear[kRTFormatCount] = {
        kFormatRGBA8_UNorm, kFormatDepthAuto, kFormatRGBA16_SFloat, kFormatShadowAuto, kFormatB5G6R5_UNorm,
        kFormatBGRA4_UNorm, kFormatBGR5A1_UNorm, kFormatNone, kFormatRGB10A2_UNorm, kFormatNone,
        kFormatRGBA16_UNorm, kFormatRGBA32_SFloat, kFormatRG32_SFloat, kFormatRG16_SFloat, kFormatR32_SFloat,
        kFormatR16_SFloat, kFormatR8_UNorm, kFormatRGBA32_SInt, kFormatRG32_SInt, kFormatR32_SInt,
        kFormatBGRA8_UNorm, kFormatVideoAuto, kFormatRG11B10_UFloat, kFormatRG16_UNorm, kFormatRGBA16_UInt,
        kFormatRG8_UNorm, kFormatBGRA10XR_UNorm, kFormatBGR10XR_UNorm, kFormatR16_UNorm,
    };
    if (uint32_t(format) >= uint32_t(kRTFormatCount))
        return kFormatNone;
    const GraphicsFormat linear = kLinear[format];
    if (colorSpace != kTexColorSpaceSRGB)
        return linear;
    switch (format)
    {
        case kRTFormatARGB32: return kFormatRGBA8_SRGB;
        case kRTFormatBGRA32: return kFormatBGRA8_SRGB;
        case kRTFormatBGRA10101010_XR: return kFormatBGRA10XR_SRGB;
        case kRTFormatBGR101010_XR: return kFormatBGR10XR_SRGB;
        default: return linear;
    }
}

uint32_t GetBytesFromTextureFormat(TextureFormat format) { return TexRow(format).bytes; }

int32_t GetRowBytesFromWidthAndFormat(int32_t width, TextureFormat format)
{
    return width * int32_t(GetBytesFromTextureFormat(format));
}

bool IsValidTextureFormat(TextureFormat tf)
{
    return (tf >= 1 && tf <= 34) || (tf >= 41 && tf <= 53) || (tf >= 62 && tf <= 71);
}

int32_t GetTextureSizeAllowedMultiple(TextureFormat format) { return TexRow(format).multipleOf4 ? 4 : 1; }
bool IsHalfTextureFormat(TextureFormat tf) { return tf >= kTexFormatRHalf && tf <= kTexFormatRGBAHalf; }
bool IsFloatTextureFormat(TextureFormat tf)
{
    return tf == kTexFormatARGBFloat || tf == kTexFormatRFloat || tf == kTexFormatRGFloat || tf == kTexFormatRGBAFloat ||
           tf == kTexFormatRGBFloat;
}

TextureFormat ConvertToDeCrunchedTextureFormat(TextureFormat tf)
{
    switch (tf)
    {
        case kTexFormatDXT1Crunched: return kTexFormatDXT1;
        case kTexFormatDXT5Crunched: return kTexFormatDXT5;
        case kTexFormatETC_RGB4Crunched: return kTexFormatETC_RGB4;
        case kTexFormatETC2_RGBA8Crunched: return kTexFormatETC2_RGBA8;
        default: return tf;
    }
}

const char* GetTextureFormatString(TextureFormat format) { return TexRow(format).displayName; }

TextureFormat ConvertTextureFormatOldValueIfNeeded(int32_t value)
{
    if (value >= 54 && value <= 59)
        return TextureFormat(value - 6);
    return TextureFormat(value);
}
