/*
 * Fills small textures texel by texel on the CPU, keeps them in one static set and publishes them
 * in three ways: as default texture environments, through the default texture resolver and in the
 * device's built-in slots. GenerateBuiltinTextures drives it all: the 2D builder runs a content
 * function for the texels, the cube and layered builders fill raw bytes, and ReinitBuiltinTextures
 * binds the result last, since it reads the finished set. Textures that depend on a device
 * capability may be absent; their null pointers become empty texture IDs. CleanupBuiltinTextures
 * returns the static state to empty.
 */
#include "Runtime/Graphics/GeneratedTextures.h"

#include "Runtime/Graphics/TextureBlockDispatch.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapArrayTexture.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture2DArray.h"
#include "Runtime/Graphics/Texture3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace builtintex
{
namespace
{
    // Plain pointers with no destructor work, so assigning a fresh BuiltinSet forgets the textures
    // without touching the objects.
    struct BuiltinSet
    {
        Texture2D* normalMap = nullptr;
        Texture2D* white = nullptr;
        Texture2D* black = nullptr;
        Texture2D* randomRotation = nullptr;
        Texture2D* red = nullptr;
        Texture2D* grey = nullptr;
        Texture2D* linearGrey = nullptr;
        Texture2D* greyRamp = nullptr;
        Texture2D* halo = nullptr;
        Texture2D* attenuation = nullptr;
        Cubemap* blackCube = nullptr;
        Texture2D* ditherMask = nullptr;
        Texture2D* ditherMask2D = nullptr;
        Texture3D* ditherMask3D = nullptr;
        Texture2D* nhxRoughness = nullptr;
        // Indexed by TextureDimension. A dimension the device lacks stays null and reads as an
        // empty ID.
        Texture* defaults[7] = {};
    };
    BuiltinSet s_Set;
    bool s_Generated = false;
    ZezadoDad::TexEnv s_DefaultEnvs[7];
    ZezadoDad::TexEnv s_MultisampledEnv2D;
    ZezadoDad::TexEnv s_MultisampledEnv2DArray;

    // The random-rotation generator: process-wide, never reset.
    uint32_t s_Xor[4] = {0, 1, 1812433254u, 1900727103u};

    // A xorshift step over four words: the oldest word is mixed into the newest and the others
    // move down one place. The state must not become all zero, or each later result would be zero
    // too.
    uint32_t NextRandom()
    {
        const uint32_t t = s_Xor[0] ^ (s_Xor[0] << 11);
        s_Xor[0] = s_Xor[1];
        s_Xor[1] = s_Xor[2];
        s_Xor[2] = s_Xor[3];
        // s_Xor[3] still holds the previous result here, already copied to s_Xor[2]; the shift
        // down has to come first or that word would be lost.
        s_Xor[3] = s_Xor[3] ^ (s_Xor[3] >> 19) ^ t ^ (t >> 8);
        return s_Xor[3];
    }

    // Clamps to 0..1 and rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.
    uint8_t Quantize8(float v) { return uint8_t(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f); }

    // In linear colour space the sRGB format makes sampling decode the stored bytes. The choice is
    // made when a texture is built, so a later change of colour space needs a new generation.
    GraphicsFormat ColorFormat()
    {
        return Texture::GetActiveColorSpace() == kLinearColorSpace ? kFormatRGBA8_SRGB : kFormatRGBA8_UNorm;
    }

    ZezadoDad::TexEnv EmptyEnv()
    {
        ZezadoDad::TexEnv env;
        env.m_TextureID = TextureID();
        env.m_TexDim = kTexDimNone;
        env.m_RequiredTexDim = kTexDimAny;
        env.m_VRUsage = 0;
        env.m_Multisampled = 0;
        env.m_DefaultTextureName = ZezadoDad::FastPropertyName();
        return env;
    }

    // Takes an object through the creation steps in order (produce, reset, awake, then flags and
    // name). It has no pixels yet; the caller still has to call the type's own init method.
    template<class T>
    T* CreateObjectFromCode(const char* name, Object::HideFlags hideFlags)
    {
        T* object = Object::Produce<T>();
        object->Reset();
        object->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        object->SetHideFlags(hideFlags);
        object->SetName(name);
        return object;
    }

    // The two values differ only in the bit worth 64: Build2D uses the first, the cube, layered
    // and dither textures the second.
    const Object::HideFlags kBuilderHideFlags = Object::HideFlags(125);
    const Object::HideFlags kOtherHideFlags = Object::HideFlags(61);

    void WrapClamp(Texture& texture) { texture.SetWrapMode(1); }

    void PointFilter(Texture& texture)
    {
        texture.SetFilterMode(0);
        texture.SetAnisoLevel(0);
    }

    // Called for each texel with its position and the image size. It has to write exactly one
    // texel of the chosen format, since nothing tells it how many bytes it may touch.
    typedef std::function<void(uint8_t* texel, int x, int y, int w, int h)> ContentFunction;

    // The 2D builder: rows from y = 0 up, texels packed by the legacy
    // format's byte size.
    Texture2D* Build2D(const char* name, int width, int height, GraphicsFormat format, bool mips, const ContentFunction& content)
    {
        Texture2D* texture = CreateObjectFromCode<Texture2D>(name, kBuilderHideFlags);
        texture->InitTexture(width, height, format, mips ? 1u : 0u, 1, -1, 0);
        texture->SetName(name);
        texture->SetAnisoLevel(0);
        GenerateTexture<uint8_t>(*texture, [&content](Texture2D*, uint8_t* texel, int x, int y, int w, int h) { content(texel, x, y, w, h); });
        // Only a texture with a mip chain needs the lower levels filled from level 0.
        if (mips)
            texture->UpdateImageData();
        else
            texture->UpdateImageDataDontTouchMipmap();
        return texture;
    }

    // Writes four bytes per texel, so it fits only formats of four 8-bit channels. The captures
    // are by value because the returned function outlives this call.
    ContentFunction Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        return [=](uint8_t* texel, int, int, int, int) {
            texel[0] = r;
            texel[1] = g;
            texel[2] = b;
            texel[3] = a;
        };
    }

    // Makes a cube of 1x1 faces and sets all four bytes of each face's texel to value, alpha
    // included: the black cube therefore has alpha 0.
    Cubemap* BuildEmptyCube(const char* name, uint8_t value)
    {
        Cubemap* cube = CreateObjectFromCode<Cubemap>(name, kOtherHideFlags);
        cube->InitCubemapTexture(1, 1, ColorFormat(), 0, 6, -1, 0, kTexDimCUBE);
        cube->SetName(name);
        for (int face = 0; face < 6; ++face)
        {
            ImageReference view;
            if (cube->GetWriteImageReference(&view, face, 0) && view.GetImageData() != nullptr)
                std::memset(view.GetImageData(), value, 4);
        }
        cube->UpdateImageDataDontTouchMipmap();
        WrapClamp(*cube);
        return cube;
    }

    // A value in 0..1 as one 16-bit or 8-bit normalised texel, truncated
    // after adding a half.
    void StoreUnorm(uint8_t* texel, float value, bool sixteen)
    {
        // There is no clamp here, so callers must pass 0..1. A value of 0.5 is stored as 32768 in
        // 16 bits and as 128 in 8 bits. memcpy is used because texel is only a byte pointer.
        if (sixteen)
        {
            const uint16_t stored = uint16_t(value * 65535.0f + 0.5f);
            std::memcpy(texel, &stored, 2);
        }
        else
            texel[0] = uint8_t(value * 255.0f + 0.5f);
    }

    float LightAttenuateNormalized(float d)
    {
        const float a = 1.0f / (1.0f + 25.0f * d);
        if (d < 0.64000005f)
            return a;
        if (d > 1.0f)
            return 0.0f;
        return a * (1.0f + (d - 0.64000005f) / -0.35999995f);
    }

    // The standard sRGB transfer curve: a straight segment near black, then a power of 1 / 2.4.
    // Input outside 0..1 is clamped.
    float EncodeSRGB(float v)
    {
        if (v <= 0.0f)
            return 0.0f;
        if (v <= 0.0031308f)
            return 12.92f * v;
        if (v < 1.0f)
            return 1.055f * std::pow(v, 0.41666669f) - 0.055f;
        return 1.0f;
    }

    // Holds each of 0..15 once; the mask stores them times 16, so its texels run from 0 to 240.
    const uint8_t kBayer[16] = {0, 12, 3, 15, 8, 4, 11, 7, 2, 14, 1, 13, 10, 6, 9, 5};
    // Eight texels hold 0..7, once each, and the rest hold 5 to 9 only where listed; a 9 is above
    // any j the loop reaches, so those texels stay 0 in the first eight layers.
    const uint8_t kDitherThresholds[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};

    void BuildDitherMasks()
    {
        Texture2D* mask = CreateObjectFromCode<Texture2D>("ZeltoDitherMask", kOtherHideFlags);
        mask->InitTexture(4, 4, kTexFormatAlpha8, 0, 1, -1, 0);
        mask->SetName("ZeltoDitherMask");
        PointFilter(*mask);
        ImageReference view;
        // Rows are placed by GetRowBytes rather than by the width of 4, so a padded row still
        // lands correctly.
        if (mask->GetWriteImageReference(&view, 0, 0) && view.GetImageData() != nullptr)
            for (int i = 0; i < 16; ++i)
                view.GetImageData()[(i / 4) * view.GetRowBytes() + i % 4] = uint8_t(16 * kBayer[i]);
        mask->UpdateImageData();
        s_Set.ditherMask = mask;

        Texture2D* mask2D = CreateObjectFromCode<Texture2D>("ZeltoDitherMask2D", kOtherHideFlags);
        mask2D->InitTexture(4, 64, kTexFormatAlpha8, 0, 1, -1, 0);
        mask2D->SetName("ZeltoDitherMask2D");
        PointFilter(*mask2D);
        // Sixteen 4x4 layers of 16 bytes, shared by the 2D mask, which stacks them vertically (16
        // * 4 = 64 rows), and the 3D mask, which uses them as depth slices.
        uint8_t bytes[256] = {};
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 16; ++i)
            {
                // Layer j has exactly j texels at 255: none in layer 0, seven in layer 7.
                const uint8_t value = j > kDitherThresholds[i] ? 255 : 0;
                bytes[j * 16 + i] = value;
                // The upper half is the inverse of the lower, mirrored: layer 15 inverts layer 0
                // and is all 255, while layer 8 inverts layer 7 and has 16 - 7 = 9 texels set.
                // Coverage thus never drops from one layer to the next.
                bytes[(15 - j) * 16 + i] = uint8_t(~value);
            }
        if (mask2D->GetWriteImageReference(&view, 0, 0) && view.GetImageData() != nullptr)
            for (int row = 0; row < 64; ++row)
                std::memcpy(view.GetImageData() + row * view.GetRowBytes(), bytes + row * 4, 4);
        mask2D->UpdateImageData();
        s_Set.ditherMask2D = mask2D;

        if (GetGraphicsCaps().has3DTextures)
        {
            Texture3D* mask3D = CreateObjectFromCode<Texture3D>("ZeltoDitherMask3D", kOtherHideFlags);
            // The set is filled in only on success; otherwise the pointer stays null and its
            // device slot is bound as empty.
            if (mask3D->InitTexture(4, 4, 16, kFormatAlpha8_UNorm, 0, -1))
            {
                mask3D->SetName("ZeltoDitherMask3D");
                PointFilter(*mask3D);
                std::memcpy(mask3D->GetImageData(), bytes, 256);
                mask3D->UpdateImageData(false);
                s_Set.ditherMask3D = mask3D;
            }
        }
    }

    // Builds a 1x1 texture for the types that share this InitTexture signature. On failure it
    // returns null, which leaves that dimension without a default.
    template<class T>
    T* BuildDefaultLayered(const char* name, int32_t depth)
    {
        T* texture = CreateObjectFromCode<T>(name, kOtherHideFlags);
        if (!texture->InitTexture(1, 1, depth, ColorFormat(), 0, -1))
            return nullptr;
        texture->SetName(name);
        // Fills by GetDataSize, so all slices or faces are covered whatever the type's layout.
        std::memset(texture->GetImageData(), 128, size_t(texture->GetDataSize()));
        texture->UpdateImageData(false);
        return texture;
    }

    // Lets absent textures pass through the environment and slot code as an empty ID instead of
    // needing a check at each use.
    TextureID IDOf(const Texture* texture) { return texture != nullptr ? texture->GetTextureID() : TextureID(); }
}

void GenerateBuiltinTextures()
{
    // Clearing first matters for the optional textures: without it, one that is not rebuilt this
    // time would leave its old pointer in the set.
    if (s_Generated)
        CleanupBuiltinTextures();
    s_Generated = true;
    const GraphicsFormat color = ColorFormat();
    // Data textures such as this one use UNorm in either colour space, because sRGB decoding would
    // change the stored values.
    s_Set.normalMap = Build2D("ZeltoNormalMap", 4, 4, kFormatRGBA8_UNorm, false, Solid(127, 127, 255, 255));
    s_Set.white = Build2D("ZeltoWhite", 4, 4, color, false, Solid(255, 255, 255, 255));
    s_Set.black = Build2D("ZeltoBlack", 4, 4, color, false, Solid(0, 0, 0, 0));
    s_Set.randomRotation = Build2D("ZeltoRandomRotation", 16, 16, kFormatRGBA8_UNorm, false, [](uint8_t* texel, int, int, int, int) {
        // Keeps 23 random bits and multiplies by 2^-23, giving a fraction from 0 up to but not
        // including 1, then by two pi for an angle in radians.
        const float angle = float(NextRandom() & 0x7FFFFF) * 1.1920930e-7f * 6.2831855f;
        const float s = std::sin(angle), c = std::cos(angle);
        // The four channels hold the 2x2 rotation matrix cos, -sin, sin, cos, moved from -1..1 to
        // 0..1. Angle 0 gives 255, 128, 128, 255.
        texel[0] = texel[3] = Quantize8(c * 0.5f + 0.5f);
        texel[1] = Quantize8(0.5f - s * 0.5f);
        texel[2] = Quantize8(s * 0.5f + 0.5f);
    });
    s_Set.red = Build2D("ZeltoRed", 4, 4, color, true, Solid(255, 0, 0, 0));
    s_Set.grey = Build2D("ZeltoGrey", 4, 4, color, false, Solid(127, 127, 127, 127));
    s_Set.linearGrey = Build2D("ZeltoLinearGrey", 4, 4, kFormatRGBA8_UNorm, false, Solid(127, 127, 127, 127));
    s_Set.greyRamp = Build2D("ZeltoGrayscaleRamp", 256, 2, kFormatRGBA8_UNorm, false, [](uint8_t* texel, int x, int, int, int) {
        // The width of 256 makes x the byte value itself; a wider ramp would wrap around.
        texel[0] = texel[1] = texel[2] = texel[3] = uint8_t(x);
    });
    WrapClamp(*s_Set.greyRamp);
    s_Set.halo = Build2D("ZeltoHalo", 64, 64, kFormatAlpha8_UNorm, false, [](uint8_t* texel, int x, int y, int w, int h) {
        // The half texel centres the falloff between the two middle columns: x = 31 and x = 32
        // give -1/64 and +1/64.
        const float fx = (float(x - w / 2) + 0.5f) / float(w / 2);
        const float fy = (float(y - h / 2) + 0.5f) / float(h / 2);
        // One minus the squared distance from the centre, limited to 1 so that texels outside the
        // unit circle are 0 instead of negative.
        texel[0] = uint8_t((1.0f - std::min(fx * fx + fy * fy, 1.0f)) * 255.0f + 0.5f);
    });
    WrapClamp(*s_Set.halo);

    // The attenuation ramp: 16-bit where the device samples it, else 8-bit.
    const bool sample16 = IsFormatSupported(kFormatR16_UNorm, kFormatUsageSample);
    // Used for both the attenuation ramp and the roughness table below, whose content functions
    // choose their texel size by the same sample16; format and flag must agree.
    const GraphicsFormat attenuationFormat = sample16 ? kFormatR16_UNorm : kFormatR8_UNorm;
    s_Set.attenuation = Build2D("ZeltoAttenuation", 1024, 1, attenuationFormat, false, [sample16](uint8_t* texel, int x, int, int w, int) {
        // The last texel is forced to 0 because x / w only reaches 1023 / 1024, where the curve is
        // still slightly above 0. With clamping, lookups past the end then read no light.
        const float value = x < w - 1 ? LightAttenuateNormalized(float(x) / float(w)) : 0.0f;
        StoreUnorm(texel, value, sample16);
    });
    WrapClamp(*s_Set.attenuation);

    s_Set.blackCube = BuildEmptyCube("ZeltoBlackCube", 0);
    // The fallback uses 128 in each channel, whereas the grey texture above uses 127.
    s_Set.defaults[kTexDim2D] = Build2D("ZeltoDefault2D", 16, 16, color, false, Solid(128, 128, 128, 128));
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.has3DTextures)
        s_Set.defaults[kTexDim3D] = BuildDefaultLayered<Texture3D>("ZeltoDefault3D", 1);
    if (caps.has2DArrayTextures)
        s_Set.defaults[kTexDim2DArray] = BuildDefaultLayered<Texture2DArray>("ZeltoDefault2DArray", 1);
    if (caps.hasCubeArrayTextures)
        s_Set.defaults[kTexDimCubeArray] = BuildDefaultLayered<CubemapArray>("ZeltoDefaultCubeArray", 1);
    s_Set.defaults[kTexDimCUBE] = BuildEmptyCube("ZeltoDefaultCube", 128);

    const ZezadoDad::FastPropertyName envName("default TexEnvs");
    // Each default slot accepts exactly its own dimension.
    for (int i = 0; i < 7; ++i)
    {
        s_DefaultEnvs[i].m_RequiredTexDim = TextureDimension(i);
        // Passes an empty ID for a dimension that has no texture in the set.
        s_DefaultEnvs[i].SetTextureInfo(IDOf(s_Set.defaults[i]), TextureDimension(i), 0, 0, envName);
    }
    // The multisampled environments use the same textures as the ordinary slots and differ in the
    // 1 passed for multisampling.
    s_MultisampledEnv2D.m_RequiredTexDim = kTexDim2D;
    s_MultisampledEnv2D.SetTextureInfo(IDOf(s_Set.defaults[kTexDim2D]), kTexDim2D, 0, 1, envName);
    s_MultisampledEnv2DArray.m_RequiredTexDim = kTexDim2DArray;
    s_MultisampledEnv2DArray.SetTextureInfo(IDOf(s_Set.defaults[kTexDim2DArray]), kTexDim2DArray, 0, 1, envName);

    BuildDitherMasks();

    s_Set.nhxRoughness = Build2D("ZeltoNHxRoughness", 256, 64, attenuationFormat, false, [sample16](uint8_t* texel, int x, int y, int w, int h) {
        // x runs along the fourth power of nh, which gives values near 1 more of the columns.
        const float nh = std::pow(float(x) / float(w - 1), 0.25f);
        // Dividing by 63.5 keeps r below 1 (at most 63 / 63.5 = 0.992).
        const float r = float(y) / (float(h) - 0.5f);
        // The argument stays between 0.03 and 0.998, so the logarithm is finite and never 0, and
        // the division by l below is valid.
        const float l = std::log2((1.0f - r) * 0.968f + 0.03f);
        // The exponent falls as y grows: about 3 million in row 0, about 1.1 in row 63.
        const float p = 0.25f * (10.0f / l) * (10.0f / l);
        float v = std::pow(nh, p) * (p + 2.0f) / 6.2831855f / 445.72195f;
        // The clamp is needed: in row 0 the last column comes out far above 1, and StoreUnorm does
        // not clamp.
        v = EncodeSRGB(std::min(std::max(v, 0.0f), 1.0f));
        // Fades the brightest column in over rows 0 to 3: row 0 becomes 0 and row 1 is scaled by
        // 0.0157 / 0.05, about 0.31.
        if (x == w - 1 && r <= 0.05f)
            v *= r / 0.05f;
        StoreUnorm(texel, v, sample16);
    });
    WrapClamp(*s_Set.nhxRoughness);
    // Set after the environment loop, so GetDefaultTexture(kTexDimAny) returns the 2D default
    // while that dimension's environment keeps an empty ID.
    s_Set.defaults[kTexDimAny] = s_Set.defaults[kTexDim2D];
    // Empty texture slots and multisampling mismatches bind these defaults.
    ZezadoDad::SetDefaultTextureResolver(&GetDefaultTexture);
    ReinitBuiltinTextures();
}

void ReinitBuiltinTextures()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    // The position in this list is the slot number, so entries must not be reordered. One texture
    // may fill several slots.
    const Texture* bindings[24] = {
        s_Set.white, s_Set.black, s_Set.red, s_Set.grey, s_Set.grey, s_Set.linearGrey, s_Set.linearGrey, s_Set.greyRamp,
        s_Set.greyRamp, s_Set.normalMap, s_Set.blackCube, s_Set.black, s_Set.black, s_Set.black, s_Set.white, s_Set.black,
        s_Set.black, s_Set.black, s_Set.ditherMask, s_Set.ditherMask3D, s_Set.ditherMask2D, s_Set.randomRotation, s_Set.nhxRoughness, s_Set.blackCube,
    };
    BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
    for (int i = 0; i < 24; ++i)
    {
        TexEnv env;
        env.textureID = IDOf(bindings[i]);
        // An absent texture is bound with dimension None, which overwrites whatever the slot held
        // before.
        env.texDim = bindings[i] != nullptr ? bindings[i]->GetDimension() : kTexDimNone;
        env.vrUsage = 0;
        env.multisampled = false;
        values.SetTexEnvParam(i, env);
    }
    values.SetDirty();
}

void CleanupBuiltinTextures()
{
    // The comparison keeps a resolver that other code has installed since.
    if (ZezadoDad::GetDefaultTextureResolver() == &GetDefaultTexture)
        ZezadoDad::SetDefaultTextureResolver(nullptr);
    s_Generated = false;
    // The device's built-in slots are not changed here; they keep their bindings until
    // ReinitBuiltinTextures runs again.
    s_Set = BuiltinSet();
    for (ZezadoDad::TexEnv& env : s_DefaultEnvs)
        env = EmptyEnv();
    s_MultisampledEnv2D = EmptyEnv();
    s_MultisampledEnv2DArray = EmptyEnv();
}

Texture2D* GetWhiteTexture() { return s_Set.white; }
Texture2D* GetBlackTexture() { return s_Set.black; }
Texture2D* GetAttenuationTexture() { return s_Set.attenuation; }
Texture2D* GetHaloTexture() { return s_Set.halo; }
Cubemap* GetBlackCube() { return s_Set.blackCube; }
TextureID GetBlackCubeTextureID() { return IDOf(s_Set.blackCube); }

TextureID GetDefaultTexture(TextureDimension dimension)
{
    if (dimension < 0 || dimension > 6)
        return TextureID();
    return IDOf(s_Set.defaults[dimension]);
}

// Returns a reference to static storage, so it stays valid, but its contents change with each
// generation and clean-up. A dimension outside 0..6 without multisampling gets a constant empty
// environment.
const ZezadoDad::TexEnv& GetDefaultTexEnv(TextureDimension dimension, bool multisampled)
{
    if (multisampled)
        return dimension == kTexDim2DArray ? s_MultisampledEnv2DArray : s_MultisampledEnv2D;
    static const ZezadoDad::TexEnv kEmpty = EmptyEnv();
    return dimension >= 0 && dimension <= 6 ? s_DefaultEnvs[dimension] : kEmpty;
}

// Compares names exactly and returns the first match. Textures that were not created are skipped,
// and name must not be null.
Texture* FindBuiltinTexture(const char* name)
{
    Texture* all[] = {s_Set.normalMap, s_Set.white, s_Set.black, s_Set.randomRotation, s_Set.red, s_Set.grey, s_Set.linearGrey,
                      s_Set.greyRamp, s_Set.halo, s_Set.attenuation, s_Set.blackCube, s_Set.ditherMask, s_Set.ditherMask2D, s_Set.ditherMask3D,
                      s_Set.nhxRoughness, s_Set.defaults[2], s_Set.defaults[3], s_Set.defaults[4], s_Set.defaults[5], s_Set.defaults[6]};
    for (Texture* texture : all)
        if (texture != nullptr && std::strcmp(texture->GetName(), name) == 0)
            return texture;
    return nullptr;
}
}
