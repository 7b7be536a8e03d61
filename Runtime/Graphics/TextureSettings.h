#pragma once
// TextureSettings: a texture's sampler settings (filter, anisotropy, mip
// bias, wrap modes), their serialized form "GLTextureSettings", and the rule
// that turns them into the device's sampling parameters; with the engine-wide
// anisotropy clamp that quality settings set.
//
// Threads: main thread. Apply also runs on the device thread for the
// asynchronous upload's finalise step; it reads the anisotropy clamp without
// a lock (the clamp changes only between frames).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>

class GfxDevice;

enum TextureFilterMode : int32_t
{
    kTexFilterNearest = 0,
    kTexFilterBilinear = 1,
    kTexFilterTrilinear = 2,
};

enum TextureWrapMode : int32_t
{
    kTexWrapRepeat = 0,
    kTexWrapClamp = 1,
    kTexWrapMirror = 2,
    kTexWrapMirrorOnce = 3,
};

struct TextureSettings
{
    int32_t m_FilterMode = kTexFilterBilinear;
    int32_t m_Aniso = 1;
    float m_MipBias = 0.0f;
    int32_t m_WrapU = kTexWrapRepeat;
    int32_t m_WrapV = kTexWrapRepeat;
    int32_t m_WrapW = kTexWrapRepeat;

    void Reset();
    // Filter into 0..2 and each wrap into 0..3; aniso and bias untouched.
    void CheckConsistency();

    // Pushes the settings to the device for the texture (the sampler rule:
    // restricted NPOT forces clamp on 2D textures, mirror-once falls back to
    // mirror with a warning, trilinear without mips becomes bilinear,
    // anisotropy clamped to the engine-wide limits). Null device: nothing.
    void Apply(GfxDevice* device, TextureID texture, TextureDimension dimension, bool hasMipMaps, TextureColorSpace colorSpace,
               int32_t shadowSamplingMode, bool npot) const;
    // The parameters Apply sends (exposed for tests and the finalise step).
    GfxTextureSamplingParams MakeSamplingParams(TextureDimension dimension, bool hasMipMaps, TextureColorSpace colorSpace,
                                                int32_t shadowSamplingMode, bool npot) const;

    // Sets point filtering when the format uploaded for the legacy format
    // cannot be filtered on this device.
    void ClearUnsupportedSettingsForColorFormat(TextureFormat format);

    // The engine-wide anisotropy clamp; errors "gUserMinAniso < 1" and
    // "gUserMaxAniso > 16" are logged and the values kept.
    static void SetAnisoLimits(int32_t minAniso, int32_t maxAniso);
    static void GetAnisoLimits(int32_t& minAniso, int32_t& maxAniso);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "GLTextureSettings"; }
};

template<class TransferFunction>
void TextureSettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_FilterMode, "m_FilterMode");
    transfer.Transfer(m_Aniso, "m_Aniso");
    transfer.Transfer(m_MipBias, "m_MipBias");
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            // Older files hold one wrap mode for all axes.
            int32_t wrap = m_WrapU;
            transfer.Transfer(wrap, "m_WrapMode");
            m_WrapU = m_WrapV = m_WrapW = wrap;
            return;
        }
    }
    transfer.Transfer(m_WrapU, "m_WrapU");
    transfer.Transfer(m_WrapV, "m_WrapV");
    transfer.Transfer(m_WrapW, "m_WrapW");
}
