/*
 * Turns a texture's stored filter, wrap, anisotropy and mip bias into the sampling parameters
 * handed to a graphics device. MakeSamplingParams works on local copies, fitting them to the
 * device caps, the texture and the engine-wide anisotropy limits, and Apply sends the result. The
 * stored fields stay as they were, so the fallbacks are worked out afresh on each call.
 * CheckConsistency and ClearUnsupportedSettingsForColorFormat, in contrast, change the stored
 * fields. New limits reach a texture only when its settings are applied again.
 */
#include "Runtime/Graphics/TextureSettings.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

namespace
{
    // Read by Apply on the device thread without a lock; written between frames.
    int32_t gUserMinAniso = 1;
    int32_t gUserMaxAniso = 16;

    int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }
}

void TextureSettings::Reset()
{
    // The same values as the member initialisers in the header; keep the two in step.
    m_FilterMode = kTexFilterBilinear;
    m_Aniso = 1;
    m_MipBias = 0.0f;
    m_WrapU = m_WrapV = m_WrapW = kTexWrapRepeat;
}

void TextureSettings::CheckConsistency()
{
    // Out-of-range values go to the nearest end, not to the default: a wrap of 7 becomes 3 and -1
    // becomes 0.
    m_FilterMode = ClampInt(m_FilterMode, 0, 2);
    m_WrapU = ClampInt(m_WrapU, 0, 3);
    m_WrapV = ClampInt(m_WrapV, 0, 3);
    m_WrapW = ClampInt(m_WrapW, 0, 3);
}

GfxTextureSamplingParams TextureSettings::MakeSamplingParams(TextureDimension dimension, bool hasMipMaps, TextureColorSpace colorSpace,
                                                             int32_t shadowSamplingMode, bool npot) const
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    int32_t wrap[3] = { ClampInt(m_WrapU, 0, 3), ClampInt(m_WrapV, 0, 3), ClampInt(m_WrapW, 0, 3) };
    // A device with restricted non-power-of-two support can only clamp such textures.
    if (npot && caps.npotSupport == 1 && dimension == kTexDim2D)
        wrap[0] = wrap[1] = wrap[2] = kTexWrapClamp;
    // Tested after the clamp rule, so a texture already forced to clamp logs no warning.
    if (!caps.hasMirrorOnceWrap && (wrap[0] == kTexWrapMirrorOnce || wrap[1] == kTexWrapMirrorOnce || wrap[2] == kTexWrapMirrorOnce))
    {
        WarningString("Using mirror once texture wrap mode which is not supported by the platform. Using mirror wrap mode instead, check "
                      "SystemInfo.supportsTextureWrapMirrorOnce before using.\n");
        for (int32_t& w : wrap)
            if (w == kTexWrapMirrorOnce)
                w = kTexWrapMirror;
    }
    int32_t filter = m_FilterMode;
    if (filter == kTexFilterTrilinear && !hasMipMaps)
        filter = kTexFilterBilinear;
    // Point filtering or a stored 0 keeps anisotropy at 1, whatever the minimum. Otherwise, with
    // limits 4 and 8, a stored 2 gives 4, 6 stays 6 and 16 gives 8.
    int32_t aniso = 1;
    if (m_FilterMode != kTexFilterNearest && m_Aniso != 0)
        aniso = m_Aniso < gUserMinAniso ? gUserMinAniso : std::min(m_Aniso, gUserMaxAniso);

    GfxTextureSamplingParams params;
    params.dimension = dimension;
    params.filterMode = filter;
    params.wrapU = wrap[0];
    params.wrapV = wrap[1];
    params.wrapW = wrap[2];
    params.anisotropy = aniso;
    params.mipBias = m_MipBias;
    params.hasMipMaps = hasMipMaps;
    params.colorSpace = colorSpace;
    params.shadowSamplingMode = shadowSamplingMode;
    return params;
}

void TextureSettings::Apply(GfxDevice* device, TextureID texture, TextureDimension dimension, bool hasMipMaps, TextureColorSpace colorSpace,
                            int32_t shadowSamplingMode, bool npot) const
{
    if (device == nullptr)
        return;
    device->SetTextureSamplingParams(texture, MakeSamplingParams(dimension, hasMipMaps, colorSpace, shadowSamplingMode, npot));
}

void TextureSettings::ClearUnsupportedSettingsForColorFormat(TextureFormat format)
{
    // The test is on the format that would be uploaded, which can differ from the one passed in.
    // Once nearest is stored, MakeSamplingParams also leaves anisotropy at 1.
    const GraphicsFormat uploaded = FindUploadFormat(GetGraphicsFormat(format, kTexColorSpaceLinear), kFormatUsageSample);
    if (!IsFormatSupported(uploaded, kFormatUsageLinear))
        m_FilterMode = kTexFilterNearest;
}

void TextureSettings::SetAnisoLimits(int32_t minAniso, int32_t maxAniso)
{
    gUserMinAniso = minAniso;
    gUserMaxAniso = maxAniso;
    if (minAniso < 1)
        ErrorString("gUserMinAniso < 1");
    if (maxAniso > 16)
        ErrorString("gUserMaxAniso > 16");
}

void TextureSettings::GetAnisoLimits(int32_t& minAniso, int32_t& maxAniso)
{
    minAniso = gUserMinAniso;
    maxAniso = gUserMaxAniso;
}
