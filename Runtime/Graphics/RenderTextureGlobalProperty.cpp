// A render texture as a global shader property, and the device's reload
// hooks for textures and render textures.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

void RenderTexture::SetGlobalProperty(const ZezadoDad::FastPropertyName& name, ShaderPropertySheet& sheet)
{
    ShaderPropertySheet::TextureProperty value{};
    value.texEnv.m_TextureID = TextureID();
    value.texEnv.m_TexDim = kTexDimNone;
    value.texEnv.m_RequiredTexDim = kTexDimAny;
    value.texEnv.m_VRUsage = 0;
    value.texEnv.m_Multisampled = 0;
    value.texEnv.m_DefaultTextureName = ZezadoDad::FastPropertyName();
    value.texEnv.SetTextureInfo(GetTextureID(), GetDimension(), GetVRUsage(), IsBoundMultisampled() ? 1 : 0, name);
    // No scale/offset, texel-size or decode vectors: (1, 1, 0, 0) is what an
    // unset scale/offset reads as.
    value.scaleOffsetIndex = -1;
    value.texelSizeIndex = -1;
    value.hdrDecodeIndex = -1;
    sheet.SetTextureProperty(name, value);
}

namespace
{
    void ReloadAllTextures()
    {
        Texture::ReloadAll(true, true, false);
    }
}

void RenderTexture::InstallDeviceReloadHooks()
{
    GfxDevice::SetReloadResourcesHooks(&ReloadAllTextures, &RenderTexture::ReleaseAll);
}

void RenderTexture::CleanupClass()
{
    GfxDevice::SetReloadResourcesHooks(nullptr, nullptr);
}
